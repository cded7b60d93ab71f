#include "devcmd/TzoSTDCommand.h"

#include "devcmd/CpiRequests.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "FakeDriver.h"
#include "platform/RegistryDeviceSetup.h"
#include "platform/WinError.h"
#include "platform/linux/LinuxFiles.h"
#include "platform/sim/CapturedDebugOutput.h"
#include "platform/sim/ConfigurableSystemInfo.h"
#include "platform/sim/ManualClock.h"
#include "platform/sim/MemoryDeviceNodes.h"
#include "platform/sim/MemoryRegistry.h"
#include "platform/sim/ScriptedDeviceNotifier.h"
#include "support/Wait.h"

namespace duruz {
namespace {

using platform::ControlResult;
using platform::Milliseconds;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kInitCode = 0x80008010;
constexpr std::uint32_t kReadCode = 0x80008014;
const std::string kMousePath = "/dev/hidraw3#col02";

const char* const kConfig =
    "[DEVICE]\nDeviceName=ctlmouse0\n"
    "[devicelist]\nid1=HID\\VID_F0DE&PID_0D25&MI_01\nid2=hid\\vid_1234&pid_5678\n"
    "[usbdevicelist]\nid1=USB\\VID_F0DE&PID_0D25&MI_01\n";

// What OnDataReceived saw: each buffer with the thread that delivered it.
struct Deliveries {
    struct Delivery {
        Bytes Data;
        std::thread::id Thread;
    };
    mutable std::mutex Mutex;
    std::vector<Delivery> Seen;

    void Add(const std::uint8_t* buffer, std::uint32_t size) {
        std::lock_guard lock(Mutex);
        Seen.push_back({Bytes(buffer, buffer + size), std::this_thread::get_id()});
    }
    [[nodiscard]] std::vector<Delivery> Get() const {
        std::lock_guard lock(Mutex);
        return Seen;
    }
    void Clear() {
        std::lock_guard lock(Mutex);
        Seen.clear();
    }
    bool WaitFor(std::size_t count) const {
        return test::WaitUntil([&] { return Get().size() >= count; });
    }
};

// The component on the real loop over a manual clock, with an in-process driver and device tree.
// The component goes first when the fixture goes.
class TzoSTDCommandTest : public ::testing::Test {
protected:
    void Create(const char* config = kConfig) {
        command_ = std::make_unique<TzoSTDCommand>(Services(setup_), IniFile::Parse(std::string_view(config)));
        command_->OnDataReceived = [this](const std::uint8_t* buffer, std::uint32_t size) {
            deliveries_.Add(buffer, size);
        };
    }

    TzoSTDCommandServices Services(platform::DeviceSetup& setup) {
        return {driver_, setup, notifier_, *loop_, *clock_, system_, files_, debug_};
    }

    // Past the inner start-up arrival and the start it schedules, with no init data yet.
    void CreatePastStartUp() {
        Create();
        loop_->RunFor(2 * TzoSTDCommand::kStartMonitorInterval);
    }

    void SetInitData(const Bytes& init = {0xA5, 0x01, 0x02}, std::int32_t inputLength = 4,
                     std::int32_t outputLength = 64) {
        command_->SetDeviceInitData(init, static_cast<std::uint32_t>(init.size()), kInitCode, kReadCode, inputLength,
                                    outputLength);
    }

    // Started, with the first worker's read pending.
    void StartMonitoring() {
        SetInitData();
        command_->StartMonitorDevice();
        ASSERT_TRUE(command_->Active());
        ASSERT_TRUE(driver_.WaitForReads(1));
    }

    bool WaitForWorkers(int count) {
        return test::WaitUntil([&] { return command_->RunningWorkerCount() == count; });
    }

