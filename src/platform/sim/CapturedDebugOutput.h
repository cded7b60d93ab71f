#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/DebugOutput.h"

namespace duruz::platform {

// Keeps every debug line (from any thread) for a test to look at.
class CapturedDebugOutput final : public DebugOutput {
public:
    void Write(std::string_view line) override;
    [[nodiscard]] std::vector<std::string> Lines() const;
    void Clear();

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

}  // namespace duruz::platform
