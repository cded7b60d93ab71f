#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "hid/fixtures/Descriptors.h"
#include "platform/WinError.h"
#include "platform/sim/VirtualMouse.h"

namespace duruz::platform::sim {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Memory = VirtualMouseMemory;

// The command report that asks for `length` bytes at `address`, in the 16-byte report 2.
Bytes MemoryReadCommand(std::uint16_t address, std::uint16_t length, std::uint8_t code = 0x08) {
    Bytes report(16, 0);
    report[0] = 0x02;
    report[1] = code;
    report[2] = static_cast<std::uint8_t>(address & 0xFF);
    report[3] = static_cast<std::uint8_t>(address >> 8);
    report[4] = static_cast<std::uint8_t>(length & 0xFF);
    report[5] = static_cast<std::uint8_t>(length >> 8);
    report[6] = 0xFA;
    report[7] = 0xFA;
    return report;
}

Bytes FeatureBuffer(std::uint8_t reportID, std::size_t length) {
    Bytes report(length, 0xEE);  // garbage the device must overwrite
    report[0] = reportID;
    return report;
}

std::uint16_t U16At(const Bytes& bytes, std::size_t offset) {
    return static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

std::uint16_t ActiveLevel(const VirtualMouse& mouse) {
    return U16At(*mouse.ReadMemory(Memory::BlockAddress(0), Memory::kBlockSize), Memory::kCpiLevelOffset);
}

class VirtualMouseTest : public ::testing::Test {
protected:
    VirtualMouseTest() {
        mouse.SetLogListener([this](const std::string& event, const std::string& args) {
            log.push_back(args.empty() ? event : event + " " + args);
        });
        mouse.AddInputListener(
            [this](std::span<const std::uint8_t> report) { inputs.emplace_back(report.begin(), report.end()); });
    }

    VirtualMouse mouse;
    std::vector<std::string> log;
    std::vector<Bytes> inputs;
};

TEST_F(VirtualMouseTest, MemoryReadIsAnsweredInTheReportThatFitsAndEchoesTheHeader) {
    ASSERT_EQ(mouse.SetFeature(MemoryReadCommand(64, 44)), ERROR_SUCCESS);
    Bytes answer = FeatureBuffer(3, 64);
    ASSERT_EQ(mouse.GetFeature(answer), ERROR_SUCCESS);

    const Bytes header(answer.begin(), answer.begin() + 8);
    EXPECT_EQ(header, (Bytes{0x03, 0x08, 0x40, 0x00, 0x2C, 0x00, 0xFA, 0xFA}));
    const Bytes data(answer.begin() + 8, answer.begin() + 52);
    EXPECT_EQ(data, *mouse.ReadMemory(64, 44));
    EXPECT_TRUE(std::all_of(answer.begin() + 52, answer.end(), [](std::uint8_t b) { return b == 0; }));
    EXPECT_EQ(U16At(answer, 8 + Memory::kCpiLevelOffset), ActiveLevel(mouse));

    ASSERT_EQ(log.size(), 2U);
    EXPECT_EQ(log[0], "set-feature 020840002c00fafa0000000000000000");
    EXPECT_EQ(log[1].rfind("get-feature 03 64 030840002c00fafa", 0), 0U) << log[1];
}

TEST_F(VirtualMouseTest, EveryReadLengthComesBackInTheSmallestReportThatHoldsIt) {
    struct Case {
        std::uint16_t length;
        std::uint8_t reportID;
        std::size_t reportLength;
    };
    const Case cases[] = {{0, 2, 16},    {8, 2, 16},     {9, 3, 64},      {56, 3, 64},     {57, 4, 256},
                          {248, 4, 256}, {249, 5, 1024}, {1016, 5, 1024}, {1017, 6, 2048}, {2040, 6, 2048}};
    for (const Case& c : cases) {
        SCOPED_TRACE("length " + std::to_string(c.length));
        const std::uint16_t address = 100;
        ASSERT_EQ(mouse.SetFeature(MemoryReadCommand(address, c.length)), ERROR_SUCCESS);
        Bytes answer = FeatureBuffer(c.reportID, c.reportLength);
        ASSERT_EQ(mouse.GetFeature(answer), ERROR_SUCCESS);
        EXPECT_EQ(Bytes(answer.begin() + 8, answer.begin() + 8 + c.length), *mouse.ReadMemory(address, c.length));
        // The answer waits only in its own report: another size comes back empty.
        const std::uint8_t other = c.reportID == 2 ? 3 : 2;
        Bytes empty = FeatureBuffer(other, other == 2 ? 16 : 64);
        ASSERT_EQ(mouse.GetFeature(empty), ERROR_SUCCESS);
        EXPECT_EQ(empty[0], other);
        EXPECT_TRUE(std::all_of(empty.begin() + 1, empty.end(), [](std::uint8_t b) { return b == 0; }));
    }
}

TEST_F(VirtualMouseTest, TheAnswerStaysUntilTheNextCommandAndBitSevenOfTheCodeIsIgnored) {
    ASSERT_EQ(mouse.SetFeature(MemoryReadCommand(64, 44, 0x88)), ERROR_SUCCESS);
    Bytes first = FeatureBuffer(3, 64);
    Bytes second = FeatureBuffer(3, 64);
    ASSERT_EQ(mouse.GetFeature(first), ERROR_SUCCESS);
    ASSERT_EQ(mouse.GetFeature(second), ERROR_SUCCESS);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first[1], 0x88);  // the header comes back as sent
    EXPECT_EQ(Bytes(first.begin() + 8, first.begin() + 52), *mouse.ReadMemory(64, 44));

    // The byte command is taken and changes nothing the host reads.
    Bytes byteCommand(16, 0);
    byteCommand[0] = 0x02;
    byteCommand[1] = 0x0B;
    byteCommand[2] = 0x01;
    ASSERT_EQ(mouse.SetFeature(byteCommand), ERROR_SUCCESS);
    EXPECT_EQ(log.back(), "set-feature 020b0100000000000000000000000000");
}

TEST_F(VirtualMouseTest, CpiLevelIsStoredInTheActiveBlockAndAProfileBringsItsOwn) {
    const std::uint16_t profile0Level = ActiveLevel(mouse);
    ASSERT_EQ(mouse.SelectProfile(2), ERROR_SUCCESS);
    const std::uint16_t profile2Level = ActiveLevel(mouse);
    EXPECT_NE(profile2Level, profile0Level);

    ASSERT_EQ(mouse.SetCpiLevel(7), ERROR_SUCCESS);
    EXPECT_EQ(ActiveLevel(mouse), 7);
    EXPECT_EQ(U16At(*mouse.ReadMemory(Memory::ProfileBlockAddress(2), 4), 2), 7);

    ASSERT_EQ(mouse.SelectProfile(0), ERROR_SUCCESS);
    EXPECT_EQ(ActiveLevel(mouse), profile0Level);
    ASSERT_EQ(mouse.SelectProfile(2), ERROR_SUCCESS);
    EXPECT_EQ(ActiveLevel(mouse), 7);

    // What the host reads for block 0 is the same value.
    ASSERT_EQ(mouse.SetFeature(MemoryReadCommand(Memory::BlockAddress(0), 44)), ERROR_SUCCESS);
    Bytes answer = FeatureBuffer(3, 64);
    ASSERT_EQ(mouse.GetFeature(answer), ERROR_SUCCESS);
    EXPECT_EQ(U16At(answer, 8 + 2), 7);

    const std::vector<Bytes> expected = {
        {0x08, 0x01, 0x02, 0, 0, 0, 0, 0},
        {0x08, 0x02, 0x07, 0, 0, 0, 0, 0},
        {0x08, 0x01, 0x00, 0, 0, 0, 0, 0},
        {0x08, 0x01, 0x02, 0, 0, 0, 0, 0},
    };
    EXPECT_EQ(inputs, expected);
}

TEST_F(VirtualMouseTest, TransfersWithAReportIdTheDeviceLacksOrTheWrongLengthFail) {
    struct Case {
        const char* what;
        Bytes report;
    };
    const Case gets[] = {
        {"input report 7", FeatureBuffer(7, 8)},
        {"mouse report 1", FeatureBuffer(1, 7)},
        {"report 9", FeatureBuffer(9, 16)},
        {"report 0", FeatureBuffer(0, 16)},
        {"report 3 too short", FeatureBuffer(3, 16)},
        {"report 2 too long", FeatureBuffer(2, 17)},
        {"empty", Bytes{}},
    };
    for (const Case& c : gets) {
        SCOPED_TRACE(c.what);
        Bytes report = c.report;
        EXPECT_EQ(mouse.GetFeature(report), ERROR_INVALID_PARAMETER);
        EXPECT_EQ(report, c.report);  // untouched
        Bytes command = c.report;
        if (!command.empty()) {
            command[1 % command.size()] = 0x0B;
        }
        EXPECT_EQ(mouse.SetFeature(command), ERROR_INVALID_PARAMETER);
    }
    EXPECT_EQ(log.back().substr(log.back().size() - 9), "failed 87");
}

TEST_F(VirtualMouseTest, MalformedCommandsFailAsTheFirmwareWould) {
    struct Case {
        const char* what;
        Bytes report;
        std::uint32_t status;
    };
    Bytes unknown(16, 0);
    unknown[0] = 2;
    unknown[1] = 0x05;
    const Case cases[] = {
        {"unknown command", unknown, ERROR_GEN_FAILURE},
        {"read past the memory", MemoryReadCommand(4090, 44), ERROR_GEN_FAILURE},
        {"read that fits no report", MemoryReadCommand(0, 2041), ERROR_INVALID_PARAMETER},
        {"read of 64 KiB", MemoryReadCommand(0, 0xFFFF), ERROR_INVALID_PARAMETER},
    };
    ASSERT_EQ(mouse.SetFeature(MemoryReadCommand(64, 44)), ERROR_SUCCESS);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(mouse.SetFeature(c.report), c.status);
    }
    // A failed command leaves the last answer where it was.
    Bytes answer = FeatureBuffer(3, 64);
    ASSERT_EQ(mouse.GetFeature(answer), ERROR_SUCCESS);
    EXPECT_EQ(Bytes(answer.begin() + 8, answer.begin() + 52), *mouse.ReadMemory(64, 44));
    // Reading the last byte of the memory is fine.
    EXPECT_EQ(mouse.SetFeature(MemoryReadCommand(Memory::kSize - 1, 1)), ERROR_SUCCESS);
}

