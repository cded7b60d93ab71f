#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/TrayIcon.h"

namespace duruz::platform::sim {

// What a tray icon shows, as it crosses to the duruz-sim server:
//   u8 visible, text icon ("builtin" or the icon file's path), text hint, u16 item count, then per
//   item: u32 Id, u8 flags (bit 0 visible, bit 1 enabled), text caption;
// each text a u16 byte count and UTF-8.
struct SimTrayState {
    bool Visible = false;
    std::string Icon;
    std::string Hint;
    std::vector<TrayMenuItem> Items;
};

// The most menu items a state carries; an encoding keeps the first ones.
inline constexpr std::size_t kSimTrayMaxItems = 255;

[[nodiscard]] std::vector<std::uint8_t> EncodeSimTrayState(const SimTrayState& state);
// None for a payload that is not exactly one state, also one of more items than an encoding
// carries (it would not cross back the same).
[[nodiscard]] std::optional<SimTrayState> DecodeSimTrayState(std::span<const std::uint8_t> payload);

// The menu as one line: captions joined by '|', "(hidden)", "(disabled)" or "(hidden,disabled)"
// after an item that is not offered, e.g. "Config|About(hidden)|Exit".
[[nodiscard]] std::string SimTrayMenuText(const std::vector<TrayMenuItem>& items);

// TrayClick's "what".
inline constexpr std::uint8_t kSimTrayIconClicked = 0;
inline constexpr std::uint8_t kSimTrayItemChosen = 1;

}  // namespace duruz::platform::sim
