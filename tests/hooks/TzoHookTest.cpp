#include "hooks/TzoHook.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "HookTestWorld.h"
#include "support/Wait.h"

namespace duruz {
namespace {

using test::HighWord;
using test::KeyDown;
using test::KeyUp;
using test::MouseAt;

constexpr std::uint32_t kTime = 5000;
constexpr TMouseButtonStateSet kWheelSet{1024};

std::unique_ptr<TKeyBoardHookDetailObject> KeyObject(std::int32_t vk, std::int32_t scan, std::int32_t extended,
                                                     std::int32_t block) {
    auto object = std::make_unique<TKeyBoardHookDetailObject>();
    object->FKeyBoardHookDetail = {vk, scan, extended, block};
    return object;
}

std::unique_ptr<TMouseHookDetailObject> MouseObject(TMouseButtons button, TMouseButtonStateSet set,
                                                    TMouseButtons modified) {
    auto object = std::make_unique<TMouseHookDetailObject>();
    object->FMouseHookDetail.MouseButton = button;
    object->FMouseHookDetail.MouseStateSet = set;
    object->FMouseHookDetail.ModifiedFunction = modified;
    return object;
}

class TzoHookTest : public test::HookTestWorld {};

// --- The keyboard hook -----------------------------------------------------------------------

struct KeyMatchCase {
    const char* Name;
    std::vector<TKeyBoardHookDetail> Objects;
    TKBDLLHOOKSTRUCT Event;
    bool Reported;
    bool Swallowed;
};

class KeyboardMatchTest : public test::HookTestWorld, public ::testing::WithParamInterface<KeyMatchCase> {};

TEST_P(KeyboardMatchTest, FirstMatchingObjectDecides) {
    const KeyMatchCase& c = GetParam();
    TzoHook& hook = Create();
    for (const TKeyBoardHookDetail& detail : c.Objects) {
        hook.AddKeyboardHookObject(
            KeyObject(detail.KeyboardVKKey, detail.KeyboardSCANKey, detail.KeyExtended, detail.block));
    }
    int reported = 0;
    hook.OnHookKeyboardKey = [&](std::int32_t, std::int32_t, std::int32_t, bool&, std::uint32_t) { ++reported; };
    hook.StartHookKeyboard();
    EXPECT_EQ(Key(c.Event), std::optional<bool>(c.Swallowed));
    EXPECT_EQ(reported, c.Reported ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Objects, KeyboardMatchTest,
    ::testing::Values(
        KeyMatchCase{"KeyCodeBlocks", {{0x41, 0, 0, 1}}, KeyDown(0x41, kTime), true, true},
        KeyMatchCase{"KeyCodePasses", {{0x41, 0, 0, 0}}, KeyDown(0x41, kTime), true, false},
        KeyMatchCase{"ReleaseMatchesToo", {{0x41, 0, 0, 1}}, KeyUp(0x41, kTime), true, true},
        KeyMatchCase{"ScanCode", {{0, 0x1E, 0, 1}}, KeyDown(0x41, kTime, 0x1E), true, true},
        KeyMatchCase{
            "EndMarkerHidesLaterObjects", {{-1, 0, 0, 0}, {0x41, 0, 0, 1}}, KeyDown(0x41, kTime), false, false},
        KeyMatchCase{"ZeroCodesNeverMatch", {{0, 0, 0, 1}}, KeyDown(0, kTime, 0), false, false},
        KeyMatchCase{"ExtendedMustAgree", {{0x2E, 0, 1, 1}}, KeyDown(0x2E, kTime), false, false},
        KeyMatchCase{"ExtendedKey", {{0x2E, 0, 1, 1}}, KeyDown(0x2E, kTime, 0, true), true, true},
        KeyMatchCase{"FirstMatchWins", {{0x41, 0, 0, 0}, {0x41, 0, 0, 1}}, KeyDown(0x41, kTime), true, false},
        KeyMatchCase{"OtherKey", {{0x42, 0x30, 0, 1}}, KeyDown(0x41, kTime, 0x1E), false, false}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.Name); });

TEST_F(TzoHookTest, KeyboardEventsReachTheHandlersWithTheirFields) {
    TzoHook& hook = Create();
    std::vector<std::vector<std::int64_t>> all;
    hook.OnHookKeyboardAllKey = [&](std::int32_t key, std::int32_t state, std::int32_t extended, bool& blocked,
                                    std::uint32_t scan) {
        all.push_back({key, state, extended, blocked, scan});
    };
    hook.StartHookKeyboard();
    // Injected keys are reported like any other (0x10 marks them).
    TKBDLLHOOKSTRUCT injected = KeyUp(0x2E, kTime, 0x53, true);
    injected.flags |= 0x10;
    EXPECT_EQ(Key(KeyDown(0x41, kTime, 0x1E)), false);
    EXPECT_EQ(Key(injected), false);
    // A hook code other than 0 is not looked at.
    EXPECT_EQ(library_.SendKey(KeyDown(0x42, kTime), 1), false);
    EXPECT_EQ(all, (std::vector<std::vector<std::int64_t>>{{0x41, 1, 0, 0, 0x1E}, {0x2E, 0, 1, 0, 0x53}}));
}

TEST_F(TzoHookTest, KeyboardHandlersDecideWhatIsSwallowed) {
    TzoHook& hook = Create();
    hook.AddKeyboardHookObject(KeyObject(0x41, 0, 0, 1));
    hook.AddKeyboardHookObject(KeyObject(0x42, 0, 0, 0));
    hook.OnHookKeyboardAllKey = [](std::int32_t key, std::int32_t, std::int32_t, bool& blocked, std::uint32_t) {
        blocked = key == 0x43;
    };
    hook.OnHookKeyboardKey = [](std::int32_t key, std::int32_t, std::int32_t, bool& blocked, std::uint32_t) {
        blocked = key == 0x42;  // lets the blocking object's key through, swallows the other
    };
    hook.StartHookKeyboard();
    EXPECT_EQ(Key(KeyDown(0x41, kTime)), false);
    EXPECT_EQ(Key(KeyDown(0x42, kTime)), true);
    EXPECT_EQ(Key(KeyDown(0x43, kTime)), true);  // no object: the every-key handler's word stands
}

TEST_F(TzoHookTest, KeyboardObjectsAreKeyedByTheirKeyCode) {
    TzoHook& hook = Create();
    hook.AddKeyboardHookObject(KeyObject(0x41, 0, 0, 0));
    hook.AddKeyboardHookObject(KeyObject(-1, 0, 0, 0));
    hook.AddKeyboardHookObject(nullptr);
    ASSERT_EQ(hook.KeyboardHookObjectList().Count(), 2U);
    EXPECT_EQ(hook.KeyboardHookObjectList().Key(0), "65");
    EXPECT_EQ(hook.KeyboardHookObjectList().Key(1), "-1");
    hook.RemoveAllKeyboardHookObject();
    EXPECT_EQ(hook.KeyboardHookObjectList().Count(), 0U);
}

// --- The mouse hook ----------------------------------------------------------------------------

struct MouseMapCase {
    const char* Name;
    std::uint32_t Message;
    std::uint32_t MouseData;
    TMouseButtons Button;
    std::int32_t State;
    std::int16_t ExValue;
};

class MouseMappingTest : public test::HookTestWorld, public ::testing::WithParamInterface<MouseMapCase> {};

TEST_P(MouseMappingTest, EveryButtonEventIsReported) {
    const MouseMapCase& c = GetParam();
    TzoHook& hook = Create();
    std::optional<MouseMapCase> seen;
    hook.OnHookMouseAllButton = [&](TMouseButtons button, std::int32_t state, std::int16_t exValue, bool&) {
        seen = MouseMapCase{c.Name, c.Message, c.MouseData, button, state, exValue};
    };
    hook.StartHookMouse();
    EXPECT_EQ(Mouse(c.Message, MouseAt(10, 20, kTime, c.MouseData)), false);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->Button, c.Button);
    EXPECT_EQ(seen->State, c.State);
    EXPECT_EQ(seen->ExValue, c.ExValue);
}

INSTANTIATE_TEST_SUITE_P(
    Messages, MouseMappingTest,
    ::testing::Values(MouseMapCase{"LeftDown", 0x201, 0, TMouseButtons::LCLICK, 1, 0},
                      MouseMapCase{"LeftUp", 0x202, 0, TMouseButtons::LCLICK, 0, 0},
                      MouseMapCase{"LeftDoubleClick", 0x203, 0, TMouseButtons::BUTTON_NONE, 1, 0},
                      MouseMapCase{"RightDown", 0x204, 0, TMouseButtons::RCLICK, 1, 0},
                      MouseMapCase{"RightUp", 0x205, 0, TMouseButtons::RCLICK, 0, 0},
                      MouseMapCase{"MiddleDown", 0x207, 0, TMouseButtons::MCLICK, 1, 0},
                      MouseMapCase{"MiddleUp", 0x208, 0, TMouseButtons::MCLICK, 0, 0},
                      MouseMapCase{"WheelAway", 0x20A, HighWord(240), TMouseButtons::WHEELUP, 1, 240},
                      MouseMapCase{"WheelToward", 0x20A, HighWord(-120), TMouseButtons::WHEELDOWN, 1, -120},
                      MouseMapCase{"WheelStill", 0x20A, 0, TMouseButtons::BUTTON_NONE, 1, 0},
                      MouseMapCase{"XButton1Down", 0x20B, HighWord(1), TMouseButtons::XCLICK4, 1, 1},
                      MouseMapCase{"XButton2Up", 0x20C, HighWord(2), TMouseButtons::XCLICK5, 0, 2},
                      MouseMapCase{"XButton3", 0x20B, HighWord(3), TMouseButtons::BUTTON_NONE, 1, 3},
                      MouseMapCase{"HorizontalWheel", 0x20E, HighWord(120), TMouseButtons::BUTTON_NONE, 1, 0}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.Name); });

