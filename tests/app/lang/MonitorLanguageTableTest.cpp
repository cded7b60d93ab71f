#include "app/lang/MonitorLanguageTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "i18n/LanguageStream.h"
#include "i18n/TzoLanguage.h"
#include "i18n/fixtures/LanguageStreams.h"
#include "platform/linux/IcuLocales.h"
#include "platform/linux/LinuxFiles.h"
#include "platform/sim/CapturedDebugOutput.h"
#include "platform/sim/FaultyFiles.h"
#include "platform/sim/FixedLocales.h"
#include "support/TestEnvironment.h"

namespace duruz {
namespace {

using i18n::TLanguage;
using i18n::TLanguageRuntime;
using i18n::TvgLang;
using Lines = std::vector<std::string>;

// Every original of the table but the three product names, as the collation sorts them.
// clang-format off
const Lines kListedOriginals = {
    "       Only 2 DPI Mode switching",
    "    Please connect your mouse device before apply new settings!",
    "    Please enter a single key, it can be a any key on the keyboard",
    "    Please enter the key combination, it can be a Win, Ctrl, Shift, Alt + any of the keyboard keys.",
    "    To help contain the mouse properties and useful information you want to know",
    " CLOSE",
    " HIGH",
    " LOW",
    " MIDDLE",
    "- STRIKE",
    "1",
    "10",
    "1000HZ",
    "11",
    "12",
    "125HZ",
    "13",
    "14",
    "15",
    "16",
    "17",
    "18",
    "19",
    "2",
    "20",
    "250HZ",
    "3",
    "4",
    "5",
    "500HZ",
    "6",
    "7",
    "8",
    "9",
    "About",
    "Acceleration",
    "Add Delay",
    "Advanced",
    "Advanced Setting",
    "Apply",
    "Backward",
    "Backward(Mouse)",
    "Basic",
    "BREATHING SPEED",
    "BRIGHTNESS LEVEL",
    "Button",
    "BUTTON ASSIGNMENT",
    "Cancel",
    "Chinese",
    "Click",
    "CLOSE",
    "Close Window",
    "Combo Key",
    "Company Website:",
    "Config",
    "Config File",
    "Config has changed, whether to save?",
    "Constrain to XY",
    "Copy",
    "CPI",
    "CPI Switch",
    "CPI SWITCHER:",
    "CPI1",
    "CPI2",
    "CPI3",
    "CPI4",
    "CUSTOM LIGHT COLOR",
    "Cut",
    "Default",
    "Delete",
    "Disable",
    "Double Click",
    "Down",
    "DPI  -",
    "DPI +",
    "Edit Delay",
    "Edit Macro",
    "EDIT OPTIONS",
    "English",
    "Enhance pointer precision",
    "Exit",
    "Export",
    "F1",
    "F10",
    "F11",
    "F12",
    "F2",
    "F3",
    "F4",
    "F5",
    "F6",
    "F7",
    "F8",
    "F9",
    "Find",
    "Find some new files! Do you want to update now?",
    "Form Screen Position",
    "Forward",
    "Forward(Mouse)",
    "Game",
    "Gaming Mouse Driver",
    "Hardware & Software Information:",
    "Hardware Core:1.00.00",
    "Help & Support:",
    "HIGH",
    "If you want to continue,All the settings will be lost!",
    "Import",
    "Insert Delay",
    "Label",
    "Left Button",
    "Left Click",
    "LIGHT",
    "LIGHT COLOR",
    "ListBoxItem",
    "Load File",
    "Lock PC",
    "Loop",
    "LOW",
    "Macro",
    "MACRO BASIC EDITOR",
    "MACRO MANAGER",
    "MACRO OPTIONS",
    "Macro Play",
    "Macro Record",
    "MACRO SELECT",
    "MAIN",
    "Media",
    "Memory Location #1",
    "Memory Location #2",
    "MIDDLE",
    "Middle Button",
    "Middle Click",
    "Mode1",
    "Mode2",
    "Mouse Click",
    "Mouse Config",
    "Mouse Double Click Speed",
    "MOUSE DRIVER -",
    "Mouse Event",
    "Mouse Left  Click",
    "Mouse Left Click",
    "Mouse Middle Click",
    "Mouse Point Speed",
    "Mouse Right Click",
    "Mouse Scroll Speed",
    "Mouse Wheel",
    "ms",
    "Mute",
    "New",
    "Next",
    "Now State",
    "Office",
    "OK",
    "Open Explorer",
    "OPTIONS",
    "Paste",
    "Path",
    "Play/Pause",
    "Pointer Speed",
    "POLLING RATE",
    "POLLING RATE:",
    "Previous",
    "Print",
    "PROFILE 1",
    "PROFILE 2",
    "PROFILE 3",
    "PROFILE 4",
    "PROFILE 5",
    "Profile File",
    "PROFILE1",
    "PROFILE2",
    "PROFILE3",
    "PROFILE4",
    "PROFILE5",
    "Record after",
    "Record before",
    "RECORD OPTIONS",
    "Recording...",
    "Reset",
    "Reset Settings",
    "Reset the current settings back to the initial,macro will be retained",
    "Restore",
    "Restore to default",
    "Right  Click",
    "Right Button",
    "Right Click",
    "Run",
    "Save",
    "Save As",
    "Save Current Config...",
    "Save to file",
    "Saving Options",
    "Saving to mouse memory",
    "Scroll Speed",
    "Select All",
    "Service Call:",
    "Show Desktop",
    "Single Key",
    "Software Core:1.00.00",
    "Software Update Website:",
    "Start Record",
    "Stop",
    "Stop Record",
    "Switch Orienetation",
    "Switch Window",
    "System Setting",
    "TabItem",
    "The Speed of the mouse double-click test area",
    "Up",
    "UPDATE",
    "Volume Down",
    "Volume Up",
    "Warning",
    "Wheel Down(Mouse)",
    "Wheel up(Mouse)",
    "Windows",
    "X-AXIS",
    "Y-AXIS"
};
// clang-format on

Lines IdsOf(const TvgLang& lang) {
    Lines ids;
    for (const TLanguage& language : lang.Resources()) {
        ids.push_back(language.ShortID);
    }
    return ids;
}

class MonitorLanguageTableTest : public ::testing::Test {
protected:
    MonitorLanguageTableTest()
        : files_(std::make_unique<platform::LinuxFiles>(platform::FilesFolders{dir_.Str() + "/", dir_.Str()})),
          lang_(files_, debug_, runtime_,
                [this](std::string_view a, std::string_view b) { return collator_.Compare(a, b); }) {}

