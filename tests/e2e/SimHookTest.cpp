// The simulated hook library in this process, fed by duruz-sim hook-key / hook-mouse.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "hooks/ZoHookAbi.h"
#include "platform/MessageLoop.h"
#include "platform/posix/DlopenLibrary.h"
#include "platform/sim/CapturedDebugOutput.h"
#include "platform/sim/SimKeyboardState.h"
#include "platform/sim/SimProtocol.h"
#include "support/ChildProcess.h"
#include "support/TestEnvironment.h"

namespace duruz::platform {
namespace {

using test::ChildProcess;
using test::ProgramResult;

constexpr std::int32_t kVkControl = 0x11;

// Whether a log line ends with this text (lines start with their millisecond stamp).
bool Logged(const std::vector<std::string>& lines, const std::string& text) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.size() >= text.size() && line.compare(line.size() - text.size(), text.size(), text) == 0;
    });
}

// What the hooks heard, on the loop's thread.
struct Heard {
    std::vector<TKBDLLHOOKSTRUCT> Keys;
    std::vector<std::pair<std::uint32_t, MSLLHOOKSTRUCT>> Mice;
    std::optional<std::uint8_t> ControlWhenAWasPressed;
    std::thread::id LoopThread;
    bool OffTheLoop = false;
};

// Swallows A, lets everything else pass; asks for the key states while A goes down, as a
// recorder of combinations does.
void OnKey(void* context, std::int32_t, std::uint32_t, const void* record, std::uint8_t* blocked) {
    auto& heard = *static_cast<Heard*>(context);
    const auto& key = *static_cast<const TKBDLLHOOKSTRUCT*>(record);
    heard.OffTheLoop = heard.OffTheLoop || std::this_thread::get_id() != heard.LoopThread;
    heard.Keys.push_back(key);
    if (key.vkCode == 0x41) {
        std::array<std::uint8_t, 256> states{};
        sim::SimKeyboardState().GetKeyboardState(states);
        heard.ControlWhenAWasPressed = states[kVkControl];
        *blocked = 1;
    }
}

void OnMouse(void* context, std::int32_t, std::uint32_t message, const void* record, std::uint8_t*) {
    auto& heard = *static_cast<Heard*>(context);
    heard.OffTheLoop = heard.OffTheLoop || std::this_thread::get_id() != heard.LoopThread;
    heard.Mice.emplace_back(message, *static_cast<const MSLLHOOKSTRUCT*>(record));
}

class SimHookTest : public ::testing::Test {
protected:
    void SetUp() override {
        server_.emplace(ChildProcess::Spawn(test::BinDir() / "duruz-sim", {"serve"}));
        ASSERT_TRUE(server_->WaitForOutput("serving at")) << server_->Errors();
        library_ = loader_.Load("zoHook.dll");
        ASSERT_NE(library_, nullptr);
        enableKeyboard_ = reinterpret_cast<ZoEnableHook>(library_->Symbol(kEnableKeyboardHook));
        disableKeyboard_ = reinterpret_cast<ZoDisableHook>(library_->Symbol(kDisableKeyboardHook));
        enableMouse_ = reinterpret_cast<ZoEnableHook>(library_->Symbol(kEnableMouseHook));
        const auto setHost = reinterpret_cast<ZoSetHookHost>(library_->Symbol(kSetHookHost));
        ASSERT_TRUE(enableKeyboard_ && disableKeyboard_ && enableMouse_ && setHost);
        setHost(&host_);
        heard_.LoopThread = std::this_thread::get_id();
    }

    // Runs the script on another thread while this one runs the loop, as the enabling thread's
    // loop must for the callbacks to come. Once per test: the loop's quit request stays.
    void WhileTheLoopRuns(const std::function<void()>& script) {
        std::thread scripter([&] {
            script();
            loop_->Quit();
        });
        loop_->Run();
        scripter.join();
    }

