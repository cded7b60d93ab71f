#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <csignal>
#include <stdexcept>

#include "platform/linux/FlockInstanceLock.h"
#include "platform/posix/RuntimeDir.h"
#include "support/ChildProcess.h"
#include "support/TestEnvironment.h"

namespace duruz::platform {
namespace {

class FlockInstanceLockTest : public ::testing::Test {
protected:
    test::IsolatedUser user_;
    FlockInstanceLock locks_;

    // Another process that takes the lock, says so, and then waits to be killed.
    static test::ChildProcess HolderProcess(const std::string& name) {
        return test::ChildProcess::Fork([name] {
            FlockInstanceLock locks;
            const auto held = locks.Create(name);
            if (!held) {
                return 1;
            }
            if (::write(STDOUT_FILENO, "held\n", 5) != 5) {
                return 2;
            }
            for (;;) {
                ::pause();
            }
        });
    }
};

TEST_F(FlockInstanceLockTest, NobodyHoldsANameNeverTaken) {
    EXPECT_FALSE(locks_.Exists("VODUROZIZO"));
    EXPECT_FALSE(locks_.Exists("VODUROZIZO")) << "the test itself must not leave it held";
}

// Something other than a lock file in its place is no lock and never blocks the test.
TEST_F(FlockInstanceLockTest, AFifoInPlaceOfTheLockFileIsNoLockAndNoWait) {
    ASSERT_EQ(::mkfifo((RuntimeDir() / "VODUROZIZO.lock").c_str(), 0600), 0);
    test::ChildProcess probe = test::ChildProcess::Fork([] {
        ::alarm(10);  // a blocking open ends here instead of hanging the test
        FlockInstanceLock locks;
        return locks.Exists("VODUROZIZO") || locks.Create("VODUROZIZO") ? 1 : 0;
    });
    EXPECT_EQ(probe.Wait(), 0);
}

TEST_F(FlockInstanceLockTest, HeldUntilReleasedAndThenFree) {
    auto held = locks_.Create("VODUROZIZO");
    ASSERT_TRUE(held);
    EXPECT_TRUE(locks_.Exists("VODUROZIZO"));
    EXPECT_FALSE(locks_.Create("VODUROZIZO")) << "a second holder";
    EXPECT_FALSE(locks_.Exists("vodurozizo")) << "names are case-sensitive";
    held.reset();
    EXPECT_FALSE(locks_.Exists("VODUROZIZO"));
    EXPECT_TRUE(locks_.Create("VODUROZIZO"));
}

TEST_F(FlockInstanceLockTest, SeenWhileAnotherProcessHoldsItAndFreeAfterItWasKilled) {
    auto holder = HolderProcess("VODUROZIZO");
    ASSERT_TRUE(holder.WaitForOutput("held\n")) << holder.Errors();
    EXPECT_TRUE(locks_.Exists("VODUROZIZO"));
    EXPECT_FALSE(locks_.Create("VODUROZIZO"));

    holder.Signal(SIGKILL);
    holder.Wait();
    EXPECT_FALSE(locks_.Exists("VODUROZIZO"));
    EXPECT_TRUE(locks_.Create("VODUROZIZO"));
}

TEST_F(FlockInstanceLockTest, AProgramStartedByTheHolderDoesNotKeepTheLock) {
    auto held = locks_.Create("VODUROZIZO");
    ASSERT_TRUE(held);
    // posix_spawn returns once the program runs, so the child has its descriptors by now.
    auto child = test::ChildProcess::Spawn(test::BinDir() / "duruzctl", {"msg", "listen", "--class", "LOCKCHILD"});
    held.reset();
    EXPECT_FALSE(locks_.Exists("VODUROZIZO")) << "the lock went with the child";
    EXPECT_FALSE(child.TryWait()) << "the child still runs: " << child.Errors();
}

TEST_F(FlockInstanceLockTest, RefusesNamesThatAreNoFileName) {
    for (const std::string& name :
         std::vector<std::string>{"", ".", "..", "a/b", std::string("a\0b", 3), std::string(201, 'x')}) {
        EXPECT_THROW((void)locks_.Exists(name), std::invalid_argument) << name;
        EXPECT_THROW((void)locks_.Create(name), std::invalid_argument) << name;
    }
}

}  // namespace
}  // namespace duruz::platform
