#pragma once

#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "platform/InstanceLock.h"

namespace duruz::platform {

// The named locks of several simulated processes.
class InProcessLockWorld {
public:
    [[nodiscard]] bool IsHeld(const std::string& name) const;
    // False when the name is held already.
    bool TryTake(const std::string& name);
    void Release(const std::string& name);

private:
    mutable std::mutex mutex_;
    std::set<std::string> held_;
};

// Instance locks within one process, for unit tests: names are case-sensitive, a lock is held
// until its Held object goes, and buses sharing a world see each other's locks.
class InProcessInstanceLock final : public InstanceLock {
public:
    explicit InProcessInstanceLock(std::shared_ptr<InProcessLockWorld> world = std::make_shared<InProcessLockWorld>());

    // Throws std::invalid_argument for a name the file locks refuse too.
    [[nodiscard]] bool Exists(const std::string& name) override;
    [[nodiscard]] std::unique_ptr<Held> Create(const std::string& name) override;

    [[nodiscard]] const std::shared_ptr<InProcessLockWorld>& World() const { return world_; }

private:
    std::shared_ptr<InProcessLockWorld> world_;
};

}  // namespace duruz::platform
