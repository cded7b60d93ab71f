#pragma once

#include "platform/SystemInfo.h"

namespace duruz::platform {

// Reports a 64-bit NT 6.1 system running a native process: the components then take their
// Core Audio path, which the Linux audio endpoint provides.
class LinuxSystemInfo final : public SystemInfo {
public:
    [[nodiscard]] bool IsWindowsNT() const override { return true; }
    [[nodiscard]] int MajorVersion() const override { return 6; }
    [[nodiscard]] int MinorVersion() const override { return 1; }
    [[nodiscard]] bool Is64BitSystem() const override { return true; }
    [[nodiscard]] bool IsWow64Process() const override { return false; }
};

}  // namespace duruz::platform
