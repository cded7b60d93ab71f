#include "platform/linux/HidrawInterfaces.h"

#include "platform/HidHardwareIds.h"
#include "platform/Text.h"

namespace duruz::platform {
namespace {

constexpr std::string_view kInputMarker = "/input";
constexpr std::string_view kCollectionMarker = "#col";

std::optional<unsigned> ParseDigits(std::string_view text, unsigned base, unsigned limit) {
    if (text.empty()) {
        return std::nullopt;
    }
    unsigned value = 0;
    for (const char c : text) {
        unsigned digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<unsigned>(c - '0');
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            digit = static_cast<unsigned>(c - 'a' + 10);
        } else if (base == 16 && c >= 'A' && c <= 'F') {
            digit = static_cast<unsigned>(c - 'A' + 10);
        } else {
            return std::nullopt;
        }
        value = value * base + digit;
        if (value > limit) {
            return std::nullopt;
        }
    }
    return value;
}

}  // namespace

std::optional<std::uint8_t> UsbInterfaceFromPhys(std::string_view phys) {
    const std::size_t marker = phys.rfind(kInputMarker);
    if (marker == std::string_view::npos) {
        return std::nullopt;
    }
    const auto number = ParseDigits(phys.substr(marker + kInputMarker.size()), 10, 255);
    if (!number) {
        return std::nullopt;
    }
    return static_cast<std::uint8_t>(*number);
}

std::optional<std::uint8_t> HardwareIdInterfaceNumber(const HidrawNodeFacts& facts) {
    if (facts.Bus != kHidBusUsb) {
        return std::nullopt;
    }
    // A device with one interface is no composite device: its IDs name no interface.
    if (facts.UsbInterfaceCount && *facts.UsbInterfaceCount <= 1) {
        return std::nullopt;
    }
    return UsbInterfaceFromPhys(facts.Phys);
}

std::vector<HidrawInterface> InterfacesOfNode(const HidrawNodeFacts& facts, const HidDescriptorNote& note) {
    auto collections = DescribeHidCollections(facts.Descriptor, note);
    if (!collections) {
        return {};
    }
    HidHardwareIdParts identity;
    identity.Bus = facts.Bus;
    identity.VendorID = facts.VendorID;
    identity.ProductID = facts.ProductID;
    identity.Release = facts.Release;
    identity.InterfaceNumber = HardwareIdInterfaceNumber(facts);

    std::vector<HidrawInterface> interfaces;
    const std::size_t count = collections->size();
    for (HidCollectionInterface& collection : *collections) {
        HidHardwareIdParts parts = identity;
        if (count > 1) {
            parts.CollectionNumber = collection.Number;
        }
        parts.UsagePage = collection.Caps.UsagePage;
        parts.Usage = collection.Caps.Usage;
        interfaces.push_back(
            {HidInterfacePath(facts.NodePath, collection, count), BuildHidHardwareIds(parts), std::move(collection)});
    }
    return interfaces;
}

std::optional<HidrawPath> ParseHidrawPath(std::string_view path) {
    const std::size_t hash = path.rfind('#');
    // A '#' in a folder name (DURUZ_HIDRAW_DIR may have one) is no collection suffix.
    if (hash == std::string_view::npos || path.find('/', hash) != std::string_view::npos) {
        if (path.empty()) {
            return std::nullopt;
        }
        return HidrawPath{std::string(path), std::nullopt};
    }
    const std::string_view suffix = path.substr(hash);
    if (hash == 0 || suffix.size() != kCollectionMarker.size() + 2 ||
        !EqualsNoCase(suffix.substr(0, kCollectionMarker.size()), kCollectionMarker)) {
        return std::nullopt;
    }
    const auto number = ParseDigits(suffix.substr(kCollectionMarker.size()), 16, 255);
    if (!number || *number == 0) {
        return std::nullopt;
    }
    return HidrawPath{std::string(path.substr(0, hash)), static_cast<std::uint8_t>(*number)};
}

bool CollectionOwnsInputReport(const HidCollectionInterface& collection, std::uint8_t firstByte) {
    return collection.InputReports.contains(collection.UsesReportIDs ? firstByte : std::uint8_t{0});
}

}  // namespace duruz::platform
