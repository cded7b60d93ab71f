#include <gtest/gtest.h>

#include <sys/socket.h>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "hid/fixtures/Descriptors.h"
#include "platform/WinError.h"
#include "platform/sim/ManualClock.h"
#include "platform/sim/SimDeviceNotifier.h"
#include "platform/sim/SimHidBus.h"
#include "platform/sim/SimProtocol.h"
#include "support/ChildProcess.h"
#include "support/DeviceBroadcasts.h"
#include "support/HidReads.h"
#include "support/TestEnvironment.h"
#include "support/Wait.h"

namespace duruz::platform::sim {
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

const std::string kPointerPath = "sim:hid#col01";
const std::string kVendorPath = "sim:hid#col02";

class SimServerTest : public ::testing::Test {
protected:
    void SetUp() override { StartServer(); }

    void StartServer(const std::vector<std::string>& options = {}) {
        std::vector<std::string> args = {"serve"};
        args.insert(args.end(), options.begin(), options.end());
        server_.emplace(ChildProcess::Spawn(test::BinDir() / "duruz-sim", args));
        ASSERT_TRUE(server_->WaitForOutput("serving at")) << server_->Errors();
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

    static ProgramResult Ctl(const std::vector<std::string>& args) {
        return test::RunProgram(test::BinDir() / "duruzctl", args);
    }

    static void Script(const std::vector<std::string>& args) {
        const ProgramResult result = Sim(args);
        ASSERT_EQ(result.status, 0) << result.err;
    }

    std::unique_ptr<HidDevice> Open(const std::string& path) { return bus_.Open(path); }

    test::IsolatedUser user_;
    std::optional<ChildProcess> server_;
    SimHidBus bus_;
};

TEST_F(SimServerTest, TheMouseIsTwoInterfacesWithTheHardwareIdsOfItsCollections) {
    const auto interfaces = bus_.EnumerateInterfaces();
    ASSERT_TRUE(interfaces.has_value());
    ASSERT_EQ(interfaces->size(), 2U);
    EXPECT_EQ((*interfaces)[0].Path, kPointerPath);
    EXPECT_EQ((*interfaces)[0].HardwareIds, (std::vector<std::string>{
                                                "HID\\VID_F0DE&PID_0D25&REV_0100&MI_01&Col01",
                                                "HID\\VID_F0DE&PID_0D25&MI_01&Col01",
                                                "HID\\VID_F0DE&UP:0001_U:0002",
                                                "HID_DEVICE_UP:0001_U:0002",
                                                "HID_DEVICE",
                                            }));
    EXPECT_EQ((*interfaces)[1].Path, kVendorPath);
    EXPECT_EQ((*interfaces)[1].HardwareIds, (std::vector<std::string>{
                                                "HID\\VID_F0DE&PID_0D25&REV_0100&MI_01&Col02",
                                                "HID\\VID_F0DE&PID_0D25&MI_01&Col02",
                                                "HID\\VID_F0DE&UP:FFA0_U:0001",
                                                "HID_DEVICE_UP:FFA0_U:0001",
                                                "HID_DEVICE",
                                            }));

    const auto pointer = Open(kPointerPath);
    const auto vendor = Open("SIM:HID#COL02");  // paths ignore case, as device paths do
    ASSERT_TRUE(pointer && vendor);
    ExpectVirtualMouseInterfaces(*pointer, *vendor, 0x0100);

    EXPECT_EQ(Open("sim:hid#col03"), nullptr);
}

TEST_F(SimServerTest, AFeatureQueryReadsTheLevelTheMouseChangedToAndTheLogShowsBothTransfers) {
    Script({"cpi-level", "3"});
    const auto vendor = Open(kVendorPath);
    ASSERT_TRUE(vendor);
    ASSERT_EQ(vendor->SetFeature(CpiQueryCommand()), ERROR_SUCCESS);
    Bytes answer(64, 0);
    answer[0] = 3;
    ASSERT_EQ(vendor->GetFeature(answer), ERROR_SUCCESS);
    EXPECT_EQ(answer[0], 3);
    EXPECT_EQ(answer[8 + 2] | (answer[8 + 3] << 8), 3);

    // Refused by the bus and by the mouse, with the same codes as on the Linux bus.
    ExpectFeatureRefusals(*Open(kPointerPath), *vendor);
    EXPECT_EQ(vendor->Write(Bytes{0x02, 0x0B}), ERROR_INVALID_PARAMETER);

    const ProgramResult log = Sim({"log"});
    ASSERT_EQ(log.status, 0) << log.err;
    const std::vector<std::string> lines = test::SplitLines(log.out);
    const auto set = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find(" set-feature 020840002c00fafa0000000000000000") != std::string::npos;
    });
    ASSERT_NE(set, lines.end()) << log.out;
    ASSERT_NE(std::next(set), lines.end());
    EXPECT_NE(std::next(set)->find(" get-feature 03 64 030840002c00fafa00010300"), std::string::npos)
        << *std::next(set);
    // What the bus refused never reached the mouse; what the mouse refused, it logged.
    EXPECT_EQ(log.out.find(" get-feature 03 16"), std::string::npos) << log.out;
    EXPECT_EQ(log.out.find(" get-feature 09"), std::string::npos) << log.out;
    EXPECT_NE(log.out.find(" set-feature 02084000f90700000000000000000000 failed 87"), std::string::npos) << log.out;
    EXPECT_NE(log.out.find(" input 0802030000000000"), std::string::npos) << log.out;
    // Every line: a millisecond stamp, never going back, then the event.
    long previous = 0;
    for (const std::string& line : lines) {
        const long stamp = std::stol(line.substr(0, line.find(' ')));
        EXPECT_GE(stamp, previous) << line;
        previous = stamp;
    }
}

