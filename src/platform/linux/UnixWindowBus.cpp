#include "platform/linux/UnixWindowBus.h"

#include <sys/un.h>
#include <atomic>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "platform/Event.h"
#include "platform/Text.h"
#include "platform/linux/UnixWindowOwner.h"
#include "platform/linux/UnixWindowSender.h"
#include "platform/posix/RuntimeDir.h"

namespace duruz::platform {

using windowbus::WindowOwner;

class UnixBusState {
public:
    UnixBusState(MessageLoop& ownerLoop, std::filesystem::path socketDir)
        : loop(ownerLoop), dir(std::move(socketDir)), loopThread(std::this_thread::get_id()) {}

    MessageLoop& loop;
    const std::filesystem::path dir;
    const std::thread::id loopThread;
    std::atomic<std::uint32_t> nextSequence{1};
    windowbus::PostConnections postConnections;

    std::mutex mutex;
    std::map<std::string, std::weak_ptr<WindowOwner>> localOwners;  // by upper-case class

    std::shared_ptr<WindowOwner> LocalOwner(const std::string& key) {
        const std::lock_guard lock(mutex);
        const auto found = localOwners.find(key);
        if (found == localOwners.end()) {
            return nullptr;
        }
        auto owner = found->second.lock();
        return owner && owner->IsOpen() ? owner : nullptr;
    }

    // Sends addressed to this bus's windows, which all live on the loop's thread: a send of that
    // thread serves them while it waits, as the window manager serves a waiting thread's windows;
    // and the loop's urgent watches.
    std::vector<windowbus::WaitHandle> HandlesToServe() {
        std::vector<std::shared_ptr<WindowOwner>> owners;
        {
            const std::lock_guard lock(mutex);
            for (const auto& [key, weak] : localOwners) {
                if (auto owner = weak.lock()) {
                    owners.push_back(std::move(owner));
                }
            }
        }
        std::vector<windowbus::WaitHandle> handles;
        for (const auto& owner : owners) {
            owner->AddHandlesToServe(handles);
        }
        // What must not wait behind a blocked handler, such as a termination signal.
        for (ServedHandle& urgent : loop.UrgentHandles()) {
            handles.push_back({static_cast<int>(urgent.Handle), std::move(urgent.Serve)});
        }
        return handles;
    }
};

namespace {

class SocketRegistration final : public WindowBus::Registration {
public:
    SocketRegistration(std::shared_ptr<UnixBusState> state, std::shared_ptr<WindowOwner> owner, std::string key)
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
    std::shared_ptr<WindowOwner> owner_;
    std::string key_;
};

// A request that expects no answer: a window of this process gets it through the loop, any
// other one as a frame on the class's post connection.
template <typename Deliver>
bool PostRequest(UnixBusState& state, const std::string& key, const std::filesystem::path& path, const BusFrame& frame,
                 Deliver deliver) {
    if (const auto owner = state.LocalOwner(key)) {
        state.loop.Post([weak = std::weak_ptr<WindowOwner>(owner), deliver = std::move(deliver)] {
            if (const auto target = weak.lock(); target && target->IsOpen()) {
                deliver(*target);
            }
        });
        return true;
    }
    return state.postConnections.Post(key, path, frame);
}

BusFrame RequestFrame(WindowRequest request, int showCommand) {
    BusFrame frame;
    frame.Kind = request == WindowRequest::Show ? BusFrameKind::Show : BusFrameKind::Foreground;
    frame.Message.WParam = static_cast<std::uint64_t>(static_cast<std::int64_t>(showCommand));
    return frame;
}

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
    const windowbus::FolderLock lock(state_->dir);
    if (state_->LocalOwner(key)) {
        throw std::runtime_error("a window of class " + key + " exists");
    }
    auto owner = WindowOwner::Open(state_->loop, *path, key, std::move(handlers));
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
    if (state_->LocalOwner(key) || state_->postConnections.Reaches(key, *path)) {
        return WindowHandle{key};
    }
    return std::nullopt;
}

bool UnixWindowBus::PostMessage(const WindowHandle& window, const WindowMessage& message) {
    const auto path = SocketPath(window.ClassName);
    if (!path) {
        return false;
    }
    return PostRequest(*state_, ToUpperAscii(window.ClassName), *path, BusFrame{BusFrameKind::Post, 0, message},
                       [message](WindowOwner& owner) { owner.DeliverPost(message); });
}

std::optional<std::int64_t> UnixWindowBus::SendMessage(const WindowHandle& window, const WindowMessage& message) {
    const auto path = SocketPath(window.ClassName);
    if (!path) {
        return std::nullopt;
    }
    const bool onLoopThread = std::this_thread::get_id() == state_->loopThread;
    if (const auto owner = state_->LocalOwner(ToUpperAscii(window.ClassName))) {
        if (onLoopThread) {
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
    const BusFrame request{BusFrameKind::Send, state_->nextSequence.fetch_add(1), message};
    if (!onLoopThread) {
        return windowbus::SendAndWait(*path, request);  // another thread has no windows to serve
    }
    // A loop asked to quit (by a termination signal served meanwhile) waits for no answer.
    return windowbus::SendAndWait(
        *path, request, [state = state_] { return state->HandlesToServe(); },
        [state = state_] { return state->loop.QuitRequested(); });
}

bool UnixWindowBus::ShowWindow(const WindowHandle& window, int showCommand) {
    const auto path = SocketPath(window.ClassName);
    if (!path) {
        return false;
    }
    return PostRequest(*state_, ToUpperAscii(window.ClassName), *path, RequestFrame(WindowRequest::Show, showCommand),
                       [showCommand](WindowOwner& owner) { owner.DeliverRequest(WindowRequest::Show, showCommand); });
}

bool UnixWindowBus::SetForegroundWindow(const WindowHandle& window) {
    const auto path = SocketPath(window.ClassName);
    if (!path) {
        return false;
    }
    return PostRequest(*state_, ToUpperAscii(window.ClassName), *path, RequestFrame(WindowRequest::SetForeground, 0),
                       [](WindowOwner& owner) { owner.DeliverRequest(WindowRequest::SetForeground, 0); });
}

}  // namespace duruz::platform
