#include "support/FileNodes.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <cerrno>
#include <system_error>

namespace duruz::test {

void NodeTest::SetUp() {
    const std::filesystem::path path = Node();
    const int made = GetParam().Kind == NodeKind::Fifo ? ::mkfifo(path.c_str(), 0644)
                                                       : ::mknod(path.c_str(), S_IFCHR | 0644, makedev(1, 5));
    const int error = made == 0 ? 0 : errno;
    if (error == EPERM) {
        GTEST_SKIP() << "no permission to make a device node";
    }
    ASSERT_EQ(error, 0) << std::error_code(error, std::generic_category()).message();
}

NodeIdentity IdentityOf(const std::filesystem::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        return {};
    }
    return {info.st_dev, info.st_ino, info.st_mode, info.st_rdev};
}

}  // namespace duruz::test
