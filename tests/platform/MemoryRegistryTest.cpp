#include <gtest/gtest.h>

#include "platform/sim/MemoryRegistry.h"

namespace duruz::platform {
namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr RootKey HKCU = RootKey::CurrentUser;

class MemoryRegistryFailures : public ::testing::Test {
protected:
    MemoryRegistry reg_;
    const std::string key_ = "software\\QVgmmouse";
};

TEST_F(MemoryRegistryFailures, AFailingReadRaisesWhileTheValueStillShows) {
    reg_.WriteBinary(HKCU, key_, "allsettings.pfd", Bytes(30, 1));
    reg_.WriteBinary(HKCU, key_, "other.pfd", Bytes{2});
    reg_.FailReadOf(HKCU, "SOFTWARE\\\\qvgmmouse\\", "AllSettings.PFD");

    const auto info = reg_.GetValueInfo(HKCU, key_, "allsettings.pfd");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->Size, 30u);
    EXPECT_THROW((void)reg_.ReadBinary(HKCU, key_, "allsettings.pfd"), RegistryError);
    EXPECT_EQ(reg_.ReadBinary(HKCU, key_, "other.pfd"), Bytes{2});
    reg_.WriteBinary(RootKey::LocalMachine, key_, "allsettings.pfd", Bytes{3});
    EXPECT_EQ(reg_.ReadBinary(RootKey::LocalMachine, key_, "allsettings.pfd"), Bytes{3});
}

TEST_F(MemoryRegistryFailures, AFailingWriteRaisesAndKeepsTheOldValue) {
    reg_.WriteBinary(HKCU, key_, "v", Bytes{1});
    reg_.FailWriteOf(HKCU, key_, "V");
    EXPECT_THROW(reg_.WriteBinary(HKCU, key_, "v", Bytes{2}), RegistryError);
    EXPECT_THROW(reg_.WriteString(HKCU, key_, "v", "x"), RegistryError);
    EXPECT_FALSE(reg_.DeleteValue(HKCU, key_, "v"));
    EXPECT_EQ(reg_.ReadBinary(HKCU, key_, "v"), Bytes{1});
    reg_.WriteBinary(HKCU, key_, "w", Bytes{3});  // other values are writable
    EXPECT_EQ(reg_.ReadBinary(HKCU, key_, "w"), Bytes{3});
}

TEST_F(MemoryRegistryFailures, AKeyThatCannotBeOpenedFailsForItselfAndEverythingBelow) {
    reg_.WriteBinary(HKCU, key_, "v", Bytes{1});
    reg_.FailOpenKey(HKCU, "Software");

    EXPECT_FALSE(reg_.OpenOrCreateKey(HKCU, "software"));
    EXPECT_FALSE(reg_.OpenOrCreateKey(HKCU, key_));
    EXPECT_FALSE(reg_.OpenOrCreateKey(HKCU, "software\\new"));
    EXPECT_FALSE(reg_.KeyExists(HKCU, "software\\new"));
    EXPECT_THROW(reg_.WriteBinary(HKCU, key_, "v", Bytes{2}), RegistryError);
    EXPECT_TRUE(reg_.OpenOrCreateKey(HKCU, "softwareX"));  // a sibling with a longer name is not below
    EXPECT_TRUE(reg_.OpenOrCreateKey(RootKey::LocalMachine, "software"));
    EXPECT_EQ(reg_.ReadBinary(HKCU, key_, "v"), Bytes{1});  // what exists can still be read

    reg_.ClearFailures();
    EXPECT_TRUE(reg_.OpenOrCreateKey(HKCU, "software\\new"));
    reg_.WriteBinary(HKCU, key_, "v", Bytes{2});
    EXPECT_EQ(reg_.ReadBinary(HKCU, key_, "v"), Bytes{2});
}

TEST_F(MemoryRegistryFailures, ClearingFailuresRestoresReadsAndWrites) {
    reg_.WriteInteger(HKCU, key_, "n", 5);
    reg_.FailReadOf(HKCU, key_, "n");
    reg_.FailWriteOf(HKCU, key_, "n");
    reg_.ClearFailures();
    EXPECT_EQ(reg_.ReadInteger(HKCU, key_, "n"), 5u);
    reg_.WriteInteger(HKCU, key_, "n", 6);
    EXPECT_EQ(reg_.ReadInteger(HKCU, key_, "n"), 6u);
}

}  // namespace
}  // namespace duruz::platform
