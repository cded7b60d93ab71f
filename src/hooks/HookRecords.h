#pragma once

// The hook component's records: button identities, hook objects and recorded steps, and the
// ordered keyed list that holds them.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace duruz {

// Button identities; the values are stored as bytes.
enum class TMouseButtons : std::uint8_t {
    BUTTON_NONE = 0,
    LCLICK = 1,
    RCLICK = 2,
    MCLICK = 3,
    XCLICK4 = 4,  // X button 1, backward
    XCLICK5 = 5,  // X button 2, forward
    WHEELUP = 6,
    WHEELDOWN = 7,
    BUTTONX1 = 8,  // further device buttons: never produced by the hook
    BUTTONX2 = 9,
    BUTTONX3 = 10,
};

// Mouse message 0x200 + n has the ordinal n.
enum class TMouseButtonStates : std::uint8_t {
    MOUSEMOVE = 0,
    LBUTTONDOWN,
    LBUTTONUP,
    LBUTTONDBLCLK,
    RBUTTONDOWN,
    RBUTTONUP,
    RBUTTONDBLCLK,
    MBUTTONDOWN,
    MBUTTONUP,
    MBUTTONDBLCLK,
    MOUSEWHEEL,  // 0x20A
    XBUTTONDOWN,
    XBUTTONUP,
    XBUTTONDBLCLK,
    MOUSEHWHEEL,  // 0x20E
    OTHERFUNCTION,
};

#pragma pack(push, 1)

// A set of TMouseButtonStates as a 16-bit mask, bit n for ordinal n ([MOUSEWHEEL] is 1024).
struct TMouseButtonStateSet {
    std::uint16_t Mask = 0;

    [[nodiscard]] constexpr bool Contains(TMouseButtonStates state) const { return (Mask & Bit(state)) != 0; }
    constexpr TMouseButtonStateSet& Include(TMouseButtonStates state) {
        Mask = static_cast<std::uint16_t>(Mask | Bit(state));
        return *this;
    }
    [[nodiscard]] static constexpr std::uint16_t Bit(TMouseButtonStates state) {
        return static_cast<std::uint16_t>(1U << static_cast<unsigned>(state));
    }
    friend constexpr bool operator==(TMouseButtonStateSet, TMouseButtonStateSet) = default;
};

enum class TMouseStatesToHook : std::uint8_t { HOOK_DOWN = 0, HOOK_UP = 1 };

struct TKeyBoardHookDetail {
    std::int32_t KeyboardVKKey = 0;    // 0: not matched by key code; -1: the list ends here
    std::int32_t KeyboardSCANKey = 0;  // 0: not matched by scan code
    std::int32_t KeyExtended = 0;      // 1: an extended key
    std::int32_t block = 0;            // 1: swallow the key
};

struct TMouseHookDetail {
    TMouseButtons MouseButton = TMouseButtons::BUTTON_NONE;
    TMouseButtonStateSet MouseStateSet;
    // The button's function now; equal to MouseButton means unchanged.
    TMouseButtons ModifiedFunction = TMouseButtons::BUTTON_NONE;
    TMouseStatesToHook MouseStateToHook = TMouseStatesToHook::HOOK_DOWN;  // carried, not matched on
};

#pragma pack(pop)

static_assert(sizeof(TMouseButtonStateSet) == 2);
static_assert(sizeof(TKeyBoardHookDetail) == 16);
static_assert(sizeof(TMouseHookDetail) == 5);
static_assert(offsetof(TMouseHookDetail, MouseStateSet) == 1);
static_assert(offsetof(TMouseHookDetail, ModifiedFunction) == 3);
static_assert(offsetof(TMouseHookDetail, MouseStateToHook) == 4);

struct TKeyBoardHookDetailObject {
    TKeyBoardHookDetail FKeyBoardHookDetail;
};

struct TMouseHookDetailObject {
    TMouseHookDetail FMouseHookDetail;
};

// The combination being recorded.
struct TCOMBOKEY {
    std::uint16_t nKeyValue1 = 0;  // virtual-key code of the first key, 0 = none
    std::uint16_t nKeyValue1Extended = 0;
    std::uint16_t nKeyValue2 = 0;  // virtual-key code of the second key, 0 = none
    std::uint16_t nKeyValue2Extended = 0;
    std::uint16_t nModifier = 0;  // held with the last key: 1 Alt, 2 Ctrl, 4 Shift, 8 Win
    std::uint32_t nScanKey1 = 0;  // scan codes: kept by the second combination variant only
    std::uint32_t nScanKey2 = 0;

    friend bool operator==(const TCOMBOKEY&, const TCOMBOKEY&) = default;
};

// Modifier bits of TCOMBOKEY::nModifier.
inline constexpr std::uint16_t kModifierAlt = 1;
inline constexpr std::uint16_t kModifierCtrl = 2;
inline constexpr std::uint16_t kModifierShift = 4;
inline constexpr std::uint16_t kModifierWin = 8;

