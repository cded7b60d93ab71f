#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/RegistryDeviceSetup.h"

namespace duruz::platform {

// Device nodes a test sets up, with the status each reports and the failures it shows; every
// state change that reaches a node is recorded. A node's status is DN_DRIVER_LOADED | DN_STARTED
// unless set otherwise. Thread-safe.
class MemoryDeviceNodes final : public DeviceNodeSource {
public:
    struct StateChange {
        std::string Node;
        DeviceStateChange Change = DeviceStateChange::Enable;
        friend bool operator==(const StateChange&, const StateChange&) = default;
    };

    // Adds a node at the end of the enumeration, or replaces the IDs of the node of that ID.
    void Add(const std::string& id, std::vector<std::string> hardwareIds);
    void Remove(const std::string& id);
    // none: the node's status cannot be read.
    void SetStatus(const std::string& id, std::optional<std::uint32_t> status);
    // The enumeration itself fails.
    void FailEnumeration(bool fail);
    // State changes of the node are refused (still recorded as attempted).
    void FailStateChanges(const std::string& id);

    [[nodiscard]] std::vector<StateChange> StateChanges() const;

    [[nodiscard]] std::optional<std::vector<DeviceNode>> Nodes() override;
    [[nodiscard]] std::optional<std::uint32_t> Status(const std::string& node) override;
    bool ChangeState(const std::string& node, DeviceStateChange change) override;

private:
    struct Node {
        DeviceNode Device;
        std::optional<std::uint32_t> Status;
        bool RefusesStateChanges = false;
    };
    Node* Find(const std::string& id);

    mutable std::mutex mutex_;
    std::vector<Node> nodes_;
    bool enumerationFails_ = false;
    std::vector<StateChange> changes_;
};

// Stands in for the driver-package installer: records every run and answers as told.
class RecordingProgramRunner {
public:
    struct Run {
        std::string Program;
        std::string Parameters;
        std::string WorkingFolder;
        friend bool operator==(const Run&, const Run&) = default;
    };

    // Whether later runs start (default true).
    void SetStarts(bool starts);
    [[nodiscard]] std::vector<Run> Runs() const;
    // A runner that records into this object, which must outlive it.
    [[nodiscard]] ProgramRunner Runner();

private:
    mutable std::mutex mutex_;
    bool starts_ = true;
    std::vector<Run> runs_;
};

}  // namespace duruz::platform
