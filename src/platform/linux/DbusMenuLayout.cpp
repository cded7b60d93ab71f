#include "platform/linux/DbusMenuLayout.h"

#include <algorithm>

namespace duruz::platform {
namespace {

bool Wanted(std::span<const std::string> names, const std::string& name) {
    return names.empty() || std::find(names.begin(), names.end(), name) != names.end();
}

bool IsItemId(std::span<const TrayMenuItem> items, std::int32_t id) {
    return id >= 1 && static_cast<std::size_t>(id) <= items.size();
}

}  // namespace

std::string DbusMenuLabel(const std::string& caption) {
    std::string label;
    for (const char c : caption) {
        label += c;
        if (c == '_') {
            label += '_';
        }
    }
    return label;
}

std::optional<std::vector<DbusMenuProperty>> DbusMenuProperties(std::span<const TrayMenuItem> items, std::int32_t id,
                                                                std::span<const std::string> names) {
    std::vector<DbusMenuProperty> all;
    if (id == kDbusMenuRootId) {
        all.push_back({"children-display", std::string("submenu")});
    } else if (IsItemId(items, id)) {
        const TrayMenuItem& item = items[static_cast<std::size_t>(id - 1)];
        all.push_back({"label", DbusMenuLabel(item.Caption)});
        all.push_back({"visible", item.Visible});
        all.push_back({"enabled", item.Enabled});
    } else {
        return std::nullopt;
    }
    std::vector<DbusMenuProperty> asked;
    std::copy_if(all.begin(), all.end(), std::back_inserter(asked),
                 [names](const DbusMenuProperty& p) { return Wanted(names, p.Name); });
    return asked;
}

std::optional<DbusMenuNode> BuildDbusMenuLayout(std::span<const TrayMenuItem> items, std::int32_t parentId,
                                                std::int32_t depth, std::span<const std::string> names) {
    auto properties = DbusMenuProperties(items, parentId, names);
    if (!properties) {
        return std::nullopt;
    }
    DbusMenuNode node{parentId, std::move(*properties), {}};
    if (parentId == kDbusMenuRootId && depth != 0) {
        for (std::size_t i = 0; i < items.size(); ++i) {
            const auto childId = static_cast<std::int32_t>(i + 1);
            node.Children.push_back(DbusMenuNode{childId, *DbusMenuProperties(items, childId, names), {}});
        }
    }
    return node;
}

std::optional<int> TrayItemIdOf(std::span<const TrayMenuItem> items, std::int32_t dbusId) {
    if (!IsItemId(items, dbusId)) {
        return std::nullopt;
    }
    return items[static_cast<std::size_t>(dbusId - 1)].Id;
}

}  // namespace duruz::platform
