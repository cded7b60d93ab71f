#pragma once

#include <span>
#include <stdexcept>
#include <string>

namespace duruz::sim {

// Wrong arguments: printed with the usage, exit status 2.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Runs a client verb (plug, unplug, key, report, profile, cpi-level, driver, hook-key, hook-mouse,
// mic, tray, tray-click, log) against the server. hook-key and hook-mouse print the event's fate:
// passed, swallowed or no-hook; mic prints the microphone's state after the verb; tray prints the
// tray icon's state.
// Returns the exit status: 0, or 1 with a message on standard error when no server runs or the
// world refused. Throws UsageError for an unknown verb or bad arguments.
int RunClientVerb(const std::string& verb, std::span<const std::string> args);

}  // namespace duruz::sim
