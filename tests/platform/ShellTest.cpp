#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/linux/LinuxShell.h"
#include "platform/sim/RecordingShell.h"
#include "support/TestEnvironment.h"

namespace duruz::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

void WriteScript(const fs::path& path, const std::string& body) {
    std::ofstream(path) << "#!/bin/sh\n" << body;
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

// The lines a started process wrote; it writes to a temporary name and renames, so a file that
// exists is complete. Waits while the process has not got there yet.
std::optional<std::vector<std::string>> AwaitLines(const fs::path& path) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!fs::exists(path)) {
        if (std::chrono::steady_clock::now() > deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(5ms);
    }
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Zombie children of this process (state Z in /proc/PID/stat with this process as parent).
int ZombieChildren() {
    int zombies = 0;
    const std::string me = std::to_string(::getpid());
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string text;
        if (!std::getline(stat, text)) {
            continue;
        }
        const std::size_t close = text.rfind(')');
        if (close == std::string::npos) {
            continue;
        }
        std::istringstream rest(text.substr(close + 1));
        std::string state, parent;
        rest >> state >> parent;
        zombies += (state == "Z" && parent == me) ? 1 : 0;
    }
    return zombies;
}

class LinuxShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(bin_);
        fs::create_directories(work_);
        // A stand-in for the desktop's handler that records what it was given and where.
        WriteScript(bin_ / "xdg-open", "pwd > \"" + (dir_.Path() / "handler.tmp").string() + "\"\n" +
                                           "printf '%s\\n' \"$@\" >> \"" + (dir_.Path() / "handler.tmp").string() +
                                           "\"\nmv \"" + (dir_.Path() / "handler.tmp").string() + "\" \"" +
                                           handlerLog_.string() + "\"\n");
    }

    test::TempDir dir_;
    fs::path bin_ = dir_.Path() / "bin";
    fs::path work_ = dir_.Path() / "work dir";
    fs::path handlerLog_ = dir_.Path() / "handler.log";
    test::ScopedEnv path_{"PATH", bin_.string() + ":/usr/bin:/bin"};
    LinuxShell shell_;
};

TEST_F(LinuxShellTest, AProgramStartsInTheWorkingFolderWithItsParameters) {
    const fs::path program = dir_.Path() / "VEVIV";
    const fs::path out = dir_.Path() / "out.log";
    WriteScript(program, "pwd > \"$1.tmp\"\nprintf '%s\\n' \"$@\" >> \"$1.tmp\"\nmv \"$1.tmp\" \"$1\"\n");

    const std::string parameters = '"' + out.string() + "\" \"two words\" x";
    ASSERT_TRUE(shell_.Open("open", program.string(), parameters, work_.string(), 1));
    const auto lines = AwaitLines(out);
    ASSERT_TRUE(lines) << "the program did not run";
    EXPECT_EQ(*lines, (std::vector<std::string>{work_.string(), out.string(), "two words", "x"}));
}