    std::vector<ProgramResult> WhileTheLoopRuns(const std::vector<std::vector<std::string>>& verbs) {
        std::vector<ProgramResult> results;
        WhileTheLoopRuns([&] {
            for (const auto& args : verbs) {
                results.push_back(Sim(args));
            }
        });
        return results;
    }

    static ProgramResult Sim(const std::vector<std::string>& args) {
        return test::RunProgram(test::BinDir() / "duruz-sim", args);
    }

    static std::vector<std::string> Log() {
        const ProgramResult log = Sim({"log"});
        EXPECT_EQ(log.status, 0) << log.err;
        return test::SplitLines(log.out);
    }

    test::IsolatedUser user_;
    std::optional<ChildProcess> server_;
    std::unique_ptr<MessageLoop> loop_ = CreateMessageLoop(CreateSystemClock());
    ZoHookHost host_{loop_.get(), [](void* loop, void (*run)(void*), void* argument) {
                         static_cast<MessageLoop*>(loop)->Post([run, argument] { run(argument); });
                     }};
    CapturedDebugOutput debug_;
    DlopenLibrary loader_{test::BinDir(), "-sim", debug_};
    std::unique_ptr<LoadedLibrary> library_;
    ZoEnableHook enableKeyboard_ = nullptr;
    ZoDisableHook disableKeyboard_ = nullptr;
    ZoEnableHook enableMouse_ = nullptr;
    Heard heard_;
};

TEST_F(SimHookTest, ASwallowedKeyIsLoggedSoAndLeavesNoKeyDownWhileAPassedOneStaysHeld) {
    ASSERT_NE(enableKeyboard_(&OnKey, &heard_, 0), 0);
    sim::SimKeyboardState keys;
    std::vector<ProgramResult> results;
    std::int16_t held = 0;
    std::int16_t swallowed = 0;
    std::int16_t released = 0;
    WhileTheLoopRuns([&] {
        results.push_back(Sim({"hook-key", "0xA2"}));
        results.push_back(Sim({"hook-key", "0x41", "--time", "5000"}));
        held = keys.GetKeyState(0xA2);
        swallowed = keys.GetKeyState(0x41);
        results.push_back(Sim({"hook-key", "0xA2", "--up"}));
        released = keys.GetKeyState(kVkControl);
    });
    ASSERT_EQ(results.size(), 3U);
    EXPECT_EQ(results[0].out, "passed\n") << results[0].err;
    EXPECT_EQ(results[1].out, "swallowed\n") << results[1].err;
    EXPECT_EQ(results[2].out, "passed\n") << results[2].err;

    ASSERT_EQ(heard_.Keys.size(), 3U);
    EXPECT_EQ(heard_.Keys[0].vkCode, 0xA2U);
    EXPECT_EQ(heard_.Keys[0].scanCode, 0x1DU);  // the key's own scan code unless given
    EXPECT_EQ(heard_.Keys[1].vkCode, 0x41U);
    EXPECT_EQ(heard_.Keys[1].scanCode, 0x1EU);
    EXPECT_EQ(heard_.Keys[1].flags, 0U);
    EXPECT_EQ(heard_.Keys[1].time, 5000U);
    EXPECT_EQ(heard_.Keys[2].flags, LLKHF_UP);
    EXPECT_FALSE(heard_.OffTheLoop);
    ASSERT_TRUE(heard_.ControlWhenAWasPressed.has_value());
    EXPECT_NE(*heard_.ControlWhenAWasPressed & KeyboardState::kDownBit, 0);  // the held left Ctrl is Ctrl

    EXPECT_NE(held & 0x8000, 0);
    EXPECT_EQ(swallowed, 0);  // the system never saw it go down
    EXPECT_EQ(released, 0);

    const auto lines = Log();
    EXPECT_TRUE(Logged(lines, "hook-key 0xa2 swallowed=0"));
    EXPECT_TRUE(Logged(lines, "hook-key 0x41 swallowed=1"));
    EXPECT_TRUE(Logged(lines, "hook-key 0xa2 up swallowed=0"));
}

