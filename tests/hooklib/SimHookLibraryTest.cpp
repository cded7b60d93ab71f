// The simulated hook library loaded as the hook component loads it, driven in-process.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "hooklib/PostedCalls.h"
#include "hooklib/sim/ZoHookSim.h"
#include "hooks/ZoHookAbi.h"
#include "platform/posix/DlopenLibrary.h"
#include "platform/sim/CapturedDebugOutput.h"
#include "support/TestEnvironment.h"

namespace duruz::hooklib {
namespace {

using test::PostedCalls;

// What a callback saw, and what it leaves in the blocked flag.
struct Probe {
    std::function<void(std::uint8_t* blocked)> Decide = [](std::uint8_t*) {};
    std::vector<std::uint8_t> BlockedOnEntry;
    std::vector<std::uint32_t> Messages;
    std::vector<std::int32_t> Codes;
    std::vector<std::thread::id> Threads;
    std::vector<std::uint32_t> VkCodes;  // keyboard records
    std::vector<std::int32_t> MouseX;    // mouse records
    bool Keyboard = true;

    static void Callback(void* context, std::int32_t code, std::uint32_t message, const void* record,
                         std::uint8_t* blocked) {
        auto& probe = *static_cast<Probe*>(context);
        probe.BlockedOnEntry.push_back(*blocked);
        probe.Messages.push_back(message);
        probe.Codes.push_back(code);
        probe.Threads.push_back(std::this_thread::get_id());
        if (probe.Keyboard) {
            probe.VkCodes.push_back(static_cast<const TKBDLLHOOKSTRUCT*>(record)->vkCode);
        } else {
            probe.MouseX.push_back(static_cast<const MSLLHOOKSTRUCT*>(record)->x);
        }
        probe.Decide(blocked);
    }
};

class SimHookLibraryTest : public ::testing::Test {
protected:
    void SetUp() override { Load(); }

    void Load(bool withHost = true) {
        library_ = loader_.Load("zoHook.dll");
        ASSERT_NE(library_, nullptr) << "libzoHook-sim.so beside the tests";
        enableKeyboard_ = reinterpret_cast<ZoEnableHook>(library_->Symbol(kEnableKeyboardHook));
        disableKeyboard_ = reinterpret_cast<ZoDisableHook>(library_->Symbol(kDisableKeyboardHook));
        enableMouse_ = reinterpret_cast<ZoEnableHook>(library_->Symbol(kEnableMouseHook));
        disableMouse_ = reinterpret_cast<ZoDisableHook>(library_->Symbol(kDisableMouseHook));
        inject_ = reinterpret_cast<ZoHookSimInject>(library_->Symbol(kHookSimInject));
        auto setHost = reinterpret_cast<ZoSetHookHost>(library_->Symbol(kSetHookHost));
        ASSERT_TRUE(enableKeyboard_ && disableKeyboard_ && enableMouse_ && disableMouse_ && inject_ && setHost);
        if (withHost) {
            host_ = calls_.Host();
            setHost(&host_);
        }
    }

    // Injects from another thread and runs the posted callback here, as the enabling loop would.
    std::int32_t InjectAndRun(std::int32_t kind, std::uint32_t message, const void* record) {
        auto result = std::async(std::launch::async, [&] { return inject_(kind, message, record); });
        EXPECT_TRUE(calls_.RunNext());
        return result.get();
    }

    std::int32_t Key(std::uint32_t vk) {
        const TKBDLLHOOKSTRUCT key{vk, 0x1E, 0, 1234, 0};
        return InjectAndRun(0, 0x100, &key);
    }

    std::int32_t Mouse(std::uint32_t message, std::int32_t x = 7) {
        const MSLLHOOKSTRUCT mouse{x, 8, 120U << 16U, 0, 1234, 0};
        return InjectAndRun(1, message, &mouse);
    }

