#include "platform/hidparse/UsageList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "hid/fixtures/Descriptors.h"
#include "platform/hidparse/ReportDescriptor.h"

namespace duruz::platform::hid {
namespace {

namespace fixtures = duruz::test::descriptors;
using Bytes = std::vector<std::uint8_t>;
using Usages = std::vector<platform::HidUsageAndPage>;

TopLevelCollection Collection(std::span<const std::uint8_t> descriptor, std::size_t index = 0) {
    ParseResult result = ParseReportDescriptor(descriptor);
    EXPECT_TRUE(result) << result.Error.Reason;
    if (!result || index >= result.Descriptor->Collections.size()) {
        return {};
    }
    return result.Descriptor->Collections[index];
}

Bytes InApplication(const Bytes& items) {
    Bytes bytes = {0x05, 0x01, 0x09, 0x02, 0xA1, 0x01};
    bytes.insert(bytes.end(), items.begin(), items.end());
    bytes.push_back(0xC0);
    return bytes;
}

UsageListResult UsagesOn(const TopLevelCollection& collection, const Bytes& report, std::size_t capacity = 100) {
    return GetUsagesEx(collection, ReportType::Input, report, capacity);
}

// HidP_MaxUsageListLength

struct MaxCase {
    const char* Name;
    std::span<const std::uint8_t> Descriptor;
    std::size_t Collection;
    ReportType Type;
    USAGE UsagePage;
    std::uint32_t Expected;
};

std::vector<MaxCase> MaxCases() {
    return {
        {"PlainMouseAllPages", fixtures::kPlainMouse, 0, ReportType::Input, 0, 3},
        {"PlainMouseButtonPage", fixtures::kPlainMouse, 0, ReportType::Input, 0x09, 3},
        {"PlainMouseAxesAreNoButtons", fixtures::kPlainMouse, 0, ReportType::Input, 0x01, 0},
        {"PlainMouseHasNoFeatures", fixtures::kPlainMouse, 0, ReportType::Feature, 0, 0},
        {"KeyboardModifiersAndSixSlots", fixtures::kBootKeyboard, 0, ReportType::Input, 0, 14},
        {"KeyboardKeyPage", fixtures::kBootKeyboard, 0, ReportType::Input, 0x07, 14},
        {"KeyboardLeds", fixtures::kBootKeyboard, 0, ReportType::Output, 0, 5},
        {"KeyboardLedPage", fixtures::kBootKeyboard, 0, ReportType::Output, 0x08, 5},
        {"KeyboardNoLedsInInput", fixtures::kBootKeyboard, 0, ReportType::Input, 0x08, 0},
        {"GamingMouseButtons", fixtures::GamingMouse(), 0, ReportType::Input, 0, 5},
        {"GamingMouseVendorHasNone", fixtures::GamingMouse(), 1, ReportType::Input, 0, 0},
        {"GamingMouseVendorFeatures", fixtures::GamingMouse(), 1, ReportType::Feature, 0, 0},
    };
}

class MaxUsageListLengthTest : public testing::TestWithParam<MaxCase> {};

TEST_P(MaxUsageListLengthTest, CountsTheButtonsAReportCanHold) {
    const MaxCase& c = GetParam();
    EXPECT_EQ(MaxUsageListLength(Collection(c.Descriptor, c.Collection), c.Type, c.UsagePage), c.Expected);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, MaxUsageListLengthTest, testing::ValuesIn(MaxCases()),
                         [](const testing::TestParamInfo<MaxCase>& param) { return std::string(param.param.Name); });

TEST(MaxUsageListLength, SumsEveryReportOfTheTypeAndSkipsUsageZero) {
    // Report 1: Usage Minimum 0 .. Maximum 7 over 8 bits (bit 0 names usage 0: never on).
    // Report 2: one usage for 4 bits (the last usage repeats), and an array of 3 slots.
    const TopLevelCollection c = Collection(InApplication({
        0x05, 0x09, 0x15, 0x00, 0x25, 0x01, 0x75, 0x01,                          //
        0x85, 0x01, 0x19, 0x00, 0x29, 0x07, 0x95, 0x08, 0x81, 0x02,              // report 1
        0x85, 0x02, 0x09, 0x04, 0x95, 0x04, 0x81, 0x02, 0x75, 0x04, 0x81, 0x01,  // report 2 bits
        0x19, 0x01, 0x29, 0x0A, 0x25, 0x0A, 0x75, 0x08, 0x95, 0x03, 0x81, 0x00,  // report 2 array
    }));
    EXPECT_EQ(MaxUsageListLength(c, ReportType::Input, 0), 7U + 4U + 3U);
    EXPECT_EQ(MaxUsageListLength(c, ReportType::Input, 0x09), 14U);
    EXPECT_EQ(MaxUsageListLength(c, ReportType::Input, 0x07), 0U);
    EXPECT_EQ(MaxUsageListLength(c, static_cast<ReportType>(3), 0), 0U);
}

TEST(MaxUsageListLength, CountsOnlyTheBitsOfTheAskedPageInAMixedField) {
    // Usage (Button 1), Usage (Consumer 0xE9, extended), Usage (Button 2) over 4 bits: the fourth
    // bit repeats Button 2.
    const TopLevelCollection c = Collection(InApplication({
        0x05, 0x09, 0x09, 0x01, 0x0B, 0xE9, 0x00, 0x0C, 0x00, 0x09, 0x02,  //
        0x25, 0x01, 0x75, 0x01, 0x95, 0x04, 0x81, 0x02, 0x95, 0x04, 0x81, 0x01,
    }));
    EXPECT_EQ(MaxUsageListLength(c, ReportType::Input, 0x09), 3U);
    EXPECT_EQ(MaxUsageListLength(c, ReportType::Input, 0x0C), 1U);
    EXPECT_EQ(MaxUsageListLength(c, ReportType::Input, 0), 4U);

    const UsageListResult on = UsagesOn(c, {0x00, 0x0F});
    EXPECT_EQ(on.Status, HIDP_STATUS_SUCCESS);
    EXPECT_EQ(on.Usages, (Usages{{1, 0x09}, {0xE9, 0x0C}, {2, 0x09}, {2, 0x09}}));
}

// HidP_GetUsagesEx

TEST(GetUsagesEx, ReadsTheButtonsOfAMouseReport) {
    const TopLevelCollection mouse = Collection(fixtures::kPlainMouse);
    EXPECT_EQ(UsagesOn(mouse, {0x00, 0x05, 0x10, 0xF0, 0x01}).Usages, (Usages{{1, 0x09}, {3, 0x09}}));
    // Movement bits are not buttons.
    EXPECT_TRUE(UsagesOn(mouse, {0x00, 0xF8, 0xFF, 0xFF, 0xFF}).Usages.empty());
    EXPECT_EQ(UsagesOn(mouse, {0x00, 0xF8, 0xFF, 0xFF, 0xFF}).Status, HIDP_STATUS_SUCCESS);
}

TEST(GetUsagesEx, ReadsModifiersAndKeySlotsOfAKeyboardReport) {
    const TopLevelCollection keyboard = Collection(fixtures::kBootKeyboard);
    // Left Shift and Right Alt; reserved byte; keys A (0x04) and C (0x06), empty slots hold 0.
    const UsageListResult on = UsagesOn(keyboard, {0x00, 0x42, 0xFF, 0x04, 0x00, 0x06, 0x00, 0x00, 0x00});
    EXPECT_EQ(on.Status, HIDP_STATUS_SUCCESS);
    EXPECT_EQ(on.Usages, (Usages{{0xE1, 0x07}, {0xE6, 0x07}, {0x04, 0x07}, {0x06, 0x07}}));
    EXPECT_EQ(on.RequiredLength, 4U);
}

TEST(GetUsagesEx, ArrayValuesOutsideTheLogicalRangeNameNoUsage) {
    // Logical 1..3 over Usage 0x10..0x12, two 4-bit slots; 0 and values above 3 are empty.
    const TopLevelCollection c = Collection(InApplication({
        0x05,
        0x09,
        0x19,
        0x10,
        0x29,
        0x12,
        0x15,
        0x01,
        0x25,
        0x03,
        0x75,
        0x04,
        0x95,
        0x02,
        0x81,
        0x00,
    }));
    struct Case {
        std::uint8_t Byte;
        Usages Expected;
    };
    for (const Case& k :
         {Case{0x00, {}}, Case{0x31, {{0x10, 0x09}, {0x12, 0x09}}}, Case{0x24, {{0x11, 0x09}}}, Case{0xF4, {}}}) {
        EXPECT_EQ(UsagesOn(c, {0x00, k.Byte}).Usages, k.Expected) << "byte " << int{k.Byte};
    }
}

TEST(GetUsagesEx, SignedArrayIndicesUseTheNegativeLogicalMinimum) {
    // Logical -1..1 over Usage 1..3, one 2-bit slot: 0b11 is -1 (usage 1), 0b10 is -2 (none).
    const TopLevelCollection c = Collection(InApplication({
        0x05, 0x09, 0x19, 0x01, 0x29, 0x03, 0x15, 0xFF, 0x25, 0x01,
        0x75, 0x02, 0x95, 0x01, 0x81, 0x00, 0x75, 0x06, 0x81, 0x01,
    }));
    EXPECT_EQ(UsagesOn(c, {0x00, 0x03}).Usages, (Usages{{1, 0x09}}));
    EXPECT_EQ(UsagesOn(c, {0x00, 0x00}).Usages, (Usages{{2, 0x09}}));
    EXPECT_EQ(UsagesOn(c, {0x00, 0x01}).Usages, (Usages{{3, 0x09}}));
    EXPECT_TRUE(UsagesOn(c, {0x00, 0x02}).Usages.empty());
}

TEST(GetUsagesEx, FieldsThatStraddleBytesAreReadAtTheirBitPosition) {
    // 3 bits padding, then 10 buttons: bits 3..12.
    const TopLevelCollection c = Collection(InApplication({
        0x75, 0x03, 0x95, 0x01, 0x81, 0x01, 0x05, 0x09, 0x19, 0x01, 0x29, 0x0A, 0x25,
        0x01, 0x75, 0x01, 0x95, 0x0A, 0x81, 0x02, 0x75, 0x03, 0x95, 0x01, 0x81, 0x01,
    }));
    // Bit 3 (button 1), bit 7 (button 5), bit 8 (button 6), bit 12 (button 10); bits 0..2 and 13..15
    // are padding and ignored.
    EXPECT_EQ(UsagesOn(c, {0x00, 0x8F, 0xF1}).Usages, (Usages{{1, 0x09}, {5, 0x09}, {6, 0x09}, {10, 0x09}}));
}

TEST(GetUsagesEx, OnlyTheFieldsOfTheReportWithTheBuffersIDAreRead) {
    const TopLevelCollection c = Collection(InApplication({
        0x05, 0x09, 0x25, 0x01, 0x75, 0x01, 0x95, 0x08,                          //
        0x85, 0x01, 0x19, 0x01, 0x29, 0x08, 0x81, 0x02,                          // report 1: buttons 1..8
        0x85, 0x02, 0x19, 0x09, 0x29, 0x10, 0x81, 0x02,                          // report 2: buttons 9..16
        0x85, 0x03, 0x75, 0x08, 0x95, 0x01, 0x09, 0x01, 0x25, 0x7F, 0x81, 0x02,  // report 3: a value
    }));
    EXPECT_EQ(UsagesOn(c, {0x01, 0x81}).Usages, (Usages{{1, 0x09}, {8, 0x09}}));
    EXPECT_EQ(UsagesOn(c, {0x02, 0x81}).Usages, (Usages{{9, 0x09}, {16, 0x09}}));
    EXPECT_EQ(UsagesOn(c, {0x03, 0x81}).Status, HIDP_STATUS_INCOMPATIBLE_REPORT_ID);
    EXPECT_EQ(UsagesOn(c, {0x09, 0x81}).Status, HIDP_STATUS_INCOMPATIBLE_REPORT_ID);
}

struct StatusCase {
    const char* Name;
    std::span<const std::uint8_t> Descriptor;
    std::size_t Collection;
    ReportType Type;
    Bytes Report;
    std::size_t Capacity;
    std::uint32_t Status;
};

std::vector<StatusCase> StatusCases() {
    return {
        {"Success", fixtures::GamingMouse(), 0, ReportType::Input, {1, 0x1F, 0, 0, 0, 0, 0}, 5, HIDP_STATUS_SUCCESS},
        {"ReportShorterThanCaps",
         fixtures::GamingMouse(),
         0,
         ReportType::Input,
         {1, 0x1F, 0, 0, 0, 0},
         5,
         HIDP_STATUS_INVALID_REPORT_LENGTH},
        {"ReportLongerThanCaps",
         fixtures::GamingMouse(),
         0,
         ReportType::Input,
         {1, 0x1F, 0, 0, 0, 0, 0, 0},
         5,
         HIDP_STATUS_INVALID_REPORT_LENGTH},
        {"EmptyReport", fixtures::GamingMouse(), 0, ReportType::Input, {}, 5, HIDP_STATUS_INVALID_REPORT_LENGTH},
        {"ForeignReportID",
         fixtures::GamingMouse(),
         0,
         ReportType::Input,
         {7, 0x1F, 0, 0, 0, 0, 0},
         5,
         HIDP_STATUS_INCOMPATIBLE_REPORT_ID},
        {"IdOnADeviceWithoutIDs",
         fixtures::kPlainMouse,
         0,
         ReportType::Input,
         {1, 0x07, 0, 0, 0},
         3,
         HIDP_STATUS_INCOMPATIBLE_REPORT_ID},
        {"VendorReportHasNoButtons",
         fixtures::GamingMouse(),
         1,
         ReportType::Input,
         {7, 1, 2, 3, 4, 5, 6, 7},
         5,
         HIDP_STATUS_USAGE_NOT_FOUND},
        {"NoReportOfTheType", fixtures::kPlainMouse, 0, ReportType::Feature, {}, 5, HIDP_STATUS_USAGE_NOT_FOUND},
        {"InvalidReportType",
         fixtures::kPlainMouse,
         0,
         static_cast<ReportType>(3),
         {0, 1, 0, 0, 0},
         3,
         HIDP_STATUS_INVALID_REPORT_TYPE},
        {"MoreOnThanCapacity",
         fixtures::GamingMouse(),
         0,
         ReportType::Input,
         {1, 0x1F, 0, 0, 0, 0, 0},
         4,
         HIDP_STATUS_BUFFER_TOO_SMALL},
        {"ExactlyCapacity",
         fixtures::GamingMouse(),
         0,
         ReportType::Input,
         {1, 0x0F, 0, 0, 0, 0, 0},
         4,
         HIDP_STATUS_SUCCESS},
        {"NothingOnWithNoCapacity",
         fixtures::GamingMouse(),
         0,
         ReportType::Input,
         {1, 0, 0, 0, 0, 0, 0},
         0,
         HIDP_STATUS_SUCCESS},
        {"LedsOfAnOutputReport", fixtures::kBootKeyboard, 0, ReportType::Output, {0, 0x05}, 5, HIDP_STATUS_SUCCESS},
    };
}

class GetUsagesExStatusTest : public testing::TestWithParam<StatusCase> {};

TEST_P(GetUsagesExStatusTest, ReturnsTheStatusOfTheCase) {
    const StatusCase& c = GetParam();
    const UsageListResult result = GetUsagesEx(Collection(c.Descriptor, c.Collection), c.Type, c.Report, c.Capacity);
    EXPECT_EQ(result.Status, c.Status) << std::hex << result.Status;
    EXPECT_LE(result.Usages.size(), c.Capacity);
}

INSTANTIATE_TEST_SUITE_P(Statuses, GetUsagesExStatusTest, testing::ValuesIn(StatusCases()),
                         [](const testing::TestParamInfo<StatusCase>& param) { return std::string(param.param.Name); });

TEST(GetUsagesEx, TooSmallABufferKeepsTheFirstUsagesAndTellsHowManyAreOn) {
    const TopLevelCollection mouse = Collection(fixtures::GamingMouse());
    const UsageListResult result = GetUsagesEx(mouse, ReportType::Input, Bytes{1, 0x1D, 0, 0, 0, 0, 0}, 2);
    EXPECT_EQ(result.Status, HIDP_STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(result.Usages, (Usages{{1, 0x09}, {3, 0x09}}));
    EXPECT_EQ(result.RequiredLength, 4U);
}

// HidP_UsageListDifference

struct DifferenceCase {
    const char* Name;
    std::vector<USAGE> Previous;
    std::vector<USAGE> Current;
    std::size_t Length;
    std::vector<USAGE> Break;
    std::vector<USAGE> Make;
};

std::vector<DifferenceCase> DifferenceCases() {
    return {
        {"ReleaseAndPressInOneReport", {1, 0, 0, 0, 0}, {2, 0, 0, 0, 0}, 5, {1, 0, 0, 0, 0}, {2, 0, 0, 0, 0}},
        {"OnlyANewPress", {2, 0, 0, 0, 0}, {2, 3, 0, 0, 0}, 5, {0, 0, 0, 0, 0}, {3, 0, 0, 0, 0}},
        {"OnlyARelease", {2, 3, 0, 0, 0}, {3, 0, 0, 0, 0}, 5, {2, 0, 0, 0, 0}, {0, 0, 0, 0, 0}},
        {"NoChange", {4, 1}, {1, 4}, 2, {0, 0}, {0, 0}},
        {"SeveralKeepTheirListOrder", {5, 1, 7, 2}, {2, 9, 8, 0}, 4, {5, 1, 7, 0}, {9, 8, 0, 0}},
        {"AZeroEndsTheList", {1, 0, 5}, {0, 0, 0}, 3, {1, 0, 0}, {0, 0, 0}},
        {"OnlyLengthEntriesAreCompared", {1, 2, 3}, {3}, 2, {1, 2}, {3, 0}},
        {"ShortListsCountAsZeroFilled", {6}, {6, 7}, 4, {0, 0, 0, 0}, {7, 0, 0, 0}},
        {"ZeroLength", {1, 2}, {3}, 0, {}, {}},
    };
}

class UsageListDifferenceTest : public testing::TestWithParam<DifferenceCase> {};

TEST_P(UsageListDifferenceTest, BreaksAreReleasesAndMakesArePresses) {
    const DifferenceCase& c = GetParam();
    const UsageListChanges changes = UsageListDifference(c.Previous, c.Current, c.Length);
    EXPECT_EQ(changes.Break, c.Break);
    EXPECT_EQ(changes.Make, c.Make);
}

INSTANTIATE_TEST_SUITE_P(Lists, UsageListDifferenceTest, testing::ValuesIn(DifferenceCases()),
                         [](const testing::TestParamInfo<DifferenceCase>& param) {
                             return std::string(param.param.Name);
                         });

// The reader's button decoding, from report bytes to the reported transition: the first break
// usage, else the first make usage in the high half.
class ButtonTransitions {
public:
    explicit ButtonTransitions(TopLevelCollection collection)
        : collection_(std::move(collection)),
          length_(MaxUsageListLength(collection_, ReportType::Input, 0)),
          previous_(length_, 0) {}

    std::uint32_t Next(const Bytes& report) {
        const UsageListResult on = GetUsagesEx(collection_, ReportType::Input, report, length_);
        EXPECT_EQ(on.Status, HIDP_STATUS_SUCCESS);
        std::vector<USAGE> current(length_, 0);
        for (std::size_t i = 0; i < on.Usages.size(); ++i) {
            current[i] = on.Usages[i].Usage;
        }
        const UsageListChanges changes = UsageListDifference(previous_, current, length_);
        previous_ = current;
        if (changes.Break.at(0) != 0) {
            return changes.Break[0];
        }
        return static_cast<std::uint32_t>(changes.Make.at(0)) << 16;
    }

private:
    TopLevelCollection collection_;
    std::uint32_t length_;
    std::vector<USAGE> previous_;
};

TEST(ButtonTransitions, AReleaseWinsOverAPressInTheSameReport) {
    ButtonTransitions mouse(Collection(fixtures::GamingMouse()));
    EXPECT_EQ(mouse.Next({1, 0x01, 0, 0, 0, 0, 0}), 0x00010000U);  // button 1 pressed
    EXPECT_EQ(mouse.Next({1, 0x02, 0, 0, 0, 0, 0}), 0x00000001U);  // 1 released, 2 pressed: the release
    EXPECT_EQ(mouse.Next({1, 0x06, 0, 0, 0, 0, 0}), 0x00030000U);  // only 3 newly pressed
    EXPECT_EQ(mouse.Next({1, 0x06, 5, 0, 5, 0, 0}), 0x00000000U);  // movement only
    EXPECT_EQ(mouse.Next({1, 0x04, 0, 0, 0, 0, 0}), 0x00000002U);  // 2 released
}

}  // namespace
}  // namespace duruz::platform::hid