struct MouseObjectCase {
    const char* Name;
    std::vector<TMouseHookDetail> Objects;
    std::uint32_t Message;
    std::uint32_t MouseData;
    std::optional<TMouseButtons> Reported;
};

class MouseObjectTest : public test::HookTestWorld, public ::testing::WithParamInterface<MouseObjectCase> {};

TEST_P(MouseObjectTest, FirstMatchingObjectDecides) {
    const MouseObjectCase& c = GetParam();
    TzoHook& hook = Create();
    for (const TMouseHookDetail& detail : c.Objects) {
        hook.AddMouseHookObject(MouseObject(detail.MouseButton, detail.MouseStateSet, detail.ModifiedFunction));
    }
    std::vector<TMouseButtons> reported;
    hook.OnHookMouseButton = [&](TMouseButtons button, std::int32_t, bool& blocked) {
        reported.push_back(button);
        blocked = true;
    };
    hook.StartHookMouse();
    const bool swallowed = c.Reported.has_value();
    EXPECT_EQ(Mouse(c.Message, MouseAt(0, 0, kTime, c.MouseData)), swallowed);
    EXPECT_EQ(reported, c.Reported ? std::vector<TMouseButtons>{*c.Reported} : std::vector<TMouseButtons>{});
}

constexpr auto kNone = TMouseButtons::BUTTON_NONE;
constexpr auto kUp = TMouseButtons::WHEELUP;
constexpr auto kDown = TMouseButtons::WHEELDOWN;
const TMouseButtonStateSet kLeftDownSet = TMouseButtonStateSet{}.Include(TMouseButtonStates::LBUTTONDOWN);
const TMouseButtonStateSet kHWheelSet = TMouseButtonStateSet{}.Include(TMouseButtonStates::MOUSEHWHEEL);

