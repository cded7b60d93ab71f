// The Linux HID bus, unchanged production code, against the virtual mouse that duruz-sim serves as
// a hidraw node in a FUSE folder (DURUZ_HIDRAW_DIR).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "hid/fixtures/Descriptors.h"
#include "platform/WinError.h"
#include "platform/linux/HidrawBus.h"
#include "platform/linux/HidrawDeviceNotifier.h"
#include "platform/sim/CapturedDebugOutput.h"
#include "platform/sim/ManualClock.h"
#include "platform/sim/VirtualMouse.h"
#include "support/ChildProcess.h"
#include "support/DeviceBroadcasts.h"
#include "support/HidReads.h"
#include "support/TestEnvironment.h"
#include "support/Wait.h"

namespace duruz::platform {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using test::ChildProcess;
using test::CpiQueryCommand;
using test::ExpectFeatureRefusals;
using test::ExpectReportsInOrder;
using test::ExpectVirtualMouseInterfaces;
using test::PendingRead;
using test::ProgramResult;
using test::ReadOne;
using test::ReadOutcome;

constexpr auto kLimit = 10s;  // a bound against hanging, never a measurement

class HidrawFuseTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists("/dev/fuse")) {
            GTEST_SKIP() << "/dev/fuse is missing: FUSE cannot serve the hidraw folder here";
        }
        StartServer();
    }

    void TearDown() override {
        if (server_ && !server_->TryWait()) {
            server_->Signal(SIGTERM);
            EXPECT_EQ(server_->Wait(), 0) << server_->Errors();
        }
        // A server that was killed leaves its mount behind; the folder must go all the same.
        if (test::IsMountPoint(dir_)) {
            test::RunProgram("/usr/bin/fusermount3", {"-u", "-z", dir_.string()});
        }
    }

    void StartServer(const std::vector<std::string>& options = {}) {
        std::vector<std::string> args = {"serve", "--hidraw-dir", dir_.string()};
        args.insert(args.end(), options.begin(), options.end());
        server_.emplace(ChildProcess::Spawn(test::BinDir() / "duruz-sim", args));
        if (!server_->WaitForOutput("serving at")) {
            const std::string errors = server_->Errors();
            if (errors.find("cannot mount") != std::string::npos) {
                GTEST_SKIP() << "FUSE cannot mount here: " << errors;
            }
            FAIL() << "duruz-sim did not start: " << errors;
        }
    }

    // The fixture's server ends; one with these options takes its place.
    void RestartServer(const std::vector<std::string>& options) {
        server_->Signal(SIGTERM);
        ASSERT_EQ(server_->Wait(), 0) << server_->Errors();
        StartServer(options);
    }

    static ProgramResult Sim(const std::vector<std::string>& args) {
        return test::RunProgram(test::BinDir() / "duruz-sim", args);
    }

    static void Script(const std::vector<std::string>& args) {
        const ProgramResult result = Sim(args);
        ASSERT_EQ(result.status, 0) << result.err;
    }

    [[nodiscard]] std::string PointerPath() const { return (dir_ / "hidraw0#col01").string(); }
    [[nodiscard]] std::string VendorPath() const { return (dir_ / "hidraw0#col02").string(); }

    test::IsolatedUser user_;
    test::TempDir root_;
    const std::filesystem::path dir_ = root_.Path() / "hid";
    test::ScopedEnv hidrawDir_{"DURUZ_HIDRAW_DIR", dir_.string()};
    std::optional<ChildProcess> server_;
    HidrawBus bus_;  // the folder from DURUZ_HIDRAW_DIR
};

