#include "platform/sim/RecordingDialogs.h"

namespace duruz::platform {

void RecordingDialogs::MessageBox(const std::string& text, const std::string& caption) {
    const std::lock_guard lock(mutex_);
    messages_.push_back(Message{text, caption});
}

std::vector<RecordingDialogs::Message> RecordingDialogs::Messages() const {
    const std::lock_guard lock(mutex_);
    return messages_;
}

}  // namespace duruz::platform
