#include "platform/linux/FileRegistry.h"

#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <array>
#include <cerrno>
#include <system_error>

#include "platform/Files.h"
#include "platform/HexText.h"
#include "platform/RegistryNames.h"
#include "platform/Text.h"
#include "platform/linux/AtomicFile.h"
#include "platform/linux/XdgFolders.h"
#include "platform/posix/UniqueFd.h"

namespace duruz::platform {
namespace fs = std::filesystem;

namespace {

// ---- Entry names ------------------------------------------------------------------------------

enum class EntryKind { Key, Value };

constexpr char kValuePrefix = '@';

bool IsPlainNameByte(unsigned char c, bool first) {
    if (c >= 0x80) {
        return true;  // UTF-8 sequences stay readable
    }
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
        return true;
    }
    if (c == '.') {
        return !first;  // ".", ".." and hidden names never reach the file system as such
    }
    return std::string_view(" -_,+=()[]{}~!#$&';^").find(static_cast<char>(c)) != std::string_view::npos;
}

std::string EscapeName(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (IsPlainNameByte(c, i == 0)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += HexNumber(c, 2);
        }
    }
    return out;
}

// Accepts lower-case digits too; DecodeEntryName then refuses the entry, as EscapeName never
// writes them.
std::optional<std::string> UnescapeName(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size()) {
            return std::nullopt;
        }
        const auto high = HexDigitValue(text[i + 1]);
        const auto low = HexDigitValue(text[i + 2]);
        if (!high || !low) {
            return std::nullopt;
        }
        out += static_cast<char>(*high * 16 + *low);
        i += 2;
    }
    return out;
}

std::string EntryName(std::string_view name, EntryKind kind) {
    return kind == EntryKind::Value ? kValuePrefix + EscapeName(name) : EscapeName(name);
}

// The name an entry stands for; none for anything this layer did not write in that form
// (temporary files, hand-made entries), so each name has exactly one entry name.
std::optional<std::string> DecodeEntryName(std::string_view entry, EntryKind kind) {
    std::string_view escaped = entry;
    if (kind == EntryKind::Value) {
        if (escaped.empty() || escaped.front() != kValuePrefix) {
            return std::nullopt;
        }
        escaped.remove_prefix(1);
    } else if (escaped.empty()) {
        return std::nullopt;
    }
    auto name = UnescapeName(escaped);
    if (!name || EscapeName(*name) != escaped) {
        return std::nullopt;
    }
    return name;
}

bool HasKind(const fs::path& path, EntryKind kind) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return false;
    }
    return kind == EntryKind::Key ? S_ISDIR(info.st_mode) : S_ISREG(info.st_mode);
}

// The entry of the folder whose name equals `name` without case.
std::optional<fs::path> FindEntry(const fs::path& folder, std::string_view name, EntryKind kind) {
    fs::path exact = folder / EntryName(name, kind);
    if (HasKind(exact, kind)) {
        return exact;
    }
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const auto decoded = DecodeEntryName(it->path().filename().string(), kind);
        if (decoded && EqualsNoCase(*decoded, name) && HasKind(it->path(), kind)) {
            return it->path();
        }
    }
    return std::nullopt;
}

std::vector<std::string> ListEntries(const fs::path& folder, EntryKind kind) {
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        auto decoded = DecodeEntryName(it->path().filename().string(), kind);
        if (decoded && HasKind(it->path(), kind)) {
            names.push_back(std::move(*decoded));
        }
    }
    std::sort(names.begin(), names.end(), NoCaseLess{});
    return names;
}

// ---- Value files ------------------------------------------------------------------------------

// magic "DZRV", type (u32 LE), data length (u32 LE), then the data.
constexpr std::array<std::uint8_t, 4> kMagic = {'D', 'Z', 'R', 'V'};
constexpr std::size_t kHeaderSize = 12;
// What a value may hold: no more than a load of a file reads, so every value stored can be read.
constexpr std::size_t kMaxValueSize = kMaxFileLoadBytes;

