#include "app/config/UdevRule.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>

#include "app/config/ConfigFile.h"

namespace duruz {
namespace {

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(text[i])) != prefix[i]) {
            return false;
        }
    }
    return true;
}

// Exactly four hex digits.
std::optional<std::uint16_t> FourHexDigits(std::string_view text) {
    if (text.size() != 4) {
        return std::nullopt;
    }
    std::uint16_t value = 0;
    for (const char c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) {
            return std::nullopt;
        }
        const int digit = std::isdigit(static_cast<unsigned char>(c))
                              ? c - '0'
                              : std::toupper(static_cast<unsigned char>(c)) - 'A' + 10;
        value = static_cast<std::uint16_t>(value << 4 | digit);
    }
    return value;
}

// Takes a "NAME_hhhh" part into `into`; false when the part names it again or malformed.
bool TakePart(std::string_view part, std::string_view name, std::optional<std::uint16_t>& into) {
    if (!StartsWithNoCase(part, name)) {
        return true;
    }
    const auto value = FourHexDigits(part.substr(name.size()));
    if (!value || into) {
        return false;
    }
    into = value;
    return true;
}

}  // namespace

std::optional<TDeviceIds> DeviceIdsOf(std::string_view hardwareId) {
    std::optional<std::uint16_t> vendor;
    std::optional<std::uint16_t> product;
    while (!hardwareId.empty()) {
        const std::size_t end = hardwareId.find_first_of("\\&");
        const std::string_view part = hardwareId.substr(0, end);
        if (!TakePart(part, "VID_", vendor) || !TakePart(part, "PID_", product)) {
            return std::nullopt;
        }
        hardwareId = end == std::string_view::npos ? std::string_view{} : hardwareId.substr(end + 1);
    }
    if (!vendor || !product) {
        return std::nullopt;
    }
    return TDeviceIds{*vendor, *product};
}

std::vector<TDeviceIds> ListedDevices(const IniFile& config) {
    std::vector<TDeviceIds> devices;
    for (const std::string_view section :
         {configini::SectionIncludeHIDDeviceList, configini::SectionDeviceList, configini::SectionUsbDeviceList}) {
        for (const std::string& id : config.ReadIdList(section)) {
            const auto device = DeviceIdsOf(id);
            if (device && std::find(devices.begin(), devices.end(), *device) == devices.end()) {
                devices.push_back(*device);
            }
        }
    }
    return devices;
}

std::string UdevRulesFor(std::span<const TDeviceIds> devices) {
    std::string text =
        "# The hidraw nodes of the mouse driver package's devices (the device lists of config.ini),\n"
        "# readable and writable by the user at the seat. Written by `duruzctl driver udev-rule`.\n";
    for (const TDeviceIds& device : devices) {
        std::array<char, 96> line{};
        std::snprintf(line.data(), line.size(), "SUBSYSTEM==\"hidraw\", KERNELS==\"*:%04X:%04X.*\", TAG+=\"uaccess\"\n",
                      static_cast<unsigned>(device.Vendor), static_cast<unsigned>(device.Product));
        text += line.data();
    }
    return text;
}

}  // namespace duruz
