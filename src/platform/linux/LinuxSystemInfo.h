#pragma once

#include <string_view>

#include "platform/SystemInfo.h"

namespace duruz::platform {

// Reports a 64-bit NT 6.1 workstation running a native process: the components then take their
// Core Audio path, which the Linux audio endpoint provides. The processor architecture is the
// machine's own.
class LinuxSystemInfo final : public SystemInfo {
public:
    [[nodiscard]] bool IsWindowsNT() const override { return true; }
    [[nodiscard]] int MajorVersion() const override { return 6; }
    [[nodiscard]] int MinorVersion() const override { return 1; }
    [[nodiscard]] bool Is64BitSystem() const override { return true; }
    [[nodiscard]] bool IsWow64Process() const override { return false; }
    // From uname's machine name; none when uname fails.
    [[nodiscard]] std::optional<std::uint16_t> NativeProcessorArchitecture() const override;
    [[nodiscard]] std::uint8_t ProductType() const override { return VER_NT_WORKSTATION; }
    [[nodiscard]] int ServerR2Metric() const override { return 0; }
};

// A kernel machine name ("x86_64", "i686", "aarch64", ...) as a PROCESSOR_ARCHITECTURE_* value;
// PROCESSOR_ARCHITECTURE_UNKNOWN for one without a counterpart.
[[nodiscard]] std::uint16_t ProcessorArchitectureOfMachine(std::string_view machine);

}  // namespace duruz::platform
