#include <gtest/gtest.h>

#include <stdexcept>

#include "HidTestWorld.h"
#include "hid/FeatureCommand.h"
#include "platform/WinError.h"

namespace duruz::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr const char* kPath = "/dev/hidraw0";

Bytes Report(std::initializer_list<std::uint8_t> head, std::size_t length) {
    Bytes bytes(head);
    bytes.resize(length, 0);
    return bytes;
}

Bytes Block(std::initializer_list<std::uint8_t> header, Bytes payload = {}) {
    Bytes block(kCommandBlockSize, 0);
    block[0] = 0x5D;  // the caller's bytes 0-2 never go out
    block[1] = 0x3A;
    std::ranges::copy(header, block.begin() + kCommandBlockHeaderOffset);
    std::ranges::copy(payload, block.begin() + kCommandBlockPayloadOffset);
    return block;
}

FakeHidBus::Transfer SetFeature(Bytes bytes) {
    return {"set-feature", kPath, std::move(bytes)};
}
FakeHidBus::Transfer GetFeature(Bytes bytes) {
    return {"get-feature", kPath, std::move(bytes)};
}

class FeatureCommandTest : public ::testing::Test {
protected:
    FeatureCommandTest() { world.bus.AddInterface(VendorInterface(kPath, {"HID\\VID_1234&PID_5678"})); }

    // The device's answer to a memory read: the header echoed, the data from byte 8.
    void AnswerMemoryRead(std::uint8_t reportID, std::size_t reportLength, const Bytes& data) {
        Bytes answer(reportLength, 0);
        answer[0] = reportID;
        answer[1] = 0x08;
        std::ranges::copy(data, answer.begin() + 8);
        world.bus.SetFeatureAnswer(kPath, answer);
    }

    HidWorld world;
    TzoHIDData& hid = *world.hid;
};

TEST(CommandFramingTest, PayloadLengthByCommandCode) {
    struct Case {
        std::uint8_t code;
        std::uint32_t length;
    };
    // Header: code, 1, 0x21 (byte 2), 0x34 0x12 (bytes 3-4).
    const std::vector<Case> cases = {{0x00, 0x21},   {0x80, 0x21},   {0x02, 0x1234}, {0x03, 0x1234},
                                     {0x07, 0x1234}, {0x08, 0x1234}, {0x88, 0x1234}, {0x01, 0},
                                     {0x04, 0},      {0x05, 0},      {0x06, 0},      {0x09, 0},
                                     {0x0A, 0},      {0x0B, 0},      {0x0C, 0},      {0x7F, 0}};
    for (const Case& c : cases) {
        const std::array<std::uint8_t, 8> header{c.code, 1, 0x21, 0x34, 0x12, 0, 0, 0};
        EXPECT_EQ(CommandPayloadLength(header), c.length) << "code " << int(c.code);
    }
}

TEST(CommandFramingTest, SmallestReportThatFitsTheTotalLength) {
    struct Case {
        std::uint32_t total;
        std::uint8_t id;
        std::uint32_t length;
    };
    const std::vector<Case> cases = {{1, 2, 16},      {16, 2, 16},     {17, 3, 64},    {64, 3, 64},
                                     {65, 4, 256},    {256, 4, 256},   {257, 5, 1024}, {1024, 5, 1024},
                                     {1025, 6, 2048}, {2048, 6, 2048}, {2049, 2, 16},  {65543, 2, 16}};
    for (const Case& c : cases) {
        const CommandReportFormat format = CommandReportFormatFor(c.total);
        EXPECT_EQ(format.ReportID, c.id) << "T = " << c.total;
        EXPECT_EQ(format.Length, c.length) << "T = " << c.total;
    }
}

TEST_F(FeatureCommandTest, ByteCommandSendsOneShortReportAndReadsNothing) {
    SendByteCommand(hid, 1);
    EXPECT_EQ(world.bus.Transfers(), std::vector{SetFeature(Report({0x02, 0x0B, 0x01}, 16))});
}

TEST_F(FeatureCommandTest, SendPacksHeaderAndPayloadAndLeavesTheHeaderInWireForm) {
    // Code 0x88: bit 7 ignored, so the payload length comes from bytes 3-4 as for code 8. Header
    // byte 7 is never sent.
    Bytes block = Block({0x88, 0x01, 0x02, 0x05, 0x00, 0x06, 0x07, 0xEE}, {0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6});
    EXPECT_EQ(SendFeatureCommand(hid, block), platform::ERROR_SUCCESS);
    EXPECT_EQ(world.bus.Transfers(),
              std::vector{SetFeature(
                  Report({0x02, 0x88, 0x01, 0x02, 0x05, 0x00, 0x06, 0x07, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5}, 16))});
    EXPECT_EQ(Bytes(block.begin() + 3, block.begin() + 11), (Bytes{0x02, 0x88, 0x01, 0x02, 0x05, 0x00, 0x06, 0x07}));
}

