#include "profiles/ProfileRecords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>

#include "profiles/ProfileDateTime.h"

namespace duruz {
namespace {

// No hidden padding anywhere: every byte of these records is a named field, so a byte copy and a
// member-wise copy agree. (The header holds a double, which the trait excludes by definition.)
static_assert(std::has_unique_object_representations_v<TMOUSECONFIGINFO>);
static_assert(std::has_unique_object_representations_v<TBUTTONFUNCINFO>);
static_assert(std::has_unique_object_representations_v<TCOMBOKEYINFO>);
static_assert(std::has_unique_object_representations_v<TMACROKEYINFOLIST>);
static_assert(std::has_unique_object_representations_v<TMACROINFOLIST_TO_DEVICE>);
static_assert(std::has_unique_object_representations_v<TProfileSettingGroup>);
static_assert(std::has_unique_object_representations_v<TALLGAMESINFO>);
static_assert(StoredRecord<TMouseProfileInfo> && StoredRecord<TProfileSettingGroup> && StoredRecord<TALLGAMESINFO> &&
              StoredRecord<TMACROKEYINFO>);

std::u16string ReadUnits(std::span<const std::uint8_t> bytes) {
    std::u16string units;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        units.push_back(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
    }
    return units;
}

template <std::size_t Units>
std::u16string FieldUnits(const TUtf16Text<Units>& field) {
    return ReadUnits(field.Bytes);
}

// --- Text fields --------------------------------------------------------------------------------

TEST(ProfileRecordTextTest, FileNameHoldsTwentyCharactersButNotTwentyOne) {
    TProfileSetting setting{};
    const std::string twenty = "QVProfileLongName.pf";  // 20 characters
    ASSERT_EQ(twenty.size(), 20u);

    EXPECT_TRUE(WriteText(setting.FileName, twenty));
    EXPECT_EQ(ReadText(setting.FileName), twenty);

    EXPECT_FALSE(WriteText(setting.FileName, twenty + "d"));
    EXPECT_EQ(ReadText(setting.FileName), twenty);
    EXPECT_EQ(FieldUnits(setting.FileName).back(), u'\0') << "the last unit stays the terminator";
}

TEST(ProfileRecordTextTest, LongTextStaysInsideItsFieldAndLeavesNeighboursAlone) {
    TProfileSetting setting{};
    std::memset(setting.RegistryFolder.Bytes, 0x5A, sizeof setting.RegistryFolder.Bytes);
    std::memset(setting.MacroFolder.Bytes, 0xA5, sizeof setting.MacroFolder.Bytes);

    EXPECT_FALSE(WriteText(setting.FileName, std::string(500, 'x')));

    EXPECT_EQ(ReadText(setting.FileName), std::string(20, 'x'));
    EXPECT_TRUE(std::all_of(std::begin(setting.RegistryFolder.Bytes), std::end(setting.RegistryFolder.Bytes),
                            [](std::uint8_t b) { return b == 0x5A; }));
    EXPECT_TRUE(std::all_of(std::begin(setting.MacroFolder.Bytes), std::end(setting.MacroFolder.Bytes),
                            [](std::uint8_t b) { return b == 0xA5; }));
}

TEST(ProfileRecordTextTest, ShorterTextZeroesEverythingAfterItsTerminator) {
    TCOMBOKEYINFO combo{};
    std::memset(combo.ComboKeyText.Bytes, 0xEE, sizeof combo.ComboKeyText.Bytes);

    ASSERT_TRUE(WriteText(combo.ComboKeyText, "NEW TAB"));

    const std::u16string units = FieldUnits(combo.ComboKeyText);
    EXPECT_EQ(units.substr(0, 7), u"NEW TAB");
    EXPECT_EQ(units.substr(7), std::u16string(31 - 7, u'\0'));
    EXPECT_EQ(ReadText(combo.ComboKeyText), "NEW TAB");
}

TEST(ProfileRecordTextTest, CutNeverSplitsASurrogatePair) {
    TCOMBOKEYINFO combo{};
    // 29 characters fill units 0..28; the emoji needs units 29 and 30, but 30 is the terminator's.
    const std::string text = std::string(29, 'k') + "\xF0\x9F\x98\x80";

    EXPECT_FALSE(WriteText(combo.ComboKeyText, text));

    const std::u16string units = FieldUnits(combo.ComboKeyText);
    EXPECT_EQ(units.substr(0, 29), std::u16string(29, u'k'));
    EXPECT_EQ(units[29], u'\0') << "no lone high surrogate left behind";
    EXPECT_EQ(ReadText(combo.ComboKeyText), std::string(29, 'k'));
}

TEST(ProfileRecordTextTest, SurrogatePairThatFitsIsKept) {
    TCOMBOKEYINFO combo{};
    const std::string text = std::string(28, 'k') + "\xF0\x9F\x98\x80";  // exactly 30 units

    EXPECT_TRUE(WriteText(combo.ComboKeyText, text));
    EXPECT_EQ(ReadText(combo.ComboKeyText), text);
}

TEST(ProfileRecordTextTest, NonAsciiTextRoundTripsAsUtf16LittleEndian) {
    TMACROKEYINFO macro{};
    const std::string name = "Профиль ü 日本 \xF0\x9F\x8E\xAE";

    ASSERT_TRUE(WriteText(macro.szMacroName, name));

    EXPECT_EQ(ReadText(macro.szMacroName), name);
    // U+041F is stored low byte first.
    EXPECT_EQ(macro.szMacroName.Bytes[0], 0x1F);
    EXPECT_EQ(macro.szMacroName.Bytes[1], 0x04);
}

TEST(ProfileRecordTextTest, ReadingStopsAtTheTerminatorWhateverFollows) {
    TProfileSetting setting{};
    const char16_t stored[] = {u'a', u'b', u'\0', u'z', u'z'};
    for (std::size_t i = 0; i < std::size(stored); ++i) {
        setting.FileName.Bytes[2 * i] = static_cast<std::uint8_t>(stored[i] & 0xFF);
        setting.FileName.Bytes[2 * i + 1] = static_cast<std::uint8_t>(stored[i] >> 8);
    }
    EXPECT_EQ(ReadText(setting.FileName), "ab");
}

TEST(ProfileRecordTextTest, UnterminatedStoredFieldReadsToItsEnd) {
    // A record from storage is used unchanged; a field without a terminator must not be read past.
    TProfileSetting setting{};
    for (std::size_t i = 0; i < decltype(setting.FileName)::Capacity; ++i) {
        setting.FileName.Bytes[2 * i] = 'q';
    }
    setting.MacroFolder.Bytes[0] = 'X';
    EXPECT_EQ(ReadText(setting.FileName), std::string(21, 'q'));
}

// --- Byte access --------------------------------------------------------------------------------

TEST(ProfileRecordBytesTest, BytesViewIsTheWholeRecordInPlace) {
    auto profile = std::make_unique<TMouseProfileInfo>();
    auto bytes = RecordBytes(*profile);
    ASSERT_EQ(bytes.size(), 104984u);
    EXPECT_EQ(static_cast<void*>(bytes.data()), static_cast<void*>(profile.get()));

    // ReportRate = 500 at 59464, little-endian.
    bytes[59464] = 0xF4;
    bytes[59465] = 0x01;
    EXPECT_EQ(static_cast<int>(profile->ConfigInfo.ReportRate), 500);

    // Button 0's FunctionIndex at 5038, ButtonCount at 69904, CPI level 1's X at 59504 + 10.
    profile->ConfigInfo.ButtonFuncInfo[0].FunctionIndex = 28;
    profile->ConfigInfo.ButtonCount = 15;
    profile->ConfigInfo.CPIState[1].X = 0x1234;
    EXPECT_EQ(bytes[5038], 28);
    EXPECT_EQ(bytes[69904], 15);
    EXPECT_EQ(bytes[59514], 0x34);
    EXPECT_EQ(bytes[59515], 0x12);

    const TMouseProfileInfo& constProfile = *profile;
    EXPECT_EQ(RecordBytes(constProfile).data(), bytes.data());
}

TEST(ProfileRecordBytesTest, NewRecordIsAllZeroAndClearRecordZeroesInPlace) {
    auto group = std::make_unique<TProfileSettingGroup>();
    auto bytes = RecordBytes(*group);
    EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; }));

    std::fill(bytes.begin(), bytes.end(), std::uint8_t{0xFF});
    ClearRecord(*group);
    EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; }));
}

