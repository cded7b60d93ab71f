#include "app/VODUROZIZO.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "MonitorTestWorld.h"
#include "app/MonitorMessages.h"
#include "devcmd/CpiUnit.h"
#include "i18n/LanguageRuntime.h"
#include "i18n/TvgLang.h"

namespace duruz::test {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using Lines = std::vector<std::string>;

// The start-up arrival comes 1500 ms after the form's components, the re-initialisation 1500 ms
// after that.
constexpr std::chrono::milliseconds kFirstInit = 3000ms;

// The feature transfers of one reading of the active CPI level index.
const Lines kCpiIndexRead = {"set-feature 020b00", "set-feature 020840", "get-feature 030000", "set-feature 020b01"};

CPI_UNIT UnitOf(const FakeDriver::Request& request) {
    CPI_UNIT unit{};
    EXPECT_EQ(request.Input.size(), sizeof(CPI_UNIT));
    std::copy_n(request.Input.begin(), std::min(request.Input.size(), sizeof(CPI_UNIT)),
                reinterpret_cast<std::uint8_t*>(&unit));
    return unit;
}

class VODUROZIZOTest : public MonitorWorld {};

// --- Report decoding and dispatch

struct ReportCase {
    const char* Name;
    Bytes Report;  // ID first; padded to 8 bytes
    Lines Received;
    std::vector<std::string> DebugLines;
};

class ReportDecoding : public MonitorWorld, public ::testing::WithParamInterface<ReportCase> {};

TEST_P(ReportDecoding, ReachesTheConfigurationProgramAsListed) {
    StartConfigProgram();
    CreateForm();
    debug_->Clear();
    Report(GetParam().Report);
    Process();
    EXPECT_EQ(Received(), GetParam().Received);
    EXPECT_EQ(debug_->Lines(), GetParam().DebugLines);
}

INSTANTIATE_TEST_SUITE_P(
    Reports, ReportDecoding,
    ::testing::Values(
        ReportCase{
            "KeyBit21SelectsProfile0", {7, 0x00, 0x00, 0x20}, {"7040 0 0"}, {"KeyIndex = 21 postmessage record!"}},
        ReportCase{"ProfileEventSelectsProfile0", {8, 1, 0}, {"7040 0 0"}, {}},
        ReportCase{"ProfileEventSelectsProfile4", {8, 1, 4}, {"7040 4 0"}, {}},
        ReportCase{"ProfileEventOutOfRange", {8, 1, 5}, {}, {}}, ReportCase{"KeyRelease", {7, 0, 0, 0}, {}, {}},
        ReportCase{"TwoKeyBits", {7, 0x03, 0, 0}, {}, {}},
        ReportCase{"KeyBytesAfterTheMaskAreNotLookedAt",
                   {7, 0, 0, 0x20, 0xFF, 0xFF},
                   {"7040 0 0"},
                   {"KeyIndex = 21 postmessage record!"}},
        ReportCase{"CpiLevel", {8, 2, 4}, {"7042 4 0"}, {}}, ReportCase{"Event6", {8, 6, 9}, {"7043 9 0"}, {}},
        ReportCase{"Event7", {8, 7, 0xFE}, {"7044 254 0"}, {}}, ReportCase{"OtherSubCode", {8, 3, 1}, {}, {}},
        ReportCase{"OtherReportID", {9, 1, 0}, {}, {}}),
    [](const auto& testCase) { return std::string(testCase.param.Name); });

TEST_F(VODUROZIZOTest, OnlyReportsOfSevenDataBytesAreDecoded) {
    StartConfigProgram();
    VODUROZIZO& form = CreateForm();
    const Bytes nine = {0x00, 0x00, 0x20, 0, 0, 0, 0, 0};
    form.zoHIDData1Data("", kMousePath, 7, nine.data(), 8);
    form.zoHIDData1Data("", kMousePath, 7, nine.data(), 6);
    Process();
    EXPECT_TRUE(Received().empty());
}

TEST_F(VODUROZIZOTest, AProfileKeyReadsTheLevelAppliesTheStateThenSendsTheSwitch) {
    StartConfigProgram();
    VODUROZIZO& form = CreateForm();
    const TProfileSettingGroup groupBefore = dm_->ProfileSettingGroup();
    const std::int32_t profileBefore = dm_->ProfileIndex();
    hid_->ClearTransfers();
    AnswerCpiIndex(3);
    const auto start = clock_->Now();

    Report({8, 1, 2});  // the mouse selected game profile 2
    EXPECT_TRUE(FeatureTransfers().empty()) << "the key is posted, not handled inside the decode";
    Process();

    EXPECT_EQ(FeatureTransfers(), kCpiIndexRead);
    EXPECT_EQ(form.Currentcpiindex(), 3);
    EXPECT_EQ(dm_->CurrentProfileInfo().ConfigInfo.CurrentCPIIndex, 3);
    ASSERT_EQ(DriverCodes(), std::vector<std::uint32_t>{IOCTL_CPI_UNIT});
    const CPI_UNIT unit = UnitOf(DriverRequests()[0]);
    EXPECT_EQ(+unit.NeedApplyNewCPI, 1);
    EXPECT_EQ(+unit.CurrentCpi, 3);
    ASSERT_EQ(Received(), Lines{"7040 2 0"});
    // The switch goes out after the read and the apply, and the read waited 10 ms for the mouse.
    EXPECT_EQ(received_[0].Transfers, kCpiIndexRead.size());
    EXPECT_EQ(received_[0].DriverRequests, 1U);
    EXPECT_EQ(received_[0].At - start, 10ms);
    // The monitor does not switch its own profile.
    EXPECT_EQ(dm_->ProfileIndex(), profileBefore);
    EXPECT_EQ(std::memcmp(&groupBefore, &dm_->ProfileSettingGroup(), sizeof groupBefore), 0);
}

TEST_F(VODUROZIZOTest, AProfileKeyWithoutTheConfigurationProgramStillAppliesTheState) {
    CreateForm();
    Report({7, 0, 0, 0x40});  // key bit 22: game profile 1
    Process();
    EXPECT_EQ(DriverCodes(), std::vector<std::uint32_t>{IOCTL_CPI_UNIT});
    EXPECT_TRUE(loopErrors_.empty());
}

TEST_F(VODUROZIZOTest, AKeyMessageFromAnotherProcessIsHandledLikeTheMouse) {
    StartConfigProgram();
    VODUROZIZO& form = CreateForm();
    platform_.windowBus->PostMessage(form.Handle(), {WM_MON_DEVICE_KEY, 22, 0});
    Process();
    EXPECT_EQ(Received(), Lines{"7040 1 0"});
}

TEST_F(VODUROZIZOTest, ACpiBurstGivesOneLevelRequestAHundredMillisecondsAfterTheLastReport) {
    StartConfigProgram();
    VODUROZIZO& form = CreateForm();
    driverTimes_.clear();
    for (std::uint8_t level = 1; level <= 3; ++level) {
        if (level > 1) {
            RunFor(30ms);
        }
        Report({8, 2, level});
    }
    const auto lastReport = clock_->Now();
    EXPECT_EQ(+form.CPIUNIT().CurrentCpi, 3);
    RunFor(99ms);
    EXPECT_TRUE(DriverRequests().empty());
    RunFor(200ms);

    EXPECT_EQ(Received(), (Lines{"7042 1 0", "7042 2 0", "7042 3 0"}));
    ASSERT_EQ(DriverCodes(), std::vector<std::uint32_t>{IOCTL_CURRENT_CPI});
    EXPECT_EQ(DriverRequests()[0].Input, (Bytes{3, 0}));
    ASSERT_EQ(driverTimes_.size(), 1U);
    EXPECT_EQ(driverTimes_[0] - lastReport, 100ms);
    EXPECT_FALSE(form.TimerToSetCurrentCpi().Enabled());
}

TEST_F(VODUROZIZOTest, TheLevelRequestPassesTheReportedByteUnchanged) {
    CreateForm();
    Report({8, 2, 200});
    RunFor(100ms);
    ASSERT_EQ(DriverCodes(), std::vector<std::uint32_t>{IOCTL_CURRENT_CPI});
    EXPECT_EQ(DriverRequests()[0].Input, (Bytes{200, 0}));
}

struct ButtonCase {
    const char* Name;
    std::uint64_t Key;
    std::uint16_t FunctionIndex;
    int Toggles;
};

class ButtonKeys : public MonitorWorld, public ::testing::WithParamInterface<ButtonCase> {};

TEST_P(ButtonKeys, OnlyTheMicrophoneFunctionDoesSomething) {
    StartConfigProgram();
    VODUROZIZO& form = CreateForm();
    const auto key = std::min<std::uint64_t>(GetParam().Key, kLastButtonKey);
    dm_->CurrentProfileInfo().ConfigInfo.ButtonFuncInfo[key].FunctionIndex = GetParam().FunctionIndex;
    hid_->ClearTransfers();
    platform_.windowBus->PostMessage(form.Handle(), {WM_MON_DEVICE_KEY, GetParam().Key, 1});
    Process();
    EXPECT_EQ(muteToggles_, GetParam().Toggles);
    EXPECT_TRUE(Received().empty());
    EXPECT_TRUE(FeatureTransfers().empty());
    EXPECT_TRUE(DriverRequests().empty());
    EXPECT_TRUE(loopErrors_.empty());
}

INSTANTIATE_TEST_SUITE_P(Keys, ButtonKeys,
                         ::testing::Values(ButtonCase{"Button4Mute", 4, kMicrophoneMuteFunction, 1},
                                           ButtonCase{"Button0Mute", 0, kMicrophoneMuteFunction, 1},
                                           ButtonCase{"Button9Mute", 9, kMicrophoneMuteFunction, 1},
                                           ButtonCase{"Button4OtherFunction", 4, 29, 0},
                                           // Keys without a button entry, even with entry 9 set to mute.
                                           ButtonCase{"Key10", 10, kMicrophoneMuteFunction, 0},
                                           ButtonCase{"Key20", 20, kMicrophoneMuteFunction, 0},
                                           ButtonCase{"Key26", 26, kMicrophoneMuteFunction, 0},
                                           ButtonCase{"HugeKey", 0x100000004ULL, kMicrophoneMuteFunction, 0}),
                         [](const auto& testCase) { return std::string(testCase.param.Name); });

TEST_F(VODUROZIZOTest, AKeyReportOfAMuteButtonTogglesTheMicrophone) {
    CreateForm();
    dm_->CurrentProfileInfo().ConfigInfo.ButtonFuncInfo[4].FunctionIndex = kMicrophoneMuteFunction;
    Report({7, 0x10, 0, 0});
    Process();
    EXPECT_EQ(muteToggles_, 1);
}

// --- Messages of the configuration program

TEST_F(VODUROZIZOTest, AReloadPostedTwiceIsHandledInFullTwiceWithTheSameResult) {
    StartConfigProgram();
    VODUROZIZO& form = CreateForm();
    TDM& DM = *dm_;
    // The configuration program stored game profile 3 as the current one.
    DM.SwitchToProfile(3);
    DM.CurrentProfileInfo().ConfigInfo.CPIState[0].X = 800;
    DM.CurrentProfileInfo().ConfigInfo.CPIState[0].Y = 400;
    ASSERT_TRUE(DM.SaveCurrentProfileInfoToRegistry());
    ASSERT_TRUE(DM.SaveBackAllProfileSettingInfo());
    DM.SwitchToProfile(0);
    hid_->ClearTransfers();

    platform_.windowBus->PostMessage(form.Handle(), {WM_MON_RELOAD_PROFILE, 0, 0});
    platform_.windowBus->PostMessage(form.Handle(), {WM_MON_RELOAD_PROFILE, 0, 0});
    Process();

    EXPECT_EQ(DM.ProfileIndex(), 3);
    // The second reload runs inside the first one's 10 ms pause for the mouse, in full.
    EXPECT_EQ(FeatureTransfers(),
              (Lines{"set-feature 020b00", "set-feature 020b00", "set-feature 020840", "get-feature 030000",
                     "set-feature 020b01", "set-feature 020840", "get-feature 030000", "set-feature 020b01"}));
    const auto requests = DriverRequests();
    ASSERT_EQ(requests.size(), 2U);
    EXPECT_EQ(requests[0].Input, requests[1].Input);
    const CPI_UNIT unit = UnitOf(requests[1]);
    EXPECT_EQ(+unit.STCpi[0].CpiX, 800U);
    EXPECT_EQ(+unit.HWCpi[0].CpiX, 750U);
    EXPECT_EQ(+unit.XYCpiRate[0].RateY, 53);
    EXPECT_TRUE(Received().empty());
    EXPECT_TRUE(loopErrors_.empty());
}

TEST_F(VODUROZIZOTest, OtherMessagesToTheMonitorDoNothing) {
    StartConfigProgram();
    VODUROZIZO& form = CreateForm();
    hid_->ClearTransfers();
    for (const std::uint32_t message :
         {WM_CFG_MONITOR_EXIT, WM_CFG_PROFILE_SWITCHED, WM_CFG_CPI_LEVEL, 7038U, 0x400U}) {
        EXPECT_EQ(platform_.windowBus->SendMessage(form.Handle(), {message, 22, 1}), 0);
    }
    Process();
    EXPECT_TRUE(Received().empty());
    EXPECT_TRUE(FeatureTransfers().empty());
    EXPECT_TRUE(DriverRequests().empty());
    EXPECT_FALSE(platform_.loop->QuitRequested());
}

struct LanguageCase {
    const char* Name;
    std::uint8_t Stored;
    std::uint8_t Current;
    const char* ConfigCaption;
};

class Languages : public MonitorWorld, public ::testing::WithParamInterface<LanguageCase> {};

TEST_P(Languages, TheStoredLanguageOrTheFirstIsTakenOnReload) {
    VODUROZIZO& form = CreateForm();
    dm_->AllProfileSettingInfo().CurrentLanguage = GetParam().Stored;
    ASSERT_TRUE(dm_->SaveBackAllProfileSettingInfo());
    dm_->AllProfileSettingInfo().CurrentLanguage = 0;

    platform_.windowBus->PostMessage(form.Handle(), {WM_MON_RELOAD_SETTINGS, 0, 0});
    Process();

    EXPECT_EQ(dm_->AllProfileSettingInfo().CurrentLanguage, GetParam().Current);
    EXPECT_EQ(form.zoLanguage1().GetLanguageIndexByShortID(form.zoLanguage1().Lang()), GetParam().Current);
    EXPECT_EQ(form.MenuCaption(0), GetParam().ConfigCaption);
    EXPECT_EQ(form.TrayHint(), "GAMING MOUSE DRIVER");
    EXPECT_EQ(form.ApplicationTitle(), "GAMING MOUSE MONITOR");
    // The choice is made in memory only.
    dm_->LoadAllProfileInfoFromRegistry();
    EXPECT_EQ(dm_->AllProfileSettingInfo().CurrentLanguage, GetParam().Stored);
}

// The built-in table holds "CH" then "US"; the fixed locales' system default (0409) is in neither.
INSTANTIATE_TEST_SUITE_P(Stored, Languages,
                         ::testing::Values(LanguageCase{"First", 0, 0, "打开配置"},
                                           LanguageCase{"Second", 1, 1, "Config"},
                                           LanguageCase{"OutOfRange", 2, 0, "打开配置"},
                                           LanguageCase{"FarOutOfRange", 255, 0, "打开配置"}),
                         [](const auto& testCase) { return std::string(testCase.param.Name); });

TEST_F(VODUROZIZOTest, AnOutOfRangeLanguageFallsToTheSystemDefaultWhenTheTableHasItAfterTheFirst) {
    // A language file beside the program with a language for the system default at position 1.
    {
        i18n::TLanguageRuntime runtime;
        i18n::TvgLang table(*platform_.files, *platform_.debug, runtime);
        table.AddLang("XX");
        table.AddLang("0407");
        table.LanguageList("0407")->Add("Config=Einstellungen");
        table.SaveToFile(dir_.Str() + "/bin/zo.local");
    }
    locales_->SetSystemDefault(0x0407);
    CreateManager().AllProfileSettingInfo().CurrentLanguage = 9;
    VODUROZIZO& form = CreateForm();
    EXPECT_EQ(dm_->AllProfileSettingInfo().CurrentLanguage, 1);
    EXPECT_EQ(form.zoLanguage1().Lang(), "0407");
    EXPECT_EQ(form.MenuCaption(0), "Einstellungen");
    EXPECT_EQ(form.MenuCaption(2), "Exit");
}

TEST_F(VODUROZIZOTest, TheTrayShowsTheTranslatedTextsInTheirOrder) {
    std::vector<std::string> calls;
    TMonitorSeams seams;
    seams.Tray.SetHint = [&calls](const std::string& hint) { calls.push_back("hint " + hint); };
    seams.Tray.SetMenuCaption = [&calls](int item, const std::string& caption) {
        calls.push_back("item " + std::to_string(item) + " " + caption);
    };
    CreateManager().AllProfileSettingInfo().CurrentLanguage = 1;  // "US"
    CreateForm(std::move(seams));
    EXPECT_EQ(calls, (Lines{"hint Gaming Mouse Driver", "item 0 Config", "item 1 About", "item 2 Exit",
                            "hint GAMING MOUSE DRIVER"}));
}

// --- Arrival and re-initialisation

TEST_F(VODUROZIZOTest, TheMouseIsInitialisedOnceAboutThreeSecondsAfterStart) {
    VODUROZIZO& form = CreateForm();
    RunFor(kFirstInit - 1ms);
    EXPECT_TRUE(DriverRequests().empty());
    EXPECT_TRUE(form.TimerDeviceArrial().Enabled());
    RunFor(1ms);
    EXPECT_EQ(FeatureTransfers(), kCpiIndexRead);
    ASSERT_EQ(DriverCodes(), std::vector<std::uint32_t>{IOCTL_CPI_UNIT});
    EXPECT_EQ(+UnitOf(DriverRequests()[0]).CurrentCpi, 2);
    EXPECT_EQ(form.zoHIDData1().RunningReaderCount(), 1U);
    EXPECT_FALSE(form.TimerDeviceArrial().Enabled());
    RunFor(10s);
    EXPECT_EQ(DriverRequests().size(), 1U);
}

TEST_F(VODUROZIZOTest, ArrivalsPushTheRunToFifteenHundredMillisecondsAfterTheLast) {
    VODUROZIZO& form = CreateForm();
    RunFor(kFirstInit);
    ASSERT_EQ(DriverRequests().size(), 1U);
    notifier_->Arrive(kMousePath);
    RunFor(1000ms);
    notifier_->Arrive(kMousePath);
    RunFor(1499ms);
    EXPECT_EQ(DriverRequests().size(), 1U);
    RunFor(1ms);
    EXPECT_EQ(DriverRequests().size(), 2U);
    RunFor(5s);
    EXPECT_EQ(DriverRequests().size(), 2U);
    // The old reader was told to stop before the new one started; its thread ends by itself.
    EXPECT_TRUE(WaitUntil([&] { return form.zoHIDData1().RunningReaderCount() == 1U; }, 10s));
    EXPECT_EQ(hid_->OpenHandles(kMousePath), 1);
}

TEST_F(VODUROZIZOTest, AnArrivalWhileTheMouseIsAbsentReloadsNothing) {
    hid_->Unplug(kMousePath);
    VODUROZIZO& form = CreateForm();
    dm_->CurrentProfileInfo().ConfigInfo.CurrentCPIIndex = 7;  // a reload would drop this
    RunFor(kFirstInit);
    notifier_->Arrive("fake:keyboard");
    RunFor(kFirstInit);
    EXPECT_TRUE(FeatureTransfers().empty());
    EXPECT_TRUE(DriverRequests().empty());
    EXPECT_EQ(form.zoHIDData1().RunningReaderCount(), 0U);
    EXPECT_EQ(dm_->CurrentProfileInfo().ConfigInfo.CurrentCPIIndex, 7);
    EXPECT_FALSE(form.TimerDeviceArrial().Enabled());
    EXPECT_TRUE(hooks_->Calls().empty() || !hooks_->Hooked(false));
    EXPECT_EQ(debug_->Lines(), Lines{kWaitingForMouseText}) << "said once for both runs";
}

TEST_F(VODUROZIZOTest, AMouseThatGoesIsWaitedForAgainAndSaidSoOnce) {
    CreateForm();
    RunFor(kFirstInit);
    ASSERT_EQ(DriverRequests().size(), 1U);
    EXPECT_TRUE(debug_->Lines().empty());
    hid_->Unplug(kMousePath);
    for (int arrival = 0; arrival < 2; ++arrival) {
        notifier_->Arrive("fake:keyboard");
        RunFor(kFirstInit);
    }
    EXPECT_EQ(DriverRequests().size(), 1U);
    const Lines lines = debug_->Lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), kWaitingForMouseText), 1) << "the reader's own line may be there";
}

