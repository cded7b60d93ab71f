#include "platform/linux/HidrawBus.h"

#include <cstdlib>

#include <fcntl.h>

#include "platform/linux/HidrawDevice.h"
#include "platform/linux/HidrawInterfaces.h"
#include "platform/linux/HidrawNode.h"
#include "platform/posix/UniqueFd.h"

namespace duruz::platform {
namespace {

UniqueFd OpenNode(const std::string& nodePath, int access) {
    return UniqueFd(::open(nodePath.c_str(), access | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
}

}  // namespace

std::optional<std::filesystem::path> HidrawFolderFromEnvironment() {
    const char* folder = std::getenv("DURUZ_HIDRAW_DIR");
    if (folder == nullptr || *folder == '\0') {
        return std::nullopt;
    }
    return std::filesystem::path(folder);
}

HidrawBus::HidrawBus() : folder_(HidrawFolderFromEnvironment()) {}

HidrawBus::HidrawBus(DebugOutput& debug) : folder_(HidrawFolderFromEnvironment()), notes_(debug) {}

HidrawBus::HidrawBus(std::optional<std::filesystem::path> folder) : folder_(std::move(folder)) {}

HidrawBus::HidrawBus(std::optional<std::filesystem::path> folder, DebugOutput& debug)
    : folder_(std::move(folder)), notes_(debug) {}

HidDescriptorNote HidrawBus::NoteFor(const std::string& node) {
    return [this, &node](std::string_view line) { notes_.Write(node, line); };
}

std::optional<std::vector<std::string>> HidrawBus::ListNodes() const {
    return folder_ ? ListFolderHidrawNodes(*folder_) : ListUdevHidrawNodes();
}

std::optional<std::vector<HidInterfaceInfo>> HidrawBus::EnumerateInterfaces() {
    const auto nodes = ListNodes();
    if (!nodes) {
        return std::nullopt;
    }
    std::vector<HidInterfaceInfo> present;
    for (const std::string& node : *nodes) {
        // Reading the node's facts needs no write access; a node that cannot be opened at all
        // (no access, gone since the listing) shows no interface.
        const UniqueFd fd = OpenNode(node, O_RDONLY);
        if (!fd) {
            continue;
        }
        const auto facts = DescribeHidrawNode(fd.Get(), node);
        if (!facts) {
            continue;
        }
        for (HidrawInterface& iface : InterfacesOfNode(*facts, NoteFor(node))) {
            present.push_back({std::move(iface.Path), std::move(iface.HardwareIds)});
        }
    }
    return present;
}

std::unique_ptr<HidDevice> HidrawBus::Open(const std::string& path) {
    const auto wanted = ParseHidrawPath(path);
    if (!wanted) {
        return nullptr;
    }
    UniqueFd fd = OpenNode(wanted->NodePath, O_RDWR);
    if (!fd) {
        return nullptr;
    }
    const auto facts = DescribeHidrawNode(fd.Get(), wanted->NodePath);
    if (!facts) {
        return nullptr;
    }
    for (HidrawInterface& iface : InterfacesOfNode(*facts, NoteFor(wanted->NodePath))) {
        if (ParseHidrawPath(iface.Path) == wanted) {
            const HidAttributes attributes{facts->VendorID, facts->ProductID, facts->Release};
            return std::make_unique<HidrawDevice>(std::move(fd), attributes, std::move(iface.Collection));
        }
    }
    return nullptr;
}

}  // namespace duruz::platform
