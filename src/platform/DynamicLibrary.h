#pragma once

#include <memory>
#include <string>

namespace duruz::platform {

// A loaded library. Destroying it unloads it (FreeLibrary).
class LoadedLibrary {
public:
    virtual ~LoadedLibrary() = default;
    // GetProcAddress: the entry point's address, or null when the library has none of that name.
    [[nodiscard]] virtual void* Symbol(const std::string& name) = 0;
};

// LoadLibraryW by plain file name, searched beside the executable. A Windows name "NAME.dll"
// stands for the platform's file of that library (on Linux "libNAME.so"; the simulated world loads
// its own stand-in of the library).
class DynamicLibrary {
public:
    virtual ~DynamicLibrary() = default;
    // None when the file is missing or cannot be loaded; one debug line says why. Never throws.
    [[nodiscard]] virtual std::unique_ptr<LoadedLibrary> Load(const std::string& fileName) = 0;
};

}  // namespace duruz::platform
