#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace duruz::test {

// One line of the simulator's log: "MS EVENT ARGS".
struct SimLogLine {
    long long Ms = 0;
    std::string Event;
    std::string Args;
};

std::vector<SimLogLine> ParseSimLog(const std::string& text);

// The log of the running `duruz-sim serve` (through `duruz-sim log`).
std::vector<SimLogLine> SimLog();

// The first line at or after `from` whose event is `event` and whose arguments start with
// `argsPrefix`; none when there is none.
std::optional<std::size_t> FindSimLogLine(const std::vector<SimLogLine>& log, std::string_view event,
                                          std::string_view argsPrefix, std::size_t from = 0);

// Polls the log until a line as given shows at or after line `from`; none after a generous limit.
std::optional<SimLogLine> WaitForSimLogLine(std::string_view event, std::string_view argsPrefix, std::size_t from = 0);

// The last line of the event; none when there is none.
std::optional<SimLogLine> LastSimLogLine(const std::vector<SimLogLine>& log, std::string_view event);

}  // namespace duruz::test