INSTANTIATE_TEST_SUITE_P(
    Objects, MouseObjectTest,
    ::testing::Values(
        MouseObjectCase{"WheelUpReassigned", {{kUp, kWheelSet, kNone}}, 0x20A, HighWord(120), kUp},
        MouseObjectCase{"WheelDownObjectIgnoresWheelUp", {{kDown, kWheelSet, kNone}}, 0x20A, HighWord(120), {}},
        MouseObjectCase{"WheelDownObjectFirstStillMatchesWheelUpLater",
                        {{kDown, kWheelSet, kNone}, {kUp, kWheelSet, kNone}},
                        0x20A,
                        HighWord(120),
                        kUp},
        MouseObjectCase{"UnchangedFunctionEndsTheSearch",
                        {{kUp, kWheelSet, kUp}, {kUp, kWheelSet, kNone}},
                        0x20A,
                        HighWord(120),
                        {}},
        MouseObjectCase{"MessageMustBeInTheSet", {{TMouseButtons::LCLICK, kLeftDownSet, kNone}}, 0x202, 0, {}},
        MouseObjectCase{"LeftDown", {{TMouseButtons::LCLICK, kLeftDownSet, kNone}}, 0x201, 0, TMouseButtons::LCLICK},
        MouseObjectCase{"HorizontalWheelNeedsItsBit", {{kNone, kWheelSet, TMouseButtons::LCLICK}}, 0x20E, 0, {}},
        MouseObjectCase{"HorizontalWheel", {{kNone, kHWheelSet, TMouseButtons::LCLICK}}, 0x20E, 0, kNone},
        MouseObjectCase{"MessageBeyondTheSet", {{kNone, TMouseButtonStateSet{0xFFFF}, kUp}}, 0x210, 0, {}}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.Name); });

