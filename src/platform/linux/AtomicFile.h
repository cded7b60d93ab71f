#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "platform/posix/UniqueFd.h"

namespace duruz::platform {

// Replaces (or creates) the file with the concatenated parts so that a reader, or the file after
// a crash at any moment, shows either the whole old content or the whole new one: the data goes
// to a temporary file in the same folder, is synced, renamed over the target, and the folder is
// synced. A new file gets the usual permissions (0666 less the umask); a replaced one keeps its
// mode. A target that exists and is not a regular file (after symbolic links: a FIFO, a device
// node, a socket, a folder) is never replaced: the write fails (EPERM, EISDIR for a folder)
// before anything is created. Temporary names start with "." and contain ".tmp-". Throws
// std::system_error naming the path on failure: before the rename the target is left as it was;
// a folder that cannot be synced after it is reported too, as the new content is then in place
// but may not survive a crash.
void WriteFileAtomically(const std::filesystem::path& path, std::initializer_list<std::span<const std::uint8_t>> parts);
void WriteFileAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> data);

// A regular file opened for reading, with the size it had when opened.
struct OpenedFile {
    UniqueFd Fd;
    std::uint64_t Size = 0;
};

// Opens a regular file (after symbolic links) for reading. Anything else reads as missing
// (ENOENT; EISDIR for a folder) and is never opened in a way that waits or acts on a device: the
// type is checked before the open, and again on the opened file, so a FIFO swapped in between is
// refused too. Throws std::system_error naming the path.
OpenedFile OpenRegularFile(const std::filesystem::path& path);

// The whole content of a regular file (OpenRegularFile) of at most maxBytes; a larger one, or one
// that grows past the bound while it is read, fails with EFBIG after reading no more than one
// byte beyond the bound. Throws std::system_error naming the path.
std::vector<std::uint8_t> ReadWholeFile(const std::filesystem::path& path, std::size_t maxBytes);

// Makes a folder's entries (creations, renames, removals) durable; throws std::system_error.
void SyncFolder(const std::filesystem::path& folder);

// A suffix no other call (in this or another process) returns, for temporary names.
std::string UniqueSuffix();

}  // namespace duruz::platform