TEST_F(HidrawFuseTest, TheMouseIsTwoInterfacesWithTheHardwareIdsAndCapsOfItsCollections) {
    const auto interfaces = bus_.EnumerateInterfaces();
    ASSERT_TRUE(interfaces.has_value());
    ASSERT_EQ(interfaces->size(), 2U);
    // An emulated node has no USB device above it, so no release: REV_0000.
    EXPECT_EQ((*interfaces)[0].Path, PointerPath());
    EXPECT_EQ((*interfaces)[0].HardwareIds, (std::vector<std::string>{
                                                "HID\\VID_F0DE&PID_0D25&REV_0000&MI_01&Col01",
                                                "HID\\VID_F0DE&PID_0D25&MI_01&Col01",
                                                "HID\\VID_F0DE&UP:0001_U:0002",
                                                "HID_DEVICE_UP:0001_U:0002",
                                                "HID_DEVICE",
                                            }));
    EXPECT_EQ((*interfaces)[1].Path, VendorPath());
    EXPECT_EQ((*interfaces)[1].HardwareIds, (std::vector<std::string>{
                                                "HID\\VID_F0DE&PID_0D25&REV_0000&MI_01&Col02",
                                                "HID\\VID_F0DE&PID_0D25&MI_01&Col02",
                                                "HID\\VID_F0DE&UP:FFA0_U:0001",
                                                "HID_DEVICE_UP:FFA0_U:0001",
                                                "HID_DEVICE",
                                            }));

    const auto pointer = bus_.Open(PointerPath());
    const auto vendor = bus_.Open(dir_.string() + "/hidraw0#COL02");
    ASSERT_TRUE(pointer && vendor);
    ExpectVirtualMouseInterfaces(*pointer, *vendor, 0x0000);

    // The device has two collections: the bare node, or a third collection, is no interface.
    EXPECT_EQ(bus_.Open((dir_ / "hidraw0").string()), nullptr);
    EXPECT_EQ(bus_.Open((dir_ / "hidraw0#col03").string()), nullptr);
    EXPECT_EQ(bus_.Open((dir_ / "hidraw1#col02").string()), nullptr);
}

TEST_F(HidrawFuseTest, AFeatureQueryReadsTheMouseMemoryWhileAnotherHandleWaitsForInput) {
    const auto reader = bus_.Open(VendorPath());
    const auto control = bus_.Open(VendorPath());
    ASSERT_TRUE(reader && control);
    PendingRead waiting(*reader);

    ASSERT_EQ(control->SetFeature(CpiQueryCommand()), ERROR_SUCCESS);
    Bytes answer(64, 0xEE);
    answer[0] = 3;
    ASSERT_EQ(control->GetFeature(answer), ERROR_SUCCESS);
    EXPECT_EQ(Bytes(answer.begin(), answer.begin() + 8), (Bytes{0x03, 0x08, 0x40, 0x00, 0x2C, 0x00, 0xFA, 0xFA}));
    const auto memory = sim::VirtualMouse().ReadMemory(64, 44);  // the factory memory the server starts with
    ASSERT_TRUE(memory.has_value());
    EXPECT_EQ(Bytes(answer.begin() + 8, answer.begin() + 8 + 44), *memory);

    // Refused by the bus and by the mouse, with the same codes as on the simulated bus.
    ExpectFeatureRefusals(*bus_.Open(PointerPath()), *control);
    const ProgramResult log = Sim({"log"});
    EXPECT_NE(log.out.find(" set-feature 020840002c00fafa0000000000000000"), std::string::npos) << log.out;
    EXPECT_NE(log.out.find(" get-feature 03 64 030840002c00fafa"), std::string::npos) << log.out;
    // What the bus refused never reached the mouse; what the mouse refused, it logged.
    EXPECT_EQ(log.out.find(" get-feature 03 16"), std::string::npos) << log.out;
    EXPECT_NE(log.out.find(" set-feature 02084000f90700000000000000000000 failed 87"), std::string::npos) << log.out;

    // The transfers did not disturb the reader, which still gets the next report.
    EXPECT_FALSE(waiting.Ended(0ms));
    Script({"key", "3"});
    const ReadOutcome read = waiting.Get();
    EXPECT_EQ(read.Status, ERROR_SUCCESS);
    EXPECT_EQ(read.Report, (Bytes{0x07, 0x08, 0, 0, 0, 0, 0, 0}));
}

