#pragma once

#include <string>
#include <vector>

#include "platform/Shell.h"

namespace duruz::platform {

// "open" (or no verb): an executable file is started directly (posix_spawn) in the working folder
// with the parameters as its arguments; any other existing file or folder, and a URL
// ("scheme:..."), goes to xdg-open; a bare name is a program searched in PATH. Nothing waits for
// the started process; a background thread reaps it when it ends.
class LinuxShell final : public Shell {
public:
    bool Open(const std::string& verb, const std::string& file, const std::string& parameters,
              const std::string& workingFolder, int showCommand) override;
};

// Starts an executable file with the parameters as its arguments, in the working folder (none:
// the current one), and waits for its end without time-out. False when the program is missing,
// not executable or could not be started; its exit status is not reported.
bool RunProgramAndWait(const std::string& program, const std::string& parameters, const std::string& workingFolder);

// Splits a parameter string into arguments: blanks separate them, double quotes group blanks into
// one, and a backslash before a double quote makes it literal.
std::vector<std::string> SplitParameters(const std::string& parameters);

}  // namespace duruz::platform
