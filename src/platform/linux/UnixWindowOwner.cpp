#include "platform/linux/UnixWindowOwner.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <cerrno>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <utility>

#include "platform/linux/UnixWindowSocket.h"
#include "platform/posix/UnixSocket.h"

namespace duruz::platform::windowbus {
namespace {

// At most this many frames of one peer, and connections, are taken per wake-up, so one busy
// peer cannot starve the others or the rest of the loop.
constexpr int kFramesPerWake = 64;
constexpr int kAcceptsPerWake = 16;
// Beyond this many connections an owner turns new ones away.
constexpr std::size_t kMaxPeers = 256;

}  // namespace

FolderLock::FolderLock(const std::filesystem::path& dir)
    : fd_(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (fd_) {
        while (::flock(fd_.Get(), LOCK_EX) != 0 && errno == EINTR) {
        }
    }
}

struct WindowOwner::Listener {
    UniqueFd fd;
    std::unique_ptr<MessageLoop::Watch> watch;  // destroyed before the descriptor closes
};

struct WindowOwner::Peer {
    UniqueFd fd;
    std::unique_ptr<MessageLoop::Watch> watch;
    bool dropped = false;
    bool busy = false;    // a frame of it is being handled: a waiting send leaves it alone
    bool parked = false;  // its next frame is no send, so a waiting send leaves it to the loop
};

namespace {

// Marks a peer busy while one of its frames is handled, also when the handler throws.
class BusyPeer {
public:
    explicit BusyPeer(bool& busy) : busy_(busy) { busy_ = true; }
    ~BusyPeer() { busy_ = false; }
    BusyPeer(const BusyPeer&) = delete;
    BusyPeer& operator=(const BusyPeer&) = delete;

private:
    bool& busy_;
};

}  // namespace

std::shared_ptr<WindowOwner> WindowOwner::Open(MessageLoop& loop, const std::filesystem::path& socketPath,
                                               const std::string& className, WindowHandlers handlers) {
    const auto taken = [&] { return std::runtime_error("a window of class " + className + " exists"); };
    const auto failed = [&](const char* step) {
        return std::runtime_error("window class " + className + ": " + step + ": " + std::strerror(errno));
    };
    UniqueFd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd) {
        throw failed("socket");
    }
    const sockaddr_un address = *UnixSocketAddress(socketPath);  // the caller checked its length
    const auto bindSocket = [&] {
        return ::bind(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    };
    if (!bindSocket()) {
        if (errno != EADDRINUSE) {
            throw failed("bind");
        }
        if (ConnectNonBlocking(socketPath).reach != Reach::Absent) {
            throw taken();
        }
        ::unlink(socketPath.c_str());  // left by a process that died
        if (!bindSocket()) {
            throw failed("bind");
        }
    }
    ::chmod(socketPath.c_str(), 0600);
    if (::listen(fd.Get(), SOMAXCONN) != 0) {
        const auto error = failed("listen");
        ::unlink(socketPath.c_str());
        throw error;
    }
    auto owner = std::make_shared<WindowOwner>(loop, socketPath, std::move(handlers));
    owner->Listen(std::move(fd));
    return owner;
}

WindowOwner::WindowOwner(MessageLoop& loop, std::filesystem::path socketPath, WindowHandlers handlers)
    : loop_(loop), socketPath_(std::move(socketPath)), handlers_(std::move(handlers)) {}

void WindowOwner::Listen(UniqueFd listenFd) {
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

void WindowOwner::Close() {
    if (!open_.exchange(false)) {
        return;
    }
    UnlinkOwnSocket();
    // The loop copes with a watch that goes away inside its own callback; a peer whose frame is
    // being handled stays connected until that handler returns, so a send is still answered.
    listener_.reset();
    for (const auto& peer : peers_) {
        peer->dropped = true;
    }
    peers_.clear();
}

void WindowOwner::DeliverPost(const WindowMessage& message) {
    if (handlers_.OnMessage) {
        handlers_.OnMessage(message);
    }
}

std::int64_t WindowOwner::DeliverSend(const WindowMessage& message) {
    return handlers_.OnMessage ? handlers_.OnMessage(message) : 0;
}

void WindowOwner::DeliverRequest(WindowRequest request, int showCommand) {
    if (handlers_.OnRequest) {
        handlers_.OnRequest(request, showCommand);
    }
}

void WindowOwner::AcceptPeers() {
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
        peer->watch =
            loop_.WatchReadable(peer->fd.Get(), [weak = weak_from_this(), weakPeer = std::weak_ptr<Peer>(peer)] {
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
void WindowOwner::ServePeer(const std::shared_ptr<Peer>& peer) {
    peer->parked = false;
    for (int i = 0; i < kFramesPerWake; ++i) {
        if (!ServeFrame(peer)) {
            return;
        }
    }
}

// False when the peer had no frame ready, or ended.
bool WindowOwner::ServeFrame(const std::shared_ptr<Peer>& peer) {
    if (peer->dropped || !open_) {
        return false;
    }
    const auto received = ReceiveFrame(peer->fd.Get(), MSG_DONTWAIT);
    if (received.outcome == Received::Outcome::Nothing) {
        return false;
    }
    if (received.outcome == Received::Outcome::End || !IsBusRequest(received.frame.Kind)) {
        Drop(peer);
        return false;
    }
    const BusyPeer busy(peer->busy);
    Dispatch(peer, received.frame);
    return true;
}

void WindowOwner::AddHandlesToServe(std::vector<WaitHandle>& handles) {
    if (!open_) {
        return;
    }
    handles.push_back({listener_->fd.Get(), [self = shared_from_this()] { self->AcceptPeers(); }});
    for (const auto& peer : peers_) {
        if (!peer->busy && !peer->parked) {
            handles.push_back(
                {peer->fd.Get(), [self = shared_from_this(), peer] { self->ServeSendWhileWaiting(peer); }});
        }
    }
}

// Looks at the peer's next frame before taking it: only a send is served now. A handler that
// throws has its sender answered all the same; what it threw goes to the loop to report, so
// that the waiting send goes on.
void WindowOwner::ServeSendWhileWaiting(const std::shared_ptr<Peer>& peer) {
    if (peer->dropped || peer->busy || !open_) {
        return;
    }
    const auto next = ReceiveFrame(peer->fd.Get(), MSG_DONTWAIT | MSG_PEEK);
    if (next.outcome == Received::Outcome::Frame && next.frame.Kind != BusFrameKind::Send &&
        IsBusRequest(next.frame.Kind)) {
        peer->parked = true;
        return;
    }
    try {
        ServeFrame(peer);  // the send, or the end of a peer that hung up or sent garbage
    } catch (...) {
        loop_.Post([error = std::current_exception()] { std::rethrow_exception(error); });
    }
}

void WindowOwner::Dispatch(const std::shared_ptr<Peer>& peer, const BusFrame& frame) {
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
            DeliverRequest(WindowRequest::Show, static_cast<int>(static_cast<std::int64_t>(frame.Message.WParam)));
            break;
        case BusFrameKind::Foreground:
            DeliverRequest(WindowRequest::SetForeground, 0);
            break;
        case BusFrameKind::Reply:
            break;
    }
}

void WindowOwner::Reply(const std::shared_ptr<Peer>& peer, const BusFrame& request, std::int64_t result) {
    BusFrame reply{BusFrameKind::Reply, request.Sequence, request.Message};
    reply.Message.LParam = result;
    if (!SendFrame(peer->fd.Get(), reply, MSG_DONTWAIT)) {
        Drop(peer);  // gone, or not reading its replies
    }
}

void WindowOwner::Drop(const std::shared_ptr<Peer>& peer) {
    if (peer->dropped) {
        return;
    }
    peer->dropped = true;
    // Shut down at once: the descriptor itself closes when the last reference goes, which may be
    // the callback still running on it.
    ::shutdown(peer->fd.Get(), SHUT_RDWR);
    std::erase(peers_, peer);
}

void WindowOwner::UnlinkOwnSocket() {
    const FolderLock lock(socketPath_.parent_path());
    struct stat info {};
    if (::stat(socketPath_.c_str(), &info) == 0 && info.st_dev == socketDevice_ && info.st_ino == socketInode_) {
        ::unlink(socketPath_.c_str());
    }
}

}  // namespace duruz::platform::windowbus
