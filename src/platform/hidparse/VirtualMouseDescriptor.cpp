#include "platform/hidparse/VirtualMouseDescriptor.h"

namespace duruz::platform::hid {
namespace {

// clang-format off
constexpr std::uint8_t kDescriptor[] = {
    // Mouse collection.
    0x05, 0x01,        // Usage Page (Generic Desktop)
    0x09, 0x02,        // Usage (Mouse)
    0xA1, 0x01,        // Collection (Application)
    0x85, 0x01,        //   Report ID (1)
    0x09, 0x01,        //   Usage (Pointer)
    0xA1, 0x00,        //   Collection (Physical)
    0x05, 0x09,        //     Usage Page (Button)
    0x19, 0x01,        //     Usage Minimum (Button 1)
    0x29, 0x05,        //     Usage Maximum (Button 5)
    0x15, 0x00,        //     Logical Minimum (0)
    0x25, 0x01,        //     Logical Maximum (1)
    0x75, 0x01,        //     Report Size (1)
    0x95, 0x05,        //     Report Count (5)
    0x81, 0x02,        //     Input (Data, Variable, Absolute): buttons 1..5
    0x75, 0x03,        //     Report Size (3)
    0x95, 0x01,        //     Report Count (1)
    0x81, 0x01,        //     Input (Constant): padding to the byte
    0x05, 0x01,        //     Usage Page (Generic Desktop)
    0x09, 0x30,        //     Usage (X)
    0x09, 0x31,        //     Usage (Y)
    0x16, 0x01, 0x80,  //     Logical Minimum (-32767)
    0x26, 0xFF, 0x7F,  //     Logical Maximum (32767)
    0x75, 0x10,        //     Report Size (16)
    0x95, 0x02,        //     Report Count (2)
    0x81, 0x06,        //     Input (Data, Variable, Relative): X, Y
    0x09, 0x38,        //     Usage (Wheel)
    0x15, 0x81,        //     Logical Minimum (-127)
    0x25, 0x7F,        //     Logical Maximum (127)
    0x75, 0x08,        //     Report Size (8)
    0x95, 0x01,        //     Report Count (1)
    0x81, 0x06,        //     Input (Data, Variable, Relative): wheel
    0xC0,              //   End Collection
    0xC0,              // End Collection

    // Vendor collection.
    0x06, 0xA0, 0xFF,  // Usage Page (Vendor 0xFFA0)
    0x09, 0x01,        // Usage (0x01)
    0xA1, 0x01,        // Collection (Application)
    0x15, 0x00,        //   Logical Minimum (0)
    0x26, 0xFF, 0x00,  //   Logical Maximum (255)
    0x75, 0x08,        //   Report Size (8)
    0x85, 0x07,        //   Report ID (7): key mask
    0x95, 0x07,        //   Report Count (7)
    0x09, 0x01,        //   Usage (0x01)
    0x81, 0x02,        //   Input (Data, Variable, Absolute)
    0x85, 0x08,        //   Report ID (8): device events
    0x95, 0x07,        //   Report Count (7)
    0x09, 0x01,        //   Usage (0x01)
    0x81, 0x02,        //   Input (Data, Variable, Absolute)
    0x85, 0x02,        //   Report ID (2)
    0x95, 0x0F,        //   Report Count (15)
    0x09, 0x01,        //   Usage (0x01)
    0xB1, 0x02,        //   Feature (Data, Variable, Absolute): 16 bytes with the ID
    0x85, 0x03,        //   Report ID (3)
    0x95, 0x3F,        //   Report Count (63)
    0x09, 0x01,        //   Usage (0x01)
    0xB1, 0x02,        //   Feature (Data, Variable, Absolute): 64 bytes with the ID
    0x85, 0x04,        //   Report ID (4)
    0x96, 0xFF, 0x00,  //   Report Count (255)
    0x09, 0x01,        //   Usage (0x01)
    0xB1, 0x02,        //   Feature (Data, Variable, Absolute): 256 bytes with the ID
    0x85, 0x05,        //   Report ID (5)
    0x96, 0xFF, 0x03,  //   Report Count (1023)
    0x09, 0x01,        //   Usage (0x01)
    0xB1, 0x02,        //   Feature (Data, Variable, Absolute): 1024 bytes with the ID
    0x85, 0x06,        //   Report ID (6)
    0x96, 0xFF, 0x07,  //   Report Count (2047)
    0x09, 0x01,        //   Usage (0x01)
    0xB1, 0x02,        //   Feature (Data, Variable, Absolute): 2048 bytes with the ID
    0xC0,              // End Collection
};
// clang-format on

}  // namespace

std::span<const std::uint8_t> VirtualMouseReportDescriptor() {
    return kDescriptor;
}

}  // namespace duruz::platform::hid
