#include "platform/sim/InProcessWindowBus.h"

#include <atomic>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <utility>

#include "platform/Event.h"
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

    // On the owner's thread the handler runs at once; from another thread the caller waits
    // until the owner's loop has run it.
    std::optional<std::int64_t> Send(const WindowMessage& message) {
        std::optional<std::int64_t> result;
        const auto call = [&] {
            if (IsOpen()) {
                result = handlers_.OnMessage ? handlers_.OnMessage(message) : 0;
            }
        };
        if (std::this_thread::get_id() == loopThread_) {
            call();
        } else {
            ManualResetEvent never;
            loop_.Synchronize(call, never);
        }
        return result;
    }

private:
    MessageLoop& loop_;
    const std::thread::id loopThread_;
    const WindowHandlers handlers_;
    std::atomic<bool> open_{true};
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
    InProcessRegistration(std::shared_ptr<InProcessWindowWorld> world,
                          std::shared_ptr<InProcessWindow> window, std::string key)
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

std::optional<std::int64_t> InProcessWindowBus::SendMessage(const WindowHandle& window,
                                                            const WindowMessage& message) {
    const auto target = Target(window.ClassName);
    return target ? target->Send(message) : std::nullopt;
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
