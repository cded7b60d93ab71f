// zo-lang-editor as a whole process on a virtual X display: a scripted session adds a language
// and saves, the test reads the written language file, and the window's picture is left in the
// build folder for people to look at.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "i18n/TvgLang.h"
#include "i18n/fixtures/LanguageStreams.h"
#include "platform/linux/LinuxFiles.h"
#include "platform/sim/CapturedDebugOutput.h"
#include "support/ChildProcess.h"
#include "support/TestEnvironment.h"

namespace duruz {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

std::uint32_t BigEndian32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        value = (value << 8U) | static_cast<unsigned char>(bytes[at + i]);
    }
    return value;
}

class LangEditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(test::BinDir() / "zo-lang-editor")) {
            GTEST_SKIP() << "zo-lang-editor was not built (no gtkmm-3.0)";
        }
    }

    // A copy of the editor in an installation folder of its own, beside a language file.
    fs::path Install(const test::languagestreams::Bytes& languageFile) {
        fs::copy_file(test::BinDir() / "zo-lang-editor", install_.Path() / "zo-lang-editor");
        WriteFile(install_.Path() / "zo.local", languageFile);
        return install_.Path() / "zo-lang-editor";
    }

    static void WriteFile(const fs::path& path, const test::languagestreams::Bytes& bytes) {
        platform::LinuxFiles files(platform::FilesFolders{});
        files.WriteFile(path.string(), bytes);
    }

    // The language file as the language component reads it.
    std::pair<Lines, std::vector<std::pair<std::string, Lines>>> Read(const fs::path& path) {
        platform::LinuxFiles files(platform::FilesFolders{});
        platform::CapturedDebugOutput debug;
        i18n::TLanguageRuntime runtime;
        i18n::TvgLang lang(files, debug, runtime);
        lang.LoadFromFile(path.string());
        std::vector<std::pair<std::string, Lines>> languages;
        for (const i18n::TLanguage& language : lang.Resources()) {
            languages.emplace_back(language.ShortID, language.List.Lines());
        }
        return {lang.Original().Lines(), languages};
    }

    test::IsolatedUser user_;
    test::ScopedEnv lcAll_{"LC_ALL", ""};
    test::ScopedEnv lang_{"LANG", "C.UTF-8"};  // locale names in English
    test::ScopedEnv accessibility_{"NO_AT_BRIDGE", "1"};
    test::ScopedEnv asan_{"ASAN_OPTIONS", test::AsanOptionsWithoutLeakCheck()};
    test::TempDir install_;
};

// The window on a virtual display of its own.
class LangEditorWindowTest : public LangEditorTest {
protected:
    void SetUp() override {
        LangEditorTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        if (test::kThreadSanitizer) {
            GTEST_SKIP() << "GTK under ThreadSanitizer reports its own libraries' threads";
        }
        xvfbRun_ = test::FindOnPath("xvfb-run").value_or(fs::path{});
        if (xvfbRun_.empty()) {
            GTEST_SKIP() << "xvfb-run is not installed";
        }
    }

    test::ProgramResult RunOnDisplay(const fs::path& program, std::vector<std::string> args) const {
        args.insert(args.begin(), {"-a", program.string()});
        return test::RunProgram(xvfbRun_, args);
    }

    fs::path xvfbRun_;
};

TEST_F(LangEditorWindowTest, AddingALanguageAndSavingWritesZoLocalBesideTheProgram) {
    const fs::path program = Install(test::languagestreams::MonitorRows());
    const fs::path picture = test::BinDir().parent_path() / "zo-lang-editor.png";
    fs::remove(picture);

    const test::ProgramResult result =
        RunOnDisplay(program, {"--add-language", "0804", "--save", "--screenshot", picture.string()});
    ASSERT_EQ(result.status, 0) << result.err;

    const auto [originals, languages] = Read(install_.Path() / "zo.local");
    EXPECT_EQ(originals, (Lines{"About", "Config", "Exit", "Gaming Mouse Driver", "OK"}));
    const std::vector<std::pair<std::string, Lines>> expected{
        // The new language right after adding has empty cells, so no lines; "CH" and "US" have
        // no tab and follow unchanged.
        {"0804", {}},
        {"CH", {"About=关于软件", "Config=打开配置", "Exit=退出软件", "Gaming Mouse Driver=游戏鼠标驱动", "OK=确定"}},
        {"US", {"OK=OK"}},
    };
    EXPECT_EQ(languages, expected);

    const std::string png = test::ReadTextFile(picture);
    ASSERT_GE(png.size(), 24U);
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_GE(BigEndian32(png, 16), 380U + 440U);  // both grid columns fit
    EXPECT_GT(BigEndian32(png, 20), 200U);
}

TEST_F(LangEditorWindowTest, ASaveThatCannotBeWrittenEndsTheScriptWithAFailure) {
    const fs::path file = install_.Path() / "no such folder" / "zo.local";
    const fs::path picture = install_.Path() / "picture.png";
    const test::ProgramResult result =
        RunOnDisplay(test::BinDir() / "zo-lang-editor",
                     {"--file", file.string(), "--add-language", "0409", "--save", "--screenshot", picture.string()});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("zo.local"), std::string::npos) << result.err;
    EXPECT_FALSE(fs::exists(file));
}

TEST_F(LangEditorTest, AnUnknownOptionIsAUsageError) {
    const test::ProgramResult result = test::RunProgram(test::BinDir() / "zo-lang-editor", {"--colour"});
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find("usage: zo-lang-editor"), std::string::npos);
}

}  // namespace
}  // namespace duruz
