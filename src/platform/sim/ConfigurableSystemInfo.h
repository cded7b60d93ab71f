#pragma once

#include "platform/SystemInfo.h"

namespace duruz::platform {

// System facts a test sets, so that the older-system and 32-bit routes can be exercised. The
// defaults are those of the Linux implementation on an x86-64 machine (64-bit NT 6.1
// workstation, native process).
class ConfigurableSystemInfo final : public SystemInfo {
public:
    bool WindowsNT = true;
    int Major = 6;
    int Minor = 1;
    bool System64Bit = true;
    bool Wow64Process = false;
    std::optional<std::uint16_t> NativeArchitecture = PROCESSOR_ARCHITECTURE_AMD64;
    std::uint8_t Product = VER_NT_WORKSTATION;
    int ServerR2 = 0;

    [[nodiscard]] bool IsWindowsNT() const override { return WindowsNT; }
    [[nodiscard]] int MajorVersion() const override { return Major; }
    [[nodiscard]] int MinorVersion() const override { return Minor; }
    [[nodiscard]] bool Is64BitSystem() const override { return System64Bit; }
    [[nodiscard]] bool IsWow64Process() const override { return Wow64Process; }
    [[nodiscard]] std::optional<std::uint16_t> NativeProcessorArchitecture() const override {
        return NativeArchitecture;
    }
    [[nodiscard]] std::uint8_t ProductType() const override { return Product; }
    [[nodiscard]] int ServerR2Metric() const override { return ServerR2; }
};

}  // namespace duruz::platform
