#include "platform/sim/InProcessWindowBus.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <utility>

#include "platform/Text.h"

namespace duruz::platform {

// One registered window: its handlers run on its owner's loop thread.
class InProcessWindow : public std::enable_shared_from_this<InProcessWindow> {
public:
    InProcessWindow(MessageLoop& loop, std::thread::id loopThread, WindowHandlers handlers)
        : loop_(loop), loopThread_(loopThread), handlers_(std::move(handlers)) {}

    [[nodiscard]] bool IsOpen() const { return open_.load(); }
    void Close() { open_.store(false); }

    void Post(const WindowMessage& message) {
        loop_.Post([weak = weak_from_this(), message] {
            if (const auto self = weak.lock(); self && self->IsOpen() && self->handlers_.OnMessage) {
                self->handlers_.OnMessage(message);
            }
        });
    }

    void Request(WindowRequest request, int showCommand) {
        loop_.Post([weak = weak_from_this(), request, showCommand] {
            if (const auto self = weak.lock(); self && self->IsOpen() && self->handlers_.OnRequest) {
                self->handlers_.OnRequest(request, showCommand);
            }
        });
    }

    [[nodiscard]] bool OnOwnerThread() const { return std::this_thread::get_id() == loopThread_; }

    // The handler's result, called on the owner's thread; none once the window is closed.
    std::optional<std::int64_t> Call(const WindowMessage& message) {
        if (!IsOpen()) {
            return std::nullopt;
        }
        return handlers_.OnMessage ? handlers_.OnMessage(message) : 0;
    }

    void RunOnLoop(std::function<void()> task) { loop_.Post(std::move(task)); }

private:
    MessageLoop& loop_;
    const std::thread::id loopThread_;
    const WindowHandlers handlers_;
    std::atomic<bool> open_{true};
};

// Sends waiting for a window of another thread. Each is queued here and, through a task, on the
// window's loop; whichever takes it first runs it: that loop, or the window's thread while it
// waits for an answer of its own.
class CrossThreadSends : public std::enable_shared_from_this<CrossThreadSends> {
public:
    std::optional<std::int64_t> Send(const std::shared_ptr<InProcessWindow>& target, const WindowMessage& message) {
        const auto pending = std::make_shared<Pending>(target, message);
        {
            const std::lock_guard lock(mutex_);
            queue_.push_back(pending);
        }
        changed_.notify_all();  // the window's thread may be waiting for a send of its own
        // The ticket goes with the task: dropped unrun with its loop, it lets this sender go.
        const auto ticket = std::make_shared<Ticket>(shared_from_this(), pending);
        target->RunOnLoop([ticket] { ticket->Run(); });
        std::unique_lock lock(mutex_);
        while (!pending->done) {
            if (const auto nested = TakeForThisThread()) {
                lock.unlock();
                RunNested(*nested);
                lock.lock();
            } else {
                changed_.wait(lock);
            }
        }
        return pending->result;
    }

private:
    struct Pending {
        Pending(std::shared_ptr<InProcessWindow> window, const WindowMessage& m)
            : target(std::move(window)), message(m) {}
        const std::shared_ptr<InProcessWindow> target;
        const WindowMessage message;
        bool done = false;  // done and result are guarded by the mutex
        std::optional<std::int64_t> result;
    };

    class Ticket {
    public:
        Ticket(std::shared_ptr<CrossThreadSends> sends, std::shared_ptr<Pending> pending)
            : sends_(std::move(sends)), pending_(std::move(pending)) {}
        ~Ticket() {
            if (sends_->Take(*pending_)) {
                sends_->Finish(*pending_, std::nullopt);
            }
        }
        Ticket(const Ticket&) = delete;
        Ticket& operator=(const Ticket&) = delete;

        void Run() {
            if (sends_->Take(*pending_)) {
                sends_->RunHandler(*pending_);
            }
        }

    private:
        std::shared_ptr<CrossThreadSends> sends_;
        std::shared_ptr<Pending> pending_;
    };

    // True for the one caller that takes the send off the queue.
    bool Take(const Pending& pending) {
        const std::lock_guard lock(mutex_);
        return std::erase_if(queue_, [&](const auto& queued) { return queued.get() == &pending; }) > 0;
    }

    // Called with the mutex held: the first send queued for a window of this thread.
    std::shared_ptr<Pending> TakeForThisThread() {
        const auto found = std::find_if(queue_.begin(), queue_.end(),
                                        [](const auto& queued) { return queued->target->OnOwnerThread(); });
        if (found == queue_.end()) {
            return nullptr;
        }
        auto pending = *found;
        queue_.erase(found);
        return pending;
    }

    // The sender is let go also when the handler throws; what it threw goes on to the caller.
    void RunHandler(Pending& pending) {
        try {
            Finish(pending, pending.target->Call(pending.message));
        } catch (...) {
            Finish(pending, std::nullopt);
            throw;
        }
    }

    // A send served while this thread waits: what its handler threw goes to the window's loop to
    // report, so that the waiting send goes on.
    void RunNested(Pending& pending) {
        try {
            RunHandler(pending);
        } catch (...) {
            pending.target->RunOnLoop([error = std::current_exception()] { std::rethrow_exception(error); });
        }
    }

