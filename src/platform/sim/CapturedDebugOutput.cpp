#include "platform/sim/CapturedDebugOutput.h"

namespace duruz::platform {

void CapturedDebugOutput::Write(std::string_view line) {
    const std::lock_guard lock(mutex_);
    lines_.emplace_back(line);
}

std::vector<std::string> CapturedDebugOutput::Lines() const {
    const std::lock_guard lock(mutex_);
    return lines_;
}

void CapturedDebugOutput::Clear() {
    const std::lock_guard lock(mutex_);
    lines_.clear();
}

}  // namespace duruz::platform
