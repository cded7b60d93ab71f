#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "SimLog.h"
#include "SimServer.h"
#include "platform/MessageLoop.h"
#include "platform/sim/VirtualMouse.h"

namespace duruz::sim {

// The virtual mouse's verbs on the server: describing it, its transfers, input subscriptions,
// plug watches and the scripting verbs. Its transfers and events go to the log.
//
// The mouse may be driven from other threads too (the FUSE frontend): its events are handed to
// the loop's thread, which alone touches the peers.
class MouseService {
public:
    MouseService(SimServer& server, platform::MessageLoop& loop, platform::sim::VirtualMouse& mouse, SimLog& log);
    ~MouseService();
    MouseService(const MouseService&) = delete;
    MouseService& operator=(const MouseService&) = delete;

private:
    using PeerId = SimServer::PeerId;

    void Describe(PeerId peer, const SimFrame& request);
    void Transfer(PeerId peer, const SimFrame& request);
    void Subscribe(PeerId peer, const SimFrame& request);
    void Watch(PeerId peer, const SimFrame& request);
    void Script(PeerId peer, const SimFrame& request);

    void DeliverInput(std::uint32_t generation, const std::vector<std::uint8_t>& report);
    void DeliverPlug(bool plugged, std::uint32_t generation);
    void ForgetPeer(PeerId peer);

    SimServer& server_;
    platform::MessageLoop& loop_;
    platform::sim::VirtualMouse& mouse_;
    struct Subscription {
        std::uint32_t Generation = 0;      // the plug-in the reader's handle belongs to
        std::set<std::uint8_t> ReportIDs;  // the input reports it reads
    };
    std::map<PeerId, Subscription> subscribers_;
    std::set<PeerId> watchers_;
    int inputListener_ = 0;
    int plugListener_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace duruz::sim
