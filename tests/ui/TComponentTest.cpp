#include "ui/TComponent.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace duruz::ui {
namespace {

using Lines = std::vector<std::string>;

TEST(TComponent, OwnsWhatItCreatesInOrder) {
    TComponent form("TForm1", "Form1", TComponentKind::Form);
    TComponent& first = form.Add<TComponent>("TLabel", "Label1");
    TComponent& second = form.Add<TComponent>("TPanel", "Panel1");
    TComponent& nested = second.Add<TComponent>("TLabel", "Label2");

    EXPECT_EQ(form.Components(), (std::vector<i18n::TTranslatableComponent*>{&first, &second}));
    EXPECT_EQ(second.Components(), std::vector<i18n::TTranslatableComponent*>{&nested});
    EXPECT_TRUE(nested.Components().empty());
    EXPECT_EQ(nested.Owner(), &second);
    EXPECT_EQ(first.Owner(), &form);
    EXPECT_EQ(form.Owner(), nullptr);
    EXPECT_EQ(nested.Name(), "Label2");
    EXPECT_EQ(nested.ClassName(), "TLabel");
}

TEST(TComponent, KindsAnswerTheWalksQuestions) {
    struct Case {
        TComponentKind Kind;
        bool Form, DataModule, Application;
    };
    for (const Case& c : std::vector<Case>{{TComponentKind::Component, false, false, false},
                                           {TComponentKind::Form, true, false, false},
                                           {TComponentKind::DataModule, false, true, false},
                                           {TComponentKind::Application, false, false, true}}) {
        const TComponent component("TX", "X", c.Kind);
        EXPECT_EQ(component.IsForm(), c.Form);
        EXPECT_EQ(component.IsDataModule(), c.DataModule);
        EXPECT_EQ(component.IsApplication(), c.Application);
        EXPECT_FALSE(component.IsScene());
    }
}

TEST(TComponent, OnlyDefinedPropertiesExistAndTheirNamesIgnoreCase) {
    TComponent label("TLabel", "Label1");
    EXPECT_EQ(label.GetTextProperty("Caption"), std::nullopt);
    EXPECT_FALSE(label.SetTextProperty("Caption", "x"));
    EXPECT_EQ(label.GetTextProperty("Caption"), std::nullopt);

    label.DefineProperty("Caption", "Config");
    label.DefineProperty("CAPTION", "About");  // the same property
    EXPECT_EQ(label.GetTextProperty("caption"), "About");
    EXPECT_TRUE(label.SetTextProperty("Caption", "OK"));
    EXPECT_EQ(label.GetTextProperty("Caption"), "OK");
    EXPECT_EQ(label.GetTextProperty("Hint"), std::nullopt);
}

TEST(TComponent, ItemsExistOnlyWhenDefined) {
    TComponent list("TListBox", "ListBox1");
    EXPECT_EQ(list.Items(), std::nullopt);
    EXPECT_FALSE(list.SetItems({"a"}));
    EXPECT_EQ(list.Items(), std::nullopt);

    list.DefineItems({"a", "b"});
    EXPECT_TRUE(list.SetItems({"c"}));
    EXPECT_EQ(list.Items(), Lines{"c"});
}

}  // namespace
}  // namespace duruz::ui
