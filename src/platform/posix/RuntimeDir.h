#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace duruz::platform {

// The per-user folder for window sockets and instance locks: `$XDG_RUNTIME_DIR/duruz/`, or
// `/tmp/duruz-<uid>` when XDG_RUNTIME_DIR is unset (or not an existing absolute folder). Created
// with mode 0700 on first use; an existing folder owned by this user is tightened to 0700.
// Throws std::runtime_error for a folder that cannot be trusted: a symbolic link, not a folder,
// or owned by another user.
std::filesystem::path RuntimeDir();

// The same rule with its inputs made explicit: the value of XDG_RUNTIME_DIR (none when unset)
// and the folder the fallback goes below.
std::filesystem::path RuntimeDirFrom(const std::optional<std::string>& xdgRuntimeDir,
                                     const std::filesystem::path& tempRoot);

}  // namespace duruz::platform
