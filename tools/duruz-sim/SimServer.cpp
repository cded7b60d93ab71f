#include "SimServer.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "platform/WinError.h"
#include "platform/posix/UnixSocket.h"

namespace duruz::sim {

using platform::UniqueFd;
using platform::sim::PayloadReader;
using platform::sim::PayloadWriter;
using platform::sim::SimReceived;
using platform::sim::SimSendOutcome;

namespace {

// Per wake-up at most this many frames of one peer and new connections, so one busy peer cannot
// starve the others.
constexpr int kFramesPerWake = 64;
constexpr int kAcceptsPerWake = 16;
constexpr std::size_t kMaxPeers = 256;
constexpr int kListenBacklog = 64;

}  // namespace

struct SimServer::Peer {
    UniqueFd fd;
    std::unique_ptr<platform::MessageLoop::Watch> watch;
    bool closing = false;
};

SimServer::SimServer(platform::MessageLoop& loop, SimLog& log, std::filesystem::path socketPath)
    : loop_(loop), log_(log), socketPath_(std::move(socketPath)) {
    Listen();
    RegisterVerb(SimVerb::Log, [this](PeerId peer, const SimFrame& request) { ServeLog(peer, request); });
}

SimServer::~SimServer() {
    listenWatch_.reset();
    peers_.clear();
    // Only our own socket: a later server may have replaced it already.
    if (listener_) {
        ::unlink(socketPath_.c_str());
    }
}

void SimServer::Listen() {
    const auto addressOrNone = platform::UnixSocketAddress(socketPath_);
    if (!addressOrNone) {
        throw std::runtime_error("socket path too long: " + socketPath_.string());
    }
    const sockaddr_un& address = *addressOrNone;
    if (platform::sim::SimConnection::Connect(socketPath_)) {
        throw std::runtime_error("a server already runs at " + socketPath_.string());
    }
    ::unlink(socketPath_.c_str());  // left by a server that died
    UniqueFd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd || ::bind(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(fd.Get(), kListenBacklog) != 0) {
        throw std::runtime_error("cannot listen at " + socketPath_.string() + ": " + std::strerror(errno));
    }
    listener_ = std::move(fd);
    listenWatch_ = loop_.WatchReadable(listener_.Get(), [this] { AcceptPeers(); });
}

void SimServer::RegisterVerb(SimVerb verb, VerbHandler handler) {
    verbs_[verb] = std::move(handler);
}

void SimServer::AddPeerClosedListener(std::function<void(PeerId)> listener) {
    peerClosedListeners_.push_back(std::move(listener));
}

void SimServer::AcceptPeers() {
    for (int i = 0; i < kAcceptsPerWake; ++i) {
        UniqueFd fd(::accept4(listener_.Get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (!fd) {
            return;
        }
        if (!platform::PeerIsSameUser(fd.Get()) || peers_.size() >= kMaxPeers) {
            continue;  // closing it turns the peer away
        }
        const PeerId id = nextPeer_++;
        auto peer = std::make_unique<Peer>();
        peer->watch = loop_.WatchReadable(fd.Get(), [this, id] { ServePeer(id); });
        peer->fd = std::move(fd);
        peers_.emplace(id, std::move(peer));
    }
}

void SimServer::ServePeer(PeerId id) {
    for (int i = 0; i < kFramesPerWake; ++i) {
        const auto found = peers_.find(id);
        if (found == peers_.end() || found->second->closing) {
            return;
        }
        SimReceived received = platform::sim::ReceiveSimFrame(found->second->fd.Get(), std::chrono::milliseconds(0));
        switch (received.What) {
            case SimReceived::Kind::Frame:
                Dispatch(id, received.Frame);
                break;
            case SimReceived::Kind::WouldBlock:
            case SimReceived::Kind::TimedOut:
                return;
            case SimReceived::Kind::Malformed:
                Drop(id, "malformed frame");
                return;
            case SimReceived::Kind::Closed:
                Disconnect(id);
                return;
        }
    }
}

void SimServer::Dispatch(PeerId id, const SimFrame& request) {
    const auto verb = verbs_.find(request.Verb);
    if (verb == verbs_.end() || request.Status != platform::ERROR_SUCCESS) {
        Drop(id, "unknown verb " + std::to_string(static_cast<unsigned>(request.Verb)));
        return;
    }
    verb->second(id, request);
}

void SimServer::ServeLog(PeerId id, const SimFrame& request) {
    PayloadReader reader(request.Payload);
    const auto first = reader.U32();
    if (!first || !reader.AtEnd()) {
        Drop(id, "bad log request");
        return;
    }
    constexpr std::size_t kChunkHeader = 8;
    const SimLog::Chunk chunk = log_.Read(*first, platform::sim::kSimMaxPayloadBytes - kChunkHeader);
    Reply(id, SimFrame{SimVerb::Log, 0, PayloadWriter().U32(chunk.End).U32(chunk.First).Text(chunk.Text).Take()});
}

void SimServer::Reply(PeerId peer, const SimFrame& frame) {
    if (!Push(peer, frame) && peers_.contains(peer)) {
        Drop(peer, "does not take its replies");
    }
}

bool SimServer::Push(PeerId peer, const SimFrame& frame) {
    const auto found = peers_.find(peer);
    if (found == peers_.end() || found->second->closing) {
        return false;
    }
    const SimSendOutcome outcome = platform::sim::SendSimFrame(found->second->fd.Get(), frame, true);
    if (outcome == SimSendOutcome::Failed) {
        Disconnect(peer);
    }
    return outcome == SimSendOutcome::Sent;
}

void SimServer::Drop(PeerId peer, std::string_view reason) {
    if (!peers_.contains(peer)) {
        return;
    }
    log_.Append("peer-dropped", reason);
    Disconnect(peer);
}

void SimServer::Disconnect(PeerId id) {
    const auto found = peers_.find(id);
    if (found == peers_.end() || found->second->closing) {
        return;
    }
    // The peer may be closed from inside its own watch: stop watching now, free it after.
    found->second->closing = true;
    for (const auto& listener : peerClosedListeners_) {
        listener(id);
    }
    loop_.Post([this, id, alive = std::weak_ptr<bool>(alive_)] {
        if (alive.lock()) {
            peers_.erase(id);
        }
    });
}

}  // namespace duruz::sim
