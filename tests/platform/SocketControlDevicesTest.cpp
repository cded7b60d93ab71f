#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "platform/ControlTestDriver.h"
#include "platform/WinError.h"
#include "platform/posix/ControlFrame.h"
#include "platform/posix/SocketControlDevices.h"
#include "support/TestEnvironment.h"

namespace duruz::platform {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::ControlTestDriver;

constexpr std::uint32_t kCpiLevel = 0x8000800C;
constexpr std::uint32_t kRead = 0x80008008;

bool CompletesWithin(PendingControlRequest& request) {
    return request.Completed().WaitFor(ControlTestDriver::kLimit);
}

// A client of the test's own driver: one open handle on "mouse".
class SocketControlDevicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto opened = devices_.Open("mouse");
        ASSERT_EQ(opened.error, ERROR_SUCCESS);
        handle_ = std::move(opened.handle);
        driver_.Accept();
    }

    // Starts an overlapped request that the driver has not answered yet.
    std::unique_ptr<PendingControlRequest> Start(std::uint32_t code, const Bytes& input,
                                                 std::span<std::uint8_t> output) {
        auto started = handle_->StartRequest(code, input, output);
        EXPECT_EQ(started.immediate.Status, ERROR_IO_PENDING);
        EXPECT_NE(started.pending, nullptr);
        return std::move(started.pending);
    }

    const test::TempDir folder_;
    SocketControlDevices devices_{folder_.Path()};
    ControlTestDriver driver_{ControlSocketPath(folder_.Path(), "mouse")};
    std::unique_ptr<ControlHandle> handle_;
};

TEST_F(SocketControlDevicesTest, ASynchronousRequestSendsItsBufferAndTakesTheAnswerInPlace) {
    Bytes buffer = {0x03, 0x00};
    auto request = std::async(std::launch::async, [&] { return handle_->Request(kCpiLevel, buffer, buffer); });
    const ControlRequestFrame sent = driver_.ReceiveRequest();
    EXPECT_EQ(sent.Code, kCpiLevel);
    EXPECT_EQ(sent.OutputCapacity, 2U);
    EXPECT_EQ(sent.Input, (Bytes{0x03, 0x00}));
    driver_.Reply(ControlReplyFrame{sent.Id, ERROR_SUCCESS, {0xAA}});
    const ControlResult result = request.get();
    EXPECT_EQ(result.Status, ERROR_SUCCESS);
    EXPECT_EQ(result.BytesReturned, 1U);
    EXPECT_EQ(buffer, (Bytes{0xAA, 0x00}));

    // A driver's refusal is the request's status.
    auto refused = std::async(std::launch::async, [&] { return handle_->Request(kCpiLevel, buffer, buffer); });
    driver_.Reply(ControlReplyFrame{driver_.ReceiveRequest().Id, ERROR_INVALID_PARAMETER, {}});
    EXPECT_EQ(refused.get().Status, ERROR_INVALID_PARAMETER);
}

TEST_F(SocketControlDevicesTest, OverlappedRequestsCompleteInTheOrderTheDriverAnswersThem) {
    Bytes first(4, 0);
    Bytes second(4, 0);
    const auto a = Start(kRead, {}, first);
    const auto b = Start(kRead, {0x01}, second);
    const ControlRequestFrame sentA = driver_.ReceiveRequest();
    const ControlRequestFrame sentB = driver_.ReceiveRequest();
    EXPECT_NE(sentA.Id, sentB.Id);
    EXPECT_EQ(a->Result().Status, ERROR_IO_INCOMPLETE);

    driver_.Reply(ControlReplyFrame{sentB.Id, ERROR_SUCCESS, {5, 6}});
    ASSERT_TRUE(CompletesWithin(*b));
    EXPECT_EQ(b->Result().Status, ERROR_SUCCESS);
    EXPECT_EQ(b->Result().BytesReturned, 2U);
    EXPECT_EQ(second, (Bytes{5, 6, 0, 0}));
    EXPECT_FALSE(a->Completed().IsSet());

    // A synchronous request goes by while the read stays pending.
    Bytes level = {0x01, 0x00};
    auto sync = std::async(std::launch::async, [&] { return handle_->Request(kCpiLevel, level, level); });
    driver_.Reply(ControlReplyFrame{driver_.ReceiveRequest().Id, ERROR_SUCCESS, {}});
    EXPECT_EQ(sync.get().Status, ERROR_SUCCESS);

    driver_.Reply(ControlReplyFrame{sentA.Id, ERROR_SUCCESS, {1, 2, 3, 4}});
    ASSERT_TRUE(CompletesWithin(*a));
    EXPECT_EQ(first, (Bytes{1, 2, 3, 4}));
}