TEST(ProfileRecordBytesTest, CopyOfARecordKeepsEveryByteIncludingOpaqueParts) {
    auto original = std::make_unique<TMouseProfileInfo>();
    auto source = RecordBytes(*original);
    for (std::size_t i = 0; i < source.size(); ++i) {
        source[i] = static_cast<std::uint8_t>((i * 131u + 7u) >> 3);
    }

    auto copy = std::make_unique<TMouseProfileInfo>();
    *copy = *original;

    auto copied = RecordBytes(*copy);
    EXPECT_TRUE(std::equal(source.begin(), source.end(), copied.begin(), copied.end()));
}

TEST(ProfileRecordBytesTest, FunctionDataIsEverythingBeforeTheIdentification) {
    TBUTTONFUNCINFO info{};
    auto all = RecordBytes(info);
    std::fill(all.begin(), all.end(), std::uint8_t{0x77});

    auto data = FunctionData(info);
    ASSERT_EQ(data.size(), 4164u);
    std::fill(data.begin(), data.end(), std::uint8_t{0});

    EXPECT_EQ(static_cast<int>(info.FunctionParam), 0);
    EXPECT_EQ(static_cast<int>(info.ButtonIndex), 0x7777);
    EXPECT_EQ(static_cast<int>(info.FunctionType), 0x77);
    EXPECT_EQ(static_cast<std::int32_t>(info.FunctionID), 0x77777777);
}

