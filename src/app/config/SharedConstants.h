#pragma once

#include <string_view>

// Names shared by the monitor and the configuration program; both sides must spell them alike.
namespace duruz {

// Class of the configuration program's main window; the monitor finds it by this name.
inline constexpr std::string_view ConfigWindowClass = "TQVCFGMAIN";
// The configuration program, started when no window of ConfigWindowClass exists.
inline constexpr std::string_view ConfigExeName = "VEVIV.EXE";
inline constexpr std::string_view ConfigTitle = "GAMING MOUSE CONFIG";
// Name of the single-instance lock and the monitor's own window class.
inline constexpr std::string_view MonitorWindowClass = "VODUROZIZO";
inline constexpr std::string_view MonitorExeName = "DURUZ.EXE";
// Application title (translated before use).
inline constexpr std::string_view MonitorTitle = "GAMING MOUSE MONITOR";
// Tray hint (translated before use).
inline constexpr std::string_view DriverTitle = "GAMING MOUSE DRIVER";
inline constexpr std::string_view SaveQuestionText = "THE SETTINGS HAS CHANGED, WOULD YOU LIKE TO SAVE?";
inline constexpr std::string_view WarningTitle = "WARNING!";
inline constexpr std::string_view ProfileVersionErrorText = "GAMING MOUSE PROFILE VERSION INCORRECT!";

}  // namespace duruz
