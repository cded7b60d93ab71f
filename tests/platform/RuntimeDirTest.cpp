#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "platform/posix/RuntimeDir.h"
#include "support/TestEnvironment.h"

namespace duruz::platform {
namespace {

namespace fs = std::filesystem;

fs::perms PermissionsOf(const fs::path& path) {
    return fs::symlink_status(path).permissions() & fs::perms::mask;
}

class RuntimeDirTest : public ::testing::Test {
protected:
    test::TempDir xdg_;
    test::TempDir tmp_;
    const fs::path fallback_ = tmp_.Path() / ("duruz-" + std::to_string(::geteuid()));
};

TEST_F(RuntimeDirTest, CreatesAPrivateFolderBelowXdgRuntimeDir) {
    const auto dir = RuntimeDirFrom(xdg_.Str(), tmp_.Path());
    EXPECT_EQ(dir, xdg_.Path() / "duruz");
    EXPECT_TRUE(fs::is_directory(dir));
    EXPECT_EQ(PermissionsOf(dir), fs::perms::owner_all);
    EXPECT_EQ(RuntimeDirFrom(xdg_.Str(), tmp_.Path()), dir) << "a second call takes the same folder";
}

TEST_F(RuntimeDirTest, TightensAnOwnFolderThatOthersCouldReach) {
    fs::create_directory(xdg_.Path() / "duruz");
    fs::permissions(xdg_.Path() / "duruz", fs::perms::all);
    const auto dir = RuntimeDirFrom(xdg_.Str(), tmp_.Path());
    EXPECT_EQ(PermissionsOf(dir), fs::perms::owner_all);
}

TEST_F(RuntimeDirTest, FallsBackToAPerUserFolderWithoutAUsableXdgRuntimeDir) {
    const std::vector<std::optional<std::string>> unusable = {std::nullopt, std::string(), std::string("relative/run"),
                                                              (xdg_.Path() / "missing").string()};
    for (const auto& value : unusable) {
        const auto dir = RuntimeDirFrom(value, tmp_.Path());
        EXPECT_EQ(dir, fallback_) << value.value_or("(unset)");
        EXPECT_EQ(PermissionsOf(dir), fs::perms::owner_all);
    }
}

TEST_F(RuntimeDirTest, RefusesAFallbackThatIsALinkOrNotAFolder) {
    const fs::path target = tmp_.Path() / "elsewhere";
    fs::create_directory(target);
    fs::create_directory_symlink(target, fallback_);
    EXPECT_THROW(RuntimeDirFrom(std::nullopt, tmp_.Path()), std::runtime_error);
    fs::remove(fallback_);
    std::ofstream(fallback_) << "x";
    EXPECT_THROW(RuntimeDirFrom(std::nullopt, tmp_.Path()), std::runtime_error);
}

TEST_F(RuntimeDirTest, RefusesAFallbackOwnedByAnotherUser) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to hand a folder to another user";
    }
    fs::create_directory(fallback_);
    ASSERT_EQ(::chown(fallback_.c_str(), 65534, 65534), 0);
    EXPECT_THROW(RuntimeDirFrom(std::nullopt, tmp_.Path()), std::runtime_error);
}

TEST(RuntimeDir, FollowsTheEnvironment) {
    const test::IsolatedUser user;
    EXPECT_EQ(RuntimeDir(), user.RuntimeDir() / "duruz");
}

}  // namespace
}  // namespace duruz::platform