    void WriteLanguageFile(const test::languagestreams::Bytes& bytes) {
        files_.WriteFile(dir_.Str() + "/zo.local", bytes);
    }

    test::TempDir dir_;
    platform::FaultyFiles files_;
    platform::CapturedDebugOutput debug_;
    platform::IcuCollator collator_{"en_US", debug_};
    TLanguageRuntime runtime_;
    TvgLang lang_;
};

TEST_F(MonitorLanguageTableTest, TheOriginalsAreTheListedOnesInCollationOrderAndThreeNames) {
    lang_.ReadStream(MonitorLanguageTableStream(), "ResourcesBin");
    const Lines& originals = lang_.Original().Lines();
    EXPECT_EQ(originals.size(), 221U);
    Lines listed;
    std::copy_if(originals.begin(), originals.end(), std::back_inserter(listed), [](const std::string& text) {
        return std::find(kListedOriginals.begin(), kListedOriginals.end(), text) != kListedOriginals.end();
    });
    EXPECT_EQ(listed, kListedOriginals);
    EXPECT_TRUE(debug_.Lines().empty());
}

TEST_F(MonitorLanguageTableTest, ChineseComesFirstThenEnglishAndTheStreamHasTheTablesSize) {
    lang_.ReadStream(MonitorLanguageTableStream(), "ResourcesBin");
    EXPECT_EQ(IdsOf(lang_), (Lines{"CH", "US"}));
    EXPECT_EQ(lang_.LanguageList("CH")->Count(), 145U);
    EXPECT_EQ(lang_.LanguageList("US")->Count(), 79U);
    EXPECT_EQ(MonitorLanguageTableStream().size(), 15464U);
}

TEST_F(MonitorLanguageTableTest, EachLanguageTranslatesTheMonitorsAndTheRecordersTexts) {
    struct Row {
        const char* Original;
        std::optional<std::string> CH;  // none: the language has no line for it
        std::optional<std::string> US;
    };
    const std::optional<std::string> none;
    const std::vector<Row> rows = {
        {"Config", "打开配置", none},
        {"About", "关于软件", none},
        {"Exit", "退出软件", none},
        {"Gaming Mouse Driver", "游戏鼠标驱动", none},
        {"OK", "确定", "OK"},
        {"Hardware & Software Information:", "硬件与软件信息：", "Hardware & Software Information:"},
        {"Hardware Core:1.00.00", "硬件版本：1.00.00", "Hardware Core:1.00.00"},
        {"Software Core:1.00.00", "软件版本：1.00.00", "Software Core:1.00.00"},
        {"Software Update Website:", "软件更新网站：", "Software Update Website:"},
        {"Down", "按下", "Down"},
        {"Up", "放开", "Up"},
        {"ms", "毫秒", "ms"},
        {"Mouse Click", "左键", "Mouse Click"},
        {"Mouse Right Click", "  右键", none},
        {"Mouse Middle Click", "中键", "Mouse Middle Click"},
        {"Backward(Mouse)", "后退", "Backward(Mouse)"},
        {"Forward(Mouse)", "前进", "Forward(Mouse)"},
        {"Wheel up(Mouse)", "向上滚动", "Wheel up(Mouse)"},
        {"Wheel Down(Mouse)", "向下滚动", "Wheel Down(Mouse)"},
    };
    lang_.ReadStream(MonitorLanguageTableStream(), "ResourcesBin");
    const auto hasLine = [this](const char* id, std::string_view original) {
        const Lines& lines = lang_.LanguageList(id)->Lines();
        return std::any_of(lines.begin(), lines.end(),
                           [original](const std::string& line) { return i18n::LineName(line) == original; });
    };
    for (const auto& [id, value] : {std::pair{"CH", &Row::CH}, std::pair{"US", &Row::US}}) {
        lang_.SetLang(id);
        for (const Row& row : rows) {
            const std::optional<std::string>& expected = row.*value;
            EXPECT_EQ(runtime_.TranslateText(row.Original), expected.value_or(row.Original))
                << id << " " << row.Original;
            EXPECT_EQ(hasLine(id, row.Original), expected.has_value()) << id << " " << row.Original;
        }
    }
    lang_.SetLang("en");
    for (const Row& row : rows) {
        EXPECT_EQ(runtime_.TranslateText(row.Original), row.Original);
    }
}

TEST_F(MonitorLanguageTableTest, TheStreamReadsBackAndWritesByteForByte) {
    const std::span<const std::uint8_t> stream = MonitorLanguageTableStream();
    const test::languagestreams::Bytes bytes(stream.begin(), stream.end());
    const i18n::LanguageStreamRead read = i18n::ReadLanguageStream(stream);
    EXPECT_TRUE(read.Fault.empty()) << read.Fault;
    EXPECT_EQ(read.Consumed, stream.size());
    EXPECT_EQ(i18n::WriteLanguageStream(read.Content), bytes);

    TvgLang table(files_, debug_, runtime_);  // sorted as the stream was written
    table.ReadStream(stream, "ResourcesBin");
    EXPECT_EQ(table.WriteStream(), bytes);
}

// --- The table in effect: "zo.local" beside the program, then the built-in table -----------------

class MonitorTableInEffectTest : public MonitorLanguageTableTest {
protected:
    // The component reads "zo.local" when it is made; the form's stored table follows.
    i18n::TzoLanguage& Load() {
        language_.emplace(i18n::TzoLanguageServices{files_, debug_, locales_, runtime_, forms_}, nullptr);
        language_->ReadStoredTable(MonitorLanguageTableStream());
        return *language_;
    }

