#include "hid/HidTypes.h"

#include <atomic>

namespace duruz {
namespace {

std::atomic<std::uint32_t>& DefaultTarget() {
    static std::atomic<std::uint32_t> target{0};
    return target;
}

}  // namespace

void SetDefaultUsageAndPage(USAGE_AND_PAGE usageAndPage) {
    DefaultTarget().store(usageAndPage.Value());
}

USAGE_AND_PAGE GetDefaultUsageAndPage() {
    return USAGE_AND_PAGE::FromValue(DefaultTarget().load());
}

}  // namespace duruz
