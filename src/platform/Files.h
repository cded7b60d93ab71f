#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace duruz::platform {

// The separator of the platform's paths; paths kept in records and options use it too.
inline constexpr char kPathDelimiter = '/';

// A failure of the file layer: a file that cannot be opened, read or written. The message names
// the path.
class FileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The most a load reads. The largest record the program stores is about 100 KiB, so only
// something that is no record of it (a file that never ends) comes near.
inline constexpr std::size_t kMaxFileLoadBytes = 8 * 1024 * 1024;

// Files and folders. Writes are atomic: a reader sees the old or the new content.
//
// Only regular files are files here (symbolic links are followed). Anything else where a file is
// expected (a FIFO, a device node, a socket) is never opened so as to wait or to act on a device:
// a load takes it for a missing file (FileExists false, ReadFile raises) and the implementation
// writes one debug line naming it; a save refuses to replace it and raises, as a save to a
// read-only place does. A load of a file larger than kMaxFileLoadBytes raises without reading
// more than the bound.
class Files {
public:
    virtual ~Files() = default;

    // The folder of the running executable (the installation folder), ending with a delimiter;
    // empty when it cannot be found.
    [[nodiscard]] virtual std::string ExecutableFolder() = 0;
    // The user's personal documents folder, without a trailing delimiter; never fails (a folder
    // that cannot be made shows when something is saved in it).
    [[nodiscard]] virtual std::string DocumentsFolder() = 0;

    // True for a regular file only; false also when the path cannot be looked at.
    [[nodiscard]] virtual bool FileExists(const std::string& path) = 0;
    // True for a folder; false for anything else or when the path cannot be looked at.
    [[nodiscard]] virtual bool DirectoryExists(const std::string& path) = 0;
    // Creates one folder level (the parent must exist); true when the folder exists afterwards.
    virtual bool CreateDir(const std::string& path) = 0;

    // The whole file; throws FileError when it is missing, not a regular file, larger than
    // kMaxFileLoadBytes or cannot be read.
    [[nodiscard]] virtual std::vector<std::uint8_t> ReadFile(const std::string& path) = 0;
    // Creates or replaces the whole file (the folder must exist); throws FileError on failure,
    // and when something that is not a regular file holds the place.
    virtual void WriteFile(const std::string& path, std::span<const std::uint8_t> data) = 0;
    // Deletes a regular file; false when there was none or it could not be deleted. Never throws.
    // A file layer that deletes nothing (a read-only one) keeps this default.
    virtual bool DeleteFile(const std::string& /*path*/) { return false; }
};

// Splits "dir/name" into the folder (ending with the delimiter, empty when there is none) and the name.
struct SplitPath {
    std::string Folder;
    std::string Name;
};
SplitPath SplitFilePath(const std::string& path);
// Appends the delimiter when the path does not end with one (an empty path stays empty).
std::string IncludeTrailingDelimiter(std::string path);

}  // namespace duruz::platform
