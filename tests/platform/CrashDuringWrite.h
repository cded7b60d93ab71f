#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <functional>
#include <random>

namespace duruz::test {

// Kills a writer at random moments: each round forks a child that writes one thing again and
// again, alternating between two contents (writeOnce(true), writeOnce(false), ...) and reporting
// every completed write on a pipe. After a random number of writes and a random delay the child
// gets SIGKILL, which lands anywhere inside a write, and checkAfterKill looks at what is left.
inline void KillWriterRepeatedly(int rounds, const std::function<void(bool first)>& writeOnce,
                                 const std::function<void()>& checkAfterKill) {
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("random seed " + std::to_string(seed));
    std::mt19937 random(seed);
    for (int round = 0; round < rounds; ++round) {
        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(pipeFds[0]);
            try {
                for (bool first = (round % 2) == 0;; first = !first) {
                    writeOnce(first);
                    const char done = 1;
                    if (::write(pipeFds[1], &done, 1) != 1) {
                        ::_exit(4);
                    }
                }
            } catch (...) {
                ::_exit(3);
            }
        }
        ::close(pipeFds[1]);
        const int writesBeforeKill = std::uniform_int_distribution<int>(1, 3)(random);
        for (int i = 0; i < writesBeforeKill; ++i) {
            char done = 0;
            ASSERT_EQ(::read(pipeFds[0], &done, 1), 1) << "the writer stopped on its own in round " << round;
        }
        ::usleep(std::uniform_int_distribution<useconds_t>(0, 4000)(random));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ::close(pipeFds[0]);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << "the writer failed before it was killed in round " << round;
        SCOPED_TRACE("after the kill of round " + std::to_string(round));
        checkAfterKill();
        if (::testing::Test::HasFatalFailure()) {
            return;
        }
    }
}

}  // namespace duruz::test
