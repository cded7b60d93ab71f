#include "platform/linux/UnixWindowSocket.h"

#include <sys/socket.h>
#include <array>
#include <cerrno>
#include <span>
#include <utility>

#include "platform/posix/UnixSocket.h"

namespace duruz::platform::windowbus {

Connection ConnectNonBlocking(const std::filesystem::path& socketPath) {
    UniqueFd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd) {
        return {};
    }
    if (ConnectUnixSocket(fd.Get(), socketPath) != 0) {
        return {errno == EAGAIN ? Reach::Busy : Reach::Absent, UniqueFd()};
    }
    if (!PeerIsSameUser(fd.Get())) {
        return {};
    }
    return {Reach::Connected, std::move(fd)};
}

bool SendFrame(int fd, const BusFrame& frame, int flags) {
    const auto bytes = EncodeBusFrame(frame);
    ssize_t sent = 0;
    do {
        sent = ::send(fd, bytes.data(), bytes.size(), flags | MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    return sent == static_cast<ssize_t>(bytes.size());
}

Received ReceiveFrame(int fd, int flags) {
    // One byte longer than a frame, so that a long packet shows as too long.
    std::array<std::uint8_t, kBusFrameSize + 1> buffer{};
    ssize_t received = 0;
    do {
        received = ::recv(fd, buffer.data(), buffer.size(), flags);
    } while (received < 0 && errno == EINTR);
    if (received < 0) {
        const bool wouldBlock = errno == EAGAIN || errno == EWOULDBLOCK;
        return {wouldBlock ? Received::Outcome::Nothing : Received::Outcome::End, {}};
    }
    // Zero bytes is a hang-up; a short, long or unknown frame ends the connection too.
    const auto frame = DecodeBusFrame(std::span(buffer).first(static_cast<std::size_t>(received)));
    if (!frame) {
        return {};
    }
    return {Received::Outcome::Frame, *frame};
}

}  // namespace duruz::platform::windowbus
