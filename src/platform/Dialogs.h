#pragma once

#include <string>

namespace duruz::platform {

// Message boxes the user sees.
class Dialogs {
public:
    virtual ~Dialogs() = default;
    virtual void MessageBox(const std::string& text, const std::string& caption) = 0;
};

}  // namespace duruz::platform
