#pragma once

#include <systemd/sd-bus.h>

#include <functional>
#include <memory>

#include "platform/DebugOutput.h"
#include "platform/MessageLoop.h"
#include "platform/SleepNotifier.h"

namespace duruz::platform {

// Wake-ups from logind: its PrepareForSleep(false) signal on the system bus (the bus that
// DBUS_SYSTEM_BUS_ADDRESS names, else the system's), served by the loop without a thread of its
// own. The bus is opened at the first WatchResume; without one it says so once on the debug
// output. Both must outlive the object.
class LogindSleepNotifier final : public SleepNotifier {
public:
    LogindSleepNotifier(MessageLoop& loop, DebugOutput& debug);
    ~LogindSleepNotifier() override;
    LogindSleepNotifier(const LogindSleepNotifier&) = delete;
    LogindSleepNotifier& operator=(const LogindSleepNotifier&) = delete;

    bool WatchResume(std::function<void()> onResume) override;

private:
    bool Connect();
    void Pump();
    void Disconnect(const char* why);
    static int OnPrepareForSleep(sd_bus_message* signal, void* self, sd_bus_error* error);

    MessageLoop& loop_;
    DebugOutput& debug_;
    std::function<void()> onResume_;
    sd_bus* bus_ = nullptr;
    sd_bus_slot* match_ = nullptr;
    std::unique_ptr<MessageLoop::Watch> watch_;
    // The callback is posted to the loop; a post still queued when the object goes finds this
    // flag gone and does nothing.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace duruz::platform
