#include "platform/Files.h"

namespace duruz::platform {

SplitPath SplitFilePath(const std::string& path) {
    const std::size_t last = path.rfind(kPathDelimiter);
    if (last == std::string::npos) {
        return {std::string(), path};
    }
    return {path.substr(0, last + 1), path.substr(last + 1)};
}

std::string IncludeTrailingDelimiter(std::string path) {
    if (!path.empty() && path.back() != kPathDelimiter) {
        path += kPathDelimiter;
    }
    return path;
}

}  // namespace duruz::platform
