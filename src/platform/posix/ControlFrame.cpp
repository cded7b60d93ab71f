#include "platform/posix/ControlFrame.h"

#include <sys/socket.h>
#include <cerrno>
#include <string>

#include "platform/WinError.h"

namespace duruz::platform {
namespace {

void PutLe(std::vector<std::uint8_t>& bytes, std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) {
        bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

std::uint32_t GetLe(std::span<const std::uint8_t> packet, std::size_t offset, std::size_t size) {
    std::uint32_t value = 0;
    for (std::size_t i = size; i > 0; --i) {
        value = (value << 8U) | packet[offset + i - 1];
    }
    return value;
}

void PutHeader(std::vector<std::uint8_t>& bytes, ControlFrameKind kind, std::uint32_t id) {
    PutLe(bytes, kControlMagic, 4);
    PutLe(bytes, kControlProtocolVersion, 2);
    PutLe(bytes, static_cast<std::uint16_t>(kind), 2);
    PutLe(bytes, id, 4);
}

bool IsCompletionStatus(std::uint32_t status) {
    return status != ERROR_IO_PENDING && status != ERROR_IO_INCOMPLETE;
}

struct Encoder {
    std::optional<std::vector<std::uint8_t>> operator()(const ControlRequestFrame& frame) const {
        if (frame.Input.size() > kControlMaxBufferBytes || frame.OutputCapacity > kControlMaxBufferBytes) {
            return std::nullopt;
        }
        std::vector<std::uint8_t> bytes;
        bytes.reserve(kControlRequestHeaderBytes + frame.Input.size());
        PutHeader(bytes, ControlFrameKind::Request, frame.Id);
        PutLe(bytes, frame.Code, 4);
        PutLe(bytes, frame.OutputCapacity, 4);
        PutLe(bytes, static_cast<std::uint32_t>(frame.Input.size()), 4);
        bytes.insert(bytes.end(), frame.Input.begin(), frame.Input.end());
        return bytes;
    }
    std::optional<std::vector<std::uint8_t>> operator()(const ControlReplyFrame& frame) const {
        if (frame.Output.size() > kControlMaxBufferBytes || !IsCompletionStatus(frame.Status)) {
            return std::nullopt;
        }
        std::vector<std::uint8_t> bytes;
        bytes.reserve(kControlReplyHeaderBytes + frame.Output.size());
        PutHeader(bytes, ControlFrameKind::Reply, frame.Id);
        PutLe(bytes, frame.Status, 4);
        PutLe(bytes, static_cast<std::uint32_t>(frame.Output.size()), 4);
        bytes.insert(bytes.end(), frame.Output.begin(), frame.Output.end());
        return bytes;
    }
    std::optional<std::vector<std::uint8_t>> operator()(const ControlCancelFrame& frame) const {
        std::vector<std::uint8_t> bytes;
        PutHeader(bytes, ControlFrameKind::Cancel, frame.Id);
        return bytes;
    }
};

// The bytes after a header of `fixed` bytes whose length field at `lengthAt` must account for the
// rest of the packet exactly; none otherwise.
std::optional<std::vector<std::uint8_t>> TrailingBytes(std::span<const std::uint8_t> packet, std::size_t fixed,
                                                       std::size_t lengthAt) {
    if (packet.size() < fixed) {
        return std::nullopt;
    }
    const std::uint32_t length = GetLe(packet, lengthAt, 4);
    if (length > kControlMaxBufferBytes || length != packet.size() - fixed) {
        return std::nullopt;
    }
    return std::vector<std::uint8_t>(packet.begin() + static_cast<std::ptrdiff_t>(fixed), packet.end());
}

std::optional<ControlFrame> DecodeRequest(std::span<const std::uint8_t> packet, std::uint32_t id) {
    auto input = TrailingBytes(packet, kControlRequestHeaderBytes, 20);
    if (!input) {
        return std::nullopt;
    }
    const std::uint32_t capacity = GetLe(packet, 16, 4);
    if (capacity > kControlMaxBufferBytes) {
        return std::nullopt;
    }
    return ControlRequestFrame{id, GetLe(packet, 12, 4), capacity, std::move(*input)};
}

std::optional<ControlFrame> DecodeReply(std::span<const std::uint8_t> packet, std::uint32_t id) {
    auto output = TrailingBytes(packet, kControlReplyHeaderBytes, 16);
    if (!output) {
        return std::nullopt;
    }
    const std::uint32_t status = GetLe(packet, 12, 4);
    if (!IsCompletionStatus(status)) {
        return std::nullopt;
    }
    return ControlReplyFrame{id, status, std::move(*output)};
}

}  // namespace

std::optional<std::vector<std::uint8_t>> EncodeControlFrame(const ControlFrame& frame) {
    return std::visit(Encoder{}, frame);
}

std::optional<ControlFrame> DecodeControlFrame(std::span<const std::uint8_t> packet) {
    if (packet.size() < kControlHeaderBytes || packet.size() > kControlMaxFrameBytes) {
        return std::nullopt;
    }
    if (GetLe(packet, 0, 4) != kControlMagic || GetLe(packet, 4, 2) != kControlProtocolVersion) {
        return std::nullopt;
    }
    const std::uint32_t id = GetLe(packet, 8, 4);
    switch (static_cast<ControlFrameKind>(GetLe(packet, 6, 2))) {
        case ControlFrameKind::Request:
            return DecodeRequest(packet, id);
        case ControlFrameKind::Reply:
            return DecodeReply(packet, id);
        case ControlFrameKind::Cancel:
            if (packet.size() != kControlHeaderBytes) {
                return std::nullopt;
            }
            return ControlCancelFrame{id};
    }
    return std::nullopt;
}

bool IsControlDeviceName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

std::filesystem::path ControlSocketPath(const std::filesystem::path& folder, std::string_view name) {
    return folder / (std::string(name) + ".ctl");
}

ControlReceived ReceiveControlPacket(int fd) {
    ControlReceived received;
    // One byte more than the largest frame: MSG_TRUNC then tells a longer packet by its length.
    received.Packet.resize(kControlMaxFrameBytes + 1);
    ssize_t length = 0;
    do {
        length = ::recv(fd, received.Packet.data(), received.Packet.size(), MSG_DONTWAIT | MSG_TRUNC);
    } while (length < 0 && errno == EINTR);
    if (length < 0) {
        received.Errno = errno;
        received.What = errno == EAGAIN || errno == EWOULDBLOCK ? ControlReceiveKind::WouldBlock
                        : errno == ECONNRESET                   ? ControlReceiveKind::Closed
                                                                : ControlReceiveKind::Failed;
        received.Packet.clear();
        return received;
    }
    if (length == 0) {
        received.What = ControlReceiveKind::Closed;
        received.Packet.clear();
        return received;
    }
    if (static_cast<std::size_t>(length) > kControlMaxFrameBytes) {
        received.What = ControlReceiveKind::TooLarge;
        received.Packet.clear();
        return received;
    }
    received.Packet.resize(static_cast<std::size_t>(length));
    received.What = ControlReceiveKind::Packet;
    return received;
}

int SendControlPacket(int fd, std::span<const std::uint8_t> packet, bool nonBlocking) {
    const int flags = MSG_NOSIGNAL | (nonBlocking ? MSG_DONTWAIT : 0);
    ssize_t sent = 0;
    do {
        sent = ::send(fd, packet.data(), packet.size(), flags);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0) {
        return errno;
    }
    return static_cast<std::size_t>(sent) == packet.size() ? 0 : EMSGSIZE;
}

}  // namespace duruz::platform