TEST_F(VODUROZIZOTest, ReportsOfTheRestartedReaderReachTheForm) {
    StartConfigProgram();
    CreateForm();
    RunFor(kFirstInit);
    ASSERT_TRUE(hid_->WaitForBlockedReads(kMousePath, 1, 10s));
    hid_->SendInputReport(kMousePath, {8, 6, 5, 0, 0, 0, 0, 0});
    EXPECT_TRUE(WaitUntil(
        [&] {
            Process();
            return !received_.empty();
        },
        10s));
    EXPECT_EQ(Received(), Lines{"7043 5 0"});
}

struct WheelCase {
    const char* Name;
    std::uint8_t UpType;
    std::uint16_t UpIndex;
    std::uint8_t DownType;
    std::uint16_t DownIndex;
    std::vector<TMouseButtons> Hooked;
};

class WheelHooks : public MonitorWorld, public ::testing::WithParamInterface<WheelCase> {};

TEST_P(WheelHooks, OnlyReassignedDirectionsAreHooked) {
    VODUROZIZO& form = CreateForm();
    TBUTTONFUNCINFO* wheel = dm_->CurrentProfileInfo().ConfigInfo.VWheelButtonFuncInfo;
    wheel[0].FunctionType = GetParam().UpType;
    wheel[0].FunctionIndex = GetParam().UpIndex;
    wheel[1].FunctionType = GetParam().DownType;
    wheel[1].FunctionIndex = GetParam().DownIndex;
    // A hook left from before must go whatever the profile says.
    form.zoHook1().AddMouseHookObject(std::make_unique<TMouseHookDetailObject>());

    form.SetupWheelHooks();

    std::vector<TMouseButtons> hooked;
    for (const auto& item : form.zoHook1().MouseHookObjectList()) {
        const TMouseHookDetail& detail = item.Object->FMouseHookDetail;
        EXPECT_EQ(+detail.MouseStateSet.Mask, 1024);
        EXPECT_EQ(detail.ModifiedFunction, TMouseButtons::BUTTON_NONE);
        EXPECT_EQ(detail.MouseStateToHook, TMouseStatesToHook::HOOK_DOWN);
        hooked.push_back(detail.MouseButton);
    }
    EXPECT_EQ(hooked, GetParam().Hooked);
    EXPECT_EQ(hooks_->Hooked(false), !GetParam().Hooked.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Profiles, WheelHooks,
    ::testing::Values(WheelCase{"Factory", 1, 0, 1, 1, {}},
                      WheelCase{"UpReassigned", 1, 2, 1, 1, {TMouseButtons::WHEELUP}},
                      WheelCase{"DownReassigned", 1, 0, 3, 1, {TMouseButtons::WHEELDOWN}},
                      WheelCase{"Both", 8, 0, 1, 0, {TMouseButtons::WHEELUP, TMouseButtons::WHEELDOWN}},
                      WheelCase{"Swapped", 1, 1, 1, 0, {TMouseButtons::WHEELUP, TMouseButtons::WHEELDOWN}}),
    [](const auto& testCase) { return std::string(testCase.param.Name); });

TEST_F(VODUROZIZOTest, TheHookStopsWhenAReloadedProfileGivesTheWheelBack) {
    VODUROZIZO& form = CreateForm();
    dm_->CurrentProfileInfo().ConfigInfo.VWheelButtonFuncInfo[0].FunctionIndex = 5;
    form.SetupWheelHooks();
    ASSERT_TRUE(hooks_->Hooked(false));
    dm_->CurrentProfileInfo().ConfigInfo.VWheelButtonFuncInfo[0].FunctionIndex = 0;
    form.SetupWheelHooks();
    EXPECT_FALSE(hooks_->Hooked(false));
    EXPECT_EQ(form.zoHook1().MouseHookObjectList().Count(), 0U);
}

// --- Life cycle, tray and exit

TEST_F(VODUROZIZOTest, ExitTellsTheConfigurationProgramOnceThenSwitchesTheDriverOffAndPauses) {
    StartConfigProgram();
    VODUROZIZO& form = CreateForm();
    RunFor(kFirstInit);
    Report({8, 2, 4});
    RunFor(100ms);
    const CPI_UNIT applied = UnitOf(DriverRequests().front());
    received_.clear();

    form.Exit1Click();
    EXPECT_TRUE(platform_.loop->QuitRequested());
    Process();
    EXPECT_EQ(Received(), Lines{"7036 0 0"});
    const auto requestsBeforeDestroy = DriverRequests().size();
    driverTimes_.clear();
    form.FormDestroy();
    ASSERT_EQ(driverTimes_.size(), 1U);
    EXPECT_EQ(clock_->Now() - driverTimes_[0], 100ms) << "the pause after switching the driver off";
    form_.reset();  // the form's destruction does not send again

    const auto requests = DriverRequests();
    ASSERT_EQ(requests.size(), requestsBeforeDestroy + 1);
    ASSERT_EQ(requests.back().Code, IOCTL_CPI_UNIT);
    CPI_UNIT released = UnitOf(requests.back());
    EXPECT_EQ(+released.NeedApplyNewCPI, 0);
    EXPECT_EQ(+released.CurrentCpi, 4) << "the last reported level";
    released.NeedApplyNewCPI = 1;
    released.CurrentCpi = applied.CurrentCpi;
    EXPECT_EQ(std::memcmp(&released, &applied, sizeof applied), 0);
    EXPECT_EQ(hid_->OpenHandles(kMousePath), 0);
    EXPECT_EQ(Received(), Lines{"7036 0 0"});
}

TEST_F(VODUROZIZOTest, ExitWithoutTheConfigurationProgramStillEnds) {
    VODUROZIZO& form = CreateForm();
    form.Exit1Click();
    EXPECT_TRUE(platform_.loop->QuitRequested());
    form_.reset();
    ASSERT_EQ(DriverCodes(), std::vector<std::uint32_t>{IOCTL_CPI_UNIT});
    EXPECT_EQ(+UnitOf(DriverRequests()[0]).NeedApplyNewCPI, 0);
}

TEST_F(VODUROZIZOTest, ConfigBringsARunningConfigurationProgramForward) {
    StartConfigProgram();
    VODUROZIZO& form = CreateForm();
    form.Config1Click();
    Process();
    form.TrayIconDblClick();
    Process();
    using platform::WindowRequest;
    EXPECT_EQ(requests_, (std::vector<std::pair<WindowRequest, int>>{{WindowRequest::Show, platform::SW_SHOW},
                                                                     {WindowRequest::SetForeground, 0},
                                                                     {WindowRequest::Show, platform::SW_SHOW},
                                                                     {WindowRequest::SetForeground, 0}}));
    EXPECT_TRUE(shell_->Calls().empty());
}

TEST_F(VODUROZIZOTest, ConfigStartsTheConfigurationProgramFromTheInstallationFolder) {
    VODUROZIZO& form = CreateForm();
    shell_->SetResult(false);  // a program that cannot be started gives no message
    form.TrayIconDblClick();
    const std::string folder = dir_.Str() + "/bin/";
    EXPECT_EQ(
        shell_->Calls(),
        (std::vector<platform::RecordingShell::Call>{{"open", folder + "VEVIV.EXE", "", folder, platform::SW_SHOW}}));
    EXPECT_TRUE(static_cast<platform::RecordingDialogs&>(*platform_.dialogs).Messages().empty());
}

TEST_F(VODUROZIZOTest, TheTraysClicksRunTheFormsSteps) {
    StartConfigProgram();
    TMonitorTrayActions actions;
    int given = 0;
    TMonitorSeams seams;
    seams.Tray.SetActions = [&](TMonitorTrayActions made) {
        actions = std::move(made);
        ++given;
    };
    CreateForm(std::move(seams));
    ASSERT_EQ(given, 1);
    ASSERT_TRUE(actions.Click && actions.Config && actions.About && actions.Exit);

    actions.Click();
    actions.Config();
    Process();
    EXPECT_EQ(requests_.size(), 4U) << "each shows the configuration program and brings it forward";
    actions.Exit();
    Process();
    EXPECT_EQ(Received(), Lines{"7036 0 0"});
    EXPECT_TRUE(platform_.loop->QuitRequested());

    // The tray outlives the form: it is left with no action that could reach the form.
    form_.reset();
    EXPECT_EQ(given, 2);
    EXPECT_FALSE(actions.Click || actions.Config || actions.About || actions.Exit);
}

TEST_F(VODUROZIZOTest, TheTrayIconIsTheInstalledFileWhenThereIsOne) {
    for (const bool present : {false, true}) {
        const std::string iconFile = dir_.Str() + "/bin/images/0409/icons/logo.ico";
        if (present) {
            std::filesystem::create_directories(dir_.Path() / "bin/images/0409/icons");
            std::ofstream(iconFile) << "icon";
        }
        std::vector<std::string> icons;
        TMonitorSeams seams;
        seams.Tray.SetIcon = [&icons](const std::string& file) { icons.push_back(file); };
        CreateForm(std::move(seams));
        EXPECT_EQ(icons, Lines{present ? iconFile : ""});
        form_.reset();
    }
}

TEST_F(VODUROZIZOTest, TheEndpointVolumeIsSetUpOnlyFromNtSix) {
    for (const int major : {5, 6, 10}) {
        systemInfo_->Major = major;
        int setups = 0;
        TMonitorSeams seams;
        seams.SetupEndpointVolume = [&setups] { ++setups; };
        CreateForm(std::move(seams));
        EXPECT_EQ(setups, major >= 6 ? 1 : 0) << major;
        form_.reset();
    }
}

TEST_F(VODUROZIZOTest, ASecondFormCannotTakeTheWindowClass) {
    CreateForm();
    EXPECT_THROW(VODUROZIZO(platform_, *dm_), std::runtime_error);
}

}  // namespace
}  // namespace duruz::test
