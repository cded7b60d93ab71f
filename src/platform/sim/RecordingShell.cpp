#include "platform/sim/RecordingShell.h"

namespace duruz::platform {

bool RecordingShell::Open(const std::string& verb, const std::string& file, const std::string& parameters,
                          const std::string& workingFolder, int showCommand) {
    const std::lock_guard lock(mutex_);
    calls_.push_back(Call{verb, file, parameters, workingFolder, showCommand});
    return result_;
}

std::vector<RecordingShell::Call> RecordingShell::Calls() const {
    const std::lock_guard lock(mutex_);
    return calls_;
}

void RecordingShell::SetResult(bool started) {
    const std::lock_guard lock(mutex_);
    result_ = started;
}

}  // namespace duruz::platform
