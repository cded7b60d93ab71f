#include "platform/linux/LogindSleepNotifier.h"

#include <systemd/sd-bus.h>

#include <string>
#include <utility>

namespace duruz::platform {
namespace {

constexpr const char* kLogindName = "org.freedesktop.login1";
constexpr const char* kLogindPath = "/org/freedesktop/login1";
constexpr const char* kManagerInterface = "org.freedesktop.login1.Manager";

}  // namespace

LogindSleepNotifier::LogindSleepNotifier(MessageLoop& loop, DebugOutput& debug) : loop_(loop), debug_(debug) {}

LogindSleepNotifier::~LogindSleepNotifier() {
    Disconnect(nullptr);
}

bool LogindSleepNotifier::WatchResume(std::function<void()> onResume) {
    onResume_ = std::move(onResume);
    if (!onResume_) {
        return bus_ != nullptr;  // nothing to call: no reason to look for a bus
    }
    return bus_ != nullptr || Connect();
}

bool LogindSleepNotifier::Connect() {
    if (sd_bus_open_system(&bus_) < 0) {
        bus_ = nullptr;
        debug_.Write("no system bus: wake-ups from sleep are not noticed");
        return false;
    }
    // Asynchronous, so a bus that is slow to answer never holds up the loop.
    if (sd_bus_match_signal_async(bus_, &match_, kLogindName, kLogindPath, kManagerInterface, "PrepareForSleep",
                                  &LogindSleepNotifier::OnPrepareForSleep, nullptr, this) < 0) {
        Disconnect("the system bus refused the watch of wake-ups from sleep");
        return false;
    }
    const int fd = sd_bus_get_fd(bus_);
    if (fd < 0) {
        Disconnect("the system bus gave no connection to watch");
        return false;
    }
    watch_ = loop_.WatchReadable(fd, [this] { Pump(); });
    Pump();
    return bus_ != nullptr;
}

void LogindSleepNotifier::Pump() {
    if (bus_ == nullptr) {
        return;
    }
    int r = 0;
    while ((r = sd_bus_process(bus_, nullptr)) > 0) {
    }
    if (r < 0 || sd_bus_flush(bus_) < 0) {
        Disconnect("the system bus broke off: wake-ups from sleep are no longer noticed");
    }
}

void LogindSleepNotifier::Disconnect(const char* why) {
    watch_.reset();
    match_ = sd_bus_slot_unref(match_);
    if (bus_ != nullptr) {
        bus_ = sd_bus_flush_close_unref(bus_);
    }
    if (why != nullptr) {
        debug_.Write(why);
    }
}

int LogindSleepNotifier::OnPrepareForSleep(sd_bus_message* signal, void* self, sd_bus_error* /*error*/) {
    int sleeping = 0;
    if (sd_bus_message_read(signal, "b", &sleeping) < 0 || sleeping != 0) {
        return 0;  // going to sleep, or a signal without its flag: nothing to do yet
    }
    auto& notifier = *static_cast<LogindSleepNotifier*>(self);
    notifier.loop_.Post([&notifier, alive = std::weak_ptr<bool>(notifier.alive_)] {
        if (!alive.expired() && notifier.onResume_) {
            notifier.onResume_();
        }
    });
    return 0;
}

}  // namespace duruz::platform
