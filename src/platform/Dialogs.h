#pragma once

#include <string>

namespace duruz::platform {

// Message boxes the user sees.
class Dialogs {
public:
    virtual ~Dialogs() = default;
    // Never fails towards the caller: a box that cannot be shown is at least written as a line.
    virtual void MessageBox(const std::string& text, const std::string& caption) = 0;
};

}  // namespace duruz::platform
