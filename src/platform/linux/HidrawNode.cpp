#include "platform/linux/HidrawNode.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <system_error>

#include <libudev.h>
#include <linux/hidraw.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

namespace duruz::platform {
namespace {

constexpr std::string_view kNodePrefix = "hidraw";
constexpr std::size_t kPhysBytes = 256;

struct UdevDeleter {
    void operator()(udev* u) const { udev_unref(u); }
    void operator()(udev_enumerate* e) const { udev_enumerate_unref(e); }
    void operator()(udev_device* d) const { udev_device_unref(d); }
};
using UdevPtr = std::unique_ptr<udev, UdevDeleter>;
using UdevEnumeratePtr = std::unique_ptr<udev_enumerate, UdevDeleter>;
using UdevDevicePtr = std::unique_ptr<udev_device, UdevDeleter>;

// ioctl, repeated when a signal cuts it short.
template <typename Argument>
int Ask(int fd, unsigned long request, Argument argument) {
    int result = 0;
    do {
        result = ::ioctl(fd, request, argument);
    } while (result < 0 && errno == EINTR);
    return result;
}

std::optional<std::vector<std::uint8_t>> ReadDescriptor(int fd) {
    int size = 0;
    if (Ask(fd, HIDIOCGRDESCSIZE, &size) < 0 || size < 0 || size > HID_MAX_DESCRIPTOR_SIZE) {
        return std::nullopt;
    }
    auto request = std::make_unique<hidraw_report_descriptor>();
    request->size = static_cast<__u32>(size);
    if (Ask(fd, HIDIOCGRDESC, request.get()) < 0) {
        return std::nullopt;
    }
    const std::size_t length = std::min<std::size_t>(request->size, static_cast<std::size_t>(size));
    return std::vector<std::uint8_t>(request->value, request->value + length);
}

std::string ReadPhys(int fd) {
    std::array<char, kPhysBytes> phys{};
    if (Ask(fd, HIDIOCGRAWPHYS(phys.size()), phys.data()) < 0) {
        return {};  // the physical path only adds the interface number
    }
    phys.back() = '\0';
    return std::string(phys.data());
}

std::optional<long> SysAttrNumber(udev_device* device, const char* name, int base) {
    const char* text = udev_device_get_sysattr_value(device, name);
    if (text == nullptr) {
        return std::nullopt;
    }
    char* end = nullptr;
    const long value = std::strtol(text, &end, base);
    if (end == text) {
        return std::nullopt;
    }
    return value;
}

// The release and interface count of the USB device above a hidraw character device. A node
// that is no character device (an emulated one) or has no USB device above it leaves both unset.
void AddUsbParentFacts(int fd, HidrawNodeFacts& facts) {
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISCHR(status.st_mode)) {
        return;
    }
    const UdevPtr context(udev_new());
    if (!context) {
        return;
    }
    const UdevDevicePtr node(udev_device_new_from_devnum(context.get(), 'c', status.st_rdev));
    if (!node) {
        return;
    }
    // Owned by the node's device: not unreferenced separately.
    udev_device* usb = udev_device_get_parent_with_subsystem_devtype(node.get(), "usb", "usb_device");
    if (usb == nullptr) {
        return;
    }
    if (const auto release = SysAttrNumber(usb, "bcdDevice", 16); release && *release >= 0 && *release <= 0xFFFF) {
        facts.Release = static_cast<std::uint16_t>(*release);
    }
    if (const auto count = SysAttrNumber(usb, "bNumInterfaces", 10); count && *count >= 0) {
        facts.UsbInterfaceCount = static_cast<int>(*count);
    }
}

std::optional<unsigned long> NodeNumber(std::string_view name) {
    if (!name.starts_with(kNodePrefix) || name.size() == kNodePrefix.size() || name.size() > kNodePrefix.size() + 9) {
        return std::nullopt;
    }
    unsigned long number = 0;
    for (const char c : name.substr(kNodePrefix.size())) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        number = number * 10 + static_cast<unsigned long>(c - '0');
    }
    return number;
}

}  // namespace

std::optional<HidrawNodeFacts> DescribeHidrawNode(int fd, const std::string& nodePath) {
    hidraw_devinfo info{};
    if (Ask(fd, HIDIOCGRAWINFO, &info) < 0) {
        return std::nullopt;
    }
    auto descriptor = ReadDescriptor(fd);
    if (!descriptor) {
        return std::nullopt;
    }
    HidrawNodeFacts facts;
    facts.NodePath = nodePath;
    facts.Bus = info.bustype;
    facts.VendorID = static_cast<std::uint16_t>(info.vendor);
    facts.ProductID = static_cast<std::uint16_t>(info.product);
    facts.Phys = ReadPhys(fd);
    facts.Descriptor = std::move(*descriptor);
    AddUsbParentFacts(fd, facts);
    return facts;
}

std::optional<std::vector<std::string>> ListUdevHidrawNodes() {
    const UdevPtr context(udev_new());
    if (!context) {
        return std::nullopt;
    }
    const UdevEnumeratePtr enumeration(udev_enumerate_new(context.get()));
    if (!enumeration || udev_enumerate_add_match_subsystem(enumeration.get(), "hidraw") < 0 ||
        udev_enumerate_scan_devices(enumeration.get()) < 0) {
        return std::nullopt;
    }
    std::vector<std::string> nodes;
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumeration.get())) {
        const UdevDevicePtr device(udev_device_new_from_syspath(context.get(), udev_list_entry_get_name(entry)));
        if (!device) {
            continue;  // gone since the scan
        }
        if (const char* node = udev_device_get_devnode(device.get()); node != nullptr) {
            nodes.emplace_back(node);
        }
    }
    return nodes;
}

bool IsHidrawNodeName(std::string_view name) {
    return NodeNumber(name).has_value();
}

std::optional<std::vector<std::string>> ListFolderHidrawNodes(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    if (error) {
        return std::nullopt;
    }
    std::vector<std::pair<unsigned long, std::string>> found;
    for (; entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        const std::filesystem::path& path = entries->path();
        if (const auto number = NodeNumber(path.filename().string())) {
            found.emplace_back(*number, path.string());
        }
    }
    if (error) {
        return std::nullopt;
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> nodes;
    for (auto& [number, path] : found) {
        nodes.push_back(std::move(path));
    }
    return nodes;
}

}  // namespace duruz::platform
