#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "devcmd/CpiUnit.h"
#include "devcmd/TzoSTDCommand.h"
#include "hid/TzoHIDData.h"
#include "hid/TzoHIDEvent.h"
#include "hooks/TzoHook.h"
#include "i18n/LanguageForms.h"
#include "i18n/LanguageRuntime.h"
#include "i18n/LocaleTable.h"
#include "i18n/TzoLanguage.h"
#include "platform/MessageLoop.h"
#include "platform/Platform.h"
#include "platform/WindowBus.h"
#include "profiles/TDM.h"
#include "ui/TComponent.h"
#include "ui/TSceneWindow.h"
#include "ui/TVisualScene.h"

namespace duruz {

// Key indexes carried by WM_MON_DEVICE_KEY: buttons 0..9, game profiles 0..4 as 21..25.
inline constexpr std::uint64_t kLastButtonKey = 9;
inline constexpr std::uint64_t kFirstProfileKey = 21;
inline constexpr std::uint64_t kLastProfileKey = 25;
// The button function the monitor runs itself.
inline constexpr std::uint16_t kMicrophoneMuteFunction = 28;

// Input reports the monitor decodes: 8 bytes with the ID, so 7 after it.
inline constexpr std::uint8_t kKeyReport = 7;
inline constexpr std::uint8_t kDeviceEventReport = 8;
inline constexpr std::uint16_t kDecodedReportSize = 7;
// Sub-codes of the device event report.
inline constexpr std::uint8_t kEventProfile = 1;
inline constexpr std::uint8_t kEventCpiLevel = 2;
inline constexpr std::uint8_t kEvent6 = 6;
inline constexpr std::uint8_t kEvent7 = 7;

inline constexpr platform::Milliseconds kDeviceArrivalInterval{1500};
inline constexpr platform::Milliseconds kSetCurrentCpiInterval{100};
inline constexpr platform::Milliseconds kShutdownPause{100};

// The debug line of a re-initialisation that finds no mouse, said once until the mouse has been
// initialised again.
inline constexpr const char* kWaitingForMouseText = "the mouse is not present: waiting for it to arrive";

// Where the tray icon file lies below the installation folder.
inline constexpr const char* kTrayIconFile = "images/0409/icons/logo.ico";

// What the tray's clicks run on the form (all on the loop's thread). An empty one does nothing.
struct TMonitorTrayActions {
    std::function<void()> Click;  // a single click on the icon
    std::function<void()> Config;
    std::function<void()> About;
    std::function<void()> Exit;
};

// The notification-area icon and its menu as the form drives them. Each member is optional.
struct TMonitorTray {
    // Called once while the form is created, before any text is set; the actions stay valid for
    // as long as the form lives.
    std::function<void(TMonitorTrayActions actions)> SetActions;
    // The icon file to show; empty: the program's own icon.
    std::function<void(const std::string& iconFile)> SetIcon;
    std::function<void(const std::string& hint)> SetHint;
    // Item 0 Config, 1 About, 2 Exit.
    std::function<void(int item, const std::string& caption)> SetMenuCaption;
};

// What the form is given from outside its own components. Each member is optional.
struct TMonitorSeams {
    TMonitorTray Tray;
    // Toggles the mute of the default capture device.
    std::function<void()> MicrophoneMute;
    // Sets up the capture endpoint's volume control (systems with the endpoint interface only).
    std::function<void()> SetupEndpointVolume;
    // Where the About box shows; none: it cannot show (said once when it is asked for).
    std::shared_ptr<ui::TSceneWindow> AboutWindow;
};

// The monitor's main form: a hidden window of class "VODUROZIZO" that owns the device, driver,
// hook and language components, decodes the mouse's reports, talks with the configuration
// program and re-initialises the mouse when it arrives.
//
// Created and destroyed on the loop's thread, after the profile manager and before the loop
// runs; the platform and the manager must outlive it. Everything runs on the loop's thread.
// Construction throws std::runtime_error when the window class is owned by a live window, and
// passes on what a component's construction throws. Destruction runs FormDestroy and never throws.
class VODUROZIZO {
public:
    VODUROZIZO(platform::Platform& platform, TDM& DM, TMonitorSeams seams = {});
    ~VODUROZIZO();
    VODUROZIZO(const VODUROZIZO&) = delete;
    VODUROZIZO& operator=(const VODUROZIZO&) = delete;

    // Failures towards the mouse, the driver, the shell and the configuration program are silent
    // in every handler below: the next trigger does the work again. Failures of the profile
    // store's registry and file layers propagate (from a message or timer handler to the loop's
    // report).

    // --- Life cycle and tray
    void FormCreate();
    void FormDestroy();
    void TrayIconDblClick() { OpenConfigProgram(); }
    void Config1Click() { OpenConfigProgram(); }
    // Tells the configuration program and ends the loop; the owner then destroys the form.
    void Exit1Click();

    // --- The About box (the form itself, shown only through the hidden About item)
    // Shows it and brings it to the front; where it cannot show, nothing happens.
    void About1Click();
    void BtnOKClick();
    void BtnCloseClick();
    // Opens the shown web address with the shell; a text that is no http(s) address is not opened
    // (a debug line says so).
    void BtnGoWebClick();

