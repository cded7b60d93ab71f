#include "platform/HidHardwareIds.h"

namespace duruz::platform {
namespace {

std::string Hex(std::uint32_t value, int digits) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text(static_cast<std::size_t>(digits), '0');
    for (int i = digits - 1; i >= 0; --i) {
        text[static_cast<std::size_t>(i)] = kDigits[value & 0xFU];
        value >>= 4U;
    }
    return text;
}

std::string UsageSuffix(const HidHardwareIdParts& parts) {
    return "UP:" + Hex(parts.UsagePage, 4) + "_U:" + Hex(parts.Usage, 4);
}

}  // namespace

std::vector<std::string> BuildHidHardwareIds(const HidHardwareIdParts& parts) {
    const std::string vendor = "HID\\VID_" + Hex(parts.VendorID, 4);
    const std::string product = "&PID_" + Hex(parts.ProductID, 4);
    std::string location;
    if (parts.InterfaceNumber && parts.Bus == kHidBusUsb) {
        location += "&MI_" + Hex(*parts.InterfaceNumber, 2);
    }
    if (parts.CollectionNumber) {
        location += "&Col" + Hex(*parts.CollectionNumber, 2);
    }
    return {
        vendor + product + "&REV_" + Hex(parts.Release, 4) + location,
        vendor + product + location,
        vendor + "&" + UsageSuffix(parts),
        "HID_DEVICE_" + UsageSuffix(parts),
        "HID_DEVICE",
    };
}

}  // namespace duruz::platform
