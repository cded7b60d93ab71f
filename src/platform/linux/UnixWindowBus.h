#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/MessageLoop.h"
#include "platform/WindowBus.h"

namespace duruz::platform {

class UnixBusState;

// Windows as Unix-domain sockets: the owner of a class listens on `<runtime>/<CLASS>.sock`
// (SOCK_SEQPACKET, one 32-byte frame per packet) and serves its peers on its message loop.
// Only peers of the same user are served, and a sender only talks to an owner of its own user.
// A socket left by a dead process refuses connections; it counts as no window and is replaced
// by the next registration of its class. Class names compare without case.
//
// Senders keep one connection per class for posts, so the posts of one sender arrive in order.
// A send uses a connection of its own and waits for the reply without a time-out, like the
// window manager's; it gives up when the owner goes away. Like the window manager, a send of the
// loop's thread serves, while it waits, the sends addressed to this bus's windows (whose handlers
// may send again, to any depth), so two owners whose handlers send to each other do not wait for
// ever; posts and requests that arrive meanwhile wait, in their order, for the loop. It also
// serves the loop's urgent watches (MessageLoop::WatchReadableUrgently: a termination signal), and
// gives up, with none, once the loop is asked to quit, before the send or by a handler it
// serves (a Quit of another thread is seen at the next handle served). A send of another
// thread serves nothing while it waits. Windows of this bus are reached without the
// socket: a post through the loop, a send as a direct call (or, from another thread, a call
// synchronized with the loop).
class UnixWindowBus final : public WindowBus {
public:
    // Sockets in RuntimeDir(). The loop must outlive the bus and every registration; the bus is
    // created, and its windows registered, on the loop's thread.
    explicit UnixWindowBus(MessageLoop& loop);
    UnixWindowBus(MessageLoop& loop, std::filesystem::path socketDir);
    ~UnixWindowBus() override;
    UnixWindowBus(const UnixWindowBus&) = delete;
    UnixWindowBus& operator=(const UnixWindowBus&) = delete;

    // Throws std::invalid_argument for a class name that cannot be a socket name.
    [[nodiscard]] std::unique_ptr<Registration> RegisterWindow(const std::string& className,
                                                               WindowHandlers handlers) override;
    [[nodiscard]] std::optional<WindowHandle> FindWindow(const std::string& className) override;
    bool PostMessage(const WindowHandle& window, const WindowMessage& message) override;
    std::optional<std::int64_t> SendMessage(const WindowHandle& window, const WindowMessage& message) override;
    bool ShowWindow(const WindowHandle& window, int showCommand) override;
    bool SetForegroundWindow(const WindowHandle& window) override;

    // Where the socket of a class lives (the name upper-cased); none for a name that cannot be
    // one: empty, ".", "..", with '/' or NUL, or too long for a socket address.
    [[nodiscard]] std::optional<std::filesystem::path> SocketPath(const std::string& className) const;

private:
    std::shared_ptr<UnixBusState> state_;
};

}  // namespace duruz::platform
