#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/MessageLoop.h"
#include "platform/WindowBus.h"

namespace duruz::platform {

class InProcessWindow;
class CrossThreadSends;

// The windows of several simulated processes: every bus sharing one world sees the windows
// registered through the others, as processes of one user see each other's windows.
class InProcessWindowWorld {
public:
    InProcessWindowWorld();

    // Owns the class for `owner`; throws std::runtime_error when a live window of it exists.
    void Register(const std::string& key, const std::shared_ptr<InProcessWindow>& owner);
    void Unregister(const std::string& key, const InProcessWindow& owner);
    [[nodiscard]] std::shared_ptr<InProcessWindow> Find(const std::string& key);

    // A send to a window of another thread: waits until the window's loop has run the handler
    // (none when the window is gone), serving meanwhile the sends addressed to windows of the
    // waiting thread, as the socket bus does.
    std::optional<std::int64_t> SendToAnotherThread(const std::shared_ptr<InProcessWindow>& target,
                                                    const WindowMessage& message);

private:
    std::mutex mutex_;
    std::map<std::string, std::weak_ptr<InProcessWindow>> windows_;  // by upper-case class
    std::shared_ptr<CrossThreadSends> sends_;
};

// The window bus within one process, for unit tests: same rules as the socket bus (class names
// without case, one live owner per class, posts through the owner's loop in order, sends as a
// call on the owner's loop thread, a waiting send serving the sends to its own thread's windows)
// without sockets. Each bus stands for one process; Exit ends that process's windows the way its
// death would.
class InProcessWindowBus final : public WindowBus {
public:
    // The bus is created on the thread that runs `loop`.
    explicit InProcessWindowBus(MessageLoop& loop,
                                std::shared_ptr<InProcessWindowWorld> world = std::make_shared<InProcessWindowWorld>());
    ~InProcessWindowBus() override;
    InProcessWindowBus(const InProcessWindowBus&) = delete;
    InProcessWindowBus& operator=(const InProcessWindowBus&) = delete;

    // Throws std::invalid_argument for a name the socket bus refuses too.
    [[nodiscard]] std::unique_ptr<Registration> RegisterWindow(const std::string& className,
                                                               WindowHandlers handlers) override;
    [[nodiscard]] std::optional<WindowHandle> FindWindow(const std::string& className) override;
    bool PostMessage(const WindowHandle& window, const WindowMessage& message) override;
    std::optional<std::int64_t> SendMessage(const WindowHandle& window, const WindowMessage& message) override;
    bool ShowWindow(const WindowHandle& window, int showCommand) override;
    bool SetForegroundWindow(const WindowHandle& window) override;

    // The simulated process dies: each of its windows is gone at once, its registrations
    // become empty shells, and messages still queued for them are dropped.
    void Exit();

    [[nodiscard]] const std::shared_ptr<InProcessWindowWorld>& World() const { return world_; }

private:
    [[nodiscard]] std::shared_ptr<InProcessWindow> Target(const std::string& className) const;

    MessageLoop& loop_;
    std::shared_ptr<InProcessWindowWorld> world_;
    std::mutex mutex_;
    std::vector<std::weak_ptr<InProcessWindow>> ownWindows_;
};

}  // namespace duruz::platform
