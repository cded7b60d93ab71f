#pragma once

#include <cstdint>
#include <set>
#include <span>
#include <string>

#include "SimLog.h"
#include "SimServer.h"

namespace duruz::sim {

// The virtual microphone: the world's one recording device, with its mute state. Each microphone
// that comes has a generation of its own, so an endpoint obtained for one cannot reach the next.
// Every mute change, asked by a client or scripted, is logged as `mic-mute 1` or `mic-mute 0` and
// pushed to the watchers of that microphone; taking it away and bringing one back are logged as
// `mic-absent` and `mic-present`. Everything runs on the loop's thread.
class MicService {
public:
    // Registers the microphone verbs with the server and follows its peers. The log must outlive
    // the service, and the service the server's serving. Throws only std::bad_alloc; a request a
    // peer gets wrong drops that peer.
    MicService(SimServer& server, SimLog& log, bool present);
    MicService(const MicService&) = delete;
    MicService& operator=(const MicService&) = delete;

private:
    using PeerId = SimServer::PeerId;

    void Describe(PeerId peer, const SimFrame& request);
    void GetMute(PeerId peer, const SimFrame& request);
    void SetMute(PeerId peer, const SimFrame& request);
    void Watch(PeerId peer, const SimFrame& request);
    void Script(PeerId peer, const SimFrame& request);
    // False when the generation is not the present microphone's.
    [[nodiscard]] bool IsPresent(std::uint32_t generation) const;
    void ChangeMute(bool mute);
    void TakeAway();
    void Bring();
    [[nodiscard]] SimFrame StateFrame(SimVerb verb) const;

    SimServer& server_;
    SimLog& log_;
    bool present_;
    bool muted_ = false;
    std::uint32_t generation_ = 1;
    std::set<PeerId> watchers_;
};

// The request of `duruz-sim mic [--mute 0|1] [--absent|--present]`; throws UsageError for other
// arguments.
[[nodiscard]] SimFrame MicVerbRequest(std::span<const std::string> args);
// The reply as one line: `present muted=0 generation=1` or `absent`; empty for nonsense.
[[nodiscard]] std::string MicVerbOutput(const SimFrame& reply);

}  // namespace duruz::sim
