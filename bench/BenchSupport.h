#pragma once

// What the benchmark programs share: a temporary folder and percentiles of a sorted series.
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace duruz::bench {

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class TemporaryFolder {
public:
    TemporaryFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "duruz-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::system_error(errno, std::generic_category(), "mkdtemp");
        }
        path_ = pattern;
    }
    ~TemporaryFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    [[nodiscard]] const std::filesystem::path& Path() const { return path_; }
    [[nodiscard]] std::string Str() const { return path_.string(); }

private:
    std::filesystem::path path_;
};

// For a program's main: the folder, or none after saying on stderr why it could not be made.
inline std::optional<TemporaryFolder> TryTemporaryFolder() {
    try {
        return std::optional<TemporaryFolder>(std::in_place);
    } catch (const std::system_error& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return std::nullopt;
    }
}

// The value at the fraction (0 to 1) of a sorted, non-empty series.
template <typename T>
T Percentile(const std::vector<T>& sorted, double fraction) {
    return sorted[static_cast<std::size_t>(fraction * static_cast<double>(sorted.size() - 1))];
}

}  // namespace duruz::bench
