#include "platform/linux/HidrawDeviceNotifier.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <libudev.h>
#include <sys/inotify.h>

#include "platform/linux/HidrawBus.h"
#include "platform/linux/HidrawInterfaces.h"
#include "platform/linux/HidrawNode.h"

namespace duruz::platform {
namespace {

constexpr std::uint32_t kNodeEvents = IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM;

struct UdevDeleter {
    void operator()(udev* u) const { udev_unref(u); }
    void operator()(udev_monitor* m) const { udev_monitor_unref(m); }
    void operator()(udev_device* d) const { udev_device_unref(d); }
    void operator()(udev_queue* q) const { udev_queue_unref(q); }
};
using UdevPtr = std::unique_ptr<udev, UdevDeleter>;
using UdevMonitorPtr = std::unique_ptr<udev_monitor, UdevDeleter>;
using UdevDevicePtr = std::unique_ptr<udev_device, UdevDeleter>;
using UdevQueuePtr = std::unique_ptr<udev_queue, UdevDeleter>;

// Where udevd runs, its monitor tells of a node once the node is ready (rules applied); without
// udevd (a container) only the kernel's own events come.
const char* MonitorSource(udev* context) {
    const UdevQueuePtr queue(udev_queue_new(context));
    return queue && udev_queue_get_udev_is_active(queue.get()) != 0 ? "udev" : "kernel";
}

// The paths HidrawBus lists for the node; the node's own path when it cannot be read.
std::vector<std::string> InterfacePathsOf(const std::string& node) {
    const UniqueFd fd(::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd) {
        if (const auto facts = DescribeHidrawNode(fd.Get(), node)) {
            std::vector<std::string> paths;
            for (HidrawInterface& iface : InterfacesOfNode(*facts)) {
                paths.push_back(std::move(iface.Path));
            }
            if (!paths.empty()) {
                return paths;
            }
        }
    }
    return {node};
}

}  // namespace

struct HidrawDeviceNotifier::UdevMonitor {
    UdevPtr Context;
    UdevMonitorPtr Monitor;
};

HidrawDeviceNotifier::HidrawDeviceNotifier(MessageLoop& loop)
    : HidrawDeviceNotifier(loop, HidrawFolderFromEnvironment()) {}

HidrawDeviceNotifier::HidrawDeviceNotifier(MessageLoop& loop, std::optional<std::filesystem::path> folder)
    : BroadcastingDeviceNotifier(loop), folder_(std::move(folder)) {}

HidrawDeviceNotifier::~HidrawDeviceNotifier() = default;

bool HidrawDeviceNotifier::StartWatching() {
    return folder_ ? StartFolderWatch() : StartUdevWatch();
}

bool HidrawDeviceNotifier::StartFolderWatch() {
    UniqueFd inotify(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!inotify || ::inotify_add_watch(inotify.Get(), folder_->c_str(), kNodeEvents) < 0) {
        return false;
    }
    inotify_ = std::move(inotify);
    LearnPresentNodes(ListFolderHidrawNodes(*folder_));  // after the watch began: nothing is missed
    watch_ = Loop().WatchReadable(inotify_.Get(), [this] { TakeFolderEvents(); });
    return true;
}

bool HidrawDeviceNotifier::StartUdevWatch() {
    auto monitor = std::make_unique<UdevMonitor>();
    monitor->Context.reset(udev_new());
    if (!monitor->Context) {
        return false;
    }
    monitor->Monitor.reset(
        udev_monitor_new_from_netlink(monitor->Context.get(), MonitorSource(monitor->Context.get())));
    if (!monitor->Monitor ||
        udev_monitor_filter_add_match_subsystem_devtype(monitor->Monitor.get(), "hidraw", nullptr) < 0 ||
        udev_monitor_enable_receiving(monitor->Monitor.get()) < 0) {
        return false;
    }
    udev_ = std::move(monitor);
    LearnPresentNodes(ListUdevHidrawNodes());
    watch_ = Loop().WatchReadable(udev_monitor_get_fd(udev_->Monitor.get()), [this] { TakeUdevEvents(); });
    return true;
}

void HidrawDeviceNotifier::LearnPresentNodes(const std::optional<std::vector<std::string>>& nodes) {
    for (const std::string& node : nodes.value_or(std::vector<std::string>{})) {
        interfacesByNode_[node] = InterfacePathsOf(node);
    }
}

void HidrawDeviceNotifier::TakeFolderEvents() {
    alignas(inotify_event) std::array<char, 4096> buffer{};
    for (;;) {
        const ssize_t length = ::read(inotify_.Get(), buffer.data(), buffer.size());
        if (length <= 0) {
            return;  // drained (EAGAIN), or nothing more to be had
        }
        for (ssize_t offset = 0; offset + static_cast<ssize_t>(sizeof(inotify_event)) <= length;) {
            inotify_event event{};
            std::memcpy(&event, buffer.data() + offset, sizeof(event));
            const char* name = buffer.data() + offset + sizeof(inotify_event);
            offset += static_cast<ssize_t>(sizeof(inotify_event) + event.len);
            if (event.len == 0 || !IsHidrawNodeName(name)) {
                continue;
            }
            const std::string node = (*folder_ / name).string();
            if ((event.mask & (IN_CREATE | IN_MOVED_TO)) != 0) {
                NodeAdded(node);
            } else if ((event.mask & (IN_DELETE | IN_MOVED_FROM)) != 0) {
                NodeRemoved(node);
            }
        }
    }
}

void HidrawDeviceNotifier::TakeUdevEvents() {
    for (;;) {
        const UdevDevicePtr device(udev_monitor_receive_device(udev_->Monitor.get()));
        if (!device) {
            return;  // drained
        }
        const char* action = udev_device_get_action(device.get());
        const char* node = udev_device_get_devnode(device.get());
        if (action == nullptr || node == nullptr) {
            continue;
        }
        if (std::strcmp(action, "add") == 0) {
            NodeAdded(node);
        } else if (std::strcmp(action, "remove") == 0) {
            NodeRemoved(node);
        }
    }
}

void HidrawDeviceNotifier::NodeAdded(const std::string& node) {
    std::vector<std::string>& paths = interfacesByNode_[node];
    paths = InterfacePathsOf(node);
    for (const std::string& path : paths) {
        Broadcast(DBT_DEVICEARRIVAL, path);
    }
}

void HidrawDeviceNotifier::NodeRemoved(const std::string& node) {
    std::vector<std::string> paths = {node};
    if (const auto known = interfacesByNode_.find(node); known != interfacesByNode_.end()) {
        paths = std::move(known->second);
        interfacesByNode_.erase(known);
    }
    for (const std::string& path : paths) {
        Broadcast(DBT_DEVICEREMOVECOMPLETE, path);
    }
}

}  // namespace duruz::platform
