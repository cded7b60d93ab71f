#include "i18n/PropertyWalk.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "i18n/LanguageRuntime.h"
#include "i18n/SortedLines.h"
#include "ui/TComponent.h"
#include "ui/TScene.h"

namespace duruz::i18n {
namespace {

using ui::TComponent;
using ui::TComponentKind;
using Lines = std::vector<std::string>;

TEST(DeriveBaseName, FormsGiveTheirClassOthersTheirOwnersPath) {
    TComponent form("TForm1", "Form1", TComponentKind::Form);
    TComponent& label = form.Add<TComponent>("TLabel", "Label1");
    TComponent& panel = form.Add<TComponent>("TPanel", "Panel1");
    TComponent& inner = panel.Add<TComponent>("TPanel", "Inner");
    TComponent& deep = inner.Add<TComponent>("TLabel", "Deep");
    TComponent module("TDM", "DM", TComponentKind::DataModule);
    TComponent& storage = module.Add<TComponent>("TzoProfile", "Profile1");
    TComponent loose("TLabel", "Loose");

    struct Case {
        const TComponent& Component;
        const char* Expected;
    };
    for (const Case& c : std::vector<Case>{{form, "TForm1"},
                                           {label, "TForm1"},
                                           {panel, "TForm1"},
                                           {inner, "TForm1.Panel1"},
                                           {deep, "TForm1.Panel1.Inner"},
                                           {module, "TDM"},
                                           {storage, "TDM.DM"},
                                           {loose, ""}}) {
        EXPECT_EQ(DeriveBaseName(c.Component), c.Expected) << c.Component.Name();
    }
}

class PropertyWalkTest : public ::testing::Test {
protected:
    PropertyWalkTest() {
        TSortedLines ch;
        for (const char* line : {"Config=打开配置", "Exit=退出软件", "About=关于软件", "OK=确定", "A=", "Item=项目"}) {
            ch.Add(line);
        }
        runtime_.SelectTable(&ch);
    }

    // Walks from the component with the walk's lists as the language component fills them.
    Lines Walk(TComponent& from, bool apply) {
        Lines texts;
        TPropertyWalk walk(runtime_, {properties_, special_, custom_, onCustom_});
        walk.Run(&from, texts, apply, {});
        return texts;
    }

    static TComponent& Label(TComponent& owner, const char* name, const char* caption) {
        TComponent& label = owner.Add<TComponent>("TLabel", name);
        label.DefineProperty("Caption", caption);
        return label;
    }

