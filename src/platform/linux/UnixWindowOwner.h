#pragma once

// The owner's side of the window bus: the listening socket of a class owned by this process,
// its peers, and the frames they send.

#include <sys/types.h>
#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/MessageLoop.h"
#include "platform/WindowBus.h"
#include "platform/linux/UnixWindowSocket.h"
#include "platform/linux/WindowBusFrame.h"
#include "platform/posix/UniqueFd.h"

namespace duruz::platform::windowbus {

// Serialises registrations and unregistrations in one socket folder, so that two processes
// replacing the same stale socket cannot unlink each other's fresh one. Best effort: without
// the lock the checks still hold for everything but that race.
class FolderLock {
public:
    explicit FolderLock(const std::filesystem::path& dir);

private:
    UniqueFd fd_;  // closing it releases the lock
};

// The window of one class owned by this process: its listening socket and connected peers.
// Lives on the loop's thread; only IsOpen is read from other threads.
class WindowOwner : public std::enable_shared_from_this<WindowOwner> {
public:
    // Binds and listens on the class's socket, taking over one left by a process that died, and
    // serves it on the loop. Called with the socket folder locked, for a path that fits a socket
    // address. Throws std::runtime_error when a live owner has the socket, or it cannot be made.
    static std::shared_ptr<WindowOwner> Open(MessageLoop& loop, const std::filesystem::path& socketPath,
                                             const std::string& className, WindowHandlers handlers);

    WindowOwner(MessageLoop& loop, std::filesystem::path socketPath, WindowHandlers handlers);
    WindowOwner(const WindowOwner&) = delete;
    WindowOwner& operator=(const WindowOwner&) = delete;

    [[nodiscard]] bool IsOpen() const { return open_.load(); }

    // Removes the socket (unless a successor already replaced it) and lets every peer go.
    void Close();

    void DeliverPost(const WindowMessage& message);
    std::int64_t DeliverSend(const WindowMessage& message);
    void DeliverRequest(WindowRequest request, int showCommand);

    // What a send of the loop's thread serves while it waits for its answer: new connections, and
    // the sends of peers. Anything else a peer sent stays queued, in its order, for the loop.
    void AddHandlesToServe(std::vector<WaitHandle>& handles);

private:
    struct Listener;
    struct Peer;

    void Listen(UniqueFd listenFd);
    void AcceptPeers();
    void ServePeer(const std::shared_ptr<Peer>& peer);
    bool ServeFrame(const std::shared_ptr<Peer>& peer);
    void ServeSendWhileWaiting(const std::shared_ptr<Peer>& peer);
    void Dispatch(const std::shared_ptr<Peer>& peer, const BusFrame& frame);
    void Reply(const std::shared_ptr<Peer>& peer, const BusFrame& request, std::int64_t result);
    void Drop(const std::shared_ptr<Peer>& peer);
    void UnlinkOwnSocket();

    MessageLoop& loop_;
    std::filesystem::path socketPath_;
    WindowHandlers handlers_;
    dev_t socketDevice_ = 0;
    ino_t socketInode_ = 0;
    std::unique_ptr<Listener> listener_;
    std::vector<std::shared_ptr<Peer>> peers_;
    std::atomic<bool> open_{true};
};

}  // namespace duruz::platform::windowbus
