#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/Dialogs.h"

namespace duruz::platform {

// Keeps every message box instead of showing it.
class RecordingDialogs final : public Dialogs {
public:
    struct Message {
        std::string Text;
        std::string Caption;
        bool operator==(const Message&) const = default;
    };

    void MessageBox(const std::string& text, const std::string& caption) override;
    [[nodiscard]] std::vector<Message> Messages() const;

private:
    mutable std::mutex mutex_;
    std::vector<Message> messages_;
};

}  // namespace duruz::platform
