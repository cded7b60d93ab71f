#include "platform/linux/UnixWindowSender.h"

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <utility>

#include "platform/linux/UnixSocket.h"
#include "platform/linux/UnixWindowSocket.h"

namespace duruz::platform::windowbus {
namespace {

// True while nothing came back on a post connection: the owner writes nothing to it, so
// anything readable means a hang-up.
bool IsQuiet(const UniqueFd& fd) {
    pollfd entry{fd.Get(), POLLIN, 0};
    return ::poll(&entry, 1, 0) == 0;
}

}  // namespace

bool PostConnections::Reaches(const std::string& key, const std::filesystem::path& socketPath) {
    const std::lock_guard lock(mutex_);
    auto& cached = connections_[key];
    if (cached && IsQuiet(cached)) {
        return true;
    }
    auto connection = ConnectNonBlocking(socketPath);
    cached = std::move(connection.fd);
    if (connection.reach == Reach::Absent) {
        connections_.erase(key);
        return false;
    }
    return true;
}

// One fresh connection is tried when the cached one turns out dead (its owner went, perhaps
// replaced by another).
bool PostConnections::Post(const std::string& key, const std::filesystem::path& socketPath, const BusFrame& frame) {
    const std::lock_guard lock(mutex_);
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto& connection = connections_[key];
        if (!connection) {
            auto fresh = ConnectNonBlocking(socketPath);
            if (fresh.reach != Reach::Connected) {
                connections_.erase(key);
                return false;
            }
            connection = std::move(fresh.fd);
        }
        if (SendFrame(connection.Get(), frame, MSG_DONTWAIT)) {
            return true;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            return false;  // the owner is not keeping up: the queue is full
        }
        connections_.erase(key);
    }
    return false;
}

std::optional<std::int64_t> SendAndWait(const std::filesystem::path& socketPath, const BusFrame& request) {
    // A connection of its own, blocking: a send waits for the owner as long as it takes.
    UniqueFd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    if (!fd || ConnectUnixSocket(fd.Get(), socketPath) != 0 || !PeerIsSameUser(fd.Get())) {
        return std::nullopt;
    }
    if (!SendFrame(fd.Get(), request, 0)) {
        return std::nullopt;
    }
    const auto reply = ReceiveFrame(fd.Get(), 0);
    if (reply.outcome != Received::Outcome::Frame || reply.frame.Kind != BusFrameKind::Reply ||
        reply.frame.Sequence != request.Sequence) {
        return std::nullopt;  // the owner went away before answering
    }
    return reply.frame.Message.LParam;
}

}  // namespace duruz::platform::windowbus
