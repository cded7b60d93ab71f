#pragma once

#include <span>
#include <string>
#include <vector>

namespace duruz {

// A list of hardware IDs from config.ini, asked whether a device node's IDs meet it. IDs compare
// as whole strings without letter case. Never fails.
class HardwareIdList {
public:
    HardwareIdList() = default;
    explicit HardwareIdList(std::vector<std::string> ids);

    // True when one of the given IDs is in the list.
    [[nodiscard]] bool Contains(std::span<const std::string> hardwareIds) const;
    // The IDs in the order they were given.
    [[nodiscard]] const std::vector<std::string>& Ids() const { return ids_; }

private:
    std::vector<std::string> ids_;
    std::vector<std::string> sortedUpper_;  // for binary search
};

}  // namespace duruz
