#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

namespace duruz::platform {

// Replaces (or creates) the file with the concatenated parts so that a reader, or the file after
// a crash at any moment, shows either the whole old content or the whole new one: the data goes
// to a temporary file in the same folder, is synced, renamed over the target, and the folder is
// synced. A new file gets the usual permissions (0666 less the umask); a replaced one keeps its
// mode. Temporary names start with "." and contain ".tmp-". Throws std::system_error naming the
// path on failure: before the rename the target is left as it was; a folder that cannot be synced
// after it is reported too, as the new content is then in place but may not survive a crash.
void WriteFileAtomically(const std::filesystem::path& path,
                         std::initializer_list<std::span<const std::uint8_t>> parts);
void WriteFileAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> data);

// The whole content of a regular file; throws std::system_error naming the path.
std::vector<std::uint8_t> ReadWholeFile(const std::filesystem::path& path);

// Makes a folder's entries (creations, renames, removals) durable; throws std::system_error.
void SyncFolder(const std::filesystem::path& folder);

// A suffix no other call (in this or another process) returns, for temporary names.
std::string UniqueSuffix();

}  // namespace duruz::platform
