#include "FakeHookLibrary.h"

#include <stdexcept>
#include <utility>

namespace duruz::test {

namespace {

// The entry points are plain C functions without a context of their own, as a real library's
// are: they reach the loaded fake through this pointer.
FakeHookLibrary* gLoaded = nullptr;

}  // namespace

class FakeHookLibrary::Loaded final : public platform::LoadedLibrary {
public:
    explicit Loaded(FakeHookLibrary& owner) : owner_(owner) {}
    ~Loaded() override { owner_.Unloaded(); }

    void* Symbol(const std::string& name) override {
        if (name == owner_.WithoutEntry || (name == kSetHookHost && owner_.WithoutHost)) {
            return nullptr;
        }
        const std::map<std::string, void*> entries = {
            {kEnableKeyboardHook, reinterpret_cast<void*>(&FakeHookLibrary::EnableKeyboard)},
            {kDisableKeyboardHook, reinterpret_cast<void*>(&FakeHookLibrary::DisableKeyboard)},
            {kEnableMouseHook, reinterpret_cast<void*>(&FakeHookLibrary::EnableMouse)},
            {kDisableMouseHook, reinterpret_cast<void*>(&FakeHookLibrary::DisableMouse)},
            {kSetHookHost, reinterpret_cast<void*>(&FakeHookLibrary::SetHost)},
        };
        const auto found = entries.find(name);
        return found == entries.end() ? nullptr : found->second;
    }

private:
    FakeHookLibrary& owner_;
};

FakeHookLibrary::~FakeHookLibrary() {
    if (gLoaded == this) {
        gLoaded = nullptr;
    }
}

std::unique_ptr<platform::LoadedLibrary> FakeHookLibrary::Load(const std::string& fileName) {
    LoadNames.insert(fileName);
    if (Missing) {
        return nullptr;
    }
    if (loaded_ || gLoaded != nullptr) {
        throw std::logic_error("the fake hook library is loaded twice");
    }
    loaded_ = true;
    ++loadCount_;
    gLoaded = this;
    return std::make_unique<Loaded>(*this);
}

void FakeHookLibrary::Unloaded() {
    // Unloading removes the hooks.
    keyboard_ = {};
    mouse_ = {};
    host_ = nullptr;
    loaded_ = false;
    gLoaded = nullptr;
    calls_.emplace_back("unload");
}

std::int32_t FakeHookLibrary::EnableKeyboard(ZoHookCallback callback, void* context, std::int32_t /*reserved*/) {
    gLoaded->calls_.emplace_back(kEnableKeyboardHook);
    gLoaded->keyboard_ = {callback, context};
    gLoaded->lastKeyboard_ = gLoaded->keyboard_;
    return 1;
}

std::int32_t FakeHookLibrary::DisableKeyboard() {
    gLoaded->calls_.emplace_back(kDisableKeyboardHook);
    gLoaded->keyboard_ = {};
    return 1;
}

std::int32_t FakeHookLibrary::EnableMouse(ZoHookCallback callback, void* context, std::int32_t /*reserved*/) {
    gLoaded->calls_.emplace_back(kEnableMouseHook);
    gLoaded->mouse_ = {callback, context};
    return 1;
}

std::int32_t FakeHookLibrary::DisableMouse() {
    gLoaded->calls_.emplace_back(kDisableMouseHook);
    gLoaded->mouse_ = {};
    return 1;
}

void FakeHookLibrary::SetHost(const ZoHookHost* host) {
    gLoaded->calls_.emplace_back(kSetHookHost);
    gLoaded->host_ = host;
    gLoaded->lastHost_ = host;
}

void FakeHookLibrary::Run(void* argument) {
    auto& delivery = *static_cast<Delivery*>(argument);
    std::uint8_t blocked = 0;  // false on entry
    const void* record = delivery.Keyboard ? static_cast<const void*>(&delivery.Key) : &delivery.Mouse;
    delivery.Callback(delivery.Context, delivery.Code, delivery.Message, record, &blocked);
    delivery.Ran = true;
    delivery.Blocked = blocked != 0;
}

FakeHookLibrary::Delivery* FakeHookLibrary::Post(Delivery delivery) {
    const HookSlot& slot = Hook(delivery.Keyboard);
    if (slot.Callback == nullptr) {
        return nullptr;
    }
    delivery.Callback = slot.Callback;
    delivery.Context = slot.Context;
    Delivery& posted = deliveries_.emplace_back(delivery);
    if (host_ != nullptr) {
        host_->post(host_->hostContext, &FakeHookLibrary::Run, &posted);
    } else {
        Run(&posted);
    }
    return &posted;
}

FakeHookLibrary::Delivery* FakeHookLibrary::PostKeyAfterUnload(const TKBDLLHOOKSTRUCT& event) {
    if (lastHost_ == nullptr || lastKeyboard_.Callback == nullptr) {
        return nullptr;
    }
    Delivery& posted = deliveries_.emplace_back();
    posted.Callback = lastKeyboard_.Callback;
    posted.Context = lastKeyboard_.Context;
    posted.Key = event;
    posted.Message = 0x100;
    lastHost_->post(lastHost_->hostContext, &FakeHookLibrary::Run, &posted);
    return &posted;
}

std::optional<bool> FakeHookLibrary::Finish(Delivery* delivery) {
    if (delivery == nullptr) {
        return std::nullopt;
    }
    loop_.ProcessMessages();
    if (!delivery->Ran) {
        throw std::logic_error("a delivered event did not reach its callback");
    }
    return delivery->Blocked;
}

FakeHookLibrary::Delivery* FakeHookLibrary::PostKey(const TKBDLLHOOKSTRUCT& event, std::int32_t code,
                                                    std::uint32_t message) {
    Delivery delivery;
    delivery.Keyboard = true;
    delivery.Code = code;
    delivery.Message = message;
    delivery.Key = event;
    return Post(delivery);
}

FakeHookLibrary::Delivery* FakeHookLibrary::PostMouse(std::uint32_t message, const MSLLHOOKSTRUCT& event) {
    Delivery delivery;
    delivery.Keyboard = false;
    delivery.Message = message;
    delivery.Mouse = event;
    return Post(delivery);
}

std::optional<bool> FakeHookLibrary::SendKey(const TKBDLLHOOKSTRUCT& event, std::int32_t code, std::uint32_t message) {
    return Finish(PostKey(event, code, message));
}

std::optional<bool> FakeHookLibrary::SendMouse(std::uint32_t message, const MSLLHOOKSTRUCT& event) {
    return Finish(PostMouse(message, event));
}

}  // namespace duruz::test
