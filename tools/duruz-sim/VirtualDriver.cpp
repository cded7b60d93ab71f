#include "VirtualDriver.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "ClientVerbs.h"
#include "platform/HexText.h"
#include "platform/WinError.h"
#include "platform/posix/UnixSocket.h"

namespace duruz::sim {

using platform::ControlCancelFrame;
using platform::ControlReceived;
using platform::ControlReceiveKind;
using platform::ControlReplyFrame;
using platform::ControlRequestFrame;
using platform::UniqueFd;

namespace {

constexpr int kPacketsPerWake = 64;  // one busy client cannot starve the others
constexpr int kAcceptsPerWake = 16;
constexpr int kListenBacklog = 16;

std::string CodeText(std::uint32_t code) {
    char text[11];
    std::snprintf(text, sizeof(text), "0x%08x", code);
    return text;
}

// The status of a request the driver answers at once.
std::uint32_t StatusOf(const ControlRequestFrame& request) {
    switch (request.Code) {
        case VirtualDriver::kCpiUnitCode:
            return request.Input.size() == VirtualDriver::kCpiUnitLength ? platform::ERROR_SUCCESS
                                                                         : platform::ERROR_INVALID_PARAMETER;
        case VirtualDriver::kCurrentCpiCode:
            return request.Input.size() == VirtualDriver::kCurrentCpiLength ? platform::ERROR_SUCCESS
                                                                            : platform::ERROR_INVALID_PARAMETER;
        default:
            return platform::ERROR_SUCCESS;
    }
}

bool SomeoneAnswersAt(const std::filesystem::path& path) {
    const UniqueFd probe(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    return probe && platform::ConnectUnixSocket(probe.Get(), path) == 0;
}

enum class DriverSwitch : std::uint8_t { Off = 0, On = 1 };

}  // namespace

VirtualDriver::VirtualDriver(SimServer& server, platform::MessageLoop& loop, SimLog& log,
                             std::filesystem::path socketPath)
    : server_(server), loop_(loop), log_(log), socketPath_(std::move(socketPath)) {
    Listen();
    for (const SimVerb verb : {SimVerb::DriverSwitch, SimVerb::DriverFeed}) {
        server_.RegisterVerb(verb, [this](SimServer::PeerId peer, const SimFrame& request) { Script(peer, request); });
    }
}

VirtualDriver::~VirtualDriver() {
    StopListening();
    clients_.clear();
}

void VirtualDriver::Listen() {
    const auto address = platform::UnixSocketAddress(socketPath_);
    if (!address) {
        throw std::runtime_error("driver socket path too long: " + socketPath_.string());
    }
    if (SomeoneAnswersAt(socketPath_)) {
        throw std::runtime_error("a driver already answers at " + socketPath_.string());
    }
    ::unlink(socketPath_.c_str());  // left by a server that died
    UniqueFd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd || ::bind(fd.Get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) != 0 ||
        ::listen(fd.Get(), kListenBacklog) != 0) {
        throw std::runtime_error("cannot serve the driver at " + socketPath_.string() + ": " + std::strerror(errno));
    }
    listener_ = std::move(fd);
    listenWatch_ = loop_.WatchReadable(listener_.Get(), [this] { AcceptClients(); });
}

// The driver goes: no one can open it, and every open handle is cut off.
void VirtualDriver::StopListening() {
    if (!listener_) {
        return;
    }
    listenWatch_.reset();
    listener_.Reset();
    ::unlink(socketPath_.c_str());
    std::vector<ClientId> open;
    for (const auto& [id, client] : clients_) {
        open.push_back(id);
    }
    for (const ClientId id : open) {
        CloseClient(id);
    }
}

void VirtualDriver::AcceptClients() {
    for (int i = 0; i < kAcceptsPerWake; ++i) {
        UniqueFd fd(::accept4(listener_.Get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (!fd) {
            return;
        }
        if (!platform::PeerIsSameUser(fd.Get()) || clients_.size() >= kMaxClients) {
            continue;  // closing it turns the client away
        }
        const ClientId id = nextClient_++;
        Client client;
        client.Watch = loop_.WatchReadable(fd.Get(), [this, id] { ServeClient(id); });
        client.Fd = std::move(fd);
        clients_.emplace(id, std::move(client));
    }
}

void VirtualDriver::ServeClient(ClientId id) {
    for (int i = 0; i < kPacketsPerWake; ++i) {
        const auto found = clients_.find(id);
        if (found == clients_.end() || found->second.Closing) {
            return;
        }
        const ControlReceived received = platform::ReceiveControlPacket(found->second.Fd.Get());
        switch (received.What) {
            case ControlReceiveKind::WouldBlock:
                return;
            case ControlReceiveKind::Closed:
                CloseClient(id);
                return;
            case ControlReceiveKind::TooLarge:
            case ControlReceiveKind::Failed:
                DropClient(id, "control frame too large or unreadable");
                return;
            case ControlReceiveKind::Packet:
                break;
        }
        const auto frame = platform::DecodeControlFrame(received.Packet);
        if (const auto* request = frame ? std::get_if<ControlRequestFrame>(&*frame) : nullptr) {
            Take(id, *request);
        } else if (const auto* cancel = frame ? std::get_if<ControlCancelFrame>(&*frame) : nullptr) {
            Take(id, *cancel);
        } else {
            DropClient(id, "malformed control frame");
            return;
        }
    }
}

void VirtualDriver::Take(ClientId client, const ControlRequestFrame& request) {
    const std::string input = platform::HexBytes(request.Input);
    const std::string args = CodeText(request.Code) + (input.empty() ? "" : " " + input);
    if (request.Code != kMonitorReadCode) {
        const std::uint32_t status = StatusOf(request);
        log_.Append("ioctl", status == platform::ERROR_SUCCESS ? args : args + " failed " + std::to_string(status));
        Answer(client, ControlReplyFrame{request.Id, status, {}});
        return;
    }
    log_.Append("ioctl", args);
    const bool known = std::any_of(pendingReads_.begin(), pendingReads_.end(), [&](const PendingRead& read) {
        return read.Client == client && read.Id == request.Id;
    });
    if (known) {
        DropClient(client, "control request id in use");
        return;
    }
    const PendingRead read{client, request.Id, request.OutputCapacity};
    if (!fed_.empty()) {
        const std::vector<std::uint8_t> bytes = std::move(fed_.front());
        fed_.pop_front();
        CompleteRead(read, bytes);
    } else if (pendingReads_.size() >= kMaxPendingReads) {
        Answer(client, ControlReplyFrame{request.Id, platform::ERROR_BUSY, {}});
    } else {
        pendingReads_.push_back(read);
    }
}

void VirtualDriver::Take(ClientId client, const ControlCancelFrame& cancel) {
    const auto found = std::find_if(pendingReads_.begin(), pendingReads_.end(), [&](const PendingRead& read) {
        return read.Client == client && read.Id == cancel.Id;
    });
    if (found == pendingReads_.end()) {
        return;  // answered already
    }
    const PendingRead read = *found;
    pendingReads_.erase(found);
    Answer(client, ControlReplyFrame{read.Id, platform::ERROR_OPERATION_ABORTED, {}});
}

std::uint32_t VirtualDriver::Feed(std::vector<std::uint8_t> bytes) {
    if (bytes.size() > platform::kControlMaxBufferBytes) {
        return platform::ERROR_INVALID_PARAMETER;
    }
    log_.Append("driver-feed", platform::HexBytes(bytes));
    if (!pendingReads_.empty()) {
        const PendingRead read = pendingReads_.front();
        pendingReads_.pop_front();
        CompleteRead(read, bytes);
        return platform::ERROR_SUCCESS;
    }
    if (fed_.size() >= kMaxQueuedFeeds) {
        return platform::ERROR_BUSY;
    }
    fed_.push_back(std::move(bytes));
    return platform::ERROR_SUCCESS;
}

void VirtualDriver::CompleteRead(const PendingRead& read, std::span<const std::uint8_t> bytes) {
    // Never more than the read can take: a client drops a driver that sends more.
    const std::size_t count = std::min<std::size_t>(bytes.size(), read.Capacity);
    const std::uint32_t status = count < bytes.size() ? platform::ERROR_MORE_DATA : platform::ERROR_SUCCESS;
    Answer(read.Client, ControlReplyFrame{read.Id, status,
                                          std::vector<std::uint8_t>(
                                              bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(count))});
}

void VirtualDriver::Answer(ClientId client, const ControlReplyFrame& reply) {
    const auto found = clients_.find(client);
    const auto packet = platform::EncodeControlFrame(reply);
    if (found == clients_.end() || found->second.Closing || !packet) {
        return;
    }
    if (platform::SendControlPacket(found->second.Fd.Get(), *packet, true) != 0) {
        DropClient(client, "does not take its replies");
    }
}

void VirtualDriver::DropClient(ClientId client, std::string_view reason) {
    log_.Append("driver-client-dropped", reason);
    CloseClient(client);
}

void VirtualDriver::CloseClient(ClientId id) {
    const auto found = clients_.find(id);
    if (found == clients_.end() || found->second.Closing) {
        return;
    }
    std::erase_if(pendingReads_, [id](const PendingRead& read) { return read.Client == id; });
    // The client may be closed from inside its own watch: cut it off now (it sees the end at
    // once), free it after.
    found->second.Closing = true;
    ::shutdown(found->second.Fd.Get(), SHUT_RDWR);
    loop_.Post([this, id, alive = std::weak_ptr<bool>(alive_)] {
        if (alive.lock()) {
            clients_.erase(id);
        }
    });
}

void VirtualDriver::Script(SimServer::PeerId peer, const SimFrame& request) {
    std::uint32_t status = platform::ERROR_SUCCESS;
    if (request.Verb == SimVerb::DriverFeed) {
        status = Feed(request.Payload);
    } else if (request.Payload.size() == 1 && request.Payload[0] <= 1) {
        const bool on = request.Payload[0] == static_cast<std::uint8_t>(DriverSwitch::On);
        if (on && !listener_) {
            try {
                Listen();
            } catch (const std::exception& e) {
                log_.Append("driver-failed", e.what());
                status = platform::ERROR_GEN_FAILURE;
            }
        } else if (!on) {
            StopListening();
        }
        log_.Append(on ? "driver-on" : "driver-off", "");
    } else {
        server_.Drop(peer, "bad driver request");
        return;
    }
    server_.Reply(peer, SimFrame{request.Verb, status, {}});
}

SimFrame DriverVerbRequest(std::span<const std::string> args) {
    if (args.size() == 1 && (args[0] == "on" || args[0] == "off")) {
        const auto value = args[0] == "on" ? DriverSwitch::On : DriverSwitch::Off;
        return SimFrame{SimVerb::DriverSwitch, 0, {static_cast<std::uint8_t>(value)}};
    }
    if (args.size() >= 2 && args[0] == "feed") {
        constexpr std::string_view kSeparators = " :-";
        std::string text;
        for (const std::string& arg : args.subspan(1)) {
            text += arg;
            text += ' ';
        }
        auto bytes = platform::ParseHexBytes(text, kSeparators);
        if (!bytes) {
            throw UsageError("driver feed: give whole bytes in hex");
        }
        if (bytes->size() > platform::kControlMaxBufferBytes) {
            throw UsageError("driver feed: at most " + std::to_string(platform::kControlMaxBufferBytes) + " bytes");
        }
        return SimFrame{SimVerb::DriverFeed, 0, std::move(*bytes)};
    }
    throw UsageError("driver takes on, off or feed HEX");
}

std::string DriverVerbRefusal(std::uint32_t status) {
    switch (status) {
        case platform::ERROR_BUSY:
            return "too many fed buffers wait for a read (error 170)";
        case platform::ERROR_GEN_FAILURE:
            return "the driver's socket cannot be made (see duruz-sim log)";
        default:
            return "the driver refused (error " + std::to_string(status) + ")";
    }
}

}  // namespace duruz::sim
