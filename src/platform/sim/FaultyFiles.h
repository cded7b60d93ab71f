#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "platform/Files.h"

namespace duruz::platform {

// Wraps real files and makes chosen operations fail, for tests of how a component copes with a
// file layer that refuses or raises. Everything not made to fail goes to the wrapped files.
class FaultyFiles final : public Files {
public:
    enum class Operation { CreateDir, ReadFile, WriteFile, DeleteFile };

    explicit FaultyFiles(std::unique_ptr<Files> inner);

    // The operation fails for the path, or for every path when none is given: CreateDir returns
    // false and creates nothing; ReadFile and WriteFile raise FileError and touch nothing;
    // DeleteFile returns false and deletes nothing.
    void Fail(Operation operation, std::optional<std::string> path = std::nullopt);
    void ClearFailures();
    [[nodiscard]] Files& Inner() { return *inner_; }

    [[nodiscard]] std::string ExecutableFolder() override;
    [[nodiscard]] std::string DocumentsFolder() override;
    [[nodiscard]] bool FileExists(const std::string& path) override;
    [[nodiscard]] bool DirectoryExists(const std::string& path) override;
    bool CreateDir(const std::string& path) override;
    [[nodiscard]] std::vector<std::uint8_t> ReadFile(const std::string& path) override;
    void WriteFile(const std::string& path, std::span<const std::uint8_t> data) override;
    bool DeleteFile(const std::string& path) override;

private:
    [[nodiscard]] bool Fails(Operation operation, const std::string& path) const;

    std::unique_ptr<Files> inner_;
    mutable std::mutex mutex_;
    std::set<Operation> failEverywhere_;
    std::set<std::pair<Operation, std::string>> failForPath_;
};

}  // namespace duruz::platform