TEST_F(SimServerTest, EachInterfaceReadsOnlyTheReportsOfItsCollectionInOrder) {
    const auto vendor = Open(kVendorPath);
    const auto pointer = Open(kPointerPath);
    ASSERT_TRUE(vendor && pointer);
    Script({"key", "13"});
    Script({"report", "01", "02 03:04"});
    Script({"profile", "1"});

    ExpectReportsInOrder(*vendor, {Bytes{0x07, 0x00, 0x20, 0, 0, 0, 0, 0}, Bytes{0x07, 0, 0, 0, 0, 0, 0, 0},
                                   Bytes{0x08, 0x01, 0x01, 0, 0, 0, 0, 0}});
    ExpectReportsInOrder(*pointer, {Bytes{0x01, 0x02, 0x03, 0x04, 0, 0, 0}});

    // A short buffer takes what fits.
    Script({"cpi-level", "4"});
    EXPECT_EQ(ReadOne(*vendor, 3).Report, (Bytes{0x08, 0x02, 0x04}));
}

TEST_F(SimServerTest, ScriptedKeysAndReportsSendWhatTheirArgumentsSay) {
    const auto vendor = Open(kVendorPath);
    ASSERT_TRUE(vendor);
    Script({"key", "010"});  // key 10, not octal 8
    Script({"report", "08", "0607", "08:09"});
    ExpectReportsInOrder(*vendor, {Bytes{0x07, 0x00, 0x04, 0, 0, 0, 0, 0}, Bytes{0x07, 0, 0, 0, 0, 0, 0, 0},
                                   Bytes{0x08, 0x06, 0x07, 0x08, 0x09, 0, 0, 0}});
}

TEST_F(SimServerTest, AStopPulseEndsABlockedReadAndTheNextReadWorks) {
    const auto vendor = Open(kVendorPath);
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
    const ReadOutcome read = ReadOne(*vendor);
    EXPECT_EQ(read.Status, ERROR_SUCCESS);
    EXPECT_EQ(read.Report, (Bytes{0x07, 0x01, 0, 0, 0, 0, 0, 0}));
}

