#include "devcmd/HardwareIdList.h"

#include <algorithm>

#include "platform/Text.h"

namespace duruz {

HardwareIdList::HardwareIdList(std::vector<std::string> ids) : ids_(std::move(ids)) {
    sortedUpper_.reserve(ids_.size());
    for (const std::string& id : ids_) {
        sortedUpper_.push_back(platform::ToUpperAscii(id));
    }
    std::sort(sortedUpper_.begin(), sortedUpper_.end());
}

bool HardwareIdList::Contains(std::span<const std::string> hardwareIds) const {
    return std::any_of(hardwareIds.begin(), hardwareIds.end(), [this](const std::string& id) {
        return std::binary_search(sortedUpper_.begin(), sortedUpper_.end(), platform::ToUpperAscii(id));
    });
}

}  // namespace duruz