    test::TempDir folder_;
    // No simulation server: the library only hears injected events.
    test::ScopedEnv noServer_{"DURUZ_SIM", (folder_.Path() / "none.sock").string()};
    platform::CapturedDebugOutput debug_;
    platform::DlopenLibrary loader_{test::BinDir(), "-sim", debug_};
    PostedCalls calls_;
    ZoHookHost host_{};
    std::unique_ptr<platform::LoadedLibrary> library_;
    ZoEnableHook enableKeyboard_ = nullptr;
    ZoDisableHook disableKeyboard_ = nullptr;
    ZoEnableHook enableMouse_ = nullptr;
    ZoDisableHook disableMouse_ = nullptr;
    ZoHookSimInject inject_ = nullptr;
};

struct FateCase {
    std::string Name;
    std::function<void(std::uint8_t*)> Decide;
    std::int32_t Swallowed;
};

TEST_F(SimHookLibraryTest, TheBlockedFlagStartsFalseAndDecidesWhetherTheEventIsSwallowed) {
    const FateCase cases[] = {
        {"left alone", [](std::uint8_t*) {}, 0},
        {"set", [](std::uint8_t* blocked) { *blocked = 1; }, 1},
        {"set, then cleared", [](std::uint8_t* blocked) { *blocked = 1, *blocked = 0; }, 0},
    };
    for (const FateCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Probe keys;
        keys.Decide = c.Decide;
        Probe mice;
        mice.Keyboard = false;
        mice.Decide = c.Decide;
        ASSERT_NE(enableKeyboard_(&Probe::Callback, &keys, 0), 0);
        ASSERT_NE(enableMouse_(&Probe::Callback, &mice, 0), 0);
        EXPECT_EQ(Key(0x41), c.Swallowed);
        EXPECT_EQ(Mouse(0x20A, 99), c.Swallowed);
        EXPECT_EQ(keys.BlockedOnEntry, std::vector<std::uint8_t>{0});
        EXPECT_EQ(keys.VkCodes, std::vector<std::uint32_t>{0x41});
        EXPECT_EQ(keys.Codes, std::vector<std::int32_t>{0});
        EXPECT_EQ(mice.BlockedOnEntry, std::vector<std::uint8_t>{0});
        EXPECT_EQ(mice.Messages, std::vector<std::uint32_t>{0x20A});
        EXPECT_EQ(mice.MouseX, std::vector<std::int32_t>{99});
        disableKeyboard_();
        disableMouse_();
    }
}

TEST_F(SimHookLibraryTest, EnablingAgainReplacesTheCallback) {
    Probe first;
    Probe second;
    second.Decide = [](std::uint8_t* blocked) { *blocked = 1; };
    enableKeyboard_(&Probe::Callback, &first, 0);
    enableKeyboard_(&Probe::Callback, &second, 0);
    EXPECT_EQ(Key(0x42), 1);
    EXPECT_TRUE(first.VkCodes.empty());
    EXPECT_EQ(second.VkCodes, std::vector<std::uint32_t>{0x42});
}

TEST_F(SimHookLibraryTest, AKindWithoutAHookHasNoneWhateverTheOtherKindHas) {
    Probe mice;
    mice.Keyboard = false;
    const TKBDLLHOOKSTRUCT key{0x41, 0x1E, 0, 0, 0};
    EXPECT_EQ(inject_(0, 0x100, &key), -1);  // nothing enabled yet
    enableMouse_(&Probe::Callback, &mice, 0);
    EXPECT_EQ(inject_(0, 0x100, &key), -1);
    EXPECT_EQ(Mouse(0x201), 0);
    disableMouse_();
    const MSLLHOOKSTRUCT mouse{};
    EXPECT_EQ(inject_(1, 0x201, &mouse), -1);
    EXPECT_EQ(mice.Messages.size(), 1U);
}

TEST_F(SimHookLibraryTest, AnEventWhoseHookWentBeforeTheLoopTookItUpPassesAndReachesNoCallback) {
    for (const bool replaced : {false, true}) {
        SCOPED_TRACE(replaced ? "replaced" : "disabled");
        Probe old;
        old.Decide = [](std::uint8_t* blocked) { *blocked = 1; };
        Probe newer;
        enableKeyboard_(&Probe::Callback, &old, 0);
        const TKBDLLHOOKSTRUCT key{0x41, 0x1E, 0, 0, 0};
        auto result = std::async(std::launch::async, [&] { return inject_(0, 0x100, &key); });
        ASSERT_TRUE(calls_.WaitForCall());
        if (replaced) {
            enableKeyboard_(&Probe::Callback, &newer, 0);
        } else {
            disableKeyboard_();
        }
        EXPECT_EQ(result.get(), 0);
        ASSERT_TRUE(calls_.RunNext());  // the stale call comes to nothing
        EXPECT_TRUE(old.VkCodes.empty());
        EXPECT_TRUE(newer.VkCodes.empty());
        disableKeyboard_();
    }
}

TEST_F(SimHookLibraryTest, CallbacksRunOnTheLoopsThreadOneAtATimeWhoeverInjects) {
    std::atomic<int> inside{0};
    bool overlapped = false;
    Probe keys;
    keys.Decide = [&](std::uint8_t*) {
        overlapped = overlapped || inside.fetch_add(1) != 0;
        inside.fetch_sub(1);
    };
    enableKeyboard_(&Probe::Callback, &keys, 0);
    constexpr int kEach = 20;
    auto injector = [this](std::uint32_t vk) {
        const TKBDLLHOOKSTRUCT key{vk, 0, 0, 0, 0};
        for (int i = 0; i < kEach; ++i) {
            inject_(0, 0x100, &key);
        }
    };
    std::thread a(injector, 0x41);
    std::thread b(injector, 0x42);
    for (int i = 0; i < 2 * kEach; ++i) {
        ASSERT_TRUE(calls_.RunNext());
    }
    a.join();
    b.join();
    EXPECT_FALSE(overlapped);
    ASSERT_EQ(keys.Threads.size(), 2U * kEach);
    for (const std::thread::id& thread : keys.Threads) {
        EXPECT_EQ(thread, std::this_thread::get_id());
    }
}

TEST_F(SimHookLibraryTest, UnloadingRemovesTheHooks) {
    Probe keys;
    enableKeyboard_(&Probe::Callback, &keys, 0);
    library_.reset();
    Load();
    const TKBDLLHOOKSTRUCT key{0x41, 0x1E, 0, 0, 0};
    EXPECT_EQ(inject_(0, 0x100, &key), -1);
    EXPECT_TRUE(keys.VkCodes.empty());
}

// The host drops what is still queued when it unloads the library, and never runs it: the library
// frees the call's argument as it goes (the leak checker of the sanitizer build sees it otherwise).
TEST_F(SimHookLibraryTest, ACallStillQueuedAtTheUnloadIsDroppedWithoutALeak) {
    Probe keys;
    ASSERT_NE(enableKeyboard_(&Probe::Callback, &keys, 0), 0);
    const TKBDLLHOOKSTRUCT key{0x41, 0x1E, 0, 0, 0};
    auto outcome = std::async(std::launch::async, [&] { return inject_(0, 0x100, &key); });
    ASSERT_TRUE(calls_.WaitForCall());
    disableKeyboard_();  // the injecting thread leaves the library before it goes
    EXPECT_EQ(outcome.get(), 0);
    library_.reset();
    EXPECT_TRUE(keys.VkCodes.empty());
}

TEST_F(SimHookLibraryTest, WithoutAHostNoHookCanBeEnabled) {
    library_.reset();
    Load(false);
    Probe keys;
    EXPECT_EQ(enableKeyboard_(&Probe::Callback, &keys, 0), 0);
    const TKBDLLHOOKSTRUCT key{0x41, 0x1E, 0, 0, 0};
    EXPECT_EQ(inject_(0, 0x100, &key), -1);
}

}  // namespace
}  // namespace duruz::hooklib
