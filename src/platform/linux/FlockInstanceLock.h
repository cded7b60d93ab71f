#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/InstanceLock.h"

namespace duruz::platform {

// Named instance locks as flock(2) locks on `<runtime folder>/<name>.lock`. The kernel drops a
// lock with the last descriptor of its holder, so a process that dies releases its lock.
// Names are case-sensitive, like the named mutexes they stand for.
class FlockInstanceLock final : public InstanceLock {
public:
    // Locks in RuntimeDir().
    FlockInstanceLock();
    explicit FlockInstanceLock(std::filesystem::path lockDir);

    // Throws std::invalid_argument for a name that cannot be a file name.
    [[nodiscard]] bool Exists(const std::string& name) override;
    [[nodiscard]] std::unique_ptr<Held> Create(const std::string& name) override;

private:
    [[nodiscard]] std::filesystem::path LockPath(const std::string& name) const;

    std::filesystem::path dir_;
};

}  // namespace duruz::platform
