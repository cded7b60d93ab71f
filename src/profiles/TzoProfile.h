#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "platform/Files.h"
#include "platform/Registry.h"

namespace duruz {

// The bytes of one stored record with a read/write position. Growing the stream adds zero bytes;
// the buffer is kept across loads of the same length so repeated saves and loads do not
// reallocate.
class TMemoryStream {
public:
    [[nodiscard]] std::size_t Size() const { return FBytes.size(); }
    // New bytes are zero; bytes below the new length keep their values.
    void SetSize(std::size_t size) { FBytes.resize(size, 0); }
    [[nodiscard]] std::size_t Position() const { return FPosition; }
    void SetPosition(std::size_t position) { FPosition = position; }

    [[nodiscard]] std::span<std::uint8_t> Memory() { return FBytes; }
    [[nodiscard]] std::span<const std::uint8_t> Memory() const { return FBytes; }

    // Replaces the whole content (length included) and moves the position to 0.
    void Assign(std::span<const std::uint8_t> bytes);
    // Writes at the position, growing the stream when needed, and moves the position past it.
    void WriteBytes(std::span<const std::uint8_t> bytes);

private:
    std::vector<std::uint8_t> FBytes;
    std::size_t FPosition = 0;
};

// Raised with the stream; writes the factory record into it in place.
using TzoProfileOnRestoreToDefault = std::function<void(TMemoryStream& AStream)>;
// Raised before an operation; a handler that clears bContinue cancels it.
using TzoProfileEvent = std::function<void(TMemoryStream& AStream, bool& bContinue)>;
// Raised after an operation.
using TzoProfileEvent2 = std::function<void(TMemoryStream& AStream)>;

// Keeps the bytes of one stored record and moves them unchanged between memory and a binary
// registry value or a file. It knows nothing of the record's layout; the owner fills it with
// factory values through OnRestoreToDefault.
//
// Expected failures are false results and leave the stream as it was. Failures of the registry
// and file layers (a value of the wrong type, a file that cannot be read or written) propagate as
// platform::RegistryError / platform::FileError, also leaving the stream unchanged.
class TzoProfile {
public:
    TzoProfile(platform::Registry& registry, platform::Files& files);

    TzoProfile(const TzoProfile&) = delete;
    TzoProfile& operator=(const TzoProfile&) = delete;

    [[nodiscard]] platform::RootKey RootKey() const { return FRootKey; }
    // Stored unchecked; each registry operation tests for an accepted root.
    void SetRootKey(platform::RootKey value) { FRootKey = value; }
    [[nodiscard]] const std::string& KeyPath() const { return FKeyPath; }
    void SetKeyPath(const std::string& value);
    [[nodiscard]] const std::string& FileName() const { return FFileName; }
    void SetFileName(const std::string& value);
    [[nodiscard]] const std::string& FilePath() const { return FFilePath; }
    // Taken only when it names an existing folder; stored with a trailing delimiter.
    void SetFilePath(const std::string& value);
    // The stream's length: as last set, written or loaded.
    [[nodiscard]] std::int64_t Size() const { return static_cast<std::int64_t>(FMemoryStream.Size()); }
    // Sets the stream's length (new bytes zero, a negative value counts as 0) and moves its
    // position to 0.
    void SetSize(std::int64_t value);

    [[nodiscard]] const TMemoryStream& Stream() const { return FMemoryStream; }

    // Writes Buffer at the start of the stream; bytes beyond it stay. Returns the bytes written.
    std::size_t Write(std::span<const std::uint8_t> Buffer);
    // Copies up to Buffer's size from the start of the stream; bytes of Buffer beyond what the
    // stream holds keep their values. Returns the bytes copied.
    std::size_t Read(std::span<std::uint8_t> Buffer);

    bool LoadStreamFromRegistry();
    bool SaveStreamToRegistry();
    bool LoadStreamFromFile();
    bool LoadStreamFromFile(const std::string& strFilewithpath);
    bool SaveStreamToFile();
    bool SaveStreamToFile(const std::string& strFileWithPath);
    bool PreSaveStreamToFile(const std::string& strFileWithPath);
    void RestoreToDefault();

    TzoProfileOnRestoreToDefault OnRestoreToDefault;
    TzoProfileEvent OnBeforeSaveToRegistry;
    TzoProfileEvent OnBeforeSaveToFile;
    TzoProfileEvent OnBeforeLoadFromRegistry;
    TzoProfileEvent OnBeforeLoadFromFile;
    TzoProfileEvent2 OnAfterSaveToRegistry;
    TzoProfileEvent2 OnAfterSaveToFile;
    TzoProfileEvent2 OnAfterLoadFromRegistry;
    TzoProfileEvent2 OnAfterLoadFromFile;

private:
    // False when a handler of the before-event cancelled the operation.
    bool RaiseBefore(const TzoProfileEvent& event);
    void RaiseAfter(const TzoProfileEvent2& event);
    [[nodiscard]] bool HasUsableRegistryTarget() const;
    // Makes sure FFilePath ends with a delimiter; false when it is empty.
    bool PrepareFilePath();
    // The folder of a path, created (one level) when missing; false when it cannot be.
    bool EnsureFolder(const std::string& folder);
    void TakeLoadedBytes(std::span<const std::uint8_t> bytes);

    platform::Registry& FRegistry;
    platform::Files& FFiles;

    TMemoryStream FMemoryStream;
    platform::RootKey FRootKey{0};
    std::string FKeyPath;
    std::string FFileName;
    std::string FFilePath;
};

}  // namespace duruz