TEST(ProfileRecordBytesTest, ProfileUidIsOneDateTimeSeenThreeWays) {
    TProfileHeader header{};
    header.FProfileUID.DataTime = 45000.75;  // a date in 2023, 18:00

    double asDouble = header.FProfileUID.DoubleData;
    EXPECT_EQ(asDouble, 45000.75);
    std::uint8_t raw[8];
    std::memcpy(raw, header.FProfileUID.RawData, sizeof raw);
    EXPECT_EQ(std::bit_cast<double>(raw), 45000.75);
    EXPECT_EQ(RecordBytes(header)[64], raw[0]);
}

TEST(ProfileDateTimeTest, DaysCountFromTheLastDaysOf1899AndTheTimeIsTheFraction) {
    // The configuration program reads the creation stamp as this calendar: 1900 is no leap year,
    // 2000 is one, and the time of day is the fraction of a day.
    struct Case {
        int Year, Month, Day, Hour, Minute, Second, Millisecond;
        double Expected;
    };
    const Case cases[] = {
        {1899, 12, 30, 0, 0, 0, 0, 0.0},
        {1899, 12, 31, 0, 0, 0, 0, 1.0},
        {1900, 1, 1, 0, 0, 0, 0, 2.0},
        {1900, 3, 1, 0, 0, 0, 0, 61.0},
        {2000, 1, 1, 0, 0, 0, 0, 36526.0},
        {2000, 2, 29, 0, 0, 0, 0, 36585.0},
        {2023, 3, 15, 18, 0, 0, 0, 45000.75},
        {2024, 12, 31, 6, 0, 0, 0, 45657.25},
        {2024, 12, 31, 12, 0, 0, 500, 45657.5 + 0.5 / 86400.0},
        {2024, 12, 31, 23, 59, 59, 999, 45657.0 + 86399.999 / 86400.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.Year) + "-" + std::to_string(c.Month) + "-" + std::to_string(c.Day));
        EXPECT_DOUBLE_EQ(EncodeDateTime(c.Year, c.Month, c.Day, c.Hour, c.Minute, c.Second, c.Millisecond), c.Expected);
    }
}

// --- Function table -----------------------------------------------------------------------------

struct FunctionRowCase {
    int Index;
    std::int32_t DeviceFunction;
    std::int32_t FunctionID;
};

TEST(FunctionTableTest, RowsPairIndexWithDeviceFunctionAndId) {
    const FunctionRowCase cases[] = {
        {0, 1, 1},      {1, 2, 2},      {2, 3, 3},      {3, 5, 4},      {4, 4, 5},      {5, 16, 6},     {6, 15, 7},
        {7, 15, 801},   {10, 15, 804},  {14, 15, 808},  {15, 15, 901},  {20, 15, 906},  {21, 14, 907},  {22, 14, 908},
        {23, 14, 909},  {25, 14, 911},  {28, 14, 914},  {29, 14, 1001}, {31, 14, 1003}, {32, 14, 1004}, {33, 14, 1005},
        {34, 14, 1006}, {35, 14, 1007}, {36, 19, 1008}, {37, 17, 11},   {38, 25, 12},   {39, 8, 13},    {40, 8, 1301},
        {41, 10, 1302}, {42, 9, 1303},  {43, 13, 14},   {44, 8, 15},    {45, 23, 1501}, {46, 24, 1502}, {47, 14, 16},
    };
    for (const FunctionRowCase& c : cases) {
        const auto row = FunctionTableRow(c.Index);
        ASSERT_TRUE(row.has_value()) << c.Index;
        EXPECT_EQ(row->FunctionIndex, c.Index);
        EXPECT_EQ(row->DeviceFunction, c.DeviceFunction) << "row " << c.Index;
        EXPECT_EQ(row->FunctionID, c.FunctionID) << "row " << c.Index;
    }
}

TEST(FunctionTableTest, EveryRowCarriesItsOwnIndexAndNoneLiesOutside) {
    for (int index = 0; index < kFunctionTableRowCount; ++index) {
        EXPECT_EQ(kFunctionTable[static_cast<std::size_t>(index)].FunctionIndex, index);
        EXPECT_NE(kFunctionTable[static_cast<std::size_t>(index)].DeviceFunction, 0) << "row " << index;
    }
    EXPECT_FALSE(FunctionTableRow(-1).has_value());
    EXPECT_FALSE(FunctionTableRow(48).has_value());
    EXPECT_EQ(FunctionTableRow(kFunctionIndexMicrophoneMute)->FunctionID, 914);
}

}  // namespace
}  // namespace duruz
