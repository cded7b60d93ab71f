#include "platform/hidparse/ReportDescriptor.h"

#include <gtest/gtest.h>

#include "platform/hidparse/UsageList.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "hid/fixtures/Descriptors.h"
#include "platform/hidparse/VirtualMouseDescriptor.h"

namespace duruz::platform::hid {
namespace {

namespace fixtures = duruz::test::descriptors;
using Bytes = std::vector<std::uint8_t>;

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

Bytes Repeat(const Bytes& part, std::size_t times) {
    Bytes all;
    for (std::size_t i = 0; i < times; ++i) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// Wraps items into Usage Page (Generic Desktop), Usage (Mouse), Collection (Application) ... End.
Bytes InApplication(const Bytes& items) {
    return Concat({{0x05, 0x01, 0x09, 0x02, 0xA1, 0x01}, items, {0xC0}});
}

ReportDescriptor ParseOk(std::span<const std::uint8_t> bytes) {
    ParseResult result = ParseReportDescriptor(bytes);
    EXPECT_TRUE(result) << "error at " << result.Error.Offset << ": " << result.Error.Reason;
    return result.Descriptor.value_or(ReportDescriptor{});
}

struct ExpectedCollection {
    USAGE UsagePage;
    USAGE Usage;
    std::vector<ReportInfo> Input;
    std::vector<ReportInfo> Output;
    std::vector<ReportInfo> Feature;
    std::uint16_t InputLength;
    std::uint16_t OutputLength;
    std::uint16_t FeatureLength;
};

struct FixtureCase {
    const char* Name;
    std::span<const std::uint8_t> Descriptor;
    bool UsesReportIDs;
    std::vector<ExpectedCollection> Collections;
};

std::vector<ExpectedCollection> GamingMouseCollections() {
    return {{0x0001, 0x0002, {{1, 7}}, {}, {}, 7, 0, 0},
            {0xFFA0, 0x0001, {{7, 8}, {8, 8}}, {}, {{2, 16}, {3, 64}, {4, 256}, {5, 1024}, {6, 2048}}, 8, 0, 2048}};
}

std::vector<FixtureCase> FixtureCases() {
    static const std::vector<std::uint8_t> paddedGamingMouse = fixtures::GamingMouseWithTrailingPad();
    return {
        {"PlainMouse", fixtures::kPlainMouse, false, {{0x0001, 0x0002, {{0, 5}}, {}, {}, 5, 0, 0}}},
        {"BootKeyboard", fixtures::kBootKeyboard, false, {{0x0001, 0x0006, {{0, 9}}, {{0, 2}}, {}, 9, 2, 0}}},
        {"GamingMouse", fixtures::GamingMouse(), true, GamingMouseCollections()},
        {"GamingMouseWithTrailingPad", paddedGamingMouse, true, GamingMouseCollections()},
        {"GamepadWithTrailingPad",
         fixtures::kGamepadWithTrailingPad,
         false,
         {{0x0001, 0x0005, {{0, 5}}, {}, {}, 5, 0, 0}}},
        {"VendorPhysicalWithReservedItems",
         fixtures::kVendorPhysicalWithReservedItems,
         true,
         {{0xFF00, 0x0001, {}, {}, {{5, 9}}, 0, 0, 9}}},
        {"VendorReportsOfTwoLengths",
         fixtures::kVendorReportsOfTwoLengths,
         true,
         {{0xFFA0, 0x0001, {{7, 3}, {9, 5}}, {}, {{2, 16}, {4, 40}}, 5, 0, 40}}},
    };
}

class FixtureTest : public testing::TestWithParam<FixtureCase> {};

TEST_P(FixtureTest, CollectionsReportsAndCaps) {
    const FixtureCase& c = GetParam();
    const ReportDescriptor descriptor = ParseOk(c.Descriptor);
    EXPECT_EQ(descriptor.UsesReportIDs, c.UsesReportIDs);
    ASSERT_EQ(descriptor.Collections.size(), c.Collections.size());
    for (std::size_t i = 0; i < c.Collections.size(); ++i) {
        SCOPED_TRACE("collection " + std::to_string(i));
        const TopLevelCollection& got = descriptor.Collections[i];
        const ExpectedCollection& want = c.Collections[i];
        EXPECT_EQ(got.UsagePage, want.UsagePage);
        EXPECT_EQ(got.Usage, want.Usage);
        EXPECT_EQ(got.UsesReportIDs, c.UsesReportIDs);
        EXPECT_EQ(got.ReportsOf(ReportType::Input), want.Input);
        EXPECT_EQ(got.ReportsOf(ReportType::Output), want.Output);
        EXPECT_EQ(got.ReportsOf(ReportType::Feature), want.Feature);
        const platform::HidCaps caps = got.Caps();
        EXPECT_EQ(caps.UsagePage, want.UsagePage);
        EXPECT_EQ(caps.Usage, want.Usage);
        EXPECT_EQ(caps.InputReportByteLength, want.InputLength);
        EXPECT_EQ(caps.OutputReportByteLength, want.OutputLength);
        EXPECT_EQ(caps.FeatureReportByteLength, want.FeatureLength);
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FixtureTest, testing::ValuesIn(FixtureCases()),
                         [](const testing::TestParamInfo<FixtureCase>& param) {
                             return std::string(param.param.Name);
                         });

struct ExpectedButtons {
    std::uint8_t ReportID;
    std::uint32_t BitPosition;
    std::uint32_t ReportSize;
    std::uint32_t ReportCount;
    bool IsArray;
    std::int64_t LogicalMinimum;
    std::int64_t LogicalMaximum;
    std::vector<UsageRange> Usages;
};

void ExpectButtons(const std::vector<ButtonField>& got, const std::vector<ExpectedButtons>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE("field " + std::to_string(i));
        EXPECT_EQ(got[i].ReportID, want[i].ReportID);
        EXPECT_EQ(got[i].BitPosition, want[i].BitPosition);
        EXPECT_EQ(got[i].ReportSize, want[i].ReportSize);
        EXPECT_EQ(got[i].ReportCount, want[i].ReportCount);
        EXPECT_EQ(got[i].IsArray, want[i].IsArray);
        EXPECT_EQ(got[i].LogicalMinimum, want[i].LogicalMinimum);
        EXPECT_EQ(got[i].LogicalMaximum, want[i].LogicalMaximum);
        EXPECT_EQ(got[i].Usages, want[i].Usages);
    }
}

TEST(ReportDescriptorButtons, FixturesCarryTheirButtonFieldsOnly) {
    const ReportDescriptor mouse = ParseOk(fixtures::kPlainMouse);
    ExpectButtons(mouse.Collections[0].ButtonsOf(ReportType::Input), {{0, 0, 1, 3, false, 0, 1, {{0x09, 1, 3}}}});

    const ReportDescriptor keyboard = ParseOk(fixtures::kBootKeyboard);
    const TopLevelCollection& kb = keyboard.Collections[0];
    ExpectButtons(kb.ButtonsOf(ReportType::Input),
                  {{0, 0, 1, 8, false, 0, 1, {{0x07, 0xE0, 0xE7}}}, {0, 16, 8, 6, true, 0, 101, {{0x07, 0x00, 0x65}}}});
    ExpectButtons(kb.ButtonsOf(ReportType::Output), {{0, 0, 1, 5, false, 0, 1, {{0x08, 1, 5}}}});

    const ReportDescriptor gaming = ParseOk(fixtures::GamingMouse());
    ExpectButtons(gaming.Collections[0].ButtonsOf(ReportType::Input), {{1, 0, 1, 5, false, 0, 1, {{0x09, 1, 5}}}});
    // The vendor reports are byte values, not buttons.
    for (std::size_t type = 0; type < kReportTypeCount; ++type) {
        EXPECT_TRUE(gaming.Collections[1].Buttons[type].empty());
    }
}

TEST(ReportDescriptorVirtualMouse, DeclaredLayoutMatchesTheDescriptor) {
    const ReportDescriptor gaming = ParseOk(VirtualMouseReportDescriptor());
    ASSERT_EQ(gaming.Collections.size(), 2U);
    const TopLevelCollection& mouse = gaming.Collections[0];
    const TopLevelCollection& vendor = gaming.Collections[1];
    EXPECT_EQ(mouse.UsagePage, kVirtualMouseUsagePage);
    EXPECT_EQ(mouse.Usage, kVirtualMouseUsage);
    EXPECT_EQ(mouse.ReportByteLengthOf(ReportType::Input, kVirtualMousePointerReport.ReportID),
              kVirtualMousePointerReport.ByteLength);
    EXPECT_EQ(MaxUsageListLength(mouse, ReportType::Input, 0x09), kVirtualMouseButtonCount);
    EXPECT_EQ(vendor.UsagePage, kVirtualMouseVendorUsagePage);
    EXPECT_EQ(vendor.Usage, kVirtualMouseVendorUsage);
    for (const VirtualMouseReport& report : {kVirtualMouseKeyReport, kVirtualMouseEventReport}) {
        EXPECT_EQ(vendor.ReportByteLengthOf(ReportType::Input, report.ReportID), report.ByteLength);
    }
    ASSERT_EQ(vendor.ReportsOf(ReportType::Feature).size(), kVirtualMouseFeatureReports.size());
    for (const VirtualMouseReport& report : kVirtualMouseFeatureReports) {
        EXPECT_EQ(vendor.ReportByteLengthOf(ReportType::Feature, report.ReportID), report.ByteLength)
            << "feature report " << int{report.ReportID};
    }
}

// Items whose meaning is easy to get subtly wrong.

TEST(ReportDescriptorItems, LogicalMaximumIsUnsignedWhenTheMinimumIsNotNegative) {
    const Bytes bytes = InApplication(
        {0x05, 0x07, 0x19, 0x00, 0x2A, 0xFF, 0x00, 0x15, 0x00, 0x25, 0xFF, 0x75, 0x08, 0x95, 0x01, 0x81, 0x00});
    const ReportDescriptor d = ParseOk(bytes);
    ExpectButtons(d.Collections[0].ButtonsOf(ReportType::Input), {{0, 0, 8, 1, true, 0, 255, {{0x07, 0, 0xFF}}}});
}

TEST(ReportDescriptorItems, LogicalRangeIsSignedWhenTheMinimumIsNegative) {
    const Bytes bytes = InApplication(
        {0x05, 0x09, 0x09, 0x01, 0x15, 0xFF, 0x25, 0x00, 0x75, 0x01, 0x95, 0x01, 0x81, 0x02, 0x75, 0x07, 0x81, 0x01});
    const ReportDescriptor d = ParseOk(bytes);
    ExpectButtons(d.Collections[0].ButtonsOf(ReportType::Input), {{0, 0, 1, 1, false, -1, 0, {{0x09, 1, 1}}}});
}

// Logical Minimum and Maximum are signed in every item size; a negative minimum makes the maximum
// signed too, whether it takes one, two or four bytes.
TEST(ReportDescriptorItems, LogicalRangesAreSignExtendedFromEveryItemSize) {
    struct Case {
        const char* what;
        Bytes range;
        std::int64_t minimum;
        std::int64_t maximum;
    };
    const std::vector<Case> cases = {
        {"one byte", {0x15, 0x80, 0x25, 0x7F}, -128, 127},
        {"two bytes", {0x16, 0x00, 0x80, 0x26, 0xFF, 0x7F}, -32768, 32767},
        {"four bytes", {0x17, 0x00, 0x00, 0x00, 0x80, 0x27, 0xFF, 0xFF, 0xFF, 0x7F}, INT32_MIN, INT32_MAX},
        {"two-byte minimum of -1, one-byte maximum of -1", {0x16, 0xFF, 0xFF, 0x25, 0xFF}, -1, -1},
        {"four-byte minimum of -2, two-byte maximum of -1", {0x17, 0xFE, 0xFF, 0xFF, 0xFF, 0x26, 0xFF, 0xFF}, -2, -1},
        {"non-negative two-byte minimum keeps the maximum unsigned", {0x16, 0x00, 0x00, 0x26, 0xFF, 0xFF}, 0, 65535},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes bytes = InApplication(
            Concat({{0x05, 0x09, 0x09, 0x01}, c.range, {0x75, 0x01, 0x95, 0x01, 0x81, 0x02, 0x75, 0x07, 0x81, 0x01}}));
        const ReportDescriptor d = ParseOk(bytes);
        ExpectButtons(d.Collections[0].ButtonsOf(ReportType::Input),
                      {{0, 0, 1, 1, false, c.minimum, c.maximum, {{0x09, 1, 1}}}});
    }
}

TEST(ReportDescriptorItems, ExtendedUsagesCarryTheirOwnPage) {
    // Usage Page (Button), then a 4-byte usage on the consumer page, then a short one.
    const Bytes bytes = InApplication({0x05, 0x09, 0x0B, 0xE9, 0x00, 0x0C, 0x00, 0x09, 0x02, 0x1B, 0x01, 0x00,
                                       0x07, 0x00, 0x2B, 0x03, 0x00, 0x07, 0x00, 0x15, 0x00, 0x25, 0x01, 0x75,
                                       0x01, 0x95, 0x05, 0x81, 0x02, 0x75, 0x03, 0x95, 0x01, 0x81, 0x01});
    const ReportDescriptor d = ParseOk(bytes);
    ExpectButtons(d.Collections[0].ButtonsOf(ReportType::Input),
                  {{0, 0, 1, 5, false, 0, 1, {{0x0C, 0xE9, 0xE9}, {0x09, 2, 2}, {0x07, 1, 3}}}});
}

TEST(ReportDescriptorItems, ShortUsagesTakeThePageInForceAtTheMainItem) {
    // Usage (1) written before Usage Page (Button): the page still applies.
    const Bytes bytes =
        InApplication({0x09, 0x01, 0x05, 0x09, 0x15, 0x00, 0x25, 0x01, 0x75, 0x01, 0x95, 0x08, 0x81, 0x02});
    const ReportDescriptor d = ParseOk(bytes);
    ExpectButtons(d.Collections[0].ButtonsOf(ReportType::Input), {{0, 0, 1, 8, false, 0, 1, {{0x09, 1, 1}}}});
}

TEST(ReportDescriptorItems, PushAndPopRestoreTheGlobals) {
    // Report Size 8, Report Count 2; Push; Report Size 32, Report Count 4; Pop; Input: 2 bytes.
    const Bytes bytes =
        InApplication({0x75, 0x08, 0x95, 0x02, 0xA4, 0x75, 0x20, 0x95, 0x04, 0xB4, 0x09, 0x30, 0x81, 0x02});
    const ReportDescriptor d = ParseOk(bytes);
    EXPECT_EQ(d.Collections[0].ByteLengthOf(ReportType::Input), 3);
}

TEST(ReportDescriptorItems, PopAlsoRestoresTheReportID) {
    const Bytes bytes =
        InApplication({0x85, 0x01, 0x75, 0x08, 0x95, 0x01, 0xA4, 0x85, 0x02, 0x95, 0x03, 0x81, 0x02, 0xB4, 0x81, 0x02});
    const ReportDescriptor d = ParseOk(bytes);
    EXPECT_EQ(d.Collections[0].ReportsOf(ReportType::Input), (std::vector<ReportInfo>{{1, 2}, {2, 4}}));
}

TEST(ReportDescriptorItems, LongItemsAreSkipped) {
    // A long item in front and one inside the collection, with data bytes that look like items.
    const Bytes longItem = {0xFE, 0x03, 0x10, 0xC0, 0xC0, 0xA1};
    const Bytes plain(std::begin(fixtures::kPlainMouse), std::end(fixtures::kPlainMouse));
    Bytes bytes = Concat({longItem, plain});
    bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(longItem.size() + 6), longItem.begin(), longItem.end());
    const ReportDescriptor d = ParseOk(bytes);
    ASSERT_EQ(d.Collections.size(), 1U);
    EXPECT_EQ(d.Collections[0].Caps().InputReportByteLength, 5);
    EXPECT_EQ(d.Collections[0].ButtonsOf(ReportType::Input).size(), 1U);
}

TEST(ReportDescriptorItems, OnlyTheFirstUsageOfADelimitedSetCounts) {
    // Delimiter (open), Usage (1), Usage (2), Delimiter (close), Usage (3): buttons 1 and 3.
    const Bytes bytes = InApplication({0x05, 0x09, 0xA9, 0x01, 0x09, 0x01, 0x09, 0x02, 0xA9, 0x00,
                                       0x09, 0x03, 0x75, 0x01, 0x95, 0x02, 0x25, 0x01, 0x81, 0x02});
    const ReportDescriptor d = ParseOk(bytes);
    ExpectButtons(d.Collections[0].ButtonsOf(ReportType::Input),
                  {{0, 0, 1, 2, false, 0, 1, {{0x09, 1, 1}, {0x09, 3, 3}}}});
}

TEST(ReportDescriptorItems, ReportsAreSplitByTypeAndIdAndAddUpAcrossNestedCollections) {
    const Bytes bytes = InApplication({0x85, 0x03, 0x75, 0x08, 0x95, 0x02, 0x81, 0x02,    // input 3: 2 bytes
                                       0xA1, 0x00, 0x95, 0x03, 0x81, 0x02, 0xC0,          // input 3: +3 bytes
                                       0x85, 0x04, 0x95, 0x09, 0x81, 0x02,                // input 4: 9 bytes
                                       0x75, 0x01, 0x95, 0x03, 0x91, 0x02,                // output 4: 3 bits
                                       0x85, 0x03, 0x75, 0x08, 0x95, 0x20, 0xB1, 0x02});  // feature 3: 32 bytes
    const ReportDescriptor d = ParseOk(bytes);
    const TopLevelCollection& c = d.Collections[0];
    EXPECT_EQ(c.ReportsOf(ReportType::Input), (std::vector<ReportInfo>{{3, 6}, {4, 10}}));
    EXPECT_EQ(c.ReportsOf(ReportType::Output), (std::vector<ReportInfo>{{4, 2}}));
    EXPECT_EQ(c.ReportsOf(ReportType::Feature), (std::vector<ReportInfo>{{3, 33}}));
    EXPECT_EQ(c.Caps().InputReportByteLength, 10);
    EXPECT_EQ(c.Caps().OutputReportByteLength, 2);
    EXPECT_EQ(c.Caps().FeatureReportByteLength, 33);
}

TEST(ReportDescriptorItems, AReportIdMayServeTwoCollectionsOnlyForDifferentReportTypes) {
    const Bytes inputInOne = {0x09, 0x01, 0xA1, 0x01, 0x85, 0x01, 0x75, 0x08, 0x95, 0x01, 0x81, 0x02, 0xC0};
    const Bytes featureInOther = {0x09, 0x02, 0xA1, 0x01, 0x85, 0x01, 0x75, 0x08, 0x95, 0x04, 0xB1, 0x02, 0xC0};
    const ReportDescriptor d = ParseOk(Concat({inputInOne, featureInOther}));
    ASSERT_EQ(d.Collections.size(), 2U);
    EXPECT_EQ(d.Collections[0].Caps().InputReportByteLength, 2);
    EXPECT_EQ(d.Collections[0].Caps().FeatureReportByteLength, 0);
    EXPECT_EQ(d.Collections[1].Caps().InputReportByteLength, 0);
    EXPECT_EQ(d.Collections[1].Caps().FeatureReportByteLength, 5);
}

// What the kernel passes over is passed over here too, listed by offset, and the rest of the
// descriptor counts as if the item were not there.

struct SkippedCase {
    const char* Name;
    Bytes Descriptor;
    std::vector<SkippedItem> Skipped;
};

std::vector<SkippedCase> SkippedCases() {
    const Bytes app = {0x05, 0x01, 0x09, 0x02, 0xA1, 0x01};          // 6 bytes, collection open
    const Bytes field = {0x75, 0x08, 0x95, 0x01, 0x81, 0x02, 0xC0};  // one input byte, then End Collection
    return {
        {"PaddingByteAtTheEnd", Concat({app, field, {0x00}}), {{13, "unknown main item 0x00"}}},
        {"PaddingBytesBeforeAndInside",
         Concat({{0x00}, app, {0x00}, field}),
         {{0, "unknown main item 0x00"}, {7, "unknown main item 0x00"}}},
        {"ReservedItemTypes",
         Concat({app, {0x0C, 0x0D, 0x01, 0xFF, 0x12, 0x34, 0x56, 0x78}, field}),
         {{6, "reserved item 0x0C"}, {7, "reserved item 0x0D"}, {9, "reserved item 0xFF"}}},
        {"UnknownMainItemWithData", Concat({app, {0xD1, 0x05}, field}), {{6, "unknown main item 0xD1"}}},
        {"UnknownGlobalAndLocalTags",
         Concat({app, {0xC4, 0xF5, 0x01, 0x68, 0xB9, 0x02}, field}),
         {{6, "unknown global item 0xC4"},
          {7, "unknown global item 0xF5"},
          {9, "unknown local item 0x68"},
          {10, "unknown local item 0xB9"}}},
        // Physical range, unit, designators and strings are known items without a bearing on reports.
        {"KnownItemsThatCarryNothingAreNoSkip",
         Concat({app, {0x35, 0x00, 0x45, 0x7F, 0x55, 0x0E, 0x65, 0x11, 0x39, 0x01, 0x79, 0x02}, field}),
         {}},
    };
}

class SkippedTest : public testing::TestWithParam<SkippedCase> {};

TEST_P(SkippedTest, IsListedAndTheReportsStayAsTheyAre) {
    const SkippedCase& c = GetParam();
    const ReportDescriptor d = ParseOk(c.Descriptor);
    EXPECT_EQ(d.Skipped, c.Skipped);
    ASSERT_EQ(d.Collections.size(), 1U);
    EXPECT_EQ(d.Collections[0].UsagePage, 0x0001);
    EXPECT_EQ(d.Collections[0].Usage, 0x0002);
    EXPECT_EQ(d.Collections[0].ReportsOf(ReportType::Input), (std::vector<ReportInfo>{{0, 2}}));
}

INSTANTIATE_TEST_SUITE_P(Skipped, SkippedTest, testing::ValuesIn(SkippedCases()),
                         [](const testing::TestParamInfo<SkippedCase>& param) {
                             return std::string(param.param.Name);
                         });

TEST(ReportDescriptorSkipped, AnUnknownMainItemEndsTheLocalsOfTheItemsBeforeIt) {
    // Usage (Button 1) belongs to the padding byte, as the kernel has it: the buttons name none.
    const ReportDescriptor d =
        ParseOk(InApplication({0x05, 0x09, 0x09, 0x01, 0x00, 0x75, 0x01, 0x95, 0x08, 0x81, 0x02}));
    EXPECT_TRUE(d.Collections[0].ButtonsOf(ReportType::Input).empty());
}

TEST(ReportDescriptorSkipped, TopLevelCollectionsOfEveryTypeAreInterfaces) {
    for (const std::uint8_t type : {0x00, 0x02, 0x03, 0x04, 0x05, 0x06, 0x80, 0xFF}) {
        SCOPED_TRACE(int{type});
        const ReportDescriptor d =
            ParseOk(Bytes{0x05, 0x0C, 0x09, 0x01, 0xA1, type, 0x75, 0x08, 0x95, 0x02, 0x81, 0x02, 0xC0});
        ASSERT_EQ(d.Collections.size(), 1U);
        EXPECT_EQ(d.Collections[0].UsagePage, 0x000C);
        EXPECT_EQ(d.Collections[0].Caps().InputReportByteLength, 3);
        EXPECT_TRUE(d.Skipped.empty());
    }
}

TEST(ReportDescriptorSkipped, TheDebugLineNamesTheFirstFewAndCountsTheRest) {
    EXPECT_EQ(DescribeSkippedItems({}), "");
    EXPECT_EQ(DescribeSkippedItems(std::vector<SkippedItem>{{140, "unknown main item 0x00"}}),
              "skipped 1 item: unknown main item 0x00 at 140");
    const std::vector<SkippedItem> many(7, SkippedItem{3, "reserved item 0x0C"});
    EXPECT_EQ(DescribeSkippedItems(many),
              "skipped 7 items: reserved item 0x0C at 3, reserved item 0x0C at 3, reserved item 0x0C at 3, "
              "reserved item 0x0C at 3, and 3 more");
}

// The fuzz corpus is made of the fixtures: each fixture is a corpus file of its name, and no file
// is anything else. DURUZ_WRITE_CORPUS=1 writes the files from the fixtures instead.
TEST(ReportDescriptorCorpus, TheFuzzCorpusIsTheFixtures) {
    const std::filesystem::path corpus = std::filesystem::path(DURUZ_FUZZ_CORPUS_DIR) / "report_descriptor";
    const char* write = std::getenv("DURUZ_WRITE_CORPUS");
    std::set<std::string> expected;
    for (const fixtures::NamedDescriptor& fixture : fixtures::AllFixtures()) {
        const std::string name = std::string(fixture.Name) + ".bin";
        expected.insert(name);
        if (write != nullptr && std::string_view(write) == "1") {
            std::ofstream(corpus / name, std::ios::binary)
                .write(reinterpret_cast<const char*>(fixture.Bytes.data()),
                       static_cast<std::streamsize>(fixture.Bytes.size()));
        }
        std::ifstream in(corpus / name, std::ios::binary);
        const Bytes stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(stored, fixture.Bytes) << name << " differs from its fixture; DURUZ_WRITE_CORPUS=1 rewrites it";
        EXPECT_TRUE(ParseReportDescriptor(fixture.Bytes)) << name;
    }
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        EXPECT_TRUE(expected.contains(entry.path().filename().string()))
            << entry.path() << " is no fixture of tests/hid/fixtures/Descriptors.h";
    }
}

TEST(ReportDescriptorLimits, TheLongestReportTheBusAllowsIsAccepted) {
    // 65534 data bytes + the ID byte = 65535.
    const ReportDescriptor d = ParseOk(InApplication({0x75, 0x08, 0x96, 0xFE, 0xFF, 0xB1, 0x02}));
    EXPECT_EQ(d.Collections[0].Caps().FeatureReportByteLength, 65535);
}

// Malformed descriptors: each is refused with a reason at the offending item, never a crash.

struct MalformedCase {
    const char* Name;
    Bytes Descriptor;
    std::size_t Offset;
    const char* ReasonPart;
};

Bytes Nested(std::size_t depth) {
    Bytes bytes = {0x05, 0x01, 0x09, 0x02};
    for (std::size_t i = 0; i < depth; ++i) {
        bytes.insert(bytes.end(), {0xA1, 0x01});
    }
    bytes.insert(bytes.end(), depth, 0xC0);
    return bytes;
}

std::vector<MalformedCase> MalformedCases() {
    const Bytes app = {0x05, 0x01, 0x09, 0x02, 0xA1, 0x01};  // 6 bytes, collection open
    const Bytes oneByteField = {0x75, 0x08, 0x95, 0x01};     // Report Size 8, Report Count 1
    std::vector<MalformedCase> cases = {
        {"ZeroLength", {}, 0, "empty"},
        {"TruncatedShortItem", Concat({app, {0xC0, 0x26, 0xFF}}), 7, "truncated"},
        {"TruncatedFourByteItem", {0x05, 0x01, 0x17, 0x01, 0x02}, 2, "truncated"},
        {"TruncatedLongItemHeader", Concat({app, {0xC0, 0xFE, 0x04}}), 7, "truncated"},
        {"TruncatedLongItemData", Concat({app, {0xC0, 0xFE, 0x04, 0x10, 0x01, 0x02}}), 7, "truncated"},
        {"EndCollectionWithoutCollection", {0x05, 0x01, 0xC0}, 2, "End Collection"},
        {"UnterminatedCollection", Concat({app, oneByteField, {0x81, 0x02}}), 12, "not closed"},
        {"HugeReportCount", Concat({app, {0x75, 0x08, 0x97, 0xFF, 0xFF, 0xFF, 0xFF, 0x81, 0x02, 0xC0}}), 13, "longer"},
        {"HugeReportSize", Concat({app, {0x77, 0xFF, 0xFF, 0xFF, 0xFF, 0x95, 0x02, 0xB1, 0x02, 0xC0}}), 13, "longer"},
        {"ReportsAddingUpPastTheLimit", Concat({app, {0x75, 0x08, 0x96, 0x00, 0x80, 0x81, 0x02, 0x81, 0x02, 0xC0}}), 13,
         "longer"},
        {"DeepNesting", Nested(kMaxCollectionDepth + 1), 4 + 2 * kMaxCollectionDepth, "nested"},
        {"PopWithoutPush", Concat({app, {0xB4, 0xC0}}), 6, "Pop without Push"},
        {"PushTooDeep", Concat({app, Repeat({0xA4}, kMaxPushDepth + 1), {0xC0}}), 6 + kMaxPushDepth, "Push"},
        {"ReportIDZero", Concat({app, {0x85, 0x00, 0xC0}}), 6, "report ID"},
        {"ReportIDWiderThanAByte", Concat({app, {0x86, 0x00, 0x01, 0xC0}}), 6, "report ID"},
        {"DataOutsideAnyCollection", Concat({oneByteField, {0x81, 0x02}}), 4, "outside"},
        {"NoTopLevelCollection", {0x05, 0x01, 0x09, 0x02}, 4, "no top-level collection"},
        {"OnlyAPaddingByte", {0x00}, 1, "no top-level collection"},
        {"UsageMinimumWithoutMaximum", Concat({app, {0x19, 0x01}, oneByteField, {0x81, 0x02, 0xC0}}), 12,
         "Usage Minimum"},
        {"UsageMinimumAboveMaximum", Concat({app, {0x19, 0x05, 0x29, 0x01}, oneByteField, {0x81, 0x02, 0xC0}}), 14,
         "above"},
        {"UsageRangeOverTwoPages",
         Concat({app, {0x1B, 0x01, 0x00, 0x09, 0x00, 0x2B, 0x05, 0x00, 0x07, 0x00}, oneByteField, {0x81, 0x02, 0xC0}}),
         20, "two usage pages"},
        {"ReportsWithAndWithoutID", Concat({app, oneByteField, {0x81, 0x02, 0x85, 0x01, 0x81, 0x02, 0xC0}}), 14,
         "with and without"},
        {"ReportIDInTwoCollections",
         Concat({app, {0x85, 0x01}, oneByteField, {0x81, 0x02, 0xC0}, app, {0x81, 0x02, 0xC0}}), 21, "two collections"},
        {"ArrayElementWiderThan32Bits",
         Concat({app, {0x09, 0x01, 0x26, 0xFF, 0x00, 0x75, 0x21, 0x95, 0x01, 0x81, 0x00, 0xC0}}), 15, "32 bits"},
        {"NestedDelimiter", Concat({app, {0xA9, 0x01, 0xA9, 0x01, 0xC0}}), 8, "delimiter"},
        {"DelimiterClosedUnopened", Concat({app, {0xA9, 0x00, 0xC0}}), 6, "delimiter"},
        {"DelimiterOfAnotherValue", Concat({app, {0xA9, 0x02, 0xC0}}), 6, "bad delimiter"},
        {"DelimiterOpenAtTheDataItem", Concat({app, {0xA9, 0x01, 0x09, 0x01}, oneByteField, {0x81, 0x02, 0xC0}}), 14,
         "delimiter not closed"},
        {"DelimiterOpenAtACollection", Concat({app, {0xA9, 0x01, 0x09, 0x01, 0xA1, 0x00, 0xC0, 0xC0}}), 10,
         "delimiter not closed"},
        {"UsageMaximumWithoutMinimum", Concat({app, {0x29, 0x05}, oneByteField, {0x81, 0x02, 0xC0}}), 12,
         "Usage Maximum without"},
        {"UsagePageWiderThan16Bits", Concat({app, {0x07, 0x00, 0x00, 0x01, 0x00, 0xC0}}), 6, "usage page"},
        {"DescriptorTooLong", Concat({app, Repeat({0xA4, 0xB4}, 32765), {0xC0}}), 0, "longer"},
        {"TooManyTopLevelCollections", Repeat({0xA1, 0x01, 0xC0}, kMaxTopLevelCollections + 1),
         3 * kMaxTopLevelCollections, "top-level"},
        {"TooManyCollections", Concat({app, Repeat({0xA1, 0x02, 0xC0}, kMaxCollections), {0xC0}}),
         6 + 3 * (kMaxCollections - 1), "too many collections"},
        {"TooManyUsagesBeforeOneItem", Concat({app, Repeat({0x09, 0x01}, kMaxLocalUsages + 1), {0xC0}}),
         6 + 2 * kMaxLocalUsages, "usages"},
        {"TooManyButtonsInOneCollection", Concat({app, {0x05, 0x09, 0x09, 0x01, 0x25, 0x01, 0x75, 0x01, 0x96, 0xFF,
                                                        0xFF, 0x81, 0x02, 0x09, 0x01, 0x95, 0x01, 0x81, 0x02, 0xC0}}),
         23, "button usages"},
    };
    return cases;
}

class MalformedTest : public testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedTest, IsRefusedWithAReasonAtTheOffendingItem) {
    const MalformedCase& c = GetParam();
    const ParseResult result = ParseReportDescriptor(c.Descriptor);
    ASSERT_FALSE(result);
    EXPECT_FALSE(result.Descriptor.has_value());
    EXPECT_EQ(result.Error.Offset, c.Offset) << result.Error.Reason;
    EXPECT_NE(result.Error.Reason.find(c.ReasonPart), std::string::npos) << result.Error.Reason;
}

