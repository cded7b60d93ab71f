#include "devcmd/CpiRequests.h"

#include <array>

namespace duruz {

std::uint32_t SendCpiUnit(TzoSTDCommand& command, const CPI_UNIT& unit) {
    auto buffer = CpiUnitBytes(unit);
    return command.DeviceRW(buffer, static_cast<std::int32_t>(buffer.size()), IOCTL_CPI_UNIT);
}

std::uint32_t SendCurrentCpi(TzoSTDCommand& command, std::uint16_t level) {
    std::array<std::uint8_t, 2> buffer{static_cast<std::uint8_t>(level & 0xFF), static_cast<std::uint8_t>(level >> 8)};
    return command.DeviceRW(buffer, static_cast<std::int32_t>(buffer.size()), IOCTL_CURRENT_CPI);
}

}  // namespace duruz
