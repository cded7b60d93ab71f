#include "platform/linux/XdgFolders.h"

#include <pwd.h>
#include <unistd.h>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

#include "platform/Files.h"
#include "platform/linux/AtomicFile.h"

namespace duruz::platform {
namespace {

std::optional<std::filesystem::path> AbsoluteFromEnv(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/') {
        return std::nullopt;
    }
    return std::filesystem::path(value);
}

std::filesystem::path HomeOfAccount() {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr) {
        return found->pw_dir;
    }
    return "/";
}

std::string_view TrimLeft(std::string_view text) {
    const std::size_t start = text.find_first_not_of(" \t");
    return start == std::string_view::npos ? std::string_view() : text.substr(start);
}

// The text between the double quotes of a shell assignment, with its backslash escapes undone.
std::optional<std::string> QuotedValue(std::string_view text) {
    if (text.empty() || text.front() != '"') {
        return std::nullopt;
    }
    std::string value;
    for (std::size_t i = 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            return value;
        }
        if (c == '\\' && i + 1 < text.size()) {
            value += text[++i];
        } else {
            value += c;
        }
    }
    return std::nullopt;  // no closing quote
}

std::optional<std::filesystem::path> ExpandUserDir(const std::string& value, const std::filesystem::path& home) {
    for (std::string_view prefix : {"$HOME", "${HOME}"}) {
        if (value.rfind(prefix, 0) == 0) {
            const std::string rest = value.substr(prefix.size());
            if (!rest.empty() && rest.front() != '/') {
                return std::nullopt;  // "$HOMEx" is another variable
            }
            return rest.empty() ? home : home / rest.substr(1);
        }
    }
    if (!value.empty() && value.front() == '/') {
        return std::filesystem::path(value);
    }
    return std::nullopt;
}

std::filesystem::path WithoutTrailingSlash(std::filesystem::path path) {
    std::string text = path.string();
    while (text.size() > 1 && text.back() == '/') {
        text.pop_back();
    }
    return text;
}

// The text of user-dirs.dirs; none when it is missing, unreadable or no regular file (a FIFO
// there would block the read).
std::optional<std::string> UserDirsText() {
    try {
        const std::vector<std::uint8_t> bytes = ReadWholeFile(ConfigHome() / "user-dirs.dirs", kMaxFileLoadBytes);
        return std::string(bytes.begin(), bytes.end());
    } catch (const std::system_error&) {
        return std::nullopt;
    }
}

}  // namespace

std::filesystem::path HomeFolder() {
    if (auto home = AbsoluteFromEnv("HOME")) {
        return *home;
    }
    return HomeOfAccount();
}

std::filesystem::path ConfigHome() {
    if (auto config = AbsoluteFromEnv("XDG_CONFIG_HOME")) {
        return *config;
    }
    return HomeFolder() / ".config";
}

std::optional<std::filesystem::path> DocumentsDirFromUserDirs(std::string_view fileText,
                                                              const std::filesystem::path& home) {
    constexpr std::string_view kName = "XDG_DOCUMENTS_DIR=";
    std::optional<std::filesystem::path> result;
    std::istringstream lines{std::string(fileText)};
    std::string line;
    while (std::getline(lines, line)) {
        const std::string_view text = TrimLeft(line);
        if (text.rfind(kName, 0) != 0) {
            continue;
        }
        if (auto value = QuotedValue(text.substr(kName.size()))) {
            if (auto path = ExpandUserDir(*value, home)) {
                result = WithoutTrailingSlash(*path);
            }
        }
    }
    return result;
}

std::filesystem::path ResolveDocumentsFolder() {
    if (auto fromEnv = AbsoluteFromEnv("XDG_DOCUMENTS_DIR")) {
        return WithoutTrailingSlash(*fromEnv);
    }
    const std::filesystem::path home = HomeFolder();
    if (const auto text = UserDirsText()) {
        if (auto documents = DocumentsDirFromUserDirs(*text, home)) {
            return *documents;
        }
    }
    return WithoutTrailingSlash(home / "Documents");
}

}  // namespace duruz::platform
