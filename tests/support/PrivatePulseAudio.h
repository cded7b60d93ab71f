#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/ChildProcess.h"

namespace duruz::test {

// The first executable of that name on PATH; none when there is none.
std::optional<std::filesystem::path> FindProgram(const std::string& name);

// A PulseAudio server of the test's own with a null sink and a null source (the default recording
// device), in the foreground as a child of the test so that it goes with the test (also as root,
// where it would refuse to daemonise without --system). Clients reach it through PULSE_SERVER,
// which ServerAddress gives for its runtime folder.
class PrivatePulseAudio {
public:
    // Starts the server with its socket in $XDG_RUNTIME_DIR/pulse and waits until pactl reaches
    // it (PULSE_SERVER set to ServerAddress first). Never throws for a missing program or a
    // server that does not start: SkipReason says why then.
    PrivatePulseAudio();

    // Why the server is not there (pulseaudio or pactl missing, or it did not start); none
    // when it runs.
    [[nodiscard]] const std::optional<std::string>& SkipReason() const { return skipReason_; }
    [[nodiscard]] static std::string ServerAddress(const std::filesystem::path& runtimeDir);

    // pactl with PULSE_SERVER as the environment has it.
    [[nodiscard]] ProgramResult Pactl(const std::vector<std::string>& args) const;
    // The default source's name; empty when pactl fails.
    [[nodiscard]] std::string DefaultSource() const;
    [[nodiscard]] ChildProcess& Server() { return *server_; }

private:
    std::optional<std::filesystem::path> pactl_;
    std::optional<ChildProcess> server_;
    std::optional<std::string> skipReason_;
};

}  // namespace duruz::test
