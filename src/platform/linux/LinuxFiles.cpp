#include "platform/linux/LinuxFiles.h"

#include <cerrno>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "platform/linux/AtomicFile.h"
#include "platform/linux/XdgFolders.h"

namespace duruz::platform {
namespace {

std::string WithoutTrailingDelimiter(std::string path) {
    while (path.size() > 1 && path.back() == kPathDelimiter) {
        path.pop_back();
    }
    return path;
}

std::optional<mode_t> FileMode(const std::string& path) {
    struct stat info {};
    if (path.empty() || ::stat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return info.st_mode;
}

std::string RunningExecutableFolder() {
    std::error_code error;
    std::string exe = std::filesystem::read_symlink("/proc/self/exe", error).string();
    // The link of a program replaced while it runs ends with " (deleted)".
    constexpr std::string_view kDeleted = " (deleted)";
    if (exe.size() > kDeleted.size() && exe.compare(exe.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0) {
        exe.resize(exe.size() - kDeleted.size());
    }
    return SplitFilePath(exe).Folder;
}

}  // namespace

LinuxFiles::LinuxFiles(FilesFolders overrides) : overrides_(std::move(overrides)) {}

std::string LinuxFiles::ExecutableFolder() {
    return IncludeTrailingDelimiter(overrides_.Executable ? *overrides_.Executable : RunningExecutableFolder());
}

std::string LinuxFiles::DocumentsFolder() {
    const std::string folder =
        WithoutTrailingDelimiter(overrides_.Documents ? *overrides_.Documents : ResolveDocumentsFolder().string());
    std::error_code ignored;  // a folder that cannot be made shows when something is saved in it
    std::filesystem::create_directories(folder, ignored);
    return folder;
}

bool LinuxFiles::FileExists(const std::string& path) {
    const auto mode = FileMode(path);
    return mode && !S_ISDIR(*mode);
}

bool LinuxFiles::DirectoryExists(const std::string& path) {
    const auto mode = FileMode(path);
    return mode && S_ISDIR(*mode);
}

bool LinuxFiles::CreateDir(const std::string& path) {
    const std::string folder = WithoutTrailingDelimiter(path);
    if (folder.empty()) {
        return false;
    }
    if (::mkdir(folder.c_str(), 0777) == 0) {
        const std::string parent = SplitFilePath(folder).Folder;
        try {
            SyncFolder(parent.empty() ? std::string(".") : parent);
        } catch (const std::system_error&) {
            // The folder exists; only its durability across a power cut is in doubt.
        }
        return true;
    }
    return errno == EEXIST && DirectoryExists(folder);
}

std::vector<std::uint8_t> LinuxFiles::ReadFile(const std::string& path) {
    try {
        return ReadWholeFile(path);
    } catch (const std::system_error& error) {
        throw FileError("cannot read file '" + path + "': " + error.code().message());
    }
}

void LinuxFiles::WriteFile(const std::string& path, std::span<const std::uint8_t> data) {
    try {
        WriteFileAtomically(path, data);
    } catch (const std::system_error& error) {
        throw FileError("cannot write file '" + path + "': " + error.code().message());
    }
}

}  // namespace duruz::platform