TEST_F(SimHookTest, MouseEventsCarryTheirWheelDeltaXButtonPlaceAndInjectedFlag) {
    ASSERT_NE(enableMouse_(&OnMouse, &heard_, 0), 0);
    const auto results = WhileTheLoopRuns({{"hook-mouse", "0x20a", "--delta", "-120"},
                                           {"hook-mouse", "0x20B", "--xbutton", "2", "--x", "10", "--y", "-4"},
                                           {"hook-mouse", "0x200", "--injected"}});
    for (const ProgramResult& result : results) {
        EXPECT_EQ(result.out, "passed\n") << result.err;
    }
    ASSERT_EQ(heard_.Mice.size(), 3U);
    EXPECT_EQ(heard_.Mice[0].first, 0x20AU);
    EXPECT_EQ(static_cast<std::int16_t>(heard_.Mice[0].second.mouseData >> 16U), -120);
    EXPECT_EQ(heard_.Mice[1].second.mouseData, 2U << 16U);
    EXPECT_EQ(heard_.Mice[1].second.x, 10);
    EXPECT_EQ(heard_.Mice[1].second.y, -4);
    EXPECT_EQ(heard_.Mice[2].second.flags, LLMHF_INJECTED);
    const auto lines = Log();
    EXPECT_TRUE(Logged(lines, "hook-mouse 0x20a swallowed=0"));
    EXPECT_TRUE(Logged(lines, "hook-mouse 0x20b swallowed=0"));
}

TEST_F(SimHookTest, WithoutAHookOfTheKindTheEventIsLoggedAsNoHook) {
    ASSERT_NE(enableKeyboard_(&OnKey, &heard_, 0), 0);
    disableKeyboard_();
    const ProgramResult key = Sim({"hook-key", "0x41"});
    EXPECT_EQ(key.out, "no-hook\n") << key.err;
    const ProgramResult mouse = Sim({"hook-mouse", "0x201"});  // the mouse was never hooked
    EXPECT_EQ(mouse.out, "no-hook\n") << mouse.err;
    const auto lines = Log();
    EXPECT_TRUE(Logged(lines, "hook-key 0x41 no-hook"));
    EXPECT_TRUE(Logged(lines, "hook-mouse 0x201 no-hook"));
    EXPECT_TRUE(heard_.Keys.empty());
    // Not swallowed, so the key is down now.
    EXPECT_NE(sim::SimKeyboardState().GetKeyState(0x41) & 0x8000, 0);
}

TEST_F(SimHookTest, AfterTheLibraryIsUnloadedNothingIsSwallowed) {
    ASSERT_NE(enableKeyboard_(&OnKey, &heard_, 0), 0);
    library_.reset();
    // Whether the server saw the library go before the event came or only when it tried to hand
    // it over, the key passes.
    const ProgramResult key = Sim({"hook-key", "0x41"});
    EXPECT_EQ(key.status, 0) << key.err;
    EXPECT_NE(key.out, "swallowed\n");
    EXPECT_TRUE(heard_.Keys.empty());
}

TEST_F(SimHookTest, BadArgumentsAreUsageErrors) {
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"hook-key"},
                                               {"hook-key", "0x100"},
                                               {"hook-key", "0x41", "--scan"},
                                               {"hook-key", "0x41", "--down"},
                                               {"hook-mouse", "0x1FF"},
                                               {"hook-mouse", "0x20A", "--delta", "40000"}}) {
        const ProgramResult result = Sim(args);
        EXPECT_EQ(result.status, 2) << args[0] << " " << (args.size() > 1 ? args[1] : "");
    }
}

}  // namespace
}  // namespace duruz::platform

namespace duruz::platform::sim {
namespace {

using test::ChildProcess;
using test::ProgramResult;

// The server's side, with raw connections standing in for hook libraries.
class SimHookRoutingTest : public ::testing::Test {
protected:
    void SetUp() override {
        server_.emplace(ChildProcess::Spawn(test::BinDir() / "duruz-sim", {"serve"}));
        ASSERT_TRUE(server_->WaitForOutput("serving at")) << server_->Errors();
    }

