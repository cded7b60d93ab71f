#include "platform/sim/SimTrayIcon.h"

#include <chrono>
#include <exception>
#include <string>

#include "platform/sim/SimTrayState.h"

namespace duruz::platform::sim {

void SimTrayIcon::Changed(Part /*part*/) {
    if (!connection_ && (!Visible() || !Connect())) {
        return;  // nothing is shown; the state goes over whole when it is
    }
    Report();
}

bool SimTrayIcon::Connect() {
    std::optional<std::filesystem::path> path = socketPath_;
    if (!path) {
        try {
            path = SimSocketPath();
        } catch (const std::exception&) {
            // a runtime folder that cannot be trusted: no server either
        }
    }
    if (path) {
        connection_ = SimConnection::Connect(*path);
    }
    if (!connection_) {
        Drop("no duruz-sim server");
        return false;
    }
    watch_ = Loop().WatchReadable(connection_->Handle(), [this] { TakeEvents(); });
    return true;
}

void SimTrayIcon::Report() {
    const SimTrayState state{Visible(), IconSource(), Hint(), Items()};
    if (!connection_->Send(SimFrame{SimVerb::TrayState, 0, EncodeSimTrayState(state)})) {
        Drop("the duruz-sim server went");
    }
}

void SimTrayIcon::TakeEvents() {
    for (;;) {
        const SimReceived received = ReceiveSimFrame(connection_->Handle(), std::chrono::milliseconds(0));
        if (received.What == SimReceived::Kind::WouldBlock) {
            return;
        }
        if (received.What != SimReceived::Kind::Frame || received.Frame.Verb != SimVerb::TrayClick) {
            Drop("the duruz-sim server went");
            return;
        }
        PayloadReader reader(received.Frame.Payload);
        const auto what = reader.U8();
        const auto id = reader.U32();
        if (what == kSimTrayIconClicked) {
            RaiseClick();
        } else if (what == kSimTrayItemChosen && id) {
            RaiseMenuItem(static_cast<int>(*id));
        }
    }
}

void SimTrayIcon::Drop(std::string_view why) {
    watch_.reset();
    connection_.reset();
    if (!told_) {
        told_ = true;
        debug_.Write("tray: " + std::string(why) + "; the icon is not shown");
    }
}

}  // namespace duruz::platform::sim
