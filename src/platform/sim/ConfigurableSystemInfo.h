#pragma once

#include "platform/SystemInfo.h"

namespace duruz::platform {

// System facts a test sets, so that the older-system and 32-bit routes can be exercised. The
// defaults are those of the Linux implementation (64-bit NT 6.1, native process).
class ConfigurableSystemInfo final : public SystemInfo {
public:
    bool WindowsNT = true;
    int Major = 6;
    int Minor = 1;
    bool System64Bit = true;
    bool Wow64Process = false;

    [[nodiscard]] bool IsWindowsNT() const override { return WindowsNT; }
    [[nodiscard]] int MajorVersion() const override { return Major; }
    [[nodiscard]] int MinorVersion() const override { return Minor; }
    [[nodiscard]] bool Is64BitSystem() const override { return System64Bit; }
    [[nodiscard]] bool IsWow64Process() const override { return Wow64Process; }
};

}  // namespace duruz::platform
