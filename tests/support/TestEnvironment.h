#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace duruz::test {

// A temporary folder removed with everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    [[nodiscard]] const std::filesystem::path& Path() const { return path_; }
    [[nodiscard]] std::string Str() const { return path_.string(); }

private:
    std::filesystem::path path_;
};

// Sets an environment variable for the object's lifetime and restores the old value after.
class ScopedEnv {
public:
    ScopedEnv(std::string name, const std::string& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

// A user of their own: HOME, XDG_CONFIG_HOME, XDG_RUNTIME_DIR (mode 0700) and XDG_DOCUMENTS_DIR
// point into one temporary folder, so the test touches nothing of the real user's.
class IsolatedUser {
public:
    IsolatedUser();
    [[nodiscard]] std::filesystem::path Home() const { return root_.Path() / "home"; }
    [[nodiscard]] std::filesystem::path ConfigHome() const { return root_.Path() / "config"; }
    [[nodiscard]] std::filesystem::path RuntimeDir() const { return root_.Path() / "run"; }
    [[nodiscard]] std::filesystem::path Documents() const { return root_.Path() / "home" / "Documents"; }

private:
    TempDir root_;
    ScopedEnv home_, config_, runtime_, documents_;
};

// Folder of the built programs (build/bin), from DURUZ_BIN_DIR set by the test runner.
std::filesystem::path BinDir();

// The whole file as text; empty when it cannot be read.
std::string ReadTextFile(const std::filesystem::path& path);

// The program's file in the first PATH folder that has it; none when no folder has it.
std::optional<std::filesystem::path> FindOnPath(const std::string& program);

// GTK's libraries are not built for ThreadSanitizer, and fontconfig's threads synchronise in
// ways it cannot see: window tests skip under it.
#if defined(__SANITIZE_THREAD__)
inline constexpr bool kThreadSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
inline constexpr bool kThreadSanitizer = true;
#else
inline constexpr bool kThreadSanitizer = false;
#endif
#else
inline constexpr bool kThreadSanitizer = false;
#endif

// ASAN_OPTIONS with the leak check off: GTK, GLib and fontconfig keep their caches until the
// process ends, which a leak check of an ASan build would report.
std::string AsanOptionsWithoutLeakCheck();

// Whether a file system is mounted on the folder (as /proc/self/mountinfo lists it).
bool IsMountPoint(const std::filesystem::path& dir);

// The text's lines, without their line ends; a last line without one counts too.
std::vector<std::string> SplitLines(const std::string& text);

}  // namespace duruz::test
