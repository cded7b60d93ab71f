#pragma once

#include <string>

#include "platform/DebugOutput.h"

namespace duruz::platform {

// Formats a debug line for standard error: the prefix, the text with line breaks turned into
// blanks (one call, one line), and a newline.
std::string FormatDebugLine(std::string_view line);

// Debug output as lines "duruz: debug: TEXT" on standard error, each written in one piece so that
// lines of several threads never mix.
class StderrDebugOutput final : public DebugOutput {
public:
    void Write(std::string_view line) override;
};

}  // namespace duruz::platform
