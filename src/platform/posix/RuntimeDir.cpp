#include "platform/posix/RuntimeDir.h"

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace duruz::platform {
namespace {

[[noreturn]] void Refuse(const std::filesystem::path& dir, const std::string& why) {
    throw std::runtime_error("runtime folder " + dir.string() + ": " + why);
}

bool IsUsableBase(const std::string& value) {
    if (value.empty() || value.front() != '/') {
        return false;  // relative values are to be ignored
    }
    struct stat info {};
    return ::stat(value.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Creates the folder (mode 0700) unless it exists, then checks that nobody else can reach into
// it: a folder planted by another user, or a link to one, would let them pose as our windows.
void EnsurePrivateFolder(const std::filesystem::path& dir) {
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        Refuse(dir, std::strerror(errno));
    }
    struct stat info {};
    if (::lstat(dir.c_str(), &info) != 0) {
        Refuse(dir, std::strerror(errno));
    }
    if (S_ISLNK(info.st_mode)) {
        Refuse(dir, "is a symbolic link");
    }
    if (!S_ISDIR(info.st_mode)) {
        Refuse(dir, "is not a folder");
    }
    if (info.st_uid != ::geteuid()) {
        Refuse(dir, "is owned by another user (uid " + std::to_string(info.st_uid) + ")");
    }
    if ((info.st_mode & 07777) != 0700 && ::chmod(dir.c_str(), 0700) != 0) {
        Refuse(dir, std::strerror(errno));
    }
}

}  // namespace

std::filesystem::path RuntimeDirFrom(const std::optional<std::string>& xdgRuntimeDir,
                                     const std::filesystem::path& tempRoot) {
    const std::filesystem::path dir = xdgRuntimeDir && IsUsableBase(*xdgRuntimeDir)
                                          ? std::filesystem::path(*xdgRuntimeDir) / "duruz"
                                          : tempRoot / ("duruz-" + std::to_string(::geteuid()));
    EnsurePrivateFolder(dir);
    return dir;
}

std::filesystem::path RuntimeDir() {
    std::optional<std::string> xdg;
    if (const char* value = std::getenv("XDG_RUNTIME_DIR")) {
        xdg = value;
    }
    return RuntimeDirFrom(xdg, "/tmp");
}

}  // namespace duruz::platform
