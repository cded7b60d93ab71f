#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "platform/linux/WindowBusFrame.h"

namespace duruz::platform {
namespace {

TEST(WindowBusFrame, EveryKindAndExtremeValuesSurviveTheRoundTrip) {
    const std::vector<BusFrame> frames = {
        {BusFrameKind::Post, 0, {7040, 2, 0}},
        {BusFrameKind::Send, 0xFFFFFFFFu, {0xFFFFFFFFu, std::numeric_limits<std::uint64_t>::max(), -1}},
        {BusFrameKind::Reply, 17, {7040, 0, std::numeric_limits<std::int64_t>::min()}},
        {BusFrameKind::Show, 3, {0, 5, 0}},
        {BusFrameKind::Foreground, 4, {0, 0, std::numeric_limits<std::int64_t>::max()}},
    };
    for (const auto& frame : frames) {
        const auto decoded = DecodeBusFrame(EncodeBusFrame(frame));
        ASSERT_TRUE(decoded) << static_cast<int>(frame.Kind);
        EXPECT_EQ(decoded->Kind, frame.Kind);
        EXPECT_EQ(decoded->Sequence, frame.Sequence);
        EXPECT_EQ(decoded->Message.Msg, frame.Message.Msg);
        EXPECT_EQ(decoded->Message.WParam, frame.Message.WParam);
        EXPECT_EQ(decoded->Message.LParam, frame.Message.LParam);
    }
}

// Other implementations of the bus must read the same bytes: the layout is fixed.
TEST(WindowBusFrame, LayoutIsLittleEndianAtFixedOffsets) {
    const auto bytes = EncodeBusFrame({BusFrameKind::Send, 0x01020304, {0x1B80, 0x1122334455667788, -2}});
    const std::vector<std::uint8_t> expected = {
        'D',  'Z',  'B',  0x01, 0x02, 0x00, 0x00, 0x00,  // magic and version, kind
        0x04, 0x03, 0x02, 0x01, 0x80, 0x1B, 0x00, 0x00,  // sequence, message
        0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11,  // wParam
        0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,  // lParam
    };
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), expected);
}

TEST(WindowBusFrame, RejectsWhatIsNotExactlyOneFrameOfThisVersion) {
    const auto good = EncodeBusFrame({BusFrameKind::Post, 0, {7040, 1, 2}});
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", {}});
    cases.push_back({"one byte short", std::vector<std::uint8_t>(good.begin(), good.end() - 1)});
    auto longer = std::vector<std::uint8_t>(good.begin(), good.end());
    longer.push_back(0);
    cases.push_back({"one byte long", longer});
    const auto patched = [&](std::size_t offset, std::uint8_t value) {
        auto bytes = std::vector<std::uint8_t>(good.begin(), good.end());
        bytes[offset] = value;
        return bytes;
    };
    cases.push_back({"wrong magic", patched(0, 'X')});
    cases.push_back({"other version", patched(3, 0x02)});
    cases.push_back({"kind 0", patched(4, 0)});
    cases.push_back({"kind 6", patched(4, 6)});
    cases.push_back({"kind with high bits", patched(7, 0x80)});
    for (const auto& c : cases) {
        EXPECT_FALSE(DecodeBusFrame(c.bytes)) << c.what;
    }
}

TEST(WindowBusFrame, OnlyAReplyIsNotARequest) {
    EXPECT_TRUE(IsBusRequest(BusFrameKind::Post));
    EXPECT_TRUE(IsBusRequest(BusFrameKind::Send));
    EXPECT_TRUE(IsBusRequest(BusFrameKind::Show));
    EXPECT_TRUE(IsBusRequest(BusFrameKind::Foreground));
    EXPECT_FALSE(IsBusRequest(BusFrameKind::Reply));
}

}  // namespace
}  // namespace duruz::platform
