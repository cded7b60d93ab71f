#include "platform/linux/LinuxShell.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <optional>
#include <thread>

#include "platform/Text.h"

extern char** environ;

namespace duruz::platform {
namespace {

// "scheme:..." with a scheme of two or more characters (so that "C:" is never taken for one):
// http://, https://, mailto:, file:// and the like.
bool IsUrl(const std::string& file) {
    const std::size_t colon = file.find(':');
    if (colon == std::string::npos || colon < 2 || !std::isalpha(static_cast<unsigned char>(file[0]))) {
        return false;
    }
    for (std::size_t i = 1; i < colon; ++i) {
        const auto c = static_cast<unsigned char>(file[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') {
            return false;
        }
    }
    return true;
}

bool IsExecutableFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

bool Exists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

class SpawnAttributes {
public:
    SpawnAttributes() {
        ::posix_spawnattr_init(&attributes_);
        // The child starts clean: no signal blocked or ignored because the monitor does so, and
        // in a session of its own, so it outlives the monitor as a program the user started would.
        sigset_t none;
        sigemptyset(&none);
        sigset_t all;
        sigfillset(&all);
        ::posix_spawnattr_setsigmask(&attributes_, &none);
        ::posix_spawnattr_setsigdefault(&attributes_, &all);
        ::posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
    }
    ~SpawnAttributes() { ::posix_spawnattr_destroy(&attributes_); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    [[nodiscard]] const posix_spawnattr_t* Get() const { return &attributes_; }

private:
    posix_spawnattr_t attributes_{};
};

class FileActions {
public:
    FileActions() { ::posix_spawn_file_actions_init(&actions_); }
    ~FileActions() { ::posix_spawn_file_actions_destroy(&actions_); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    bool ChangeFolder(const std::string& folder) {
        return ::posix_spawn_file_actions_addchdir_np(&actions_, folder.c_str()) == 0;
    }
    [[nodiscard]] const posix_spawn_file_actions_t* Get() const { return &actions_; }

private:
    posix_spawn_file_actions_t actions_{};
};

// Waits for the child on a thread of its own, so it never stays a zombie and no SIGCHLD handler
// of the process is needed or disturbed.
void ReapInBackground(pid_t child) {
    std::thread([child] {
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

// Starts the program (searched in PATH when the name has no "/"); none when that fails.
std::optional<pid_t> StartChild(const std::string& program, const std::vector<std::string>& arguments,
                                const std::string& workingFolder) {
    std::vector<std::string> argvStrings;
    argvStrings.push_back(program);
    argvStrings.insert(argvStrings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : argvStrings) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    FileActions actions;
    if (!workingFolder.empty() && !actions.ChangeFolder(workingFolder)) {
        return std::nullopt;
    }
    SpawnAttributes attributes;
    pid_t child = 0;
    const bool searchPath = program.find('/') == std::string::npos;
    const int result =
        searchPath ? ::posix_spawnp(&child, program.c_str(), actions.Get(), attributes.Get(), argv.data(), environ)
                   : ::posix_spawn(&child, program.c_str(), actions.Get(), attributes.Get(), argv.data(), environ);
    if (result != 0) {
        return std::nullopt;
    }
    return child;
}

// Starts the program and does not wait for it.
bool Spawn(const std::string& program, const std::vector<std::string>& arguments, const std::string& workingFolder) {
    const auto child = StartChild(program, arguments, workingFolder);
    if (child) {
        ReapInBackground(*child);
    }
    return child.has_value();
}

std::string Absolute(const std::string& path) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return error ? path : absolute.string();
}

}  // namespace

bool RunProgramAndWait(const std::string& program, const std::string& parameters, const std::string& workingFolder) {
    if (!IsExecutableFile(program)) {
        return false;
    }
    // Absolute, as the child changes to the working folder before it starts the program.
    const auto child = StartChild(Absolute(program), SplitParameters(parameters), workingFolder);
    if (!child) {
        return false;
    }
    int status = 0;
    while (::waitpid(*child, &status, 0) < 0 && errno == EINTR) {
    }
    return true;
}

std::vector<std::string> SplitParameters(const std::string& parameters) {
    std::vector<std::string> arguments;
    std::string current;
    bool inArgument = false;
    bool quoted = false;
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        const char c = parameters[i];
        if (c == '\\' && i + 1 < parameters.size() && parameters[i + 1] == '"') {
            current += '"';
            inArgument = true;
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
            inArgument = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (inArgument) {
                arguments.push_back(std::move(current));
                current.clear();
                inArgument = false;
            }
        } else {
            current += c;
            inArgument = true;
        }
    }
    if (inArgument) {
        arguments.push_back(std::move(current));
    }
    return arguments;
}

bool LinuxShell::Open(const std::string& verb, const std::string& file, const std::string& parameters,
                      const std::string& workingFolder, int /*showCommand: no window to show*/) {
    if (!verb.empty() && !EqualsNoCase(verb, "open")) {
        return false;
    }
    if (file.empty()) {
        return false;
    }
    // Paths are made absolute: the child changes to the working folder before it starts them.
    if (IsExecutableFile(file)) {
        return Spawn(Absolute(file), SplitParameters(parameters), workingFolder);
    }
    if (Exists(file)) {
        return Spawn("xdg-open", {Absolute(file)}, workingFolder);
    }
    if (IsUrl(file)) {
        return Spawn("xdg-open", {file}, workingFolder);
    }
    if (file.find('/') == std::string::npos) {
        return Spawn(file, SplitParameters(parameters), workingFolder);  // a program on the PATH
    }
    return false;
}

}  // namespace duruz::platform
