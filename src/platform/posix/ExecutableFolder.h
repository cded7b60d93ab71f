#pragma once

#include <filesystem>
#include <string>

namespace duruz::platform {

// The folder of the running program, read from /proc/self/exe; empty when that link cannot be
// read. A program replaced on disk while it runs still gets the folder it was started from.
[[nodiscard]] std::filesystem::path RunningExecutableFolder();

// The folder part of the link text of /proc/self/exe, with the " (deleted)" the kernel appends
// for a replaced program left off; empty for empty text.
[[nodiscard]] std::filesystem::path ExecutableFolderOf(std::string linkText);

}  // namespace duruz::platform
