#pragma once

#include <thread>

namespace duruz::platform {

// The thread rules that headers state ("call on the loop's thread") are checked in debug and
// sanitizer builds, where a broken rule ends the process at once with the rule's name on standard
// error instead of showing later as a corrupted list or a race. Release builds check nothing.
#ifdef DURUZ_CHECK_THREAD_RULES
inline constexpr bool kCheckThreadRules = true;
#else
inline constexpr bool kCheckThreadRules = false;
#endif

// Writes "thread rule broken: <rule>" to standard error and aborts.
[[noreturn]] void ThreadRuleBroken(const char* rule) noexcept;

// "Every call on the loop's thread" for an object: the thread that creates the rule is the
// loop's, and Require checks the calling thread against it where rules are checked.
class LoopThreadRule {
public:
    LoopThreadRule() noexcept : loopThread_(std::this_thread::get_id()) {}

    // Makes the calling thread the loop's (an object that is handed to another loop).
    void Rebind() noexcept { loopThread_ = std::this_thread::get_id(); }

    // Ends the process with ThreadRuleBroken(rule) when rules are checked and the caller is not
    // on the loop's thread; does nothing otherwise.
    void Require(const char* rule) const noexcept {
        if constexpr (kCheckThreadRules) {
            if (std::this_thread::get_id() != loopThread_) {
                ThreadRuleBroken(rule);
            }
        }
    }

private:
    std::thread::id loopThread_;
};

}  // namespace duruz::platform
