#include "app/keycodes/FunctionKeyCodes.h"

#include <cstddef>
#include <mutex>
#include <span>

#include "hooks/KeyCodeTable.h"

namespace duruz {
namespace {

// One listed entry: a virtual key with its modifier bits and extended flag.
struct KeyEntry {
    std::uint16_t Modifier;
    int VirtualKey;
};

// Keyboard-page keys: read with extended flag 0. Consumer-page keys: flag 1.
constexpr int kKeyboardPageFlag = 0;
constexpr int kConsumerPageFlag = 1;

constexpr KeyEntry kEditKeys[] = {
    {kHidModifierCtrl, 88}, {kHidModifierCtrl, 67}, {kHidModifierCtrl, 86}, {kHidModifierCtrl, 65},
    {kHidModifierCtrl, 70}, {kHidModifierCtrl, 78}, {kHidModifierCtrl, 80}, {kHidModifierCtrl, 83},
};
constexpr KeyEntry kSystemKeys[] = {
    {kHidModifierAlt, 9},  {kHidModifierAlt, 115}, {kHidModifierWin, 69},
    {kHidModifierWin, 82}, {kHidModifierWin, 68},  {kHidModifierWin, 76},
};
constexpr KeyEntry kMediaKeys[] = {
    {0, 179}, {0, 178}, {0, 177}, {0, 176}, {0, 175}, {0, 174}, {0, 173}, {0, 181},
};
constexpr KeyEntry kBrowserKeys[] = {
    {0, 172}, {0, 166}, {0, 167}, {0, 169}, {0, 168}, {0, 170}, {0, 171},
};

constexpr KeyEntry kEditCombos[] = {
    {kComboModifierCtrl, 88}, {kComboModifierCtrl, 67}, {kComboModifierCtrl, 86}, {kComboModifierCtrl, 65},
    {kComboModifierCtrl, 70}, {kComboModifierCtrl, 78}, {kComboModifierCtrl, 80}, {kComboModifierCtrl, 83},
};
constexpr KeyEntry kSystemCombos[] = {
    {kComboModifierAlt, 9},  {kComboModifierAlt, 115}, {kComboModifierWin, 69},
    {kComboModifierWin, 82}, {kComboModifierWin, 68},  {kComboModifierWin, 76},
};
constexpr KeyEntry kMediaCombos[] = {
    {0, 179}, {0, 178}, {0, 177}, {0, 176}, {0, 175}, {0, 174}, {0, 173}, {0, 181},
};
constexpr KeyEntry kBrowserTabCombos[] = {
    {kComboModifierCtrl, 87},                       // close tab
    {kComboModifierCtrl, 107},                      // number-pad plus
    {kComboModifierCtrl, 109},                      // number-pad minus
    {kComboModifierCtrl | kComboModifierShift, 9},  // previous tab
    {kComboModifierCtrl, 9},                        // next tab
    {kComboModifierCtrl, 84},                       // new tab
};

// The process-wide tables of a family with the lock that makes their one-time build safe even if
// a second thread ever asks first.
template <typename Lists>
struct Family {
    std::mutex Lock;
    Lists Tables;
};

Family<TKeyCodeLists>& KeyCodeFamily() {
    static Family<TKeyCodeLists> family;
    return family;
}

Family<TComboKeyLists>& ComboKeyFamily() {
    static Family<TComboKeyLists> family;
    return family;
}

std::uint16_t HidWord(std::int32_t hidCode) {
    const auto word = static_cast<std::uint16_t>(hidCode);
    return word == 0xFFFF ? std::uint16_t{0} : word;
}

// A table of kKeyListSize entries: the listed keys made into entries, zeros after them.
template <typename Entry>
void FillTable(std::vector<Entry>& table, std::span<const KeyEntry> entries, int extendedFlag,
               Entry (*make)(std::uint16_t modifier, int virtualKey, int extendedFlag)) {
    table.assign(kKeyListSize, Entry{});
    for (std::size_t i = 0; i < entries.size(); ++i) {
        table[i] = make(entries[i].Modifier, entries[i].VirtualKey, extendedFlag);
    }
}

template <typename Entry>
void CopyEntry(const std::vector<Entry>& table, int index, Entry& out) {
    if (index < 0 || index >= kKeyListSize || static_cast<std::size_t>(index) >= table.size()) {
        return;
    }
    out = table[static_cast<std::size_t>(index)];
}

}  // namespace

THID_CODE_INFO MakeKeyCode(std::uint16_t modifier, int virtualKey, int extendedFlag) {
    THID_CODE_INFO code{};
    code.nModifier = modifier;
    code.nKeyValue1 = HidWord(GetKeyHIDCode(virtualKey, extendedFlag));
    code.nKeyValue2 = HidWord(GetKeyHIDCode(0, 0));
    return code;
}

TCOMBOKEYINFO MakeComboKey(std::uint16_t modifier, int virtualKey, int extendedFlag) {
    TCOMBOKEYINFO combo{};
    combo.nKeyValue1 = static_cast<std::uint16_t>(virtualKey);
    combo.nKey1Extended = static_cast<std::uint16_t>(extendedFlag);
    combo.nKeyValue2 = 0;
    combo.nKey2Extended = 0;
    combo.nModifier = modifier;
    return combo;
}

void BuildKeyCodeLists() {
    auto& family = KeyCodeFamily();
    const std::lock_guard lock(family.Lock);
    TKeyCodeLists& lists = family.Tables;
    if (!lists.EditKeyCodes.empty()) {
        return;
    }
    FillTable(lists.EditKeyCodes, kEditKeys, kKeyboardPageFlag, MakeKeyCode);
    FillTable(lists.SystemKeyCodes, kSystemKeys, kKeyboardPageFlag, MakeKeyCode);
    FillTable(lists.MediaKeyCodes, kMediaKeys, kConsumerPageFlag, MakeKeyCode);
    FillTable(lists.BrowserKeyCodes, kBrowserKeys, kConsumerPageFlag, MakeKeyCode);
}

void BuildComboKeyLists() {
    auto& family = ComboKeyFamily();
    const std::lock_guard lock(family.Lock);
    TComboKeyLists& lists = family.Tables;
    if (!lists.EditComboKeys.empty()) {
        return;
    }
    FillTable(lists.EditComboKeys, kEditCombos, kKeyboardPageFlag, MakeComboKey);
    FillTable(lists.SystemComboKeys, kSystemCombos, kKeyboardPageFlag, MakeComboKey);
    FillTable(lists.MediaComboKeys, kMediaCombos, kConsumerPageFlag, MakeComboKey);
    FillTable(lists.BrowserTabComboKeys, kBrowserTabCombos, kKeyboardPageFlag, MakeComboKey);
}

bool KeyCodeListsBuilt() {
    auto& family = KeyCodeFamily();
    const std::lock_guard lock(family.Lock);
    return !family.Tables.EditKeyCodes.empty();
}

bool ComboKeyListsBuilt() {
    auto& family = ComboKeyFamily();
    const std::lock_guard lock(family.Lock);
    return !family.Tables.EditComboKeys.empty();
}

// Nothing changes the tables once built, so they are read without the lock after the build.
const TKeyCodeLists& KeyCodeLists() {
    BuildKeyCodeLists();
    return KeyCodeFamily().Tables;
}

const TComboKeyLists& ComboKeyLists() {
    BuildComboKeyLists();
    return ComboKeyFamily().Tables;
}

void GetMediaKeyCode(int index, THID_CODE_INFO& out) {
    CopyEntry(KeyCodeLists().MediaKeyCodes, index, out);
}

void GetBrowserKeyCode(int index, THID_CODE_INFO& out) {
    CopyEntry(KeyCodeLists().BrowserKeyCodes, index, out);
}

void GetBrowserTabComboKey(int index, TCOMBOKEYINFO& out) {
    CopyEntry(ComboKeyLists().BrowserTabComboKeys, index, out);
}

}  // namespace duruz
