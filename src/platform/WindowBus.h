#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace duruz::platform {

// A window message as it crosses between windows (of this process or another).
struct WindowMessage {
    std::uint32_t Msg = 0;
    std::uint64_t WParam = 0;
    std::int64_t LParam = 0;
};

// What a window's owner is asked to do by ShowWindow/SetForegroundWindow of another process.
enum class WindowRequest : std::uint32_t { Show = 1, SetForeground = 2 };

// SW_* values used with ShowWindow.
inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_SHOW = 5;

// A window as found by its class: enough to address it; not owned.
struct WindowHandle {
    std::string ClassName;
    bool operator==(const WindowHandle&) const = default;
};

struct WindowHandlers {
    // Runs on the owner's loop thread for every posted or sent message; the result is the reply
    // of a send (ignored for a post).
    std::function<std::int64_t(const WindowMessage&)> OnMessage;
    // ShowWindow (with its show command) and SetForegroundWindow asked by a peer.
    std::function<void(WindowRequest, int showCommand)> OnRequest;
};

// Hidden windows registered by class name, reachable from any process of the same user.
class WindowBus {
public:
    // The window of one class owned by this process; unregistered when destroyed.
    class Registration {
    public:
        virtual ~Registration() = default;
        // Never fails.
        [[nodiscard]] virtual WindowHandle Handle() const = 0;
    };

    virtual ~WindowBus() = default;

    // Owns the class; throws std::runtime_error when a live window of that class exists.
    // A class left behind by a process that died is taken over.
    [[nodiscard]] virtual std::unique_ptr<Registration> RegisterWindow(const std::string& className,
                                                                       WindowHandlers handlers) = 0;

    // A live window of that class; none when there is none or it cannot be reached.
    [[nodiscard]] virtual std::optional<WindowHandle> FindWindow(const std::string& className) = 0;

    // Queues the message for the window; false when it cannot be delivered.
    virtual bool PostMessage(const WindowHandle& window, const WindowMessage& message) = 0;
    // Delivers the message and waits for the handler's result; none when it cannot be delivered.
    // A send of the loop's thread serves, while it waits, the sends addressed to that thread's
    // windows (so windows that send to each other from their handlers do not wait for ever);
    // posted messages wait for the loop. A send of the loop's thread to another process gives up
    // (none) once the loop is asked to quit, so that a window that never answers cannot hold the
    // program's end.
    virtual std::optional<std::int64_t> SendMessage(const WindowHandle& window, const WindowMessage& message) = 0;

    // False when the request cannot be delivered; the owner's handling is not waited for.
    virtual bool ShowWindow(const WindowHandle& window, int showCommand) = 0;
    virtual bool SetForegroundWindow(const WindowHandle& window) = 0;
};

}  // namespace duruz::platform
