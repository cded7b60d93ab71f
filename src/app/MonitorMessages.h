#pragma once

#include <cstdint>

// The private window messages between the monitor and the configuration program. Both sides
// must agree on every number.
namespace duruz {

// Received by the monitor.
inline constexpr std::uint32_t WM_MON_RELOAD_PROFILE = 7035;
inline constexpr std::uint32_t WM_MON_RELOAD_SETTINGS = 7037;
// Posted by the monitor to itself: wParam is a key index, lParam 1 for a button key.
inline constexpr std::uint32_t WM_MON_DEVICE_KEY = 7524;

// Sent or posted to the configuration program.
inline constexpr std::uint32_t WM_CFG_MONITOR_EXIT = 7036;
inline constexpr std::uint32_t WM_CFG_PROFILE_SWITCHED = 7040;
inline constexpr std::uint32_t WM_CFG_CPI_LEVEL = 7042;
inline constexpr std::uint32_t WM_CFG_DEVICE_EVENT6 = 7043;
inline constexpr std::uint32_t WM_CFG_DEVICE_EVENT7 = 7044;

}  // namespace duruz
