#pragma once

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

}  // namespace duruz::platform
