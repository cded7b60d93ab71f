#include "support/TestEnvironment.h"

#include <unistd.h>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace duruz::test {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "duruz-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(path_, ignored);
}

ScopedEnv::ScopedEnv(std::string name, const std::string& value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) {
        old_ = old;
    }
    setenv(name_.c_str(), value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
    if (old_) {
        setenv(name_.c_str(), old_->c_str(), 1);
    } else {
        unsetenv(name_.c_str());
    }
}

namespace {
// Creates the folder for the owner alone and gives its path for the variable that names it.
std::string MakeOwnDir(const std::filesystem::path& path) {
    std::filesystem::create_directories(path);
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path.string();
}
}  // namespace

IsolatedUser::IsolatedUser()
    : home_("HOME", MakeOwnDir(Home())),
      config_("XDG_CONFIG_HOME", MakeOwnDir(ConfigHome())),
      runtime_("XDG_RUNTIME_DIR", MakeOwnDir(RuntimeDir())),
      documents_("XDG_DOCUMENTS_DIR", MakeOwnDir(Documents())) {}

std::filesystem::path BinDir() {
    if (const char* dir = std::getenv("DURUZ_BIN_DIR")) {
        return dir;
    }
    throw std::runtime_error("DURUZ_BIN_DIR is not set; run the tests through ctest");
}

std::string ReadTextFile(const std::filesystem::path& path) {
    // Through a string stream: building a string from stream iterators trips g++ 12's
    // null-dereference warning in optimised builds.
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::optional<std::filesystem::path> FindOnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    const std::string folders = path != nullptr ? path : "";
    for (std::size_t start = 0; start <= folders.size();) {
        const std::size_t end = std::min(folders.find(':', start), folders.size());
        const std::filesystem::path candidate = std::filesystem::path(folders.substr(start, end - start)) / program;
        std::error_code error;
        if (end > start && std::filesystem::is_regular_file(candidate, error)) {
            return candidate;
        }
        start = end + 1;
    }
    return std::nullopt;
}

std::string AsanOptionsWithoutLeakCheck() {
    const char* options = std::getenv("ASAN_OPTIONS");
    return (options != nullptr && *options != '\0' ? std::string(options) + ":" : std::string{}) + "detect_leaks=0";
}

bool IsMountPoint(const std::filesystem::path& dir) {
    std::ifstream mounts("/proc/self/mountinfo");
    for (std::string line; std::getline(mounts, line);) {
        std::istringstream fields(line);
        std::string id, parent, device, root, mountPoint;
        fields >> id >> parent >> device >> root >> mountPoint;
        if (mountPoint == dir.string()) {
            return true;
        }
    }
    return false;
}

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

}  // namespace duruz::test
