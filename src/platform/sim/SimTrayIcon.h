#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/DebugOutput.h"
#include "platform/MessageLoop.h"
#include "platform/TrayIconBase.h"
#include "platform/sim/SimProtocol.h"

namespace duruz::platform::sim {

// The tray icon of the simulated world: the duruz-sim server's virtual tray shows its state
// (duruz-sim tray, and the log) and scripts clicks on it (duruz-sim tray-click). The server is
// looked for when the icon is first shown, and again at each change while there is none: without
// one the icon is not shown, which one debug line says.
class SimTrayIcon final : public TrayIconBase {
public:
    // The server at SimSocketPath().
    SimTrayIcon(MessageLoop& loop, DebugOutput& debug) : TrayIconBase(loop), debug_(debug) {}
    SimTrayIcon(MessageLoop& loop, DebugOutput& debug, std::filesystem::path socketPath)
        : TrayIconBase(loop), debug_(debug), socketPath_(std::move(socketPath)) {}

protected:
    void Changed(Part part) override;

private:
    bool Connect();
    void Report();
    void TakeEvents();
    void Drop(std::string_view why);

    DebugOutput& debug_;
    std::optional<std::filesystem::path> socketPath_;
    std::optional<SimConnection> connection_;
    std::unique_ptr<MessageLoop::Watch> watch_;
    bool told_ = false;
};

}  // namespace duruz::platform::sim
