#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/WinError.h"
#include "platform/posix/ControlFrame.h"

namespace duruz::platform {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds packets field by field, so a malformed one can be written as easily as a good one.
class Packet {
public:
    Packet& U16(std::uint32_t value) { return Le(value, 2); }
    Packet& U32(std::uint32_t value) { return Le(value, 4); }
    Packet& Raw(const Bytes& bytes) {
        bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
        return *this;
    }
    Packet& Header(std::uint16_t kind, std::uint32_t id) {
        return U32(kControlMagic).U16(kControlProtocolVersion).U16(kind).U32(id);
    }
    [[nodiscard]] Bytes Take() const { return bytes_; }

private:
    Packet& Le(std::uint32_t value, int size) {
        for (int i = 0; i < size; ++i) {
            bytes_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
        }
        return *this;
    }
    Bytes bytes_;
};

constexpr std::uint16_t kRequest = 1;
constexpr std::uint16_t kReply = 2;
constexpr std::uint16_t kCancel = 3;
constexpr auto kMax = static_cast<std::uint32_t>(kControlMaxBufferBytes);

TEST(ControlFrame, GoodFramesHaveTheirDocumentedBytesAndDecodeToThemselves) {
    struct Case {
        std::string name;
        ControlFrame frame;
        Bytes packet;
    };
    const std::vector<Case> cases = {
        {"request", ControlRequestFrame{7, 0x8000800C, 2, {0x03, 0x00}},
         Packet().Header(kRequest, 7).U32(0x8000800C).U32(2).U32(2).Raw({0x03, 0x00}).Take()},
        {"request without input", ControlRequestFrame{1, 0x80008008, 64, {}},
         Packet().Header(kRequest, 1).U32(0x80008008).U32(64).U32(0).Take()},
        {"request of the largest size", ControlRequestFrame{2, 5, kMax, Bytes(kMax, 0xAB)},
         Packet().Header(kRequest, 2).U32(5).U32(kMax).U32(kMax).Raw(Bytes(kMax, 0xAB)).Take()},
        {"reply", ControlReplyFrame{0xFFFFFFFF, 0, {1, 2, 3}},
         Packet().Header(kReply, 0xFFFFFFFF).U32(0).U32(3).Raw({1, 2, 3}).Take()},
        {"failed reply", ControlReplyFrame{9, ERROR_OPERATION_ABORTED, {}},
         Packet().Header(kReply, 9).U32(ERROR_OPERATION_ABORTED).U32(0).Take()},
        {"reply of the largest size", ControlReplyFrame{3, 0, Bytes(kMax, 1)},
         Packet().Header(kReply, 3).U32(0).U32(kMax).Raw(Bytes(kMax, 1)).Take()},
        {"cancel", ControlCancelFrame{42}, Packet().Header(kCancel, 42).Take()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EncodeControlFrame(c.frame), c.packet);
        EXPECT_EQ(DecodeControlFrame(c.packet), c.frame);
    }
}

// Whatever a peer sends, decoding reads only the packet and refuses anything out of protocol.
TEST(ControlFrame, MalformedPacketsAreRefused) {
    const Bytes request = Packet().Header(kRequest, 1).U32(4).U32(8).U32(2).Raw({9, 9}).Take();
    const auto cut = [&](std::size_t size) { return Bytes(request.begin(), request.begin() + size); };
    struct Case {
        std::string name;
        Bytes packet;
    };
    const std::vector<Case> cases = {
        {"empty", {}},
        {"a header cut short", cut(11)},
        {"a request header cut short", cut(23)},
        {"input shorter than its length says", cut(25)},
        {"input longer than its length says", Packet().Header(kRequest, 1).U32(4).U32(8).U32(1).Raw({9, 9}).Take()},
        {"an input length far past the packet",
         Packet().Header(kRequest, 1).U32(4).U32(8).U32(0xFFFFFFFF).Raw({9}).Take()},
        {"an output capacity over the bound", Packet().Header(kRequest, 1).U32(4).U32(kMax + 1).U32(0).Take()},
        {"input over the bound",
         Packet().Header(kRequest, 1).U32(4).U32(0).U32(kMax + 1).Raw(Bytes(kMax + 1, 0)).Take()},
        {"wrong magic", Packet().U32(0x4D535A44).U16(1).U16(kCancel).U32(1).Take()},
        {"wrong version", Packet().U32(kControlMagic).U16(2).U16(kCancel).U32(1).Take()},
        {"kind 0", Packet().Header(0, 1).Take()},
        {"kind 4", Packet().Header(4, 1).Take()},
        {"a cancel with trailing bytes", Packet().Header(kCancel, 1).Raw({0}).Take()},
        {"a reply header cut short", Packet().Header(kReply, 1).U32(0).Take()},
        {"reply bytes fewer than their length says", Packet().Header(kReply, 1).U32(0).U32(4).Raw({1, 2}).Take()},
        {"reply bytes more than their length says", Packet().Header(kReply, 1).U32(0).U32(1).Raw({1, 2}).Take()},
        {"reply bytes over the bound", Packet().Header(kReply, 1).U32(0).U32(kMax + 1).Raw(Bytes(kMax + 1, 0)).Take()},
        {"a reply that says pending", Packet().Header(kReply, 1).U32(ERROR_IO_PENDING).U32(0).Take()},
        {"a reply that says incomplete", Packet().Header(kReply, 1).U32(ERROR_IO_INCOMPLETE).U32(0).Take()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A copy of exactly the packet's size, so a read past it shows under the sanitizers.
        const Bytes exact = c.packet;
        EXPECT_FALSE(DecodeControlFrame(exact).has_value());
    }
}

TEST(ControlFrame, FramesOverTheBoundsAreNeverEncoded) {
    const std::vector<std::pair<std::string, ControlFrame>> cases = {
        {"input", ControlRequestFrame{1, 0, 0, Bytes(kMax + 1, 0)}},
        {"output capacity", ControlRequestFrame{1, 0, kMax + 1, {}}},
        {"reply bytes", ControlReplyFrame{1, 0, Bytes(kMax + 1, 0)}},
        {"pending status", ControlReplyFrame{1, ERROR_IO_PENDING, {}}},
    };
    for (const auto& [name, frame] : cases) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(EncodeControlFrame(frame).has_value());
    }
}

TEST(ControlFrame, ADeviceNameMustStayOneEntryOfItsFolder) {
    for (const char* good : {"usbhmfx00001", "a", "...", ".hidden", "name.ctl"}) {
        EXPECT_TRUE(IsControlDeviceName(good)) << good;
    }
    for (const std::string& bad : {std::string(), std::string("."), std::string(".."), std::string("a/b"),
                                   std::string("/abs"), std::string("../up"), std::string("a\0b", 3)}) {
        EXPECT_FALSE(IsControlDeviceName(bad)) << bad;
    }
    EXPECT_EQ(ControlSocketPath("/run/duruz", "usbhmfx00001"), "/run/duruz/usbhmfx00001.ctl");
}

}  // namespace
}  // namespace duruz::platform
