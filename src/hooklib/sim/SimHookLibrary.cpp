// libzoHook-sim.so: the hook library of the simulated world. Its events come from the duruz-sim
// server (hook-key, hook-mouse), or from zoHookSimInject in-process.
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <iostream>
#include <mutex>
#include <thread>

#include "hooklib/core/Export.h"
#include "hooklib/core/HookRegistry.h"
#include "hooklib/sim/ZoHookSim.h"
#include "platform/posix/UniqueFd.h"
#include "platform/sim/SimProtocol.h"

namespace duruz::hooklib {
namespace {

using platform::UniqueFd;
using platform::sim::PayloadReader;
using platform::sim::PayloadWriter;
using platform::sim::SimConnection;
using platform::sim::SimFrame;
using platform::sim::SimReceived;
using platform::sim::SimVerb;

// Generous against loaded test machines: a late callback turns a swallow into a pass.
constexpr std::chrono::milliseconds kCallbackWait{1000};
// How long enabling a kind the server did not have waits for the server to take it, so events
// scripted right after reach the hook. It holds up the enabling thread's loop: kept short.
constexpr std::chrono::milliseconds kRegisterWait{250};

struct ServerEvent {
    std::uint32_t Id = 0;
    HookKind Kind = HookKind::Keyboard;
    std::uint32_t Message = 0;
    std::vector<std::uint8_t> Record;
};

std::optional<ServerEvent> ParseEvent(const SimFrame& frame) {
    PayloadReader reader(frame.Payload);
    const auto id = reader.U32();
    const auto kind = reader.U8();
    const auto message = reader.U32();
    if (!message || *kind > 1) {
        return std::nullopt;
    }
    const auto record = reader.Rest();
    const std::size_t wanted = *kind == 0 ? sizeof(TKBDLLHOOKSTRUCT) : sizeof(MSLLHOOKSTRUCT);
    if (record.size() != wanted) {
        return std::nullopt;
    }
    return ServerEvent{*id, static_cast<HookKind>(*kind), *message, {record.begin(), record.end()}};
}

// The connection to the server while a hook is on: a reader thread takes its frames, a deliverer
// hands events to the hooks one at a time (so a slow callback never holds up the register's
// answer) and sends each verdict back.
class ServerLink {
public:
    ServerLink(SimConnection connection, HookRegistry& registry)
        : connection_(std::move(connection)), registry_(registry), stop_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
        reader_ = std::thread([this] { ReadFrames(); });
        deliverer_ = std::thread([this] { DeliverEvents(); });
    }
    ~ServerLink() {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(stop_.Get(), &one, sizeof(one));
        reader_.join();
        deliverer_.join();
    }
    ServerLink(const ServerLink&) = delete;
    ServerLink& operator=(const ServerLink&) = delete;

    [[nodiscard]] bool Alive() {
        const std::lock_guard lock(mutex_);
        return !closed_;
    }

    // Tells the server the kinds hooked now; frames of one connection are taken in order, so a
    // later register always wins. With wait, waits (at most kRegisterWait) for the answer; false
    // when it did not come or the frame could not be sent.
    bool Register(unsigned mask, bool wait) {
        std::uint64_t wanted = 0;
        {
            const std::lock_guard lock(mutex_);
            wanted = ++registersSent_;
        }
        {
            const std::lock_guard sending(sendMutex_);
            if (!connection_.Send(SimFrame{SimVerb::HookRegister, 0, {static_cast<std::uint8_t>(mask)}})) {
                return false;
            }
        }
        if (!wait) {
            return true;
        }
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kRegisterWait, [&] { return registersAnswered_ >= wanted || closed_; }) &&
               !closed_;
    }

private:
    void ReadFrames() {
        for (;;) {
            pollfd entries[2] = {{stop_.Get(), POLLIN, 0}, {connection_.Handle(), POLLIN, 0}};
            if (::poll(entries, 2, -1) < 0) {
                if (errno == EINTR) {
                    continue;
                }
                break;
            }
            if (entries[0].revents != 0) {
                break;
            }
            SimReceived received = platform::sim::ReceiveSimFrame(connection_.Handle(), std::chrono::milliseconds(0));
            if (received.What == SimReceived::Kind::WouldBlock) {
                continue;
            }
            if (received.What != SimReceived::Kind::Frame || !Take(received.Frame)) {
                break;
            }
        }
        const std::lock_guard lock(mutex_);
        closed_ = true;
        changed_.notify_all();
    }

    // False for a frame out of protocol.
    bool Take(const SimFrame& frame) {
        const std::lock_guard lock(mutex_);
        if (frame.Verb == SimVerb::HookRegister) {
            ++registersAnswered_;
        } else if (frame.Verb == SimVerb::HookEvent) {
            auto event = ParseEvent(frame);
            if (!event) {
                return false;
            }
            events_.push_back(std::move(*event));
        } else {
            return false;
        }
        changed_.notify_all();
        return true;
    }

