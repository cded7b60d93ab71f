#include "profiles/TzoProfile.h"

#include <algorithm>

namespace duruz {

void TMemoryStream::Assign(std::span<const std::uint8_t> bytes) {
    // assign() keeps the buffer when the length is unchanged, so reloading a record of the same
    // size does not reallocate.
    FBytes.assign(bytes.begin(), bytes.end());
    FPosition = 0;
}

void TMemoryStream::WriteBytes(std::span<const std::uint8_t> bytes) {
    const std::size_t end = FPosition + bytes.size();
    if (end > FBytes.size()) {
        FBytes.resize(end, 0);
    }
    std::copy(bytes.begin(), bytes.end(), FBytes.begin() + static_cast<std::ptrdiff_t>(FPosition));
    FPosition = end;
}

TzoProfile::TzoProfile(platform::Registry& registry, platform::Files& files) : FRegistry(registry), FFiles(files) {}

void TzoProfile::SetKeyPath(const std::string& value) {
    if (value != FKeyPath) {
        FKeyPath = value;
    }
}

void TzoProfile::SetFileName(const std::string& value) {
    if (value != FFileName) {
        FFileName = value;
    }
}

void TzoProfile::SetFilePath(const std::string& value) {
    if (value == FFilePath || value.empty() || !FFiles.DirectoryExists(value)) {
        return;
    }
    FFilePath = platform::IncludeTrailingDelimiter(value);
}

void TzoProfile::SetSize(std::int64_t value) {
    // Compared with the stream itself, not with a remembered size: after a load of another length
    // the stream must still be resizable back to its record's size.
    const auto size = static_cast<std::size_t>(std::max<std::int64_t>(value, 0));
    if (size == FMemoryStream.Size()) {
        return;
    }
    FMemoryStream.SetSize(size);
    FMemoryStream.SetPosition(0);
}

std::size_t TzoProfile::Write(std::span<const std::uint8_t> Buffer) {
    FMemoryStream.SetPosition(0);
    FMemoryStream.WriteBytes(Buffer);
    return Buffer.size();
}

std::size_t TzoProfile::Read(std::span<std::uint8_t> Buffer) {
    FMemoryStream.SetPosition(0);
    const auto memory = FMemoryStream.Memory();
    const std::size_t count = std::min(Buffer.size(), memory.size());
    std::copy_n(memory.begin(), count, Buffer.begin());
    FMemoryStream.SetPosition(count);
    return count;
}

bool TzoProfile::RaiseBefore(const TzoProfileEvent& event) {
    bool bContinue = true;
    if (event) {
        event(FMemoryStream, bContinue);
    }
    return bContinue;
}

void TzoProfile::RaiseAfter(const TzoProfileEvent2& event) {
    if (event) {
        event(FMemoryStream);
    }
}

bool TzoProfile::HasUsableRegistryTarget() const {
    const bool acceptedRoot = FRootKey == platform::RootKey::CurrentUser || FRootKey == platform::RootKey::LocalMachine;
    return acceptedRoot && !FKeyPath.empty() && !FFileName.empty();
}

bool TzoProfile::PrepareFilePath() {
    if (FFilePath.empty()) {
        return false;
    }
    FFilePath = platform::IncludeTrailingDelimiter(FFilePath);
    return true;
}

bool TzoProfile::EnsureFolder(const std::string& folder) {
    if (!folder.empty() && FFiles.DirectoryExists(folder)) {
        return true;
    }
    return !folder.empty() && FFiles.CreateDir(folder);
}

void TzoProfile::TakeLoadedBytes(std::span<const std::uint8_t> bytes) {
    FMemoryStream.Assign(bytes);
}

bool TzoProfile::LoadStreamFromRegistry() {
    if (!RaiseBefore(OnBeforeLoadFromRegistry) || !HasUsableRegistryTarget()) {
        return false;
    }
    if (!FRegistry.OpenOrCreateKey(FRootKey, FKeyPath)) {
        return false;
    }
    if (!FRegistry.GetValueInfo(FRootKey, FKeyPath, FFileName)) {
        return false;
    }
    // Read completely before touching the stream, so a value of the wrong type (an exception of
    // the registry layer) leaves the stream as it was.
    const std::vector<std::uint8_t> data = FRegistry.ReadBinary(FRootKey, FKeyPath, FFileName);
    TakeLoadedBytes(data);
    RaiseAfter(OnAfterLoadFromRegistry);
    return true;
}

bool TzoProfile::SaveStreamToRegistry() {
    if (!RaiseBefore(OnBeforeSaveToRegistry) || !HasUsableRegistryTarget()) {
        return false;
    }
    if (!FRegistry.OpenOrCreateKey(FRootKey, FKeyPath)) {
        return false;
    }
    FRegistry.WriteBinary(FRootKey, FKeyPath, FFileName, FMemoryStream.Memory());
    RaiseAfter(OnAfterSaveToRegistry);
    return true;
}

bool TzoProfile::LoadStreamFromFile() {
    if (!RaiseBefore(OnBeforeLoadFromFile) || !PrepareFilePath()) {
        return false;
    }
    const std::string path = FFilePath + FFileName;
    if (!FFiles.FileExists(path)) {
        return false;
    }
    const std::vector<std::uint8_t> data = FFiles.ReadFile(path);
    TakeLoadedBytes(data);
    RaiseAfter(OnAfterLoadFromFile);
    return true;
}

bool TzoProfile::LoadStreamFromFile(const std::string& strFilewithpath) {
    if (!FFiles.FileExists(strFilewithpath) || !RaiseBefore(OnBeforeLoadFromFile)) {
        return false;
    }
    // The handler may have removed or replaced the file.
    if (!FFiles.FileExists(strFilewithpath)) {
        return false;
    }
    const std::vector<std::uint8_t> data = FFiles.ReadFile(strFilewithpath);
    TakeLoadedBytes(data);
    RaiseAfter(OnAfterLoadFromFile);
    return true;
}

bool TzoProfile::SaveStreamToFile() {
    if (!RaiseBefore(OnBeforeSaveToFile) || !PrepareFilePath()) {
        return false;
    }
    FFiles.WriteFile(FFilePath + FFileName, FMemoryStream.Memory());
    RaiseAfter(OnAfterSaveToFile);
    return true;
}

bool TzoProfile::SaveStreamToFile(const std::string& strFileWithPath) {
    const platform::SplitPath parts = platform::SplitFilePath(strFileWithPath);
    if (!EnsureFolder(parts.Folder) || !RaiseBefore(OnBeforeSaveToFile)) {
        return false;
    }
    FFiles.WriteFile(strFileWithPath, FMemoryStream.Memory());
    RaiseAfter(OnAfterSaveToFile);
    return true;
}

bool TzoProfile::PreSaveStreamToFile(const std::string& strFileWithPath) {
    const platform::SplitPath parts = platform::SplitFilePath(strFileWithPath);
    if (!EnsureFolder(parts.Folder)) {
        return false;
    }
    FFilePath = parts.Folder;
    FFileName = parts.Name;
    return true;
}

void TzoProfile::RestoreToDefault() {
    if (OnRestoreToDefault) {
        OnRestoreToDefault(FMemoryStream);
    }
}

}  // namespace duruz
