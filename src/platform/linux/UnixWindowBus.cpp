#include "platform/linux/UnixWindowBus.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <stdexcept>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "platform/Event.h"
#include "platform/Text.h"
#include "platform/linux/RuntimeDir.h"
#include "platform/linux/UniqueFd.h"
#include "platform/linux/UnixSocket.h"
#include "platform/linux/WindowBusFrame.h"

namespace duruz::platform {
namespace {

// At most this many frames of one peer, and connections, are taken per wake-up, so one busy
// peer cannot starve the others or the rest of the loop.
constexpr int kFramesPerWake = 64;
constexpr int kAcceptsPerWake = 16;
// Beyond this many connections an owner turns new ones away.
constexpr std::size_t kMaxPeers = 256;

// Serialises registrations and unregistrations in one socket folder, so that two processes
// replacing the same stale socket cannot unlink each other's fresh one. Best effort: without
// the lock the checks below still hold for everything but that race.
class FolderLock {
public:
    explicit FolderLock(const std::filesystem::path& dir)
        : fd_(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (fd_) {
            while (::flock(fd_.Get(), LOCK_EX) != 0 && errno == EINTR) {
            }
        }
    }

private:
    UniqueFd fd_;  // closing it releases the lock
};

enum class Reach { Connected, Busy, Absent };

struct Connection {
    Reach reach = Reach::Absent;
    UniqueFd fd;
};

// A non-blocking connection to a class's owner. Busy: the owner lives but its backlog is full.
// Absent: no socket, a dead one (ECONNREFUSED), or an owner of another user.
Connection ConnectNonBlocking(const std::filesystem::path& path) {
    UniqueFd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd) {
        return {};
    }
    if (ConnectUnixSocket(fd.Get(), path) != 0) {
        return {errno == EAGAIN ? Reach::Busy : Reach::Absent, UniqueFd()};
    }
    if (!PeerIsSameUser(fd.Get())) {
        return {};
    }
    return {Reach::Connected, std::move(fd)};
}

// True while nothing came back on a post connection: the owner writes nothing to it, so
// anything readable means a hang-up.
bool IsQuiet(const UniqueFd& fd) {
    pollfd entry{fd.Get(), POLLIN, 0};
    return ::poll(&entry, 1, 0) == 0;
}

bool SendAll(int fd, const BusFrameBytes& bytes, int flags) {
    ssize_t sent = 0;
    do {
        sent = ::send(fd, bytes.data(), bytes.size(), flags | MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    return sent == static_cast<ssize_t>(bytes.size());
}

// One received packet, one byte longer than a frame so that a long packet shows as too long.
using PacketBuffer = std::array<std::uint8_t, kBusFrameSize + 1>;

// The window of one class owned by this process: its listening socket and connected peers.
// Lives on the loop's thread; only IsOpen is read from other threads.
class Owner : public std::enable_shared_from_this<Owner> {
public:
    Owner(MessageLoop& loop, std::filesystem::path socketPath, WindowHandlers handlers)
        : loop_(loop), socketPath_(std::move(socketPath)), handlers_(std::move(handlers)) {}

    Owner(const Owner&) = delete;
    Owner& operator=(const Owner&) = delete;

    void Listen(UniqueFd listenFd) {
        struct stat info {};
        if (::stat(socketPath_.c_str(), &info) == 0) {
            socketDevice_ = info.st_dev;
            socketInode_ = info.st_ino;
        }
        listener_ = std::make_unique<Listener>();
        listener_->fd = std::move(listenFd);
        listener_->watch = loop_.WatchReadable(listener_->fd.Get(), [weak = weak_from_this()] {
            if (const auto self = weak.lock()) {
                self->AcceptPeers();
            }
        });
    }

    [[nodiscard]] bool IsOpen() const { return open_.load(); }

    // Removes the socket (unless a successor already replaced it) and lets every peer go.
    void Close() {
        if (!open_.exchange(false)) {
            return;
        }
        UnlinkOwnSocket();
        // The loop copes with a watch that goes away inside its own callback; a peer whose
        // frame is being handled stays connected until that handler returns, so a send is still
        // answered.
        listener_.reset();
        for (const auto& peer : peers_) {
            peer->dropped = true;
        }
        peers_.clear();
    }

    void DeliverPost(const WindowMessage& message) {
        if (handlers_.OnMessage) {
            handlers_.OnMessage(message);
        }
    }

    std::int64_t DeliverSend(const WindowMessage& message) {
        return handlers_.OnMessage ? handlers_.OnMessage(message) : 0;
    }

    void DeliverRequest(WindowRequest request, int showCommand) {
        if (handlers_.OnRequest) {
            handlers_.OnRequest(request, showCommand);
        }
    }

private:
    struct Listener {
        UniqueFd fd;
        std::unique_ptr<MessageLoop::Watch> watch;  // destroyed before the descriptor closes
    };
    struct Peer {
        UniqueFd fd;
        std::unique_ptr<MessageLoop::Watch> watch;
        bool dropped = false;
    };

    void AcceptPeers() {
        for (int i = 0; i < kAcceptsPerWake && open_; ++i) {
            UniqueFd fd(::accept4(listener_->fd.Get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
            if (!fd) {
                if (errno == EINTR || errno == ECONNABORTED) {
                    continue;
                }
                return;
            }
            if (!PeerIsSameUser(fd.Get()) || peers_.size() >= kMaxPeers) {
                continue;  // refused: the descriptor closes here
            }
            auto peer = std::make_shared<Peer>();
            peer->fd = std::move(fd);
            peer->watch = loop_.WatchReadable(
                peer->fd.Get(), [weak = weak_from_this(), weakPeer = std::weak_ptr<Peer>(peer)] {
                    const auto self = weak.lock();
                    const auto current = weakPeer.lock();
                    if (self && current) {
                        self->ServePeer(current);
                    }
                });
            peers_.push_back(std::move(peer));
        }
    }

    // Frames are taken one at a time and handled at once: a handler that processes messages
    // re-entrantly then handles this peer's next frame after the current one, never before.
    void ServePeer(const std::shared_ptr<Peer>& peer) {
        for (int i = 0; i < kFramesPerWake; ++i) {
            if (peer->dropped || !open_) {
                return;
            }
            PacketBuffer buffer{};
            const ssize_t received = ::recv(peer->fd.Get(), buffer.data(), buffer.size(), MSG_DONTWAIT);
            if (received < 0) {
                if (errno == EINTR) {
                    continue;
                }
                if (errno != EAGAIN && errno != EWOULDBLOCK) {
                    Drop(peer);
                }
                return;
            }
            // Zero bytes is a hang-up; a short, long or unknown frame ends the peer too.
            const auto frame = DecodeBusFrame(std::span(buffer).first(static_cast<std::size_t>(received)));
            if (!frame || !IsBusRequest(frame->Kind)) {
                Drop(peer);
                return;
            }
            Dispatch(peer, *frame);
        }
    }

    void Dispatch(const std::shared_ptr<Peer>& peer, const BusFrame& frame) {
        switch (frame.Kind) {
            case BusFrameKind::Post:
                DeliverPost(frame.Message);
                break;
            case BusFrameKind::Send: {
                std::int64_t result = 0;
                try {
                    result = DeliverSend(frame.Message);
                } catch (...) {
                    Reply(peer, frame, 0);  // the sender must not wait for ever on our failure
                    throw;
                }
                Reply(peer, frame, result);
                break;
            }
            case BusFrameKind::Show:
                DeliverRequest(WindowRequest::Show,
                               static_cast<int>(static_cast<std::int64_t>(frame.Message.WParam)));
                break;
            case BusFrameKind::Foreground:
                DeliverRequest(WindowRequest::SetForeground, 0);
                break;
            case BusFrameKind::Reply:
                break;
        }
    }

    void Reply(const std::shared_ptr<Peer>& peer, const BusFrame& request, std::int64_t result) {
        BusFrame reply{BusFrameKind::Reply, request.Sequence, request.Message};
        reply.Message.LParam = result;
        if (!SendAll(peer->fd.Get(), EncodeBusFrame(reply), MSG_DONTWAIT)) {
            Drop(peer);  // gone, or not reading its replies
        }
    }

    void Drop(const std::shared_ptr<Peer>& peer) {
        if (peer->dropped) {
            return;
        }
        peer->dropped = true;
        // Shut down at once: the descriptor itself closes when the last reference goes, which
        // may be the callback still running on it.
        ::shutdown(peer->fd.Get(), SHUT_RDWR);
        std::erase(peers_, peer);
    }

    void UnlinkOwnSocket() {
        const FolderLock lock(socketPath_.parent_path());
        struct stat info {};
        if (::stat(socketPath_.c_str(), &info) == 0 && info.st_dev == socketDevice_ &&
            info.st_ino == socketInode_) {
            ::unlink(socketPath_.c_str());
        }
    }

    MessageLoop& loop_;
    std::filesystem::path socketPath_;
    WindowHandlers handlers_;
    dev_t socketDevice_ = 0;
    ino_t socketInode_ = 0;
    std::unique_ptr<Listener> listener_;
    std::vector<std::shared_ptr<Peer>> peers_;
    std::atomic<bool> open_{true};
};

}  // namespace

class UnixBusState {
public:
    UnixBusState(MessageLoop& ownerLoop, std::filesystem::path socketDir)
        : loop(ownerLoop), dir(std::move(socketDir)), loopThread(std::this_thread::get_id()) {}

    MessageLoop& loop;
    const std::filesystem::path dir;
    const std::thread::id loopThread;
    std::atomic<std::uint32_t> nextSequence{1};

    std::mutex mutex;
    std::map<std::string, std::weak_ptr<Owner>> localOwners;  // by upper-case class
    std::map<std::string, UniqueFd> postConnections;            // by upper-case class

    std::shared_ptr<Owner> LocalOwner(const std::string& key) {
        const std::lock_guard lock(mutex);
        const auto found = localOwners.find(key);
        if (found == localOwners.end()) {
            return nullptr;
        }
        auto owner = found->second.lock();
        return owner && owner->IsOpen() ? owner : nullptr;
    }
};

namespace {

class SocketRegistration final : public WindowBus::Registration {
public:
    SocketRegistration(std::shared_ptr<UnixBusState> state, std::shared_ptr<Owner> owner,
                       std::string key)
        : state_(std::move(state)), owner_(std::move(owner)), key_(std::move(key)) {}

    ~SocketRegistration() override {
        owner_->Close();
        const std::lock_guard lock(state_->mutex);
        const auto found = state_->localOwners.find(key_);
        if (found != state_->localOwners.end() && found->second.lock() == owner_) {
            state_->localOwners.erase(found);
        }
    }
    SocketRegistration(const SocketRegistration&) = delete;
    SocketRegistration& operator=(const SocketRegistration&) = delete;

    [[nodiscard]] WindowHandle Handle() const override { return {key_}; }

private:
    std::shared_ptr<UnixBusState> state_;
    std::shared_ptr<Owner> owner_;
    std::string key_;
};

}  // namespace

UnixWindowBus::UnixWindowBus(MessageLoop& loop) : UnixWindowBus(loop, RuntimeDir()) {}

UnixWindowBus::UnixWindowBus(MessageLoop& loop, std::filesystem::path socketDir)
    : state_(std::make_shared<UnixBusState>(loop, std::move(socketDir))) {}

UnixWindowBus::~UnixWindowBus() = default;

std::optional<std::filesystem::path> UnixWindowBus::SocketPath(const std::string& className) const {
    if (className.empty() || className == "." || className == ".." ||
        className.find_first_of(std::string_view("/\0", 2)) != std::string::npos) {
        return std::nullopt;
    }
    auto path = state_->dir / (ToUpperAscii(className) + ".sock");
    if (path.string().size() >= sizeof(sockaddr_un::sun_path)) {
        return std::nullopt;
    }
    return path;
}

std::unique_ptr<WindowBus::Registration> UnixWindowBus::RegisterWindow(const std::string& className,
                                                                       WindowHandlers handlers) {
    const auto path = SocketPath(className);
    if (!path) {
        throw std::invalid_argument("invalid window class name: '" + className + "'");
    }
    const std::string key = ToUpperAscii(className);
    const auto taken = [&] { return std::runtime_error("a window of class " + key + " exists"); };
    const auto failed = [&](const char* step) {
        return std::runtime_error("window class " + key + ": " + step + ": " + std::strerror(errno));
    };

    const FolderLock lock(state_->dir);
    if (state_->LocalOwner(key)) {
        throw taken();
    }
    UniqueFd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd) {
        throw failed("socket");
    }
    const sockaddr_un address = *UnixSocketAddress(*path);  // length checked by SocketPath
    const auto bindSocket = [&] {
        return ::bind(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    };
    if (!bindSocket()) {
        if (errno != EADDRINUSE) {
            throw failed("bind");
        }
        if (ConnectNonBlocking(*path).reach != Reach::Absent) {
            throw taken();
        }
        ::unlink(path->c_str());  // left by a process that died
        if (!bindSocket()) {
            throw failed("bind");
        }
    }
    ::chmod(path->c_str(), 0600);
    if (::listen(fd.Get(), SOMAXCONN) != 0) {
        const auto error = failed("listen");
        ::unlink(path->c_str());
        throw error;
    }

    auto owner = std::make_shared<Owner>(state_->loop, *path, std::move(handlers));
    owner->Listen(std::move(fd));
    {
        const std::lock_guard guard(state_->mutex);
        state_->localOwners[key] = owner;
    }
    return std::make_unique<SocketRegistration>(state_, std::move(owner), key);
}

std::optional<WindowHandle> UnixWindowBus::FindWindow(const std::string& className) {
    const auto path = SocketPath(className);
    if (!path) {
        return std::nullopt;
    }
    const std::string key = ToUpperAscii(className);
    if (state_->LocalOwner(key)) {
        return WindowHandle{key};
    }
    const std::lock_guard lock(state_->mutex);
    auto& cached = state_->postConnections[key];
    if (cached && IsQuiet(cached)) {
        return WindowHandle{key};
    }
    auto connection = ConnectNonBlocking(*path);
    cached = std::move(connection.fd);
    if (connection.reach == Reach::Absent) {
        state_->postConnections.erase(key);
        return std::nullopt;
    }
    return WindowHandle{key};
}

namespace {

// Sends a request frame without blocking over a cached connection; one fresh connection is
// tried when the cached one turns out dead (its owner went, perhaps replaced by another).
bool PostFrame(std::map<std::string, UniqueFd>& connections, const std::string& key,
               const std::filesystem::path& path, const BusFrame& frame) {
    const auto bytes = EncodeBusFrame(frame);
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto& connection = connections[key];
        if (!connection) {
            auto fresh = ConnectNonBlocking(path);
            if (fresh.reach != Reach::Connected) {
                connections.erase(key);
                return false;
            }
            connection = std::move(fresh.fd);
        }
        if (SendAll(connection.Get(), bytes, MSG_DONTWAIT)) {
            return true;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            return false;  // the owner is not keeping up: the queue is full
        }
        connections.erase(key);
    }
    return false;
}

// A request that expects no answer: a window of this process gets it through the loop, any
// other one as a frame on the class's post connection.
template <typename Deliver>
bool PostRequest(UnixBusState& state, const std::string& key, const std::filesystem::path& path,
                 const BusFrame& frame, Deliver deliver) {
    if (const auto owner = state.LocalOwner(key)) {
        state.loop.Post([weak = std::weak_ptr<Owner>(owner), deliver = std::move(deliver)] {
            if (const auto target = weak.lock(); target && target->IsOpen()) {
                deliver(*target);
            }
        });
        return true;
    }
    const std::lock_guard lock(state.mutex);
    return PostFrame(state.postConnections, key, path, frame);
}

}  // namespace

bool UnixWindowBus::PostMessage(const WindowHandle& window, const WindowMessage& message) {
    const auto path = SocketPath(window.ClassName);
    if (!path) {
        return false;
    }
    return PostRequest(*state_, ToUpperAscii(window.ClassName), *path, BusFrame{BusFrameKind::Post, 0, message},
                       [message](Owner& owner) { owner.DeliverPost(message); });
}

std::optional<std::int64_t> UnixWindowBus::SendMessage(const WindowHandle& window,
                                                       const WindowMessage& message) {
    const auto path = SocketPath(window.ClassName);
    if (!path) {
        return std::nullopt;
    }
    const std::string key = ToUpperAscii(window.ClassName);
    if (const auto owner = state_->LocalOwner(key)) {
        if (std::this_thread::get_id() == state_->loopThread) {
            return owner->DeliverSend(message);
        }
        std::optional<std::int64_t> result;
        ManualResetEvent never;
        state_->loop.Synchronize(
            [&] {
                if (owner->IsOpen()) {
                    result = owner->DeliverSend(message);
                }
            },
            never);
        return result;
    }

    // A connection of its own, blocking: a send waits for the owner as long as it takes.
    UniqueFd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    if (!fd || ConnectUnixSocket(fd.Get(), *path) != 0 || !PeerIsSameUser(fd.Get())) {
        return std::nullopt;
    }
    const BusFrame request{BusFrameKind::Send, state_->nextSequence.fetch_add(1), message};
    if (!SendAll(fd.Get(), EncodeBusFrame(request), 0)) {
        return std::nullopt;
    }
    for (;;) {
        PacketBuffer buffer{};
        const ssize_t received = ::recv(fd.Get(), buffer.data(), buffer.size(), 0);
        if (received < 0 && errno == EINTR) {
            continue;
        }
        if (received <= 0) {
            return std::nullopt;  // the owner went away before answering
        }
        const auto reply = DecodeBusFrame(std::span(buffer).first(static_cast<std::size_t>(received)));
        if (!reply || reply->Kind != BusFrameKind::Reply || reply->Sequence != request.Sequence) {
            return std::nullopt;
        }
        return reply->Message.LParam;
    }
}

namespace {

BusFrame RequestFrame(WindowRequest request, int showCommand) {
    BusFrame frame;
    frame.Kind = request == WindowRequest::Show ? BusFrameKind::Show : BusFrameKind::Foreground;
    frame.Message.WParam = static_cast<std::uint64_t>(static_cast<std::int64_t>(showCommand));
    return frame;
}

}  // namespace

bool UnixWindowBus::ShowWindow(const WindowHandle& window, int showCommand) {
    const auto path = SocketPath(window.ClassName);
    if (!path) {
        return false;
    }
    return PostRequest(*state_, ToUpperAscii(window.ClassName), *path,
                       RequestFrame(WindowRequest::Show, showCommand),
                       [showCommand](Owner& owner) { owner.DeliverRequest(WindowRequest::Show, showCommand); });
}

bool UnixWindowBus::SetForegroundWindow(const WindowHandle& window) {
    const auto path = SocketPath(window.ClassName);
    if (!path) {
        return false;
    }
    return PostRequest(*state_, ToUpperAscii(window.ClassName), *path,
                       RequestFrame(WindowRequest::SetForeground, 0),
                       [](Owner& owner) { owner.DeliverRequest(WindowRequest::SetForeground, 0); });
}

}  // namespace duruz::platform
