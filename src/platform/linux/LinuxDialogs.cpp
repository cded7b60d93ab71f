#include "platform/linux/LinuxDialogs.h"

#include <systemd/sd-bus.h>
#include <memory>

#include "platform/linux/StderrLine.h"

namespace duruz::platform {
namespace {

constexpr const char* kAppName = "duruz";

struct BusCloser {
    void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
struct MessageUnref {
    void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};

}  // namespace

bool SendDesktopNotification(const std::string& summary, const std::string& body) {
    sd_bus* rawBus = nullptr;
    if (sd_bus_open_user(&rawBus) < 0) {
        return false;
    }
    const std::unique_ptr<sd_bus, BusCloser> bus(rawBus);
    sd_bus_message* rawMessage = nullptr;
    if (sd_bus_message_new_method_call(bus.get(), &rawMessage, "org.freedesktop.Notifications",
                                       "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                                       "Notify") < 0) {
        return false;
    }
    const std::unique_ptr<sd_bus_message, MessageUnref> message(rawMessage);
    // app_name, replaces_id, app_icon, summary, body, actions (none), hints (none), expire_timeout
    // (-1: the server's default).
    const std::uint32_t replacesNothing = 0;
    const std::int32_t serverDefaultTimeout = -1;
    if (sd_bus_message_append(message.get(), "susssasa{sv}i", kAppName, replacesNothing, "", summary.c_str(),
                              body.c_str(), 0, 0, serverDefaultTimeout) < 0) {
        return false;
    }
    // The notification's id is of no use here; not asking for it keeps the caller from waiting.
    if (sd_bus_message_set_expect_reply(message.get(), 0) < 0 || sd_bus_send(bus.get(), message.get(), nullptr) < 0) {
        return false;
    }
    return sd_bus_flush(bus.get()) >= 0;
}

void LinuxDialogs::MessageBox(const std::string& text, const std::string& caption) {
    const std::string summary = caption.empty() ? std::string(kAppName) : caption;
    WriteStderrLine(FormatStderrLine("message", summary + ": " + text));
    (void)SendDesktopNotification(summary, text);  // no bus: the line above is all there is
}

}  // namespace duruz::platform
