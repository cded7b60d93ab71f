#include <gtest/gtest.h>

#include <sys/socket.h>

#include <cstdint>
#include <vector>

#include "platform/sim/SimProtocol.h"

namespace duruz::platform::sim {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(SimProtocolTest, AFrameSurvivesEncodingAndDecoding) {
    const SimFrame frame{SimVerb::MouseGetFeature, 1167, {1, 2, 3}};
    const Bytes packet = EncodeSimFrame(frame);
    EXPECT_EQ(packet, (Bytes{'D', 'Z', 'S', 'M', 1, 0, 0x02, 0x01, 0x8F, 0x04, 0, 0, 3, 0, 0, 0, 1, 2, 3}));
    const auto decoded = DecodeSimFrame(packet);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->Verb, SimVerb::MouseGetFeature);
    EXPECT_EQ(decoded->Status, 1167U);
    EXPECT_EQ(decoded->Payload, (Bytes{1, 2, 3}));
}

TEST(SimProtocolTest, PacketsThatAreNotFramesAreRefused) {
    const Bytes good = EncodeSimFrame(SimFrame{SimVerb::Log, 0, {0, 0, 0, 0}});
    auto altered = [&](std::size_t index, std::uint8_t value) {
        Bytes packet = good;
        packet[index] = value;
        return packet;
    };
    Bytes longer = good;
    longer.push_back(0);
    Bytes oversized = EncodeSimFrame(SimFrame{SimVerb::Log, 0, Bytes(kSimMaxPayloadBytes, 0)});
    ASSERT_TRUE(DecodeSimFrame(oversized).has_value());  // the largest frame is fine
    oversized.push_back(0);
    oversized[12] += 1;  // its length field agrees, but it is one byte too long
    const struct {
        const char* what;
        Bytes packet;
    } cases[] = {
        {"empty", {}},
        {"header cut short", Bytes(good.begin(), good.begin() + 15)},
        {"wrong magic", altered(0, 'X')},
        {"other version", altered(4, 2)},
        {"length says more", altered(12, 5)},
        {"length says less", altered(12, 3)},
        {"trailing byte", longer},
        {"too large", oversized},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(DecodeSimFrame(c.packet).has_value());
    }
}

TEST(SimProtocolTest, PayloadReadsStopAtTheEnd) {
    const Bytes payload = PayloadWriter().U8(1).U16(0x0302).U32(0x07060504).Bytes(Bytes{8}).Take();
    EXPECT_EQ(payload, (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
    PayloadReader reader(payload);
    EXPECT_EQ(reader.U8(), 1);
    EXPECT_EQ(reader.U16(), 0x0302);
    EXPECT_EQ(reader.U32(), 0x07060504U);
    EXPECT_FALSE(reader.U16().has_value());  // one byte left: not enough, and it is gone
    EXPECT_TRUE(reader.AtEnd());
    EXPECT_FALSE(reader.U8().has_value());
}

TEST(SimProtocolTest, FramesCrossASocketAndItsEndIsSeen) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds), 0);
    UniqueFd a(fds[0]);
    UniqueFd b(fds[1]);

    EXPECT_EQ(ReceiveSimFrame(b.Get(), std::chrono::milliseconds(0)).What, SimReceived::Kind::WouldBlock);
    ASSERT_EQ(SendSimFrame(a.Get(), SimFrame{SimVerb::MouseKey, 0, {5}}, false), SimSendOutcome::Sent);
    const SimReceived received = ReceiveSimFrame(b.Get(), std::nullopt);
    ASSERT_EQ(received.What, SimReceived::Kind::Frame);
    EXPECT_EQ(received.Frame.Verb, SimVerb::MouseKey);
    EXPECT_EQ(received.Frame.Payload, Bytes{5});

    const Bytes garbage = {1, 2, 3};
    ASSERT_EQ(::send(a.Get(), garbage.data(), garbage.size(), 0), 3);
    EXPECT_EQ(ReceiveSimFrame(b.Get(), std::nullopt).What, SimReceived::Kind::Malformed);

    const Bytes tooBig(kSimMaxFrameBytes + 10, 0);
    ASSERT_EQ(::send(a.Get(), tooBig.data(), tooBig.size(), 0), static_cast<ssize_t>(tooBig.size()));
    EXPECT_EQ(ReceiveSimFrame(b.Get(), std::nullopt).What, SimReceived::Kind::Malformed);

    EXPECT_EQ(SendSimFrame(a.Get(), SimFrame{SimVerb::Log, 0, Bytes(kSimMaxPayloadBytes + 1, 0)}, false),
              SimSendOutcome::Failed);
    a.Reset();
    EXPECT_EQ(ReceiveSimFrame(b.Get(), std::nullopt).What, SimReceived::Kind::Closed);
}

}  // namespace
}  // namespace duruz::platform::sim
