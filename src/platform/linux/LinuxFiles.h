#pragma once

#include <sys/types.h>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "platform/DebugOutput.h"
#include "platform/Files.h"

namespace duruz::platform {

// Folders that replace the running executable's and the user's documents folder (tests run a
// whole installation inside temporary folders this way).
struct FilesFolders {
    std::optional<std::string> Executable;
    std::optional<std::string> Documents;
};

// Files and folders of the local file system; writes go through a temporary file and a rename.
// A path met as something other than a regular file is named on the debug output, once per path.
class LinuxFiles final : public Files {
public:
    LinuxFiles() = default;
    explicit LinuxFiles(FilesFolders overrides);
    // The debug output must outlive the object.
    LinuxFiles(FilesFolders overrides, DebugOutput& debug);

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
    bool DeleteFile(const std::string& path) override;

private:
    // Names the path on the debug output when its mode is neither a regular file's nor a
    // folder's, unless it was named before.
    void NoteIfOtherKind(const std::string& path, std::optional<mode_t> mode);

    FilesFolders overrides_;
    DebugOutput* debug_ = nullptr;
    std::mutex notedMutex_;
    std::set<std::string> notedPaths_;
};

}  // namespace duruz::platform