TEST_F(SocketControlDevicesTest, ACancelledRequestEndsAtOnceAndItsLateAnswerIsDropped) {
    Bytes buffer(4, 0);
    const auto read = Start(kRead, {}, buffer);
    const ControlRequestFrame sent = driver_.ReceiveRequest();
    read->Cancel();
    EXPECT_TRUE(read->Completed().IsSet());
    EXPECT_EQ(read->Result().Status, ERROR_OPERATION_ABORTED);
    EXPECT_EQ(driver_.Receive(), ControlFrame(ControlCancelFrame{sent.Id}));
    read->Cancel();  // nothing more happens
    EXPECT_EQ(read->Result().Status, ERROR_OPERATION_ABORTED);

    // The driver answers the request it had already taken up: not a protocol fault, and the
    // bytes go nowhere.
    driver_.Reply(ControlReplyFrame{sent.Id, ERROR_SUCCESS, {9, 9, 9, 9}});
    Bytes level = {0x02, 0x00};
    auto next = std::async(std::launch::async, [&] { return handle_->Request(kCpiLevel, level, level); });
    driver_.Reply(ControlReplyFrame{driver_.ReceiveRequest().Id, ERROR_SUCCESS, {}});
    EXPECT_EQ(next.get().Status, ERROR_SUCCESS);
    EXPECT_EQ(buffer, Bytes(4, 0));
}

TEST_F(SocketControlDevicesTest, DestroyingAPendingRequestCancelsItAndLeavesItsBufferAlone) {
    auto buffer = std::make_unique<Bytes>(4, 0x11);
    auto read = Start(kRead, {}, *buffer);
    const ControlRequestFrame sent = driver_.ReceiveRequest();
    read.reset();
    EXPECT_EQ(driver_.Receive(), ControlFrame(ControlCancelFrame{sent.Id}));
    buffer.reset();  // the answer below must not land in freed memory (the sanitizers would tell)
    driver_.Reply(ControlReplyFrame{sent.Id, ERROR_SUCCESS, {1, 2, 3, 4}});

    Bytes level = {0x02, 0x00};
    auto next = std::async(std::launch::async, [&] { return handle_->Request(kCpiLevel, level, level); });
    driver_.Reply(ControlReplyFrame{driver_.ReceiveRequest().Id, ERROR_SUCCESS, {}});
    EXPECT_EQ(next.get().Status, ERROR_SUCCESS);
}

TEST_F(SocketControlDevicesTest, ClosingTheHandleAbortsItsPendingRequestsWhichMayOutliveIt) {
    Bytes buffer(4, 0);
    const auto read = Start(kRead, {}, buffer);
    driver_.ReceiveRequest();
    handle_.reset();
    EXPECT_TRUE(read->Completed().IsSet());
    EXPECT_EQ(read->Result().Status, ERROR_OPERATION_ABORTED);
    read->Cancel();
    EXPECT_TRUE(driver_.ClientClosed());
}

