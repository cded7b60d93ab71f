#pragma once

// The hook library as the process holds it: loaded once, shared by every hook component of the
// process, and given the loop its callbacks run on.

#include <array>
#include <cstddef>
#include <memory>
#include <thread>
#include <vector>

#include "hooks/ZoHookAbi.h"
#include "platform/DynamicLibrary.h"
#include "platform/MessageLoop.h"
#include "platform/ThreadRule.h"

namespace duruz {

enum class THookKind { Keyboard = 0, Mouse = 1 };

// The process-wide module, its entry points and its loaded flag. Every method belongs to the
// thread of the loop the library was loaded with (debug builds end the process otherwise); every
// component of a process uses that one loop.
class THookLibrary {
public:
    enum class TLoadResult {
        Loaded,        // loaded now or before
        FileMissing,   // the loader found no library
        EntryMissing,  // an entry point is missing: the library was released again
    };

    static THookLibrary& Instance();

    THookLibrary(const THookLibrary&) = delete;
    THookLibrary& operator=(const THookLibrary&) = delete;

    // Loads "zoHook.dll" through the loader, unless it is loaded already, and counts one more
    // user. The library gets the loop as its host (when it offers zoHookSetHost) before any hook
    // is enabled. Only a Loaded result counts a user.
    TLoadResult Acquire(platform::DynamicLibrary& loader, platform::MessageLoop& loop);
    // One user less; the last one disables both hooks and unloads the library. A user that leaves
    // while others stay first disables the hooks that run its callbacks. Nothing happens when no
    // library is loaded.
    void Release(const void* user);

    [[nodiscard]] bool Loaded() const { return FLoaded; }

    // The entry points of a kind; nothing happens while no library is loaded. Enabling replaces
    // the kind's callback: the latest one is the only one that runs.
    void Enable(THookKind kind, ZoHookCallback callback, void* context);
    void Disable(THookKind kind);
    // Whether this callback with this context is the one the kind runs now. Callbacks check it,
    // so an event that was on its way when its hook was replaced, stopped or its component
    // destroyed is dropped.
    [[nodiscard]] bool IsCurrent(THookKind kind, ZoHookCallback callback, const void* context) const;

private:
    struct HostBinding;
    struct Owner {
        ZoHookCallback Callback = nullptr;
        const void* Context = nullptr;
    };

    THookLibrary() = default;
    ~THookLibrary() = default;

    void Unload();
    void RequireLoopThread(const char* rule) const noexcept;

    // The host of the loaded module, and those of modules unloaded before: a library that stayed
    // mapped may still call them, so they are kept for the process (one small block per load).
    std::unique_ptr<HostBinding> FHost;
    std::vector<std::unique_ptr<HostBinding>> FRetiredHosts;
    std::unique_ptr<platform::LoadedLibrary> FModule;
    ZoEnableHook FEnableKeyboardHook = nullptr;
    ZoDisableHook FDisableKeyboardHook = nullptr;
    ZoEnableHook FEnableMouseHook = nullptr;
    ZoDisableHook FDisableMouseHook = nullptr;
    bool FLoaded = false;
    std::size_t FUsers = 0;
    platform::LoopThreadRule FLoopThread;
    std::array<Owner, 2> FOwners;
};

}  // namespace duruz
