#include "hooks/HookLibrary.h"

#include <utility>

#include "platform/ThreadRule.h"

namespace duruz {

namespace {

constexpr const char* kHookLibraryFile = "zoHook.dll";

std::size_t Index(THookKind kind) {
    return static_cast<std::size_t>(kind);
}

}  // namespace

// What the library's host calls reach. It lives as long as the process: unloading need not unmap
// the library (dlclose keeps a module that something else holds), and a library left running may
// still post through it. Tasks posted once the module is gone do not call into it, and posts that
// come after that do not reach the loop at all.
struct THookLibrary::HostBinding {
    explicit HostBinding(platform::MessageLoop& loop) : Loop(loop) {}

    static void Post(void* hostContext, void (*run)(void* argument), void* argument) {
        auto* binding = static_cast<HostBinding*>(hostContext);
        if (binding == nullptr || run == nullptr || binding->ModuleAlive.expired()) {
            return;
        }
        binding->Loop.Post([alive = binding->ModuleAlive, run, argument] {
            if (!alive.expired()) {
                run(argument);
            }
        });
    }

    platform::MessageLoop& Loop;
    // Reset (on the loop's thread) before the module is unloaded.
    std::shared_ptr<void> ModuleLoaded = std::make_shared<int>(0);
    const std::weak_ptr<void> ModuleAlive = ModuleLoaded;
    const ZoHookHost Host{this, &HostBinding::Post};
};

THookLibrary& THookLibrary::Instance() {
    static THookLibrary instance;
    return instance;
}

// The rule binds when the library is loaded: until then any thread may be the first.
void THookLibrary::RequireLoopThread(const char* rule) const noexcept {
    if (FLoaded) {
        FLoopThread.Require(rule);
    }
}

THookLibrary::TLoadResult THookLibrary::Acquire(platform::DynamicLibrary& loader, platform::MessageLoop& loop) {
    RequireLoopThread("hook library used on its loop's thread");
    if (FLoaded) {
        ++FUsers;
        return TLoadResult::Loaded;
    }
    auto module = loader.Load(kHookLibraryFile);
    if (!module) {
        return TLoadResult::FileMissing;
    }
    const auto enableKeyboard = reinterpret_cast<ZoEnableHook>(module->Symbol(kEnableKeyboardHook));
    const auto disableKeyboard = reinterpret_cast<ZoDisableHook>(module->Symbol(kDisableKeyboardHook));
    const auto enableMouse = reinterpret_cast<ZoEnableHook>(module->Symbol(kEnableMouseHook));
    const auto disableMouse = reinterpret_cast<ZoDisableHook>(module->Symbol(kDisableMouseHook));
    if (enableKeyboard == nullptr || disableKeyboard == nullptr || enableMouse == nullptr || disableMouse == nullptr) {
        return TLoadResult::EntryMissing;  // the module goes with its handle
    }
    FHost = std::make_unique<HostBinding>(loop);
    if (const auto setHost = reinterpret_cast<ZoSetHookHost>(module->Symbol(kSetHookHost))) {
        setHost(&FHost->Host);
    }
    FModule = std::move(module);
    FEnableKeyboardHook = enableKeyboard;
    FDisableKeyboardHook = disableKeyboard;
    FEnableMouseHook = enableMouse;
    FDisableMouseHook = disableMouse;
    FLoaded = true;
    FLoopThread.Rebind();
    FUsers = 1;
    return TLoadResult::Loaded;
}

void THookLibrary::Release(const void* user) {
    RequireLoopThread("hook library used on its loop's thread");
    if (!FLoaded) {
        return;
    }
    if (--FUsers > 0) {
        for (const THookKind kind : {THookKind::Keyboard, THookKind::Mouse}) {
            if (FOwners[Index(kind)].Context == user) {
                Disable(kind);
            }
        }
        return;
    }
    Unload();
}

void THookLibrary::Unload() {
    // The hooks go before the module: a library that stays mapped must not go on delivering.
    FDisableKeyboardHook();
    FDisableMouseHook();
    FLoaded = false;
    FEnableKeyboardHook = nullptr;
    FDisableKeyboardHook = nullptr;
    FEnableMouseHook = nullptr;
    FDisableMouseHook = nullptr;
    FOwners = {};
    FHost->ModuleLoaded.reset();
    FModule.reset();
    FRetiredHosts.push_back(std::move(FHost));
}

void THookLibrary::Enable(THookKind kind, ZoHookCallback callback, void* context) {
    RequireLoopThread("hook library used on its loop's thread");
    if (!FLoaded) {
        return;
    }
    // Set first: the library may deliver an event before it returns.
    FOwners[Index(kind)] = {callback, context};
    (kind == THookKind::Keyboard ? FEnableKeyboardHook : FEnableMouseHook)(callback, context, 0);
}

void THookLibrary::Disable(THookKind kind) {
    RequireLoopThread("hook library used on its loop's thread");
    if (!FLoaded) {
        return;
    }
    FOwners[Index(kind)] = {};
    (kind == THookKind::Keyboard ? FDisableKeyboardHook : FDisableMouseHook)();
}

bool THookLibrary::IsCurrent(THookKind kind, ZoHookCallback callback, const void* context) const {
    RequireLoopThread("hook callbacks run on the hook library's loop thread");
    const Owner& owner = FOwners[Index(kind)];
    return FLoaded && callback != nullptr && owner.Callback == callback && owner.Context == context;
}

}  // namespace duruz
