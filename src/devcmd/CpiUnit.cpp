#include "devcmd/CpiUnit.h"

#include <algorithm>
#include <cstring>

namespace duruz {

std::uint32_t NearerCpiStep(std::uint32_t low, std::uint32_t high, std::uint32_t value) {
    const auto distance = [value](std::uint32_t step) { return value > step ? value - step : step - value; };
    return distance(high) >= distance(low) ? low : high;
}

std::uint32_t SnapToCpiStep(std::uint32_t value) {
    if (value <= CpiStepTable.front()) {
        return CpiStepTable.front();
    }
    for (std::size_t i = 0; i + 1 < CpiStepTable.size(); ++i) {
        if (CpiStepTable[i] <= value && value < CpiStepTable[i + 1]) {
            return NearerCpiStep(CpiStepTable[i], CpiStepTable[i + 1], value);
        }
    }
    return CpiStepTable.back();
}

void ComputeCpiRates(CPI_UNIT& unit) {
    for (int i = 0; i < kAppliedCpiLevels; ++i) {
        const CpiLevel hardware = unit.HWCpi[i];
        const CpiLevel set = unit.STCpi[i];
        CpiRate rate{0, 0};
        if (hardware.CpiX != 0 && hardware.CpiY != 0) {
            // Set values are at most 65535 and steps at least 250, so every rate fits.
            rate.RateX = static_cast<std::int16_t>(set.CpiX * 100u / hardware.CpiX);
            rate.RateY = static_cast<std::int16_t>(set.CpiY * 100u / hardware.CpiY);
        }
        unit.XYCpiRate[i] = rate;
    }
}

void BuildCpiUnit(CPI_UNIT& unit, std::span<const TCPISTATE, kCPIStateCount> levels, std::int32_t currentCpiIndex) {
    unit.password = kCpiUnitPassword;
    unit.NeedApplyNewCPI = 1;
    unit.ReportLength = 8;
    unit.X_LowByte = 2;
    unit.X_HighByte = 3;
    unit.Y_LowByte = 4;
    unit.Y_HighByte = 5;
    const bool knownLevel = currentCpiIndex >= 0 && currentCpiIndex <= 10;
    unit.CurrentCpi = knownLevel ? static_cast<std::uint16_t>(currentCpiIndex) : 0;
    for (int i = 0; i < kAppliedCpiLevels; ++i) {
        const TCPISTATE level = levels[i];
        const auto enabled = static_cast<std::uint8_t>(level.Enabled & 0xFF);
        unit.STCpi[i] = CpiLevel{enabled, level.X, level.Y};
        const std::uint32_t step = SnapToCpiStep(std::max<std::uint32_t>(level.X, level.Y));
        unit.HWCpi[i] = CpiLevel{enabled, step, step};
    }
    ComputeCpiRates(unit);
}

std::array<std::uint8_t, sizeof(CPI_UNIT)> CpiUnitBytes(const CPI_UNIT& unit) {
    std::array<std::uint8_t, sizeof(CPI_UNIT)> bytes{};
    std::memcpy(bytes.data(), &unit, sizeof unit);
    return bytes;
}

}  // namespace duruz
