#include "platform/sim/SimProtocol.h"

#include <poll.h>
#include <sys/socket.h>
#include <cerrno>
#include <cstdlib>
#include <utility>

#include "platform/posix/RuntimeDir.h"
#include "platform/posix/UnixSocket.h"

namespace duruz::platform::sim {
namespace {

void PutLe(std::vector<std::uint8_t>& bytes, std::uint64_t value, int size) {
    for (int i = 0; i < size; ++i) {
        bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

std::uint64_t GetLe(std::span<const std::uint8_t> bytes) {
    std::uint64_t value = 0;
    for (std::size_t i = bytes.size(); i > 0; --i) {
        value = (value << 8U) | bytes[i - 1];
    }
    return value;
}

int PollFor(int fd, short events, std::optional<std::chrono::milliseconds> timeout) {
    pollfd entry{fd, events, 0};
    const int limit = timeout ? static_cast<int>(timeout->count()) : -1;
    int result = 0;
    do {
        result = ::poll(&entry, 1, limit);
    } while (result < 0 && errno == EINTR);
    return result;
}

}  // namespace

std::vector<std::uint8_t> EncodeSimFrame(const SimFrame& frame) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(kSimHeaderBytes + frame.Payload.size());
    PutLe(bytes, kSimMagic, 4);
    PutLe(bytes, kSimProtocolVersion, 2);
    PutLe(bytes, static_cast<std::uint16_t>(frame.Verb), 2);
    PutLe(bytes, frame.Status, 4);
    PutLe(bytes, frame.Payload.size(), 4);
    bytes.insert(bytes.end(), frame.Payload.begin(), frame.Payload.end());
    return bytes;
}

std::optional<SimFrame> DecodeSimFrame(std::span<const std::uint8_t> packet) {
    if (packet.size() < kSimHeaderBytes || packet.size() > kSimMaxFrameBytes) {
        return std::nullopt;
    }
    if (GetLe(packet.subspan(0, 4)) != kSimMagic || GetLe(packet.subspan(4, 2)) != kSimProtocolVersion) {
        return std::nullopt;
    }
    if (GetLe(packet.subspan(12, 4)) != packet.size() - kSimHeaderBytes) {
        return std::nullopt;
    }
    SimFrame frame;
    frame.Verb = static_cast<SimVerb>(GetLe(packet.subspan(6, 2)));
    frame.Status = static_cast<std::uint32_t>(GetLe(packet.subspan(8, 4)));
    frame.Payload.assign(packet.begin() + kSimHeaderBytes, packet.end());
    return frame;
}

PayloadWriter& PayloadWriter::U8(std::uint8_t value) {
    PutLe(bytes_, value, 1);
    return *this;
}

PayloadWriter& PayloadWriter::U16(std::uint16_t value) {
    PutLe(bytes_, value, 2);
    return *this;
}

PayloadWriter& PayloadWriter::U32(std::uint32_t value) {
    PutLe(bytes_, value, 4);
    return *this;
}

PayloadWriter& PayloadWriter::Bytes(std::span<const std::uint8_t> bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return *this;
}

PayloadWriter& PayloadWriter::Text(std::string_view text) {
    bytes_.insert(bytes_.end(), text.begin(), text.end());
    return *this;
}

std::optional<std::span<const std::uint8_t>> PayloadReader::Take(std::size_t count) {
    if (rest_.size() < count) {
        rest_ = {};
        return std::nullopt;
    }
    const auto taken = rest_.subspan(0, count);
    rest_ = rest_.subspan(count);
    return taken;
}

std::optional<std::uint8_t> PayloadReader::U8() {
    const auto bytes = Take(1);
    return bytes ? std::optional<std::uint8_t>((*bytes)[0]) : std::nullopt;
}

std::optional<std::uint16_t> PayloadReader::U16() {
    const auto bytes = Take(2);
    return bytes ? std::optional<std::uint16_t>(static_cast<std::uint16_t>(GetLe(*bytes))) : std::nullopt;
}

std::optional<std::uint32_t> PayloadReader::U32() {
    const auto bytes = Take(4);
    return bytes ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(GetLe(*bytes))) : std::nullopt;
}

std::filesystem::path SimSocketPath() {
    if (const char* named = std::getenv("DURUZ_SIM"); named != nullptr && *named != '\0') {
        return named;
    }
    return RuntimeDir() / "sim.sock";
}

SimSendOutcome SendSimFrame(int fd, const SimFrame& frame, bool nonBlocking) {
    if (frame.Payload.size() > kSimMaxPayloadBytes) {
        return SimSendOutcome::Failed;
    }
    const std::vector<std::uint8_t> bytes = EncodeSimFrame(frame);
    const int flags = MSG_NOSIGNAL | (nonBlocking ? MSG_DONTWAIT : 0);
    ssize_t sent = 0;
    do {
        sent = ::send(fd, bytes.data(), bytes.size(), flags);
    } while (sent < 0 && errno == EINTR);
    if (sent == static_cast<ssize_t>(bytes.size())) {
        return SimSendOutcome::Sent;
    }
    return sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) ? SimSendOutcome::WouldBlock : SimSendOutcome::Failed;
}

SimReceived ReceiveSimFrame(int fd, std::optional<std::chrono::milliseconds> timeout) {
    SimReceived received;
    const int ready = PollFor(fd, POLLIN, timeout);
    if (ready < 0) {
        return received;  // Closed
    }
    if (ready == 0) {
        received.What = timeout && timeout->count() == 0 ? SimReceived::Kind::WouldBlock : SimReceived::Kind::TimedOut;
        return received;
    }
    // One byte more than a frame may have, so an oversized packet shows as such.
    std::vector<std::uint8_t> packet(kSimMaxFrameBytes + 1);
    ssize_t length = 0;
    do {
        length = ::recv(fd, packet.data(), packet.size(), MSG_DONTWAIT | MSG_TRUNC);
    } while (length < 0 && errno == EINTR);
    if (length < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        received.What = SimReceived::Kind::WouldBlock;  // another reader of the socket took it
        return received;
    }
    if (length <= 0) {
        received.What = SimReceived::Kind::Closed;
        return received;
    }
    if (static_cast<std::size_t>(length) > kSimMaxFrameBytes) {
        received.What = SimReceived::Kind::Malformed;
        return received;
    }
    packet.resize(static_cast<std::size_t>(length));
    auto frame = DecodeSimFrame(packet);
    if (!frame) {
        received.What = SimReceived::Kind::Malformed;
        return received;
    }
    received.What = SimReceived::Kind::Frame;
    received.Frame = std::move(*frame);
    return received;
}

std::optional<SimConnection> SimConnection::Connect(const std::filesystem::path& socketPath) {
    UniqueFd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    if (!fd || ConnectUnixSocket(fd.Get(), socketPath) != 0) {
        return std::nullopt;
    }
    return SimConnection(std::move(fd));
}

bool SimConnection::Send(const SimFrame& frame) {
    return SendSimFrame(fd_.Get(), frame, false) == SimSendOutcome::Sent;
}

std::optional<SimFrame> SimConnection::Call(const SimFrame& request, std::chrono::milliseconds timeout) {
    if (!fd_ || !Send(request)) {
        fd_.Reset();
        return std::nullopt;
    }
    SimReceived reply = ReceiveSimFrame(fd_.Get(), timeout);
    if (reply.What != SimReceived::Kind::Frame || reply.Frame.Verb != request.Verb) {
        fd_.Reset();
        return std::nullopt;
    }
    return std::move(reply.Frame);
}

}  // namespace duruz::platform::sim
