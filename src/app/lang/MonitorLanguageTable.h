#pragma once

#include <cstdint>
#include <span>

namespace duruz {

// The monitor's built-in language table as a language-table stream (what the main form carries
// as "ResourcesBin"): its original texts and the languages "CH" and "US". Built on first use and
// kept for the life of the process. Never fails.
[[nodiscard]] std::span<const std::uint8_t> MonitorLanguageTableStream();

}  // namespace duruz
