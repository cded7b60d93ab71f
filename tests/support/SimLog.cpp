#include "support/SimLog.h"

#include <sstream>

#include "support/ChildProcess.h"
#include "support/TestEnvironment.h"
#include "support/Wait.h"

namespace duruz::test {

std::vector<SimLogLine> ParseSimLog(const std::string& text) {
    std::vector<SimLogLine> lines;
    for (const std::string& raw : SplitLines(text)) {
        std::istringstream in(raw);
        SimLogLine line;
        in >> line.Ms >> line.Event;
        std::getline(in >> std::ws, line.Args);
        lines.push_back(line);
    }
    return lines;
}

std::vector<SimLogLine> SimLog() {
    return ParseSimLog(RunProgram(BinDir() / "duruz-sim", {"log"}).out);
}

std::optional<std::size_t> FindSimLogLine(const std::vector<SimLogLine>& log, std::string_view event,
                                          std::string_view argsPrefix, std::size_t from) {
    for (std::size_t i = from; i < log.size(); ++i) {
        if (log[i].Event == event && std::string_view(log[i].Args).substr(0, argsPrefix.size()) == argsPrefix) {
            return i;
        }
    }
    return std::nullopt;
}

std::optional<SimLogLine> WaitForSimLogLine(std::string_view event, std::string_view argsPrefix, std::size_t from) {
    std::optional<SimLogLine> found;
    WaitUntil([&] {
        const auto log = SimLog();
        if (const auto at = FindSimLogLine(log, event, argsPrefix, from)) {
            found = log[*at];
        }
        return found.has_value();
    });
    return found;
}

std::optional<SimLogLine> LastSimLogLine(const std::vector<SimLogLine>& log, std::string_view event) {
    for (auto line = log.rbegin(); line != log.rend(); ++line) {
        if (line->Event == event) {
            return *line;
        }
    }
    return std::nullopt;
}

}  // namespace duruz::test
