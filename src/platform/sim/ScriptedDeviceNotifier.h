#pragma once

#include <string>

#include "platform/DeviceWindows.h"

namespace duruz::platform {

// A device notifier that tests drive: each Arrive or Remove is one interface's broadcast to the
// windows registered now, and a registration can be made to fail.
class ScriptedDeviceNotifier final : public BroadcastingDeviceNotifier {
public:
    using BroadcastingDeviceNotifier::BroadcastingDeviceNotifier;

    void Arrive(const std::string& interfacePath) { Broadcast(DBT_DEVICEARRIVAL, interfacePath); }
    void Remove(const std::string& interfacePath) { Broadcast(DBT_DEVICEREMOVECOMPLETE, interfacePath); }
    // Any message, as the system would broadcast it (other device types, other event codes).
    using BroadcastingDeviceNotifier::BroadcastMessage;
    void SetRegistrationFails(bool fails) { registrationFails_ = fails; }

protected:
    bool StartWatching() override { return !registrationFails_; }

private:
    bool registrationFails_ = false;
};

}  // namespace duruz::platform
