#pragma once

#include <cstdint>
#include <string>

#include "app/config/IniFile.h"

namespace duruz {

// The filter driver package as section "DEVICE" of config.ini describes it.
struct TDriverInfo {
    std::string InfFileName;
    std::string FileName;
    std::string ServiceName;
    std::string ServiceNamex86;  // kept; nothing uses it
    std::string ServiceNamex64;  // kept; nothing uses it
    std::string DeviceName;      // the control device is "\\.\" + DeviceName
    std::int32_t WHQL = 0;
    std::int32_t X32WHQL = 0;
    std::int32_t UpperFilter = 0;

    bool operator==(const TDriverInfo&) const = default;
};

// Reads the keys of section "DEVICE"; a missing key or a malformed number gives its default.
// Never fails.
[[nodiscard]] TDriverInfo ReadDriverInfo(const IniFile& ini);

}  // namespace duruz
