#include "i18n/TvgLang.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "i18n/fixtures/LanguageStreams.h"
#include "platform/Text.h"
#include "platform/linux/LinuxFiles.h"
#include "platform/sim/CapturedDebugOutput.h"
#include "platform/sim/FaultyFiles.h"
#include "support/TestEnvironment.h"

namespace duruz::i18n {
namespace {

using test::languagestreams::Bytes;
using test::languagestreams::StreamBuilder;
using Lines = std::vector<std::string>;

// --- Sorted lines -------------------------------------------------------------------------------

TEST(SortedLines, KeepOrderAndIgnoreALineAlreadyPresent) {
    TSortedLines lines;
    for (const char* line : {"b=2", "B=2", "a=1", "b=2", "", "a=1"}) {
        lines.Add(line);
    }
    EXPECT_EQ(lines.Lines(), (Lines{"", "B=2", "a=1", "b=2"}));
    EXPECT_FALSE(lines.Add("a=1"));
    EXPECT_TRUE(lines.Add("a=10"));
}

TEST(SortedLines, TheDefaultOrderIsCodePointOrder) {
    // Byte order of UTF-8 is code-point order: above U+FFFF sorts after the BMP (UTF-16 units
    // would put it before U+FFFD), and non-ASCII after ASCII.
    TSortedLines lines;
    for (const char* line : {"\uFFFD", "\U0001F5B1", "\u00E9", "z", "Z", " a"}) {
        lines.Add(line);
    }
    EXPECT_EQ(lines.Lines(), (Lines{" a", "Z", "z", "\u00E9", "\uFFFD", "\U0001F5B1"}));
}

TEST(SortedLines, TheInjectedComparisonOrdersAndLinesThatOnlyCollateAlikeStayTwo) {
    // A collation that ignores case at this strength: "a" and "A" compare equal but differ.
    const TextCompare caseBlind = [](std::string_view a, std::string_view b) {
        const std::string x = platform::ToUpperAscii(a);
        const std::string y = platform::ToUpperAscii(b);
        return x < y ? -1 : (x > y ? 1 : 0);
    };
    TSortedLines lines(caseBlind);
    for (const char* line : {"b", "A", "a", "C", "A"}) {
        lines.Add(line);
    }
    EXPECT_EQ(lines.Lines(), (Lines{"A", "a", "b", "C"}));
    EXPECT_TRUE(lines.Contains("a"));
    EXPECT_FALSE(lines.Contains("c"));
}

TEST(SortedLines, NameIsBeforeTheFirstEqualsSignValueAfterIt) {
    struct Case {
        const char* Line;
        const char* Name;
        const char* Value;
    };
    for (const Case& c : std::vector<Case>{{"Config=打开配置", "Config", "打开配置"},
                                           {"A=", "A", ""},
                                           {"a=b=c", "a", "b=c"},
                                           {"=x", "", "x"},
                                           {"no separator", "", ""},
                                           {"", "", ""}}) {
        EXPECT_EQ(LineName(c.Line), c.Name) << c.Line;
        EXPECT_EQ(LineValue(c.Line), c.Value) << c.Line;
    }
}

TEST(SortedLines, SetValueReplacesAddsOrRemovesTheLineOfAName) {
    TSortedLines lines;
    for (const char* line : {"b=3", "a=2", "a b=1", "no separator"}) {
        lines.Add(line);
    }
    EXPECT_EQ(lines.ValueOf("a"), "2");          // "a b=1" sorts first but has another name
    EXPECT_EQ(lines.ValueOf(""), std::nullopt);  // a line without "=" has no name

    lines.SetValue("a", "20");
    lines.SetValue("c", "4");
    lines.SetValue("b", "");
    lines.SetValue("d", "");
    EXPECT_EQ(lines.Lines(), (Lines{"a b=1", "a=20", "c=4", "no separator"}));

    EXPECT_TRUE(lines.Remove("c=4"));
    EXPECT_FALSE(lines.Remove("c=4"));
    EXPECT_EQ(lines.Count(), 3U);
}

// --- The table ----------------------------------------------------------------------------------

class TvgLangTest : public ::testing::Test {
protected:
    TvgLangTest()
        : files_(std::make_unique<platform::LinuxFiles>(platform::FilesFolders{dir_.Str() + "/", dir_.Str()})),
          lang_(files_, debug_, runtime_) {}

    std::string Path(const std::string& name) const { return dir_.Str() + "/" + name; }

    std::vector<std::string> Ids() const {
        std::vector<std::string> ids;
        for (const TLanguage& language : lang_.Resources()) {
            ids.push_back(language.ShortID);
        }
        return ids;
    }

