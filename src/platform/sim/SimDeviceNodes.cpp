#include "platform/sim/SimDeviceNodes.h"

#include <algorithm>

#include "platform/Text.h"
#include "platform/WinError.h"
#include "platform/sim/SimProtocol.h"

namespace duruz::platform::sim {
namespace {

constexpr std::string_view kHidPrefix = "HID\\VID_";
constexpr std::string_view kCollectionMarker = "&COL";
constexpr std::string_view kNodeSuffix = "\\sim";

std::optional<std::string> UsbFormOf(const std::string& hidId) {
    if (hidId.size() <= kHidPrefix.size() ||
        !EqualsNoCase(std::string_view(hidId).substr(0, kHidPrefix.size()), kHidPrefix)) {
        return std::nullopt;
    }
    std::string usb = "USB" + hidId.substr(3);
    const std::size_t collection = ToUpperAscii(usb).rfind(kCollectionMarker);
    if (collection != std::string::npos) {
        usb.erase(collection);
    }
    return usb;
}

bool IsSimNode(const std::string& node) {
    return node.size() > kNodeSuffix.size() &&
           EqualsNoCase(std::string_view(node).substr(node.size() - kNodeSuffix.size()), kNodeSuffix);
}

}  // namespace

std::vector<std::string> UsbIdsOfCollection(const std::vector<std::string>& hidIds) {
    if (hidIds.size() < 2) {
        return {};
    }
    const auto withRelease = UsbFormOf(hidIds[0]);
    const auto withoutRelease = UsbFormOf(hidIds[1]);
    if (!withRelease || !withoutRelease) {
        return {};
    }
    return {*withRelease, *withoutRelease};
}

std::optional<std::vector<DeviceNode>> SimDeviceNodes::Nodes() {
    const auto interfaces = bus_.EnumerateInterfaces();
    if (!interfaces) {
        return std::nullopt;
    }
    std::vector<DeviceNode> nodes;
    for (const HidInterfaceInfo& hidInterface : *interfaces) {
        const auto usbIds = UsbIdsOfCollection(hidInterface.HardwareIds);
        if (nodes.empty() && !usbIds.empty()) {
            nodes.push_back(DeviceNode{usbIds[1] + std::string(kNodeSuffix), usbIds});
        }
        if (hidInterface.HardwareIds.size() >= 2) {
            nodes.push_back(
                DeviceNode{hidInterface.HardwareIds[1] + std::string(kNodeSuffix), hidInterface.HardwareIds});
        }
    }
    return nodes;
}

std::optional<std::uint32_t> SimDeviceNodes::Status(const std::string& node) {
    const auto nodes = Nodes();
    if (!nodes || std::none_of(nodes->begin(), nodes->end(),
                               [&node](const DeviceNode& present) { return EqualsNoCase(present.Id, node); })) {
        return std::nullopt;
    }
    return DN_DRIVER_LOADED | DN_STARTED;
}

bool SimDeviceNodes::ChangeState(const std::string& node, DeviceStateChange change) {
    if (!IsSimNode(node)) {
        return false;
    }
    std::optional<SimConnection> connection;
    try {
        connection = SimConnection::Connect(socketPath_ ? *socketPath_ : SimSocketPath());
    } catch (const std::exception&) {
        return false;  // a runtime folder that cannot be trusted
    }
    if (!connection) {
        return false;
    }
    const SimVerb verb = change == DeviceStateChange::Disable ? SimVerb::MouseUnplug : SimVerb::MousePlug;
    const auto reply = connection->Call(SimFrame{verb, 0, {}}, kSimReplyTimeout);
    return reply && reply->Status == ERROR_SUCCESS;
}

}  // namespace duruz::platform::sim