TEST_F(LinuxShellTest, AStartedProgramIsReapedWhenItEnds) {
    const fs::path program = dir_.Path() / "quick";
    const fs::path out = dir_.Path() / "quick.log";
    WriteScript(program, "touch \"$1\"\n");
    for (int i = 0; i < 3; ++i) {
        fs::remove(out);
        ASSERT_TRUE(shell_.Open("open", program.string(), out.string(), "", 0));
        ASSERT_TRUE(AwaitLines(out));
    }
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (ZombieChildren() > 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(ZombieChildren(), 0);
}

TEST_F(LinuxShellTest, AProgramOnThePathIsFoundByName) {
    const fs::path out = dir_.Path() / "named.log";
    WriteScript(bin_ / "duruz-test-tool", "printf '%s\\n' \"$2\" > \"$1.tmp\"\nmv \"$1.tmp\" \"$1\"\n");
    ASSERT_TRUE(shell_.Open("open", "duruz-test-tool", out.string() + " arg", work_.string(), 1));
    const auto lines = AwaitLines(out);
    ASSERT_TRUE(lines);
    EXPECT_EQ(*lines, std::vector<std::string>{"arg"});
}

TEST_F(LinuxShellTest, AUrlGoesToTheDesktopHandler) {
    for (const std::string url : {"https://example.invalid/help?page=1&lang=en", "mailto:support@example.invalid"}) {
        fs::remove(handlerLog_);
        ASSERT_TRUE(shell_.Open("open", url, "ignored", work_.string(), 1));
        const auto lines = AwaitLines(handlerLog_);
        ASSERT_TRUE(lines);
        EXPECT_EQ(*lines, (std::vector<std::string>{work_.string(), url}));
    }
}

TEST_F(LinuxShellTest, ADocumentGoesToTheDesktopHandler) {
    const fs::path document = dir_.Path() / "manual.pdf";
    std::ofstream(document) << "%PDF";
    ASSERT_TRUE(shell_.Open("", document.string(), "", "", 1));
    const auto lines = AwaitLines(handlerLog_);
    ASSERT_TRUE(lines);
    ASSERT_EQ(lines->size(), 2u);
    EXPECT_EQ((*lines)[1], document.string());
}

TEST_F(LinuxShellTest, WhatCannotBeStartedReportsFalse) {
    const fs::path program = dir_.Path() / "prog";
    WriteScript(program, "exit 0\n");
    EXPECT_FALSE(shell_.Open("open", (dir_.Path() / "absent").string(), "", "", 1));
    EXPECT_FALSE(shell_.Open("open", "duruz-no-such-program", "", "", 1));
    EXPECT_FALSE(shell_.Open("open", "", "", "", 1));
    EXPECT_FALSE(shell_.Open("runas", program.string(), "", "", 1));
    EXPECT_FALSE(shell_.Open("open", program.string(), "", (dir_.Path() / "no such folder").string(), 1));
    test::ScopedEnv noHandler("PATH", work_.string());
    EXPECT_FALSE(shell_.Open("open", "https://example.invalid/", "", "", 1));
    EXPECT_TRUE(shell_.Open("OPEN", program.string(), "", "", 1));
}

TEST(ShellParameters, SplitLikeACommandLine) {
    struct Case {
        std::string parameters;
        std::vector<std::string> arguments;
    };
    const Case cases[] = {
        {"", {}},
        {"   ", {}},
        {"a", {"a"}},
        {"  a   b\tc ", {"a", "b", "c"}},
        {"\"two words\" x", {"two words", "x"}},
        {"pre\"fix suf\"fix", {"prefix suffix"}},
        {"\"\"", {""}},
        {"say \\\"hi\\\"", {"say", "\"hi\""}},
        {"\"unterminated quote", {"unterminated quote"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SplitParameters(c.parameters), c.arguments) << c.parameters;
    }
}

TEST(RecordingShellTest, KeepsEveryCallAndAnswersAsTold) {
    RecordingShell shell;
    EXPECT_TRUE(shell.Open("open", "/opt/x/VEVIV", "-a", "/opt/x/", 1));
    shell.SetResult(false);
    EXPECT_FALSE(shell.Open("open", "https://x", "", "", 0));
    EXPECT_EQ(shell.Calls(), (std::vector<RecordingShell::Call>{{"open", "/opt/x/VEVIV", "-a", "/opt/x/", 1},
                                                                {"open", "https://x", "", "", 0}}));
}

}  // namespace
}  // namespace duruz::platform

namespace duruz::platform {
namespace {

TEST(RunProgramAndWaitTest, WaitsForTheEndOfTheProgramRunInItsWorkingFolder) {
    test::TempDir temp;
    const fs::path folder = temp.Path() / "DRIVERX64";
    fs::create_directories(folder);
    WriteScript(folder / "DIFxCmd.exe",
                "sleep 0.2\npwd > seen.tmp\necho \"$@\" >> seen.tmp\nmv seen.tmp seen\nexit 3\n");
    // Relative program path: it is found before the child changes folder.
    const fs::path relative = fs::relative(folder / "DIFxCmd.exe");
    EXPECT_TRUE(
        RunProgramAndWait(relative.string(), "/i usbhmfx00001.inf DRIVER_PACKAGE_SILENT", folder.string() + "/"));
    // Done means done: the program's last step is there without waiting.
    std::ifstream seen(folder / "seen");
    std::string pwd, arguments;
    std::getline(seen, pwd);
    std::getline(seen, arguments);
    EXPECT_EQ(fs::canonical(pwd), fs::canonical(folder));
    EXPECT_EQ(arguments, "/i usbhmfx00001.inf DRIVER_PACKAGE_SILENT");
    EXPECT_EQ(ZombieChildren(), 0);
}

TEST(RunProgramAndWaitTest, AMissingOrNotExecutableProgramIsNotStarted) {
    test::TempDir temp;
    std::ofstream(temp.Path() / "plain.exe") << "#!/bin/sh\n";
    EXPECT_FALSE(RunProgramAndWait((temp.Path() / "missing.exe").string(), "", temp.Str()));
    EXPECT_FALSE(RunProgramAndWait((temp.Path() / "plain.exe").string(), "", temp.Str()));
    EXPECT_FALSE(RunProgramAndWait(temp.Str(), "", temp.Str()));
    WriteScript(temp.Path() / "ok.exe", "exit 0\n");
    EXPECT_FALSE(RunProgramAndWait((temp.Path() / "ok.exe").string(), "", (temp.Path() / "no-folder").string()));
}

}  // namespace
}  // namespace duruz::platform
