#include "platform/sim/InProcessInstanceLock.h"

#include <stdexcept>
#include <utility>

namespace duruz::platform {
namespace {

void CheckName(const std::string& name) {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.find('\0') != std::string::npos || name.size() > 200) {
        throw std::invalid_argument("invalid instance lock name: '" + name + "'");
    }
}

class InProcessHeld final : public InstanceLock::Held {
public:
    InProcessHeld(std::shared_ptr<InProcessLockWorld> world, std::string name)
        : world_(std::move(world)), name_(std::move(name)) {}
    ~InProcessHeld() override { world_->Release(name_); }
    InProcessHeld(const InProcessHeld&) = delete;
    InProcessHeld& operator=(const InProcessHeld&) = delete;

private:
    std::shared_ptr<InProcessLockWorld> world_;
    std::string name_;
};

}  // namespace

bool InProcessLockWorld::IsHeld(const std::string& name) const {
    const std::lock_guard lock(mutex_);
    return held_.contains(name);
}

bool InProcessLockWorld::TryTake(const std::string& name) {
    const std::lock_guard lock(mutex_);
    return held_.insert(name).second;
}

void InProcessLockWorld::Release(const std::string& name) {
    const std::lock_guard lock(mutex_);
    held_.erase(name);
}

InProcessInstanceLock::InProcessInstanceLock(std::shared_ptr<InProcessLockWorld> world) : world_(std::move(world)) {
    if (!world_) {
        throw std::invalid_argument("InProcessInstanceLock needs a world");
    }
}

bool InProcessInstanceLock::Exists(const std::string& name) {
    CheckName(name);
    return world_->IsHeld(name);
}

std::unique_ptr<InstanceLock::Held> InProcessInstanceLock::Create(const std::string& name) {
    CheckName(name);
    if (!world_->TryTake(name)) {
        return nullptr;
    }
    return std::make_unique<InProcessHeld>(world_, name);
}

}  // namespace duruz::platform
