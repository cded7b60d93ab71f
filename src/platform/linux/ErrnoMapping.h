#pragma once

#include <cstdint>

namespace duruz::platform {

// Maps an errno value of the Linux implementations to the Windows number a component expects.
std::uint32_t WindowsErrorFromErrno(int errnoValue);

}  // namespace duruz::platform