    std::shared_ptr<platform::ManualClock> clock_ = std::make_shared<platform::ManualClock>();
    std::vector<std::string> loopErrors_;
    std::unique_ptr<platform::MessageLoop> loop_ =
        platform::CreateMessageLoop(clock_, [this](std::string_view line) { loopErrors_.emplace_back(line); });
    platform::ScriptedDeviceNotifier notifier_{*loop_};
    test::FakeDriver driver_;
    test::FakeDeviceSetup setup_;
    platform::ConfigurableSystemInfo system_;
    platform::LinuxFiles files_;
    platform::CapturedDebugOutput debug_;
    Deliveries deliveries_;
    std::unique_ptr<TzoSTDCommand> command_;
};

// Driver not installed or mouse unplugged: no request, the buffer untouched, nothing starts.
TEST_F(TzoSTDCommandTest, WithoutTheDriverNothingIsSentAndNothingStarts) {
    driver_.SetPresent(false);
    CreatePastStartUp();
    Bytes buffer{1, 2, 3, 4};
    EXPECT_EQ(command_->DeviceRW(buffer, 4, 0x80008004), platform::ERROR_NOT_READY);
    EXPECT_EQ(buffer, (Bytes{1, 2, 3, 4}));
    EXPECT_FALSE(command_->IsDeviceExist());
    SetInitData();
    command_->StartMonitorDevice();
    EXPECT_FALSE(command_->Active());
    EXPECT_EQ(command_->RunningWorkerCount(), 0);
    EXPECT_TRUE(driver_.Requests().empty());
    EXPECT_EQ(driver_.OpenedNames().front(), "ctlmouse0");
}

// One request on a handle of its own: the first Count bytes go in, the answer comes back into
// them, and the handle is closed again.
TEST_F(TzoSTDCommandTest, DeviceRWSendsTheFirstCountBytesAndTakesTheAnswer) {
    CreatePastStartUp();
    driver_.SetResponder([](std::uint32_t, std::span<std::uint8_t> output) {
        output[0] = 0xEE;
        return ControlResult{platform::ERROR_GEN_FAILURE, 1};
    });
    Bytes buffer{1, 2, 3, 4};
    EXPECT_EQ(command_->DeviceRW(buffer, 3, 0x8000800C), platform::ERROR_GEN_FAILURE);
    EXPECT_EQ(buffer, (Bytes{0xEE, 2, 3, 4}));
    const auto requests = driver_.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Code, 0x8000800Cu);
    EXPECT_EQ(requests[0].Input, (Bytes{1, 2, 3}));
    EXPECT_EQ(requests[0].OutputCapacity, 3u);
    EXPECT_EQ(driver_.OpenHandles(), 0);
    EXPECT_TRUE(command_->IsDeviceExist());
    EXPECT_EQ(driver_.OpenHandles(), 0);
}

// A count the buffer cannot hold is refused before the device is even opened.
TEST_F(TzoSTDCommandTest, DeviceRWRefusesACountTheBufferCannotHold) {
    CreatePastStartUp();
    for (const std::int32_t count : {-1, 5, 0x7FFFFFFF}) {
        SCOPED_TRACE(count);
        Bytes buffer{1, 2, 3, 4};
        EXPECT_EQ(command_->DeviceRW(buffer, count, 0x80008004), platform::ERROR_INVALID_PARAMETER);
        EXPECT_EQ(buffer, (Bytes{1, 2, 3, 4}));
    }
    EXPECT_TRUE(driver_.OpenedNames().empty());
}

TEST_F(TzoSTDCommandTest, StartAndStopWithoutInitDataDoNothing) {
    CreatePastStartUp();
    command_->StartMonitorDevice();
    command_->StopMonitorDevice();
    EXPECT_FALSE(command_->Active());
    EXPECT_EQ(command_->SetMonitorData(), platform::ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(driver_.OpenedNames().empty());
}

// A size of 0 changes nothing and refuses nothing, even with lengths that would be refused
// with init data.
TEST_F(TzoSTDCommandTest, InitDataOfSizeZeroKeepsThePreviousRequest) {
    struct Case {
        std::size_t bytes;
        std::int32_t input;
        std::int32_t output;
    };
    CreatePastStartUp();
    SetInitData({7, 8}, 4, 64);
    for (const Case c : {Case{1, 3, 5}, Case{0, -1, -1}, Case{1, 10242, 0x7FFFFFFF}}) {
        SCOPED_TRACE(c.input);
        const Bytes other(c.bytes, 9);
        EXPECT_NO_THROW(command_->SetDeviceInitData(other, 0, 1, 2, c.input, c.output));
        EXPECT_EQ(command_->DeviceInitData(), (Bytes{7, 8}));
        EXPECT_EQ(command_->DeviceDataInitIOCode(), kInitCode);
        EXPECT_EQ(command_->ReadIOCode(), kReadCode);
        EXPECT_EQ(command_->InputReportLength(), 4u);
        EXPECT_EQ(command_->OutputReportLength(), 64u);
    }
}

// Lengths the 10241-byte buffers (or the given bytes) cannot hold are refused and change nothing.
TEST_F(TzoSTDCommandTest, InitDataLengthsBeyondTheBuffersAreRefused) {
    struct Case {
        const char* what;
        std::size_t bytes;
        std::uint32_t size;
        std::int32_t input;
        std::int32_t output;
    };
    const Case refused[] = {
        {"size beyond the bytes", 2, 3, 4, 4},   {"size beyond the buffers", 10242, 10242, 4, 4},
        {"negative input length", 2, 2, -1, 4},  {"input length beyond the buffers", 2, 2, 10242, 4},
        {"negative output length", 2, 2, 4, -1}, {"output length beyond the buffers", 2, 2, 4, 10242},
    };
    CreatePastStartUp();
    SetInitData({7, 8}, 4, 64);
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        const Bytes init(c.bytes, 0x11);
        EXPECT_THROW(command_->SetDeviceInitData(init, c.size, 1, 2, c.input, c.output), std::out_of_range);
        EXPECT_EQ(command_->DeviceInitData(), (Bytes{7, 8}));
        EXPECT_EQ(command_->ReadIOCode(), kReadCode);
        EXPECT_EQ(command_->InputReportLength(), 4u);
        EXPECT_EQ(command_->OutputReportLength(), 64u);
    }
    const Bytes largest(10241, 0x22);
    command_->SetDeviceInitData(largest, 10241, 1, 2, 10241, 10241);
    EXPECT_EQ(command_->DeviceInitData().size(), 10241u);
    EXPECT_EQ(command_->OutputReportLength(), 10241u);
}

// The lists of config.ini match without regard to case, in either list.
TEST_F(TzoSTDCommandTest, HardwareIdListsMatchIgnoringCase) {
    Create();
    EXPECT_TRUE(command_->HardwareIdsInConfigHidList({"HID_DEVICE", "hid\\vid_f0de&pid_0d25&mi_01"}));
    EXPECT_TRUE(command_->HardwareIdsInConfigHidList({"HID\\VID_1234&PID_5678"}));
    EXPECT_FALSE(command_->HardwareIdsInConfigHidList({"HID\\VID_F0DE&PID_0D25", "USB\\VID_F0DE&PID_0D25&MI_01"}));
    EXPECT_FALSE(command_->HardwareIdsInConfigHidList({}));
    EXPECT_TRUE(command_->HardwareIdsInConfigUsbList({"usb\\vid_f0de&pid_0d25&mi_01"}));
    EXPECT_FALSE(command_->HardwareIdsInConfigUsbList({"HID\\VID_F0DE&PID_0D25&MI_01"}));
    // The lists themselves keep their order and spelling.
    EXPECT_EQ(command_->GetHIDDeviceList(),
              (std::vector<std::string>{"HID\\VID_F0DE&PID_0D25&MI_01", "hid\\vid_1234&pid_5678"}));
}

// The device tree is walked through the HID setup class; a node whose IDs cannot be read is
// passed over, and a failed enumeration answers false.
TEST_F(TzoSTDCommandTest, DevicePresenceComesFromTheNodesOfTheHidSetupClass) {
    Create();
    setup_.AddNode("node-gone", std::nullopt);
    setup_.AddNode("keyboard", std::vector<std::string>{"HID\\VID_0001&PID_0002", "HID_DEVICE"});
    EXPECT_FALSE(command_->IsHIDDeviceExist());
    EXPECT_FALSE(command_->ISHIDDeviceExist("HID\\VID_F0DE&PID_0D25&MI_01"));
    setup_.AddNode("mouse",
                   std::vector<std::string>{"hid\\vid_f0de&pid_0d25&rev_0100&mi_01", "Hid\\Vid_F0de&Pid_0d25&Mi_01"});
    EXPECT_TRUE(command_->IsHIDDeviceExist());
    EXPECT_TRUE(command_->ISHIDDeviceExist("HID\\VID_F0DE&PID_0D25&MI_01"));
    EXPECT_FALSE(command_->ISHIDDeviceExist("HID\\VID_F0DE&PID_0D25"));
    for (const auto& guid : setup_.EnumeratedClasses()) {
        EXPECT_EQ(guid, platform::kHidSetupClassGuid);
    }
    setup_.SetEnumerationFails(true);
    EXPECT_FALSE(command_->IsHIDDeviceExist());
    EXPECT_FALSE(command_->ISHIDDeviceExist("HID\\VID_F0DE&PID_0D25&MI_01"));
}

// Empty, overlong or garbled list entries never make the component fail: a list ends at its
// first empty entry, and an odd entry merely matches nothing.
TEST_F(TzoSTDCommandTest, OddListEntriesNeverFail) {
    const std::string longId(5000, 'A');
    const std::string config = "[devicelist]\nid1=\"\xff\xfe garbage\"\nid2=" + longId +
                               "\nid3=HID\\VID_F0DE\nid4=\nid5=HID\\VID_AFTER_GAP\n[usbdevicelist]\nid1=\n"
                               "id2=USB\\VID_F0DE\n[DEVICE]\nDeviceName=\n";
    Create(config.c_str());
    EXPECT_EQ(command_->GetHIDDeviceList().size(), 3u);
    EXPECT_EQ(command_->GetHIDDeviceList()[1].size(), IniFile::kMaxValueLength);
    EXPECT_TRUE(command_->GetUSBDeviceList().empty());
    EXPECT_TRUE(command_->HardwareIdsInConfigHidList({"hid\\vid_f0de"}));
    EXPECT_FALSE(command_->HardwareIdsInConfigHidList({"HID\\VID_AFTER_GAP", longId}));
    setup_.AddNode("mouse", std::vector<std::string>{"HID\\VID_F0DE"});
    EXPECT_TRUE(command_->IsHIDDeviceExist());
    Bytes buffer{1};
    command_->DeviceRW(buffer, 1, 0x80008004);  // an empty device name: whatever Open answers
}

// The init request goes first, with its code and bytes; then the workers take turns: each read
// is issued by the other worker than the one before, with the read code and lengths, and the
// buffers are delivered in order.
TEST_F(TzoSTDCommandTest, TheTwoWorkersTakeTurnsAndDeliverInOrder) {
    CreatePastStartUp();
    StartMonitoring();
    const Bytes chunks[] = {{1, 1}, {2, 2, 2}, {3}, {4, 4, 4, 4}};
    for (std::size_t i = 0; i < std::size(chunks); ++i) {
        ASSERT_TRUE(driver_.WaitForReads(i + 1));
        ASSERT_TRUE(driver_.CompleteRead(chunks[i]));
        ASSERT_TRUE(deliveries_.WaitFor(i + 1));  // the next read is issued before this delivery
    }
    ASSERT_TRUE(driver_.WaitForReads(std::size(chunks) + 1));

    const auto requests = driver_.Requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_FALSE(requests[0].Overlapped);
    EXPECT_EQ(requests[0].Code, kInitCode);
    EXPECT_EQ(requests[0].Input, (Bytes{0xA5, 0x01, 0x02}));
    const auto reads = driver_.Reads();
    const auto seen = deliveries_.Get();
    for (std::size_t i = 0; i < reads.size(); ++i) {
        EXPECT_EQ(reads[i].Code, kReadCode);
        EXPECT_EQ(reads[i].Input, Bytes(4, 0));
        EXPECT_EQ(reads[i].OutputCapacity, 64u);
        if (i > 0) {
            EXPECT_NE(reads[i].Thread, reads[i - 1].Thread);
        }
    }
    ASSERT_EQ(seen.size(), std::size(chunks));
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].Data, chunks[i]);
        EXPECT_EQ(seen[i].Thread, reads[i].Thread);
    }
    EXPECT_EQ(command_->RunningWorkerCount(), 2);
}

