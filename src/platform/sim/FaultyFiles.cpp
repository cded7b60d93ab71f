#include "platform/sim/FaultyFiles.h"

namespace duruz::platform {

FaultyFiles::FaultyFiles(std::unique_ptr<Files> inner) : inner_(std::move(inner)) {}

void FaultyFiles::Fail(Operation operation, std::optional<std::string> path) {
    const std::lock_guard lock(mutex_);
    if (path) {
        failForPath_.emplace(operation, std::move(*path));
    } else {
        failEverywhere_.insert(operation);
    }
}

void FaultyFiles::ClearFailures() {
    const std::lock_guard lock(mutex_);
    failEverywhere_.clear();
    failForPath_.clear();
}

bool FaultyFiles::Fails(Operation operation, const std::string& path) const {
    const std::lock_guard lock(mutex_);
    return failEverywhere_.contains(operation) || failForPath_.contains({operation, path});
}

std::string FaultyFiles::ExecutableFolder() {
    return inner_->ExecutableFolder();
}

std::string FaultyFiles::DocumentsFolder() {
    return inner_->DocumentsFolder();
}

bool FaultyFiles::FileExists(const std::string& path) {
    return inner_->FileExists(path);
}

bool FaultyFiles::DirectoryExists(const std::string& path) {
    return inner_->DirectoryExists(path);
}

bool FaultyFiles::CreateDir(const std::string& path) {
    return !Fails(Operation::CreateDir, path) && inner_->CreateDir(path);
}

std::vector<std::uint8_t> FaultyFiles::ReadFile(const std::string& path) {
    if (Fails(Operation::ReadFile, path)) {
        throw FileError("injected failure: cannot read file '" + path + "'");
    }
    return inner_->ReadFile(path);
}

void FaultyFiles::WriteFile(const std::string& path, std::span<const std::uint8_t> data) {
    if (Fails(Operation::WriteFile, path)) {
        throw FileError("injected failure: cannot write file '" + path + "'");
    }
    inner_->WriteFile(path, data);
}

bool FaultyFiles::DeleteFile(const std::string& path) {
    return !Fails(Operation::DeleteFile, path) && inner_->DeleteFile(path);
}

}  // namespace duruz::platform
