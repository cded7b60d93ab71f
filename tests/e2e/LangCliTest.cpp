// duruzctl lang on a copy of the program in a folder of its own, with and without a "zo.local"
// beside it: the language selection the monitor makes, and language files written and dumped.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "i18n/fixtures/LanguageStreams.h"
#include "platform/linux/IcuLocales.h"
#include "platform/sim/CapturedDebugOutput.h"
#include "support/ChildProcess.h"
#include "support/FileNodes.h"
#include "support/TestEnvironment.h"

namespace duruz {
namespace {

namespace fs = std::filesystem;
using test::ProgramResult;
using test::languagestreams::Bytes;
using test::languagestreams::StreamBuilder;
using Lines = std::vector<std::string>;

// A copy of duruzctl alone in a folder, so a "zo.local" can be put beside it.
class LangCli {
public:
    LangCli() { fs::copy_file(test::BinDir() / "duruzctl", Program()); }

    [[nodiscard]] fs::path Program() const { return install_.Path() / "duruzctl"; }
    [[nodiscard]] fs::path LanguageFile() const { return install_.Path() / "zo.local"; }
    [[nodiscard]] fs::path Scratch(const std::string& name) const { return scratch_.Path() / name; }

    void WriteLanguageFile(const Bytes& bytes) const {
        std::ofstream(LanguageFile(), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    ProgramResult Run(std::vector<std::string> args) const {
        args.insert(args.begin(), "lang");
        return test::RunProgram(Program(), args);
    }
    // The translation printed; the run must succeed.
    std::string Translate(const std::string& text, const std::string& id) const {
        const ProgramResult result = Run({"translate", text, "--lang", id});
        EXPECT_EQ(result.status, 0) << result.err;
        return result.out;
    }

private:
    test::IsolatedUser user_;
    test::TempDir install_;
    test::TempDir scratch_;
};

// What a dump lists: the "originals N" and "language ID N" heading lines.
Lines Headings(const std::string& dump) {
    Lines headings;
    for (const std::string& line : test::SplitLines(dump)) {
        if (!line.empty() && line.front() != ' ') {
            headings.push_back(line);
        }
    }
    return headings;
}

class LangCliTest : public ::testing::Test {
protected:
    LangCli cli_;
};

TEST_F(LangCliTest, TranslateSelectsTheLanguageAsTheMonitorDoes) {
    struct Case {
        const char* Text;
        const char* Id;
        const char* Shown;
    };
    for (const Case& c :
         {Case{"Config", "CH", "打开配置"}, Case{"Config", "US", "Config"}, Case{"Config", "en", "Config"},
          Case{"Config", "ch", "打开配置"}, Case{"Down", "CH", "按下"}, Case{"Down", "US", "Down"},
          Case{"Mouse Right Click", "CH", "  右键"}, Case{"Not in the table", "CH", "Not in the table"}}) {
        EXPECT_EQ(cli_.Translate(c.Text, c.Id), std::string(c.Shown) + "\n") << c.Text << " " << c.Id;
    }
}

TEST_F(LangCliTest, ALanguageThatIsNotThereShowsTheTextUnchangedAndFails) {
    // Only "en" exactly means the originals; "EN" looks for a language of that name.
    for (const char* id : {"EN", "0804"}) {
        const ProgramResult result = cli_.Run({"translate", "Config", "--lang", id});
        EXPECT_EQ(result.status, 1) << id;
        EXPECT_EQ(result.out, "Config\n") << id;
        EXPECT_NE(result.err.find(std::string("'") + id + "'"), std::string::npos) << result.err;
    }
}

TEST_F(LangCliTest, ALanguageFileBesideTheProgramHidesOnlyTheLanguageItDefines) {
    cli_.WriteLanguageFile(StreamBuilder{}
                               .Text(u"Config\r\n")
                               .Int32(2)
                               .Text(u"CH")
                               .Text(u"Config=Settings\r\n")
                               .Text(u"0804")
                               .Text(u"Config=设置\r\n")
                               .Data);
    EXPECT_EQ(cli_.Translate("Config", "CH"), "Settings\n");
    EXPECT_EQ(cli_.Translate("Down", "US"), "Down\n");
    EXPECT_EQ(cli_.Translate("Config", "0804"), "设置\n");

    platform::CapturedDebugOutput debug;
    const auto name =
        platform::IcuLocales(platform::LocaleEnvironment{}, debug).LocaleInfo(0x0804, platform::LOCALE_SNATIVELANGNAME);
    ASSERT_TRUE(name.has_value());
    const ProgramResult list = cli_.Run({"list"});
    ASSERT_EQ(list.status, 0) << list.err;
    EXPECT_EQ(list.out, "CH 1\n0804 1 " + *name + "\nCH 145\nUS 79\n");
}

TEST_F(LangCliTest, WithoutALanguageFileTheBuiltInTableIsListed) {
    const ProgramResult list = cli_.Run({"list"});
    ASSERT_EQ(list.status, 0) << list.err;
    EXPECT_EQ(list.out, "CH 145\nUS 79\n");
}

TEST_F(LangCliTest, TheWrittenTableDumpsItsOriginalsAndLanguages) {
    const fs::path file = cli_.Scratch("monitor.Local");
    const ProgramResult write = cli_.Run({"write", file.string()});
    ASSERT_EQ(write.status, 0) << write.err;

    const ProgramResult dump = cli_.Run({"dump", file.string()});
    ASSERT_EQ(dump.status, 0) << dump.err;
    EXPECT_EQ(Headings(dump.out), (Lines{"originals 221", "language \"CH\" 145", "language \"US\" 79"}));
    const Lines lines = test::SplitLines(dump.out);
    for (const char* line : {"  \"       Only 2 DPI Mode switching\"", "  \"Mouse Left  Click\"",
                             "  \"Mouse Right Click=  右键\"", "  \"Config=打开配置\""}) {
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
    }

    // Written as a "zo.local", the table gives the same translations.
    fs::copy_file(file, cli_.LanguageFile());
    EXPECT_EQ(cli_.Translate("Config", "CH"), "打开配置\n");
}

TEST_F(LangCliTest, ADumpQuotesWhatWouldNotShowAndADamagedFileFails) {
    const fs::path file = cli_.Scratch("odd.Local");
    const Bytes odd = StreamBuilder{}.Text(u" a \"b\"\\\t\r\n").Int32(1).Text(u"X").Text(u"").Data;
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(odd.data()), static_cast<std::streamsize>(odd.size()));
    const ProgramResult dump = cli_.Run({"dump", file.string()});
    EXPECT_EQ(dump.status, 0) << dump.err;
    EXPECT_EQ(dump.out, "originals 1\n  \" a \\\"b\\\"\\\\\\x09\"\nlanguage \"X\" 0\n");

    Bytes cut = StreamBuilder{}.Text(u"a\r\n").Int32(2).Text(u"CH").Text(u"a=b\r\n").Int32(5).Data;
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(cut.data()), static_cast<std::streamsize>(cut.size()));
    const ProgramResult damaged = cli_.Run({"dump", file.string()});
    EXPECT_EQ(damaged.status, 1);
    EXPECT_EQ(damaged.out, "originals 1\n  \"a\"\nlanguage \"CH\" 1\n  \"a=b\"\n");
    EXPECT_NE(damaged.err.find("language stream:"), std::string::npos) << damaged.err;
}

TEST_F(LangCliTest, WrongArgumentsAreUsageErrors) {
    for (const auto& args : {Lines{}, Lines{"translate", "Config"}, Lines{"translate", "--lang", "CH"},
                             Lines{"translate", "a", "b", "--lang", "CH"}, Lines{"dump"}, Lines{"write"},
                             Lines{"list", "extra"}, Lines{"speak"}}) {
        EXPECT_EQ(cli_.Run(args).status, 2) << (args.empty() ? "(none)" : args.front());
    }
    const ProgramResult help = test::RunProgram(test::BinDir() / "duruzctl", {"help"});
    EXPECT_NE(help.out.find("lang translate TEXT --lang ID"), std::string::npos) << help.out;
}

// Something that is no regular file, where a language file is expected.
class LangCliNodeTest : public test::NodeTest {
protected:
    LangCli cli_;
};

TEST_P(LangCliNodeTest, ADumpRefusesItAndWriteLeavesItAlone) {
    const test::NodeIdentity before = test::IdentityOf(Node());
    EXPECT_EQ(cli_.Run({"dump", Node().string()}).status, 1);
    EXPECT_EQ(cli_.Run({"write", Node().string()}).status, 1);
    EXPECT_EQ(test::IdentityOf(Node()), before);
}

TEST_P(LangCliNodeTest, AsTheLanguageFileItCountsAsMissing) {
    fs::rename(Node(), cli_.LanguageFile());
    const ProgramResult result = cli_.Run({"translate", "Config", "--lang", "CH"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "打开配置\n");
}

INSTANTIATE_TEST_SUITE_P(Nodes, LangCliNodeTest, test::NodeCases(), test::NodeCaseName);

}  // namespace
}  // namespace duruz