TEST_F(VirtualMouseTest, AnUnpluggedMouseFailsEveryTransferAndSendsNothing) {
    const std::uint32_t before = mouse.Generation();
    mouse.Unplug();
    EXPECT_FALSE(mouse.Plugged());
    Bytes answer = FeatureBuffer(3, 64);
    EXPECT_EQ(mouse.SetFeature(MemoryReadCommand(64, 44)), ERROR_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(mouse.GetFeature(answer), ERROR_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(mouse.WriteOutput(Bytes{0, 1}), ERROR_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(mouse.PressKey(1), ERROR_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(mouse.SelectProfile(1), ERROR_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(mouse.SetCpiLevel(1), ERROR_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(mouse.SendReport(Bytes{7, 1}), ERROR_DEVICE_NOT_CONNECTED);
    EXPECT_TRUE(inputs.empty());

    mouse.Plug();
    EXPECT_EQ(mouse.Generation(), before + 1);
    // A handle from before the unplug stays dead; one of this plug-in works.
    EXPECT_EQ(mouse.SetFeature(MemoryReadCommand(64, 44), before), ERROR_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(mouse.SetFeature(MemoryReadCommand(64, 44), before + 1), ERROR_SUCCESS);
    EXPECT_EQ(mouse.GetFeature(answer, before), ERROR_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(mouse.GetFeature(answer, before + 1), ERROR_SUCCESS);

    // Plugging a plugged mouse changes nothing.
    mouse.Plug();
    EXPECT_EQ(mouse.Generation(), before + 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "unplug"), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "plug"), 1);
}

TEST_F(VirtualMouseTest, AnArmedUnplugComesRightAfterItsTransfersAndAPlugDisarmsIt) {
    EXPECT_EQ(mouse.UnplugAfterFeatureTransfers(0), ERROR_INVALID_PARAMETER);
    ASSERT_EQ(mouse.UnplugAfterFeatureTransfers(2), ERROR_SUCCESS);
    Bytes answer = FeatureBuffer(3, 64);
    EXPECT_EQ(mouse.SetFeature(MemoryReadCommand(64, 44)), ERROR_SUCCESS);
    EXPECT_TRUE(mouse.Plugged());
    EXPECT_EQ(mouse.GetFeature(answer), ERROR_SUCCESS);
    EXPECT_FALSE(mouse.Plugged()) << "gone right after the second transfer";
    EXPECT_EQ(log.back(), "unplug");
    EXPECT_EQ(mouse.GetFeature(answer), ERROR_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(mouse.UnplugAfterFeatureTransfers(1), ERROR_DEVICE_NOT_CONNECTED);

    mouse.Plug();
    ASSERT_EQ(mouse.UnplugAfterFeatureTransfers(1), ERROR_SUCCESS);
    mouse.Unplug();
    mouse.Plug();
    EXPECT_EQ(mouse.SetFeature(MemoryReadCommand(64, 44)), ERROR_SUCCESS);
    EXPECT_TRUE(mouse.Plugged()) << "the unplug in between disarmed it";
}

TEST_F(VirtualMouseTest, PlugListenersHearEveryChange) {
    std::vector<bool> changes;
    const int id = mouse.AddPlugListener([&](bool plugged) { changes.push_back(plugged); });
    mouse.Unplug();
    mouse.Unplug();
    mouse.Plug();
    mouse.RemovePlugListener(id);
    mouse.Unplug();
    EXPECT_EQ(changes, (std::vector<bool>{false, true}));
}

TEST_F(VirtualMouseTest, AKeySetsExactlyItsBitOfTheMaskThenReleases) {
    for (const int bit : {0, 7, 8, 15, 16, 23}) {
        SCOPED_TRACE(bit);
        inputs.clear();
        ASSERT_EQ(mouse.PressKey(bit), ERROR_SUCCESS);
        Bytes press(8, 0);
        press[0] = 7;
        press[1 + bit / 8] = static_cast<std::uint8_t>(1U << (bit % 8));
        Bytes release(8, 0);
        release[0] = 7;
        EXPECT_EQ(inputs, (std::vector<Bytes>{press, release}));
    }
    inputs.clear();
    EXPECT_EQ(mouse.PressKey(24), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(mouse.PressKey(-1), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(mouse.SelectProfile(5), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(mouse.SetCpiLevel(256), ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(inputs.empty());
}

TEST_F(VirtualMouseTest, ScriptedReportsArePaddedToTheirLengthAndUnknownOnesRefused) {
    ASSERT_EQ(mouse.SendReport(Bytes{0x08, 0x06, 0x2A}), ERROR_SUCCESS);
    ASSERT_EQ(mouse.SendReport(Bytes{0x01, 0x01}), ERROR_SUCCESS);
    EXPECT_EQ(inputs, (std::vector<Bytes>{{0x08, 0x06, 0x2A, 0, 0, 0, 0, 0}, {0x01, 0x01, 0, 0, 0, 0, 0}}));
    EXPECT_EQ(log.front(), "input 08062a0000000000");

    inputs.clear();
    EXPECT_EQ(mouse.SendReport(Bytes(9, 0x07)), ERROR_INVALID_PARAMETER);     // one byte too long
    EXPECT_EQ(mouse.SendReport(Bytes{0x02, 0x00}), ERROR_INVALID_PARAMETER);  // a feature report
    EXPECT_EQ(mouse.SendReport(Bytes{}), ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(inputs.empty());
}

TEST_F(VirtualMouseTest, AListenerMayRemoveItselfWhileItRuns) {
    int calls = 0;
    int self = 0;
    self = mouse.AddInputListener([&](std::span<const std::uint8_t>) {
        ++calls;
        mouse.RemoveInputListener(self);
    });
    ASSERT_EQ(mouse.PressKey(3), ERROR_SUCCESS);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(inputs.size(), 2U);  // the fixture's listener still hears both
}

TEST_F(VirtualMouseTest, TheDeviceHasNoOutputReports) {
    EXPECT_EQ(mouse.WriteOutput(Bytes{0x02, 0x0B, 0x00}), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(log.back(), "write 020b00 failed 87");
}

TEST_F(VirtualMouseTest, MemoryOutsideTheImageCannotBeRead) {
    EXPECT_FALSE(mouse.ReadMemory(Memory::kSize - 1, 2).has_value());
    EXPECT_EQ(mouse.ReadMemory(Memory::kSize - 2, 2)->size(), 2U);
    const Bytes header = *mouse.ReadMemory(0, 8);
    EXPECT_EQ(U16At(header, 0), VirtualMouseIdentity::kVendorId);
    EXPECT_EQ(U16At(header, 2), VirtualMouseIdentity::kProductId);
}

// A mouse served with another descriptor takes and sends the reports that one declares.
TEST(VirtualMouseDescriptorTest, AnotherDescriptorDecidesTheReportsTheMouseTakesAndSends) {
    const Bytes descriptor(std::begin(test::descriptors::kVendorReportsOfTwoLengths),
                           std::end(test::descriptors::kVendorReportsOfTwoLengths));
    VirtualMouse mouse(descriptor, true);
    EXPECT_EQ(Bytes(mouse.ReportDescriptor().begin(), mouse.ReportDescriptor().end()), descriptor);
    EXPECT_TRUE(mouse.UsesReportIDs());
    std::vector<Bytes> inputs;
    mouse.AddInputListener(
        [&](std::span<const std::uint8_t> report) { inputs.emplace_back(report.begin(), report.end()); });

    EXPECT_EQ(mouse.SendReport(Bytes{0x09, 0x01}), ERROR_SUCCESS);
    EXPECT_EQ(mouse.SendReport(Bytes{0x01, 0x01}), ERROR_INVALID_PARAMETER);  // the gaming mouse's pointer report
    EXPECT_EQ(mouse.PressKey(9), ERROR_SUCCESS);
    EXPECT_EQ(mouse.PressKey(16), ERROR_NOT_SUPPORTED);      // report 7 has two mask bytes here
    EXPECT_EQ(mouse.SelectProfile(1), ERROR_NOT_SUPPORTED);  // no report 8
    EXPECT_EQ(mouse.SetCpiLevel(2), ERROR_NOT_SUPPORTED);
    EXPECT_EQ(inputs, (std::vector<Bytes>{{0x09, 0x01, 0, 0, 0}, {0x07, 0x00, 0x02}, {0x07, 0x00, 0x00}}));
    EXPECT_EQ(ActiveLevel(mouse), 1);  // the refused level changed nothing

    // 20 bytes with the header need 28: the 40-byte report 4 is the shortest that holds them.
    ASSERT_EQ(mouse.SetFeature(MemoryReadCommand(64, 20)), ERROR_SUCCESS);
    Bytes answer = FeatureBuffer(4, 40);
    ASSERT_EQ(mouse.GetFeature(answer), ERROR_SUCCESS);
    EXPECT_EQ(Bytes(answer.begin() + 8, answer.begin() + 28), *mouse.ReadMemory(64, 20));
    Bytes gamingMouseReport = FeatureBuffer(3, 64);
    EXPECT_EQ(mouse.GetFeature(gamingMouseReport), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(mouse.SetFeature(MemoryReadCommand(64, 40)), ERROR_INVALID_PARAMETER);  // fits no report
}

TEST(VirtualMouseDescriptorTest, ADescriptorThatDoesNotParseIsRefusedWithItsReason) {
    try {
        VirtualMouse mouse(Bytes{0x05, 0x01, 0xA1, 0x01}, true);
        FAIL() << "a descriptor with an open collection was taken";
    } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find("collection not closed"), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace duruz::platform::sim
