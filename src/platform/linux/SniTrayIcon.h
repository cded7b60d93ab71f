#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/DebugOutput.h"
#include "platform/MessageLoop.h"
#include "platform/TrayIconBase.h"

namespace duruz::platform {

// The tray icon as a StatusNotifierItem with a com.canonical.dbusmenu menu on the session bus.
// Shown, it holds the name org.kde.StatusNotifierItem-PID-N and registers it with the
// org.kde.StatusNotifierWatcher, again whenever a watcher appears later; hidden, it gives the
// name up. The bus is opened at the first show and served from the loop (no thread of its own).
// A bus that cannot be had or that breaks, or a watcher that is not there, leaves the icon
// unshown, with one line on the debug output.
class SniTrayIcon final : public TrayIconBase {
public:
    SniTrayIcon(MessageLoop& loop, DebugOutput& debug);
    ~SniTrayIcon() override;
    SniTrayIcon(const SniTrayIcon&) = delete;
    SniTrayIcon& operator=(const SniTrayIcon&) = delete;

    // The object paths the item and its menu are served at.
    static constexpr const char* kItemPath = "/StatusNotifierItem";
    static constexpr const char* kMenuPath = "/MenuBar";

    struct Bus;
    struct Callbacks;

protected:
    void Changed(Part part) override;

private:
    friend struct Callbacks;

    bool Connect();
    void Show();
    void Hide();
    void RegisterWithWatcher();
    void Emit(const char* path, const char* interface, const char* member);
    void Pump();
    void Disconnect(std::string_view why);
    void NotShown(std::string_view why);

    DebugOutput& debug_;
    std::unique_ptr<Bus> bus_;
    std::unique_ptr<MessageLoop::Watch> watch_;
    std::string name_;  // the well-known name while shown
    std::uint32_t revision_ = 1;
    bool told_ = false;
};

}  // namespace duruz::platform