TEST_F(TzoHookTest, TheMonitorsConfigurationReportsAndSwallowsNothing) {
    TzoHook& hook = Create();
    hook.AddMouseHookObject(MouseObject(kUp, kWheelSet, kNone));
    hook.AddMouseHookObject(MouseObject(kDown, kWheelSet, kNone));
    hook.StartHookMouse();
    EXPECT_EQ(Mouse(0x20A, MouseAt(0, 0, kTime, HighWord(120))), false);
    EXPECT_EQ(Mouse(0x20A, MouseAt(0, 0, kTime, HighWord(-120))), false);
    EXPECT_EQ(Mouse(0x200, MouseAt(5, 5, kTime)), false);
    EXPECT_EQ(hook.MouseHookObjectList().Key(1), "7");
}

TEST_F(TzoHookTest, InjectedMouseEventsAreIgnoredEntirely) {
    TzoHook& hook = Create();
    hook.AddMouseHookObject(MouseObject(TMouseButtons::LCLICK, kLeftDownSet, kNone));
    int calls = 0;
    hook.OnHookMouseMove = [&](std::int32_t, std::int32_t, double) { ++calls; };
    hook.OnHookMouseAllButton = [&](TMouseButtons, std::int32_t, std::int16_t, bool& blocked) {
        ++calls;
        blocked = true;
    };
    hook.OnHookMouseButton = [&](TMouseButtons, std::int32_t, bool& blocked) {
        ++calls;
        blocked = true;
    };
    hook.StartHookMouse();
    EXPECT_EQ(Mouse(0x200, MouseAt(1, 2, kTime, 0, true)), false);
    EXPECT_EQ(Mouse(0x201, MouseAt(1, 2, kTime, 0, true)), false);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(Mouse(0x201, MouseAt(1, 2, kTime)), true);
    EXPECT_EQ(calls, 2);
}

TEST_F(TzoHookTest, MovementIsReportedWithItsPositionAndTickAndPasses) {
    TzoHook& hook = Create();
    std::vector<std::vector<double>> moves;
    hook.OnHookMouseMove = [&](std::int32_t x, std::int32_t y, double time) {
        moves.push_back({double(x), double(y), time});
    };
    hook.OnHookMouseAllButton = [](TMouseButtons, std::int32_t, std::int16_t, bool& blocked) { blocked = true; };
    hook.StartHookMouse();
    EXPECT_EQ(Mouse(0x200, MouseAt(-100, 300, 4000000000U)), false);
    EXPECT_EQ(moves, (std::vector<std::vector<double>>{{-100, 300, 4000000000.0}}));
}

// --- Hook states ---------------------------------------------------------------------------------

TEST_F(TzoHookTest, TheLatestStartOrRecordOfAKindWins) {
    TzoHook& hook = Create();
    int hooked = 0;
    hook.OnHookMouseAllButton = [&](TMouseButtons, std::int32_t, std::int16_t, bool&) { ++hooked; };
    hook.OnRecordMouseMacroKey = [](std::int32_t, TMouseButtons, std::int32_t, std::uint16_t, std::uint16_t, double,
                                    const std::string&, const std::string&, const TMouseMacroKeyList&) {};
    hook.StartHookMouse();
    hook.RecordMouseMacro();
    Mouse(0x201, MouseAt(0, 0, kTime));
    EXPECT_EQ(hooked, 0);
    EXPECT_EQ(hook.MouseMacroKeyList().Count(), 1U);
    hook.StartHookMouse();
    Mouse(0x201, MouseAt(0, 0, kTime + 10));
    EXPECT_EQ(hooked, 1);
    EXPECT_EQ(hook.MouseMacroKeyList().Count(), 1U);
    const std::vector<std::string> switches = {"DisableMouseHook", "EnableMouseHook"};
    std::vector<std::string> expected = {"zoHookSetHost"};
    for (int i = 0; i < 3; ++i) {
        expected.insert(expected.end(), switches.begin(), switches.end());
    }
    EXPECT_EQ(library_.Calls(), expected);
}

