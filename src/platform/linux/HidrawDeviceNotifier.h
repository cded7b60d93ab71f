#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/DeviceWindows.h"
#include "platform/MessageLoop.h"
#include "platform/posix/UniqueFd.h"

namespace duruz::platform {

// Device notifications on hidraw: each hidraw node that comes or goes is broadcast once per
// interface, with the interface paths HidrawBus lists for it (a node that cannot be read, or one
// gone before it was seen, is broadcast once with its own path).
//
// The nodes come and go as udev reports them on its netlink monitor (the "udev" one where udevd
// runs, else the kernel's own events, as in a container), or, with a folder (DURUZ_HIDRAW_DIR:
// the emulated device of duruz-sim), as inotify reports them in that folder. The kernel is
// waited on through the loop: no polling.
class HidrawDeviceNotifier final : public BroadcastingDeviceNotifier {
public:
    // Watches the folder of DURUZ_HIDRAW_DIR when it is set and not empty, else udev.
    explicit HidrawDeviceNotifier(MessageLoop& loop);
    // Watches `folder` when given, else udev.
    HidrawDeviceNotifier(MessageLoop& loop, std::optional<std::filesystem::path> folder);
    ~HidrawDeviceNotifier() override;
    HidrawDeviceNotifier(const HidrawDeviceNotifier&) = delete;
    HidrawDeviceNotifier& operator=(const HidrawDeviceNotifier&) = delete;

protected:
    bool StartWatching() override;

private:
    struct UdevMonitor;

    bool StartFolderWatch();
    bool StartUdevWatch();
    void TakeFolderEvents();
    void TakeUdevEvents();
    // Learns the interfaces of the nodes present now, so that their removal names them all.
    void LearnPresentNodes(const std::optional<std::vector<std::string>>& nodes);
    void NodeAdded(const std::string& node);
    void NodeRemoved(const std::string& node);

    std::optional<std::filesystem::path> folder_;
    std::map<std::string, std::vector<std::string>> interfacesByNode_;  // as last seen
    UniqueFd inotify_;
    std::unique_ptr<UdevMonitor> udev_;
    std::unique_ptr<MessageLoop::Watch> watch_;
};

}  // namespace duruz::platform
