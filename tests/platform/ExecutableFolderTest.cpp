#include "platform/posix/ExecutableFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/TestEnvironment.h"

namespace duruz::platform {
namespace {

TEST(ExecutableFolder, IsTheFolderOfTheRunningProgram) {
    const std::filesystem::path folder = RunningExecutableFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_TRUE(std::filesystem::equivalent(folder, test::BinDir()));
}

// A program replaced while it runs keeps its folder: the kernel's " (deleted)" is no part of it.
TEST(ExecutableFolder, ComesFromTheLinkTextWithoutTheDeletedMark) {
    struct Case {
        const char* link;
        const char* folder;
    };
    for (const Case c :
         {Case{"/opt/duruz/duruzctl", "/opt/duruz"}, Case{"/opt/duruz/duruzctl (deleted)", "/opt/duruz"},
          Case{"/opt/my (deleted) dir/prog", "/opt/my (deleted) dir"}, Case{"/prog", "/"}, Case{"", ""}}) {
        SCOPED_TRACE(c.link);
        EXPECT_EQ(ExecutableFolderOf(c.link), std::filesystem::path(c.folder));
    }
}

}  // namespace
}  // namespace duruz::platform
