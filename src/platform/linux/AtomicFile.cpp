#include "platform/linux/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <optional>
#include <random>
#include <string>
#include <system_error>
#include <utility>

namespace duruz::platform {
namespace {

constexpr std::string_view kTempMarker = ".tmp-";
// Leaves room for the marker and the unique suffix within the 255-byte name limit.
constexpr std::size_t kMaxTempStem = 120;

[[noreturn]] void ThrowErrno(int error, const std::string& what, const std::filesystem::path& path) {
    throw std::system_error(error, std::generic_category(), what + " '" + path.string() + "'");
}

// Removes the temporary file unless it was renamed into place.
class TempFileGuard {
public:
    explicit TempFileGuard(std::filesystem::path path) : path_(std::move(path)) {}
    ~TempFileGuard() {
        if (!committed_) {
            ::unlink(path_.c_str());
        }
    }
    TempFileGuard(const TempFileGuard&) = delete;
    TempFileGuard& operator=(const TempFileGuard&) = delete;
    void Commit() { committed_ = true; }

private:
    std::filesystem::path path_;
    bool committed_ = false;
};

// Creates a new temporary file beside the target; returns its descriptor and path.
std::pair<UniqueFd, std::filesystem::path> CreateTempBeside(const std::filesystem::path& target) {
    const std::string stem = target.filename().string().substr(0, kMaxTempStem);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::filesystem::path temp = target.parent_path() / ("." + stem + std::string(kTempMarker) + UniqueSuffix());
        UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (fd) {
            return {std::move(fd), std::move(temp)};
        }
        if (errno != EEXIST) {
            ThrowErrno(errno, "cannot create a temporary file for", target);
        }
    }
    ThrowErrno(EEXIST, "cannot create a temporary file for", target);
}

void WriteAll(int fd, std::span<const std::uint8_t> data, const std::filesystem::path& target) {
    while (!data.empty()) {
        const ssize_t written = ::write(fd, data.data(), data.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            ThrowErrno(errno, "cannot write", target);
        }
        data = data.subspan(static_cast<std::size_t>(written));
    }
}

// The mode of the file the write replaces, none for a new file. The rename would put a file in
// place of a FIFO or a device node (in /dev, for root), so anything but a regular file is refused.
std::optional<mode_t> ModeOfReplacedFile(const std::filesystem::path& target) {
    struct stat existing {};
    if (::stat(target.c_str(), &existing) != 0) {
        return std::nullopt;  // nothing there yet, or nothing we can see: the write itself tells
    }
    if (S_ISDIR(existing.st_mode)) {
        ThrowErrno(EISDIR, "cannot replace", target);
    }
    if (!S_ISREG(existing.st_mode)) {
        throw std::system_error(EPERM, std::generic_category(),
                                "'" + target.string() + "' is not a regular file and is not replaced");
    }
    return existing.st_mode & 07777;
}

// Refuses what is not a regular file, as OpenRegularFile promises.
void RequireRegularFile(mode_t mode, const std::filesystem::path& path) {
    if (S_ISDIR(mode)) {
        ThrowErrno(EISDIR, "cannot read", path);
    }
    if (!S_ISREG(mode)) {
        throw std::system_error(ENOENT, std::generic_category(),
                                "'" + path.string() + "' is not a regular file and is taken as missing");
    }
}

std::filesystem::path FolderOf(const std::filesystem::path& path) {
    return path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
}

}  // namespace

void WriteFileAtomically(const std::filesystem::path& path,
                         std::initializer_list<std::span<const std::uint8_t>> parts) {
    const std::optional<mode_t> replacedMode = ModeOfReplacedFile(path);
    auto [fd, tempPath] = CreateTempBeside(path);
    TempFileGuard guard(tempPath);
    if (replacedMode) {
        // Best effort: a mode we may not set is no reason to refuse the write.
        (void)::fchmod(fd.Get(), *replacedMode);
    }
    for (const auto& part : parts) {
        WriteAll(fd.Get(), part, path);
    }
    // After a successful fsync, close has nothing left to report on the file systems in use.
    if (::fsync(fd.Get()) != 0) {
        ThrowErrno(errno, "cannot sync", path);
    }
    fd.Reset();
    if (::rename(tempPath.c_str(), path.c_str()) != 0) {
        ThrowErrno(errno, "cannot replace", path);
    }
    guard.Commit();
    SyncFolder(FolderOf(path));
}

void WriteFileAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> data) {
    WriteFileAtomically(path, {data});
}

OpenedFile OpenRegularFile(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        ThrowErrno(errno, "cannot open", path);
    }
    RequireRegularFile(info.st_mode, path);
    // Should a FIFO take the file's place after the check, O_NONBLOCK keeps the open from waiting
    // for a writer; a regular file ignores the flag.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd) {
        ThrowErrno(errno, "cannot open", path);
    }
    if (::fstat(fd.Get(), &info) != 0) {
        ThrowErrno(errno, "cannot query", path);
    }
    RequireRegularFile(info.st_mode, path);
    return {std::move(fd), static_cast<std::uint64_t>(info.st_size)};
}

std::vector<std::uint8_t> ReadWholeFile(const std::filesystem::path& path, std::size_t maxBytes) {
    const OpenedFile file = OpenRegularFile(path);
    if (file.Size > maxBytes) {
        ThrowErrno(EFBIG, "cannot read", path);
    }
    // One bulk read of the size the file had; a file that grew since is read on to its end, or
    // until one byte past the bound shows that it is too large.
    std::vector<std::uint8_t> content(static_cast<std::size_t>(file.Size));
    std::size_t filled = 0;
    for (;;) {
        if (filled == content.size()) {
            content.resize(std::min(content.size() + 4096, maxBytes + 1));
        }
        const ssize_t got = ::read(file.Fd.Get(), content.data() + filled, content.size() - filled);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            ThrowErrno(errno, "cannot read", path);
        }
        if (got == 0) {
            break;
        }
        filled += static_cast<std::size_t>(got);
        if (filled > maxBytes) {
            ThrowErrno(EFBIG, "cannot read", path);
        }
    }
    content.resize(filled);
    return content;
}

std::string UniqueSuffix() {
    static std::atomic<std::uint64_t> counter{0};
    thread_local std::mt19937_64 random{std::random_device{}()};
    return std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1)) + "-" +
           std::to_string(random() & 0xFFFFFFFFu);
}

void SyncFolder(const std::filesystem::path& folder) {
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.Get() < 0) {
        ThrowErrno(errno, "cannot open folder", folder);
    }
    // Some file systems cannot sync a folder (EINVAL); their renames are as durable as they get.
    if (::fsync(fd.Get()) != 0 && errno != EINVAL) {
        ThrowErrno(errno, "cannot sync folder", folder);
    }
}

}  // namespace duruz::platform
