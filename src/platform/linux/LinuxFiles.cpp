#include "platform/linux/LinuxFiles.h"

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "platform/linux/AtomicFile.h"
#include "platform/linux/XdgFolders.h"
#include "platform/posix/ExecutableFolder.h"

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

// What a path holds that is neither a regular file nor a folder, in words; none for those two.
std::optional<std::string_view> OtherKind(mode_t mode) {
    if (S_ISREG(mode) || S_ISDIR(mode)) {
        return std::nullopt;
    }
    if (S_ISFIFO(mode)) {
        return "a FIFO";
    }
    if (S_ISCHR(mode)) {
        return "a character device";
    }
    if (S_ISBLK(mode)) {
        return "a block device";
    }
    if (S_ISSOCK(mode)) {
        return "a socket";
    }
    return "an entry of unknown kind";
}

}  // namespace

LinuxFiles::LinuxFiles(FilesFolders overrides) : overrides_(std::move(overrides)) {}

LinuxFiles::LinuxFiles(FilesFolders overrides, DebugOutput& debug) : overrides_(std::move(overrides)), debug_(&debug) {}

void LinuxFiles::NoteIfOtherKind(const std::string& path, std::optional<mode_t> mode) {
    const auto kind = mode ? OtherKind(*mode) : std::nullopt;
    if (!kind || debug_ == nullptr) {
        return;
    }
    {
        const std::lock_guard lock(notedMutex_);
        if (!notedPaths_.insert(path).second) {
            return;
        }
    }
    debug_->Write("'" + path + "' is " + std::string(*kind) + ", not a regular file: taken as missing");
}

std::string LinuxFiles::ExecutableFolder() {
    return IncludeTrailingDelimiter(overrides_.Executable ? *overrides_.Executable
                                                          : RunningExecutableFolder().string());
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
    NoteIfOtherKind(path, mode);
    return mode && S_ISREG(*mode);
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
        return ReadWholeFile(path, kMaxFileLoadBytes);
    } catch (const std::system_error& error) {
        NoteIfOtherKind(path, FileMode(path));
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

bool LinuxFiles::DeleteFile(const std::string& path) {
    if (!FileExists(path)) {
        return false;
    }
    return ::unlink(path.c_str()) == 0;
}

}  // namespace duruz::platform
