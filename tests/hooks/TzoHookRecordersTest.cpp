#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "HookTestWorld.h"
#include "hooks/TzoHook.h"

namespace duruz {
namespace {

using test::HighWord;
using test::KeyDown;
using test::KeyUp;
using test::MouseAt;

constexpr std::uint32_t kStart = 10000;
constexpr std::uint32_t VK_A = 0x41;
constexpr std::uint32_t VK_B = 0x42;
constexpr std::uint32_t VK_C = 0x43;

// A keyboard step as "type state value extended".
std::string StepText(const TMACROKEYHOOK& step) {
    return std::to_string(step.nKeyType) + " " + std::to_string(step.nKeyState) + " " + std::to_string(step.nKeyValue) +
           " " + std::to_string(step.nKeyValueExtended);
}

std::vector<std::string> Steps(const TMacroKeyList& list) {
    std::vector<std::string> steps;
    for (const auto& item : list) {
        steps.push_back(item.Key + ": " + StepText(item.Object->FMacroKey));
    }
    return steps;
}

// A mouse step as "type state button x y time".
std::vector<std::string> Steps(const TMouseMacroKeyList& list) {
    std::vector<std::string> steps;
    for (const auto& item : list) {
        const TMOUSEMACROKEY& step = item.Object->FMOUSEMacroKey;
        steps.push_back(std::to_string(step.nKeyType) + " " + std::to_string(step.nKeyState) + " " +
                        std::to_string(int(step.MouseButton)) + " " + std::to_string(step.X) + " " +
                        std::to_string(step.Y) + " " + std::to_string(step.TimeValue));
    }
    return steps;
}

// Every recorder's events as lines.
class RecorderTest : public test::HookTestWorld {
protected:
    void RecordCombos(bool secondVariant = false) {
        TzoHook& hook = hook_ ? *hook_ : Create();
        if (secondVariant) {
            hook.OnRecordKeyboardComboKey2 = [this](std::int32_t key1, std::int32_t scan1, std::int32_t ext1,
                                                    std::int32_t key2, std::int32_t scan2, std::int32_t ext2,
                                                    std::int32_t modifier, const std::string& text) {
                events_.push_back(text + " " + std::to_string(modifier) + " " + std::to_string(key1) + "/" +
                                  std::to_string(scan1) + "/" + std::to_string(ext1) + " " + std::to_string(key2) +
                                  "/" + std::to_string(scan2) + "/" + std::to_string(ext2));
            };
        } else {
            hook.OnRecordKeyboardComboKey = [this](std::int32_t key1, std::int32_t ext1, std::int32_t key2,
                                                   std::int32_t ext2, std::int32_t modifier, const std::string& text) {
                events_.push_back(text + " " + std::to_string(modifier) + " " + std::to_string(key1) + "/" +
                                  std::to_string(ext1) + " " + std::to_string(key2) + "/" + std::to_string(ext2));
            };
        }
        hook.RecordKeyboardComboKey();
    }

    void RecordMacro() {
        TzoHook& hook = hook_ ? *hook_ : Create();
        hook.OnRecordKeyboardMacroKey = [this](std::int32_t type, std::int32_t key, std::int32_t state,
                                               std::int32_t extended, double time, const std::string& text,
                                               const std::string& stateText, const TMacroKeyList& list) {
            EXPECT_EQ(&list, &hook_->MacroKeyList());
            events_.push_back(std::to_string(type) + " " + std::to_string(key) + " " + std::to_string(state) + " " +
                              std::to_string(extended) + " @" + std::to_string(std::int64_t(time)) + " " + text + " " +
                              stateText);
        };
        hook.RecordKeyboardMacroKey();
    }

    void RecordMacroEx() {
        TzoHook& hook = hook_ ? *hook_ : Create();
        hook.OnRecordKeyboardMacroKeyEx =
            [this](std::int32_t type, std::int32_t key, std::int32_t state, std::int32_t extended, double time,
                   std::uint32_t total, const std::string& text, const std::string& stateText, const TMacroKeyList&) {
                events_.push_back(std::to_string(type) + " " + std::to_string(key) + " " + std::to_string(state) + " " +
                                  std::to_string(extended) + " @" + std::to_string(std::int64_t(time)) + " +" +
                                  std::to_string(total) + " " + text + " " + stateText);
            };
        hook.RecordKeyboardMacroKeyEx();
    }

