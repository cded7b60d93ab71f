#include "hooklib/evdev/EvdevTranslator.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace duruz::hooklib {
namespace {

input_event Ev(std::uint16_t type, std::uint16_t code, std::int32_t value, std::uint64_t ms = 0) {
    input_event event{};
    event.input_event_sec = static_cast<decltype(event.input_event_sec)>(ms / 1000);
    event.input_event_usec = static_cast<decltype(event.input_event_usec)>((ms % 1000) * 1000);
    event.type = type;
    event.code = code;
    event.value = value;
    return event;
}

input_event Syn(std::uint64_t ms = 0) {
    return Ev(EV_SYN, SYN_REPORT, 0, ms);
}

// Feeds a recorded sequence and gathers what its reports come to.
struct Recording {
    std::vector<HookEvent> Events;
    std::vector<input_event> Unreported;
};

Recording Play(EvdevTranslator& translator, std::initializer_list<input_event> sequence) {
    Recording recording;
    for (const input_event& event : sequence) {
        TranslatedFrame frame = translator.Feed(event);
        recording.Events.insert(recording.Events.end(), frame.Events.begin(), frame.Events.end());
        recording.Unreported.insert(recording.Unreported.end(), frame.Unreported.begin(), frame.Unreported.end());
    }
    return recording;
}

class EvdevTranslatorTest : public ::testing::Test {
protected:
    PointerPosition pointer_{800, 600, 400, 300};
    EvdevTranslator translator_{pointer_, false};
};

struct KeyCase {
    std::string Name;
    std::uint16_t Code;
    std::int32_t Value;
    std::uint32_t Message, Vk, Scan, Flags;
};

TEST_F(EvdevTranslatorTest, KeysBecomeVirtualKeysWithScanCodesAndFlags) {
    const KeyCase cases[] = {
        {"A pressed", KEY_A, 1, WM_KEYDOWN, 0x41, 0x1E, 0},
        {"A released", KEY_A, 0, WM_KEYUP, 0x41, 0x1E, LLKHF_UP},
        {"A repeating is pressed again", KEY_A, 2, WM_KEYDOWN, 0x41, 0x1E, 0},
        {"left Ctrl", KEY_LEFTCTRL, 1, WM_KEYDOWN, 0xA2, 0x1D, 0},
        {"right Ctrl is extended", KEY_RIGHTCTRL, 1, WM_KEYDOWN, 0xA3, 0x1D, LLKHF_EXTENDED},
        {"right Alt released", KEY_RIGHTALT, 0, WM_KEYUP, 0xA5, 0x38, LLKHF_EXTENDED | LLKHF_UP},
        {"keypad Enter shares the scan code, extended", KEY_KPENTER, 1, WM_KEYDOWN, 0x0D, 0x1C, LLKHF_EXTENDED},
        {"main Enter", KEY_ENTER, 1, WM_KEYDOWN, 0x0D, 0x1C, 0},
        {"arrow up", KEY_UP, 1, WM_KEYDOWN, 0x26, 0x48, LLKHF_EXTENDED},
        {"keypad 8 (same scan, not extended)", KEY_KP8, 1, WM_KEYDOWN, 0x68, 0x48, 0},
        {"F12", KEY_F12, 1, WM_KEYDOWN, 0x7B, 0x58, 0},
        {"left Windows", KEY_LEFTMETA, 1, WM_KEYDOWN, 0x5B, 0x5B, LLKHF_EXTENDED},
        {"volume up", KEY_VOLUMEUP, 1, WM_KEYDOWN, 0xAF, 0x30, LLKHF_EXTENDED},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // As a keyboard reports it: the scan code, the key, the report.
        const Recording got = Play(translator_, {Ev(EV_MSC, MSC_SCAN, 0x70004), Ev(EV_KEY, c.Code, c.Value), Syn()});
        ASSERT_EQ(got.Events.size(), 1U);
        const HookEvent& event = got.Events[0];
        EXPECT_EQ(event.Kind, HookKind::Keyboard);
        EXPECT_EQ(event.Message, c.Message);
        EXPECT_EQ(event.Key.vkCode, c.Vk);
        EXPECT_EQ(event.Key.scanCode, c.Scan);
        EXPECT_EQ(event.Key.flags, c.Flags);
        ASSERT_EQ(event.Source.size(), 1U);
        EXPECT_EQ(event.Source[0].code, c.Code);
        // The scan-code event is no hook's, but goes on with a passing frame.
        ASSERT_EQ(got.Unreported.size(), 1U);
        EXPECT_EQ(got.Unreported[0].type, EV_MSC);
    }
}

TEST_F(EvdevTranslatorTest, AKeyOutsideTheTableIsNotReportedButKeptToPassOn) {
    const Recording got = Play(translator_, {Ev(EV_KEY, KEY_PROG1, 1), Syn()});
    EXPECT_TRUE(got.Events.empty());
    ASSERT_EQ(got.Unreported.size(), 1U);
    EXPECT_EQ(got.Unreported[0].code, KEY_PROG1);
}

struct ButtonCase {
    std::string Name;
    std::uint16_t Code;
    std::int32_t Value;
    std::uint32_t Message, MouseData;
};

TEST_F(EvdevTranslatorTest, ButtonsBecomeMouseMessagesWithTheXButtonNumber) {
    const ButtonCase cases[] = {
        {"left down", BTN_LEFT, 1, WM_LBUTTONDOWN, 0},
        {"left up", BTN_LEFT, 0, WM_LBUTTONUP, 0},
        {"right down", BTN_RIGHT, 1, WM_RBUTTONDOWN, 0},
        {"right up", BTN_RIGHT, 0, WM_RBUTTONUP, 0},
        {"middle down", BTN_MIDDLE, 1, WM_MBUTTONDOWN, 0},
        {"middle up", BTN_MIDDLE, 0, WM_MBUTTONUP, 0},
        {"side is X button 1", BTN_SIDE, 1, WM_XBUTTONDOWN, 1U << 16U},
        {"side up", BTN_SIDE, 0, WM_XBUTTONUP, 1U << 16U},
        {"extra is X button 2", BTN_EXTRA, 1, WM_XBUTTONDOWN, 2U << 16U},
        {"back is X button 1", BTN_BACK, 1, WM_XBUTTONDOWN, 1U << 16U},
        {"forward is X button 2", BTN_FORWARD, 0, WM_XBUTTONUP, 2U << 16U},
    };
    for (const ButtonCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const Recording got = Play(translator_, {Ev(EV_MSC, MSC_SCAN, 0x90001), Ev(EV_KEY, c.Code, c.Value), Syn()});
        ASSERT_EQ(got.Events.size(), 1U);
        EXPECT_EQ(got.Events[0].Kind, HookKind::Mouse);
        EXPECT_EQ(got.Events[0].Message, c.Message);
        EXPECT_EQ(got.Events[0].Mouse.mouseData, c.MouseData);
        EXPECT_EQ(got.Events[0].Mouse.flags, 0U);
        EXPECT_EQ(got.Events[0].Mouse.x, 400);
        EXPECT_EQ(got.Events[0].Mouse.y, 300);
    }
}

struct WheelCase {
    std::string Name;
    std::vector<input_event> Report;  // before the SYN_REPORT
    std::uint32_t Message;
    std::int16_t Delta;
};

TEST_F(EvdevTranslatorTest, WheelsCountEachTurnOnceIn120thsOfANotch) {
    const WheelCase cases[] = {
        {"one notch away", {Ev(EV_REL, REL_WHEEL, 1)}, WM_MOUSEWHEEL, 120},
        {"two notches toward the user", {Ev(EV_REL, REL_WHEEL, -2)}, WM_MOUSEWHEEL, -240},
        {"a notch with its fine steps counts once",
         {Ev(EV_REL, REL_WHEEL, 1), Ev(EV_REL, REL_WHEEL_HI_RES, 120)},
         WM_MOUSEWHEEL,
         120},
        {"fine steps short of a notch", {Ev(EV_REL, REL_WHEEL_HI_RES, -30)}, WM_MOUSEWHEEL, -30},
        {"tilt right", {Ev(EV_REL, REL_HWHEEL, 1)}, WM_MOUSEHWHEEL, 120},
        {"tilt left with fine steps",
         {Ev(EV_REL, REL_HWHEEL_HI_RES, -120), Ev(EV_REL, REL_HWHEEL, -1)},
         WM_MOUSEHWHEEL,
         -120},
        // A turn beyond the record's 16 bits is the largest of its direction, not a cut one.
        {"fine steps that a cut would read as none",
         {Ev(EV_REL, REL_WHEEL_HI_RES, 0x3F00003C), Ev(EV_REL, REL_WHEEL_HI_RES, -60)},
         WM_MOUSEWHEEL,
         32767},
        {"fine steps that a cut would turn around", {Ev(EV_REL, REL_WHEEL_HI_RES, 40000)}, WM_MOUSEWHEEL, 32767},
        {"notches past 16 bits", {Ev(EV_REL, REL_HWHEEL, -300)}, WM_MOUSEHWHEEL, -32768},
        {"notches whose sum passes 32 bits",
         {Ev(EV_REL, REL_WHEEL, 0x7FFFFFFF), Ev(EV_REL, REL_WHEEL, 0x7FFFFFFF)},
         WM_MOUSEWHEEL,
         32767},
    };
    for (const WheelCase& c : cases) {
        SCOPED_TRACE(c.Name);
        for (const input_event& event : c.Report) {
            EXPECT_TRUE(translator_.Feed(event).Events.empty());
        }
        const TranslatedFrame frame = translator_.Feed(Syn());
        ASSERT_EQ(frame.Events.size(), 1U);
        EXPECT_EQ(frame.Events[0].Message, c.Message);
        EXPECT_EQ(static_cast<std::int16_t>(frame.Events[0].Mouse.mouseData >> 16U), c.Delta);
        EXPECT_EQ(frame.Events[0].Source.size(), c.Report.size());  // all of it goes on when passed
    }
}

TEST_F(EvdevTranslatorTest, MovementOfOneReportIsOneMoveToTheNewPlaceAndButtonsGetThatPlace) {
    const Recording got = Play(translator_, {Ev(EV_REL, REL_X, 5), Ev(EV_REL, REL_Y, -3), Ev(EV_REL, REL_X, 2),
                                             Ev(EV_KEY, BTN_LEFT, 1), Syn()});
    ASSERT_EQ(got.Events.size(), 2U);
    EXPECT_EQ(got.Events[0].Message, WM_MOUSEMOVE);
    EXPECT_EQ(got.Events[0].Mouse.x, 407);
    EXPECT_EQ(got.Events[0].Mouse.y, 297);
    EXPECT_EQ(got.Events[0].Source.size(), 3U);
    EXPECT_EQ(got.Events[1].Message, WM_LBUTTONDOWN);
    EXPECT_EQ(got.Events[1].Mouse.x, 407);
    EXPECT_EQ(got.Events[1].Mouse.y, 297);
}

TEST_F(EvdevTranslatorTest, ThePointerStaysOnTheScreen) {
    Play(translator_, {Ev(EV_REL, REL_X, -5000), Ev(EV_REL, REL_Y, 5000), Syn()});
    EXPECT_EQ(pointer_.X, 0);
    EXPECT_EQ(pointer_.Y, 599);
    const Recording got = Play(translator_, {Ev(EV_REL, REL_X, 1000000), Syn()});
    ASSERT_EQ(got.Events.size(), 1U);
    EXPECT_EQ(got.Events[0].Mouse.x, 799);
    // Deltas whose sum passes 32 bits still move the pointer the way they point.
    const Recording far = Play(translator_, {Ev(EV_REL, REL_X, INT32_MIN), Ev(EV_REL, REL_X, INT32_MIN),
                                             Ev(EV_REL, REL_Y, INT32_MAX), Ev(EV_REL, REL_Y, 2), Syn()});
    ASSERT_EQ(far.Events.size(), 1U);
    EXPECT_EQ(far.Events[0].Mouse.x, 0);
    EXPECT_EQ(far.Events[0].Mouse.y, 599);
}

TEST_F(EvdevTranslatorTest, MiceShareOnePointer) {
    EvdevTranslator other(pointer_, false);
    Play(translator_, {Ev(EV_REL, REL_X, 10), Syn()});
    const Recording got = Play(other, {Ev(EV_REL, REL_Y, 10), Syn()});
    ASSERT_EQ(got.Events.size(), 1U);
    EXPECT_EQ(got.Events[0].Mouse.x, 410);
    EXPECT_EQ(got.Events[0].Mouse.y, 310);
}

TEST_F(EvdevTranslatorTest, TimeIsTheEventsMillisecondTick) {
    const Recording keys = Play(translator_, {Ev(EV_KEY, KEY_B, 1, 12345), Syn(12346)});
    ASSERT_EQ(keys.Events.size(), 1U);
    EXPECT_EQ(keys.Events[0].Key.time, 12345U);
    const Recording moves = Play(translator_, {Ev(EV_REL, REL_X, 1, 7000), Syn(7001)});
    ASSERT_EQ(moves.Events.size(), 1U);
    EXPECT_EQ(moves.Events[0].Mouse.time, 7001U);  // the report's: the move is the whole report
    // The tick wraps as a 32-bit millisecond count does.
    const Recording late = Play(translator_, {Ev(EV_KEY, KEY_B, 0, (1ULL << 32U) + 5), Syn()});
    ASSERT_EQ(late.Events.size(), 1U);
    EXPECT_EQ(late.Events[0].Key.time, 5U);
}

TEST_F(EvdevTranslatorTest, AVirtualDevicesEventsAreInjected) {
    EvdevTranslator software(pointer_, true);
    const Recording got = Play(software, {Ev(EV_KEY, KEY_A, 1), Ev(EV_REL, REL_X, 1), Ev(EV_REL, REL_WHEEL, 1), Syn()});
    ASSERT_EQ(got.Events.size(), 3U);
    EXPECT_EQ(got.Events[0].Mouse.flags, LLMHF_INJECTED);  // the move
    EXPECT_EQ(got.Events[1].Key.flags, LLKHF_INJECTED);
    EXPECT_EQ(got.Events[2].Mouse.flags, LLMHF_INJECTED);  // the wheel
}

TEST_F(EvdevTranslatorTest, ADroppedReportIsForgotten) {
    const Recording got = Play(translator_, {Ev(EV_KEY, KEY_A, 1), Ev(EV_REL, REL_X, 50), Ev(EV_SYN, SYN_DROPPED, 0),
                                             Ev(EV_KEY, KEY_S, 1), Syn()});
    ASSERT_EQ(got.Events.size(), 1U);
    EXPECT_EQ(got.Events[0].Key.vkCode, 0x53U);
    EXPECT_EQ(pointer_.X, 400);
}

TEST_F(EvdevTranslatorTest, NothingIsReportedBeforeTheReportEnds) {
    EXPECT_TRUE(translator_.Feed(Ev(EV_KEY, KEY_A, 1)).Events.empty());
    EXPECT_TRUE(translator_.Feed(Ev(EV_REL, REL_X, 1)).Events.empty());
    EXPECT_EQ(translator_.Feed(Syn()).Events.size(), 2U);
    EXPECT_TRUE(translator_.Feed(Syn()).Events.empty());  // an empty report comes to nothing
}

}  // namespace
}  // namespace duruz::hooklib
