#include "hooks/KeyCodeTable.h"

#include <cstddef>
#include <string_view>
#include <utility>

#include "platform/HexText.h"

namespace duruz {
namespace {

struct FixedKeyRow {
    std::int32_t VKCode;
    std::string_view VKName;
    std::int32_t ScanCode;
    std::int32_t Extended;
    std::int32_t HIDCode;
    std::string_view KeyDescription;
};

constexpr std::int32_t kBase = kKeyRowBase;
constexpr std::int32_t kExt = kKeyRowExtended;

// Base rows that are listed one by one; digits, letters, number pad, function keys and the
// unassigned codes are generated below.
constexpr FixedKeyRow kListedBaseRows[] = {
    {0x00, "VK_NULL", 0, kBase, -1, ""},
    {0x01, "VK_LBUTTON", 0, kBase, -1, "Mouse Left Click"},
    {0x02, "VK_RBUTTON", 0, kBase, -1, "Mouse Right Click"},
    {0x03, "VK_CANCEL", 0, kBase, -1, "Control Break"},
    {0x04, "VK_MBUTTON", 0, kBase, -1, "Mouse Middle Click"},
    {0x08, "VK_BACK", 0, kBase, 42, "BACKSPACE"},
    {0x09, "VK_TAB", 0, kBase, 43, "TAB"},
    {0x0C, "VK_CLEAR", 0, kBase, 156, "CLEAR"},
    {0x0D, "VK_RETURN", 0, kBase, 40, "ENTER"},
    {0x10, "VK_SHIFT", 0, kBase, -1, "SHIFT"},
    {0x11, "VK_CONTROL", 0, kBase, -1, "CTRL"},
    {0x12, "VK_MENU", 0, kBase, -1, "ALT"},
    {0x13, "VK_PAUSE", 0, kBase, 72, "PAUSE"},
    {0x14, "VK_CAPITAL", 0, kBase, 57, "CAPS LOCK"},
    {0x1B, "VK_ESCAPE", 0, kBase, 41, "ESC"},
    {0x20, "VK_SPACE", 0, kBase, 44, "SPACEBAR"},
    {0x21, "VK_PRIOR", 0, kBase, 97, "PAGE UP"},
    {0x22, "VK_NEXT", 0, kBase, 91, "PAGE DOWN"},
    {0x23, "VK_END", 0, kBase, 89, "END"},
    {0x24, "VK_HOME", 0, kBase, 95, "HOME"},
    {0x25, "VK_LEFT", 0, kBase, 92, "LEFT ARROW"},
    {0x26, "VK_UP", 0, kBase, 96, "UP ARROW"},
    {0x27, "VK_RIGHT", 0, kBase, 94, "RIGHT ARROW"},
    {0x28, "VK_DOWN", 0, kBase, 90, "DOWN ARROW"},
    {0x29, "VK_SELECT", 0, kBase, -1, "SELECT"},
    {0x2A, "VK_PRINT", 0, kBase, -1, "PRINT"},
    {0x2B, "VK_EXECUTE", 0, kBase, -1, "EXECUTE"},
    {0x2C, "VK_SNAPSHOT", 0, kExt, 70, "PRINT SCREEN"},
    {0x2D, "VK_NUMPAD0_INSERT", 0, kBase, 98, "Keypad 0 Insert"},
    {0x2E, "VK_DELETE", 0, kBase, 99, "Keypad DEL"},
    {0x2F, "VK_HELP", 0, kBase, -1, "HELP"},
    {0x5B, "VK_LWIN", 0, kExt, 227, "L WIN"},
    {0x5C, "VK_RWIN", 0, kExt, 231, "R WIN"},
    {0x5D, "VK_APP", 0, kExt, 101, "APP"},
    {0x6A, "VK_MULTIPLY", 0, kBase, 85, "*"},
    {0x6B, "VK_ADD", 0, kBase, 87, "+"},
    {0x6C, "VK_SEPARATOR", 0, kBase, 151, "Separator"},
    {0x6D, "VK_SUBTRACT", 0, kBase, 86, "-"},
    {0x6E, "VK_DECIMAL", 0, kBase, 99, "+"},
    {0x6F, "VK_DIVIDE", 0, kExt, 84, "/"},
    {0x90, "VK_NUMLOCK", 0, kExt, 83, "NUM LOCK"},
    {0x91, "VK_SCROLL", 0, kBase, 71, "Scroll Lock"},
    {0xA0, "VK_LSHIFT", 0, kBase, 225, "L SHIFT"},
    {0xA1, "VK_RSHIFT", 0, kExt, 229, "R SHIFT"},
    {0xA2, "VK_LCONTROL", 0, kBase, 224, "L CTRL"},
    {0xA3, "VK_RCONTROL", 0, kExt, 228, "R CTRL"},
    {0xA4, "VK_LMENU", 0, kBase, 226, "L ALT"},
    {0xA5, "VK_RMENU", 0, kExt, 230, "R ALT"},
    {0xA6, "VK_BROWSER_BACK", 0, kExt, 548, "BROWSER_BACK"},
    {0xA7, "VK_BROWSER_FORWARD", 0, kExt, 549, "BROWSER_FORWARD"},
    {0xA8, "VK_BROWSER_REFRESH", 0, kExt, 551, "BROWSER_REFRESH"},
    {0xA9, "VK_BROWSER_STOP", 0, kExt, 550, "BROWSER_STOP"},
    {0xAA, "VK_BROWSER_SEARCH", 0, kExt, 545, "BROWSER_SEARCH"},
    {0xAB, "VK_BROWSER_FAVORITES", 0, kExt, 554, "BROWSER_FAVORITES"},
    {0xAC, "VK_BROWSER_HOME", 0, kExt, 547, "BROWSER_HOME"},
    {0xAD, "VK_VOLUME_MUTE", 0, kExt, 226, "VOLUME_MUTE"},
    {0xAE, "VK_VOLUME_DOWN", 0, kExt, 234, "VOLUME_DOWN"},
    {0xAF, "VK_VOLUME_UP", 0, kExt, 233, "VOLUME_UP"},
    {0xB0, "VK_MEDIA_NEXT_TRACK", 0, kExt, 181, "MEDIA_NEXT_TRACK"},
    {0xB1, "VK_MEDIA_PREV_TRACK", 0, kExt, 182, "MEDIA_PREV_TRACK"},
    {0xB2, "VK_MEDIA_STOP", 0, kExt, 183, "MEDIA_STOP"},
    {0xB3, "VK_MEDIA_PLAY_PAUSE", 0, kExt, 205, "MEDIA_PLAY_PAUSE"},
    {0xB4, "VK_LAUNCH_MAIL", 0, kExt, 394, "LAUNCH_MAIL"},
    {0xB5, "VK_LAUNCH_MEDIA_SELECT", 0, kExt, 387, "LAUNCH_MEDIA_SELECT"},
    {0xB6, "VK_LAUNCH_APP1", 0, kExt, 404, "LAUNCH_APP1"},
    {0xB7, "VK_LAUNCH_APP2", 0, kExt, 402, "LAUNCH_APP2"},
    {0xBA, "VK_OEM_1", 0x27, kBase, 51, ";:"},
    {0xBB, "VK_OEM_PLUS", 0x0D, kBase, 46, "="},
    {0xBC, "VK_OEM_COMMA", 0x33, kBase, 54, ",<"},
    {0xBD, "VK_OEM_MINUS", 0x0C, kBase, 45, "-_"},
    {0xBE, "VK_OEM_PERIOD", 0x34, kBase, 55, "."},
    {0xBF, "VK_OEM_2", 0x35, kBase, 56, "/?"},
    {0xC0, "VK_OEM_3", 0x29, kBase, 53, "~`"},
    {0xDB, "VK_OEM_4", 0x1A, kBase, 47, "[{"},
    {0xDC, "VK_OEM_5", 0x2B, kBase, 49, "\\|"},
    {0xDD, "VK_OEM_6", 0x1B, kBase, 48, "]}"},
    {0xDE, "VK_OEM_7", 0x28, kBase, 52, "'\""},
    {0xDF, "VK_OEM_8", 0, kBase, -1, "None"},
    {0xE1, "VK_OEM_AX", 0, kBase, -1, "AX"},
    {0xE2, "VK_OEM_102", 0x56, kBase, 100, "Europe 2 (Note 2)"},
};

// Codes the platform leaves unassigned; listed with the text "Undefined".
struct CodeRange {
    int First;
    int Last;
};

constexpr CodeRange kUnassignedCodes[] = {
    {0x05, 0x07}, {0x0A, 0x0B}, {0x0E, 0x0F}, {0x15, 0x1A}, {0x1C, 0x1F},
    {0x3A, 0x40}, {0x5E, 0x5F}, {0x88, 0x8F}, {0x92, 0x9F}, {0xE0, 0xE0},
};

constexpr FixedKeyRow kExtendedRows[] = {
    {0x0D, "VK_RETURN", 0, kExt, 88, "ENTER"},      {0x2D, "VK_INSERT", 0, kExt, 73, "INS"},
    {0x2E, "VK_DELETE", 0, kExt, 76, "DEL"},        {0xFF, "VK_POWER", 0x5E, kExt, 76, "DEL"},
    {0x21, "VK_PRIOR", 0, kExt, 75, "PAGE UP"},     {0x22, "VK_NEXT", 0, kExt, 78, "PAGE DOWN"},
    {0x23, "VK_END", 0, kExt, 77, "END"},           {0x24, "VK_HOME", 0, kExt, 74, "HOME"},
    {0x25, "VK_LEFT", 0, kExt, 80, "LEFT ARROW"},   {0x26, "VK_UP", 0, kExt, 82, "UP ARROW"},
    {0x27, "VK_RIGHT", 0, kExt, 79, "RIGHT ARROW"}, {0x28, "VK_DOWN", 0, kExt, 81, "DOWN ARROW"},
};

std::string HexCode(int code, int digits) {
    return platform::HexNumber(static_cast<std::uint32_t>(code), digits);
}

void FillUndefined(TKeyboardInfoRows& rows, std::int32_t extended) {
    for (int code = 0; code < kKeyCodeTableSize; ++code) {
        const std::string hex = HexCode(code, 3);
        rows[static_cast<std::size_t>(code)] =
            TKeyboardInfoTable{"VK_UNDEFINED_" + hex, code, 0, extended, -1, "UNDEFINED_" + hex};
    }
}

void Put(TKeyboardInfoRows& rows, std::int32_t vkCode, std::string name, std::int32_t scanCode, std::int32_t extended,
         std::int32_t hidCode, std::string description) {
    rows[static_cast<std::size_t>(vkCode)] =
        TKeyboardInfoTable{std::move(name), vkCode, scanCode, extended, hidCode, std::move(description)};
}

void Put(TKeyboardInfoRows& rows, const FixedKeyRow& row) {
    Put(rows, row.VKCode, std::string(row.VKName), row.ScanCode, row.Extended, row.HIDCode,
        std::string(row.KeyDescription));
}

void PutGeneratedBaseRows(TKeyboardInfoRows& rows) {
    for (int i = 0; i <= 9; ++i) {
        const std::string digit(1, static_cast<char>('0' + i));
        Put(rows, 0x30 + i, "VK_" + digit, 0, kBase, i == 0 ? 39 : 29 + i, digit);
    }
    for (int i = 0; i < 26; ++i) {
        const std::string letter(1, static_cast<char>('A' + i));
        Put(rows, 0x41 + i, "VK_" + letter, 0, kBase, 4 + i, letter);
    }
    for (int i = 0; i <= 9; ++i) {
        const std::string digit(1, static_cast<char>('0' + i));
        Put(rows, 0x60 + i, "VK_NUMPAD" + digit, 0, kBase, i == 0 ? 98 : 88 + i, "NUMPAD " + digit);
    }
    for (int n = 1; n <= 24; ++n) {
        const std::string name = std::string("F").append(std::to_string(n));
        Put(rows, 0x70 + n - 1, "VK_" + name, 0, kBase, n <= 12 ? 57 + n : 91 + n, name);
    }
    for (const CodeRange& range : kUnassignedCodes) {
        for (int code = range.First; code <= range.Last; ++code) {
            Put(rows, code, "VK_UNDEFINED_" + HexCode(code, 2), 0, kBase, -1, "Undefined");
        }
    }
}

TKeyCodeTables BuildTables() {
    TKeyCodeTables tables;
    FillUndefined(tables.Base, kKeyRowBase);
    PutGeneratedBaseRows(tables.Base);
    for (const FixedKeyRow& row : kListedBaseRows) {
        Put(tables.Base, row);
    }
    FillUndefined(tables.Extended, kKeyRowExtended);
    for (const FixedKeyRow& row : kExtendedRows) {
        Put(tables.Extended, row);
    }
    return tables;
}

int NormalisedFlag(int extendedFlag) {
    if (extendedFlag == kKeyRowBase) {
        return 0;
    }
    if (extendedFlag == kKeyRowExtended) {
        return 1;
    }
    return extendedFlag;
}

}  // namespace

const TKeyCodeTables& KeyCodeTables() {
    static const TKeyCodeTables tables = BuildTables();
    return tables;
}

const TKeyboardInfoTable* FindKeyRow(int vkCode, int extendedFlag) {
    const int flag = NormalisedFlag(extendedFlag);
    if (vkCode < 0 || vkCode >= kKeyCodeTableSize) {
        return nullptr;
    }
    const TKeyCodeTables& tables = KeyCodeTables();
    const auto index = static_cast<std::size_t>(vkCode);
    const TKeyboardInfoTable& base = tables.Base[index];
    if (flag == 0 || (flag == 1 && base.Extended == kKeyRowExtended)) {
        return &base;
    }
    return &tables.Extended[index];
}

std::string GetKeyDescription(int vkCode, int extendedFlag) {
    const TKeyboardInfoTable* row = FindKeyRow(vkCode, extendedFlag);
    return row != nullptr ? row->KeyDescription : std::string();
}

std::int32_t GetKeyHIDCode(int vkCode, int extendedFlag) {
    const TKeyboardInfoTable* row = FindKeyRow(vkCode, extendedFlag);
    if (row == nullptr || row->HIDCode == -1) {
        return 0;
    }
    return row->HIDCode;
}

}  // namespace duruz
