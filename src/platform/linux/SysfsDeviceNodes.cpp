#include "platform/linux/SysfsDeviceNodes.h"

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/HidCollections.h"
#include "platform/HidHardwareIds.h"
#include "platform/linux/XdgFolders.h"
#include "platform/posix/UniqueFd.h"

namespace duruz::platform {
namespace {

namespace fs = std::filesystem;

// The most a sysfs attribute read takes (a report descriptor is at most 4096 bytes).
constexpr std::size_t kMaxAttributeBytes = 16 * 1024;

std::optional<std::string> ReadAttribute(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::string text(kMaxAttributeBytes, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    return text;
}

std::optional<unsigned long> ParseNumber(const std::string& text, int base) {
    const std::size_t start = text.find_first_not_of(" \t");
    if (start == std::string::npos) {
        return std::nullopt;
    }
    char* end = nullptr;
    const unsigned long value = std::strtoul(text.c_str() + start, &end, base);
    if (end == text.c_str() + start || (*end != '\0' && *end != '\n' && *end != ' ')) {
        return std::nullopt;
    }
    return value;
}

std::optional<unsigned long> ReadNumber(const fs::path& path, int base) {
    const auto text = ReadAttribute(path);
    return text ? ParseNumber(*text, base) : std::nullopt;
}

// HID_ID=0003:0000F0DE:00000D25 of the device's uevent.
bool ReadHidId(const fs::path& device, HidHardwareIdParts& parts) {
    const auto uevent = ReadAttribute(device / "uevent");
    if (!uevent) {
        return false;
    }
    std::istringstream lines(*uevent);
    for (std::string line; std::getline(lines, line);) {
        unsigned bus = 0;
        unsigned vendor = 0;
        unsigned product = 0;
        if (line.starts_with("HID_ID=") && std::sscanf(line.c_str() + 7, "%x:%x:%x", &bus, &vendor, &product) == 3) {
            parts.Bus = bus;
            parts.VendorID = static_cast<std::uint16_t>(vendor);
            parts.ProductID = static_cast<std::uint16_t>(product);
            return true;
        }
    }
    return false;
}

// The USB interface above the HID device and the USB device above that.
void ReadUsbParents(const fs::path& device, HidHardwareIdParts& parts) {
    std::error_code error;
    const fs::path real = fs::canonical(device, error);
    if (error || parts.Bus != kHidBusUsb) {
        return;
    }
    const fs::path usbInterface = real.parent_path();
    const fs::path usbDevice = usbInterface.parent_path();
    if (const auto release = ReadNumber(usbDevice / "bcdDevice", 16)) {
        parts.Release = static_cast<std::uint16_t>(*release);
    }
    const auto interfaceNumber = ReadNumber(usbInterface / "bInterfaceNumber", 16);
    const auto interfaceCount = ReadNumber(usbDevice / "bNumInterfaces", 10);
    if (interfaceNumber && *interfaceNumber <= 0xFF && interfaceCount && *interfaceCount > 1) {
        parts.InterfaceNumber = static_cast<std::uint8_t>(*interfaceNumber);
    }
}

void AppendNodesOf(const fs::path& device, const std::string& entry, std::vector<DeviceNode>& nodes) {
    HidHardwareIdParts parts;
    if (!ReadHidId(device, parts)) {
        return;
    }
    ReadUsbParents(device, parts);
    const auto usbIds = BuildUsbInterfaceHardwareIds(parts);
    if (!usbIds.empty()) {
        nodes.push_back(DeviceNode{usbIds[1] + "\\" + entry, usbIds});
    }
    const auto descriptor = ReadAttribute(device / "report_descriptor");
    if (!descriptor) {
        return;
    }
    const std::vector<std::uint8_t> bytes(descriptor->begin(), descriptor->end());
    const auto collections = DescribeHidCollections(bytes);
    if (!collections) {
        return;
    }
    for (const HidCollectionInterface& collection : *collections) {
        HidHardwareIdParts collectionParts = parts;
        if (collections->size() > 1) {
            collectionParts.CollectionNumber = collection.Number;
        }
        collectionParts.UsagePage = collection.Caps.UsagePage;
        collectionParts.Usage = collection.Caps.Usage;
        auto ids = BuildHidHardwareIds(collectionParts);
        std::string id = ids[1] + "\\" + entry;
        nodes.push_back(DeviceNode{std::move(id), std::move(ids)});
    }
}

// Writes the text to a sysfs attribute as one write; false when that is refused.
bool WriteAttribute(const fs::path& path, const std::string& text) {
    const UniqueFd fd(::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
    if (!fd) {
        return false;
    }
    return ::write(fd.Get(), text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

fs::path DataHome() {
    const char* value = std::getenv("XDG_DATA_HOME");
    if (value != nullptr && fs::path(value).is_absolute()) {
        return value;
    }
    return HomeFolder() / ".local" / "share";
}

}  // namespace

std::optional<std::vector<DeviceNode>> SysfsDeviceNodes::Nodes() {
    std::error_code error;
    fs::directory_iterator entries(BusFolder() / "devices", error);
    if (error) {
        return std::nullopt;
    }
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : entries) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    std::vector<DeviceNode> nodes;
    for (const std::string& name : names) {
        AppendNodesOf(BusFolder() / "devices" / name, name, nodes);
    }
    return nodes;
}

std::optional<fs::path> SysfsDeviceNodes::DeviceFolder(const std::string& node) const {
    const std::size_t separator = node.rfind('\\');
    const std::string entry = separator == std::string::npos ? node : node.substr(separator + 1);
    if (entry.empty() || entry == "." || entry == ".." || entry.find('/') != std::string::npos) {
        return std::nullopt;
    }
    const fs::path folder = BusFolder() / "devices" / entry;
    std::error_code error;
    if (!fs::is_directory(folder, error)) {
        return std::nullopt;
    }
    return folder;
}

std::optional<std::uint32_t> SysfsDeviceNodes::Status(const std::string& node) {
    const auto folder = DeviceFolder(node);
    if (!folder) {
        return std::nullopt;
    }
    std::error_code error;
    const bool bound = fs::exists(*folder / "driver", error);
    return bound ? DN_DRIVER_LOADED | DN_STARTED : DN_HAS_PROBLEM;
}

bool SysfsDeviceNodes::ChangeState(const std::string& node, DeviceStateChange change) {
    const auto folder = DeviceFolder(node);
    if (!folder) {
        return false;
    }
    const std::string entry = folder->filename().string();
    if (change == DeviceStateChange::Enable) {
        return WriteAttribute(BusFolder() / "drivers_probe", entry);
    }
    std::error_code error;
    const fs::path driver = fs::read_symlink(*folder / "driver", error);
    if (error) {
        return true;  // no driver bound: already stopped
    }
    return WriteAttribute(BusFolder() / "drivers" / driver.filename() / "unbind", entry);
}

std::string DefaultSystemDriversFolder(bool runningAsRoot) {
    const fs::path folder = runningAsRoot ? fs::path("/var/lib/duruz/drivers") : DataHome() / "duruz" / "drivers";
    return folder.string() + "/";
}

}  // namespace duruz::platform
