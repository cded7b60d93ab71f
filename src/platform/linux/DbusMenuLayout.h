#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "platform/TrayIcon.h"

namespace duruz::platform {

// The com.canonical.dbusmenu view of a flat tray menu: the root (id 0) holds the items, which
// carry the ids 1, 2, ... in menu order.
inline constexpr std::int32_t kDbusMenuRootId = 0;

struct DbusMenuProperty {
    std::string Name;
    std::variant<bool, std::string> Value;

    friend bool operator==(const DbusMenuProperty&, const DbusMenuProperty&) = default;
};

struct DbusMenuNode {
    std::int32_t Id = kDbusMenuRootId;
    std::vector<DbusMenuProperty> Properties;
    std::vector<DbusMenuNode> Children;
};

// A caption as a dbusmenu label: underscores doubled, since a single one would mark a hot-key.
[[nodiscard]] std::string DbusMenuLabel(const std::string& caption);

// The properties of one node (label, visible, enabled for an item; children-display for the
// root), limited to the names asked for (all when none are). None for an id that names no node.
[[nodiscard]] std::optional<std::vector<DbusMenuProperty>> DbusMenuProperties(std::span<const TrayMenuItem> items,
                                                                              std::int32_t id,
                                                                              std::span<const std::string> names);

// GetLayout's answer: the node `parentId` with its children down to `depth` levels (-1: all),
// with the properties asked for. None for a parent that names no node.
[[nodiscard]] std::optional<DbusMenuNode> BuildDbusMenuLayout(std::span<const TrayMenuItem> items,
                                                              std::int32_t parentId, std::int32_t depth,
                                                              std::span<const std::string> names);

// The caller's Id of the item a dbusmenu id names; none for the root or an unknown id.
[[nodiscard]] std::optional<int> TrayItemIdOf(std::span<const TrayMenuItem> items, std::int32_t dbusId);

}  // namespace duruz::platform
