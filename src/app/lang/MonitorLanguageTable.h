#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "i18n/TvgLang.h"
#include "platform/DebugOutput.h"
#include "platform/Files.h"

namespace duruz {

// The language file that overrides the built-in table, in the executable's folder.
inline constexpr std::string_view kLanguageFileName = "zo.local";
// How debug lines name the built-in table.
inline constexpr std::string_view kBuiltInTableSource = "built-in language table";

// The monitor's built-in language table as a language-table stream (what the main form carries
// as "ResourcesBin"): its original texts and the languages "CH" and "US". Built on first use and
// kept for the life of the process. Never fails.
[[nodiscard]] std::span<const std::uint8_t> MonitorLanguageTableStream();

// Loads the table in effect as the monitor does: "zo.local" from the executable's folder first
// (when it is a regular file), then the built-in table, whose originals replace the file's and
// whose languages come after the file's, so a language of the file hides a built-in one of the
// same identifier. A "zo.local" that cannot be read is skipped with one debug line; damaged parts
// of it are reported by the table. Never throws but for allocation.
void LoadEffectiveMonitorTable(i18n::TvgLang& lang, platform::Files& files, platform::DebugOutput& debug);

}  // namespace duruz
