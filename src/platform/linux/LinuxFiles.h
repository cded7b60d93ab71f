#pragma once

#include <optional>
#include <string>

#include "platform/Files.h"

namespace duruz::platform {

// Folders that replace the running executable's and the user's documents folder (tests run a
// whole installation inside temporary folders this way).
struct FilesFolders {
    std::optional<std::string> Executable;
    std::optional<std::string> Documents;
};

// Files and folders of the local file system; writes go through a temporary file and a rename.
class LinuxFiles final : public Files {
public:
    LinuxFiles() = default;
    explicit LinuxFiles(FilesFolders overrides);

    // The folder of /proc/self/exe, ending with "/".
    [[nodiscard]] std::string ExecutableFolder() override;
    // $XDG_DOCUMENTS_DIR, else XDG_DOCUMENTS_DIR of user-dirs.dirs, else $HOME/Documents. The
    // folder is created when missing, as the desktop's documents folder is expected to exist.
    [[nodiscard]] std::string DocumentsFolder() override;

    [[nodiscard]] bool FileExists(const std::string& path) override;
    [[nodiscard]] bool DirectoryExists(const std::string& path) override;
    bool CreateDir(const std::string& path) override;

    [[nodiscard]] std::vector<std::uint8_t> ReadFile(const std::string& path) override;
    void WriteFile(const std::string& path, std::span<const std::uint8_t> data) override;

private:
    FilesFolders overrides_;
};

}  // namespace duruz::platform
