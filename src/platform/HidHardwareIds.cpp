#include "platform/HidHardwareIds.h"

#include "platform/HexText.h"

namespace duruz::platform {
namespace {

std::string UsageSuffix(const HidHardwareIdParts& parts) {
    return "UP:" + HexNumber(parts.UsagePage, 4) + "_U:" + HexNumber(parts.Usage, 4);
}

}  // namespace

std::vector<std::string> BuildHidHardwareIds(const HidHardwareIdParts& parts) {
    const std::string vendor = "HID\\VID_" + HexNumber(parts.VendorID, 4);
    const std::string product = "&PID_" + HexNumber(parts.ProductID, 4);
    std::string location;
    if (parts.InterfaceNumber && parts.Bus == kHidBusUsb) {
        location += "&MI_" + HexNumber(*parts.InterfaceNumber, 2);
    }
    if (parts.CollectionNumber) {
        location += "&Col" + HexNumber(*parts.CollectionNumber, 2);
    }
    return {
        vendor + product + "&REV_" + HexNumber(parts.Release, 4) + location,
        vendor + product + location,
        vendor + "&" + UsageSuffix(parts),
        "HID_DEVICE_" + UsageSuffix(parts),
        "HID_DEVICE",
    };
}

std::vector<std::string> BuildUsbInterfaceHardwareIds(const HidHardwareIdParts& parts) {
    if (parts.Bus != kHidBusUsb) {
        return {};
    }
    const std::string device = "USB\\VID_" + HexNumber(parts.VendorID, 4) + "&PID_" + HexNumber(parts.ProductID, 4);
    const std::string location = parts.InterfaceNumber ? "&MI_" + HexNumber(*parts.InterfaceNumber, 2) : "";
    return {device + "&REV_" + HexNumber(parts.Release, 4) + location, device + location};
}

}  // namespace duruz::platform