// A driver out of protocol is cut off; every request on the handle fails, none hangs.
TEST(SocketControlDevicesFaults, AReplyOutOfProtocolDisconnectsAndFailsEveryRequest) {
    struct Case {
        std::string name;
        // The bad packet, given the id of the pending 4-byte read.
        std::function<Bytes(std::uint32_t)> packet;
    };
    const auto encode = [](const ControlFrame& frame) { return *EncodeControlFrame(frame); };
    const std::vector<Case> cases = {
        {"more bytes than the request's capacity",
         [&](std::uint32_t id) {
             return encode(ControlReplyFrame{id, 0, Bytes(5, 1)});
         }},
        {"an id no request has",
         [&](std::uint32_t id) {
             return encode(ControlReplyFrame{id + 100, 0, {}});
         }},
        {"a request instead of a reply",
         [&](std::uint32_t id) {
             return encode(ControlRequestFrame{id, 0, 0, {}});
         }},
        {"a cancel instead of a reply", [&](std::uint32_t id) { return encode(ControlCancelFrame{id}); }},
        {"garbage",
         [](std::uint32_t) {
             return Bytes{1, 2, 3};
         }},
        {"a packet over the largest frame", [](std::uint32_t) { return Bytes(kControlMaxFrameBytes + 1, 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const test::TempDir folder;
        ControlTestDriver driver(ControlSocketPath(folder.Path(), "mouse"));
        auto opened = SocketControlDevices(folder.Path()).Open("mouse");
        ASSERT_EQ(opened.error, ERROR_SUCCESS);
        driver.Accept();
        Bytes read(4, 0);
        Bytes other(4, 0);
        auto pending = opened.handle->StartRequest(kRead, {}, read);
        auto bystander = opened.handle->StartRequest(kRead, {}, other);
        ASSERT_TRUE(pending.pending && bystander.pending);
        const std::uint32_t id = driver.ReceiveRequest().Id;
        driver.ReceiveRequest();

        driver.SendRaw(c.packet(id));
        ASSERT_TRUE(CompletesWithin(*pending.pending));
        ASSERT_TRUE(CompletesWithin(*bystander.pending));
        EXPECT_EQ(pending.pending->Result().Status, ERROR_GEN_FAILURE);
        EXPECT_EQ(bystander.pending->Result().Status, ERROR_GEN_FAILURE);
        EXPECT_EQ(read, Bytes(4, 0));
        EXPECT_TRUE(driver.ClientClosed());
        Bytes level = {1, 0};
        EXPECT_EQ(opened.handle->Request(kCpiLevel, level, level).Status, ERROR_GEN_FAILURE);
        EXPECT_EQ(opened.handle->StartRequest(kRead, {}, read).immediate.Status, ERROR_GEN_FAILURE);
    }
}

TEST(SocketControlDevicesFaults, ADriverThatGoesAwayFailsRequestsWithDeviceNotConnected) {
    const test::TempDir folder;
    SocketControlDevices devices(folder.Path());
    ControlTestDriver driver(ControlSocketPath(folder.Path(), "mouse"));
    auto opened = devices.Open("mouse");
    ASSERT_EQ(opened.error, ERROR_SUCCESS);
    driver.Accept();

    // Gone with a read pending, and then between requests.
    Bytes read(4, 0);
    auto pending = opened.handle->StartRequest(kRead, {}, read);
    ASSERT_TRUE(pending.pending);
    driver.ReceiveRequest();
    driver.Vanish();
    ASSERT_TRUE(CompletesWithin(*pending.pending));
    EXPECT_EQ(pending.pending->Result().Status, ERROR_DEVICE_NOT_CONNECTED);
    Bytes level = {1, 0};
    EXPECT_EQ(opened.handle->Request(kCpiLevel, level, level).Status, ERROR_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(devices.Open("mouse").error, ERROR_FILE_NOT_FOUND);
}

TEST(SocketControlDevicesFaults, ARequestSentAfterTheDriverLeftFailsRatherThanHangs) {
    const test::TempDir folder;
    ControlTestDriver driver(ControlSocketPath(folder.Path(), "mouse"));
    auto opened = SocketControlDevices(folder.Path()).Open("mouse");
    ASSERT_EQ(opened.error, ERROR_SUCCESS);
    driver.Accept();
    driver.DropClient();  // the client may not have seen it yet when it sends
    Bytes level = {1, 0};
    EXPECT_EQ(opened.handle->Request(kCpiLevel, level, level).Status, ERROR_DEVICE_NOT_CONNECTED);
}

TEST(SocketControlDevicesOpen, WhatCannotBeOpenedSaysWhy) {
    const test::TempDir folder;
    SocketControlDevices devices(folder.Path());
    EXPECT_EQ(devices.Open("usbhmfx00001").error, ERROR_FILE_NOT_FOUND);
    // A socket file whose server stopped listening: no driver either.
    ControlTestDriver stopped(ControlSocketPath(folder.Path(), "stale"));
    stopped.StopListening();
    EXPECT_EQ(devices.Open("stale").error, ERROR_FILE_NOT_FOUND);

    for (const std::string& bad : {std::string(), std::string("."), std::string(".."), std::string("../mouse"),
                                   std::string("a/b"), std::string("a\0b", 3)}) {
        const auto opened = devices.Open(bad);
        EXPECT_EQ(opened.error, ERROR_INVALID_PARAMETER) << bad;
        EXPECT_EQ(opened.handle, nullptr);
    }
    EXPECT_EQ(devices.Open(std::string(200, 'x')).error, ERROR_INVALID_PARAMETER);  // no socket path that long
}

TEST(SocketControlDevicesOpen, BuffersOverTheBoundAreRefusedWithoutReachingTheDriver) {
    const test::TempDir folder;
    ControlTestDriver driver(ControlSocketPath(folder.Path(), "mouse"));
    auto opened = SocketControlDevices(folder.Path()).Open("mouse");
    ASSERT_EQ(opened.error, ERROR_SUCCESS);
    Bytes large(kControlMaxBufferBytes + 1, 0);
    Bytes small(2, 0);
    EXPECT_EQ(opened.handle->Request(kCpiLevel, large, small).Status, ERROR_INVALID_PARAMETER);
    EXPECT_EQ(opened.handle->Request(kCpiLevel, small, large).Status, ERROR_INVALID_PARAMETER);
    EXPECT_EQ(opened.handle->StartRequest(kRead, {}, large).immediate.Status, ERROR_INVALID_PARAMETER);
}

}  // namespace
}  // namespace duruz::platform
