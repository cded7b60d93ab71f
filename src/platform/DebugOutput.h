#pragma once

#include <string_view>

namespace duruz::platform {

// The debugger output: diagnostics only, one line per call.
class DebugOutput {
public:
    virtual ~DebugOutput() = default;
    // Never fails: a line that cannot be written is lost.
    virtual void Write(std::string_view line) = 0;
};

}  // namespace duruz::platform