INSTANTIATE_TEST_SUITE_P(Malformed, MalformedTest, testing::ValuesIn(MalformedCases()),
                         [](const testing::TestParamInfo<MalformedCase>& param) {
                             return std::string(param.param.Name);
                         });

TEST(ReportDescriptorLimits, EveryTruncationOfTheFixturesIsRefusedOrLosesItsLastCollections) {
    // A copy of exactly the cut length, so that reading past it is caught by the sanitizers. Cut
    // inside a collection, the descriptor is refused; cut between two, the first ones remain.
    for (const std::span<const std::uint8_t> full :
         {std::span<const std::uint8_t>(fixtures::kPlainMouse), std::span<const std::uint8_t>(fixtures::kBootKeyboard),
          fixtures::GamingMouse()}) {
        const std::size_t collections = ParseOk(full).Collections.size();
        for (std::size_t length = 0; length < full.size(); ++length) {
            const Bytes cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(length));
            const ParseResult result = ParseReportDescriptor(cut);
            if (result) {
                EXPECT_LT(result.Descriptor->Collections.size(), collections) << "cut at " << length;
            } else {
                EXPECT_LE(result.Error.Offset, length);
                EXPECT_FALSE(result.Error.Reason.empty());
            }
        }
    }
}

}  // namespace
}  // namespace duruz::platform::hid