// Each stop of a kind ends whatever that kind runs.
TEST_F(TzoHookTest, AStopOfAKindEndsWhateverRuns) {
    struct Case {
        void (TzoHook::*Start)();
        void (TzoHook::*Stop)();
        bool Keyboard;
    };
    const Case cases[] = {
        {&TzoHook::RecordMouseMacro, &TzoHook::StopHookMouse, false},
        {&TzoHook::StartHookMouse, &TzoHook::StopRecordMouseMacro, false},
        {&TzoHook::StartHookKeyboard, &TzoHook::StopRecordKeyboardSingleKey, true},
        {&TzoHook::RecordKeyboardComboKey, &TzoHook::StopHookKeyboard, true},
        {&TzoHook::RecordKeyboardMacroKey, &TzoHook::StopRecordKeyboardComboKey, true},
        {&TzoHook::RecordKeyboardMacroKeyEx, &TzoHook::StopRecordKeyboardMacroKey, true},
        {&TzoHook::RecordKeyboardSingleKey, &TzoHook::StopRecordKeyboardMacroKeyEx, true},
    };
    TzoHook& hook = Create();
    for (const Case& c : cases) {
        (hook.*c.Start)();
        EXPECT_TRUE(library_.Hooked(c.Keyboard));
        (hook.*c.Stop)();
        EXPECT_FALSE(library_.Hooked(c.Keyboard));
        EXPECT_EQ(c.Keyboard ? Key(KeyDown(0x41, kTime)) : Mouse(0x201, MouseAt(0, 0, kTime)), std::nullopt);
    }
}

TEST_F(TzoHookTest, AnEventOnItsWayWhenItsHookChangesIsDropped) {
    TzoHook& hook = Create();
    int hooked = 0;
    int recorded = 0;
    hook.OnHookKeyboardAllKey = [&](std::int32_t, std::int32_t, std::int32_t, bool& blocked, std::uint32_t) {
        ++hooked;
        blocked = true;
    };
    hook.OnRecordKeyboardSingleKey = [&](std::int32_t, std::uint32_t, std::int32_t, std::int32_t, const std::string&,
                                         bool&) { ++recorded; };
    hook.StartHookKeyboard();
    auto* beforeStop = library_.PostKey(KeyDown(0x41, kTime));
    hook.StopHookKeyboard();
    loop_->ProcessMessages();
    hook.StartHookKeyboard();
    auto* beforeRecord = library_.PostKey(KeyDown(0x41, kTime));
    hook.RecordKeyboardSingleKey();
    loop_->ProcessMessages();
    EXPECT_EQ(hooked, 0);
    EXPECT_EQ(recorded, 0);
    EXPECT_FALSE(beforeStop->Blocked);
    EXPECT_FALSE(beforeRecord->Blocked);
}

TEST_F(TzoHookTest, AnEventOnItsWayWhenTheLibraryIsUnloadedNeverCallsIntoIt) {
    Create().StartHookMouse();
    auto* delivery = library_.PostMouse(0x201, MouseAt(0, 0, kTime));
    hook_.reset();
    EXPECT_FALSE(library_.IsLoaded());
    loop_->ProcessMessages();
    EXPECT_FALSE(delivery->Ran);
}

TEST_F(TzoHookTest, AHandlerThatThrowsIsWrittenDownAndTheEventGoesOn) {
    TzoHook& hook = Create();
    hook.OnHookKeyboardAllKey = [](std::int32_t, std::int32_t, std::int32_t, bool& blocked, std::uint32_t) {
        blocked = true;
        throw std::runtime_error("boom");
    };
    hook.StartHookKeyboard();
    EXPECT_EQ(Key(KeyDown(0x41, kTime)), true);
    EXPECT_EQ(debug_.Lines(), std::vector<std::string>{"TzoHook: a handler failed: boom"});
    EXPECT_TRUE(loopErrors_.empty());
}