    platform::sim::FixedLocales locales_;
    i18n::TLanguageForms forms_;
    std::optional<i18n::TzoLanguage> language_;
};

TEST_F(MonitorTableInEffectTest, WithoutALanguageFileTheBuiltInTableIsInEffect) {
    const i18n::TzoLanguage& lang = Load();
    EXPECT_EQ(IdsOf(lang), (Lines{"CH", "US"}));
    EXPECT_EQ(lang.Original().Count(), 221U);
    EXPECT_TRUE(debug_.Lines().empty());
}

TEST_F(MonitorTableInEffectTest, TheLanguageFileHidesTheBuiltInLanguageOfItsIdentifierOnly) {
    WriteLanguageFile(test::languagestreams::StreamBuilder{}
                          .Text(u"Config\r\nOnly in the file\r\n")
                          .Int32(1)
                          .Text(u"ch")
                          .Text(u"Config=Settings\r\n")
                          .Data);
    i18n::TzoLanguage& lang = Load();
    EXPECT_EQ(IdsOf(lang), (Lines{"ch", "CH", "US"}));
    EXPECT_EQ(lang.Original().Count(), 221U);  // the built-in originals replace the file's
    EXPECT_FALSE(lang.Original().Contains("Only in the file"));

    lang.SetLang("CH");
    EXPECT_EQ(runtime_.TranslateText("Config"), "Settings");
    EXPECT_EQ(runtime_.TranslateText("Exit"), "Exit");  // the file's list has no line for it
    lang.SetLang("US");
    EXPECT_EQ(runtime_.TranslateText("Down"), "Down");
    EXPECT_EQ(runtime_.TranslateText("Switch Orienetation"), "Switch Orientation");
}

TEST_F(MonitorTableInEffectTest, ALanguageFileThatCannotBeReadIsSkippedWithOneLine) {
    WriteLanguageFile(test::languagestreams::MonitorRows());
    files_.Fail(platform::FaultyFiles::Operation::ReadFile);
    const i18n::TzoLanguage& lang = Load();
    EXPECT_EQ(IdsOf(lang), (Lines{"CH", "US"}));
    const Lines lines = debug_.Lines();
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_NE(lines[0].find("zo.local"), std::string::npos) << lines[0];
}

}  // namespace
}  // namespace duruz
