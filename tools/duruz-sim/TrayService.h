#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>

#include "SimLog.h"
#include "SimServer.h"
#include "platform/sim/SimTrayState.h"

namespace duruz::sim {

// The virtual tray: the tray icons of the processes report their state here; what changes goes to
// the log (`tray-visible 1`, `tray-icon builtin`, `tray-hint GAMING MOUSE DRIVER`,
// `tray-menu Config|About(hidden)|Exit`, `tray-gone`), `tray` describes the newest tray and
// `tray-click` clicks its icon or chooses one of its shown items (`tray-click Config`).
// Everything runs on the loop's thread.
class TrayService {
public:
    // Registers the tray verbs with the server and follows its peers; the server keeps the
    // handlers, so the service must outlive its serving. Throws only std::bad_alloc; a peer that
    // sends a malformed state is dropped.
    TrayService(SimServer& server, SimLog& log);
    TrayService(const TrayService&) = delete;
    TrayService& operator=(const TrayService&) = delete;

private:
    using PeerId = SimServer::PeerId;
    struct Tray {
        platform::sim::SimTrayState State;
        std::uint64_t Order = 0;  // the newest tray is the one scripted
    };

    void Report(PeerId peer, const SimFrame& request);
    void Describe(PeerId peer, const SimFrame& request);
    void Click(PeerId peer, const SimFrame& request);
    void ForgetPeer(PeerId peer);
    void LogChanges(const platform::sim::SimTrayState* before, const platform::sim::SimTrayState& after);
    [[nodiscard]] std::map<PeerId, Tray>::iterator Newest();

    SimServer& server_;
    SimLog& log_;
    std::map<PeerId, Tray> trays_;
    std::uint64_t nextOrder_ = 1;
};

// The client verbs: `tray` and `tray-click ITEM`; throws UsageError for bad arguments.
[[nodiscard]] SimFrame TrayVerbRequest(const std::string& verb, std::span<const std::string> args);
// The reply to `tray` as lines (visible, icon, hint, menu); empty for nonsense.
[[nodiscard]] std::string TrayDescription(const SimFrame& reply);
// Why the world refused a tray verb.
[[nodiscard]] std::string TrayVerbRefusal(std::uint32_t status);

}  // namespace duruz::sim