TEST_F(HidrawFuseTest, EachInterfaceReadsOnlyTheReportsOfItsCollectionInOrder) {
    const auto vendor = bus_.Open(VendorPath());
    const auto pointer = bus_.Open(PointerPath());
    ASSERT_TRUE(vendor && pointer);
    Script({"key", "3"});
    Script({"report", "0105"});
    Script({"profile", "1"});

    ExpectReportsInOrder(*vendor, {Bytes{0x07, 0x08, 0, 0, 0, 0, 0, 0}, Bytes{0x07, 0, 0, 0, 0, 0, 0, 0},
                                   Bytes{0x08, 0x01, 0x01, 0, 0, 0, 0, 0}});
    // The key reports came first on the node, yet the pointer's first report is its own.
    ExpectReportsInOrder(*pointer, {Bytes{0x01, 0x05, 0, 0, 0, 0, 0}});

    Script({"cpi-level", "4"});
    EXPECT_EQ(ReadOne(*vendor, 3).Report, (Bytes{0x08, 0x02, 0x04}));  // a short buffer takes what fits
}

TEST_F(HidrawFuseTest, UnplugEndsABlockedReadAndRemovesTheNodeUntilThePlug) {
    const auto vendor = bus_.Open(VendorPath());
    ASSERT_TRUE(vendor);
    {
        PendingRead waiting(*vendor);
        Script({"unplug"});
        EXPECT_EQ(waiting.Get("unplug did not end the read").Status, ERROR_DEVICE_NOT_CONNECTED);
    }
    EXPECT_EQ(ReadOne(*vendor).Status, ERROR_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(vendor->SetFeature(CpiQueryCommand()), ERROR_DEVICE_NOT_CONNECTED);
    const auto none = bus_.EnumerateInterfaces();
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->empty());
    EXPECT_FALSE(std::filesystem::exists(dir_ / "hidraw0"));
    EXPECT_EQ(bus_.Open(VendorPath()), nullptr);

    Script({"plug"});
    EXPECT_EQ(bus_.EnumerateInterfaces()->size(), 2U);
    // A handle of the earlier plug-in stays dead; a new one works.
    EXPECT_EQ(vendor->SetFeature(CpiQueryCommand()), ERROR_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(ReadOne(*vendor).Status, ERROR_DEVICE_NOT_CONNECTED);
    const auto fresh = bus_.Open(VendorPath());
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->SetFeature(CpiQueryCommand()), ERROR_SUCCESS);
    Script({"key", "2"});
    EXPECT_EQ(ReadOne(*fresh).Report, (Bytes{0x07, 0x04, 0, 0, 0, 0, 0, 0}));
}

// The notifier watches the folder: an unplug and a plug each reach a registered window once per
// interface, with the paths the bus lists (the mouse plugged in before the watch began included).
TEST_F(HidrawFuseTest, TheNotifierBroadcastsEachInterfaceOfAnUnplugAndAPlug) {
    const auto loop = CreateMessageLoop(std::make_shared<ManualClock>());
    HidrawDeviceNotifier notifier(*loop);  // the folder from DURUZ_HIDRAW_DIR
    test::BroadcastRecorder recorder(notifier);
    ASSERT_TRUE(recorder.Registered());
    Script({"unplug"});
    Script({"plug"});
    const std::vector<std::string> expected = {"removal " + PointerPath(), "removal " + VendorPath(),
                                               "arrival " + PointerPath(), "arrival " + VendorPath()};
    ASSERT_TRUE(recorder.WaitForLines(*loop, expected.size()));
    EXPECT_EQ(recorder.Lines(), expected);
}