std::uint32_t ReadU32(std::span<const std::uint8_t> bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

void PutU32(std::span<std::uint8_t> out, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) {
        out[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

std::array<std::uint8_t, kHeaderSize> EncodeHeader(ValueType type, std::uint32_t length) {
    std::array<std::uint8_t, kHeaderSize> header{};
    std::copy(kMagic.begin(), kMagic.end(), header.begin());
    PutU32(std::span(header).subspan(4, 4), static_cast<std::uint32_t>(type));
    PutU32(std::span(header).subspan(8, 4), length);
    return header;
}

bool IsKnownType(std::uint32_t type) {
    return type == static_cast<std::uint32_t>(ValueType::String) ||
           type == static_cast<std::uint32_t>(ValueType::Binary) ||
           type == static_cast<std::uint32_t>(ValueType::Integer);
}

// Checks a value file's header against the file's size; returns what is wrong, or nothing.
std::optional<std::string> HeaderProblem(std::span<const std::uint8_t> bytes, std::uint64_t fileSize) {
    if (fileSize < kHeaderSize || bytes.size() < kHeaderSize) {
        return "it is shorter than its header (" + std::to_string(fileSize) + " bytes)";
    }
    if (!std::equal(kMagic.begin(), kMagic.end(), bytes.begin())) {
        return std::string("it is not a value file");
    }
    const std::uint32_t type = ReadU32(bytes.subspan(4, 4));
    if (!IsKnownType(type)) {
        return "its type " + std::to_string(type) + " is unknown";
    }
    const std::uint32_t length = ReadU32(bytes.subspan(8, 4));
    if (length != fileSize - kHeaderSize) {
        return "it holds " + std::to_string(fileSize - kHeaderSize) + " data bytes where its header says " +
               std::to_string(length);
    }
    if (type == static_cast<std::uint32_t>(ValueType::Integer) && length != 4) {
        return "its integer has " + std::to_string(length) + " bytes";
    }
    return std::nullopt;
}

RegistryError DamagedValueError(RootKey root, std::string_view keyPath, std::string_view name,
                                const std::string& problem) {
    return RegistryError(ValuePlace(root, keyPath, name) + " is damaged: " + problem);
}

RegistryError ValueIoError(std::string_view what, RootKey root, std::string_view keyPath, std::string_view name,
                           const std::exception& cause) {
    return RegistryError("cannot " + std::string(what) + " " + ValuePlace(root, keyPath, name) + ": " + cause.what());
}

// The header and the size of a value file; none when the file is gone (or, swapped in since it
// was found, is no regular file).
std::optional<std::pair<std::array<std::uint8_t, kHeaderSize>, std::uint64_t>> ReadHeader(const fs::path& file) {
    OpenedFile opened;
    try {
        opened = OpenRegularFile(file);
    } catch (const std::system_error& error) {
        if (error.code() == std::errc::no_such_file_or_directory) {
            return std::nullopt;
        }
        throw;
    }
    std::array<std::uint8_t, kHeaderSize> header{};
    std::size_t filled = 0;
    while (filled < header.size()) {
        const ssize_t got =
            ::pread(opened.Fd.Get(), header.data() + filled, header.size() - filled, static_cast<off_t>(filled));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            throw std::system_error(errno, std::generic_category(), "cannot read '" + file.string() + "'");
        }
        if (got == 0) {
            break;
        }
        filled += static_cast<std::size_t>(got);
    }
    // A short file keeps zeros past its end, which the size check then reports.
    return std::make_pair(header, opened.Size);
}

}  // namespace

// ---- Roots ------------------------------------------------------------------------------------

RegistryRoots DefaultRegistryRoots(bool runningAsRoot) {
    const fs::path base = ConfigHome() / "duruz" / "registry";
    return {base / "HKCU", runningAsRoot ? fs::path("/etc/duruz/registry") : base / "HKLM"};
}

FileRegistry::FileRegistry() : FileRegistry(DefaultRegistryRoots(::geteuid() == 0)) {}

FileRegistry::FileRegistry(RegistryRoots roots) : roots_(std::move(roots)) {}

std::optional<fs::path> FileRegistry::RootFolder(RootKey root) const {
    switch (root) {
        case RootKey::CurrentUser:
            return roots_.CurrentUser;
        case RootKey::LocalMachine:
            return roots_.LocalMachine;
    }
    return std::nullopt;
}

// ---- Keys -------------------------------------------------------------------------------------

std::optional<fs::path> FileRegistry::KeyFolder(RootKey root, const std::string& keyPath) const {
    std::optional<fs::path> folder = RootFolder(root);
    if (!folder) {
        return std::nullopt;
    }
    const std::vector<std::string> names = SplitKeyPath(keyPath);
    if (!HasKind(*folder, EntryKind::Key)) {
        // A root key always exists; its folder appears with the first key written below it.
        std::error_code error;
        const bool rootCanBeMade = !fs::exists(fs::symlink_status(*folder, error));
        return names.empty() && rootCanBeMade ? folder : std::nullopt;
    }
    for (const std::string& name : names) {
        folder = FindEntry(*folder, name, EntryKind::Key);
        if (!folder) {
            return std::nullopt;
        }
    }
    return folder;
}

fs::path FileRegistry::CreateKeyFolder(RootKey root, const std::string& keyPath) const {
    const std::optional<fs::path> rootFolder = RootFolder(root);
    if (!rootFolder) {
        throw RegistryError("cannot open registry key '" + FullKeyName(root, keyPath) + "': unknown root key");
    }
    try {
        fs::create_directories(*rootFolder);
        fs::path folder = *rootFolder;
        for (const std::string& name : SplitKeyPath(keyPath)) {
            std::optional<fs::path> found = FindEntry(folder, name, EntryKind::Key);
            if (!found) {
                const fs::path created = folder / EntryName(name, EntryKind::Key);
                const int mkdirError = ::mkdir(created.c_str(), 0777) == 0 ? 0 : errno;
                if (mkdirError == 0) {
                    SyncFolder(folder);
                    found = created;
                } else if (mkdirError == EEXIST) {
                    found = FindEntry(folder, name, EntryKind::Key);  // another process was first
                }
                if (!found) {
                    throw std::system_error(mkdirError, std::generic_category(),
                                            "cannot create '" + created.string() + "'");
                }
            }
            folder = *found;
        }
        return folder;
    } catch (const std::system_error& error) {
        throw RegistryError("cannot create registry key '" + FullKeyName(root, keyPath) + "': " + error.what());
    }
}

bool FileRegistry::KeyExists(RootKey root, const std::string& keyPath) {
    return KeyFolder(root, keyPath).has_value();
}

bool FileRegistry::OpenOrCreateKey(RootKey root, const std::string& keyPath) {
    try {
        (void)CreateKeyFolder(root, keyPath);
        return true;
    } catch (const RegistryError&) {
        return false;
    }
}

bool FileRegistry::DeleteKey(RootKey root, const std::string& keyPath) {
    if (SplitKeyPath(keyPath).empty()) {
        return false;  // a root key cannot be deleted
    }
    const std::optional<fs::path> folder = KeyFolder(root, keyPath);
    if (!folder) {
        return false;
    }
    const fs::path parent = folder->parent_path();
    // Renaming first makes the whole subtree vanish at once; removing it then takes its time.
    const fs::path doomed = parent / (".del-" + UniqueSuffix());
    std::error_code error;
    if (::rename(folder->c_str(), doomed.c_str()) != 0) {
        fs::remove_all(*folder, error);
        return !error;
    }
    fs::remove_all(doomed, error);  // a leftover ".del-" folder is invisible to the registry
    try {
        SyncFolder(parent);
    } catch (const std::system_error&) {
        // The key is gone for every reader; only its durability across a power cut is in doubt.
    }
    return true;
}

std::vector<std::string> FileRegistry::SubKeyNames(RootKey root, const std::string& keyPath) {
    const std::optional<fs::path> folder = KeyFolder(root, keyPath);
    return folder ? ListEntries(*folder, EntryKind::Key) : std::vector<std::string>{};
}

std::vector<std::string> FileRegistry::ValueNames(RootKey root, const std::string& keyPath) {
    const std::optional<fs::path> folder = KeyFolder(root, keyPath);
    return folder ? ListEntries(*folder, EntryKind::Value) : std::vector<std::string>{};
}

// ---- Values -----------------------------------------------------------------------------------

std::optional<fs::path> FileRegistry::ValueFile(RootKey root, const std::string& keyPath,
                                                const std::string& name) const {
    const std::optional<fs::path> folder = KeyFolder(root, keyPath);
    return folder ? FindEntry(*folder, name, EntryKind::Value) : std::nullopt;
}

std::optional<ValueInfo> FileRegistry::GetValueInfo(RootKey root, const std::string& keyPath, const std::string& name) {
    const std::optional<fs::path> file = ValueFile(root, keyPath, name);
    if (!file) {
        return std::nullopt;
    }
    try {
        const auto header = ReadHeader(*file);
        if (!header) {
            return std::nullopt;  // deleted in the meantime
        }
        const auto& [bytes, fileSize] = *header;
        if (auto problem = HeaderProblem(bytes, fileSize)) {
            throw DamagedValueError(root, keyPath, name, *problem);
        }
        return ValueInfo{static_cast<ValueType>(ReadU32(std::span(bytes).subspan(4, 4))),
                         static_cast<std::size_t>(fileSize - kHeaderSize)};
    } catch (const std::system_error& error) {
        throw ValueIoError("read", root, keyPath, name, error);
    }
}

FileRegistry::StoredValue FileRegistry::ReadValue(RootKey root, const std::string& keyPath,
                                                  const std::string& name) const {
    const std::optional<fs::path> file = ValueFile(root, keyPath, name);
    if (!file) {
        throw MissingValueError(root, keyPath, name);
    }
    std::vector<std::uint8_t> content;
    try {
        content = ReadWholeFile(*file, kHeaderSize + kMaxValueSize);
    } catch (const std::system_error& error) {
        if (error.code() == std::errc::no_such_file_or_directory) {
            throw MissingValueError(root, keyPath, name);
        }
        throw ValueIoError("read", root, keyPath, name, error);
    }
    if (auto problem = HeaderProblem(content, content.size())) {
        throw DamagedValueError(root, keyPath, name, *problem);
    }
    StoredValue value;
    value.Type = static_cast<ValueType>(ReadU32(std::span(content).subspan(4, 4)));
    content.erase(content.begin(), content.begin() + kHeaderSize);
    value.Data = std::move(content);
    return value;
}

std::vector<std::uint8_t> FileRegistry::ReadTyped(RootKey root, const std::string& keyPath, const std::string& name,
                                                  ValueType type) const {
    StoredValue value = ReadValue(root, keyPath, name);
    if (value.Type != type) {
        throw WrongTypeError(root, keyPath, name, value.Type, type);
    }
    return std::move(value.Data);
}

std::vector<std::uint8_t> FileRegistry::ReadBinary(RootKey root, const std::string& keyPath, const std::string& name) {
    return ReadTyped(root, keyPath, name, ValueType::Binary);
}

std::string FileRegistry::ReadString(RootKey root, const std::string& keyPath, const std::string& name) {
    const std::vector<std::uint8_t> data = ReadTyped(root, keyPath, name, ValueType::String);
    return std::string(data.begin(), data.end());
}

std::uint32_t FileRegistry::ReadInteger(RootKey root, const std::string& keyPath, const std::string& name) {
    return ReadU32(ReadTyped(root, keyPath, name, ValueType::Integer));
}

void FileRegistry::WriteValue(RootKey root, const std::string& keyPath, const std::string& name, ValueType type,
                              std::span<const std::uint8_t> data) {
    if (data.size() > kMaxValueSize) {
        throw RegistryError(ValuePlace(root, keyPath, name) + " is too large to store");
    }
    const fs::path folder = CreateKeyFolder(root, keyPath);
    // A value written again in another case keeps the file (and the name) it has.
    const fs::path file =
        FindEntry(folder, name, EntryKind::Value).value_or(folder / EntryName(name, EntryKind::Value));
    const auto header = EncodeHeader(type, static_cast<std::uint32_t>(data.size()));
    try {
        WriteFileAtomically(file, {header, data});
    } catch (const std::system_error& error) {
        throw ValueIoError("write", root, keyPath, name, error);
    }
}

void FileRegistry::WriteBinary(RootKey root, const std::string& keyPath, const std::string& name,
                               std::span<const std::uint8_t> data) {
    WriteValue(root, keyPath, name, ValueType::Binary, data);
}

void FileRegistry::WriteString(RootKey root, const std::string& keyPath, const std::string& name,
                               const std::string& value) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(value.data());
    WriteValue(root, keyPath, name, ValueType::String, std::span(bytes, value.size()));
}

void FileRegistry::WriteInteger(RootKey root, const std::string& keyPath, const std::string& name,
                                std::uint32_t value) {
    std::array<std::uint8_t, 4> bytes{};
    PutU32(bytes, value);
    WriteValue(root, keyPath, name, ValueType::Integer, bytes);
}

bool FileRegistry::DeleteValue(RootKey root, const std::string& keyPath, const std::string& name) {
    const std::optional<fs::path> file = ValueFile(root, keyPath, name);
    if (!file || ::unlink(file->c_str()) != 0) {
        return false;
    }
    try {
        SyncFolder(file->parent_path());
    } catch (const std::system_error&) {
        // The value is gone for every reader; only its durability across a power cut is in doubt.
    }
    return true;
}

}  // namespace duruz::platform
