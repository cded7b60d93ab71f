#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "HidTestWorld.h"
#include "hid/TzoHidDeviceReadThread.h"
#include "platform/WinError.h"

namespace duruz::test {
namespace {

using Bytes = std::vector<std::uint8_t>;
using platform::HidUsageAndPage;

constexpr const char* kPath = "/dev/hidraw0";
constexpr const char* kOtherPath = "/dev/hidraw1";
constexpr const char* kMouseId = "HID\\VID_1234&PID_5678&MI_01";

struct Received {
    std::string DeviceID;
    std::string DevicePath;
    std::uint8_t ReportID = 0;
    Bytes Data;
    std::thread::id Thread;
};

// What the events saw; filled from whichever thread raises them.
class Recorder {
public:
    void Attach(TzoHIDData& hid) {
        hid.OnData = [this](const std::string& id, const std::string& path, std::uint8_t reportID,
                            const std::uint8_t* data, std::uint16_t size) {
            std::lock_guard lock(mutex_);
            data_.push_back({id, path, reportID, Bytes(data, data + size), std::this_thread::get_id()});
        };
        hid.OnDeviceNotConnected = [this](const std::string& id, const std::string& path) {
            std::lock_guard lock(mutex_);
            gone_.push_back({id, path, 0, {}, std::this_thread::get_id()});
        };
    }
    std::vector<Received> Data() const {
        std::lock_guard lock(mutex_);
        return data_;
    }
    std::vector<Received> Gone() const {
        std::lock_guard lock(mutex_);
        return gone_;
    }
    std::size_t DataCount() const { return Data().size(); }

private:
    mutable std::mutex mutex_;
    std::vector<Received> data_;
    std::vector<Received> gone_;
};

class ReaderTest : public ::testing::Test {
protected:
    ReaderTest() {
        world.bus.AddInterface(VendorInterface(kPath, {kMouseId, "HID_DEVICE"}));
        recorder.Attach(hid);
    }

    void StartReading() { hid.HidFindAndReadDevice(kMouseVendorCollection, "*"); }

    std::size_t DebugLines(std::string_view text) const {
        const auto lines = world.debug.Lines();
        return static_cast<std::size_t>(std::ranges::count(lines, std::string(text)));
    }

