#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace duruz::platform {

// The device-change message and the values it carries.
inline constexpr std::uint32_t WM_DEVICECHANGE = 537;
inline constexpr std::uint64_t DBT_DEVNODES_CHANGED = 0x0007;
inline constexpr std::uint64_t DBT_DEVICEARRIVAL = 0x8000;
inline constexpr std::uint64_t DBT_DEVICEREMOVECOMPLETE = 0x8004;
inline constexpr std::uint32_t DBT_DEVTYP_DEVICEINTERFACE = 5;

// The HID device-interface class, in text form.
inline constexpr const char* kHidInterfaceClassGuid = "{4d1e55b2-f16f-11cf-88cb-001111000030}";

// The broadcast a device-change message's lParam points at (DEV_BROADCAST_DEVICEINTERFACE).
struct DeviceBroadcast {
    std::uint32_t DeviceType = DBT_DEVTYP_DEVICEINTERFACE;
    std::string ClassGuid;
    std::string Name;  // the interface's path, as HidBus::EnumerateInterfaces lists it
};

// A message to a notification window: LParam is the plain value, or the broadcast it points at.
struct DeviceWindowMessage {
    std::uint32_t Msg = 0;
    std::uint64_t WParam = 0;
    std::int64_t LParam = 0;
    std::optional<DeviceBroadcast> Broadcast;
};

// The registration filter (DEV_BROADCAST_DEVICEINTERFACE with an empty name).
struct DeviceInterfaceFilter {
    std::uint32_t DeviceType = DBT_DEVTYP_DEVICEINTERFACE;
    std::string ClassGuid;  // text form, any letter case
};

// Hidden windows that receive the arrivals and removals of device interfaces
// (RegisterDeviceNotificationW). Windows and registrations belong to the loop's thread: every
// message reaches a window's procedure through the loop, in the order it was posted or broadcast,
// and nothing reaches a window after it is destroyed.
class DeviceNotifier {
public:
    using WindowProcedure = std::function<std::int64_t(const DeviceWindowMessage&)>;

    class Window {
    public:
        // Destroying the window ends its registrations.
        virtual ~Window() = default;
        // PostMessageW to this window. Never fails.
        virtual void PostMessage(DeviceWindowMessage message) = 0;
        // DefWindowProcW: what a message nobody handles returns (0). Never fails.
        [[nodiscard]] virtual std::int64_t DefWindowProc(const DeviceWindowMessage& message) = 0;
    };

    virtual ~DeviceNotifier() = default;

    // A hidden window whose procedure runs on the loop's thread. Never fails.
    [[nodiscard]] virtual std::unique_ptr<Window> CreateWindow(WindowProcedure procedure) = 0;
    // From now until the window goes, each arrival and removal of an interface of the filter's
    // class reaches it as WM_DEVICECHANGE with DBT_DEVICEARRIVAL or DBT_DEVICEREMOVECOMPLETE and
    // the interface's broadcast, one per interface. False when the registration failed (another
    // class or device type than HID interfaces, or the system's notifications cannot be had).
    virtual bool RegisterDeviceNotification(Window& window, const DeviceInterfaceFilter& filter) = 0;
};

}  // namespace duruz::platform