// duruzctl hid watch on the Linux backend, as a user would run it on a real machine.
TEST_F(HidrawFuseTest, DuruzctlWatchPrintsEachInterfaceThatComesOrGoes) {
    test::ScopedEnv platformKind("DURUZ_PLATFORM", "linux");
    auto watch = ChildProcess::Spawn(test::BinDir() / "duruzctl", {"hid", "watch", "--count", "4"});
    ASSERT_TRUE(watch.WaitForOutput("watching\n")) << watch.Errors();
    Script({"unplug"});
    Script({"plug"});
    ASSERT_TRUE(test::WaitUntil([&] { return watch.TryWait().has_value(); })) << watch.Output();
    EXPECT_EQ(watch.TryWait(), 0) << watch.Errors();
    EXPECT_EQ(watch.Output(), "watching\nremoval " + PointerPath() + "\nremoval " + VendorPath() + "\narrival " +
                                  PointerPath() + "\narrival " + VendorPath() + "\n");
}

TEST_F(HidrawFuseTest, AStopPulseEndsABlockedReadAndTheNextReadWorks) {
    const auto vendor = bus_.Open(VendorPath());
    ASSERT_TRUE(vendor);
    {
        PendingRead waiting(*vendor);
        waiting.PulseStopUntilEnded();
        EXPECT_EQ(waiting.Get().Status, ERROR_OPERATION_ABORTED);
    }
    // A stop that is already set ends the read even with a report waiting.
    Script({"key", "0"});
    ManualResetEvent stop;
    stop.Set();
    Bytes buffer(8, 0);
    EXPECT_EQ(vendor->Read(buffer, stop).Status, ERROR_OPERATION_ABORTED);
    EXPECT_EQ(ReadOne(*vendor).Report, (Bytes{0x07, 0x01, 0, 0, 0, 0, 0, 0}));
}

TEST_F(HidrawFuseTest, TheServersEndEndsBlockedReadsAndUnmountsTheFolder) {
    const auto vendor = bus_.Open(VendorPath());
    ASSERT_TRUE(vendor);
    PendingRead waiting(*vendor);
    ASSERT_TRUE(test::IsMountPoint(dir_));
    server_->Signal(SIGTERM);
    EXPECT_EQ(server_->Wait(), 0) << server_->Errors();
    EXPECT_EQ(waiting.Get("the server's end did not end the read").Status, ERROR_DEVICE_NOT_CONNECTED);
    Bytes answer(64, 0);
    answer[0] = 3;
    EXPECT_NE(vendor->GetFeature(answer), ERROR_SUCCESS);
    EXPECT_FALSE(test::IsMountPoint(dir_));
    const auto interfaces = bus_.EnumerateInterfaces();
    ASSERT_TRUE(interfaces.has_value());  // the folder is there, empty
    EXPECT_TRUE(interfaces->empty());
}

TEST_F(HidrawFuseTest, AServerStartsOverTheMountAKilledServerLeftBehind) {
    server_->Signal(SIGKILL);
    server_->Wait();
    struct stat status {};
    ASSERT_NE(::stat(dir_.c_str(), &status), 0);
    EXPECT_EQ(errno, ENOTCONN);
    StartServer();
    ASSERT_TRUE(bus_.EnumerateInterfaces().has_value());
    EXPECT_EQ(bus_.EnumerateInterfaces()->size(), 2U);
}