// A failed read ends the worker that issued it, and only it, whatever the error: a device that
// fails every read at once must not keep the workers handing reads back and forth. An empty read
// goes on with the other worker's read, and so does a partial one (ERROR_MORE_DATA), whose bytes
// are delivered.
TEST_F(TzoSTDCommandTest, AFailedReadEndsItsWorkerAndAPartialReadIsDelivered) {
    struct Case {
        std::uint32_t status;
        Bytes data;
        bool ends;
    };
    const Case cases[] = {
        {platform::ERROR_DEVICE_NOT_CONNECTED, {}, true},
        {platform::ERROR_OPERATION_ABORTED, {}, true},
        {platform::ERROR_GEN_FAILURE, {}, true},
        {platform::ERROR_NOT_SUPPORTED, {}, true},
        {0, {}, false},
        {platform::ERROR_MORE_DATA, {5, 6}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        deliveries_.Clear();
        CreatePastStartUp();
        const std::size_t readsBefore = driver_.Reads().size();
        StartMonitoring();
        ASSERT_TRUE(driver_.WaitForReads(readsBefore + 1));
        ASSERT_TRUE(driver_.FailRead(c.status, c.data));  // status 0: a read of no bytes
        if (c.ends) {
            ASSERT_TRUE(WaitForWorkers(1));
            EXPECT_TRUE(command_->Active());
            EXPECT_EQ(driver_.PendingCount(), 0u);  // the other worker waits for a turn that never comes
            EXPECT_TRUE(deliveries_.Get().empty());
        } else {
            ASSERT_TRUE(driver_.WaitForReads(readsBefore + 2));
            EXPECT_EQ(command_->RunningWorkerCount(), 2);
            if (!c.data.empty()) {
                ASSERT_TRUE(deliveries_.WaitFor(1));
            }
            const auto seen = deliveries_.Get();
            EXPECT_EQ(seen.size(), c.data.empty() ? 0u : 1u);
            if (!seen.empty()) {
                EXPECT_EQ(seen[0].Data, c.data);
            }
        }
        command_->StopMonitorDevice();
        EXPECT_EQ(command_->RunningWorkerCount(), 0);
        EXPECT_FALSE(command_->Active());
        EXPECT_EQ(driver_.OpenHandles(), 0);
        command_.reset();
    }
}

// A driver that refuses the read at once ends that worker.
TEST_F(TzoSTDCommandTest, AReadRefusedAtOnceEndsItsWorker) {
    CreatePastStartUp();
    driver_.SetImmediateReads(ControlResult{platform::ERROR_INVALID_PARAMETER, 0});
    SetInitData();
    command_->StartMonitorDevice();
    ASSERT_TRUE(WaitForWorkers(1));
    EXPECT_EQ(driver_.Reads().size(), 1u);
    command_->StopMonitorDevice();
    EXPECT_EQ(command_->RunningWorkerCount(), 0);
}

// A stop cancels the pending read, ends both workers and closes the handle.
TEST_F(TzoSTDCommandTest, StopEndsBothWorkersAndClosesTheHandle) {
    CreatePastStartUp();
    StartMonitoring();
    command_->StopMonitorDevice();
    EXPECT_FALSE(command_->Active());
    EXPECT_EQ(command_->RunningWorkerCount(), 0);
    EXPECT_EQ(driver_.CancelledCount(), 1);
    EXPECT_EQ(driver_.OpenHandles(), 0);
    EXPECT_TRUE(command_->StopEvent().IsSet());
}

// A handler's exception is written to the debug output and the workers go on.
TEST_F(TzoSTDCommandTest, AThrowingHandlerDoesNotEndItsWorker) {
    CreatePastStartUp();
    command_->OnDataReceived = [](const std::uint8_t*, std::uint32_t) { throw std::runtime_error("handler failed"); };
    StartMonitoring();
    ASSERT_TRUE(driver_.CompleteRead({1}));
    ASSERT_TRUE(driver_.WaitForReads(2));
    ASSERT_TRUE(test::WaitUntil([&] { return !debug_.Lines().empty(); }));
    EXPECT_NE(debug_.Lines().front().find("handler failed"), std::string::npos);
    EXPECT_EQ(command_->RunningWorkerCount(), 2);
}

// A handler that hands its buffer to the loop's thread, with the component's stop event as the
// stop, does not hold up a stop made on that thread meanwhile.
TEST_F(TzoSTDCommandTest, AStopDoesNotWaitForAHandlerWaitingForTheLoop) {
    CreatePastStartUp();
    platform::ManualResetEvent& stop = command_->StopEvent();
    std::atomic<bool> inHandler{false};
    std::atomic<bool> ranOnLoop{false};
    command_->OnDataReceived = [&](const std::uint8_t*, std::uint32_t) {
        inHandler = true;
        loop_->Synchronize([&] { ranOnLoop = true; }, stop);
    };
    StartMonitoring();
    ASSERT_TRUE(driver_.CompleteRead({1}));
    ASSERT_TRUE(test::WaitUntil([&] { return inHandler.load(); }));
    command_->StopMonitorDevice();  // would never return if the stop waited for the handler
    EXPECT_EQ(command_->RunningWorkerCount(), 0);
    EXPECT_FALSE(ranOnLoop);
}

// A removal ends both workers and closes the handle; 1500 ms later monitoring starts again when
// the control device is back, with the init request as it was given.
TEST_F(TzoSTDCommandTest, RemovalHaltsMonitoringAndTheTimerRestartsIt) {
    for (const bool back : {true, false}) {
        SCOPED_TRACE(back ? "device back" : "device gone");
        driver_.SetPresent(true);
        CreatePastStartUp();
        driver_.SetResponder([](std::uint32_t, std::span<std::uint8_t> output) {
            std::fill(output.begin(), output.end(), 0xFF);  // the driver's answer must not replace the request
            return ControlResult{0, static_cast<std::uint32_t>(output.size())};
        });
        int removals = 0;
        command_->OnDeviceRemovalEvent = [&](TzoHIDEvent& Sender) {
            EXPECT_EQ(&Sender, &command_->HIDEvent());
            ++removals;
        };
        const std::size_t requestsBefore = driver_.Requests().size();
        StartMonitoring();

        driver_.SetPresent(back);
        notifier_.Remove(kMousePath);
        loop_->ProcessMessages();
        EXPECT_EQ(removals, 1);
        ASSERT_TRUE(WaitForWorkers(0));
        ASSERT_TRUE(driver_.WaitForNoHandle());
        EXPECT_TRUE(command_->Active());  // halted, not stopped

        const std::size_t readsHalted = driver_.Reads().size();
        loop_->RunFor(TzoSTDCommand::kStartMonitorInterval - Milliseconds(1));
        EXPECT_EQ(driver_.Reads().size(), readsHalted);
        loop_->RunFor(Milliseconds(1));
        EXPECT_EQ(command_->Active(), back);
        if (back) {
            ASSERT_TRUE(driver_.WaitForReads(readsHalted + 1));
            const auto requests = driver_.Requests();
            std::vector<Bytes> initRequests;
            for (std::size_t i = requestsBefore; i < requests.size(); ++i) {
                if (!requests[i].Overlapped) {
                    initRequests.push_back(requests[i].Input);
                }
            }
            EXPECT_EQ(initRequests, (std::vector<Bytes>(2, Bytes{0xA5, 0x01, 0x02})));
            EXPECT_EQ(command_->RunningWorkerCount(), 2);
        } else {
            EXPECT_EQ(command_->RunningWorkerCount(), 0);
            EXPECT_EQ(driver_.OpenHandles(), 0);
        }
        command_.reset();
    }
}

// Every arrival (the start-up one included) is passed on with the inner TzoHIDEvent as Sender
// and (re)starts monitoring 1500 ms later.
TEST_F(TzoSTDCommandTest, ArrivalsArePassedOnAndStartMonitoring1500msLater) {
    Create();
    int arrivals = 0;
    command_->OnDeviceArrialEvent = [&](TzoHIDEvent& Sender) {
        EXPECT_EQ(&Sender, &command_->HIDEvent());
        ++arrivals;
    };
    SetInitData();
    loop_->RunFor(TzoHIDEvent::kStartMonitorInterval);
    EXPECT_EQ(arrivals, 1);
    loop_->RunFor(Milliseconds(1000));
    EXPECT_FALSE(command_->Active());
    notifier_.Arrive(kMousePath);
    loop_->RunFor(TzoSTDCommand::kStartMonitorInterval - Milliseconds(1));
    EXPECT_EQ(arrivals, 2);
    EXPECT_FALSE(command_->Active());  // each arrival restarts the wait
    loop_->RunFor(Milliseconds(1));
    EXPECT_TRUE(command_->Active());
    EXPECT_TRUE(driver_.WaitForReads(1));
    EXPECT_TRUE(loopErrors_.empty());
}

// Destruction with a read pending cancels it and ends both workers after the 200 ms grace; with
// no worker running it grants none.
TEST_F(TzoSTDCommandTest, DestructionEndsPendingWorkersAfterItsGrace) {
    CreatePastStartUp();
    StartMonitoring();
    const Milliseconds before = clock_->Now();
    command_.reset();
    EXPECT_EQ(clock_->Now() - before, TzoSTDCommand::kDestroyGrace);
    EXPECT_EQ(driver_.CancelledCount(), 1);
    EXPECT_EQ(driver_.OpenHandles(), 0);

    CreatePastStartUp();
    const Milliseconds idle = clock_->Now();
    command_.reset();
    EXPECT_EQ(clock_->Now(), idle);
}

// The component hands its driver package, its USB list and the executable's folder to the
// installation: a signed package on this 64-bit system runs the installer of DRIVERX64 for the
// listed node only.
TEST_F(TzoSTDCommandTest, InstallationTakesTheUsbListAndThePackageOfConfigIni) {
    platform::MemoryRegistry registry;
    platform::RecordingProgramRunner installer;
    auto nodes = std::make_unique<platform::MemoryDeviceNodes>();
    nodes->Add("listed", {"USB\\VID_F0DE&PID_0D25&MI_01"});
    nodes->Add("other", {"USB\\VID_0001&PID_0002"});
    platform::RegistryDeviceSetup setup(registry, std::move(nodes), "/nonexistent/", installer.Runner());
    command_ = std::make_unique<TzoSTDCommand>(
        Services(setup),
        IniFile::Parse(std::string_view(
            "[DEVICE]\nInfFileName=pkg.inf\nWHQL=1\n[usbdevicelist]\nid1=usb\\vid_f0de&pid_0d25&mi_01\n")));

    const auto outcomes = command_->HidInstallDriver(true);

    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].Node, "listed");
    EXPECT_EQ(outcomes[0].Route, DriverRoute::InstallerInstall);
    const std::string folder = files_.ExecutableFolder() + kDriverFolderX64;
    EXPECT_EQ(installer.Runs(),
              (std::vector<platform::RecordingProgramRunner::Run>{
                  {folder + "DIFxCmd.exe", "/i pkg.inf DRIVER_PACKAGE_SILENT DRIVER_PACKAGE_FORCE", folder}}));
}

