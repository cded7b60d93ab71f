#include "platform/posix/ExecutableFolder.h"

#include <string_view>
#include <system_error>

namespace duruz::platform {

std::filesystem::path RunningExecutableFolder() {
    std::error_code error;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : ExecutableFolderOf(exe.string());
}

std::filesystem::path ExecutableFolderOf(std::string linkText) {
    constexpr std::string_view kDeleted = " (deleted)";
    if (linkText.size() > kDeleted.size() && linkText.ends_with(kDeleted)) {
        linkText.resize(linkText.size() - kDeleted.size());
    }
    return std::filesystem::path(linkText).parent_path();
}

}  // namespace duruz::platform
