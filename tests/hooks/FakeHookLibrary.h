#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "hooks/ZoHookAbi.h"
#include "platform/DynamicLibrary.h"
#include "platform/KeyboardState.h"
#include "platform/MessageLoop.h"

namespace duruz::test {

// An in-process hook library, served by its own loader. Its entry points keep one callback per
// kind and log every call; a test delivers events as the library's hooks would: posted through
// the host to the loop, where the callback runs. The callback and context are taken when the
// event is posted, so an event on its way when the hook changes is still handed to the old
// callback (the component must drop it). One fake can be loaded at a time.
class FakeHookLibrary final : public platform::DynamicLibrary {
public:
    // An event on its way to the loop.
    struct Delivery {
        bool Keyboard = true;
        ZoHookCallback Callback = nullptr;
        void* Context = nullptr;
        std::int32_t Code = 0;
        std::uint32_t Message = 0;
        TKBDLLHOOKSTRUCT Key{};
        MSLLHOOKSTRUCT Mouse{};
        bool Ran = false;
        bool Blocked = false;
    };

    explicit FakeHookLibrary(platform::MessageLoop& loop) : loop_(loop) {}
    ~FakeHookLibrary() override;

    // Set before the component is created.
    bool Missing = false;             // the loader finds no library
    std::string WithoutEntry;         // this entry point is not exported
    bool WithoutHost = false;         // no zoHookSetHost: events are delivered at once
    std::set<std::string> LoadNames;  // file names asked for

    std::unique_ptr<platform::LoadedLibrary> Load(const std::string& fileName) override;

    // Entry points called, in order ("EnableMouseHook", "zoHookSetHost" ...), and "unload".
    [[nodiscard]] std::vector<std::string> Calls() const { return calls_; }
    void ClearCalls() { calls_.clear(); }
    [[nodiscard]] bool IsLoaded() const { return loaded_; }
    [[nodiscard]] int LoadCount() const { return loadCount_; }
    [[nodiscard]] bool Hooked(bool keyboard) const { return Hook(keyboard).Callback != nullptr; }

    // Delivers an event and runs the loop: whether it was swallowed, or none when no hook of the
    // kind is installed (the event passes without a callback).
    std::optional<bool> SendKey(const TKBDLLHOOKSTRUCT& event, std::int32_t code = 0, std::uint32_t message = 0x100);
    std::optional<bool> SendMouse(std::uint32_t message, const MSLLHOOKSTRUCT& event);
    // Posts an event without running the loop; null when no hook of the kind is installed.
    Delivery* PostKey(const TKBDLLHOOKSTRUCT& event, std::int32_t code = 0, std::uint32_t message = 0x100);
    Delivery* PostMouse(std::uint32_t message, const MSLLHOOKSTRUCT& event);
    // What a library that stayed mapped after its unload would do: posts a key event through the
    // last host it was given, to the callback it last had for keys. Null when it never had both.
    Delivery* PostKeyAfterUnload(const TKBDLLHOOKSTRUCT& event);

private:
    struct HookSlot {
        ZoHookCallback Callback = nullptr;
        void* Context = nullptr;
    };
    class Loaded;

    static std::int32_t EnableKeyboard(ZoHookCallback callback, void* context, std::int32_t reserved);
    static std::int32_t DisableKeyboard();
    static std::int32_t EnableMouse(ZoHookCallback callback, void* context, std::int32_t reserved);
    static std::int32_t DisableMouse();
    static void SetHost(const ZoHookHost* host);
    static void Run(void* argument);

    [[nodiscard]] const HookSlot& Hook(bool keyboard) const { return keyboard ? keyboard_ : mouse_; }
    Delivery* Post(Delivery delivery);
    std::optional<bool> Finish(Delivery* delivery);
    void Unloaded();

    platform::MessageLoop& loop_;
    std::vector<std::string> calls_;
    bool loaded_ = false;
    int loadCount_ = 0;
    HookSlot keyboard_;
    HookSlot mouse_;
    const ZoHookHost* host_ = nullptr;
    // Kept through an unload, as a library's own state would be when it stays mapped.
    const ZoHookHost* lastHost_ = nullptr;
    HookSlot lastKeyboard_;
    std::list<Delivery> deliveries_;  // stable addresses: a posted event points at its entry
};

// Keys held down as a test says; the rest read as up. Counts the looks at the input system.
class FakeKeyboardState final : public platform::KeyboardState {
public:
    void Press(std::int32_t virtualKey) { down_[virtualKey] = true; }
    void Release(std::int32_t virtualKey) { down_.erase(virtualKey); }
    void GetKeyboardState(std::span<std::uint8_t, 256> states) override {
        ++Looks;
        for (std::size_t key = 0; key < states.size(); ++key) {
            states[key] = down_.contains(static_cast<std::int32_t>(key)) ? kDownBit : 0;
        }
    }
    [[nodiscard]] std::int16_t GetKeyState(std::int32_t virtualKey) override {
        ++Looks;
        return down_.contains(virtualKey) ? static_cast<std::int16_t>(-0x8000) : std::int16_t{0};
    }

    int Looks = 0;

private:
    std::map<std::int32_t, bool> down_;
};

}  // namespace duruz::test
