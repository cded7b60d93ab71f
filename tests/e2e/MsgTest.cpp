// duruzctl msg between real processes: a listener owning a window class, and the verbs that
// reach it.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "support/ChildProcess.h"
#include "support/TestEnvironment.h"
#include "support/Wait.h"

namespace duruz {
namespace {

using namespace std::chrono_literals;

class MsgTest : public ::testing::Test {
protected:
    test::IsolatedUser user_;

    static test::ProgramResult Ctl(const std::vector<std::string>& args) {
        return test::RunProgram(test::BinDir() / "duruzctl", args);
    }

    // Polls `msg find` until it gives the wanted status; false after a generous limit.
    static bool WaitForFind(const std::string& className, int wanted) {
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (Ctl({"msg", "find", className}).status != wanted) {
            if (std::chrono::steady_clock::now() >= end) {
                return false;
            }
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }

    static test::ChildProcess StartListener(const std::vector<std::string>& extra = {}) {
        std::vector<std::string> args = {"msg", "listen"};
        args.insert(args.end(), extra.begin(), extra.end());
        return test::ChildProcess::Spawn(test::BinDir() / "duruzctl", args);
    }
};

TEST_F(MsgTest, TheListenerPrintsAPostedMessage) {
    auto listener = StartListener();
    ASSERT_TRUE(WaitForFind("TQVCFGMAIN", 0)) << listener.Errors();
    const auto post = Ctl({"msg", "post", "7040", "2", "0", "--to", "TQVCFGMAIN"});
    EXPECT_EQ(post.status, 0) << post.err;
    EXPECT_TRUE(listener.WaitForOutput("7040 2 0\n")) << listener.Output();
}

TEST_F(MsgTest, ASendReturnsOnlyAfterTheListenerAnswered) {
    auto listener = StartListener();
    ASSERT_TRUE(WaitForFind("TQVCFGMAIN", 0)) << listener.Errors();
    const auto send = Ctl({"msg", "send", "7040", "3", "0", "--to", "TQVCFGMAIN"});
    EXPECT_EQ(send.status, 0) << send.err;
    EXPECT_EQ(send.out, "0\n");
    // The listener prints before it answers, so its line is there without waiting.
    EXPECT_EQ(listener.Output(), "7040 3 0\n");
}

TEST_F(MsgTest, TwoListenersRelayingToEachOtherServeTheSendsPassedBackWhileTheyWait) {
    auto alpha = StartListener({"--class", "ALPHA", "--relay", "BETA"});
    auto beta = StartListener({"--class", "BETA", "--relay", "ALPHA"});
    ASSERT_TRUE(WaitForFind("ALPHA", 0)) << alpha.Errors();
    ASSERT_TRUE(WaitForFind("BETA", 0)) << beta.Errors();
    // Started, not run: two listeners waiting for each other would hold the sender for ever.
    auto send = test::ChildProcess::Spawn(test::BinDir() / "duruzctl", {"msg", "send", "7040", "4", "--to", "ALPHA"});
    ASSERT_TRUE(test::WaitUntil([&] { return send.TryWait().has_value(); })) << "the listeners wait for each other";
    EXPECT_EQ(send.WaitAndReadAll(), 0) << send.Errors();
    EXPECT_EQ(send.Output(), "4\n");
    EXPECT_EQ(alpha.Output(), "7040 4 0\n7040 2 0\n7040 0 0\n");
    EXPECT_EQ(beta.Output(), "7040 3 0\n7040 1 0\n");
}

TEST_F(MsgTest, FindFollowsTheListenersLife) {
    auto listener = StartListener();
    ASSERT_TRUE(WaitForFind("TQVCFGMAIN", 0)) << listener.Errors();
    EXPECT_EQ(Ctl({"msg", "find", "tqvcfgmain"}).status, 0) << "class names compare without case";
    listener.Signal(SIGKILL);
    listener.Wait();
    const auto find = Ctl({"msg", "find", "TQVCFGMAIN"});
    EXPECT_EQ(find.status, 1);
    EXPECT_NE(find.err.find("TQVCFGMAIN"), std::string::npos) << find.err;
    const auto post = Ctl({"msg", "post", "7036", "--to", "TQVCFGMAIN"});
    EXPECT_EQ(post.status, 1);
    EXPECT_NE(post.err.find("TQVCFGMAIN"), std::string::npos) << post.err;
    const auto send = Ctl({"msg", "send", "7040", "--to", "TQVCFGMAIN"});
    EXPECT_EQ(send.status, 1);
}

TEST_F(MsgTest, NumbersMayBeHexAndTheDefaultTargetIsTheMonitor) {
    auto listener = StartListener({"--class", "VODUROZIZO"});
    ASSERT_TRUE(WaitForFind("VODUROZIZO", 0)) << listener.Errors();
    EXPECT_EQ(Ctl({"msg", "post", "0x1B7B", "0x10", "-1"}).status, 0);
    EXPECT_EQ(Ctl({"msg", "post", "7524", "22"}).status, 0);
    EXPECT_TRUE(listener.WaitForOutput("7035 16 -1\n7524 22 0\n")) << listener.Output();
}

TEST_F(MsgTest, TheListenerEndsCleanlyOnSigtermAndSigint) {
    for (const int signal : {SIGTERM, SIGINT}) {
        auto listener = StartListener();
        ASSERT_TRUE(WaitForFind("TQVCFGMAIN", 0)) << listener.Errors();
        listener.Signal(signal);
        EXPECT_EQ(listener.Wait(), 0) << signal;
        EXPECT_EQ(Ctl({"msg", "find", "TQVCFGMAIN"}).status, 1) << "the window went with it";
    }
}

TEST_F(MsgTest, ASecondListenerOfTheSameClassFails) {
    auto listener = StartListener();
    ASSERT_TRUE(WaitForFind("TQVCFGMAIN", 0)) << listener.Errors();
    const auto second = test::RunProgram(test::BinDir() / "duruzctl", {"msg", "listen", "--class", "tqvcfgmain"});
    EXPECT_EQ(second.status, 1);
    EXPECT_NE(second.err.find("TQVCFGMAIN"), std::string::npos) << second.err;
    EXPECT_EQ(Ctl({"msg", "send", "1", "--to", "TQVCFGMAIN"}).out, "0\n") << "the first one still answers";
}

TEST_F(MsgTest, WrongArgumentsAreUsageErrors) {
    const std::vector<std::vector<std::string>> cases = {
        {"msg"},
        {"msg", "bogus"},
        {"msg", "post"},
        {"msg", "post", "abc"},
        {"msg", "post", "1", "2", "3", "4"},
        {"msg", "post", "0x100000000"},
        {"msg", "post", "-1"},
        {"msg", "send", "1", "--to"},
        {"msg", "find"},
        {"msg", "listen", "extra"},
        {"msg", "listen", "--relay"},
    };
    for (const auto& args : cases) {
        const auto result = Ctl(args);
        EXPECT_EQ(result.status, 2) << args.back() << ": " << result.err;
    }
}

}  // namespace
}  // namespace duruz
