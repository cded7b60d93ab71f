#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/DebugOutput.h"
#include "platform/DynamicLibrary.h"

namespace duruz::platform {

// Loads libraries from one folder with dlopen (RTLD_NOW | RTLD_LOCAL). A Windows name "NAME.dll"
// (any case of ".dll") is the file "libNAME<suffix>.so"; any other name is taken as the file's
// own. Names with a folder in them are refused, so nothing loads from outside the folder.
// The real platform uses suffix "" (libzoHook.so), the simulated world "-sim" (its stand-in,
// libzoHook-sim.so). A failure writes one line to the debug output.
class DlopenLibrary final : public DynamicLibrary {
public:
    DlopenLibrary(std::filesystem::path folder, std::string suffix, DebugOutput& debug)
        : folder_(std::move(folder)), suffix_(std::move(suffix)), debug_(debug) {}

    [[nodiscard]] std::unique_ptr<LoadedLibrary> Load(const std::string& fileName) override;

    // The file a name stands for; empty for a name that holds a folder or is empty.
    [[nodiscard]] std::string FileFor(const std::string& fileName) const;

private:
    std::filesystem::path folder_;
    std::string suffix_;
    DebugOutput& debug_;
};

}  // namespace duruz::platform
