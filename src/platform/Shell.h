#pragma once

#include <string>

namespace duruz::platform {

// ShellExecute with a verb: "open" starts a program (in the given working folder) or hands a
// document or URL to the desktop's handler.
class Shell {
public:
    virtual ~Shell() = default;
    // True when the program or handler was started; false, never an exception, when it could not be.
    virtual bool Open(const std::string& verb, const std::string& file, const std::string& parameters,
                      const std::string& workingFolder, int showCommand) = 0;
};

}  // namespace duruz::platform
