#include "hooks/KeyCodeTable.h"

#include <gtest/gtest.h>

#include <string>

namespace duruz {
namespace {

struct LookupCase {
    int VKCode;
    int Flag;
    const char* Description;
    std::int32_t HIDCode;
};

void ExpectLookups(std::initializer_list<LookupCase> cases) {
    for (const LookupCase& c : cases) {
        SCOPED_TRACE("vk " + std::to_string(c.VKCode) + " flag " + std::to_string(c.Flag));
        EXPECT_EQ(GetKeyDescription(c.VKCode, c.Flag), c.Description);
        EXPECT_EQ(GetKeyHIDCode(c.VKCode, c.Flag), c.HIDCode);
    }
}

TEST(KeyCodeTableTest, KeysWithoutAnExtendedRowReadTheUndefinedRowWhenExtended) {
    ExpectLookups({
        {0x41, 0, "A", 4},
        {0x41, 1, "UNDEFINED_041", 0},
        {0x5A, 0, "Z", 29},
        {0xFF, 1, "DEL", 76},
        {0xFF, 0, "UNDEFINED_0FF", 0},
    });
}

TEST(KeyCodeTableTest, ExtendedAndBaseVariantsOfTheSameKeyDiffer) {
    ExpectLookups({
        {0x0D, 0, "ENTER", 40},
        {0x0D, 1, "ENTER", 88},
        {0x2E, 0, "Keypad DEL", 99},
        {0x2E, 1, "DEL", 76},
        {0x2D, 0, "Keypad 0 Insert", 98},
        {0x2D, 1, "INS", 73},
        {0x21, 0, "PAGE UP", 97},
        {0x21, 1, "PAGE UP", 75},
        {0x22, 0, "PAGE DOWN", 91},
        {0x22, 1, "PAGE DOWN", 78},
        {0x23, 0, "END", 89},
        {0x23, 1, "END", 77},
        {0x24, 0, "HOME", 95},
        {0x24, 1, "HOME", 74},
        {0x25, 0, "LEFT ARROW", 92},
        {0x25, 1, "LEFT ARROW", 80},
        {0x26, 0, "UP ARROW", 96},
        {0x26, 1, "UP ARROW", 82},
        {0x27, 0, "RIGHT ARROW", 94},
        {0x27, 1, "RIGHT ARROW", 79},
        {0x28, 0, "DOWN ARROW", 90},
        {0x28, 1, "DOWN ARROW", 81},
    });
}

TEST(KeyCodeTableTest, KeysMarkedExtendedInTheBaseTableReadTheirBaseRowWithEitherFlag) {
    const LookupCase cases[] = {
        {0x2C, 0, "PRINT SCREEN", 70},
        {0x5B, 0, "L WIN", 227},
        {0x5C, 0, "R WIN", 231},
        {0x5D, 0, "APP", 101},
        {0x6F, 0, "/", 84},
        {0x90, 0, "NUM LOCK", 83},
        {0xA1, 0, "R SHIFT", 229},
        {0xA3, 0, "R CTRL", 228},
        {0xA5, 0, "R ALT", 230},
        {0xA6, 0, "BROWSER_BACK", 548},
        {0xA7, 0, "BROWSER_FORWARD", 549},
        {0xA8, 0, "BROWSER_REFRESH", 551},
        {0xA9, 0, "BROWSER_STOP", 550},
        {0xAA, 0, "BROWSER_SEARCH", 545},
        {0xAB, 0, "BROWSER_FAVORITES", 554},
        {0xAC, 0, "BROWSER_HOME", 547},
        {0xAD, 0, "VOLUME_MUTE", 226},
        {0xAE, 0, "VOLUME_DOWN", 234},
        {0xAF, 0, "VOLUME_UP", 233},
        {0xB0, 0, "MEDIA_NEXT_TRACK", 181},
        {0xB1, 0, "MEDIA_PREV_TRACK", 182},
        {0xB2, 0, "MEDIA_STOP", 183},
        {0xB3, 0, "MEDIA_PLAY_PAUSE", 205},
        {0xB4, 0, "LAUNCH_MAIL", 394},
        {0xB5, 0, "LAUNCH_MEDIA_SELECT", 387},
        {0xB6, 0, "LAUNCH_APP1", 404},
        {0xB7, 0, "LAUNCH_APP2", 402},
    };
    for (const LookupCase& c : cases) {
        for (const int flag : {0, 1, 224, 225}) {
            SCOPED_TRACE("vk " + std::to_string(c.VKCode) + " flag " + std::to_string(flag));
            EXPECT_EQ(GetKeyDescription(c.VKCode, flag), c.Description);
            EXPECT_EQ(GetKeyHIDCode(c.VKCode, flag), c.HIDCode);
        }
        // Any other flag always reads the extended table, which has no row for these keys.
        EXPECT_EQ(GetKeyHIDCode(c.VKCode, 2), 0) << c.VKCode;
    }
}

TEST(KeyCodeTableTest, BaseRowsOfOrdinaryKeys) {
    ExpectLookups({
        {0x00, 0, "", 0},
        {0x01, 0, "Mouse Left Click", 0},
        {0x04, 0, "Mouse Middle Click", 0},
        {0x08, 0, "BACKSPACE", 42},
        {0x09, 0, "TAB", 43},
        {0x0C, 0, "CLEAR", 156},
        {0x10, 0, "SHIFT", 0},
        {0x13, 0, "PAUSE", 72},
        {0x14, 0, "CAPS LOCK", 57},
        {0x1B, 0, "ESC", 41},
        {0x20, 0, "SPACEBAR", 44},
        {0x30, 0, "0", 39},
        {0x31, 0, "1", 30},
        {0x39, 0, "9", 38},
        {0x60, 0, "NUMPAD 0", 98},
        {0x61, 0, "NUMPAD 1", 89},
        {0x69, 0, "NUMPAD 9", 97},
        {0x6A, 0, "*", 85},
        {0x6B, 0, "+", 87},
        {0x6C, 0, "Separator", 151},
        {0x6D, 0, "-", 86},
        {0x6E, 0, "+", 99},
        {0x70, 0, "F1", 58},
        {0x7B, 0, "F12", 69},
        {0x7C, 0, "F13", 104},
        {0x87, 0, "F24", 115},
        {0x91, 0, "Scroll Lock", 71},
        {0xA0, 0, "L SHIFT", 225},
        {0xA2, 0, "L CTRL", 224},
        {0xA4, 0, "L ALT", 226},
        {0xBA, 0, ";:", 51},
        {0xBB, 0, "=", 46},
        {0xBC, 0, ",<", 54},
        {0xBD, 0, "-_", 45},
        {0xBE, 0, ".", 55},
        {0xBF, 0, "/?", 56},
        {0xC0, 0, "~`", 53},
        {0xDB, 0, "[{", 47},
        {0xDC, 0, "\\|", 49},
        {0xDD, 0, "]}", 48},
        {0xDE, 0, "'\"", 52},
        {0xDF, 0, "None", 0},
        {0xE1, 0, "AX", 0},
        {0xE2, 0, "Europe 2 (Note 2)", 100},
    });
}

TEST(KeyCodeTableTest, UnassignedAndUnlistedCodes) {
    ExpectLookups({
        {0x05, 0, "Undefined", 0},
        {0x1F, 0, "Undefined", 0},
        {0x3A, 0, "Undefined", 0},
        {0x40, 0, "Undefined", 0},
        {0x88, 0, "Undefined", 0},
        {0x9F, 0, "Undefined", 0},
        {0xE0, 0, "Undefined", 0},
        {0xB8, 0, "UNDEFINED_0B8", 0},
        {0xC1, 0, "UNDEFINED_0C1", 0},
        {0xDA, 0, "UNDEFINED_0DA", 0},
        {0xE3, 0, "UNDEFINED_0E3", 0},
        {0xE8, 0, "UNDEFINED_0E8", 0},
        {299, 0, "UNDEFINED_12B", 0},
        {299, 1, "UNDEFINED_12B", 0},
    });
    const TKeyboardInfoTable* unassigned = FindKeyRow(0x05, 0);
    ASSERT_NE(unassigned, nullptr);
    EXPECT_EQ(unassigned->VKName, "VK_UNDEFINED_05");
    const TKeyboardInfoTable* unlisted = FindKeyRow(0xE8, 0);
    ASSERT_NE(unlisted, nullptr);
    EXPECT_EQ(unlisted->VKName, "VK_UNDEFINED_0E8");
}

TEST(KeyCodeTableTest, CodesOutsideTheTableHaveNoRow) {
    for (const int code : {-1, -300, 300, 301, 0x7FFFFFFF}) {
        for (const int flag : {0, 1, 2}) {
            EXPECT_EQ(GetKeyDescription(code, flag), "") << code;
            EXPECT_EQ(GetKeyHIDCode(code, flag), 0) << code;
            EXPECT_EQ(FindKeyRow(code, flag), nullptr) << code;
        }
    }
}

TEST(KeyCodeTableTest, FlagNormalisation) {
    const auto& tables = KeyCodeTables();
    for (int code = 0; code < kKeyCodeTableSize; ++code) {
        SCOPED_TRACE(code);
        EXPECT_EQ(FindKeyRow(code, 224), FindKeyRow(code, 0));
        EXPECT_EQ(FindKeyRow(code, 225), FindKeyRow(code, 1));
        EXPECT_EQ(FindKeyRow(code, 0), &tables.Base[static_cast<std::size_t>(code)]);
        for (const int other : {2, 3, 226, -1}) {
            EXPECT_EQ(FindKeyRow(code, other), &tables.Extended[static_cast<std::size_t>(code)]);
        }
    }
}

TEST(KeyCodeTableTest, RowsOfBothTablesHaveTheirOwnCodeAndTableMark) {
    const auto& tables = KeyCodeTables();
    int listedBase = 0;
    int listedExtended = 0;
    for (int code = 0; code < kKeyCodeTableSize; ++code) {
        const auto& base = tables.Base[static_cast<std::size_t>(code)];
        const auto& extended = tables.Extended[static_cast<std::size_t>(code)];
        EXPECT_EQ(base.VKCode, code);
        EXPECT_EQ(extended.VKCode, code);
        EXPECT_EQ(extended.Extended, kKeyRowExtended) << code;
        EXPECT_TRUE(base.Extended == kKeyRowBase || base.Extended == kKeyRowExtended) << code;
        listedBase += base.KeyDescription.rfind("UNDEFINED_", 0) == 0 ? 0 : 1;
        listedExtended += extended.KeyDescription.rfind("UNDEFINED_", 0) == 0 ? 0 : 1;
    }
    EXPECT_EQ(listedBase, 199);
    EXPECT_EQ(listedExtended, 12);
}

TEST(KeyCodeTableTest, RowDetails) {
    const auto& tables = KeyCodeTables();
    const auto& filler = tables.Base[0xE8];
    EXPECT_EQ(filler.VKName, "VK_UNDEFINED_0E8");
    EXPECT_EQ(filler.ScanCode, 0);
    EXPECT_EQ(filler.Extended, kKeyRowBase);
    EXPECT_EQ(filler.HIDCode, -1);

    const auto& extendedFiller = tables.Extended[0x41];
    EXPECT_EQ(extendedFiller.VKName, "VK_UNDEFINED_041");
    EXPECT_EQ(extendedFiller.KeyDescription, "UNDEFINED_041");

    const auto& power = tables.Extended[0xFF];
    EXPECT_EQ(power.VKName, "VK_POWER");
    EXPECT_EQ(power.ScanCode, 0x5E);

    struct ScanCase {
        int VKCode;
        const char* VKName;
        std::int32_t ScanCode;
    };
    const ScanCase scans[] = {
        {0xBA, "VK_OEM_1", 0x27},
        {0xBB, "VK_OEM_PLUS", 0x0D},
        {0xBC, "VK_OEM_COMMA", 0x33},
        {0xBD, "VK_OEM_MINUS", 0x0C},
        {0xBE, "VK_OEM_PERIOD", 0x34},
        {0xBF, "VK_OEM_2", 0x35},
        {0xC0, "VK_OEM_3", 0x29},
        {0xDB, "VK_OEM_4", 0x1A},
        {0xDC, "VK_OEM_5", 0x2B},
        {0xDD, "VK_OEM_6", 0x1B},
        {0xDE, "VK_OEM_7", 0x28},
        {0xE2, "VK_OEM_102", 0x56},
        {0x41, "VK_A", 0},
        {0x69, "VK_NUMPAD9", 0},
        {0x7C, "VK_F13", 0},
        {0x2D, "VK_NUMPAD0_INSERT", 0},
    };
    for (const ScanCase& s : scans) {
        const auto& row = tables.Base[static_cast<std::size_t>(s.VKCode)];
        EXPECT_EQ(row.VKName, s.VKName);
        EXPECT_EQ(row.ScanCode, s.ScanCode) << s.VKName;
    }
    EXPECT_EQ(tables.Extended[0x2D].VKName, "VK_INSERT");
}

TEST(KeyCodeTableTest, TablesAreBuiltOnceAndKept) {
    const TKeyCodeTables* first = &KeyCodeTables();
    EXPECT_EQ(GetKeyDescription(0x41, 0), "A");
    EXPECT_EQ(&KeyCodeTables(), first);
    EXPECT_EQ(FindKeyRow(0x41, 0), &first->Base[0x41]);
}

}  // namespace
}  // namespace duruz
