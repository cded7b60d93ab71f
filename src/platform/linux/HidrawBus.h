#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/DebugOutput.h"
#include "platform/HidBus.h"
#include "platform/HidCollections.h"

namespace duruz::platform {

// DURUZ_HIDRAW_DIR when it is set and not empty: the folder whose nodes stand in for udev's.
[[nodiscard]] std::optional<std::filesystem::path> HidrawFolderFromEnvironment();

// The HID bus on hidraw. Each node is one device; each top-level application collection of its
// report descriptor is presented as an interface of its own, with the path of the node plus
// "#colNN" when the device has several, and hardware IDs in the form device setup gives them.
//
// The nodes come from udev (subsystem "hidraw"), or from a folder (DURUZ_HIDRAW_DIR: the emulated
// device of duruz-sim). Everything else is asked of the node itself; only the release number
// comes from the USB device above it in udev (0000 when there is none, as for an emulated node).
// Every Open opens a descriptor of its own, so a reader never shares one with a transfer.
// A node whose report descriptor had items skipped or was refused says so on the debug output
// once, when one is given.
class HidrawBus final : public HidBus {
public:
    // The nodes of DURUZ_HIDRAW_DIR when it is set and not empty, else those udev lists.
    HidrawBus();
    explicit HidrawBus(DebugOutput& debug);
    // The nodes of `folder` when given, else those udev lists.
    explicit HidrawBus(std::optional<std::filesystem::path> folder);
    HidrawBus(std::optional<std::filesystem::path> folder, DebugOutput& debug);

    [[nodiscard]] std::optional<std::vector<HidInterfaceInfo>> EnumerateInterfaces() override;
    [[nodiscard]] std::unique_ptr<HidDevice> Open(const std::string& path) override;

private:
    [[nodiscard]] std::optional<std::vector<std::string>> ListNodes() const;
    // Writes what a node's descriptor had to say, once per node and note.
    [[nodiscard]] HidDescriptorNote NoteFor(const std::string& node);

    std::optional<std::filesystem::path> folder_;
    HidDescriptorNotes notes_;
};

}  // namespace duruz::platform
