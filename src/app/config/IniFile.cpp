#include "app/config/IniFile.h"

#include <algorithm>
#include <exception>
#include <string>

#include "platform/Files.h"
#include "platform/HexText.h"
#include "platform/Text.h"

namespace duruz {
namespace {

constexpr std::string_view kBlanks = " \t\v\f";

std::string_view TrimBlanks(std::string_view text) {
    const auto first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(kBlanks);
    return text.substr(first, last - first + 1);
}

std::string_view StripMatchingQuotes(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

// Cuts valid UTF-8 after maxUnits UTF-16 code units, never inside a code point.
std::string_view CutToUtf16Units(std::string_view utf8, std::size_t maxUnits) {
    std::size_t units = 0;
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        const auto lead = static_cast<unsigned char>(utf8[pos]);
        const std::size_t bytes = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        const std::size_t needed = bytes == 4 ? 2 : 1;
        if (units + needed > maxUnits) {
            break;
        }
        units += needed;
        pos = std::min(pos + bytes, utf8.size());
    }
    return utf8.substr(0, pos);
}

std::string WithoutNuls(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());
    return text;
}

std::string DecodeUtf16(std::span<const std::uint8_t> bytes, bool bigEndian) {
    std::u16string units;
    units.reserve(bytes.size() / 2);
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const unsigned first = bytes[i];
        const unsigned second = bytes[i + 1];
        units.push_back(static_cast<char16_t>(bigEndian ? (first << 8) | second : (second << 8) | first));
    }
    return platform::Utf16ToUtf8(units);
}

bool StartsWith(std::span<const std::uint8_t> bytes, std::initializer_list<std::uint8_t> prefix) {
    return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

// The text of the file as valid UTF-8 without NULs, whatever the bytes were.
std::string DecodeText(std::span<const std::uint8_t> bytes) {
    if (StartsWith(bytes, {0xFF, 0xFE})) {
        return WithoutNuls(DecodeUtf16(bytes.subspan(2), false));
    }
    if (StartsWith(bytes, {0xFE, 0xFF})) {
        return WithoutNuls(DecodeUtf16(bytes.subspan(2), true));
    }
    if (StartsWith(bytes, {0xEF, 0xBB, 0xBF})) {
        bytes = bytes.subspan(3);
    }
    const std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // The round trip replaces every invalid sequence with U+FFFD.
    return WithoutNuls(platform::Utf16ToUtf8(platform::Utf8ToUtf16(raw)));
}

}  // namespace

std::optional<std::int32_t> ParseIniInteger(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    } else if (!text.empty() && text.front() == '$') {
        base = 16;
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    // Hexadecimal carries a 32-bit pattern; decimal must fit the signed range.
    const std::uint64_t limit = base == 16 ? 0xFFFFFFFFu : negative ? 0x80000000u : 0x7FFFFFFFu;
    std::uint64_t magnitude = 0;
    for (const char c : text) {
        const std::optional<int> digit = platform::HexDigitValue(c);
        if (!digit || *digit >= base) {
            return std::nullopt;
        }
        magnitude = magnitude * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(*digit);
        if (magnitude > limit) {
            return std::nullopt;
        }
    }
    auto bits = static_cast<std::uint32_t>(magnitude);
    if (negative) {
        bits = 0u - bits;
    }
    return static_cast<std::int32_t>(bits);
}

IniFile IniFile::Parse(std::span<const std::uint8_t> bytes) {
    IniFile ini;
    ini.ParseText(DecodeText(bytes));
    return ini;
}

