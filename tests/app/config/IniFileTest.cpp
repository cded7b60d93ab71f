#include "app/config/IniFile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace duruz {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

std::vector<std::uint8_t> Bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

// Encodes ASCII/BMP text given as UTF-16 units, with a byte-order mark.
std::vector<std::uint8_t> Utf16WithBom(std::u16string_view text, bool bigEndian) {
    std::vector<std::uint8_t> bytes =
        bigEndian ? std::vector<std::uint8_t>{0xFE, 0xFF} : std::vector<std::uint8_t>{0xFF, 0xFE};
    for (const char16_t unit : text) {
        const auto low = static_cast<std::uint8_t>(unit & 0xFF);
        const auto high = static_cast<std::uint8_t>(unit >> 8);
        bytes.push_back(bigEndian ? high : low);
        bytes.push_back(bigEndian ? low : high);
    }
    return bytes;
}

// ---- strings: names, trimming, quotes, comments, first occurrence ----

struct StringCase {
    const char* name;
    std::string text;
    const char* section;
    const char* key;
    const char* expected;  // read with the default "<default>"
};

void PrintTo(const StringCase& c, std::ostream* os) {
    *os << c.name;
}

class IniStringTest : public ::testing::TestWithParam<StringCase> {};

TEST_P(IniStringTest, ReadsValue) {
    const StringCase& c = GetParam();
    const IniFile ini = IniFile::Parse(c.text);
    EXPECT_EQ(ini.GetString(c.section, c.key, "<default>"), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Syntax, IniStringTest,
    ::testing::Values(StringCase{"NamesIgnoreCase", "[DeViCe]\nInfFILEName=a.inf\n", "device", "inffilename", "a.inf"},
                      StringCase{"BlanksTrimmed", "  [ s ]  \n\t k \t=  v  w \t\n", "s", "k", "v  w"},
                      StringCase{"DoubleQuotesRemoved", "[s]\nk = \" padded \"\n", "s", "k", " padded "},
                      StringCase{"SingleQuotesRemoved", "[s]\nk='x'\n", "s", "k", "x"},
                      StringCase{"EmptyQuotes", "[s]\nk=\"\"\n", "s", "k", ""},
                      StringCase{"MismatchedQuotesKept", "[s]\nk=\"x'\n", "s", "k", "\"x'"},
                      StringCase{"LoneQuoteKept", "[s]\nk=\"\n", "s", "k", "\""},
                      StringCase{"InnerQuotesKept", "[s]\nk=a\"b\"\n", "s", "k", "a\"b\""},
                      StringCase{"EqualsInValue", "[s]\nk=a=b\n", "s", "k", "a=b"},
                      StringCase{"SemicolonInValueKept", "[s]\nk=a ; b\n", "s", "k", "a ; b"},
                      StringCase{"CommentLineIgnored", "[s]\n;k=x\n  ; k=y\nk=z\n", "s", "k", "z"},
                      StringCase{"CommentedSectionIgnored", "[s]\nk=1\n;[s2]\nj=2\n", "s", "j", "2"},
                      StringCase{"FirstKeyWins", "[s]\nk=first\nK=second\n", "s", "k", "first"},
                      StringCase{"RepeatedSectionShadowed", "[s]\na=1\n[t]\n[S]\nk=late\n", "s", "k", "<default>"},
                      StringCase{"RepeatedSectionNoOverride", "[s]\nk=1\n[S]\nk=2\n", "s", "k", "1"},
                      StringCase{"KeyBeforeAnySection", "k=x\n[s]\n", "s", "k", "<default>"},
                      StringCase{"EmptyValueIsNotDefault", "[s]\nk=\n", "s", "k", ""},
                      StringCase{"LineWithoutEquals", "[s]\nk\n", "s", "k", "<default>"},
                      StringCase{"EmptyKeyIgnored", "[s]\n=x\n", "s", "", "<default>"},
                      StringCase{"UnclosedHeaderKeepsSection", "[s]\n[broken\nk=x\n", "s", "k", "x"},
                      StringCase{"TextAfterHeaderIgnored", "[s] trailing\nk=x\n", "s", "k", "x"},
                      StringCase{"MissingSection", "[s]\nk=x\n", "t", "k", "<default>"},
                      StringCase{"CrLf", "[s]\r\na=1\r\nk=x\r\n", "s", "k", "x"},
                      StringCase{"CrOnly", "[s]\ra=1\rk=x\r", "s", "k", "x"},
                      StringCase{"MixedLineEnds", "[s]\r\na=1\rb=2\nk=x", "s", "k", "x"},
                      StringCase{"BlankLinesBetween", "\n\n[s]\n\n\r\n\rk=x\n", "s", "k", "x"},
                      StringCase{"NulsDropped", std::string("[s]\nk=a\0b\n", 10), "s", "k", "ab"},
                      StringCase{"InvalidUtf8Replaced",
                                 "[s]\nk=a\xFF"
                                 "b\n",
                                 "s", "k",
                                 "a\xEF\xBF\xBD"
                                 "b"},
                      StringCase{"Utf8Kept",
                                 "[s]\nk=Gr\xC3\xBC\xC3\x9F"
                                 "e\n",
                                 "s", "k",
                                 "Gr\xC3\xBC\xC3\x9F"
                                 "e"}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// ---- integers ----

struct IntegerCase {
    const char* value;
    std::int32_t expected;  // read with the default -7
};

void PrintTo(const IntegerCase& c, std::ostream* os) {
    *os << '"' << c.value << '"';
}

class IniIntegerTest : public ::testing::TestWithParam<IntegerCase> {};

TEST_P(IniIntegerTest, ReadsNumberOrDefault) {
    const IntegerCase& c = GetParam();
    const IniFile ini = IniFile::Parse("[s]\nk=" + std::string(c.value) + "\n");
    EXPECT_EQ(ini.GetInteger("s", "k", -7), c.expected) << "value \"" << c.value << "\"";
}

INSTANTIATE_TEST_SUITE_P(Values, IniIntegerTest,
                         ::testing::Values(IntegerCase{"0", 0}, IntegerCase{"1", 1}, IntegerCase{"0012", 12},
                                           IntegerCase{"-5", -5}, IntegerCase{"+7", 7}, IntegerCase{"0x1", 1},
                                           IntegerCase{"0X1f", 31}, IntegerCase{"$1F", 31}, IntegerCase{"$ff", 255},
                                           IntegerCase{"-0x10", -16}, IntegerCase{"-$10", -16},
                                           IntegerCase{"2147483647", INT32_MAX}, IntegerCase{"-2147483648", INT32_MIN},
                                           IntegerCase{"2147483648", -7}, IntegerCase{"99999999999999999999", -7},
                                           IntegerCase{"0xFFFFFFFF", -1}, IntegerCase{"0x80000000", INT32_MIN},
                                           IntegerCase{"0x100000000", -7}, IntegerCase{"0x0000000000001", 1},
                                           IntegerCase{"yes", -7}, IntegerCase{"12abc", -7}, IntegerCase{"1 2", -7},
                                           IntegerCase{"1.5", -7}, IntegerCase{"0x", -7}, IntegerCase{"$", -7},
                                           IntegerCase{"-", -7}, IntegerCase{"+-1", -7}, IntegerCase{"0xg", -7},
                                           IntegerCase{"", -7}, IntegerCase{"  42  ", 42}, IntegerCase{"'42'", 42},
                                           IntegerCase{"\"0x1\"", 1}));

TEST(IniInteger, MissingKeyOrSectionGivesDefault) {
    const IniFile ini = IniFile::Parse("[s]\nk=1\n");
    EXPECT_EQ(ini.GetInteger("s", "other", 5), 5);
    EXPECT_EQ(ini.GetInteger("t", "k", 5), 5);
}

// ---- lists ----

struct ListCase {
    const char* name;
    const char* text;
    std::vector<std::string> expected;
};

void PrintTo(const ListCase& c, std::ostream* os) {
    *os << c.name;
}

class IniListTest : public ::testing::TestWithParam<ListCase> {};

TEST_P(IniListTest, ReadsIdsUpToFirstGap) {
    EXPECT_EQ(IniFile::Parse(GetParam().text).ReadIdList("L"), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Lists, IniListTest,
                         ::testing::Values(ListCase{"GapEndsList", "[L]\nid1=a\nid2=b\nid4=d\n", {"a", "b"}},
                                           ListCase{"EmptyFirstEntry", "[L]\nid1=\nid2=b\n", {}},
                                           ListCase{"MissingFirstEntry", "[L]\nid2=b\n", {}},
                                           ListCase{"QuotedEmptyEndsList", "[L]\nid1=a\nid2=\"\"\nid3=c\n", {"a"}},
                                           ListCase{"FileOrderIrrelevant", "[L]\nid2=b\nid1=a\n", {"a", "b"}},
                                           ListCase{"DuplicatesStay", "[L]\nid1=a\nid2=A\nid3=a\n", {"a", "A", "a"}},
                                           ListCase{"KeysIgnoreCase", "[l]\nID1=a\nId2=b\n", {"a", "b"}},
                                           ListCase{"LeadingZeroIsAnotherKey", "[L]\nid1=a\nid02=b\n", {"a"}},
                                           ListCase{"MissingSection", "[M]\nid1=a\n", {}}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(IniList, StopsAfter101Entries) {
    std::string text = "[L]\n";
    for (int n = 1; n <= 105; ++n) {
        text += "id" + std::to_string(n) + "=v" + std::to_string(n) + "\n";
    }
    const std::vector<std::string> ids = IniFile::Parse(text).ReadIdList("L");
    ASSERT_EQ(ids.size(), 101u);
    EXPECT_EQ(ids.front(), "v1");
    EXPECT_EQ(ids.back(), "v101");
}

// ---- value length ----

TEST(IniValueLength, CutAt2047Characters) {
    const struct {
        std::string value;
        std::string expected;
    } cases[] = {
        {std::string(2047, 'a'), std::string(2047, 'a')},
        {std::string(2048, 'a'), std::string(2047, 'a')},
        {std::string(100000, 'a'), std::string(2047, 'a')},
        // Quotes go first, so 2047 characters inside them survive whole.
        {"\"" + std::string(2047, 'q') + "\"", std::string(2047, 'q')},
        // A two-byte character still counts as one.
        {std::string(2046, 'a') + "\xC3\xA9" + "zz", std::string(2046, 'a') + "\xC3\xA9"},
        // A character outside the BMP counts as two and is not split.
        {std::string(2046, 'a') + "\xF0\x9F\x98\x80", std::string(2046, 'a')},
        {std::string(2045, 'a') + "\xF0\x9F\x98\x80" + "z", std::string(2045, 'a') + "\xF0\x9F\x98\x80"},
    };
    for (const auto& c : cases) {
        const IniFile ini = IniFile::Parse("[s]\nk=" + c.value + "\n");
        EXPECT_EQ(ini.GetString("s", "k", ""), c.expected) << "input of " << c.value.size() << " bytes";
    }
}

TEST(IniValueLength, OverlongLineWithoutNewline) {
    const IniFile ini = IniFile::Parse("[s]\nk=" + std::string(8u << 20, 'x'));
    EXPECT_EQ(ini.GetString("s", "k", ""), std::string(2047, 'x'));
    EXPECT_EQ(IniFile::Parse(std::string(8u << 20, '[')).GetSectionNames(), std::vector<std::string>{});
}

// ---- enumeration ----

TEST(IniKeys, KeyNamesInFileOrderWithFirstSpelling) {
    const IniFile ini = IniFile::Parse("[h]\nzz=1\nAa=2\n;c=3\nmm\naa=4\nq=\n[other]\nx=1\n[H]\nlate=1\n");
    EXPECT_THAT(ini.GetKeyNames("H"), ElementsAre("zz", "Aa", "q"));
    EXPECT_THAT(ini.GetKeyNames("missing"), IsEmpty());
    EXPECT_THAT(ini.GetSectionNames(), ElementsAre("h", "other"));
    EXPECT_TRUE(ini.SectionExists("OTHER"));
    EXPECT_FALSE(ini.SectionExists("late"));
}

TEST(IniKeys, ManyKeysKeepFirstValues) {
    std::string text = "[s]\n";
    constexpr int kKeys = 50000;
    for (int round = 0; round < 2; ++round) {
        for (int n = 0; n < kKeys; ++n) {
            text += "key" + std::to_string(n) + "=r" + std::to_string(round) + "\n";
        }
    }
    const IniFile ini = IniFile::Parse(text);
    EXPECT_EQ(ini.GetKeyNames("s").size(), static_cast<std::size_t>(kKeys));
    EXPECT_EQ(ini.GetString("s", "KEY49999", ""), "r0");
}

// ---- encodings ----

TEST(IniEncoding, Utf16LittleEndianWithBom) {
    const IniFile ini =
        IniFile::Parse(Utf16WithBom(u"[HelpFiles]\r\nde=Gr\u00FC\u00DFe.chm\r\n[L]\r\nid1=HID\\X\r\n", false));
    EXPECT_EQ(ini.GetString("helpfiles", "de", ""),
              "Gr\xC3\xBC\xC3\x9F"
              "e.chm");
    EXPECT_THAT(ini.ReadIdList("L"), ElementsAre("HID\\X"));
}

TEST(IniEncoding, Utf16BigEndianWithBom) {
    const IniFile ini = IniFile::Parse(Utf16WithBom(u"[s]\nk=\u20AC\n", true));
    EXPECT_EQ(ini.GetString("s", "k", ""), "\xE2\x82\xAC");
}

TEST(IniEncoding, Utf16OddTrailingByteIgnored) {
    std::vector<std::uint8_t> bytes = Utf16WithBom(u"[s]\nk=v", false);
    bytes.push_back(0x41);
    EXPECT_EQ(IniFile::Parse(bytes).GetString("s", "k", ""), "v");
}

TEST(IniEncoding, Utf8BomBeforeFirstHeader) {
    const IniFile ini = IniFile::Parse(Bytes("\xEF\xBB\xBF[options]\nprofileFolder=P\n"));
    EXPECT_EQ(ini.GetString("options", "profileFolder", ""), "P");
    EXPECT_THAT(ini.GetSectionNames(), ElementsAre("options"));
}

TEST(IniEncoding, Utf16WithoutBomStillReadsAsciiParts) {
    // Read as UTF-8, the NULs between the characters drop out.
    std::vector<std::uint8_t> bytes = Utf16WithBom(u"[s]\nk=v\n", false);
    bytes.erase(bytes.begin(), bytes.begin() + 2);
    EXPECT_EQ(IniFile::Parse(bytes).GetString("s", "k", ""), "v");
}

// ---- garbage ----

TEST(IniGarbage, RandomBytesGiveDefaults) {
    std::mt19937 random(1234);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int round = 0; round < 20; ++round) {
        std::vector<std::uint8_t> bytes(1u << 16);
        for (auto& b : bytes) {
            // No '[' so that no section can appear by chance.
            do {
                b = static_cast<std::uint8_t>(byte(random));
            } while (b == '[');
        }
        bytes[0] = 'x';  // and no byte-order mark that could turn pairs of bytes into '['
        const IniFile ini = IniFile::Parse(bytes);
        EXPECT_THAT(ini.GetSectionNames(), IsEmpty());
        EXPECT_EQ(ini.GetString("DEVICE", "DeviceName", "dflt"), "dflt");
        EXPECT_EQ(ini.GetInteger("DEVICE", "WHQL", 3), 3);
        EXPECT_THAT(ini.ReadIdList("devicelist"), IsEmpty());
    }
}

TEST(IniGarbage, EmptyInputAndDefaultObject) {
    for (const IniFile& ini : {IniFile::Parse(std::span<const std::uint8_t>{}), IniFile{},
                               IniFile::Parse(Bytes("\xFF\xFE")), IniFile::Parse(Bytes("\xEF\xBB\xBF"))}) {
        EXPECT_THAT(ini.GetSectionNames(), IsEmpty());
        EXPECT_EQ(ini.GetString("s", "k", "d"), "d");
    }
}

}  // namespace
}  // namespace duruz
