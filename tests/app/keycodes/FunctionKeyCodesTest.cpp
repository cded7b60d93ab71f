#include "app/keycodes/FunctionKeyCodes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <vector>

namespace duruz {

void PrintTo(const THID_CODE_INFO& code, std::ostream* os) {
    *os << "{" << code.nKeyValue1 << ", " << code.nKeyValue2 << ", " << code.nModifier << "}";
}

namespace {

// A combination's values copied out of the packed record, for comparing and printing.
struct Combo {
    int Key1;
    int Key1Extended;
    int Key2;
    int Key2Extended;
    int Modifier;
    bool TextEmpty;

    friend bool operator==(const Combo&, const Combo&) = default;
    friend std::ostream& operator<<(std::ostream& os, const Combo& c) {
        return os << "{" << c.Key1 << ", ext " << c.Key1Extended << ", " << c.Key2 << ", ext " << c.Key2Extended
                  << ", mod " << c.Modifier << (c.TextEmpty ? ", no text}" : ", text}");
    }
};

Combo View(const TCOMBOKEYINFO& info) {
    const auto& text = info.ComboKeyText.Bytes;
    return Combo{info.nKeyValue1, info.nKey1Extended,
                 info.nKeyValue2, info.nKey2Extended,
                 info.nModifier,  std::all_of(std::begin(text), std::end(text), [](std::uint8_t b) { return b == 0; })};
}

constexpr Combo kZeroCombo{0, 0, 0, 0, 0, true};

template <typename Entry, typename Expected, typename Convert>
void ExpectTable(const char* name, const std::vector<Entry>& table, const std::vector<Expected>& listed,
                 const Expected& zero, Convert convert) {
    SCOPED_TRACE(name);
    ASSERT_EQ(table.size(), 50u);
    for (std::size_t i = 0; i < table.size(); ++i) {
        EXPECT_EQ(convert(table[i]), i < listed.size() ? listed[i] : zero) << "entry " << i;
    }
}

void ExpectHidTable(const char* name, const std::vector<THID_CODE_INFO>& table,
                    const std::vector<THID_CODE_INFO>& listed) {
    ExpectTable(name, table, listed, THID_CODE_INFO{}, [](const THID_CODE_INFO& c) { return c; });
}

void ExpectComboTable(const char* name, const std::vector<TCOMBOKEYINFO>& table, const std::vector<Combo>& listed) {
    ExpectTable(name, table, listed, kZeroCombo, View);
}

// --- The tables ---------------------------------------------------------------------------------

TEST(FunctionKeyCodesTest, HidCodeTablesHoldTheListedEntriesThenZeros) {
    const TKeyCodeLists& lists = KeyCodeLists();
    ExpectHidTable("EditKeyCodes", lists.EditKeyCodes,
                   {{27, 0, 1}, {6, 0, 1}, {25, 0, 1}, {4, 0, 1}, {9, 0, 1}, {17, 0, 1}, {19, 0, 1}, {22, 0, 1}});
    ExpectHidTable("SystemKeyCodes", lists.SystemKeyCodes,
                   {{43, 0, 4}, {61, 0, 4}, {8, 0, 8}, {21, 0, 8}, {7, 0, 8}, {15, 0, 8}});
    ExpectHidTable(
        "MediaKeyCodes", lists.MediaKeyCodes,
        {{205, 0, 0}, {183, 0, 0}, {182, 0, 0}, {181, 0, 0}, {233, 0, 0}, {234, 0, 0}, {226, 0, 0}, {387, 0, 0}});
    ExpectHidTable("BrowserKeyCodes", lists.BrowserKeyCodes,
                   {{547, 0, 0}, {548, 0, 0}, {549, 0, 0}, {550, 0, 0}, {551, 0, 0}, {545, 0, 0}, {554, 0, 0}});
}

TEST(FunctionKeyCodesTest, ComboTablesHoldTheListedEntriesThenZeros) {
    const TComboKeyLists& lists = ComboKeyLists();
    ExpectComboTable("EditComboKeys", lists.EditComboKeys,
                     {{88, 0, 0, 0, 2, true},
                      {67, 0, 0, 0, 2, true},
                      {86, 0, 0, 0, 2, true},
                      {65, 0, 0, 0, 2, true},
                      {70, 0, 0, 0, 2, true},
                      {78, 0, 0, 0, 2, true},
                      {80, 0, 0, 0, 2, true},
                      {83, 0, 0, 0, 2, true}});
    ExpectComboTable("SystemComboKeys", lists.SystemComboKeys,
                     {{9, 0, 0, 0, 1, true},
                      {115, 0, 0, 0, 1, true},
                      {69, 0, 0, 0, 8, true},
                      {82, 0, 0, 0, 8, true},
                      {68, 0, 0, 0, 8, true},
                      {76, 0, 0, 0, 8, true}});
    ExpectComboTable("MediaComboKeys", lists.MediaComboKeys,
                     {{179, 1, 0, 0, 0, true},
                      {178, 1, 0, 0, 0, true},
                      {177, 1, 0, 0, 0, true},
                      {176, 1, 0, 0, 0, true},
                      {175, 1, 0, 0, 0, true},
                      {174, 1, 0, 0, 0, true},
                      {173, 1, 0, 0, 0, true},
                      {181, 1, 0, 0, 0, true}});
    ExpectComboTable("BrowserTabComboKeys", lists.BrowserTabComboKeys,
                     {{87, 0, 0, 0, 2, true},
                      {107, 0, 0, 0, 2, true},
                      {109, 0, 0, 0, 2, true},
                      {9, 0, 0, 0, 6, true},
                      {9, 0, 0, 0, 2, true},
                      {84, 0, 0, 0, 2, true}});
}

TEST(FunctionKeyCodesTest, BrowserKeysSplitIntoTheBytesTheDefaultsStore) {
    struct Split {
        int Index;
        int Low;
        int High;
    };
    for (const Split s : {Split{2, 37, 2}, Split{1, 36, 2}, Split{4, 39, 2}}) {
        THID_CODE_INFO code{};
        GetBrowserKeyCode(s.Index, code);
        EXPECT_EQ(code.nKeyValue1 & 0xFF, s.Low) << s.Index;
        EXPECT_EQ(code.nKeyValue1 >> 8, s.High) << s.Index;
    }
}

// --- Accessors and their index rules ------------------------------------------------------------

constexpr THID_CODE_INFO kSentinel{0xABCD, 0x1234, 0x5678};

TEST(FunctionKeyCodesTest, GetMediaKeyCode) {
    THID_CODE_INFO code = kSentinel;
    GetMediaKeyCode(0, code);
    EXPECT_EQ(code, (THID_CODE_INFO{205, 0, 0}));
    GetMediaKeyCode(7, code);
    EXPECT_EQ(code, (THID_CODE_INFO{387, 0, 0}));
}

TEST(FunctionKeyCodesTest, IndexRulesOfTheHidAccessors) {
    struct IndexCase {
        int Index;
        THID_CODE_INFO Expected;
    };
    const IndexCase browserCases[] = {
        {6, {554, 0, 0}},  // last listed entry
        {7, {0, 0, 0}},    // past the listed entries: all zero
    };
    for (const IndexCase& c : browserCases) {
        THID_CODE_INFO code = kSentinel;
        GetBrowserKeyCode(c.Index, code);
        EXPECT_EQ(code, c.Expected) << "index " << c.Index;
    }

    const IndexCase sharedCases[] = {
        {49, {0, 0, 0}},  // last entry of the table
        {50, kSentinel},  // beyond the table: untouched
        {1000, kSentinel},
        {-1, kSentinel},  // negative: untouched as well, never read before the table
    };
    for (const IndexCase& c : sharedCases) {
        THID_CODE_INFO browser = kSentinel;
        GetBrowserKeyCode(c.Index, browser);
        EXPECT_EQ(browser, c.Expected) << "browser index " << c.Index;
        THID_CODE_INFO media = kSentinel;
        GetMediaKeyCode(c.Index, media);
        EXPECT_EQ(media, c.Expected) << "media index " << c.Index;
    }
}

TEST(FunctionKeyCodesTest, GetBrowserTabComboKeyAndItsIndexRules) {
    TCOMBOKEYINFO combo{};
    GetBrowserTabComboKey(3, combo);
    EXPECT_EQ(View(combo), (Combo{9, 0, 0, 0, 6, true}));

    // Every one of the 72 bytes is copied, text included.
    TCOMBOKEYINFO filled{};
    std::fill(std::begin(filled.ComboKeyText.Bytes), std::end(filled.ComboKeyText.Bytes), std::uint8_t{0x41});
    filled.nKeyValue2 = 99;
    GetBrowserTabComboKey(5, filled);
    EXPECT_EQ(View(filled), (Combo{84, 0, 0, 0, 2, true}));

    GetBrowserTabComboKey(6, filled);
    EXPECT_EQ(View(filled), kZeroCombo);

    for (const int index : {50, 51, -1}) {
        TCOMBOKEYINFO untouched{};
        untouched.nKeyValue1 = 0x77;
        WriteText(untouched.ComboKeyText, "KEEP");
        GetBrowserTabComboKey(index, untouched);
        EXPECT_EQ(static_cast<int>(untouched.nKeyValue1), 0x77) << index;
        EXPECT_EQ(ReadText(untouched.ComboKeyText), "KEEP") << index;
    }
}

// --- Makers -------------------------------------------------------------------------------------

TEST(FunctionKeyCodesTest, MakeKeyCodeConvertsThroughTheKeyCodeTable) {
    struct MakeCase {
        std::uint16_t Modifier;
        int VirtualKey;
        int Flag;
        THID_CODE_INFO Expected;
    };
    const MakeCase cases[] = {
        {kHidModifierCtrl, 88, 0, {27, 0, 1}},
        {kHidModifierAlt, 115, 0, {61, 0, 4}},
        {0, 179, 1, {205, 0, 0}},  // consumer-page key
        {0, 0x0D, 1, {88, 0, 0}},  // number-pad Enter
        {0, 0x41, 1, {0, 0, 0}},   // no extended row: none
        {0, 0x10, 0, {0, 0, 0}},   // a key without a usage
        {3, 500, 0, {0, 0, 3}},    // outside the table
    };
    for (const MakeCase& c : cases) {
        EXPECT_EQ(MakeKeyCode(c.Modifier, c.VirtualKey, c.Flag), c.Expected) << c.VirtualKey;
    }
}

TEST(FunctionKeyCodesTest, MakeComboKeyHasNoSecondKeyAndNoText) {
    EXPECT_EQ(View(MakeComboKey(kComboModifierCtrl | kComboModifierShift, 9, 0)), (Combo{9, 0, 0, 0, 6, true}));
    EXPECT_EQ(View(MakeComboKey(0, 179, 1)), (Combo{179, 1, 0, 0, 0, true}));
}

// --- Key patterns -------------------------------------------------------------------------------

TEST(FunctionKeyCodesTest, KeyPatternTableSetsOneBitPerEntry) {
    const TKeyPattern expected[kKeyPatternCount] = {
        {7, 0x01, 0, 0}, {7, 0x02, 0, 0}, {7, 0x04, 0, 0}, {7, 0x08, 0, 0}, {7, 0x10, 0, 0}, {7, 0x20, 0, 0},
        {7, 0x40, 0, 0}, {7, 0x80, 0, 0}, {7, 0, 0x01, 0}, {7, 0, 0x02, 0}, {7, 0, 0x04, 0}, {7, 0, 0x08, 0},
        {7, 0, 0x10, 0}, {7, 0, 0x20, 0}, {7, 0, 0x40, 0}, {7, 0, 0x80, 0}, {7, 0, 0, 0x01}, {7, 0, 0, 0x02},
        {7, 0, 0, 0x04}, {7, 0, 0, 0x08}, {7, 0, 0, 0x10}, {7, 0, 0, 0x20}, {7, 0, 0, 0x40}, {7, 0, 0, 0x80},
    };
    for (int j = 0; j < kKeyPatternCount; ++j) {
        const TKeyPattern& pattern = KeyPatternTable[static_cast<std::size_t>(j)];
        EXPECT_EQ(pattern, expected[j]) << "entry " << j;
        EXPECT_EQ(KeyPatternMask(pattern), 1u << j) << "entry " << j;
    }
}

// --- Lazy, once-only build ----------------------------------------------------------------------

// Runs a check in a fresh process, where no table has been built yet.
template <typename Check>
void ExpectInFreshProcess(Check check) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(check() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

TEST(FunctionKeyCodesTest, FirstAccessorCallBuildsOnlyItsOwnFamily) {
    ExpectInFreshProcess([] {
        if (KeyCodeListsBuilt() || ComboKeyListsBuilt()) {
            return false;
        }
        THID_CODE_INFO code{};
        GetBrowserKeyCode(0, code);
        if (!KeyCodeListsBuilt() || ComboKeyListsBuilt() || code.nKeyValue1 != 547) {
            return false;
        }
        TCOMBOKEYINFO combo{};
        GetBrowserTabComboKey(0, combo);
        return ComboKeyListsBuilt() && combo.nKeyValue1 == 87;
    });
}

TEST(FunctionKeyCodesTest, IndexBeyondTheTableStillBuildsTheFamily) {
    ExpectInFreshProcess([] {
        THID_CODE_INFO code = kSentinel;
        GetMediaKeyCode(50, code);
        return KeyCodeListsBuilt() && code == kSentinel;
    });
}

TEST(FunctionKeyCodesTest, BuildingAgainstABuiltFamilyChangesNothing) {
    BuildKeyCodeLists();
    BuildComboKeyLists();
    const THID_CODE_INFO* mediaData = KeyCodeLists().MediaKeyCodes.data();

    BuildKeyCodeLists();
    BuildComboKeyLists();
    THID_CODE_INFO code{};
    GetMediaKeyCode(0, code);

    const TKeyCodeLists& keys = KeyCodeLists();
    const TComboKeyLists& combos = ComboKeyLists();
    for (const auto* table : {&keys.EditKeyCodes, &keys.SystemKeyCodes, &keys.MediaKeyCodes, &keys.BrowserKeyCodes}) {
        EXPECT_EQ(table->size(), 50u);
    }
    for (const auto* table :
         {&combos.EditComboKeys, &combos.SystemComboKeys, &combos.MediaComboKeys, &combos.BrowserTabComboKeys}) {
        EXPECT_EQ(table->size(), 50u);
    }
    EXPECT_EQ(keys.MediaKeyCodes.data(), mediaData);
    EXPECT_EQ(code, (THID_CODE_INFO{205, 0, 0}));
}

}  // namespace
}  // namespace duruz