// Step kinds of both macro recorders.
inline constexpr std::uint16_t kMacroStepDelay = 0;  // keyboard: a delay; mouse: a movement sample
inline constexpr std::uint16_t kMacroStepKey = 1;    // keyboard: a key; mouse: a button

// One recorded keyboard step. The recorders leave Time and the texts unset.
struct TMACROKEYHOOK {
    std::uint16_t nKeyType = kMacroStepDelay;
    std::uint16_t nKeyState = 0;  // key step: 1 pressed, 0 released; delay: 0
    std::uint16_t nKeyValue = 0;  // key step: virtual-key code; delay: milliseconds
    std::uint16_t nKeyValueExtended = 0;
    double Time = 0;
    std::string MacroKeyString;
    std::string MacroKeyStateString;

    friend bool operator==(const TMACROKEYHOOK&, const TMACROKEYHOOK&) = default;
};

// One recorded mouse step. The recorders leave Time and the texts unset.
struct TMOUSEMACROKEY {
    std::uint16_t nKeyType = kMacroStepDelay;
    std::uint16_t nKeyState = 0;  // button step: 1 pressed (or a wheel step), 0 released
    TMouseButtons MouseButton = TMouseButtons::BUTTON_NONE;
    std::uint16_t X = 0;  // low 16 bits of the cursor position
    std::uint16_t Y = 0;
    std::uint16_t TimeValue = 0;  // movement sample: ms since the previous mouse event, capped
    double Time = 0;
    std::string MacroKeyString;
    std::string MacroKeyStateString;

    friend bool operator==(const TMOUSEMACROKEY&, const TMOUSEMACROKEY&) = default;
};

struct TMacroKeyObject {
    TMACROKEYHOOK FMacroKey;
};

struct TMOUSEMacroKeyObject {
    TMOUSEMACROKEY FMOUSEMacroKey;
};

// An ordered list of (text key, object) pairs that owns its objects. Whoever wants to keep the
// objects beyond the list takes them out with TakeAll.
template <typename T>
class TStringObjectList {
public:
    struct Item {
        std::string Key;
        std::unique_ptr<T> Object;
    };

    [[nodiscard]] std::size_t Count() const { return items_.size(); }
    // Throws std::out_of_range for an index at or past Count.
    [[nodiscard]] const std::string& Key(std::size_t index) const { return items_.at(index).Key; }
    [[nodiscard]] T& Object(std::size_t index) { return *items_.at(index).Object; }
    [[nodiscard]] const T& Object(std::size_t index) const { return *items_.at(index).Object; }
    [[nodiscard]] auto begin() const { return items_.begin(); }
    [[nodiscard]] auto end() const { return items_.end(); }

    // Appends at the end; a null object is ignored. Never fails otherwise.
    void Add(std::string key, std::unique_ptr<T> object) {
        if (object) {
            items_.push_back({std::move(key), std::move(object)});
        }
    }
    // Destroys every object and empties the list.
    void Clear() { items_.clear(); }
    // Hands every object over in list order and empties the list.
    [[nodiscard]] std::vector<std::unique_ptr<T>> TakeAll() {
        std::vector<std::unique_ptr<T>> taken;
        taken.reserve(items_.size());
        for (Item& item : items_) {
            taken.push_back(std::move(item.Object));
        }
        items_.clear();
        return taken;
    }

private:
    std::vector<Item> items_;
};

using TMacroKeyList = TStringObjectList<TMacroKeyObject>;
using TMouseMacroKeyList = TStringObjectList<TMOUSEMacroKeyObject>;
using TKeyboardHookObjectList = TStringObjectList<TKeyBoardHookDetailObject>;
using TMouseHookObjectList = TStringObjectList<TMouseHookDetailObject>;

// What a mouse message with its mouseData says about a button.
struct TMouseButtonEvent {
    TMouseButtons Button = TMouseButtons::BUTTON_NONE;
    std::int32_t State = 1;    // 0 for a button's release, else 1 (a wheel step is a press)
    std::int16_t ExValue = 0;  // the signed wheel delta (vertical wheel) or the X-button number
};

// The wheel: WHEELUP above 0, WHEELDOWN below, BUTTON_NONE for 0. X buttons 1 and 2: XCLICK4 and
// XCLICK5, another number BUTTON_NONE. Any message but the left, right, middle and X buttons'
// down and up and the vertical wheel: BUTTON_NONE, state 1, no value. Never fails.
TMouseButtonEvent DecodeMouseButton(std::uint32_t message, std::uint32_t mouseData);

// A mouse button's display text ("Mouse Click", "Wheel up(Mouse)" ...); empty for a button that
// has none.
std::string ButtonDescription(TMouseButtons button);

}  // namespace duruz