// --- The library ----------------------------------------------------------------------------------

TEST_F(TzoHookTest, LoadsTheLibraryByNameAndGivesItTheLoopBeforeAnyHook) {
    TzoHook& hook = Create();
    EXPECT_TRUE(hook.DLLLoaded());
    EXPECT_EQ(library_.LoadNames, std::set<std::string>{"zoHook.dll"});
    hook.StartHookKeyboard();
    EXPECT_EQ(library_.Calls(),
              (std::vector<std::string>{"zoHookSetHost", "DisableKeyboardHook", "EnableKeyboardHook"}));
    EXPECT_TRUE(dialogs_.Messages().empty());
    hook_.reset();
    EXPECT_FALSE(library_.IsLoaded());
}

// dlclose need not unmap a library: one that stays loaded must have no hook left, and what it
// still posts through its host must neither touch freed memory nor reach a callback.
TEST_F(TzoHookTest, UnloadingDisablesBothHooksFirstAndKeepsTheHostForALibraryThatStaysMapped) {
    TzoHook& hook = Create();
    hook.StartHookKeyboard();
    hook.StartHookMouse();
    library_.ClearCalls();
    hook_.reset();
    EXPECT_EQ(library_.Calls(), (std::vector<std::string>{"DisableKeyboardHook", "DisableMouseHook", "unload"}));
    auto* late = library_.PostKeyAfterUnload(KeyDown(0x41, kTime));
    ASSERT_NE(late, nullptr);
    loop_->ProcessMessages();
    EXPECT_FALSE(late->Ran);
    EXPECT_TRUE(loopErrors_.empty());
}

TEST_F(TzoHookTest, WithoutTheLibraryEveryConstructionSaysSoAndNothingIsHooked) {
    library_.Missing = true;
    for (int i = 0; i < 2; ++i) {
        TzoHook& hook = Create();
        EXPECT_FALSE(hook.DLLLoaded());
        hook.AddMouseHookObject(MouseObject(kUp, kWheelSet, kNone));
        hook.AddKeyboardHookObject(KeyObject(0x41, 0, 0, 1));
        int stops = 0;
        hook.OnStopRecordKeyboardMacroKey = [&](TMacroKeyList&) { ++stops; };
        hook.OnStopRecordMouseMacroKey = [&](const TMouseMacroKeyList&) { ++stops; };
        hook.StartHookMouse();
        hook.StartHookKeyboard();
        hook.RecordKeyboardMacroKey();
        hook.StopRecordKeyboardMacroKey();
        hook.RecordMouseMacro();
        hook.StopRecordMouseMacro();
        hook.StopHookMouse();
        EXPECT_EQ(stops, 0);
        EXPECT_EQ(hook.MouseHookObjectList().Count(), 1U);
        EXPECT_EQ(hook.KeyboardHookObjectList().Count(), 1U);
        hook_.reset();
    }
    const platform::RecordingDialogs::Message box{"zoHook.dll can not be found!", "Error"};
    EXPECT_EQ(dialogs_.Messages(), (std::vector<platform::RecordingDialogs::Message>{box, box}));
    EXPECT_TRUE(library_.Calls().empty());
}

class MissingEntryTest : public test::HookTestWorld, public ::testing::WithParamInterface<const char*> {};

TEST_P(MissingEntryTest, ReleasesTheLibraryWithoutAMessage) {
    library_.WithoutEntry = GetParam();
    TzoHook& hook = Create();
    EXPECT_FALSE(hook.DLLLoaded());
    EXPECT_FALSE(library_.IsLoaded());
    EXPECT_TRUE(dialogs_.Messages().empty());
    hook.StartHookKeyboard();
    hook.StartHookMouse();
    EXPECT_EQ(library_.Calls(), std::vector<std::string>{"unload"});
    // A later construction tries again.
    library_.WithoutEntry.clear();
    TzoHook second(Services());
    EXPECT_TRUE(second.DLLLoaded());
}

INSTANTIATE_TEST_SUITE_P(Entries, MissingEntryTest,
                         ::testing::Values("EnableKeyboardHook", "DisableKeyboardHook", "EnableMouseHook",
                                           "DisableMouseHook"));

