#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace duruz::platform {

// $HOME, else the home folder of the user's account entry.
std::filesystem::path HomeFolder();
// $XDG_CONFIG_HOME when it is an absolute path, else $HOME/.config.
std::filesystem::path ConfigHome();

// The value of XDG_DOCUMENTS_DIR in the text of a user-dirs.dirs file ("$HOME/..." or an absolute
// path in double quotes; the last assignment counts); none when it has no usable one.
std::optional<std::filesystem::path> DocumentsDirFromUserDirs(std::string_view fileText,
                                                              const std::filesystem::path& home);

// The user's documents folder: $XDG_DOCUMENTS_DIR, else XDG_DOCUMENTS_DIR of
// $XDG_CONFIG_HOME/user-dirs.dirs, else $HOME/Documents.
std::filesystem::path ResolveDocumentsFolder();

}  // namespace duruz::platform
