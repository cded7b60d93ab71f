#pragma once

// The fixed vocabulary of keys that button functions send: four tables of HID codes (what the
// mouse sends) and four of key combinations in virtual-key form (what a profile stores), plus the
// key report patterns. The eight tables are process-wide, built on first use, never changed after.

#include <array>
#include <cstdint>
#include <vector>

#include "profiles/ProfileRecords.h"

namespace duruz {

// A key or key combination as HID usage codes with HID modifier bits.
struct THID_CODE_INFO {
    std::uint16_t nKeyValue1;  // HID usage of the key
    std::uint16_t nKeyValue2;  // HID usage of a second key, 0 = none
    std::uint16_t nModifier;   // kHidModifier* bits

    friend constexpr bool operator==(const THID_CODE_INFO&, const THID_CODE_INFO&) = default;
};
static_assert(sizeof(THID_CODE_INFO) == 6);

// Modifier bits of THID_CODE_INFO::nModifier (the bit order of the HID keyboard modifier byte).
inline constexpr std::uint16_t kHidModifierCtrl = 1;
inline constexpr std::uint16_t kHidModifierShift = 2;
inline constexpr std::uint16_t kHidModifierAlt = 4;
inline constexpr std::uint16_t kHidModifierWin = 8;

// Every table holds this many entries once built; entries past the listed ones are zero.
inline constexpr int kKeyListSize = 50;

struct TKeyCodeLists {
    std::vector<THID_CODE_INFO> EditKeyCodes;
    std::vector<THID_CODE_INFO> SystemKeyCodes;
    std::vector<THID_CODE_INFO> MediaKeyCodes;
    std::vector<THID_CODE_INFO> BrowserKeyCodes;
};

struct TComboKeyLists {
    std::vector<TCOMBOKEYINFO> EditComboKeys;
    std::vector<TCOMBOKEYINFO> SystemComboKeys;
    std::vector<TCOMBOKEYINFO> MediaComboKeys;
    std::vector<TCOMBOKEYINFO> BrowserTabComboKeys;
};

// A key as HID codes: the usages of the virtual key (and of "no second key") with the given flag.
THID_CODE_INFO MakeKeyCode(std::uint16_t modifier, int virtualKey, int extendedFlag);

// A key combination of one virtual key, no second key and no text.
TCOMBOKEYINFO MakeComboKey(std::uint16_t modifier, int virtualKey, int extendedFlag);

// Fill the four tables of a family; nothing happens when the family is built already.
void BuildKeyCodeLists();
void BuildComboKeyLists();

// Whether a family has been built (by its builder or by the first use of one of its tables).
bool KeyCodeListsBuilt();
bool ComboKeyListsBuilt();

// The tables of a family, built first when needed.
const TKeyCodeLists& KeyCodeLists();
const TComboKeyLists& ComboKeyLists();

// Copy entry `index` of a table into `out`. An index outside 0..49 leaves `out` unchanged; an
// index inside it but past the listed entries gives an all-zero entry.
void GetMediaKeyCode(int index, THID_CODE_INFO& out);
void GetBrowserKeyCode(int index, THID_CODE_INFO& out);
void GetBrowserTabComboKey(int index, TCOMBOKEYINFO& out);

// Key report patterns: byte 0 is the report ID (not compared), bytes 1..3 a 24-bit mask, least
// significant byte first, with only bit j set in entry j.
using TKeyPattern = std::array<std::uint8_t, 4>;
inline constexpr int kKeyPatternCount = 24;
inline constexpr std::uint8_t kKeyReportID = 7;

namespace detail {

constexpr std::array<TKeyPattern, kKeyPatternCount> BuildKeyPatternTable() {
    std::array<TKeyPattern, kKeyPatternCount> table{};
    for (int j = 0; j < kKeyPatternCount; ++j) {
        const std::uint32_t mask = std::uint32_t{1} << j;
        table[static_cast<std::size_t>(j)] = {kKeyReportID, static_cast<std::uint8_t>(mask & 0xFF),
                                              static_cast<std::uint8_t>((mask >> 8) & 0xFF),
                                              static_cast<std::uint8_t>((mask >> 16) & 0xFF)};
    }
    return table;
}

}  // namespace detail

inline constexpr std::array<TKeyPattern, kKeyPatternCount> KeyPatternTable = detail::BuildKeyPatternTable();

// The 24-bit mask of a pattern (bytes 1..3, least significant first).
constexpr std::uint32_t KeyPatternMask(const TKeyPattern& pattern) {
    return std::uint32_t{pattern[1]} | (std::uint32_t{pattern[2]} << 8) | (std::uint32_t{pattern[3]} << 16);
}

}  // namespace duruz
