#include "hooklib/core/HookRegistry.h"

#include <algorithm>
#include <map>
#include <utility>

namespace duruz::hooklib {

struct HookRegistry::State {
    using PostedBlock = std::shared_ptr<Pending>;

    struct Slot {
        ZoHookCallback Callback = nullptr;
        void* Context = nullptr;
        std::optional<ZoHookHost> Host;
        std::uint64_t Generation = 0;  // moves on at every enable and disable
    };

    std::mutex Mutex;
    std::condition_variable Changed;
    std::optional<ZoHookHost> Host;
    std::array<Slot, 2> Slots;
    bool ShutDown = false;
    // The argument of every posted call, owned here until its call runs; those the host dropped
    // go with the registry.
    std::map<const void*, std::unique_ptr<PostedBlock>> Posted;

    Slot& SlotOf(HookKind kind) { return Slots[static_cast<std::size_t>(kind)]; }
};

// One event on its way to the loop. Shared by the deliverer and the posted call, so whichever
// ends last frees it.
struct HookRegistry::Pending {
    std::shared_ptr<State> Owner;
    HookKind Kind = HookKind::Keyboard;
    std::uint64_t Generation = 0;
    ZoHookCallback Callback = nullptr;
    void* Context = nullptr;
    std::uint32_t Message = 0;
    // Aligned for the record types the callback reads through its pointer.
    alignas(std::uint32_t) std::array<std::uint8_t, sizeof(MSLLHOOKSTRUCT)> Record{};
    bool Done = false;
    std::uint8_t Blocked = 0;
};

HookRegistry::HookRegistry(std::chrono::milliseconds wait) : wait_(wait), state_(std::make_shared<State>()) {}

HookRegistry::~HookRegistry() {
    Shutdown();
    // The library's unload: the host drops the calls still queued and never runs them.
    std::map<const void*, std::unique_ptr<State::PostedBlock>> dropped;
    {
        const std::lock_guard lock(state_->Mutex);
        dropped.swap(state_->Posted);
    }
}

void HookRegistry::SetHost(const ZoHookHost* host) {
    const std::lock_guard lock(state_->Mutex);
    state_->Host = host != nullptr && host->post != nullptr ? std::optional<ZoHookHost>(*host) : std::nullopt;
}

void HookRegistry::SetOnChange(std::function<void(unsigned)> onChange) {
    onChange_ = std::move(onChange);
}

bool HookRegistry::Enable(HookKind kind, ZoHookCallback callback, void* context) {
    unsigned mask = 0;
    {
        const std::lock_guard lock(state_->Mutex);
        if (state_->ShutDown || !state_->Host || callback == nullptr) {
            return false;
        }
        State::Slot& slot = state_->SlotOf(kind);
        slot = {callback, context, state_->Host, slot.Generation + 1};
    }
    state_->Changed.notify_all();
    mask = HookedMask();
    if (onChange_) {
        onChange_(mask);
    }
    return true;
}

void HookRegistry::Disable(HookKind kind) {
    {
        const std::lock_guard lock(state_->Mutex);
        State::Slot& slot = state_->SlotOf(kind);
        slot = {nullptr, nullptr, std::nullopt, slot.Generation + 1};
    }
    state_->Changed.notify_all();
    if (onChange_) {
        onChange_(HookedMask());
    }
}

unsigned HookRegistry::HookedMask() const {
    const std::lock_guard lock(state_->Mutex);
    return (state_->SlotOf(HookKind::Keyboard).Callback != nullptr ? kKeyboardBit : 0U) |
           (state_->SlotOf(HookKind::Mouse).Callback != nullptr ? kMouseBit : 0U);
}

HookOutcome HookRegistry::Deliver(HookKind kind, std::uint32_t message, std::span<const std::uint8_t> record) {
    auto pending = std::make_shared<Pending>();
    ZoHookHost host{};
    void* argument = nullptr;
    {
        const std::lock_guard lock(state_->Mutex);
        const State::Slot& slot = state_->SlotOf(kind);
        if (state_->ShutDown || slot.Callback == nullptr || !slot.Host) {
            return HookOutcome::NoHook;
        }
        host = *slot.Host;
        pending->Owner = state_;
        pending->Kind = kind;
        pending->Generation = slot.Generation;
        pending->Callback = slot.Callback;
        pending->Context = slot.Context;
        pending->Message = message;
        std::copy_n(record.begin(), std::min(record.size(), pending->Record.size()), pending->Record.begin());
        auto block = std::make_unique<State::PostedBlock>(pending);
        argument = block.get();
        state_->Posted.emplace(argument, std::move(block));
    }
    host.post(host.hostContext, &HookRegistry::RunPending, argument);

    std::unique_lock lock(state_->Mutex);
    const bool answered = state_->Changed.wait_for(lock, wait_, [&] {
        return pending->Done || state_->ShutDown || state_->SlotOf(kind).Generation != pending->Generation;
    });
    return answered && pending->Done && pending->Blocked != 0 ? HookOutcome::Swallowed : HookOutcome::Passed;
}

void HookRegistry::RunPending(void* argument) {
    // Held here: the block goes as soon as its call runs.
    const State::PostedBlock held = *static_cast<State::PostedBlock*>(argument);
    Pending& pending = *held;
    State& state = *pending.Owner;
    {
        const std::lock_guard lock(state.Mutex);
        state.Posted.erase(argument);
        // A hook disabled or replaced since the event was posted no longer hears of it.
        if (state.ShutDown || state.SlotOf(pending.Kind).Generation != pending.Generation) {
            return;
        }
    }
    std::uint8_t blocked = 0;
    pending.Callback(pending.Context, 0, pending.Message, pending.Record.data(), &blocked);
    {
        const std::lock_guard lock(state.Mutex);
        pending.Done = true;
        pending.Blocked = blocked;
    }
    state.Changed.notify_all();
}

void HookRegistry::Shutdown() {
    {
        const std::lock_guard lock(state_->Mutex);
        state_->ShutDown = true;
        for (State::Slot& slot : state_->Slots) {
            slot = {nullptr, nullptr, std::nullopt, slot.Generation + 1};
        }
    }
    state_->Changed.notify_all();
}

}  // namespace duruz::hooklib
