#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

#include "SimLog.h"
#include "platform/MessageLoop.h"
#include "platform/sim/SimProtocol.h"

namespace duruz::sim {

using platform::sim::SimFrame;
using platform::sim::SimVerb;

// The simulated world's socket: accepts clients of this user on the message loop and hands each
// request frame to the handler registered for its verb. Each part of the world (the mouse, later
// the driver, the microphone ...) registers its verbs; the server knows none of them but Log.
// Everything runs on the loop's thread.
class SimServer {
public:
    using PeerId = std::uint64_t;
    // Runs for every request of the verb. It answers with Reply (or Push), or calls Drop for a
    // payload it cannot take.
    using VerbHandler = std::function<void(PeerId peer, const SimFrame& request)>;

    // Listens at socketPath; a socket left behind by a dead server is replaced. Throws
    // std::runtime_error when another server answers there or the socket cannot be made.
    SimServer(platform::MessageLoop& loop, SimLog& log, std::filesystem::path socketPath);
    ~SimServer();
    SimServer(const SimServer&) = delete;
    SimServer& operator=(const SimServer&) = delete;

    void RegisterVerb(SimVerb verb, VerbHandler handler);
    // Told of every peer that goes, so that parts forget their subscriptions.
    void AddPeerClosedListener(std::function<void(PeerId)> listener);

    // The answer to a request; a peer that does not take it is dropped.
    void Reply(PeerId peer, const SimFrame& frame);
    // An unasked frame (an event); false, and the frame is lost, when the peer's queue is full
    // or the peer is gone.
    bool Push(PeerId peer, const SimFrame& frame);
    // Ends the peer's connection for a protocol fault, with a line in the log.
    void Drop(PeerId peer, std::string_view reason);
    // Ends the peer's connection once it has read what was sent to it.
    void Disconnect(PeerId peer);

    [[nodiscard]] const std::filesystem::path& SocketPath() const { return socketPath_; }

private:
    struct Peer;

    void Listen();
    void AcceptPeers();
    void ServePeer(PeerId id);
    void Dispatch(PeerId id, const SimFrame& request);
    void ServeLog(PeerId id, const SimFrame& request);

    platform::MessageLoop& loop_;
    SimLog& log_;
    const std::filesystem::path socketPath_;
    platform::UniqueFd listener_;
    std::unique_ptr<platform::MessageLoop::Watch> listenWatch_;
    std::map<SimVerb, VerbHandler> verbs_;
    std::vector<std::function<void(PeerId)>> peerClosedListeners_;
    std::map<PeerId, std::unique_ptr<Peer>> peers_;
    PeerId nextPeer_ = 1;
    // Tasks posted to the loop hold it weakly: it expires with the server, so they do nothing then.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace duruz::sim