    static SimConnection Library(std::uint8_t kinds) {
        auto connection = SimConnection::Connect(SimSocketPath());
        EXPECT_TRUE(connection.has_value());
        Register(*connection, kinds);
        return std::move(*connection);
    }

    static void Register(SimConnection& library, std::uint8_t kinds) {
        const auto reply = library.Call(SimFrame{SimVerb::HookRegister, 0, {kinds}}, kSimReplyTimeout);
        ASSERT_TRUE(reply.has_value());
    }

    // The event the library is handed, answered with the verdict; none when none came.
    static std::optional<std::uint32_t> Answer(SimConnection& library, std::uint8_t blocked) {
        const SimReceived received = ReceiveSimFrame(library.Handle(), std::chrono::seconds(10));
        if (received.What != SimReceived::Kind::Frame || received.Frame.Verb != SimVerb::HookEvent) {
            return std::nullopt;
        }
        PayloadReader reader(received.Frame.Payload);
        const auto id = reader.U32();
        const auto kind = reader.U8();
        const auto message = reader.U32();
        EXPECT_EQ(kind, 0);
        EXPECT_EQ(reader.Rest().size(), sizeof(TKBDLLHOOKSTRUCT));
        library.Send(SimFrame{SimVerb::HookVerdict, 0, PayloadWriter().U32(*id).U8(blocked).Take()});
        return message;
    }

    static ProgramResult Sim(const std::vector<std::string>& args) {
        return test::RunProgram(test::BinDir() / "duruz-sim", args);
    }

    test::IsolatedUser user_;
    std::optional<ChildProcess> server_;
};

TEST_F(SimHookRoutingTest, TheNewestLibraryHookingTheKindDecides) {
    SimConnection older = Library(0x1);
    SimConnection newer = Library(0x1);
    SimConnection mouseOnly = Library(0x2);
    auto key = std::async(std::launch::async, [] { return Sim({"hook-key", "0x41"}); });
    EXPECT_EQ(Answer(newer, 1), 0x100U);
    EXPECT_EQ(key.get().out, "swallowed\n");

    Register(newer, 0);  // the newer one lets go of the keyboard: the older one hears again
    auto release = std::async(std::launch::async, [] { return Sim({"hook-key", "0x41", "--up"}); });
    EXPECT_EQ(Answer(older, 0), 0x101U);
    EXPECT_EQ(release.get().out, "passed\n");
    EXPECT_EQ(ReceiveSimFrame(mouseOnly.Handle(), std::chrono::milliseconds(0)).What, SimReceived::Kind::WouldBlock);
}

TEST_F(SimHookRoutingTest, ALibraryOutOfProtocolIsDroppedAndItsEventsPass) {
    SimConnection library = Library(0x1);
    auto key = std::async(std::launch::async, [] { return Sim({"hook-key", "0x41"}); });
    const SimReceived received = ReceiveSimFrame(library.Handle(), std::chrono::seconds(10));
    ASSERT_EQ(received.What, SimReceived::Kind::Frame);
    // A register with kinds no hook has: the server ends the connection; the waiting event passes.
    library.Send(SimFrame{SimVerb::HookRegister, 0, {0x7}});
    EXPECT_EQ(key.get().out, "passed\n");
    const ProgramResult log = Sim({"log"});
    EXPECT_NE(log.out.find("peer-dropped bad hook register"), std::string::npos) << log.out;
    EXPECT_NE(log.out.find("hook-key 0x41 swallowed=0 library-gone"), std::string::npos) << log.out;
    // A verdict on an event nobody asked about is no fault, and nothing happens.
    SimConnection other = Library(0x1);
    other.Send(SimFrame{SimVerb::HookVerdict, 0, PayloadWriter().U32(12345).U8(1).Take()});
    EXPECT_TRUE(other.Call(SimFrame{SimVerb::HookRegister, 0, {0x1}}, kSimReplyTimeout).has_value());
}

}  // namespace
}  // namespace duruz::platform::sim