    TLanguageRuntime runtime_;
    Lines properties_{"Caption", "Hint"};
    Lines special_{"TMenuItem", "TTabControl", "TTabSheet",   "TListView",
                   "TTreeView", "TStatusBar",  "TComboBoxEx", "TzoMenuEx"};
    Lines custom_;
    TCustomTranslateEvent onCustom_;
    TComponent form_{"TForm1", "Form1", TComponentKind::Form};
};

TEST_F(PropertyWalkTest, ApplyTranslatesCaptionAndHintOfEveryOwnedComponent) {
    form_.DefineProperty("Caption", "About");
    TComponent& label = Label(form_, "Label1", "Config");
    label.DefineProperty("Hint", "Exit");
    TComponent& panel = form_.Add<TComponent>("TPanel", "Panel1");
    panel.DefineProperty("caption", "");  // empty: neither collected nor written
    TComponent& nested = Label(panel, "Label2", "OK");
    TComponent& unknown = Label(form_, "Label3", "Not in the table");

    EXPECT_EQ(Walk(form_, true), (Lines{"About", "Config", "Exit", "OK", "Not in the table"}));
    EXPECT_EQ(form_.GetTextProperty("Caption"), "关于软件");
    EXPECT_EQ(label.GetTextProperty("Caption"), "打开配置");
    EXPECT_EQ(label.GetTextProperty("Hint"), "退出软件");
    EXPECT_EQ(panel.GetTextProperty("Caption"), "");
    EXPECT_EQ(nested.GetTextProperty("Caption"), "确定");
    EXPECT_EQ(unknown.GetTextProperty("Caption"), "Not in the table");
    // A component without a Hint property has none afterwards either.
    EXPECT_EQ(nested.GetTextProperty("Hint"), std::nullopt);
}

TEST_F(PropertyWalkTest, CollectModeOnlyCollects) {
    Label(form_, "Label1", "Config");
    TComponent& empty = form_.Add<TComponent>("TPanel", "Panel1");
    EXPECT_EQ(Walk(form_, false), Lines{"Config"});
    EXPECT_EQ(form_.Components()[0]->GetTextProperty("Caption"), "Config");
    EXPECT_EQ(empty.GetTextProperty("Caption"), std::nullopt);
}

TEST_F(PropertyWalkTest, ATranslationIsLookedUpAgainAsAnOriginal) {
    // "A=" has an empty translation: the text stays. A translated caption walked again is looked
    // up as an original and, with no line for it, stays translated.
    TComponent& a = Label(form_, "LabelA", "A");
    TComponent& config = Label(form_, "LabelC", "Config");
    Walk(form_, true);
    Walk(form_, true);
    EXPECT_EQ(a.GetTextProperty("Caption"), "A");
    EXPECT_EQ(config.GetTextProperty("Caption"), "打开配置");
}

TEST_F(PropertyWalkTest, SpecialClassesAreNeitherTranslatedNorEntered) {
    TComponent& menu = form_.Add<TComponent>("TPopupMenu", "PopupMenu1");
    TComponent& item = menu.Add<TComponent>("TMenuItem", "Exit1");
    item.DefineProperty("Caption", "Exit");
    TComponent& underItem = Label(item, "Sub", "Config");
    TComponent& sheet = form_.Add<TComponent>("ttabsheet", "Sheet1");  // class names ignore case
    TComponent& onSheet = Label(sheet, "OnSheet", "About");

    EXPECT_EQ(Walk(form_, true), Lines{});
    EXPECT_EQ(item.GetTextProperty("Caption"), "Exit");
    EXPECT_EQ(underItem.GetTextProperty("Caption"), "Config");
    EXPECT_EQ(onSheet.GetTextProperty("Caption"), "About");
}

TEST_F(PropertyWalkTest, TheListControlTranslatesTextHintAndItemsWhenListedAsSpecial) {
    special_.push_back("TListBox");
    TComponent& list = form_.Add<TComponent>("TListBox", "ListBox1");
    list.DefineProperty("Text", "Item");
    list.DefineProperty("Hint", "About");
    list.DefineProperty("Caption", "Config");  // not one of its texts
    list.DefineItems({"OK", "", "Exit", "Other"});

    EXPECT_EQ(Walk(form_, true), (Lines{"Item", "About", "OK", "Exit", "Other"}));
    EXPECT_EQ(list.GetTextProperty("Text"), "项目");
    EXPECT_EQ(list.GetTextProperty("Hint"), "关于软件");
    EXPECT_EQ(list.GetTextProperty("Caption"), "Config");
    EXPECT_EQ(list.Items(), (Lines{"确定", "", "退出软件", "Other"}));

    Walk(form_, false);
    EXPECT_EQ(list.Items(), (Lines{"确定", "", "退出软件", "Other"}));
}

TEST_F(PropertyWalkTest, CustomClassesGoToTheEventWithTheWalksState) {
    custom_ = {"TCustomThing"};
    TComponent& panel = form_.Add<TComponent>("TPanel", "Panel1");
    TComponent& onForm = Label(form_, "First", "Config");
    TComponent& thing = form_.Add<TComponent>("TCustomThing", "Thing1");
    panel.Add<TComponent>("TPanel", "Inner").Add<TComponent>("TCustomThing", "Thing2");
    TComponent& skipped = Label(form_, "Skipped", "Exit");
    thing.DefineProperty("Caption", "About");

    struct Raised {
        std::string Name;
        std::string BaseName;
        bool Translate;
        bool FormVisited;
    };
    std::vector<Raised> raised;
    onCustom_ = [&](TTranslatableComponent& component, Lines& texts, TVisitedList& visited, const std::string& base,
                    bool translate) {
        raised.push_back({component.Name(), base, translate, visited.front() == &form_});
        texts.push_back("from the event");
        // What the handler marks as visited is not walked.
        visited.push_back(&skipped);
    };

    EXPECT_EQ(Walk(form_, true), (Lines{"from the event", "Config", "from the event"}));
    ASSERT_EQ(raised.size(), 2U);
    EXPECT_EQ(raised[0].Name, "Thing2");
    EXPECT_EQ(raised[0].BaseName, "TForm1.Panel1");
    EXPECT_EQ(raised[1].Name, "Thing1");
    EXPECT_EQ(raised[1].BaseName, "TForm1");
    EXPECT_TRUE(raised[0].Translate);
    EXPECT_TRUE(raised[1].FormVisited);
    EXPECT_EQ(thing.GetTextProperty("Caption"), "About");
    EXPECT_EQ(onForm.GetTextProperty("Caption"), "打开配置");
    EXPECT_EQ(skipped.GetTextProperty("Caption"), "Exit");
}

TEST_F(PropertyWalkTest, CustomClassesWithoutHandlerAreLeftAlone) {
    custom_ = {"TCustomThing"};
    TComponent& thing = form_.Add<TComponent>("TCustomThing", "Thing1");
    thing.DefineProperty("Caption", "About");
    EXPECT_EQ(Walk(form_, true), Lines{});
    EXPECT_EQ(thing.GetTextProperty("Caption"), "About");
}

TEST_F(PropertyWalkTest, ScenesAreNotWalked) {
    ui::TScene& scene = form_.Add<ui::TScene>(runtime_, "TvgScene", "Scene1");
    scene.DefineProperty("Caption", "Config");
    TComponent& onScene = Label(scene, "OnScene", "About");
    EXPECT_EQ(Walk(form_, true), Lines{});
    EXPECT_EQ(scene.GetTextProperty("Caption"), "Config");
    EXPECT_EQ(onScene.GetTextProperty("Caption"), "About");
}

TEST_F(PropertyWalkTest, TheApplicationSkipsItsFormsButNotItsOtherComponents) {
    TComponent application("TApplication", "Application", TComponentKind::Application);
    TComponent& form = application.Add<TComponent>("TForm1", "Form1", TComponentKind::Form);
    form.DefineProperty("Caption", "About");
    TComponent& other = Label(application, "Other", "OK");

    EXPECT_EQ(Walk(application, true), Lines{"OK"});
    EXPECT_EQ(form.GetTextProperty("Caption"), "About");
    EXPECT_EQ(other.GetTextProperty("Caption"), "确定");
}

TEST_F(PropertyWalkTest, AComponentWithoutChildrenIsTranslatedItself) {
    TComponent& label = Label(form_, "Label1", "Config");
    EXPECT_EQ(Walk(label, true), Lines{"Config"});
    EXPECT_EQ(label.GetTextProperty("Caption"), "打开配置");

    Lines texts;
    TPropertyWalk(runtime_, {properties_, special_, custom_, onCustom_}).Run(nullptr, texts, true, {});
    EXPECT_TRUE(texts.empty());
}

}  // namespace
}  // namespace duruz::i18n
