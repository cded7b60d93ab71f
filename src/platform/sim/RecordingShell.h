#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/Shell.h"

namespace duruz::platform {

// A shell that starts nothing: it keeps every call and answers with a result the test sets.
class RecordingShell final : public Shell {
public:
    struct Call {
        std::string Verb;
        std::string File;
        std::string Parameters;
        std::string WorkingFolder;
        int ShowCommand = 0;
        bool operator==(const Call&) const = default;
    };

    bool Open(const std::string& verb, const std::string& file, const std::string& parameters,
              const std::string& workingFolder, int showCommand) override;

    [[nodiscard]] std::vector<Call> Calls() const;
    // What Open answers from now on (true at first).
    void SetResult(bool started);

private:
    mutable std::mutex mutex_;
    std::vector<Call> calls_;
    bool result_ = true;
};

}  // namespace duruz::platform