TEST_F(FeatureCommandTest, SendUsesTheReportSizeOfTheWholeCommand) {
    Bytes payload(60);
    for (std::size_t i = 0; i < payload.size(); ++i) {
        payload[i] = static_cast<std::uint8_t>(i + 1);
    }
    Bytes block = Block({0x02, 0, 0, 60, 0, 0, 0, 0}, payload);
    EXPECT_EQ(SendFeatureCommand(hid, block), platform::ERROR_SUCCESS);
    const auto transfers = world.bus.Transfers();
    ASSERT_EQ(transfers.size(), 1U);
    Bytes expected = Report({0x04, 0x02, 0, 0, 60, 0, 0, 0}, 256);  // T = 68: report 4
    std::ranges::copy(payload, expected.begin() + 8);
    EXPECT_EQ(transfers[0].Bytes, expected);
}

TEST_F(FeatureCommandTest, MemoryReadSendsTheHeaderThenFetchesTheFittingReport) {
    Bytes data(44);
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<std::uint8_t>(0x40 + i);
    }
    AnswerMemoryRead(3, 64, data);
    Bytes destination(44, 0);
    EXPECT_EQ(ReadDeviceMemory(hid, destination, 44, 64), platform::ERROR_SUCCESS);
    EXPECT_EQ(destination, data);
    EXPECT_EQ(world.bus.Transfers(),
              (std::vector{SetFeature(Report({0x02, 0x08, 0x40, 0x00, 0x2C, 0x00, 0xFA, 0xFA}, 16)),
                           GetFeature(Report({0x03}, 64))}));  // a get hands in the report ID only
}

TEST_F(FeatureCommandTest, QueryReturnsTheAnswerWithTheHeaderBackInHeaderForm) {
    Bytes answer = Report({0x02, 0x0C, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x99}, 16);
    world.bus.SetFeatureAnswer(kPath, answer);
    Bytes block = Block({0x0C, 0x01, 0, 0, 0, 0, 0, 0x77});
    EXPECT_EQ(QueryFeatureCommand(hid, block), platform::ERROR_SUCCESS);
    EXPECT_EQ(Bytes(block.begin() + 3, block.begin() + 12),
              (Bytes{0x0C, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x00, 0x99}));
    EXPECT_EQ(block[0], 0x5D);
}

TEST_F(FeatureCommandTest, LargestReadUsesTheLargestReportAndOneMoreIsOutOfRange) {
    AnswerMemoryRead(6, 2048, Bytes(2040, 0x33));
    Bytes destination(2041, 0);
    EXPECT_EQ(ReadDeviceMemory(hid, destination, 2040, 0x1234), platform::ERROR_SUCCESS);
    EXPECT_EQ(Bytes(destination.begin(), destination.begin() + 2040), Bytes(2040, 0x33));
    const auto transfers = world.bus.Transfers();
    ASSERT_EQ(transfers.size(), 2U);
    EXPECT_EQ(transfers[0].Bytes, Report({0x02, 0x08, 0x34, 0x12, 0xF8, 0x07, 0xFA, 0xFA}, 16));
    EXPECT_EQ(transfers[1].Bytes.size(), 2048U);
    EXPECT_EQ(transfers[1].Bytes[0], 6);

    world.bus.ClearTransfers();
    EXPECT_THROW(ReadDeviceMemory(hid, destination, 2041, 0), std::out_of_range);
    EXPECT_THROW(ReadDeviceMemory(hid, destination, 70000, 0), std::out_of_range);
    Bytes tooSmall(10);
    EXPECT_THROW(ReadDeviceMemory(hid, tooSmall, 44, 0), std::out_of_range);
    EXPECT_TRUE(world.bus.Transfers().empty());
}

TEST_F(FeatureCommandTest, CpiIndexComesFromTheSettingsBlockAddress) {
    Bytes settings(44, 0);
    settings[2] = 0x03;
    settings[3] = 0x01;
    AnswerMemoryRead(3, 64, settings);
    std::int32_t level = -1;
    EXPECT_EQ(ReadDeviceCpiIndex(hid, 1, level), platform::ERROR_SUCCESS);
    EXPECT_EQ(level, 0x0103);
    const auto transfers = world.bus.Transfers();
    ASSERT_FALSE(transfers.empty());
    // 64 + 208 = 272 = 0x0110.
    EXPECT_EQ(transfers[0].Bytes, Report({0x02, 0x08, 0x10, 0x01, 0x2C, 0x00, 0xFA, 0xFA}, 16));

    world.bus.ClearTransfers();
    EXPECT_NO_THROW(static_cast<void>(ReadDeviceCpiIndex(hid, 314, level)));  // 65376
    EXPECT_THROW(ReadDeviceCpiIndex(hid, 315, level), std::out_of_range);     // 65584
    EXPECT_THROW(ReadDeviceCpiIndex(hid, -1, level), std::out_of_range);
    EXPECT_EQ(world.bus.Transfers().size(), 2U);  // only the valid read went out
}