    void RecordMouse() {
        TzoHook& hook = hook_ ? *hook_ : Create();
        hook.OnRecordMouseMacroKey = [this](std::int32_t type, TMouseButtons button, std::int32_t state,
                                            std::uint16_t x, std::uint16_t y, double time, const std::string& text,
                                            const std::string& stateText, const TMouseMacroKeyList& list) {
            EXPECT_EQ(&list, &hook_->MouseMacroKeyList());
            events_.push_back(std::to_string(type) + " " + std::to_string(int(button)) + " " + std::to_string(state) +
                              " " + std::to_string(x) + "," + std::to_string(y) + " @" +
                              std::to_string(std::int64_t(time)) + " " + text + " " + stateText);
        };
        hook.RecordMouseMacro();
    }

    std::vector<std::string> events_;
};

// --- Single key -------------------------------------------------------------------------------------

TEST_F(RecorderTest, SingleKeyReportsEveryKeyAndLeavesTheFlagToItsHandler) {
    TzoHook& hook = Create();
    hook.OnRecordKeyboardSingleKey = [this](std::int32_t key, std::uint32_t scan, std::int32_t state,
                                            std::int32_t extended, const std::string& text, bool& blocked) {
        events_.push_back(std::to_string(key) + " " + std::to_string(scan) + " " + std::to_string(state) + " " +
                          std::to_string(extended) + " " + text);
        blocked = key == 0x2E;
    };
    hook.RecordKeyboardSingleKey();
    EXPECT_EQ(Key(KeyDown(0xA0, kStart, 0x2A)), false);  // modifiers too
    EXPECT_EQ(Key(KeyUp(VK_A, kStart, 0x1E)), false);
    EXPECT_EQ(Key(KeyDown(0x2E, kStart, 0x53, true)), true);
    EXPECT_EQ(events_, (std::vector<std::string>{"160 42 1 0 L SHIFT", "65 30 0 0 A", "46 83 1 1 DEL"}));
}

// --- Combinations -----------------------------------------------------------------------------------

struct ComboTimingCase {
    std::uint32_t Gap;
    std::vector<std::string> Events;
};

class ComboTimingTest : public RecorderTest, public ::testing::WithParamInterface<ComboTimingCase> {};

TEST_P(ComboTimingTest, KeysCloseTogetherMakeOneCombination) {
    RecordCombos();
    EXPECT_EQ(Key(KeyDown(VK_A, kStart)), true);
    EXPECT_EQ(Key(KeyDown(VK_B, kStart + GetParam().Gap)), true);
    EXPECT_EQ(events_, GetParam().Events);
}

INSTANTIATE_TEST_SUITE_P(Gaps, ComboTimingTest,
                         ::testing::Values(ComboTimingCase{50, {"A 0 65/0 0/0", "A+B 0 65/0 66/0"}},
                                           ComboTimingCase{100, {"A 0 65/0 0/0", "A+B 0 65/0 66/0"}},
                                           ComboTimingCase{101, {"A 0 65/0 0/0", "B 0 66/0 0/0"}},
                                           ComboTimingCase{150, {"A 0 65/0 0/0", "B 0 66/0 0/0"}}));

TEST_F(RecorderTest, AThirdKeyStartsANewCombinationAndARepeatStaysTheFirstKey) {
    RecordCombos();
    Key(KeyDown(VK_A, kStart));
    Key(KeyDown(VK_B, kStart + 50));
    Key(KeyDown(VK_C, kStart + 100));
    Key(KeyDown(VK_C, kStart + 150));  // auto-repeat of the new first key
    Key(KeyDown(0x2E, kStart + 180, 0, true));
    EXPECT_EQ(events_, (std::vector<std::string>{"A 0 65/0 0/0", "A+B 0 65/0 66/0", "C 0 67/0 0/0", "C 0 67/0 0/0",
                                                 "C+DEL 0 67/0 46/1"}));
    EXPECT_EQ(hook_->ComboKeyString(), "C+DEL");
}

TEST_F(RecorderTest, ModifiersCountOnlyAsHeldWithAKey) {
    RecordCombos();
    keyboard_.Press(0xA0);
    EXPECT_EQ(Key(KeyDown(0xA0, kStart)), false);  // Shift alone: nothing, not swallowed
    EXPECT_TRUE(events_.empty());
    EXPECT_EQ(Key(KeyDown(VK_A, kStart + 200)), true);
    EXPECT_EQ(Key(KeyUp(VK_A, kStart + 250)), false);
    keyboard_.Press(0xA3);  // right Ctrl
    Key(KeyDown(VK_A, kStart + 400));
    Key(KeyDown(VK_B, kStart + 450));
    keyboard_.Press(0xA4);
    keyboard_.Press(0x5C);
    Key(KeyDown(VK_C, kStart + 1000));
    EXPECT_EQ(events_, (std::vector<std::string>{"Shift+A 4 65/0 0/0", "Ctrl+Shift+A 6 65/0 0/0",
                                                 "Ctrl+Shift+A+B 6 65/0 66/0", "Ctrl+Alt+Win+Shift+C 15 67/0 0/0"}));
    EXPECT_EQ(hook_->ComboKeyInfo().nModifier, 15);
    // The key states are I/O for the platform: one look per recorded press, none for the rest.
    EXPECT_EQ(keyboard_.Looks, 4);
}

TEST_F(RecorderTest, TheSecondComboVariantKeepsScanCodes) {
    RecordCombos(true);
    Key(KeyDown(VK_A, kStart, 0x1E));
    Key(KeyDown(VK_B, kStart + 20, 0x30));
    Key(KeyDown(VK_C, kStart + 500, 0x2E));
    EXPECT_EQ(events_, (std::vector<std::string>{"A 0 65/30/0 0/0/0", "A+B 0 65/30/0 66/48/0", "C 0 67/46/0 0/0/0"}));
}

TEST_F(RecorderTest, TheFirstComboVariantIsServedWhenBothAreAssigned) {
    RecordCombos(true);
    RecordCombos(false);
    Key(KeyDown(VK_A, kStart, 0x1E));
    EXPECT_EQ(events_, std::vector<std::string>{"A 0 65/0 0/0"});
    EXPECT_EQ(hook_->ComboKeyInfo().nScanKey1, 0U);
}

TEST_F(RecorderTest, WithoutAComboHandlerNothingIsSwallowed) {
    Create().RecordKeyboardComboKey();
    EXPECT_EQ(Key(KeyDown(VK_A, kStart)), false);
    EXPECT_EQ(hook_->ComboKeyInfo().nKeyValue1, 0);
}

TEST_F(RecorderTest, ARecordingStartsWithANewCombinationAndTheLastOneStaysAfterAStop) {
    RecordCombos();
    Key(KeyDown(VK_A, 20));
    hook_->StopRecordKeyboardComboKey();
    EXPECT_EQ(hook_->ComboKeyString(), "A");
    EXPECT_EQ(hook_->ComboKeyInfo().nKeyValue1, VK_A);
    // Early tick stamps (just after the system started) do not join a combination left over.
    hook_->RecordKeyboardComboKey();
    Key(KeyDown(VK_B, 60));
    EXPECT_EQ(events_, (std::vector<std::string>{"A 0 65/0 0/0", "B 0 66/0 0/0"}));
}

TEST_F(RecorderTest, ComboTimingSurvivesTheTickCountWrapping) {
    RecordCombos();
    Key(KeyDown(VK_A, 0xFFFFFFF0U));
    Key(KeyDown(VK_B, 0x10));
    EXPECT_EQ(events_, (std::vector<std::string>{"A 0 65/0 0/0", "A+B 0 65/0 66/0"}));
}

// --- Keyboard macros --------------------------------------------------------------------------------

struct MacroDelayCase {
    std::uint32_t Gap;
    bool DelayStep;
};

class MacroDelayTest : public RecorderTest, public ::testing::WithParamInterface<MacroDelayCase> {};

TEST_P(MacroDelayTest, OnlyGapsInsideTheWindowMakeADelayStep) {
    RecordMacro();
    const std::uint32_t gap = GetParam().Gap;
    Key(KeyDown(VK_A, kStart));
    EXPECT_EQ(Key(KeyUp(VK_A, kStart + gap)), true);
    const std::string up = "1 65 0 0 @" + std::to_string(kStart + gap) + " A Up";
    std::vector<std::string> expected = {"1 65 1 0 @10000 A Down"};
    std::vector<std::string> steps = {"0: 1 1 65 0"};
    if (GetParam().DelayStep) {
        expected.push_back("0 " + std::to_string(gap) + " 0 0 @" + std::to_string(kStart + gap) + " " +
                           std::to_string(gap) + " ms");
        steps.push_back("1: 0 0 " + std::to_string(gap) + " 0");
    }
    expected.push_back(up);
    steps.push_back(std::to_string(steps.size()) + ": 1 0 65 0");
    EXPECT_EQ(events_, expected);
    EXPECT_EQ(Steps(hook_->MacroKeyList()), steps);
}

INSTANTIATE_TEST_SUITE_P(Gaps, MacroDelayTest,
                         ::testing::Values(MacroDelayCase{5, false}, MacroDelayCase{10, false},
                                           MacroDelayCase{11, true}, MacroDelayCase{1500, true},
                                           MacroDelayCase{1999, true}, MacroDelayCase{2000, false},
                                           MacroDelayCase{70000, false}));

TEST_F(RecorderTest, ANewMacroRecordingStartsWithoutADelayStep) {
    RecordMacro();
    Key(KeyDown(VK_A, kStart));
    hook_->RecordKeyboardMacroKey();
    events_.clear();
    Key(KeyDown(0x0D, kStart + 500, 0, true));
    EXPECT_EQ(events_, std::vector<std::string>{"1 13 1 1 @10500 ENTER Down"});
    EXPECT_EQ(Steps(hook_->MacroKeyList()), std::vector<std::string>{"0: 1 1 13 1"});
}

TEST_F(RecorderTest, WithoutAMacroHandlerNothingIsRecordedOrSwallowed) {
    Create().RecordKeyboardMacroKey();
    EXPECT_EQ(Key(KeyDown(VK_A, kStart)), false);
    hook_->RecordKeyboardMacroKeyEx();
    EXPECT_EQ(Key(KeyDown(VK_A, kStart)), false);
    EXPECT_EQ(hook_->MacroKeyList().Count(), 0U);
}

TEST_F(RecorderTest, TheExtendedMacroRecordsAHeldKeyAsPressDelayRelease) {
    RecordMacroEx();
    EXPECT_EQ(Key(KeyDown(VK_A, kStart)), true);
    for (std::uint32_t repeat = 500; repeat < 800; repeat += 33) {
        EXPECT_EQ(Key(KeyDown(VK_A, kStart + repeat)), true);
    }
    EXPECT_EQ(Key(KeyUp(VK_A, kStart + 800)), true);
    EXPECT_EQ(events_, (std::vector<std::string>{"1 65 1 0 @10000 +0 A Down", "1 65 0 0 @10800 +800 A Up"}));
    EXPECT_EQ(Steps(hook_->MacroKeyList()), (std::vector<std::string>{"0: 1 1 65 0", "1: 0 0 800 0", "2: 1 0 65 0"}));
}

TEST_F(RecorderTest, TheExtendedMacroCapsADelayAndMeasuresFromThePreviousKey) {
    RecordMacroEx();
    Key(KeyDown(VK_A, kStart));
    Key(KeyDown(VK_B, kStart + 70000));
    Key(KeyUp(VK_C, kStart + 70020));  // released, never seen pressed
    EXPECT_EQ(events_, (std::vector<std::string>{"1 65 1 0 @10000 +0 A Down", "1 66 1 0 @80000 +65535 B Down",
                                                 "1 67 0 0 @80020 +20 C Up"}));
    EXPECT_EQ(Steps(hook_->MacroKeyList()),
              (std::vector<std::string>{"0: 1 1 65 0", "1: 0 0 65535 0", "2: 1 1 66 0", "3: 0 0 20 0", "4: 1 0 67 0"}));
}

TEST_F(RecorderTest, TheExtendedMacroTakesEventsWhileItHoldsAtMost500Steps) {
    RecordMacroEx();
    // Events at one tick make one step each.
    for (int i = 0; i < 500; ++i) {
        ASSERT_EQ(Key(i % 2 == 0 ? KeyDown(VK_A, kStart) : KeyUp(VK_A, kStart)), true);
    }
    ASSERT_EQ(hook_->MacroKeyList().Count(), 500U);
    EXPECT_EQ(Key(KeyDown(VK_B, kStart)), true);
    ASSERT_EQ(hook_->MacroKeyList().Count(), 501U);
    events_.clear();
    EXPECT_EQ(Key(KeyDown(VK_C, kStart)), false);
    EXPECT_EQ(hook_->MacroKeyList().Count(), 501U);
    EXPECT_TRUE(events_.empty());
}

TEST_F(RecorderTest, TheExtendedMacroPassesKeyCodesBeyondItsKeyStates) {
    RecordMacroEx();
    EXPECT_EQ(Key(KeyDown(0x100, kStart)), false);
    EXPECT_EQ(Key(KeyDown(0xFFFFFFFFU, kStart)), false);
    EXPECT_EQ(hook_->MacroKeyList().Count(), 0U);
}

TEST_F(RecorderTest, AStopHandsTheKeyboardStepsToItsHandler) {
    RecordMacro();
    Key(KeyDown(VK_A, kStart));
    Key(KeyUp(VK_A, kStart + 100));
    std::vector<std::unique_ptr<TMacroKeyObject>> taken;
    hook_->OnStopRecordKeyboardMacroKey = [&](TMacroKeyList& list) { taken = list.TakeAll(); };
    hook_->StopRecordKeyboardMacroKey();
    EXPECT_EQ(hook_->MacroKeyList().Count(), 0U);
    ASSERT_EQ(taken.size(), 3U);
    EXPECT_EQ(StepText(taken[1]->FMacroKey), "0 0 100 0");
    EXPECT_FALSE(library_.Hooked(true));
}

TEST_F(RecorderTest, AStopWithoutAHandlerDropsTheKeyboardSteps) {
    RecordMacroEx();
    Key(KeyDown(VK_A, kStart));
    hook_->StopRecordKeyboardMacroKeyEx();
    EXPECT_EQ(hook_->MacroKeyList().Count(), 0U);
}

// --- Mouse macros -----------------------------------------------------------------------------------

TEST_F(RecorderTest, MouseMacroInterleavesSamplesAndButtonSteps) {
    RecordMouse();
    EXPECT_EQ(Mouse(0x201, MouseAt(10, 20, kStart)), false);  // first event: no sample
    EXPECT_EQ(Mouse(0x200, MouseAt(11, 21, kStart + 16)), false);
    EXPECT_EQ(Mouse(0x200, MouseAt(12, 22, kStart + 16)), false);  // no minimum gap
    EXPECT_EQ(Mouse(0x202, MouseAt(12, 22, kStart + 40)), false);
    EXPECT_EQ(events_, (std::vector<std::string>{
                           "1 1 1 10,20 @10000 Mouse Click Down",
                           "0 0 0 11,21 @10016 16 ms",
                           "0 0 0 12,22 @10016 0 ms",
                           "0 0 0 12,22 @10040 24 ms",
                           "1 1 0 12,22 @10040 Mouse Click Up",
                       }));
    EXPECT_EQ(Steps(hook_->MouseMacroKeyList()),
              (std::vector<std::string>{"1 1 1 10 20 0", "0 0 0 11 21 16", "0 0 0 12 22 0", "0 0 0 12 22 24",
                                        "1 0 1 12 22 0"}));
    EXPECT_EQ(hook_->MouseMacroKeyList().Key(4), "4");
}

struct MouseButtonCase {
    std::uint32_t Message;
    std::uint32_t MouseData;
    const char* Step;  // type state button, or none
};

class MouseMacroButtonTest : public RecorderTest, public ::testing::WithParamInterface<MouseButtonCase> {};

TEST_P(MouseMacroButtonTest, EachButtonIsRecordedWithItsText) {
    RecordMouse();
    Mouse(GetParam().Message, MouseAt(1, 2, kStart, GetParam().MouseData));
    const std::string step = GetParam().Step;
    EXPECT_EQ(events_, step.empty() ? std::vector<std::string>{} : std::vector<std::string>{step});
}

INSTANTIATE_TEST_SUITE_P(
    Buttons, MouseMacroButtonTest,
    ::testing::Values(MouseButtonCase{0x204, 0, "1 2 1 1,2 @10000 Mouse Right Click Down"},
                      MouseButtonCase{0x208, 0, "1 3 0 1,2 @10000 Mouse Middle Click Up"},
                      MouseButtonCase{0x20B, HighWord(1), "1 4 1 1,2 @10000 Backward(Mouse) Down"},
                      MouseButtonCase{0x20B, HighWord(2), "1 5 1 1,2 @10000 Forward(Mouse) Down"},
                      MouseButtonCase{0x20C, HighWord(2), "1 5 0 1,2 @10000 Forward(Mouse) Up"},
                      MouseButtonCase{0x20A, HighWord(120), "1 6 1 1,2 @10000 Wheel up(Mouse) Down"},
                      MouseButtonCase{0x20A, HighWord(-120), "1 7 1 1,2 @10000 Wheel Down(Mouse) Down"},
                      MouseButtonCase{0x20B, HighWord(3), ""}, MouseButtonCase{0x20E, HighWord(120), ""},
                      MouseButtonCase{0x203, 0, ""}));

TEST_F(RecorderTest, MouseMacroKeepsTheLow16BitsOfPositionsAndCapsTheTime) {
    RecordMouse();
    Mouse(0x200, MouseAt(0, 0, kStart));
    Mouse(0x200, MouseAt(-100, 70000, kStart + 70000));
    EXPECT_EQ(events_, std::vector<std::string>{"0 0 0 65436,4464 @80000 70000 ms"});
    EXPECT_EQ(Steps(hook_->MouseMacroKeyList()), std::vector<std::string>{"0 0 0 65436 4464 65535"});
}

TEST_F(RecorderTest, MouseMacroDropsAnEventFromBeforeTheLastAndInjectedOnes) {
    RecordMouse();
    Mouse(0x200, MouseAt(0, 0, kStart));
    Mouse(0x201, MouseAt(0, 0, kStart - 5));       // the tick went back: dropped, and timing starts again
    Mouse(0x201, MouseAt(0, 0, kStart, 0, true));  // injected
    Mouse(0x202, MouseAt(0, 0, kStart + 5));
    EXPECT_EQ(events_, (std::vector<std::string>{"0 0 0 0,0 @10005 10 ms", "1 1 0 0,0 @10005 Mouse Click Up"}));
}

TEST_F(RecorderTest, MouseMacroStepsStayAfterTheStopAndGoWithTheNextRecording) {
    RecordMouse();
    Mouse(0x201, MouseAt(0, 0, kStart));
    std::size_t handed = 0;
    hook_->OnStopRecordMouseMacroKey = [&](const TMouseMacroKeyList& list) { handed = list.Count(); };
    hook_->StopRecordMouseMacro();
    EXPECT_EQ(handed, 1U);
    EXPECT_EQ(hook_->MouseMacroKeyList().Count(), 1U);
    EXPECT_EQ(Mouse(0x201, MouseAt(0, 0, kStart)), std::nullopt);
    hook_->RecordMouseMacro();
    EXPECT_EQ(hook_->MouseMacroKeyList().Count(), 0U);
    Mouse(0x201, MouseAt(0, 0, kStart + 3000));  // a new recording takes no sample first
    EXPECT_EQ(Steps(hook_->MouseMacroKeyList()), std::vector<std::string>{"1 1 1 0 0 0"});
}

TEST(ButtonDescriptionTest, ButtonsWithoutATextGiveNone) {
    for (const auto button : {TMouseButtons::BUTTON_NONE, TMouseButtons::BUTTONX1, TMouseButtons::BUTTONX3}) {
        EXPECT_EQ(ButtonDescription(button), "");
    }
    EXPECT_EQ(ButtonDescription(TMouseButtons::LCLICK), "Mouse Click");
}

}  // namespace
}  // namespace duruz