    Recorder recorder;  // outlives the readers that report to it
    HidWorld world;
    TzoHIDData& hid = *world.hid;
};

TEST_F(ReaderTest, ReportReachesOnDataOnTheLoopThreadSplitIntoIdAndPayload) {
    StartReading();
    ASSERT_TRUE(world.bus.WaitForBlockedReads(kPath, 1, kThreadWait));
    world.bus.SendInputReport(kPath, {7, 1, 2, 3, 4, 5, 6, 7, 8});

    ASSERT_TRUE(world.RunLoopUntil([&] { return recorder.DataCount() == 1; }));
    const Received r = recorder.Data()[0];
    EXPECT_EQ(r.ReportID, 7);
    EXPECT_EQ(r.Data, (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(r.DeviceID, kMouseId);
    EXPECT_EQ(r.DevicePath, kPath);
    EXPECT_EQ(r.Thread, std::this_thread::get_id());
}

TEST_F(ReaderTest, ShortReportGivesItsOwnSize) {
    StartReading();
    ASSERT_TRUE(world.bus.WaitForBlockedReads(kPath, 1, kThreadWait));
    world.bus.SendInputReport(kPath, {8, 1, 3});
    world.bus.SendInputReport(kPath, {8, 2, 4, 0, 0, 0, 0, 0, 0, 0xEE, 0xEE});  // longer than the input length
    ASSERT_TRUE(world.RunLoopUntil([&] { return recorder.DataCount() == 2; }));
    EXPECT_EQ(recorder.Data()[0].Data, (Bytes{1, 3}));
    EXPECT_EQ(recorder.Data()[1].Data, (Bytes{2, 4, 0, 0, 0, 0, 0, 0}));
}

TEST_F(ReaderTest, FastOnDataDeliversOnTheReaderThreadWithoutTheLoop) {
    hid.SetFastOnData(true);
    StartReading();
    ASSERT_TRUE(world.bus.WaitForBlockedReads(kPath, 1, kThreadWait));
    world.bus.SendInputReport(kPath, {7, 9});
    ASSERT_TRUE(WaitUntil([&] { return recorder.DataCount() == 1; }));
    EXPECT_NE(recorder.Data()[0].Thread, std::this_thread::get_id());
}

TEST_F(ReaderTest, HandlerExceptionOnTheLoopDoesNotEndTheReader) {
    int calls = 0;
    hid.OnData = [&](const std::string&, const std::string&, std::uint8_t, const std::uint8_t*, std::uint16_t) {
        ++calls;
        throw std::runtime_error("handler broke");
    };
    StartReading();
    ASSERT_TRUE(world.bus.WaitForBlockedReads(kPath, 1, kThreadWait));
    world.bus.SendInputReport(kPath, {7, 1});
    world.bus.SendInputReport(kPath, {7, 2});
    ASSERT_TRUE(world.RunLoopUntil([&] { return calls == 2; }));
    EXPECT_EQ(world.loopErrors.size(), 2U);
}

TEST_F(ReaderTest, HandlerExceptionOnTheReaderThreadIsWrittenAndReadingGoesOn) {
    std::atomic<int> calls{0};
    hid.SetFastOnData(true);
    hid.OnData = [&](const std::string&, const std::string&, std::uint8_t, const std::uint8_t*, std::uint16_t) {
        if (++calls == 1) {
            throw std::runtime_error("handler broke");
        }
    };
    StartReading();
    ASSERT_TRUE(world.bus.WaitForBlockedReads(kPath, 1, kThreadWait));
    world.bus.SendInputReport(kPath, {7, 1});
    world.bus.SendInputReport(kPath, {7, 2});
    ASSERT_TRUE(WaitUntil([&] { return calls.load() == 2; }));
    EXPECT_EQ(world.debug.Lines(), std::vector<std::string>{"a report handler failed: handler broke"});
}

TEST_F(ReaderTest, SecondStartWithoutStopDeliversEveryReportTwice) {
    StartReading();
    StartReading();
    ASSERT_TRUE(world.bus.WaitForBlockedReads(kPath, 2, kThreadWait));
    world.bus.SendInputReport(kPath, {7, 1});
    world.bus.SendInputReport(kPath, {7, 2});
    ASSERT_TRUE(world.RunLoopUntil([&] { return recorder.DataCount() == 4; }));
    const auto data = recorder.Data();
    EXPECT_EQ(std::ranges::count_if(data, [](const Received& r) { return r.Data == Bytes{1}; }), 2);
    EXPECT_EQ(std::ranges::count_if(data, [](const Received& r) { return r.Data == Bytes{2}; }), 2);
}

TEST_F(ReaderTest, StopEndsReadersSilentlyAndResetsTheEvent) {
    world.bus.AddInterface(VendorInterface(kOtherPath, {kMouseId}));
    StartReading();
    ASSERT_TRUE(world.bus.WaitForBlockedReads(kPath, 1, kThreadWait));
    ASSERT_TRUE(world.bus.WaitForBlockedReads(kOtherPath, 1, kThreadWait));
    const auto before = world.clock->Now();

    hid.HidStopRead();

    EXPECT_EQ(world.clock->Now() - before, std::chrono::milliseconds(20));
    EXPECT_FALSE(HidReadStopEvent().IsSet());
    EXPECT_TRUE(world.bus.WaitForOpenHandles(kPath, 0, kThreadWait));
    EXPECT_TRUE(world.bus.WaitForOpenHandles(kOtherPath, 0, kThreadWait));
    EXPECT_TRUE(world.debug.Lines().empty());
    EXPECT_TRUE(recorder.Gone().empty());
}

TEST_F(ReaderTest, StopWhileTheReaderWaitsForTheBusyLoopEndsIt) {
    StartReading();
    ASSERT_TRUE(world.bus.WaitForBlockedReads(kPath, 1, kThreadWait));
    world.bus.SendInputReport(kPath, {7, 1});
    // The reader has the report and hands it to the loop, which this thread does not run.
    ASSERT_TRUE(world.bus.WaitForCompletedReads(kPath, 1, kThreadWait));

    hid.HidStopRead();

    EXPECT_TRUE(world.bus.WaitForOpenHandles(kPath, 0, kThreadWait));
    world.loop->ProcessMessages();
    EXPECT_EQ(recorder.DataCount(), 0U);
    EXPECT_TRUE(recorder.Gone().empty());
}

TEST_F(ReaderTest, StopFromInsideTheHandlerEndsTheReaderAfterTheHandler) {
    int calls = 0;
    hid.OnData = [&](const std::string&, const std::string&, std::uint8_t, const std::uint8_t*, std::uint16_t) {
        ++calls;
        hid.HidStopRead();
    };
    StartReading();
    ASSERT_TRUE(world.bus.WaitForBlockedReads(kPath, 1, kThreadWait));
    world.bus.SendInputReport(kPath, {7, 1});
    world.bus.SendInputReport(kPath, {7, 2});
    ASSERT_TRUE(world.RunLoopUntil([&] { return calls >= 1; }));
    EXPECT_TRUE(world.bus.WaitForOpenHandles(kPath, 0, kThreadWait));
    world.loop->ProcessMessages();
    EXPECT_EQ(calls, 1);
}

TEST_F(ReaderTest, ReadingWorksAgainAfterAStop) {
    hid.HidStopRead();  // nobody reads yet
    StartReading();
    ASSERT_TRUE(world.bus.WaitForBlockedReads(kPath, 1, kThreadWait));
    world.bus.SendInputReport(kPath, {7, 1});
    ASSERT_TRUE(world.RunLoopUntil([&] { return recorder.DataCount() == 1; }));

    hid.HidStopRead();
    ASSERT_TRUE(world.bus.WaitForOpenHandles(kPath, 0, kThreadWait));
    StartReading();
    ASSERT_TRUE(world.bus.WaitForBlockedReads(kPath, 1, kThreadWait));
    world.bus.SendInputReport(kPath, {7, 2});
    ASSERT_TRUE(world.RunLoopUntil([&] { return recorder.DataCount() == 2; }));
    EXPECT_EQ(recorder.Data()[1].Data, Bytes{2});
}

TEST_F(ReaderTest, UnplugEndsEachReaderWithOneDebugLineAndOneEvent) {
    world.bus.AddInterface(VendorInterface(kOtherPath, {"HID\\VID_1234&PID_5678&MI_02"}));
    StartReading();
    ASSERT_TRUE(world.bus.WaitForBlockedReads(kPath, 1, kThreadWait));
    ASSERT_TRUE(world.bus.WaitForBlockedReads(kOtherPath, 1, kThreadWait));

    world.bus.Unplug(kPath);
    world.bus.Unplug(kOtherPath);

    ASSERT_TRUE(world.bus.WaitForOpenHandles(kPath, 0, kThreadWait));
    ASSERT_TRUE(world.bus.WaitForOpenHandles(kOtherPath, 0, kThreadWait));
    EXPECT_EQ(DebugLines(kDeviceGoneLine), 2U);
    auto gone = recorder.Gone();
    ASSERT_EQ(gone.size(), 2U);
    std::ranges::sort(gone, {}, &Received::DevicePath);
    EXPECT_EQ(gone[0].DevicePath, kPath);
    EXPECT_EQ(gone[0].DeviceID, kMouseId);
    EXPECT_EQ(gone[1].DevicePath, kOtherPath);
    EXPECT_EQ(gone[1].DeviceID, "HID\\VID_1234&PID_5678&MI_02");
    for (const Received& r : gone) {
        EXPECT_NE(r.Thread, std::this_thread::get_id());
    }
    // A stop afterwards adds nothing.
    hid.HidStopRead();
    EXPECT_EQ(DebugLines(kDeviceGoneLine), 2U);
    EXPECT_EQ(recorder.Gone().size(), 2U);
}

// What `duruzctl hid read` waits on: the readers still running, until each has ended by a stop
// or because its device went.
TEST_F(ReaderTest, RunningReadersAreCountedUntilTheyEnd) {
    world.bus.AddInterface(VendorInterface(kOtherPath, {"HID\\VID_1234&PID_5678&MI_02"}));
    EXPECT_EQ(hid.RunningReaderCount(), 0U);
    StartReading();
    EXPECT_EQ(hid.RunningReaderCount(), 2U);
    ASSERT_TRUE(world.bus.WaitForBlockedReads(kPath, 1, kThreadWait));

    world.bus.Unplug(kPath);
    EXPECT_TRUE(WaitUntil([&] { return hid.RunningReaderCount() == 1; }, kThreadWait));
    hid.HidStopRead();
    EXPECT_TRUE(WaitUntil([&] { return hid.RunningReaderCount() == 0; }, kThreadWait));
}

// A failure on a reader's own thread must stay there: it is written to the debug output, that
// reader ends and releases its interface, and the reader of the other interface goes on.
TEST(ReaderFailureTest, FailureOnTheReaderThreadEndsOnlyThatReader) {
    struct Case {
        const char* name;
        std::function<void(HidWorld&)> fail;
        std::vector<std::string> debugLines;
    };
    const std::vector<Case> cases = {
        {"device-gone handler throws",
         [](HidWorld& world) {
             world.hid->OnDeviceNotConnected = [](const std::string&, const std::string&) {
                 throw std::runtime_error("handler broke");
             };
             world.bus.Unplug(kPath);
         },
         {std::string(kDeviceGoneLine), "a device-gone handler failed: handler broke"}},
        {"device layer throws",
         [](HidWorld& world) { world.bus.SendReadException(kPath); },
         {"the reader failed: read of /dev/hidraw0 broke"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder recorder;
        HidWorld world;
        world.bus.AddInterface(VendorInterface(kPath, {kMouseId}));
        world.bus.AddInterface(VendorInterface(kOtherPath, {kMouseId}));
        recorder.Attach(*world.hid);
        world.hid->HidFindAndReadDevice(kMouseVendorCollection, "*");
        ASSERT_TRUE(world.bus.WaitForBlockedReads(kPath, 1, kThreadWait));
        ASSERT_TRUE(world.bus.WaitForBlockedReads(kOtherPath, 1, kThreadWait));

        c.fail(world);

        EXPECT_TRUE(world.bus.WaitForOpenHandles(kPath, 0, kThreadWait));
        EXPECT_EQ(world.debug.Lines(), c.debugLines);
        world.bus.SendInputReport(kOtherPath, {7, 4});
        ASSERT_TRUE(world.RunLoopUntil([&] { return recorder.DataCount() == 1; }));
        EXPECT_EQ(recorder.Data()[0].DevicePath, kOtherPath);
    }
}

TEST_F(ReaderTest, OtherReadFailuresAreSkipped) {
    StartReading();
    ASSERT_TRUE(world.bus.WaitForBlockedReads(kPath, 1, kThreadWait));
    world.bus.SendReadError(kPath, platform::ERROR_GEN_FAILURE);
    world.bus.SendInputReport(kPath, {7, 5});
    ASSERT_TRUE(world.RunLoopUntil([&] { return recorder.DataCount() == 1; }));
    EXPECT_EQ(recorder.Data()[0].Data, Bytes{5});
    EXPECT_TRUE(world.debug.Lines().empty());
}

// What a finished read says decides the reader's fate: an empty read is no report and reading
// goes on; an abort or a lost device from the device layer is the device going away; a handle
// the system no longer knows ends the reader without a word.
TEST(ReaderOutcomeTest, EachReadOutcomeGoesOnOrEndsTheReaderAsItShould) {
    enum class Fate { GoesOn, EndsAsGone, EndsSilently };
    struct Case {
        const char* name;
        std::function<void(FakeHidBus&)> read;
        Fate fate;
    };
    const std::vector<Case> cases = {
        {"success with no bytes", [](FakeHidBus& bus) { bus.SendInputReport(kPath, {}); }, Fate::GoesOn},
        {"operation aborted by the device layer",
         [](FakeHidBus& bus) { bus.SendReadError(kPath, platform::ERROR_OPERATION_ABORTED); }, Fate::EndsAsGone},
        {"device not connected while still listed",
         [](FakeHidBus& bus) { bus.SendReadError(kPath, platform::ERROR_DEVICE_NOT_CONNECTED); }, Fate::EndsAsGone},
        {"invalid handle", [](FakeHidBus& bus) { bus.SendReadError(kPath, platform::ERROR_INVALID_HANDLE); },
         Fate::EndsSilently},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder recorder;
        HidWorld world;
        world.bus.AddInterface(VendorInterface(kPath, {kMouseId}));
        recorder.Attach(*world.hid);
        world.hid->HidFindAndReadDevice(kMouseVendorCollection, "*");
        ASSERT_TRUE(world.bus.WaitForBlockedReads(kPath, 1, kThreadWait));

        c.read(world.bus);

        if (c.fate == Fate::GoesOn) {
            world.bus.SendInputReport(kPath, {7, 6});
            ASSERT_TRUE(world.RunLoopUntil([&] { return recorder.DataCount() == 1; }));
            EXPECT_EQ(recorder.Data()[0].ReportID, 7);
            EXPECT_EQ(recorder.Data()[0].Data, Bytes{6});
            EXPECT_EQ(world.bus.OpenHandles(kPath), 1);
            EXPECT_TRUE(recorder.Gone().empty());
            EXPECT_TRUE(world.debug.Lines().empty());
            world.hid->HidStopRead();
            EXPECT_TRUE(world.bus.WaitForOpenHandles(kPath, 0, kThreadWait));
            continue;
        }
        ASSERT_TRUE(world.bus.WaitForOpenHandles(kPath, 0, kThreadWait));
        world.loop->ProcessMessages();
        EXPECT_EQ(recorder.DataCount(), 0U);
        if (c.fate == Fate::EndsAsGone) {
            EXPECT_EQ(world.debug.Lines(), std::vector<std::string>{std::string(kDeviceGoneLine)});
            ASSERT_EQ(recorder.Gone().size(), 1U);
            EXPECT_EQ(recorder.Gone()[0].DevicePath, kPath);
            EXPECT_EQ(recorder.Gone()[0].DeviceID, kMouseId);
        } else {
            EXPECT_TRUE(world.debug.Lines().empty());
            EXPECT_TRUE(recorder.Gone().empty());
        }
    }
}

TEST_F(ReaderTest, InterfaceWithoutInputReportsDeliversNothingAndStops) {
    world.bus.AddInterface(VendorInterface(kOtherPath, {kMouseId}, /*inputLength=*/0));
    StartReading();
    ASSERT_TRUE(world.bus.WaitForBlockedReads(kPath, 1, kThreadWait));
    EXPECT_EQ(world.bus.OpenHandles(kOtherPath), 1);
    world.bus.SendInputReport(kOtherPath, {7, 1});
    world.bus.SendInputReport(kPath, {7, 2});
    ASSERT_TRUE(world.RunLoopUntil([&] { return recorder.DataCount() == 1; }));
    EXPECT_EQ(recorder.Data()[0].DevicePath, kPath);
    EXPECT_EQ(world.bus.CompletedReads(kOtherPath), 0);
    hid.HidStopRead();
    EXPECT_TRUE(world.bus.WaitForOpenHandles(kOtherPath, 0, kThreadWait));
}

TEST_F(ReaderTest, StopIsProcessWideButDestructionEndsOnlyOwnReaders) {
    world.bus.AddInterface({kOtherPath, {"HID\\KEYBOARD"}, {0x0006, 0x0001, 9, 0, 0}});
    Recorder keyboardRecorder;
    auto keyboard = world.NewHid();
    keyboardRecorder.Attach(*keyboard);
    keyboard->HidFindAndReadDevice(USAGE_AND_PAGE{0x0006, 0x0001}, "*");
    StartReading();
    ASSERT_TRUE(world.bus.WaitForBlockedReads(kPath, 1, kThreadWait));
    ASSERT_TRUE(world.bus.WaitForBlockedReads(kOtherPath, 1, kThreadWait));

    keyboard.reset();
    EXPECT_EQ(world.bus.OpenHandles(kOtherPath), 0);
    EXPECT_EQ(world.bus.OpenHandles(kPath), 1);
    world.bus.SendInputReport(kPath, {7, 1});
    ASSERT_TRUE(world.RunLoopUntil([&] { return recorder.DataCount() == 1; }));

    keyboard = world.NewHid();
    keyboard->HidFindAndReadDevice(USAGE_AND_PAGE{0x0006, 0x0001}, "*");
    ASSERT_TRUE(world.bus.WaitForBlockedReads(kOtherPath, 1, kThreadWait));
    keyboard->HidStopRead();  // stops the mouse reader of the other component too
    EXPECT_TRUE(world.bus.WaitForOpenHandles(kPath, 0, kThreadWait));
    EXPECT_TRUE(world.bus.WaitForOpenHandles(kOtherPath, 0, kThreadWait));
}

// --- button transitions

class ParsedDataTest : public ReaderTest {
protected:
    void UseButtons(std::uint32_t buttons, std::uint16_t inputLength) {
        world.bus.Unplug(kPath);
        auto iface = VendorInterface(kOtherPath, {kMouseId}, inputLength);
        iface.MaxUsages = buttons;
        world.bus.AddInterface(iface);
        hid.OnParsedData = [this](const std::string&, const std::string&, std::uint8_t reportID,
                                  std::uint32_t buttonData) { parsed.emplace_back(reportID, buttonData); };
        StartReading();
        EXPECT_TRUE(world.bus.WaitForBlockedReads(kOtherPath, 1, kThreadWait));
    }

    std::uint32_t Send(Bytes report) {
        const std::size_t expected = parsed.size() + 1;
        world.bus.SendInputReport(kOtherPath, std::move(report));
        EXPECT_TRUE(world.RunLoopUntil([&] { return parsed.size() == expected; }));
        return parsed.empty() ? 0xDEADBEEF : parsed.back().second;
    }

    std::vector<std::pair<std::uint8_t, std::uint32_t>> parsed;
};

TEST_F(ParsedDataTest, ReleaseWinsOverPressAndPressGoesToTheHighHalf) {
    UseButtons(8, 2);
    Send({7, 0x00});                          // start from nothing pressed, whatever earlier readers left
    EXPECT_EQ(Send({7, 0x01}), 0x00010000U);  // button 1 pressed
    EXPECT_EQ(Send({7, 0x02}), 0x00000001U);  // 1 released, 2 pressed: the release only
    EXPECT_EQ(Send({7, 0x06}), 0x00030000U);  // 3 newly pressed
    EXPECT_EQ(Send({7, 0x06}), 0U);           // no change
    EXPECT_EQ(Send({7, 0x00}), 0x00000002U);  // 2 and 3 released: the first
    EXPECT_EQ(parsed.back().first, 7);
    // OnData came first for each report.
    EXPECT_EQ(recorder.DataCount(), parsed.size());
}

TEST_F(ParsedDataTest, InterfaceWithoutButtonsGivesZero) {
    UseButtons(0, 2);
    EXPECT_EQ(Send({7, 0x01}), 0U);
}

TEST_F(ParsedDataTest, MoreUsagesThanTheListHoldsAreHandledSafely) {
    UseButtons(200, 26);
    Send({7});
    Bytes button150(26, 0);
    button150[0] = 7;
    button150[1 + 149 / 8] = 1 << (149 % 8);
    EXPECT_EQ(Send(button150), 150U << 16);
    Bytes all(26, 0xFF);
    all[0] = 7;
    EXPECT_EQ(Send(all), 0U);  // more on than the list of 100 takes: nothing decoded
    EXPECT_EQ(Send({7}), 150U);
}

TEST(ButtonTransitionDecoderTest, ComparesAgainstThePreviousList) {
    ButtonTransitionDecoder decoder;
    auto usages = [](std::initializer_list<std::uint16_t> list) {
        std::vector<HidUsageAndPage> result;
        for (const std::uint16_t u : list) {
            result.push_back({u, 9});
        }
        return result;
    };
    EXPECT_EQ(decoder.Next(usages({1}), 8), 0x00010000U);
    EXPECT_EQ(decoder.Next(usages({2}), 8), 1U);
    EXPECT_EQ(decoder.Next(usages({2, 3}), 8), 0x00030000U);
    EXPECT_EQ(decoder.Next(usages({3, 2}), 8), 0U);  // order does not matter
    // Only `length` entries are looked at.
    EXPECT_EQ(decoder.Next(usages({2, 3, 4}), 2), 0U);
    EXPECT_EQ(decoder.Next(usages({}), 8), 2U);
}

TEST(ButtonTransitionDecoderTest, LengthAboveTheListCapacityIsCapped) {
    ButtonTransitionDecoder decoder;
    std::vector<HidUsageAndPage> many;
    for (std::uint16_t u = 1; u <= 150; ++u) {
        many.push_back({u, 9});
    }
    EXPECT_EQ(decoder.Next(many, 150), 0x00010000U);
    // Usage 101 and above were never taken in, so releasing only them changes nothing.
    many.resize(100);
    EXPECT_EQ(decoder.Next(many, 150), 0U);
    EXPECT_EQ(decoder.Next({}, 150), 1U);
}

}  // namespace
}  // namespace duruz::test