    test::TempDir dir_;
    platform::FaultyFiles files_;
    platform::CapturedDebugOutput debug_;
    TLanguageRuntime runtime_;
    TvgLang lang_;
};

TEST_F(TvgLangTest, IdentifiersCompareCaseInsensitively) {
    lang_.AddLang("CH");
    lang_.AddLang("ch");
    lang_.AddLang("US");
    EXPECT_EQ(Ids(), (Lines{"CH", "US"}));
    EXPECT_EQ(lang_.IndexOfLang("ch"), 0);
    EXPECT_EQ(lang_.IndexOfLang("us"), 1);
    EXPECT_EQ(lang_.IndexOfLang("0804"), -1);
    EXPECT_EQ(lang_.LanguageList("Ch"), &lang_.Resources()[0].List);
    EXPECT_EQ(lang_.LanguageList("EN"), nullptr);
}

TEST_F(TvgLangTest, ReadingSortsListsAndDropsDuplicateLines) {
    lang_.ReadStream(
        StreamBuilder{}.Text(u"b\r\na\r\nb\r\n\r\n").Int32(1).Text(u"CH").Text(u"z=1\r\nA=\r\nz=1\r\na=2\r\n").Data,
        "stream");
    EXPECT_EQ(lang_.Original().Lines(), (Lines{"", "a", "b"}));
    EXPECT_EQ(lang_.LanguageList("CH")->Lines(), (Lines{"A=", "a=2", "z=1"}));
    EXPECT_TRUE(debug_.Lines().empty());
}

TEST_F(TvgLangTest, ReadingReplacesOriginalsAndAppendsLanguages) {
    // The file is read first, the embedded table after it: a file's "CH" hides the embedded one,
    // the embedded "US" stays reachable.
    lang_.ReadStream(StreamBuilder{}.Text(u"Config\r\n").Int32(1).Text(u"ch").Text(u"Config=file\r\n").Data,
                     "zo.local");
    lang_.ReadStream(test::languagestreams::MonitorRows(), "form");
    EXPECT_EQ(Ids(), (Lines{"ch", "CH", "US"}));
    EXPECT_EQ(lang_.LanguageList("CH")->Lines(), Lines{"Config=file"});
    EXPECT_EQ(lang_.LanguageList("us")->Lines(), Lines{"OK=OK"});
    EXPECT_EQ(lang_.Original().Lines(), (Lines{"About", "Config", "Exit", "Gaming Mouse Driver", "OK"}));
}

TEST_F(TvgLangTest, ADamagedStreamKeepsWhatWasWholeAndSaysSoOnce) {
    lang_.AddOriginal("kept");
    lang_.AddLang("XX");
    lang_.ReadStream(StreamBuilder{}.Int32(9).Raw({'a', 0}).Data, "broken.Local");
    EXPECT_EQ(lang_.Original().Lines(), Lines{"kept"});
    EXPECT_EQ(Ids(), Lines{"XX"});

    lang_.ReadStream(test::languagestreams::SecondLanguageCut(), "cut.Local");
    EXPECT_EQ(Ids(), (Lines{"XX", "CH"}));
    EXPECT_EQ(lang_.Original().Count(), 5U);
    const std::vector<std::string> lines = debug_.Lines();
    ASSERT_EQ(lines.size(), 2U);
    EXPECT_EQ(lines[0].rfind("broken.Local: language stream:", 0), 0U) << lines[0];
    EXPECT_EQ(lines[1].rfind("cut.Local: language stream:", 0), 0U) << lines[1];
}

TEST_F(TvgLangTest, ASortedStreamPassesThroughTheTableByteForByte) {
    for (const auto& fixture : test::languagestreams::AllFixtures()) {
        if (!fixture.WellFormed) {
            continue;
        }
        TvgLang lang(files_, debug_, runtime_);
        lang.ReadStream(fixture.Data, fixture.Name);
        EXPECT_EQ(lang.WriteStream(), fixture.Data) << fixture.Name;
    }
}

TEST_F(TvgLangTest, AMissingFileIsIgnored) {
    lang_.AddLang("CH");
    lang_.LoadFromFile(Path("zo.local"));
    EXPECT_EQ(Ids(), Lines{"CH"});
    EXPECT_TRUE(debug_.Lines().empty());
}

TEST_F(TvgLangTest, SaveThenLoadGivesTheSameTable) {
    lang_.ReadStream(test::languagestreams::MonitorRows(), "form");
    lang_.SaveToFile(Path("zo.local"));
    const std::string stored = test::ReadTextFile(Path("zo.local"));
    EXPECT_EQ(Bytes(stored.begin(), stored.end()), lang_.WriteStream());

    TvgLang loaded(files_, debug_, runtime_);
    loaded.LoadFromFile(Path("zo.local"));
    EXPECT_EQ(loaded.WriteStream(), test::languagestreams::MonitorRows());
}

TEST_F(TvgLangTest, SavingReplacesTheFileAndAFailedSaveLeavesItAlone) {
    lang_.ReadStream(test::languagestreams::NoLanguages(), "form");
    lang_.SaveToFile(Path("zo.local"));
    lang_.AddLang("CH");
    files_.Fail(platform::FaultyFiles::Operation::WriteFile);
    EXPECT_THROW(lang_.SaveToFile(Path("zo.local")), platform::FileError);
    const std::string stored = test::ReadTextFile(Path("zo.local"));
    EXPECT_EQ(Bytes(stored.begin(), stored.end()), test::languagestreams::NoLanguages());
}

TEST_F(TvgLangTest, AFileThatCannotBeReadRaisesAndChangesNothing) {
    lang_.ReadStream(test::languagestreams::NoLanguages(), "form");
    lang_.SaveToFile(Path("zo.local"));
    files_.Fail(platform::FaultyFiles::Operation::ReadFile);
    EXPECT_THROW(lang_.LoadFromFile(Path("zo.local")), platform::FileError);
    EXPECT_EQ(lang_.WriteStream(), test::languagestreams::NoLanguages());
}

}  // namespace
}  // namespace duruz::i18n