TEST_F(FeatureCommandTest, FailingSetReturnsItsStatusAndNothingIsFetched) {
    world.bus.SetSetFeatureStatus(kPath, platform::ERROR_GEN_FAILURE);
    std::int32_t level = 7;
    EXPECT_EQ(ReadDeviceCpiIndex(hid, 0, level), platform::ERROR_GEN_FAILURE);
    EXPECT_EQ(level, 7);
    const auto transfers = world.bus.Transfers();
    ASSERT_EQ(transfers.size(), 1U);
    EXPECT_EQ(transfers[0].Kind, "set-feature");

    Bytes block = Block({0x08, 0x40, 0x00, 0x2C, 0x00, 0xFA, 0xFA, 0xFA});
    EXPECT_EQ(QueryFeatureCommand(hid, block), platform::ERROR_GEN_FAILURE);
    // Left in wire form, as the header went out.
    EXPECT_EQ(Bytes(block.begin() + 3, block.begin() + 11), (Bytes{0x02, 0x08, 0x40, 0x00, 0x2C, 0x00, 0xFA, 0xFA}));
}

TEST_F(FeatureCommandTest, FailingGetReturnsItsStatusAndLeavesTheDestination) {
    world.bus.SetGetFeatureStatus(kPath, platform::ERROR_DEVICE_NOT_CONNECTED);
    Bytes destination(44, 0xCC);
    EXPECT_EQ(ReadDeviceMemory(hid, destination, 44, 64), platform::ERROR_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(destination, Bytes(44, 0xCC));
    std::int32_t level = 7;
    EXPECT_EQ(ReadDeviceCpiIndex(hid, 0, level), platform::ERROR_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(level, 7);
}

TEST_F(FeatureCommandTest, NoMouseIsAFailureNotASuccess) {
    HidWorld empty;
    std::int32_t level = 7;
    EXPECT_EQ(ReadDeviceCpiIndex(*empty.hid, 0, level), kNoQualifyingInterface);
    EXPECT_EQ(level, 7);
    Bytes block = Block({0x0B, 0x00});
    EXPECT_EQ(SendFeatureCommand(*empty.hid, block), kNoQualifyingInterface);
}

TEST_F(FeatureCommandTest, TargetIsTheComponentsOwnWhenItHasAUsagePage) {
    world.bus.AddInterface({"/dev/hidraw7", {"HID\\OTHER"}, {0x0002, 0xFF00, 9, 9, 64}});
    hid.SetUsageAndPage(USAGE_AND_PAGE{0x0002, 0xFF00});
    SendByteCommand(hid, 0);
    hid.SetUsageAndPage(USAGE_AND_PAGE{0x0002, 0x0000});  // no usage page: the default target
    SendByteCommand(hid, 0);
    const auto transfers = world.bus.Transfers();
    ASSERT_EQ(transfers.size(), 2U);
    EXPECT_EQ(transfers[0].Path, "/dev/hidraw7");
    EXPECT_EQ(transfers[1].Path, kPath);
}

TEST_F(FeatureCommandTest, DeviceIdOfTheComponentSelectsTheInterface) {
    hid.SetDeviceID("HID\\NOT_THIS_ONE");
    SendByteCommand(hid, 0);
    EXPECT_TRUE(world.bus.Transfers().empty());
    hid.SetDeviceID("hid\\vid_1234&pid_5678");
    SendByteCommand(hid, 0);
    EXPECT_EQ(world.bus.Transfers().size(), 1U);
}

TEST_F(FeatureCommandTest, BlockTooShortForTheCommandIsOutOfRange) {
    Bytes tiny(8, 0);
    EXPECT_THROW(SendFeatureCommand(hid, tiny), std::out_of_range);
    // Announces 60 payload bytes but holds 10.
    Bytes shortBlock(3 + 8 + 10, 0);
    shortBlock[3] = 0x02;
    shortBlock[6] = 60;
    EXPECT_THROW(SendFeatureCommand(hid, shortBlock), std::out_of_range);
    // A query needs room for the whole answer report.
    Bytes noRoom(3 + 16 + 8, 0);
    noRoom[3] = 0x08;
    noRoom[6] = 44;
    EXPECT_THROW(QueryFeatureCommand(hid, noRoom), std::out_of_range);
    EXPECT_TRUE(world.bus.Transfers().empty());
}

TEST_F(FeatureCommandTest, CommandTooLongForAnyReportGoesOutInTheSmallestOne) {
    Bytes block(3 + 16, 0);  // only what the 16-byte report carries is read from the block
    block[3] = 0x02;
    block[6] = 0xFF;
    block[7] = 0xFF;
    block[11] = 0x42;
    EXPECT_EQ(SendFeatureCommand(hid, block), platform::ERROR_SUCCESS);
    EXPECT_EQ(world.bus.Transfers(),
              std::vector{SetFeature(Report({0x02, 0x02, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x42}, 16))});
}

}  // namespace
}  // namespace duruz::test