TEST_F(SimServerTest, UnplugEndsABlockedReadAndTheHandleStaysDeadAfterThePlug) {
    const auto vendor = Open(kVendorPath);
    ASSERT_TRUE(vendor);
    {
        PendingRead waiting(*vendor);
        Script({"unplug"});
        EXPECT_EQ(waiting.Get("unplug did not end the read").Status, ERROR_DEVICE_NOT_CONNECTED);
    }

    EXPECT_EQ(ReadOne(*vendor).Status, ERROR_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(vendor->SetFeature(CpiQueryCommand()), ERROR_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(bus_.EnumerateInterfaces()->size(), 0U);
    EXPECT_EQ(Open(kVendorPath), nullptr);
    const ProgramResult key = Sim({"key", "1"});
    EXPECT_EQ(key.status, 1);
    EXPECT_NE(key.err.find("unplugged"), std::string::npos) << key.err;

    Script({"plug"});
    EXPECT_EQ(vendor->SetFeature(CpiQueryCommand()), ERROR_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(ReadOne(*vendor).Status, ERROR_DEVICE_NOT_CONNECTED);
    const auto fresh = Open(kVendorPath);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->SetFeature(CpiQueryCommand()), ERROR_SUCCESS);
    Script({"key", "2"});
    EXPECT_EQ(ReadOne(*fresh).Report, (Bytes{0x07, 0x04, 0, 0, 0, 0, 0, 0}));
}

TEST_F(SimServerTest, WhenTheServerGoesReadsAndTransfersEndAndNoDeviceIsLeft) {
    const auto vendor = Open(kVendorPath);
    ASSERT_TRUE(vendor);
    PendingRead waiting(*vendor);
    server_->Signal(SIGTERM);
    EXPECT_EQ(server_->Wait(), 0);
    EXPECT_EQ(waiting.Get("the server's end did not end the read").Status, ERROR_DEVICE_NOT_CONNECTED);
    Bytes answer(64, 0);
    answer[0] = 3;
    EXPECT_EQ(vendor->GetFeature(answer), ERROR_DEVICE_NOT_CONNECTED);

    const auto interfaces = bus_.EnumerateInterfaces();
    ASSERT_TRUE(interfaces.has_value());  // no world: an empty bus, not a failed enumeration
    EXPECT_TRUE(interfaces->empty());
    EXPECT_EQ(Open(kVendorPath), nullptr);
    const ProgramResult key = Sim({"key", "1"});
    EXPECT_EQ(key.status, 1);
    EXPECT_NE(key.err.find("no server runs"), std::string::npos) << key.err;
}

TEST_F(SimServerTest, AServerThatDiedLeavesASocketTheNextOneReplaces) {
    server_->Signal(SIGKILL);
    server_->Wait();
    EXPECT_TRUE(std::filesystem::exists(SimSocketPath()));
    StartServer();
    EXPECT_EQ(bus_.EnumerateInterfaces()->size(), 2U);
    // And a second server refuses to take over a live one.
    const ProgramResult second = Sim({"serve"});
    EXPECT_EQ(second.status, 1);
    EXPECT_NE(second.err.find("already runs"), std::string::npos) << second.err;
    EXPECT_EQ(bus_.EnumerateInterfaces()->size(), 2U);
}

TEST_F(SimServerTest, APeerSendingGarbageIsDroppedAndTheOthersCarryOn) {
    const auto vendor = Open(kVendorPath);
    ASSERT_TRUE(vendor);
    auto frame = [](SimVerb verb, Bytes payload, std::uint32_t status = 0) {
        return EncodeSimFrame(SimFrame{verb, status, std::move(payload)});
    };
    Bytes otherVersion = frame(SimVerb::MouseDescribe, {});
    otherVersion[4] = 9;
    const struct {
        const char* what;
        Bytes packet;
    } cases[] = {
        {"bytes that are no frame", {0xDE, 0xAD, 0xBE, 0xEF}},
        {"another protocol version", otherVersion},
        {"a verb nobody knows", frame(static_cast<SimVerb>(0x7777), {})},
        {"a transfer without its generation", frame(SimVerb::MouseGetFeature, {1, 2})},
        {"a key without its number", frame(SimVerb::MouseKey, {})},
        {"a request carrying a status", frame(SimVerb::MouseDescribe, {}, 5)},
        {"a packet larger than any frame", Bytes(kSimMaxFrameBytes + 1, 0x44)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto peer = SimConnection::Connect(SimSocketPath());
        ASSERT_TRUE(peer.has_value());
        ASSERT_EQ(::send(peer->Handle(), c.packet.data(), c.packet.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(c.packet.size()));
        EXPECT_EQ(ReceiveSimFrame(peer->Handle(), kLimit).What, SimReceived::Kind::Closed);
    }

    ASSERT_EQ(vendor->SetFeature(CpiQueryCommand()), ERROR_SUCCESS);
    Script({"key", "4"});
    EXPECT_EQ(ReadOne(*vendor).Report, (Bytes{0x07, 0x10, 0, 0, 0, 0, 0, 0}));
    const ProgramResult log = Sim({"log"});
    EXPECT_NE(log.out.find("peer-dropped malformed frame"), std::string::npos) << log.out;
    EXPECT_NE(log.out.find("peer-dropped unknown verb"), std::string::npos) << log.out;
}

TEST_F(SimServerTest, AWatcherHearsEveryPlugAndUnplug) {
    auto watcher = SimConnection::Connect(SimSocketPath());
    ASSERT_TRUE(watcher.has_value());
    const auto state = watcher->Call(SimFrame{SimVerb::MouseWatch, 0, {}}, kLimit);
    ASSERT_TRUE(state.has_value());
    EXPECT_EQ(state->Payload, Bytes{1});

    Script({"unplug"});
    Script({"unplug"});  // no change, no event
    Script({"plug"});
    for (const std::uint8_t plugged : {0, 1}) {
        const SimReceived event = ReceiveSimFrame(watcher->Handle(), kLimit);
        ASSERT_EQ(event.What, SimReceived::Kind::Frame);
        EXPECT_EQ(event.Frame.Verb, SimVerb::MousePlugChanged);
        EXPECT_EQ(event.Frame.Payload, Bytes{plugged});
    }
    EXPECT_EQ(ReceiveSimFrame(watcher->Handle(), std::chrono::milliseconds(0)).What, SimReceived::Kind::WouldBlock);
}

// Each unplug and plug of the mouse reaches a registered window once per interface of the mouse,
// with the paths the bus lists; no server, no registration.
TEST_F(SimServerTest, TheNotifierBroadcastsEachInterfaceOfAnUnplugAndAPlug) {
    const auto loop = CreateMessageLoop(std::make_shared<ManualClock>());
    SimDeviceNotifier notifier(*loop);
    test::BroadcastRecorder recorder(notifier);
    ASSERT_TRUE(recorder.Registered());
    Script({"unplug"});
    Script({"plug"});
    const std::vector<std::string> expected = {"removal " + kPointerPath, "removal " + kVendorPath,
                                               "arrival " + kPointerPath, "arrival " + kVendorPath};
    ASSERT_TRUE(recorder.WaitForLines(*loop, expected.size()));
    EXPECT_EQ(recorder.Lines(), expected);

    SimDeviceNotifier nowhere(*loop, SimSocketPath().parent_path() / "nobody.sock");
    EXPECT_FALSE(test::BroadcastRecorder(nowhere).Registered());
}

// duruzctl hid watch on the simulated world prints each interface that comes or goes.
TEST_F(SimServerTest, DuruzctlWatchPrintsEachInterfaceThatComesOrGoes) {
    test::ScopedEnv platformKind("DURUZ_PLATFORM", "sim");
    auto watch = ChildProcess::Spawn(test::BinDir() / "duruzctl", {"hid", "watch", "--count", "2"});
    ASSERT_TRUE(watch.WaitForOutput("watching\n")) << watch.Errors();
    Script({"unplug"});
    Script({"plug"});  // beyond the count
    ASSERT_TRUE(test::WaitUntil([&] { return watch.TryWait().has_value(); })) << watch.Output();
    EXPECT_EQ(watch.TryWait(), 0) << watch.Errors();
    EXPECT_EQ(test::SplitLines(watch.Output()),
              (std::vector<std::string>{"watching", "removal " + kPointerPath, "removal " + kVendorPath}));
}

// duruzctl's feature verbs on the simulated bus: a set and a get reach the vendor collection as
// given, and what the mouse or the arguments refuse is named with the right exit status.
TEST_F(SimServerTest, DuruzctlTransfersFeatureReportsAndNamesWhatFails) {
    test::ScopedEnv platformKind("DURUZ_PLATFORM", "sim");
    const auto ctl = [](const std::vector<std::string>& args) {
        std::vector<std::string> all = {"hid"};
        all.insert(all.end(), args.begin(), args.end());
        return test::RunProgram(test::BinDir() / "duruzctl", all);
    };
    Script({"cpi-level", "6"});
    const ProgramResult set = ctl({"set-feature", "02:08:40:00:2c:00:fa:fa:00:00:00:00:00:00:00:00"});
    ASSERT_EQ(set.status, 0) << set.err;
    const ProgramResult get = ctl({"get-feature", "3", "64"});
    ASSERT_EQ(get.status, 0) << get.err;
    ASSERT_EQ(get.out.size(), 64U * 2 + 1) << get.out;
    // The memory read's header comes back, then block 0 with the level at its offset 2.
    EXPECT_EQ(get.out.substr(0, 16 + 8), "030840002c00fafa00010600") << get.out;

    const struct {
        std::vector<std::string> args;
        int status;
        std::string said;  // part of the message on standard error
    } failures[] = {
        {{"get-feature", "9", "16"}, 1, "get-feature: error 87"},  // a report ID the mouse lacks
        {{"get-feature", "3", "16"}, 1, "get-feature: error 87"},  // report 3 is 64 bytes long
        {{"set-feature", "0b"}, 1, "set-feature: error"},          // no such report
        {{"get-feature", "3"}, 2, "expected ID LEN"},
        {{"get-feature", "256", "16"}, 2, "ID must be 0..255"},
        {{"set-feature", "0 2"}, 2, "whole bytes"},
        {{"cpi-index", "--usage-page", "0x1234"}, 1, "no interface of the target collection"},
    };
    for (const auto& c : failures) {
        const ProgramResult result = ctl(c.args);
        EXPECT_EQ(result.status, c.status) << c.args[0] << ": " << result.err;
        EXPECT_NE(result.err.find(c.said), std::string::npos) << c.args[0] << ": " << result.err;
        EXPECT_TRUE(result.out.empty()) << result.out;
    }

    Script({"unplug"});
    const ProgramResult gone = ctl({"cpi-index"});
    EXPECT_EQ(gone.status, 1);
    EXPECT_NE(gone.err.find("no interface of the target collection"), std::string::npos) << gone.err;
}

TEST_F(SimServerTest, TheVerbsCheckTheirArguments) {
    const struct {
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {{"key", "24"}, 2},
        {{"key"}, 2},
        {{"key", "x"}, 2},
        {{"profile", "5"}, 2},
        {{"cpi-level", "256"}, 2},
        {{"report", "7"}, 2},
        {{"report", "zz"}, 2},
        {{"plug", "1"}, 2},
        {{"fly"}, 2},
        {{"report", "09"}, 1},
        {{"report", "070102030405060708"}, 1},
        {{"profile", "0x4"}, 0},
        // Numbers are decimal (a leading zero is no octal prefix) or hex after 0x.
        {{"key", "09"}, 0},
        {{"key", "024"}, 2},
        {{"cpi-level", "0256"}, 2},
        {{"key", "0x"}, 2},
        {{"key", "-1"}, 2},
        {{"key", "0x17"}, 0},
        // Whole bytes only: a lone digit is not glued to its neighbour.
        {{"report", "07", "1", "1"}, 2},
        {{"report", "07 1"}, 2},
        {{"report", "070:1"}, 2},
        {{"report", "07", "01:02", "0304"}, 0},
    };
    for (const auto& c : cases) {
        const ProgramResult result = Sim(c.args);
        EXPECT_EQ(result.status, c.status) << c.args[0] << ": " << result.err;
    }
}

// duruz-sim serve --descriptor: the mouse with a descriptor of a shipping device's quirks, tried
// end to end through the simulated bus.
TEST_F(SimServerTest, TheMouseWithATrailingPadByteStillShowsItsVendorCollectionWithOneDebugLine) {
    test::TempDir dir;
    const auto file = test::WriteDescriptorFile(dir.Path(), test::descriptors::GamingMouseWithTrailingPad());
    RestartServer({"--descriptor", file.string()});
    test::ScopedEnv platformKind("DURUZ_PLATFORM", "sim");
    const ProgramResult list = Ctl({"hid", "list"});
    ASSERT_EQ(list.status, 0) << list.err;
    EXPECT_NE(list.out.find("sim:hid#col02 usage-page 0xFFA0 usage 0x0001 input 8 output 0 feature 2048\n"),
              std::string::npos)
        << list.out;
    const std::string skipped = "report descriptor: skipped 1 item: unknown main item 0x00 at 140";
    const std::size_t first = list.err.find(skipped);
    EXPECT_NE(first, std::string::npos) << list.err;
    EXPECT_EQ(list.err.find(skipped, first + 1), std::string::npos) << "said more than once: " << list.err;
    Script({"cpi-level", "2"});
    const ProgramResult level = Ctl({"hid", "cpi-index"});
    ASSERT_EQ(level.status, 0) << level.err;
    EXPECT_EQ(level.out, "2\n");
}

TEST_F(SimServerTest, AReportShorterThanTheCollectionsInputLengthIsReadPadded) {
    test::TempDir dir;
    const auto file = test::WriteDescriptorFile(dir.Path(), test::descriptors::kVendorReportsOfTwoLengths);
    RestartServer({"--descriptor", file.string()});
    const auto vendor = Open("sim:hid");  // one collection: no #col
    ASSERT_TRUE(vendor);
    Script({"key", "3"});
    Script({"report", "09", "01"});
    ExpectReportsInOrder(
        *vendor, {Bytes{0x07, 0x08, 0x00, 0, 0}, Bytes{0x07, 0x00, 0x00, 0, 0}, Bytes{0x09, 0x01, 0x00, 0x00, 0x00}});
    // What this descriptor lacks, the mouse cannot send.
    const ProgramResult key = Sim({"key", "16"});
    EXPECT_EQ(key.status, 1);
    EXPECT_NE(key.err.find("declares no report"), std::string::npos) << key.err;
    EXPECT_EQ(Sim({"profile", "1"}).status, 1);
}

TEST_F(SimServerTest, ADescriptorFileThatIsNoDescriptorStopsTheServerFromStarting) {
    test::TempDir dir;
    const struct {
        const char* what;
        std::string content;
        std::string said;
    } cases[] = {
        {"no hex", "05 01 zz", "no hex digit"},
        {"half a byte", "05 0", "whole bytes"},
        {"a collection never closed", "05 01\n09 02\na1 01\n", "does not parse: collection not closed at byte 6"},
        {"nothing", "\n", "whole bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto file = dir.Path() / "bad.hex";
        std::ofstream(file) << c.content;
        const ProgramResult result = Sim({"serve", "--descriptor", file.string()});
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.err.find(c.said), std::string::npos) << result.err;
    }
    const ProgramResult missing = Sim({"serve", "--descriptor", (dir.Path() / "missing.hex").string()});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("missing.hex"), std::string::npos) << missing.err;
}

TEST_F(SimServerTest, DuruzctlReadEndsWithStatusOneWhenTheMouseGoesOrNoInterfaceMatches) {
    test::ScopedEnv platformKind("DURUZ_PLATFORM", "sim");
    const ProgramResult unknownId = Ctl({"hid", "read", "--id", "HID\\VID_1234&PID_5678"});
    EXPECT_EQ(unknownId.status, 1);
    EXPECT_NE(unknownId.err.find("no interface of the target collection has the hardware ID HID\\VID_1234&PID_5678"),
              std::string::npos)
        << unknownId.err;
    test::ExpectHidReadEndsWhenTheMouseIsUnplugged();
    const ProgramResult none = Ctl({"hid", "read"});
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(none.err.find("no interface of the target collection"), std::string::npos) << none.err;
}

TEST(SimServerStartTest, AnUnpluggedStartShowsNoDeviceUntilThePlug) {
    test::IsolatedUser user;
    ChildProcess server = ChildProcess::Spawn(test::BinDir() / "duruz-sim", {"serve", "--unplugged"});
    ASSERT_TRUE(server.WaitForOutput("serving at")) << server.Errors();
    SimHidBus bus;
    EXPECT_EQ(bus.EnumerateInterfaces()->size(), 0U);
    EXPECT_EQ(test::RunProgram(test::BinDir() / "duruz-sim", {"plug"}).status, 0);
    EXPECT_EQ(bus.EnumerateInterfaces()->size(), 2U);
    server.Signal(SIGINT);
    EXPECT_EQ(server.Wait(), 0);
    EXPECT_FALSE(std::filesystem::exists(SimSocketPath()));  // a clean end takes its socket along
}

TEST(SimServerStartTest, DuruzSimNamesAnotherSocket) {
    test::IsolatedUser user;
    test::TempDir dir;
    const std::string socket = (dir.Path() / "world.sock").string();
    test::ScopedEnv named("DURUZ_SIM", socket);
    ChildProcess server = ChildProcess::Spawn(test::BinDir() / "duruz-sim", {"serve"});
    ASSERT_TRUE(server.WaitForOutput("serving at " + socket)) << server.Errors();
    EXPECT_EQ(SimHidBus().EnumerateInterfaces()->size(), 2U);
    EXPECT_EQ(SimHidBus(user.RuntimeDir() / "duruz" / "sim.sock").EnumerateInterfaces()->size(), 0U);
}

}  // namespace
}  // namespace duruz::platform::sim
