#include "devcmd/CpiUnit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/HexText.h"
#include "profiles/FactoryDefaults.h"

namespace duruz {
namespace {

using platform::HexBytes;

TEST(CpiUnitTest, SnapToCpiStepTakesTheNearerStepAndTheLowerOnATie) {
    const struct {
        std::uint32_t value;
        std::uint32_t step;
    } cases[] = {{0, 250},     {100, 250},   {250, 250},    {375, 250},        {376, 500},   {625, 500},
                 {626, 750},   {800, 750},   {3874, 3750},  {3875, 3750},      {3876, 4000}, {3999, 4000},
                 {4000, 4000}, {5000, 4000}, {65535, 4000}, {0xFFFFFFFF, 4000}};
    for (const auto& c : cases) {
        EXPECT_EQ(SnapToCpiStep(c.value), c.step) << c.value;
    }
    EXPECT_EQ(NearerCpiStep(500, 750, 625), 500u);
    EXPECT_EQ(NearerCpiStep(500, 750, 626), 750u);
}

TCPISTATE Level(std::uint16_t x, std::uint16_t y, std::uint16_t enabled = 1) {
    return TCPISTATE{x, y, enabled, {0, 0}};
}

TEST(CpiUnitTest, RatesRelateTheSetValuesToTheHardwareStep) {
    const struct {
        TCPISTATE level;
        std::uint32_t step;
        std::int16_t rateX;
        std::int16_t rateY;
    } cases[] = {
        {Level(800, 400), 750, 106, 53},          // the larger value picks the step
        {Level(100, 100), 250, 40, 40},           // below the table
        {Level(0, 0, 0), 250, 0, 0},              // an unused level still gets the smallest step
        {Level(65535, 65535), 4000, 1638, 1638},  // the largest set value the record holds
        {Level(1000, 1000), 1000, 100, 100},
    };
    for (const auto& c : cases) {
        TCPISTATE levels[kCPIStateCount]{};
        levels[0] = c.level;
        CPI_UNIT unit{};
        BuildCpiUnit(unit, levels, 0);
        EXPECT_EQ(+unit.HWCpi[0].CpiX, c.step) << c.level.X;
        EXPECT_EQ(+unit.HWCpi[0].CpiY, c.step) << c.level.X;
        EXPECT_EQ(unit.XYCpiRate[0].RateX, c.rateX) << c.level.X;
        EXPECT_EQ(unit.XYCpiRate[0].RateY, c.rateY) << c.level.X;
    }
}

TEST(CpiUnitTest, RatesOfALevelWithoutHardwareValuesAreZero) {
    CPI_UNIT unit{};
    unit.STCpi[1] = CpiLevel{1, 800, 800};
    unit.HWCpi[1] = CpiLevel{1, 750, 0};
    unit.XYCpiRate[1] = CpiRate{7, 7};
    ComputeCpiRates(unit);
    EXPECT_EQ(unit.XYCpiRate[1].RateX, 0);
    EXPECT_EQ(unit.XYCpiRate[1].RateY, 0);
}

// The five game levels 500 .. 4000 with X = Y, all in use.
const std::string kGameLevelsHex =
    "01f4010000f4010000"
    "01e8030000e8030000"
    "01d0070000d0070000"
    "01b80b0000b80b0000"
    "01a00f0000a00f0000";
const std::string kFiveEmptyLevelsHex(5 * 9 * 2, '0');

TEST(CpiUnitTest, TheFactoryLevelsGiveTheseExactBytes) {
    TMouseProfileInfo profile{};
    WriteGame2Defaults(profile, 0.0);
    CPI_UNIT unit{};
    BuildCpiUnit(unit, profile.ConfigInfo.CPIState, 2);

    const std::string expected =
        "5d3a"
        "0100"
        "0800"
        "02030405"
        "0000"
        "0000"
        "0000"
        "0200" +
        kGameLevelsHex + kFiveEmptyLevelsHex + kGameLevelsHex + kFiveEmptyLevelsHex +
        "6400640064006400640064006400640064006400" + std::string(5 * 4 * 2, '0');
    EXPECT_EQ(HexBytes(CpiUnitBytes(unit)), expected);
}

TEST(CpiUnitTest, BuildingKeepsTheCountersAndTheUpperLevels) {
    CPI_UNIT unit{};
    unit.X_Counter = -3;
    unit.CpiCount = 9;
    unit.HWCpi[7] = CpiLevel{1, 250, 250};
    unit.NeedApplyNewCPI = 0;
    TCPISTATE levels[kCPIStateCount]{};
    BuildCpiUnit(unit, levels, 4);
    EXPECT_EQ(unit.X_Counter, -3);
    EXPECT_EQ(unit.CpiCount, 9);
    EXPECT_EQ(+unit.HWCpi[7].CpiX, 250u);
    EXPECT_EQ(unit.NeedApplyNewCPI, 1);
    EXPECT_EQ(unit.CurrentCpi, 4);
}

TEST(CpiUnitTest, ALevelIndexOutsideTheTableIsSentAsZero) {
    const struct {
        std::int32_t index;
        std::uint16_t sent;
    } cases[] = {{0, 0}, {10, 10}, {11, 0}, {-1, 0}, {0x10002, 0}};
    for (const auto& c : cases) {
        CPI_UNIT unit{};
        TCPISTATE levels[kCPIStateCount]{};
        BuildCpiUnit(unit, levels, c.index);
        EXPECT_EQ(unit.CurrentCpi, c.sent) << c.index;
    }
}

TEST(CpiUnitTest, OnlyTheEnabledFlagsLowByteIsSent) {
    CPI_UNIT unit{};
    TCPISTATE levels[kCPIStateCount]{};
    levels[0] = Level(500, 500, 0x0101);
    BuildCpiUnit(unit, levels, 0);
    EXPECT_EQ(unit.STCpi[0].Enabled, 1);
    EXPECT_EQ(unit.HWCpi[0].Enabled, 1);
}

}  // namespace
}  // namespace duruz