    // --- Device reports and key dispatch
    void zoHIDData1Data(const std::string& ADeviceID, const std::string& ADevicePath, std::uint8_t ReportID,
                        const std::uint8_t* Data, std::uint16_t Size);
    void WMDeviceKey(std::uint64_t wParam, std::int64_t lParam);
    void RunButtonFunction(std::uint8_t keyIndex, std::uint16_t functionIndex, std::uint8_t parameter);

    // --- Messages of the configuration program
    void WMReloadProfile();
    void WMReloadSettings();

    // --- Arrival and re-initialisation
    void zoHIDEvent1DeviceArrival(TzoHIDEvent& Sender);
    // The system woke from sleep, which a mouse may have spent without power: it is set up again
    // as on an arrival, after the same pause.
    void SystemResumed();
    void TimerDeviceArrialTimer();
    void ReinitDevice();
    void SetupWheelHooks();
    void RestartDeviceReading();

    // --- CPI state
    void ReadCurrentCpiIndex();
    void ApplyCpiUnit();
    void ReleaseCpiUnit();
    void TimerToSetCurrentCpiTimer();

    // --- Steps shared with other handlers
    void ApplyLanguageTexts();
    void OpenConfigProgram();
    // The configuration program's main window; none when it does not run.
    [[nodiscard]] std::optional<platform::WindowHandle> FindConfigWindow();
    void ProcessMessageAndSleep10ms();
    void ProcessMessageAndSleep50ms();

    // --- State, for the owner and for inspection
    [[nodiscard]] std::int32_t Currentcpiindex() const { return FCurrentcpiindex; }
    [[nodiscard]] const CPI_UNIT& CPIUNIT() const { return FCPIUNIT; }
    [[nodiscard]] const std::string& ApplicationTitle() const { return FApplicationTitle; }
    [[nodiscard]] std::string TrayHint() const;
    [[nodiscard]] std::string MenuCaption(int item) const;
    [[nodiscard]] const platform::Timer& TimerDeviceArrial() const { return *FTimerDeviceArrial; }
    [[nodiscard]] const platform::Timer& TimerToSetCurrentCpi() const { return *FTimerToSetCurrentCpi; }
    [[nodiscard]] TzoHIDData& zoHIDData1() { return *FzoHIDData1; }
    [[nodiscard]] TzoHook& zoHook1() { return *FzoHook1; }
    [[nodiscard]] i18n::TzoLanguage& zoLanguage1() { return *FzoLanguage1; }
    [[nodiscard]] platform::WindowHandle Handle() const { return FWindow->Handle(); }
    [[nodiscard]] ui::TVisualScene& AboutScene() { return *FAboutScene; }

private:
    std::int64_t WndProc(const platform::WindowMessage& message);
    void ShutdownMonitor();
    void LoadTrayIcon();
    void SetTrayHint(const std::string& hint);
    void SetMenuCaption(int item, const std::string& caption);
    void PostToConfig(const std::optional<platform::WindowHandle>& window, std::uint32_t message, std::uint64_t wParam);
    void PostToSelf(std::uint32_t message, std::uint64_t wParam, std::int64_t lParam);
    void DecodeKeyReport(const std::uint8_t* Data);
    void DecodeDeviceEventReport(const std::uint8_t* Data);
    void ProcessMessageAndSleep(platform::Milliseconds pause);
    void SayWaitingForMouse();
    [[nodiscard]] std::string Translate(std::string_view text) { return FLanguageRuntime.TranslateText(text); }

    platform::Platform& FPlatform;
    TDM& DM;
    TMonitorSeams FSeams;

    // The form's component tree: what the language component walks when it translates.
    ui::TComponent FForm;
    ui::TComponent& FTrayIcon1;
    ui::TComponent& FMyPopupMenu;
    i18n::TLanguageRuntime FLanguageRuntime;
    i18n::TLanguageForms FLanguageForms;
    // Registered with the runtime, so it is declared after it and goes first.
    std::unique_ptr<ui::TVisualScene> FAboutScene;
    bool FAboutUnshownSaid = false;
    std::string FApplicationTitle;

    std::unique_ptr<platform::WindowBus::Registration> FWindow;
    std::unique_ptr<TzoHIDData> FzoHIDData1;
    std::unique_ptr<TzoHIDEvent> FzoHIDEvent1;
    std::unique_ptr<TzoSTDCommand> FzoSTDCommand1;
    std::unique_ptr<TzoHook> FzoHook1;
    std::unique_ptr<i18n::TzoLanguage> FzoLanguage1;
    std::unique_ptr<platform::Timer> FTimerDeviceArrial;
    std::unique_ptr<platform::Timer> FTimerToSetCurrentCpi;

    std::int32_t FCurrentcpiindex = 0;
    CPI_UNIT FCPIUNIT{};
    bool FDestroyed = false;
    bool FSaidWaitingForMouse = false;
};

}  // namespace duruz
