// The installation as `cmake --install` lays it out, checked by running what it installed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/TestEnvironment.h"

namespace duruz {
namespace {

namespace fs = std::filesystem;
using test::ProgramResult;
using ::testing::HasSubstr;

constexpr const char* kFolder = "lib/duruz";
#ifdef DURUZ_HAS_LANG_EDITOR
const std::vector<std::string> kCommands = {"duruz", "duruzctl", "duruz-sim", "zo-lang-editor"};
#else
const std::vector<std::string> kCommands = {"duruz", "duruzctl", "duruz-sim"};
#endif

// Installs the build tree into `root` + `prefix`: with DESTDIR when root is not empty, as a
// packager stages it.
ProgramResult Install(const fs::path& root, const std::string& prefix) {
    const test::ScopedEnv destdir("DESTDIR", root.string());
    return test::RunProgram(DURUZ_CMAKE_COMMAND, {"--install", DURUZ_BUILD_DIR, "--prefix", prefix});
}

bool IsExecutable(const fs::path& path) {
    return fs::is_regular_file(path) && (fs::status(path).permissions() & fs::perms::owner_exec) != fs::perms::none;
}

class InstallTest : public ::testing::Test {
protected:
    test::IsolatedUser user_;
    test::TempDir where_;
};

TEST_F(InstallTest, TheInstallationFolderHoldsWhatTheProgramsFindBesideThem) {
    const fs::path prefix = where_.Path() / "usr";
    const ProgramResult installed = Install("", prefix.string());
    ASSERT_EQ(installed.status, 0) << installed.out << installed.err;

    const fs::path folder = prefix / kFolder;
    for (const std::string& program : kCommands) {
        EXPECT_TRUE(IsExecutable(folder / program)) << program;
    }
    for (const char* file : {"config.ini", "libzoHook.so", "libzoHook-sim.so", "images/0409/icons/logo.ico",
                             "DRIVERX86/usbhmfx00001.sys", "DRIVERX64/usbhmfx00001.sys"}) {
        EXPECT_TRUE(fs::is_regular_file(folder / file)) << file;
    }
}

TEST_F(InstallTest, CommandsOnThePathAreRelativeLinksThatRunFromTheInstallationFolder) {
    const fs::path prefix = where_.Path() / "usr";
    const ProgramResult installed = Install("", prefix.string());
    ASSERT_EQ(installed.status, 0) << installed.out << installed.err;
    for (const std::string& command : kCommands) {
        const fs::path link = prefix / "bin" / command;
        ASSERT_TRUE(fs::is_symlink(link)) << command;
        EXPECT_EQ(fs::read_symlink(link), fs::path("..") / kFolder / command);
        EXPECT_TRUE(fs::equivalent(link, prefix / kFolder / command));
    }
    const ProgramResult help = test::RunProgram(prefix / "bin/duruzctl", {"help"});
    EXPECT_EQ(help.status, 0) << help.err;

    // Started through the link, duruzctl reads the config.ini of the installation, not the build's.
    std::ofstream(prefix / kFolder / "config.ini") << "[usbdevicelist]\nid1=USB\\VID_1234&PID_ABCD\n";
    const ProgramResult rule = test::RunProgram(prefix / "bin/duruzctl", {"driver", "udev-rule"});
    ASSERT_EQ(rule.status, 0) << rule.err;
    EXPECT_THAT(rule.out, HasSubstr("KERNELS==\"*:1234:ABCD.*\""));
}

TEST_F(InstallTest, ServiceAutostartAndUdevRuleNameTheInstalledMonitorAlsoWhenStaged) {
    struct Case {
        const char* Name;
        bool Staged;
    };
    for (const Case c : {Case{"direct", false}, Case{"staged with DESTDIR", true}}) {
        SCOPED_TRACE(c.Name);
        const test::TempDir place;
        const fs::path root = c.Staged ? place.Path() / "stage" : fs::path();
        const std::string prefix = (place.Path() / "usr").string();
        const ProgramResult installed = Install(root, prefix);
        ASSERT_EQ(installed.status, 0) << installed.out << installed.err;
        const fs::path tree = c.Staged ? fs::path(root.string() + prefix) : fs::path(prefix);
        const std::string monitor = prefix + "/" + kFolder + "/duruz";

        const std::string service = test::ReadTextFile(tree / "lib/systemd/user/duruz.service");
        EXPECT_THAT(service, HasSubstr("\nExecStart=" + monitor + "\n"));
        EXPECT_THAT(service, HasSubstr("\n[Install]\n"));
        const std::string desktop = test::ReadTextFile(tree / "etc/xdg/autostart/duruz.desktop");
        EXPECT_THAT(desktop, HasSubstr("[Desktop Entry]\nType=Application\n"));
        EXPECT_THAT(desktop, HasSubstr("\nExec=" + monitor + "\n"));
        const std::string rules = test::ReadTextFile(tree / "lib/udev/rules.d/70-duruz.rules");
        EXPECT_THAT(rules, HasSubstr("SUBSYSTEM==\"hidraw\", KERNELS==\"*:F0DE:0D25.*\", TAG+=\"uaccess\"\n"));
        EXPECT_EQ(fs::read_symlink(tree / "bin/duruz"), fs::path("..") / kFolder / "duruz");
    }
}

}  // namespace
}  // namespace duruz
