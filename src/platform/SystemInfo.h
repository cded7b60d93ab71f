#pragma once

namespace duruz::platform {

// What the components ask of the operating system's version and bitness.
// Every query answers; none fails.
class SystemInfo {
public:
    virtual ~SystemInfo() = default;
    [[nodiscard]] virtual bool IsWindowsNT() const = 0;
    [[nodiscard]] virtual int MajorVersion() const = 0;
    [[nodiscard]] virtual int MinorVersion() const = 0;
    // The operating system is 64-bit.
    [[nodiscard]] virtual bool Is64BitSystem() const = 0;
    // This process is a 32-bit process on a 64-bit system.
    [[nodiscard]] virtual bool IsWow64Process() const = 0;
};

}  // namespace duruz::platform
