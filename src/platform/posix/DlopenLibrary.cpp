#include "platform/posix/DlopenLibrary.h"

#include <dlfcn.h>
#include <algorithm>
#include <cctype>

namespace duruz::platform {
namespace {

class DlopenedLibrary final : public LoadedLibrary {
public:
    explicit DlopenedLibrary(void* handle) : handle_(handle) {}
    ~DlopenedLibrary() override { ::dlclose(handle_); }
    DlopenedLibrary(const DlopenedLibrary&) = delete;
    DlopenedLibrary& operator=(const DlopenedLibrary&) = delete;

    [[nodiscard]] void* Symbol(const std::string& name) override { return ::dlsym(handle_, name.c_str()); }

private:
    void* handle_;
};

bool EndsWithDll(const std::string& name) {
    constexpr std::string_view kDll = ".dll";
    if (name.size() <= kDll.size()) {
        return false;
    }
    return std::equal(kDll.begin(), kDll.end(), name.end() - static_cast<std::ptrdiff_t>(kDll.size()),
                      [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

}  // namespace

std::string DlopenLibrary::FileFor(const std::string& fileName) const {
    if (fileName.empty() || fileName.find('/') != std::string::npos || fileName.find('\\') != std::string::npos) {
        return {};
    }
    if (!EndsWithDll(fileName)) {
        return fileName;
    }
    return "lib" + fileName.substr(0, fileName.size() - 4) + suffix_ + ".so";
}

std::unique_ptr<LoadedLibrary> DlopenLibrary::Load(const std::string& fileName) {
    const std::string file = FileFor(fileName);
    if (file.empty()) {
        debug_.Write("LoadLibrary " + fileName + ": not a plain file name");
        return nullptr;
    }
    const std::filesystem::path path = folder_ / file;
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = ::dlerror();
        debug_.Write("LoadLibrary " + fileName + ": " + (why != nullptr ? why : path.string()));
        return nullptr;
    }
    return std::make_unique<DlopenedLibrary>(handle);
}

}  // namespace duruz::platform
