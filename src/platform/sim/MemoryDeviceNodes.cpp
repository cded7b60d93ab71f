#include "platform/sim/MemoryDeviceNodes.h"

#include <algorithm>

#include "platform/Text.h"

namespace duruz::platform {

MemoryDeviceNodes::Node* MemoryDeviceNodes::Find(const std::string& id) {
    const auto found = std::find_if(nodes_.begin(), nodes_.end(),
                                    [&id](const Node& node) { return EqualsNoCase(node.Device.Id, id); });
    return found == nodes_.end() ? nullptr : &*found;
}

void MemoryDeviceNodes::Add(const std::string& id, std::vector<std::string> hardwareIds) {
    const std::lock_guard lock(mutex_);
    if (Node* node = Find(id)) {
        node->Device.HardwareIds = std::move(hardwareIds);
        return;
    }
    nodes_.push_back(Node{DeviceNode{id, std::move(hardwareIds)}, DN_DRIVER_LOADED | DN_STARTED, false});
}

void MemoryDeviceNodes::Remove(const std::string& id) {
    const std::lock_guard lock(mutex_);
    std::erase_if(nodes_, [&id](const Node& node) { return EqualsNoCase(node.Device.Id, id); });
}

void MemoryDeviceNodes::SetStatus(const std::string& id, std::optional<std::uint32_t> status) {
    const std::lock_guard lock(mutex_);
    if (Node* node = Find(id)) {
        node->Status = status;
    }
}

void MemoryDeviceNodes::FailEnumeration(bool fail) {
    const std::lock_guard lock(mutex_);
    enumerationFails_ = fail;
}

void MemoryDeviceNodes::FailStateChanges(const std::string& id) {
    const std::lock_guard lock(mutex_);
    if (Node* node = Find(id)) {
        node->RefusesStateChanges = true;
    }
}

std::vector<MemoryDeviceNodes::StateChange> MemoryDeviceNodes::StateChanges() const {
    const std::lock_guard lock(mutex_);
    return changes_;
}

std::optional<std::vector<DeviceNode>> MemoryDeviceNodes::Nodes() {
    const std::lock_guard lock(mutex_);
    if (enumerationFails_) {
        return std::nullopt;
    }
    std::vector<DeviceNode> nodes;
    for (const Node& node : nodes_) {
        nodes.push_back(node.Device);
    }
    return nodes;
}

std::optional<std::uint32_t> MemoryDeviceNodes::Status(const std::string& id) {
    const std::lock_guard lock(mutex_);
    const Node* node = Find(id);
    return node != nullptr ? node->Status : std::nullopt;
}

bool MemoryDeviceNodes::ChangeState(const std::string& id, DeviceStateChange change) {
    const std::lock_guard lock(mutex_);
    Node* node = Find(id);
    if (node == nullptr) {
        return false;
    }
    changes_.push_back(StateChange{node->Device.Id, change});
    return !node->RefusesStateChanges;
}

void RecordingProgramRunner::SetStarts(bool starts) {
    const std::lock_guard lock(mutex_);
    starts_ = starts;
}

std::vector<RecordingProgramRunner::Run> RecordingProgramRunner::Runs() const {
    const std::lock_guard lock(mutex_);
    return runs_;
}

ProgramRunner RecordingProgramRunner::Runner() {
    return [this](const std::string& program, const std::string& parameters, const std::string& workingFolder) {
        const std::lock_guard lock(mutex_);
        runs_.push_back(Run{program, parameters, workingFolder});
        return starts_;
    };
}

}  // namespace duruz::platform
