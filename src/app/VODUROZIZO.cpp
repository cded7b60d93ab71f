#include "app/VODUROZIZO.h"

#include <array>
#include <exception>
#include <span>
#include <string_view>
#include <utility>

#include "app/AboutBox.h"
#include "app/MonitorMessages.h"
#include "app/config/SharedConstants.h"
#include "app/keycodes/FunctionKeyCodes.h"
#include "app/lang/MonitorLanguageTable.h"
#include "devcmd/CpiRequests.h"
#include "hid/FeatureCommand.h"
#include "hid/HidTypes.h"
#include "hooks/HookRecords.h"
#include "profiles/ProfileRecords.h"

namespace duruz {
namespace {

using platform::Milliseconds;
using platform::WindowHandle;
using platform::WindowMessage;

constexpr Milliseconds kShortPause{10};
constexpr Milliseconds kReadRestartPause{50};
// The device filter of the reader: a device of the include list, or any when the list is empty.
constexpr const char* kAnyDevice = "*";

// The menu items in menu order, with the texts they show before they are translated.
constexpr std::array<std::string_view, 3> kMenuItemNames = {"Config1", "About1", "Exit1"};
constexpr std::array<std::string_view, 3> kMenuCaptions = {"Config", "About", "Exit"};

// A wheel direction keeps its own function when its entry says so; only a re-assigned direction
// needs the mouse hook.
bool KeepsOwnWheelFunction(const TBUTTONFUNCINFO& entry, std::uint16_t ownFunctionIndex) {
    return entry.FunctionType == kFunctionTypeMouse && entry.FunctionIndex == ownFunctionIndex;
}

std::unique_ptr<TMouseHookDetailObject> WheelHookObject(TMouseButtons button) {
    auto object = std::make_unique<TMouseHookDetailObject>();
    object->FMouseHookDetail.MouseButton = button;
    object->FMouseHookDetail.MouseStateSet.Include(TMouseButtonStates::MOUSEWHEEL);
    object->FMouseHookDetail.ModifiedFunction = TMouseButtons::BUTTON_NONE;
    object->FMouseHookDetail.MouseStateToHook = TMouseStatesToHook::HOOK_DOWN;
    return object;
}

// The first pattern whose three mask bytes equal data bytes 0..2; none for no bit or several.
std::optional<int> MatchKeyPattern(const std::uint8_t* Data) {
    for (int j = 0; j < kKeyPatternCount; ++j) {
        const TKeyPattern& pattern = KeyPatternTable[static_cast<std::size_t>(j)];
        if (Data[0] == pattern[1] && Data[1] == pattern[2] && Data[2] == pattern[3]) {
            return j;
        }
    }
    return std::nullopt;
}

}  // namespace

VODUROZIZO::VODUROZIZO(platform::Platform& platform, TDM& dm, TMonitorSeams seams)
    : FPlatform(platform),
      DM(dm),
      FSeams(std::move(seams)),
      FForm("TVODUROZIZO", std::string(MonitorWindowClass), ui::TComponentKind::Form),
      FTrayIcon1(FForm.Add<ui::TComponent>("TTrayIcon", "TrayIcon1")),
      FMyPopupMenu(FForm.Add<ui::TComponent>("TPopupMenu", "MyPopupMenu")),
      FLanguageRuntime(i18n::LocaleCompare(*platform.locales)) {
    FTrayIcon1.DefineProperty("Hint", "");
    for (std::size_t item = 0; item < kMenuItemNames.size(); ++item) {
        FMyPopupMenu.Add<ui::TComponent>("TMenuItem", std::string(kMenuItemNames[item]))
            .DefineProperty("Caption", std::string(kMenuCaptions[item]));
    }

    platform::WindowHandlers handlers;
    handlers.OnMessage = [this](const WindowMessage& message) { return WndProc(message); };
    handlers.OnRequest = [](platform::WindowRequest, int) {};  // the window stays hidden
    FWindow = platform.windowBus->RegisterWindow(std::string(MonitorWindowClass), std::move(handlers));

    FzoHIDData1 = std::make_unique<TzoHIDData>(*platform.hidBus, *platform.loop, *platform.clock, *platform.debug,
                                               *platform.files);
    FzoHIDData1->SetFastOnData(false);
    FzoHIDData1->OnData = [this](const std::string& id, const std::string& path, std::uint8_t reportID,
                                 const std::uint8_t* data,
                                 std::uint16_t size) { zoHIDData1Data(id, path, reportID, data, size); };
    FzoHIDEvent1 = std::make_unique<TzoHIDEvent>(*platform.deviceNotifier, *platform.loop);
    FzoHIDEvent1->OnDeviceArrival = [this](TzoHIDEvent& sender) { zoHIDEvent1DeviceArrival(sender); };
    FzoSTDCommand1 = std::make_unique<TzoSTDCommand>(
        TzoSTDCommandServices{*platform.controlDevices, *platform.deviceSetup, *platform.deviceNotifier, *platform.loop,
                              *platform.clock, *platform.systemInfo, *platform.files, *platform.debug});
    FzoHook1 =
        std::make_unique<TzoHook>(TzoHookServices{*platform.dynamicLibrary, *platform.dialogs, *platform.keyboardState,
                                                  *platform.loop, *platform.clock, *platform.debug});
    FzoLanguage1 = std::make_unique<i18n::TzoLanguage>(
        i18n::TzoLanguageServices{*platform.files, *platform.debug, *platform.locales, FLanguageRuntime,
                                  FLanguageForms},
        &FForm);
    FzoLanguage1->ReadStoredTable(MonitorLanguageTableStream());
    FzoLanguage1->FormLoaded();

    FTimerDeviceArrial = platform.loop->CreateTimer(kDeviceArrivalInterval, [this] { TimerDeviceArrialTimer(); });
    FTimerToSetCurrentCpi = platform.loop->CreateTimer(kSetCurrentCpiInterval, [this] { TimerToSetCurrentCpiTimer(); });

    FAboutScene = CreateAboutScene(FLanguageRuntime);
    FAboutScene->SetOnClick("BtnOK", [this] { BtnOKClick(); });
    FAboutScene->SetOnClick("BtnGoWeb", [this] { BtnGoWebClick(); });

    if (FSeams.Tray.SetActions) {
        FSeams.Tray.SetActions(TMonitorTrayActions{[this] { TrayIconDblClick(); }, [this] { Config1Click(); },
                                                   [this] { About1Click(); }, [this] { Exit1Click(); }});
    }

    FormCreate();
    if (platform.sleepNotifier) {
        platform.sleepNotifier->WatchResume([this] { SystemResumed(); });
    }
}

VODUROZIZO::~VODUROZIZO() {
    // The tray and the platform outlive the form: no click or wake-up may reach its handlers.
    if (FSeams.Tray.SetActions) {
        FSeams.Tray.SetActions({});
    }
    if (FPlatform.sleepNotifier) {
        FPlatform.sleepNotifier->WatchResume({});
    }
    if (FSeams.AboutWindow) {
        FSeams.AboutWindow->Hide();  // the scene goes with the form
    }
    try {
        FormDestroy();
    } catch (const std::exception& error) {
        FPlatform.debug->Write(std::string("shutting the monitor down failed: ") + error.what());
    } catch (...) {
        FPlatform.debug->Write("shutting the monitor down failed");
    }
}

// --- Life cycle and tray

void VODUROZIZO::FormCreate() {
    LoadTrayIcon();
    ApplyLanguageTexts();
    const platform::SystemInfo& system = *FPlatform.systemInfo;
    if (system.IsWindowsNT() && system.MajorVersion() >= 6 && FSeams.SetupEndpointVolume) {
        FSeams.SetupEndpointVolume();
    }
}

void VODUROZIZO::FormDestroy() {
    if (FDestroyed) {
        return;
    }
    FDestroyed = true;
    ShutdownMonitor();
}

void VODUROZIZO::ShutdownMonitor() {
    FzoHIDData1->HidStopRead();
    ReleaseCpiUnit();
    FPlatform.clock->Sleep(kShutdownPause);
}

void VODUROZIZO::Exit1Click() {
    PostToConfig(FindConfigWindow(), WM_CFG_MONITOR_EXIT, 0);
    FPlatform.loop->Quit();
}

void VODUROZIZO::About1Click() {
    if (!FSeams.AboutWindow) {
        if (!FAboutUnshownSaid) {
            FAboutUnshownSaid = true;
            FPlatform.debug->Write("about: no window to show the About box in");
        }
        return;
    }
    if (!FSeams.AboutWindow->Show(*FAboutScene)) {
        return;  // the window said why
    }
    ProcessMessageAndSleep50ms();
    FSeams.AboutWindow->BringToFront();
}

void VODUROZIZO::BtnOKClick() {
    if (FSeams.AboutWindow) {
        FSeams.AboutWindow->Hide();
    }
}

void VODUROZIZO::BtnCloseClick() {
    BtnOKClick();
}

void VODUROZIZO::BtnGoWebClick() {
    const std::string address = FAboutScene->Text("TextWeb").value_or(std::string());
    // The text comes through the language file: a translation must not make the button start a
    // program or open a local file.
    if (!IsWebAddress(address)) {
        FPlatform.debug->Write("about: '" + address + "' is no web address; it is not opened");
        return;
    }
    FPlatform.shell->Open("open", address, "", "", platform::SW_SHOWNORMAL);
}

void VODUROZIZO::LoadTrayIcon() {
    const std::string folder = FPlatform.files->ExecutableFolder();
    const std::string iconFile = folder.empty() ? std::string() : folder + kTrayIconFile;
    const bool exists = !iconFile.empty() && FPlatform.files->FileExists(iconFile);
    if (FSeams.Tray.SetIcon) {
        FSeams.Tray.SetIcon(exists ? iconFile : std::string());
    }
}

void VODUROZIZO::ApplyLanguageTexts() {
    i18n::TzoLanguage& language = *FzoLanguage1;
    const auto count = language.Resources().size();
    std::uint8_t& current = DM.AllProfileSettingInfo().CurrentLanguage;
    if (current >= count) {
        const int osIndex = language.GetLanguageIndexByShortID(language.GetOSDefaultLang());
        current = static_cast<std::uint8_t>(osIndex > 0 ? osIndex : 0);
    }
    if (language.GetLanguageIndexByShortID(language.Lang()) != current) {
        language.SetLang(language.GetLanguageShortIDByIndex(current));
    }
    SetTrayHint(Translate("Gaming Mouse Driver"));
    FApplicationTitle = Translate(MonitorTitle);
    for (int item = 0; item < static_cast<int>(kMenuCaptions.size()); ++item) {
        SetMenuCaption(item, Translate(kMenuCaptions[static_cast<std::size_t>(item)]));
    }
    SetTrayHint(Translate(DriverTitle));
    FApplicationTitle = Translate(MonitorTitle);
}

void VODUROZIZO::SetTrayHint(const std::string& hint) {
    FTrayIcon1.SetTextProperty("Hint", hint);
    if (FSeams.Tray.SetHint) {
        FSeams.Tray.SetHint(hint);
    }
}

void VODUROZIZO::SetMenuCaption(int item, const std::string& caption) {
    auto* menuItem = static_cast<ui::TComponent*>(FMyPopupMenu.Components().at(static_cast<std::size_t>(item)));
    menuItem->SetTextProperty("Caption", caption);
    if (FSeams.Tray.SetMenuCaption) {
        FSeams.Tray.SetMenuCaption(item, caption);
    }
}

std::string VODUROZIZO::TrayHint() const {
    return FTrayIcon1.GetTextProperty("Hint").value_or(std::string());
}

std::string VODUROZIZO::MenuCaption(int item) const {
    const auto items = FMyPopupMenu.Components();
    if (item < 0 || static_cast<std::size_t>(item) >= items.size()) {
        return {};
    }
    return items[static_cast<std::size_t>(item)]->GetTextProperty("Caption").value_or(std::string());
}

void VODUROZIZO::OpenConfigProgram() {
    platform::WindowBus& bus = *FPlatform.windowBus;
    if (const auto window = FindConfigWindow()) {
        bus.ShowWindow(*window, platform::SW_SHOW);
        bus.SetForegroundWindow(*window);
        return;
    }
    // By its full path: the shell resolves a bare name against the monitor's own current folder.
    const std::string folder = FPlatform.files->ExecutableFolder();
    FPlatform.shell->Open("open", folder + std::string(ConfigExeName), "", folder, platform::SW_SHOW);
}

std::optional<WindowHandle> VODUROZIZO::FindConfigWindow() {
    return FPlatform.windowBus->FindWindow(std::string(ConfigWindowClass));
}

void VODUROZIZO::ProcessMessageAndSleep10ms() {
    ProcessMessageAndSleep(kShortPause);
}

void VODUROZIZO::ProcessMessageAndSleep50ms() {
    ProcessMessageAndSleep(kReadRestartPause);
}

void VODUROZIZO::ProcessMessageAndSleep(Milliseconds pause) {
    FPlatform.loop->ProcessMessages();
    FPlatform.clock->Sleep(pause);
}

void VODUROZIZO::PostToConfig(const std::optional<WindowHandle>& window, std::uint32_t message, std::uint64_t wParam) {
    if (window) {
        FPlatform.windowBus->PostMessage(*window, {message, wParam, 0});
    }
}

void VODUROZIZO::PostToSelf(std::uint32_t message, std::uint64_t wParam, std::int64_t lParam) {
    FPlatform.windowBus->PostMessage(FWindow->Handle(), {message, wParam, lParam});
}

// --- Window messages

std::int64_t VODUROZIZO::WndProc(const WindowMessage& message) {
    switch (message.Msg) {
        case WM_MON_RELOAD_PROFILE:
            WMReloadProfile();
            break;
        case WM_MON_RELOAD_SETTINGS:
            WMReloadSettings();
            break;
        case WM_MON_DEVICE_KEY:
            WMDeviceKey(message.WParam, message.LParam);
            break;
        default:
            break;
    }
    return 0;
}

void VODUROZIZO::WMReloadProfile() {
    DM.LoadAllProfileInfoFromRegistry();
    DM.SwitchToProfile(DM.AllProfileSettingInfo().CurrentGame);
    DM.LoadCurrentProfileInfoFromRegistry();
    ReadCurrentCpiIndex();
    ApplyCpiUnit();
    SetupWheelHooks();
}

void VODUROZIZO::WMReloadSettings() {
    DM.LoadAllProfileInfoFromRegistry();
    ApplyLanguageTexts();
}

// --- Device reports and key dispatch

void VODUROZIZO::zoHIDData1Data(const std::string& /*ADeviceID*/, const std::string& /*ADevicePath*/,
                                std::uint8_t ReportID, const std::uint8_t* Data, std::uint16_t Size) {
    if (Size != kDecodedReportSize || Data == nullptr) {
        return;
    }
    if (ReportID == kKeyReport) {
        DecodeKeyReport(Data);
    } else if (ReportID == kDeviceEventReport) {
        DecodeDeviceEventReport(Data);
    }
}

void VODUROZIZO::DecodeKeyReport(const std::uint8_t* Data) {
    const auto keyIndex = MatchKeyPattern(Data);
    if (!keyIndex) {
        return;
    }
    FPlatform.debug->Write("KeyIndex = " + std::to_string(*keyIndex) + " postmessage record!");
    PostToSelf(WM_MON_DEVICE_KEY, static_cast<std::uint64_t>(*keyIndex), 1);
}

void VODUROZIZO::DecodeDeviceEventReport(const std::uint8_t* Data) {
    const std::uint8_t subCode = Data[0];
    const std::uint8_t value = Data[1];
    switch (subCode) {
        case kEventCpiLevel:
            PostToConfig(FindConfigWindow(), WM_CFG_CPI_LEVEL, value);
            FCPIUNIT.CurrentCpi = value;
            FTimerToSetCurrentCpi->SetEnabled(false);
            FTimerToSetCurrentCpi->SetEnabled(true);
            break;
        case kEvent6:
            PostToConfig(FindConfigWindow(), WM_CFG_DEVICE_EVENT6, value);
            break;
        case kEvent7:
            PostToConfig(FindConfigWindow(), WM_CFG_DEVICE_EVENT7, value);
            break;
        case kEventProfile:
            if (value <= kLastProfileKey - kFirstProfileKey) {
                PostToSelf(WM_MON_DEVICE_KEY, kFirstProfileKey + value, 0);
            }
            break;
        default:
            break;
    }
}

void VODUROZIZO::WMDeviceKey(std::uint64_t wParam, std::int64_t lParam) {
    const auto window = FindConfigWindow();
    if (wParam >= kFirstProfileKey && wParam <= kLastProfileKey) {
        ReadCurrentCpiIndex();
        ApplyCpiUnit();
        if (window) {
            FPlatform.windowBus->SendMessage(*window, {WM_CFG_PROFILE_SWITCHED, wParam - kFirstProfileKey, 0});
        }
    } else if (wParam <= kLastButtonKey) {
        // Keys 10..20 have no button entry and are ignored, as are indexes beyond the profiles.
        const TBUTTONFUNCINFO& entry = DM.CurrentProfileInfo().ConfigInfo.ButtonFuncInfo[wParam];
        RunButtonFunction(static_cast<std::uint8_t>(wParam), entry.FunctionIndex, static_cast<std::uint8_t>(lParam));
    }
}

void VODUROZIZO::RunButtonFunction(std::uint8_t /*keyIndex*/, std::uint16_t functionIndex, std::uint8_t /*parameter*/) {
    if (functionIndex == kMicrophoneMuteFunction && FSeams.MicrophoneMute) {
        FSeams.MicrophoneMute();
    }
}

// --- Arrival and re-initialisation

void VODUROZIZO::zoHIDEvent1DeviceArrival(TzoHIDEvent& /*Sender*/) {
    FTimerDeviceArrial->SetEnabled(false);
    FTimerDeviceArrial->SetEnabled(true);
}

void VODUROZIZO::SystemResumed() {
    zoHIDEvent1DeviceArrival(*FzoHIDEvent1);
}

void VODUROZIZO::TimerDeviceArrialTimer() {
    FTimerDeviceArrial->SetEnabled(false);
    ReinitDevice();
}

void VODUROZIZO::ReinitDevice() {
    FTimerDeviceArrial->SetEnabled(false);
    const auto param = std::make_unique<THIDDataParam>();
    param->UsageAndPage = kMouseVendorCollection;
    if (!FzoHIDData1->IsDeviceExist(*param)) {
        SayWaitingForMouse();
        return;
    }
    FSaidWaitingForMouse = false;
    DM.LoadAllProfileInfoFromRegistry();
    DM.LoadCurrentProfileInfoFromRegistry();
    SetupWheelHooks();
    RestartDeviceReading();
    ReadCurrentCpiIndex();
    ApplyCpiUnit();
}

void VODUROZIZO::SayWaitingForMouse() {
    // Once per absence: every unrelated arrival runs the check again.
    if (!FSaidWaitingForMouse) {
        FSaidWaitingForMouse = true;
        FPlatform.debug->Write(kWaitingForMouseText);
    }
}

void VODUROZIZO::SetupWheelHooks() {
    TzoHook& hook = *FzoHook1;
    hook.StopHookMouse();
    hook.RemoveAllMouseHookObject();
    const TMOUSECONFIGINFO& config = DM.CurrentProfileInfo().ConfigInfo;
    int added = 0;
    // Wheel up keeps its function with index 0, wheel down with index 1.
    const std::array<TMouseButtons, 2> wheels = {TMouseButtons::WHEELUP, TMouseButtons::WHEELDOWN};
    for (std::uint16_t direction = 0; direction < wheels.size(); ++direction) {
        auto object = WheelHookObject(wheels[direction]);
        if (KeepsOwnWheelFunction(config.VWheelButtonFuncInfo[direction], direction)) {
            continue;  // the object is discarded
        }
        hook.AddMouseHookObject(std::move(object));
        ++added;
    }
    if (added > 0) {
        hook.StartHookMouse();
    }
}

void VODUROZIZO::RestartDeviceReading() {
    FzoHIDData1->HidStopRead();
    ProcessMessageAndSleep50ms();
    FzoHIDData1->HidFindAndReadDevice(kMouseVendorCollection, kAnyDevice);
}

// --- CPI state

void VODUROZIZO::ReadCurrentCpiIndex() {
    SendByteCommand(*FzoHIDData1, 0);
    ProcessMessageAndSleep10ms();
    static_cast<void>(ReadDeviceCpiIndex(*FzoHIDData1, 0, FCurrentcpiindex));
    DM.CurrentProfileInfo().ConfigInfo.CurrentCPIIndex = FCurrentcpiindex;
    SendByteCommand(*FzoHIDData1, 1);
}

void VODUROZIZO::ApplyCpiUnit() {
    BuildCpiUnit(FCPIUNIT, DM.CurrentProfileInfo().ConfigInfo.CPIState, FCurrentcpiindex);
    static_cast<void>(SendCpiUnit(*FzoSTDCommand1, FCPIUNIT));
}

void VODUROZIZO::ReleaseCpiUnit() {
    FCPIUNIT.NeedApplyNewCPI = 0;
    static_cast<void>(SendCpiUnit(*FzoSTDCommand1, FCPIUNIT));
}

void VODUROZIZO::TimerToSetCurrentCpiTimer() {
    FTimerToSetCurrentCpi->SetEnabled(false);
    static_cast<void>(SendCurrentCpi(*FzoSTDCommand1, FCPIUNIT.CurrentCpi));
}

}  // namespace duruz