// The CPI requests carry the whole unit and the level, little-endian, with their codes; without
// the driver they report that it is not ready.
TEST_F(TzoSTDCommandTest, CpiRequestsCarryTheUnitAndTheLevel) {
    Create();
    driver_.SetResponder([](std::uint32_t, std::span<std::uint8_t> output) {
        std::fill(output.begin(), output.end(), 0xFF);  // what the driver writes back is dropped
        return platform::ControlResult{0, static_cast<std::uint32_t>(output.size())};
    });
    CPI_UNIT unit{};
    TCPISTATE levels[kCPIStateCount]{};
    levels[0] = TCPISTATE{800, 400, 1, {0, 0}};
    BuildCpiUnit(unit, levels, 3);

    EXPECT_EQ(SendCpiUnit(*command_, unit), 0u);
    EXPECT_EQ(SendCurrentCpi(*command_, 0x0103), 0u);

    const auto requests = driver_.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].Code, 0x80008004u);
    const auto bytes = CpiUnitBytes(unit);
    EXPECT_EQ(requests[0].Input, Bytes(bytes.begin(), bytes.end()));
    EXPECT_EQ(requests[0].OutputCapacity, 238u);
    EXPECT_EQ(+unit.STCpi[0].CpiX, 800u);
    EXPECT_EQ(requests[1].Code, 0x8000800Cu);
    EXPECT_EQ(requests[1].Input, (Bytes{0x03, 0x01}));

    driver_.SetPresent(false);
    EXPECT_EQ(SendCpiUnit(*command_, unit), platform::ERROR_NOT_READY);
    EXPECT_EQ(SendCurrentCpi(*command_, 1), platform::ERROR_NOT_READY);
}

}  // namespace
}  // namespace duruz
