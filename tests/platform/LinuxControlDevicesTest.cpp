#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "platform/ControlTestDriver.h"
#include "platform/WinError.h"
#include "platform/linux/LinuxControlDevices.h"
#include "platform/posix/ControlFrame.h"
#include "platform/posix/SocketControlDevices.h"
#include "support/TestEnvironment.h"

namespace duruz::platform {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kCpiLevel = 0x8000800C;

// A device folder of the test's own; names that are no character device there go to the sockets
// of another folder.
class LinuxControlDevicesTest : public ::testing::Test {
protected:
    LinuxControlDevices Devices(const std::filesystem::path& deviceFolder) {
        return LinuxControlDevices(deviceFolder, std::make_unique<SocketControlDevices>(sockets_.Path()));
    }

    const test::TempDir dev_;
    const test::TempDir sockets_;
};

// A file or folder that happens to carry the driver's name in the device folder is no driver: the
// userspace driver's socket serves the name, and without one nothing opens.
TEST_F(LinuxControlDevicesTest, WhatIsNoCharacterDeviceIsNeverOpenedAsADriver) {
    std::ofstream(dev_.Path() / "mouse") << "not a device";
    std::filesystem::create_directory(dev_.Path() / "folder");
    LinuxControlDevices devices = Devices(dev_.Path());
    EXPECT_EQ(devices.Open("mouse").error, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(devices.Open("folder").error, ERROR_FILE_NOT_FOUND);

    test::ControlTestDriver driver(ControlSocketPath(sockets_.Path(), "mouse"));
    auto opened = devices.Open("mouse");
    ASSERT_EQ(opened.error, ERROR_SUCCESS);
    driver.Accept();
    Bytes level = {0x03, 0x00};
    auto request = std::async(std::launch::async, [&] { return opened.handle->Request(kCpiLevel, level, level); });
    const ControlRequestFrame sent = driver.ReceiveRequest();
    EXPECT_EQ(sent.Input, (Bytes{0x03, 0x00}));
    driver.Reply(ControlReplyFrame{sent.Id, ERROR_SUCCESS, {}});
    EXPECT_EQ(request.get().Status, ERROR_SUCCESS);
}

TEST_F(LinuxControlDevicesTest, NamesThatCouldLeaveTheDeviceFolderAreRefused) {
    LinuxControlDevices devices = Devices("/dev");
    for (const std::string& bad : {std::string(), std::string("."), std::string(".."), std::string("../dev/null"),
                                   std::string("input/mice"), std::string("null\0x", 6)}) {
        const auto opened = devices.Open(bad);
        EXPECT_EQ(opened.error, ERROR_INVALID_PARAMETER) << bad;
        EXPECT_EQ(opened.handle, nullptr);
    }
}

// A character device that knows nothing of the control ioctl (the null device): it opens, and
// every request fails with the mapped errno (ENOTTY) rather than succeeding or touching the
// caller's buffer; overlapped requests complete through their thread the same way.
TEST_F(LinuxControlDevicesTest, ACharacterDeviceWithoutTheIoctlRefusesEachRequest) {
    std::filesystem::create_symlink("/dev/null", dev_.Path() / "mouse");
    LinuxControlDevices devices = Devices(dev_.Path());
    auto opened = devices.Open("mouse");
    ASSERT_EQ(opened.error, ERROR_SUCCESS);

    Bytes buffer = {0x03, 0x00};
    EXPECT_EQ(opened.handle->Request(kCpiLevel, buffer, buffer).Status, ERROR_NOT_SUPPORTED);
    EXPECT_EQ(buffer, (Bytes{0x03, 0x00}));

    Bytes read(8, 0x11);
    auto started = opened.handle->StartRequest(0x80008008, {}, read);
    if (started.pending) {
        ASSERT_TRUE(started.pending->Completed().WaitFor(test::ControlTestDriver::kLimit));
        EXPECT_EQ(started.pending->Result().Status, ERROR_NOT_SUPPORTED);
    } else {
        EXPECT_EQ(started.immediate.Status, ERROR_NOT_SUPPORTED);
    }
    EXPECT_EQ(read, Bytes(8, 0x11));

    Bytes large(kControlMaxBufferBytes + 1, 0);
    EXPECT_EQ(opened.handle->Request(kCpiLevel, large, buffer).Status, ERROR_INVALID_PARAMETER);
}

// A request cancelled or destroyed before its thread finished never writes the caller's buffer.
TEST_F(LinuxControlDevicesTest, ACancelledOverlappedRequestLeavesItsBufferAlone) {
    std::filesystem::create_symlink("/dev/null", dev_.Path() / "mouse");
    auto opened = Devices(dev_.Path()).Open("mouse");
    ASSERT_EQ(opened.error, ERROR_SUCCESS);
    {
        auto buffer = std::make_unique<Bytes>(8, 0x22);
        auto started = opened.handle->StartRequest(0x80008008, {}, *buffer);
        ASSERT_NE(started.pending, nullptr);
        started.pending->Cancel();
        // Done at once, whichever came first: the cancel or the driver's refusal.
        EXPECT_TRUE(started.pending->Completed().IsSet());
        const std::uint32_t status = started.pending->Result().Status;
        EXPECT_TRUE(status == ERROR_OPERATION_ABORTED || status == ERROR_NOT_SUPPORTED) << status;
        EXPECT_EQ(*buffer, Bytes(8, 0x22));
        started.pending.reset();
        buffer.reset();  // a late write would land in freed memory: the sanitizers would tell
    }
    auto started = opened.handle->StartRequest(0x80008008, {}, std::span<std::uint8_t>());
    opened.handle.reset();  // closing aborts what is still pending
    ASSERT_NE(started.pending, nullptr);
    EXPECT_TRUE(started.pending->Completed().IsSet());
}

}  // namespace
}  // namespace duruz::platform
