#include "platform/linux/StderrDebugOutput.h"

#include "platform/linux/StderrLine.h"

namespace duruz::platform {

std::string FormatDebugLine(std::string_view line) {
    return FormatStderrLine("debug", line);
}

void StderrDebugOutput::Write(std::string_view line) {
    WriteStderrLine(FormatDebugLine(line));
}

}  // namespace duruz::platform