IniFile IniFile::Parse(std::string_view text) {
    return Parse(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

void IniFile::ParseText(std::string_view text) {
    std::size_t current = kNoSection;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto end = std::min(text.find_first_of("\r\n", pos), text.size());
        AddLine(text.substr(pos, end - pos), current);
        pos = end;
        if (pos < text.size() && text[pos] == '\r') {
            ++pos;
        }
        if (pos < text.size() && text[pos] == '\n') {
            ++pos;
        }
    }
}

void IniFile::AddLine(std::string_view line, std::size_t& current) {
    line = TrimBlanks(line);
    if (line.empty() || line.front() == ';') {
        return;
    }
    if (line.front() == '[') {
        const auto close = line.find(']');
        if (close == std::string_view::npos) {
            return;  // not a header; its keys stay where they were
        }
        const auto name = TrimBlanks(line.substr(1, close - 1));
        const auto [it, added] = sectionIndex_.try_emplace(platform::ToUpperAscii(name), sections_.size());
        if (!added) {
            current = kNoSection;  // a repeated section is shadowed by the first one
            return;
        }
        sections_.push_back(Section{std::string(name), {}, {}});
        current = it->second;
        return;
    }
    const auto equals = line.find('=');
    if (current == kNoSection || equals == std::string_view::npos) {
        return;
    }
    const auto key = TrimBlanks(line.substr(0, equals));
    if (key.empty()) {
        return;
    }
    Section& section = sections_[current];
    const auto [it, added] = section.IndexByKey.try_emplace(platform::ToUpperAscii(key), section.Entries.size());
    if (!added) {
        return;
    }
    const auto value = CutToUtf16Units(StripMatchingQuotes(TrimBlanks(line.substr(equals + 1))), kMaxValueLength);
    section.Entries.push_back(Entry{std::string(key), std::string(value)});
}

const IniFile::Section* IniFile::FindSection(std::string_view section) const {
    const auto it = sectionIndex_.find(platform::ToUpperAscii(section));
    return it == sectionIndex_.end() ? nullptr : &sections_[it->second];
}

const IniFile::Entry* IniFile::Find(std::string_view section, std::string_view key) const {
    const Section* found = FindSection(section);
    if (found == nullptr) {
        return nullptr;
    }
    const auto it = found->IndexByKey.find(platform::ToUpperAscii(key));
    return it == found->IndexByKey.end() ? nullptr : &found->Entries[it->second];
}

std::string IniFile::GetString(std::string_view section, std::string_view key, std::string_view defaultValue) const {
    if (const Entry* entry = Find(section, key)) {
        return entry->Value;
    }
    return std::string(CutToUtf16Units(defaultValue, kMaxValueLength));
}

std::int32_t IniFile::GetInteger(std::string_view section, std::string_view key, std::int32_t defaultValue) const {
    const Entry* entry = Find(section, key);
    if (entry == nullptr) {
        return defaultValue;
    }
    return ParseIniInteger(entry->Value).value_or(defaultValue);
}

std::vector<std::string> IniFile::GetKeyNames(std::string_view section) const {
    std::vector<std::string> names;
    if (const Section* found = FindSection(section)) {
        names.reserve(found->Entries.size());
        for (const Entry& entry : found->Entries) {
            names.push_back(entry.Key);
        }
    }
    return names;
}

std::vector<std::string> IniFile::GetSectionNames() const {
    std::vector<std::string> names;
    names.reserve(sections_.size());
    for (const Section& section : sections_) {
        names.push_back(section.Name);
    }
    return names;
}

bool IniFile::SectionExists(std::string_view section) const {
    return FindSection(section) != nullptr;
}

std::vector<std::string> IniFile::ReadIdList(std::string_view section) const {
    std::vector<std::string> ids;
    for (int n = 1; n <= kMaxListEntries; ++n) {
        std::string value = GetString(section, "id" + std::to_string(n), "");
        if (value.empty()) {
            break;
        }
        ids.push_back(std::move(value));
    }
    return ids;
}

IniFile LoadIniFile(platform::Files& files, const std::string& path) {
    // Nothing in the file may stop the program: an unreadable file counts as an empty one.
    try {
        if (!files.FileExists(path)) {
            return IniFile{};
        }
        const std::vector<std::uint8_t> bytes = files.ReadFile(path);
        return IniFile::Parse(bytes);
    } catch (const std::exception&) {
        return IniFile{};
    }
}

IniFile LoadConfigIni(platform::Files& files) {
    std::string folder;
    try {
        folder = files.ExecutableFolder();
    } catch (const std::exception&) {
        return IniFile{};
    }
    return LoadIniFile(files, folder + std::string(kConfigFileName));
}

}  // namespace duruz
