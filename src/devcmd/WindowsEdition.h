#pragma once

#include "platform/SystemInfo.h"

namespace duruz {

// 64-bit Windows: the process runs under the 32-bit emulation layer or on a 64-bit system, and the
// native processor is x64 or Itanium. False when the architecture cannot be told or is one it
// does not know. Never fails.
[[nodiscard]] bool Is64BitWindows(const platform::SystemInfo& system);

// Windows XP Professional x64: NT 5.2 that is no Server 2003 R2, on a processor other than x86,
// with the workstation product type. False when the architecture cannot be told. Never fails.
[[nodiscard]] bool IsWindowsXPx64(const platform::SystemInfo& system);

}  // namespace duruz
