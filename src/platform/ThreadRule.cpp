#include "platform/ThreadRule.h"

#include <cstdio>
#include <cstdlib>

namespace duruz::platform {

void ThreadRuleBroken(const char* rule) noexcept {
    std::fprintf(stderr, "thread rule broken: %s\n", rule);
    std::fflush(stderr);
    std::abort();
}

}  // namespace duruz::platform
