#include "platform/linux/UnixWindowSender.h"

#include <poll.h>
#include <sys/socket.h>
#include <cerrno>
#include <utility>
#include <vector>

#include "platform/posix/UnixSocket.h"

namespace duruz::platform::windowbus {
namespace {

// True while nothing came back on a post connection: the owner writes nothing to it, so
// anything readable means a hang-up.
bool IsQuiet(const UniqueFd& fd) {
    pollfd entry{fd.Get(), POLLIN, 0};
    return ::poll(&entry, 1, 0) == 0;
}

// The answer to the request, read from its own connection: each send has one, so nested sends
// cannot take each other's replies; the sequence number tells a stray frame all the same.
std::optional<std::int64_t> ReadReply(int fd, const BusFrame& request) {
    const auto reply = ReceiveFrame(fd, 0);
    if (reply.outcome != Received::Outcome::Frame || reply.frame.Kind != BusFrameKind::Reply ||
        reply.frame.Sequence != request.Sequence) {
        return std::nullopt;  // the owner went away before answering
    }
    return reply.frame.Message.LParam;
}

// Waits until the reply is readable, serving the other handles whenever one is readable first.
std::optional<std::int64_t> ServeUntilReply(int fd, const BusFrame& request, const HandlesToServe& serveMeanwhile,
                                            const std::function<bool()>& giveUp) {
    for (;;) {
        if (giveUp && giveUp()) {
            return std::nullopt;
        }
        const auto handles = serveMeanwhile();
        std::vector<pollfd> fds{{fd, POLLIN, 0}};
        for (const auto& handle : handles) {
            fds.push_back({handle.fd, POLLIN, 0});
        }
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::nullopt;
        }
        if (fds[0].revents != 0) {
            return ReadReply(fd, request);
        }
        for (std::size_t i = 0; i < handles.size(); ++i) {
            if (fds[i + 1].revents != 0) {
                handles[i].serve();
            }
        }
    }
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

std::optional<std::int64_t> SendAndWait(const std::filesystem::path& socketPath, const BusFrame& request,
                                        const HandlesToServe& serveMeanwhile, const std::function<bool()>& giveUp) {
    if (giveUp && giveUp()) {
        return std::nullopt;
    }
    // A connection of its own, blocking: a send waits for the owner as long as it takes.
    UniqueFd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    if (!fd || ConnectUnixSocket(fd.Get(), socketPath) != 0 || !PeerIsSameUser(fd.Get())) {
        return std::nullopt;
    }
    if (!SendFrame(fd.Get(), request, 0)) {
        return std::nullopt;
    }
    if (!serveMeanwhile && !giveUp) {
        return ReadReply(fd.Get(), request);
    }
    const HandlesToServe none = [] { return std::vector<WaitHandle>{}; };
    return ServeUntilReply(fd.Get(), request, serveMeanwhile ? serveMeanwhile : none, giveUp);
}

}  // namespace duruz::platform::windowbus
