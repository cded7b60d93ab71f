#include "support/PrivatePulseAudio.h"

#include <unistd.h>
#include <cstdlib>
#include <sstream>

#include "support/Wait.h"

namespace duruz::test {

std::optional<std::filesystem::path> FindProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream folders(path != nullptr ? path : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        const std::filesystem::path candidate = std::filesystem::path(folder) / name;
        if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return std::nullopt;
}

std::string PrivatePulseAudio::ServerAddress(const std::filesystem::path& runtimeDir) {
    return "unix:" + (runtimeDir / "pulse" / "native").string();
}

PrivatePulseAudio::PrivatePulseAudio() {
    const auto pulseaudio = FindProgram("pulseaudio");
    pactl_ = FindProgram("pactl");
    if (!pulseaudio || !pactl_) {
        skipReason_ = "pulseaudio or pactl is not installed";
        return;
    }
    server_.emplace(ChildProcess::Spawn(
        *pulseaudio, {"-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "--disallow-exit",
                      "--log-target=stderr", "--log-level=error", "-L", "module-null-sink", "-L", "module-null-source",
                      "-L", "module-native-protocol-unix"}));
    const bool started =
        WaitUntil([this] { return server_->TryWait().has_value() || Pactl({"get-default-source"}).status == 0; });
    if (!started || server_->TryWait().has_value()) {
        skipReason_ = "pulseaudio does not start here: " + server_->Errors();
    }
}

ProgramResult PrivatePulseAudio::Pactl(const std::vector<std::string>& args) const {
    return RunProgram(*pactl_, args);
}

std::string PrivatePulseAudio::DefaultSource() const {
    std::string source = Pactl({"get-default-source"}).out;
    while (!source.empty() && source.back() == '\n') {
        source.pop_back();
    }
    return source;
}

}  // namespace duruz::test
