#include "platform/linux/DbusMenuLayout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace duruz::platform {
namespace {

using Properties = std::vector<DbusMenuProperty>;
using Names = std::vector<std::string>;

const std::vector<TrayMenuItem> kMenu = {
    {10, "Config", true, true},
    {11, "About", false, true},
    {12, "Exit", true, false},
};

TEST(DbusMenuLayoutTest, TheRootHoldsTheItemsInOrderWithTheirProperties) {
    const auto root = BuildDbusMenuLayout(kMenu, kDbusMenuRootId, -1, {});
    ASSERT_TRUE(root);
    EXPECT_EQ(root->Id, kDbusMenuRootId);
    EXPECT_EQ(root->Properties, (Properties{{"children-display", std::string("submenu")}}));
    ASSERT_EQ(root->Children.size(), 3U);
    const std::vector<Properties> expected = {
        {{"label", std::string("Config")}, {"visible", true}, {"enabled", true}},
        {{"label", std::string("About")}, {"visible", false}, {"enabled", true}},
        {{"label", std::string("Exit")}, {"visible", true}, {"enabled", false}},
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(root->Children[i].Id, static_cast<std::int32_t>(i + 1));
        EXPECT_EQ(root->Children[i].Properties, expected[i]) << i;
        EXPECT_TRUE(root->Children[i].Children.empty());
    }
}

TEST(DbusMenuLayoutTest, ParentDepthAndPropertyNamesLimitTheAnswer) {
    const Names labelOnly = {"label", "icon-name"};
    const auto labels = BuildDbusMenuLayout(kMenu, kDbusMenuRootId, 1, labelOnly);
    ASSERT_TRUE(labels && labels->Children.size() == 3);
    EXPECT_TRUE(labels->Properties.empty());
    EXPECT_EQ(labels->Children[2].Properties, (Properties{{"label", std::string("Exit")}}));

    const auto rootOnly = BuildDbusMenuLayout(kMenu, kDbusMenuRootId, 0, {});
    ASSERT_TRUE(rootOnly);
    EXPECT_TRUE(rootOnly->Children.empty());

    const auto item = BuildDbusMenuLayout(kMenu, 2, -1, {});
    ASSERT_TRUE(item);
    EXPECT_EQ(item->Id, 2);
    EXPECT_TRUE(item->Children.empty());

    for (const std::int32_t unknown : {-1, 4, 1000}) {
        EXPECT_FALSE(BuildDbusMenuLayout(kMenu, unknown, -1, {})) << unknown;
        EXPECT_FALSE(DbusMenuProperties(kMenu, unknown, {})) << unknown;
    }
}

TEST(DbusMenuLayoutTest, CaptionsShowAsWrittenWithoutHotKeys) {
    EXPECT_EQ(DbusMenuLabel("Config"), "Config");
    EXPECT_EQ(DbusMenuLabel("_Exit_now"), "__Exit__now");
    EXPECT_EQ(DbusMenuLabel("&About"), "&About");
    EXPECT_EQ(DbusMenuLabel(""), "");
}

TEST(DbusMenuLayoutTest, MenuIdsMapBackToTheCallersIds) {
    EXPECT_EQ(TrayItemIdOf(kMenu, 1), 10);
    EXPECT_EQ(TrayItemIdOf(kMenu, 3), 12);
    EXPECT_FALSE(TrayItemIdOf(kMenu, kDbusMenuRootId));
    EXPECT_FALSE(TrayItemIdOf(kMenu, 4));
    EXPECT_FALSE(TrayItemIdOf({}, 1));
}

}  // namespace
}  // namespace duruz::platform
