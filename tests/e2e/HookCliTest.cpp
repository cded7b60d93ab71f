// duruzctl hook record on the simulated hook library, fed by duruz-sim hook-key and hook-mouse:
// what the recorders raise, what they swallow, and the steps they list when interrupted.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/TestEnvironment.h"

namespace duruz {
namespace {

using test::ChildProcess;
using test::ProgramResult;

class HookCliTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server_.WaitForOutput("serving at")) << server_.Errors(); }
    void TearDown() override {
        server_.Signal(SIGTERM);
        EXPECT_EQ(server_.Wait(), 0);
    }

    // Starts a recorder and waits until its hook is in place.
    static ChildProcess Record(const std::string& recorder) {
        ChildProcess ctl =
            ChildProcess::Spawn(test::BinDir() / "duruzctl", {"hook", "record", recorder, "--seconds", "60"});
        EXPECT_TRUE(ctl.WaitForOutput("recording\n")) << ctl.Errors();
        return ctl;
    }

    // Interrupts the recorder: it stops as at the end of its time. Its lines after "recording".
    static std::vector<std::string> Interrupt(ChildProcess& ctl) {
        ctl.Signal(SIGINT);
        const int status = ctl.WaitAndReadAll();
        EXPECT_EQ(status, 0) << ctl.Errors();
        std::vector<std::string> lines = test::SplitLines(ctl.Output());
        EXPECT_FALSE(lines.empty());
        if (!lines.empty()) {
            lines.erase(lines.begin());
        }
        return lines;
    }

    // A verb of the server; what it printed.
    static std::string Sim(const std::vector<std::string>& args) {
        const ProgramResult result = test::RunProgram(test::BinDir() / "duruz-sim", args);
        EXPECT_EQ(result.status, 0) << result.err;
        return result.out;
    }

    test::IsolatedUser user_;
    test::ScopedEnv platform_{"DURUZ_PLATFORM", "sim"};
    ChildProcess server_ = ChildProcess::Spawn(test::BinDir() / "duruz-sim", {"serve"});
};

TEST_F(HookCliTest, ACombinationTakesTheHeldModifiersAndSwallowsTheKey) {
    ChildProcess ctl = Record("combo");
    EXPECT_EQ(Sim({"hook-key", "0xA2"}), "passed\n");  // Ctrl held: reported with a key only
    EXPECT_EQ(Sim({"hook-key", "0x41"}), "swallowed\n");
    EXPECT_EQ(Sim({"hook-key", "0x41", "--up"}), "passed\n");
    EXPECT_EQ(Sim({"hook-key", "0xA2", "--up"}), "passed\n");
    EXPECT_EQ(Interrupt(ctl),
              std::vector<std::string>{"combo text=Ctrl+A modifier=2 key1=0x41 key1-extended=0 key2=0x00 "
                                       "key2-extended=0"});
}

TEST_F(HookCliTest, AnExtendedMacroRecordsAHeldKeyAndListsItsStepsWhenInterrupted) {
    ChildProcess ctl = Record("macro-ex");
    Sim({"hook-key", "0x41", "--time", "1000"});
    Sim({"hook-key", "0x41", "--time", "1500"});  // auto-repeat
    Sim({"hook-key", "0x41", "--up", "--time", "1800"});
    EXPECT_EQ(Interrupt(ctl), (std::vector<std::string>{
                                  "macro-key down 0x41 extended=0 time=1000 total=0 text=A",
                                  "macro-key up 0x41 extended=0 time=1800 total=800 text=A",
                                  "stop steps=3",
                                  "step 0 key down 0x41 extended=0",
                                  "step 1 delay 800",
                                  "step 2 key up 0x41 extended=0",
                              }));
}

TEST_F(HookCliTest, AMouseMacroInterleavesPositionsAndButtonsAndPassesThemOn) {
    ChildProcess ctl = Record("mouse-macro");
    EXPECT_EQ(Sim({"hook-mouse", "0x201", "--x", "10", "--y", "20", "--time", "5000"}), "passed\n");
    Sim({"hook-mouse", "0x200", "--x", "-100", "--y", "20", "--time", "5016"});
    Sim({"hook-mouse", "0x20B", "--xbutton", "2", "--x", "-100", "--y", "20", "--time", "5100"});
    Sim({"hook-mouse", "0x201", "--x", "1", "--y", "1", "--time", "5200", "--injected"});
    EXPECT_EQ(Interrupt(ctl), (std::vector<std::string>{
                                  "mouse-button down 1 x=10 y=20 time=5000 text=Mouse Click",
                                  "mouse-move x=65436 y=20 delay=16 time=5016",
                                  "mouse-move x=65436 y=20 delay=84 time=5100",
                                  "mouse-button down 5 x=65436 y=20 time=5100 text=Forward(Mouse)",
                                  "stop steps=4",
                                  "step 0 button down 1 x=10 y=20",
                                  "step 1 move x=65436 y=20 delay=16",
                                  "step 2 move x=65436 y=20 delay=84",
                                  "step 3 button down 5 x=65436 y=20",
                              }));
}

TEST(HookCliUsageTest, ARecorderNeedsAKnownNameAndTime) {
    for (const auto& args : {std::vector<std::string>{"hook", "record"},
                             {"hook", "record", "keys"},
                             {"hook", "record", "macro", "--seconds", "0"},
                             {"hook", "record", "macro", "extra"}}) {
        const ProgramResult result = test::RunProgram(test::BinDir() / "duruzctl", args);
        EXPECT_EQ(result.status, 2) << args.back();
    }
}

}  // namespace
}  // namespace duruz