TEST_F(HidrawFuseTest, DuruzctlWorksOnTheLinuxBus) {
    test::ScopedEnv platformKind("DURUZ_PLATFORM", "linux");
    const auto ctl = [](const std::vector<std::string>& args) {
        return test::RunProgram(test::BinDir() / "duruzctl", args);
    };
    const ProgramResult list = ctl({"hid", "list"});
    ASSERT_EQ(list.status, 0) << list.err;
    EXPECT_NE(list.out.find(VendorPath() + " usage-page 0xFFA0 usage 0x0001 input 8 output 0 feature 2048\n"
                                           "  HID\\VID_F0DE&PID_0D25&REV_0000&MI_01&Col02\n"),
              std::string::npos)
        << list.out;

    Script({"cpi-level", "5"});
    const ProgramResult level = ctl({"hid", "cpi-index"});
    ASSERT_EQ(level.status, 0) << level.err;
    EXPECT_EQ(level.out, "5\n");

    // The reader starts at some moment after the program does: press the key until it is seen.
    ChildProcess reader = ChildProcess::Spawn(test::BinDir() / "duruzctl", {"hid", "read", "--count", "1"});
    const auto deadline = std::chrono::steady_clock::now() + kLimit;
    while (!reader.TryWait() && std::chrono::steady_clock::now() < deadline) {
        Script({"key", "6"});
        reader.WaitForOutput("\n", 100ms);
    }
    EXPECT_EQ(reader.WaitAndReadAll(), 0) << reader.Errors();
    const std::string line = reader.Output();
    EXPECT_TRUE(line == "0740000000000000\n" || line == "0700000000000000\n") << line;
}

// duruz-sim serve --descriptor: the mouse with a descriptor of a shipping device's quirks, tried
// end to end through the Linux bus.
TEST_F(HidrawFuseTest, TheMouseWithATrailingPadByteStillShowsItsVendorCollectionWithOneDebugLine) {
    test::TempDir descriptorDir;
    RestartServer(
        {"--descriptor",
         test::WriteDescriptorFile(descriptorDir.Path(), test::descriptors::GamingMouseWithTrailingPad()).string()});
    CapturedDebugOutput debug;
    HidrawBus bus(dir_, debug);
    for (int walk = 0; walk < 3; ++walk) {
        const auto interfaces = bus.EnumerateInterfaces();
        ASSERT_TRUE(interfaces.has_value());
        ASSERT_EQ(interfaces->size(), 2U);
        EXPECT_EQ((*interfaces)[1].Path, VendorPath());
    }
    const auto vendor = bus.Open(VendorPath());
    ASSERT_TRUE(vendor);
    EXPECT_EQ(vendor->GetPreparsedData()->Caps().UsagePage, 0xFFA0);
    const std::string skipped = ": report descriptor: skipped 1 item: unknown main item 0x00 at 140";
    EXPECT_EQ(debug.Lines(), std::vector<std::string>{(dir_ / "hidraw0").string() + skipped});

    test::ScopedEnv platformKind("DURUZ_PLATFORM", "linux");
    const ProgramResult list = test::RunProgram(test::BinDir() / "duruzctl", {"hid", "list"});
    ASSERT_EQ(list.status, 0) << list.err;
    EXPECT_NE(list.out.find(VendorPath() + " usage-page 0xFFA0 usage 0x0001 input 8 output 0 feature 2048\n"),
              std::string::npos)
        << list.out;
}

TEST_F(HidrawFuseTest, AReportShorterThanTheCollectionsInputLengthIsReadPadded) {
    test::TempDir descriptorDir;
    RestartServer(
        {"--descriptor",
         test::WriteDescriptorFile(descriptorDir.Path(), test::descriptors::kVendorReportsOfTwoLengths).string()});
    const auto vendor = bus_.Open((dir_ / "hidraw0").string());  // one collection: no #col
    ASSERT_TRUE(vendor);
    Script({"key", "3"});
    Script({"report", "09", "01"});
    ExpectReportsInOrder(
        *vendor, {Bytes{0x07, 0x08, 0x00, 0, 0}, Bytes{0x07, 0x00, 0x00, 0, 0}, Bytes{0x09, 0x01, 0x00, 0x00, 0x00}});
}

TEST_F(HidrawFuseTest, DuruzctlReadEndsWithStatusOneWhenTheMouseIsUnplugged) {
    test::ScopedEnv platformKind("DURUZ_PLATFORM", "linux");
    test::ExpectHidReadEndsWhenTheMouseIsUnplugged();
}

}  // namespace
}  // namespace duruz::platform
