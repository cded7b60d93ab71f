#include "platform/sim/SimTrayState.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace duruz::platform::sim {
namespace {

using Bytes = std::vector<std::uint8_t>;

bool SameItems(const std::vector<TrayMenuItem>& a, const std::vector<TrayMenuItem>& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const auto& x, const auto& y) {
               return x.Id == y.Id && x.Caption == y.Caption && x.Visible == y.Visible && x.Enabled == y.Enabled;
           });
}

const SimTrayState kState{true,
                          "/opt/duruz/images/0409/icons/logo.ico",
                          "GAMING MOUSE DRIVER",
                          {{0, "Config", true, true}, {-7, "Über", false, true}, {2, "", true, false}}};

TEST(SimTrayStateTest, AStateCrossesWhole) {
    const auto decoded = DecodeSimTrayState(EncodeSimTrayState(kState));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->Visible, kState.Visible);
    EXPECT_EQ(decoded->Icon, kState.Icon);
    EXPECT_EQ(decoded->Hint, kState.Hint);
    EXPECT_TRUE(SameItems(decoded->Items, kState.Items));
}

TEST(SimTrayStateTest, APayloadThatIsNotExactlyOneStateIsRefused) {
    const Bytes good = EncodeSimTrayState(kState);
    for (std::size_t length = 0; length < good.size(); ++length) {
        EXPECT_FALSE(DecodeSimTrayState(std::span(good).first(length))) << length;
    }
    const std::vector<std::pair<std::string, std::function<void(Bytes&)>>> cases = {
        {"a byte too many", [](Bytes& b) { b.push_back(0); }},
        {"visible neither 0 nor 1", [](Bytes& b) { b[0] = 2; }},
        {"an icon text longer than the payload",
         [](Bytes& b) {
             b[1] = 0xFF;
             b[2] = 0xFF;
         }},
        {"more items than sent", [](Bytes& b) { ++b[1 + 2 + kState.Icon.size() + 2 + kState.Hint.size()]; }},
    };
    for (const auto& [name, damage] : cases) {
        Bytes bytes = good;
        damage(bytes);
        EXPECT_FALSE(DecodeSimTrayState(bytes)) << name;
    }
}

TEST(SimTrayStateTest, MoreItemsThanAnEncodingCarriesAreCutWhenSentAndRefusedWhenReceived) {
    SimTrayState many{true, "builtin", "", {}};
    for (int id = 0; id <= static_cast<int>(kSimTrayMaxItems); ++id) {
        many.Items.push_back({id, "", true, true});
    }
    const Bytes sent = EncodeSimTrayState(many);
    const auto received = DecodeSimTrayState(sent);
    ASSERT_TRUE(received);
    EXPECT_EQ(received->Items.size(), kSimTrayMaxItems);
    EXPECT_EQ(EncodeSimTrayState(*received), sent);

    // The same items with their true count: a state that would not cross back the same.
    Bytes whole = sent;
    const std::size_t countAt = 1 + 2 + many.Icon.size() + 2;
    whole[countAt] = static_cast<std::uint8_t>(many.Items.size());
    whole[countAt + 1] = static_cast<std::uint8_t>(many.Items.size() >> 8U);
    for (const std::uint8_t byte : {0x00, 0x01, 0x00, 0x00, 0x03, 0x00, 0x00}) {  // Id 256, flags, ""
        whole.push_back(byte);
    }
    EXPECT_FALSE(DecodeSimTrayState(whole));
}

TEST(SimTrayStateTest, TheMenuLineMarksWhatIsNotOffered) {
    EXPECT_EQ(SimTrayMenuText(kState.Items), "Config|Über(hidden)|(disabled)");
    EXPECT_EQ(SimTrayMenuText({{1, "A", false, false}}), "A(hidden,disabled)");
    EXPECT_EQ(SimTrayMenuText({}), "");
}

}  // namespace
}  // namespace duruz::platform::sim