    void DeliverEvents() {
        for (;;) {
            ServerEvent event;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return stopping_ || !events_.empty(); });
                if (stopping_) {
                    return;
                }
                event = std::move(events_.front());
                events_.pop_front();
            }
            const HookOutcome outcome = registry_.Deliver(event.Kind, event.Message, event.Record);
            const std::uint8_t blocked = outcome == HookOutcome::Swallowed ? 1 : 0;
            const std::lock_guard sending(sendMutex_);
            connection_.Send(SimFrame{SimVerb::HookVerdict, 0, PayloadWriter().U32(event.Id).U8(blocked).Take()});
        }
    }

    SimConnection connection_;
    HookRegistry& registry_;
    UniqueFd stop_;
    std::mutex sendMutex_;  // frames from the enabling thread and the deliverer
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<ServerEvent> events_;
    std::uint64_t registersSent_ = 0;
    std::uint64_t registersAnswered_ = 0;
    bool closed_ = false;
    bool stopping_ = false;
    std::thread reader_;
    std::thread deliverer_;
};

class SimHookLibrary {
public:
    SimHookLibrary() : registry_(kCallbackWait) {
        registry_.SetOnChange([this](unsigned mask) { Announce(mask); });
    }
    // The library's unload: hooks go, waits end, the link closes.
    ~SimHookLibrary() {
        registry_.Shutdown();
        const std::lock_guard lock(linkMutex_);
        link_.reset();
    }
    SimHookLibrary(const SimHookLibrary&) = delete;
    SimHookLibrary& operator=(const SimHookLibrary&) = delete;

    HookRegistry& Registry() { return registry_; }

private:
    void Announce(unsigned mask) {
        const std::lock_guard lock(linkMutex_);
        if (link_ && !link_->Alive()) {
            link_.reset();  // the server went; a new one may run now
        }
        if (!link_) {
            if (mask == 0) {
                return;
            }
            const auto path = platform::sim::SimSocketPath();
            auto connection = SimConnection::Connect(path);
            if (!connection) {
                Say("no simulation server at " + path.string() + "; the hooks hear only injected events");
                return;
            }
            link_ = std::make_unique<ServerLink>(std::move(*connection), registry_);
            announced_ = 0;
        }
        // Only a kind the server did not have is waited for: a hook going (and every switch's
        // disable) is sent and left.
        const bool grows = (mask & ~announced_) != 0;
        announced_ = mask;
        if (!link_->Register(mask, grows)) {
            Say("the simulation server did not take the hooks");
        }
    }

    void Say(const std::string& line) {
        if (!said_) {
            said_ = true;
            std::cerr << "zoHook-sim: " << line << std::endl;
        }
    }

    HookRegistry registry_;
    std::mutex linkMutex_;
    std::unique_ptr<ServerLink> link_;
    unsigned announced_ = 0;  // the kinds last sent over link_
    bool said_ = false;
};

// The calling interface has no handle, so the library's state is one per load; it goes with the
// library's unload (or at exit).
SimHookLibrary& Library() {
    static SimHookLibrary library;
    return library;
}

std::int32_t Enable(HookKind kind, ZoHookCallback callback, void* context) {
    return Library().Registry().Enable(kind, callback, context) ? 1 : 0;
}

std::int32_t Disable(HookKind kind) {
    Library().Registry().Disable(kind);
    return 1;
}

}  // namespace
}  // namespace duruz::hooklib

using duruz::hooklib::HookKind;

ZOHOOK_EXPORT std::int32_t EnableKeyboardHook(ZoHookCallback callback, void* context, std::int32_t) {
    return duruz::hooklib::Enable(HookKind::Keyboard, callback, context);
}

ZOHOOK_EXPORT std::int32_t DisableKeyboardHook() {
    return duruz::hooklib::Disable(HookKind::Keyboard);
}

ZOHOOK_EXPORT std::int32_t EnableMouseHook(ZoHookCallback callback, void* context, std::int32_t) {
    return duruz::hooklib::Enable(HookKind::Mouse, callback, context);
}

ZOHOOK_EXPORT std::int32_t DisableMouseHook() {
    return duruz::hooklib::Disable(HookKind::Mouse);
}

ZOHOOK_EXPORT void zoHookSetHost(const ZoHookHost* host) {
    duruz::hooklib::Library().Registry().SetHost(host);
}

ZOHOOK_EXPORT std::int32_t zoHookSimInject(std::int32_t kind, std::uint32_t message, const void* record) {
    if ((kind != 0 && kind != 1) || record == nullptr) {
        return -1;
    }
    const std::size_t size = kind == 0 ? sizeof(TKBDLLHOOKSTRUCT) : sizeof(MSLLHOOKSTRUCT);
    const auto outcome = duruz::hooklib::Library().Registry().Deliver(static_cast<HookKind>(kind), message,
                                                                      {static_cast<const std::uint8_t*>(record), size});
    switch (outcome) {
        case duruz::hooklib::HookOutcome::Swallowed:
            return 1;
        case duruz::hooklib::HookOutcome::Passed:
            return 0;
        case duruz::hooklib::HookOutcome::NoHook:
            return -1;
    }
    return -1;
}