TEST_F(TzoHookTest, ALibraryWithoutAHostCallsBackAtOnce) {
    library_.WithoutHost = true;
    TzoHook& hook = Create();
    ASSERT_TRUE(hook.DLLLoaded());
    int seen = 0;
    hook.OnHookMouseAllButton = [&](TMouseButtons, std::int32_t, std::int16_t, bool&) { ++seen; };
    hook.StartHookMouse();
    EXPECT_NE(library_.PostMouse(0x201, MouseAt(0, 0, kTime)), nullptr);
    EXPECT_EQ(seen, 1);
}

TEST_F(TzoHookTest, ComponentsShareTheLibraryUntilTheLastGoes) {
    TzoHook& first = Create();
    auto second = std::make_unique<TzoHook>(Services());
    EXPECT_EQ(library_.LoadCount(), 1);
    int secondSeen = 0;
    second->OnHookMouseAllButton = [&](TMouseButtons, std::int32_t, std::int16_t, bool&) { ++secondSeen; };
    second->StartHookMouse();
    first.StartHookKeyboard();
    first.OnHookKeyboardAllKey = [](std::int32_t, std::int32_t, std::int32_t, bool&, std::uint32_t) {};
    // The first goes: its keyboard hook goes with it, the second's mouse hook stays.
    hook_.reset();
    EXPECT_TRUE(library_.IsLoaded());
    EXPECT_FALSE(library_.Hooked(true));
    EXPECT_EQ(Mouse(0x201, MouseAt(0, 0, kTime)), false);
    EXPECT_EQ(secondSeen, 1);
    second.reset();
    EXPECT_FALSE(library_.IsLoaded());
}

// --- The worker -----------------------------------------------------------------------------------

TEST_F(TzoHookTest, QueuedStepsAreRaisedOnTheLoopThreadInOrder) {
    TzoHook& hook = Create();
    std::vector<std::string> raised;
    const auto loopThread = std::this_thread::get_id();
    hook.OnRecordKeyboardMacroKey = [&](std::int32_t type, std::int32_t key, std::int32_t state, std::int32_t extended,
                                        double time, const std::string& text, const std::string& stateText,
                                        const TMacroKeyList& list) {
        EXPECT_EQ(std::this_thread::get_id(), loopThread);
        EXPECT_EQ(&list, &hook.MacroKeyList());
        raised.push_back("key " + std::to_string(type) + " " + std::to_string(key) + " " + std::to_string(state) + " " +
                         std::to_string(extended) + " " + std::to_string(int(time)) + " " + text + " " + stateText);
    };
    hook.OnRecordMouseMacroKey = [&](std::int32_t type, TMouseButtons button, std::int32_t state, std::uint16_t x,
                                     std::uint16_t y, double, const std::string& text, const std::string&,
                                     const TMouseMacroKeyList& list) {
        EXPECT_EQ(&list, &hook.MouseMacroKeyList());
        raised.push_back("mouse " + std::to_string(type) + " " + std::to_string(int(button)) + " " +
                         std::to_string(state) + " " + std::to_string(x) + " " + std::to_string(y) + " " + text);
    };
    std::thread producer([&] {
        hook.QueueRecordData(TMACROKEYHOOK{1, 1, 0x41, 0, 7, "A", "Down"});
        hook.QueueRecordData(TMOUSEMACROKEY{1, 0, TMouseButtons::RCLICK, 3, 4, 0, 0, "R", "Up"});
    });
    producer.join();
    ASSERT_TRUE(test::WaitUntil([&] {
        loop_->ProcessMessages();
        return raised.size() == 2;
    }));
    EXPECT_EQ(raised, (std::vector<std::string>{"key 1 65 1 0 7 A Down", "mouse 1 2 0 3 4 R"}));
}

TEST_F(TzoHookTest, DestructionEndsAWorkerThatWaitsForTheLoop) {
    TzoHook& hook = Create();
    hook.QueueRecordData(TMACROKEYHOOK{});
    EXPECT_FALSE(hook.WorkerTerminated());
    hook_.reset();  // the loop never ran: the worker's hand-off must give up
    SUCCEED();
}

}  // namespace
}  // namespace duruz