    void Finish(Pending& pending, std::optional<std::int64_t> result) {
        {
            const std::lock_guard lock(mutex_);
            pending.result = result;
            pending.done = true;
        }
        changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::shared_ptr<Pending>> queue_;  // not yet taken, in the order sent
};

namespace {

// The names the socket bus can take, so that a fake never accepts what the real one refuses
// (apart from the socket path's length, which depends on the folder).
bool IsValidClassName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

class InProcessRegistration final : public WindowBus::Registration {
public:
    InProcessRegistration(std::shared_ptr<InProcessWindowWorld> world, std::shared_ptr<InProcessWindow> window,
                          std::string key)
        : world_(std::move(world)), window_(std::move(window)), key_(std::move(key)) {}
    ~InProcessRegistration() override {
        window_->Close();
        world_->Unregister(key_, *window_);
    }
    InProcessRegistration(const InProcessRegistration&) = delete;
    InProcessRegistration& operator=(const InProcessRegistration&) = delete;

    [[nodiscard]] WindowHandle Handle() const override { return {key_}; }

private:
    std::shared_ptr<InProcessWindowWorld> world_;
    std::shared_ptr<InProcessWindow> window_;
    std::string key_;
};

}  // namespace

InProcessWindowWorld::InProcessWindowWorld() : sends_(std::make_shared<CrossThreadSends>()) {}

void InProcessWindowWorld::Register(const std::string& key, const std::shared_ptr<InProcessWindow>& owner) {
    const std::lock_guard lock(mutex_);
    auto& slot = windows_[key];
    if (const auto existing = slot.lock(); existing && existing->IsOpen()) {
        throw std::runtime_error("a window of class " + key + " exists");
    }
    slot = owner;
}

void InProcessWindowWorld::Unregister(const std::string& key, const InProcessWindow& owner) {
    const std::lock_guard lock(mutex_);
    const auto found = windows_.find(key);
    if (found != windows_.end()) {
        const auto current = found->second.lock();
        if (!current || current.get() == &owner) {
            windows_.erase(found);
        }
    }
}

std::shared_ptr<InProcessWindow> InProcessWindowWorld::Find(const std::string& key) {
    const std::lock_guard lock(mutex_);
    const auto found = windows_.find(key);
    if (found == windows_.end()) {
        return nullptr;
    }
    auto window = found->second.lock();
    return window && window->IsOpen() ? window : nullptr;
}

std::optional<std::int64_t> InProcessWindowWorld::SendToAnotherThread(const std::shared_ptr<InProcessWindow>& target,
                                                                      const WindowMessage& message) {
    return sends_->Send(target, message);
}

InProcessWindowBus::InProcessWindowBus(MessageLoop& loop, std::shared_ptr<InProcessWindowWorld> world)
    : loop_(loop), world_(std::move(world)) {
    if (!world_) {
        throw std::invalid_argument("InProcessWindowBus needs a world");
    }
}

InProcessWindowBus::~InProcessWindowBus() = default;

std::unique_ptr<WindowBus::Registration> InProcessWindowBus::RegisterWindow(const std::string& className,
                                                                            WindowHandlers handlers) {
    if (!IsValidClassName(className)) {
        throw std::invalid_argument("invalid window class name: '" + className + "'");
    }
    const std::string key = ToUpperAscii(className);
    auto window = std::make_shared<InProcessWindow>(loop_, std::this_thread::get_id(), std::move(handlers));
    world_->Register(key, window);
    {
        const std::lock_guard lock(mutex_);
        std::erase_if(ownWindows_, [](const auto& weak) { return weak.expired(); });
        ownWindows_.push_back(window);
    }
    return std::make_unique<InProcessRegistration>(world_, std::move(window), key);
}

std::shared_ptr<InProcessWindow> InProcessWindowBus::Target(const std::string& className) const {
    return IsValidClassName(className) ? world_->Find(ToUpperAscii(className)) : nullptr;
}

std::optional<WindowHandle> InProcessWindowBus::FindWindow(const std::string& className) {
    if (!Target(className)) {
        return std::nullopt;
    }
    return WindowHandle{ToUpperAscii(className)};
}

bool InProcessWindowBus::PostMessage(const WindowHandle& window, const WindowMessage& message) {
    const auto target = Target(window.ClassName);
    if (!target) {
        return false;
    }
    target->Post(message);
    return true;
}

std::optional<std::int64_t> InProcessWindowBus::SendMessage(const WindowHandle& window, const WindowMessage& message) {
    const auto target = Target(window.ClassName);
    if (!target) {
        return std::nullopt;
    }
    return target->OnOwnerThread() ? target->Call(message) : world_->SendToAnotherThread(target, message);
}

bool InProcessWindowBus::ShowWindow(const WindowHandle& window, int showCommand) {
    const auto target = Target(window.ClassName);
    if (!target) {
        return false;
    }
    target->Request(WindowRequest::Show, showCommand);
    return true;
}

bool InProcessWindowBus::SetForegroundWindow(const WindowHandle& window) {
    const auto target = Target(window.ClassName);
    if (!target) {
        return false;
    }
    target->Request(WindowRequest::SetForeground, 0);
    return true;
}

void InProcessWindowBus::Exit() {
    std::vector<std::weak_ptr<InProcessWindow>> windows;
    {
        const std::lock_guard lock(mutex_);
        windows.swap(ownWindows_);
    }
    for (const auto& weak : windows) {
        if (const auto window = weak.lock()) {
            window->Close();
        }
    }
}

}  // namespace duruz::platform
