#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace duruz::platform {
class Files;
}

namespace duruz {

// A read-only initialisation file with the rules of the Windows profile-string functions, so that
// one config.ini serves an installation on either platform:
// - "[name]" starts a section; "key = value" lines give values; lines starting with ';' are
//   comments; other lines (no '=', empty key, an unclosed '[') are ignored.
// - Section and key names compare without case (ASCII letters); whitespace around section names,
//   keys and values is trimmed; a value enclosed in matching double or single quotes loses them.
// - The first occurrence wins: a repeated key is ignored, and so is a repeated section with all of
//   its keys. Keys above the first section belong to no section.
// - A value is cut at 2047 characters (UTF-16 code units, as the Windows buffer counts them; a
//   surrogate pair is never split).
// - The bytes may be UTF-8 with or without a byte-order mark, or UTF-16LE/BE with a byte-order
//   mark; CRLF, LF and CR end lines. Invalid sequences become U+FFFD and NULs are dropped, so
//   every name and value is valid UTF-8 without NUL characters.
// Parsing is linear in the size of the input and never fails; garbage gives (almost always) no
// sections, so every query falls back to its default.
class IniFile {
public:
    // Longest value handed out, as with a 2048-character buffer.
    static constexpr std::size_t kMaxValueLength = 2047;
    // Lists use the keys "id1" .. "id101".
    static constexpr int kMaxListEntries = 101;

    IniFile() = default;  // a file without any section: every query gives its default

    [[nodiscard]] static IniFile Parse(std::span<const std::uint8_t> bytes);
    [[nodiscard]] static IniFile Parse(std::string_view text);

    // The value, or defaultValue when the section or key is missing. A key with an empty value
    // gives the empty string, not the default.
    [[nodiscard]] std::string GetString(std::string_view section, std::string_view key,
                                        std::string_view defaultValue) const;

    // The value as a whole number: optional sign, then decimal digits, or hexadecimal digits after
    // "0x", "0X" or "$". Hexadecimal reads up to 32 bits and keeps the bit pattern (0xFFFFFFFF is
    // -1); decimal must fit in 32 bits. Anything else, including a value that merely starts with a
    // number ("12abc"), an empty value or a missing key, gives defaultValue.
    [[nodiscard]] std::int32_t GetInteger(std::string_view section, std::string_view key,
                                          std::int32_t defaultValue) const;

    // The names of the section's keys in file order (first spelling of each name); empty when the
    // section is missing.
    [[nodiscard]] std::vector<std::string> GetKeyNames(std::string_view section) const;

    // The names of all sections in file order.
    [[nodiscard]] std::vector<std::string> GetSectionNames() const;

    [[nodiscard]] bool SectionExists(std::string_view section) const;

    // The values of "id1", "id2", ... up to "id101" of the section, in order, stopping at the first
    // key that is missing or empty. Duplicates stay.
    [[nodiscard]] std::vector<std::string> ReadIdList(std::string_view section) const;

private:
    struct Entry {
        std::string Key;
        std::string Value;
    };
    struct Section {
        std::string Name;
        std::vector<Entry> Entries;
        std::unordered_map<std::string, std::size_t> IndexByKey;  // upper-cased key -> entry
    };

    static constexpr std::size_t kNoSection = static_cast<std::size_t>(-1);

    void ParseText(std::string_view text);
    // Takes one line; current is the section that key lines go to (kNoSection: none).
    void AddLine(std::string_view line, std::size_t& current);
    [[nodiscard]] const Entry* Find(std::string_view section, std::string_view key) const;
    [[nodiscard]] const Section* FindSection(std::string_view section) const;

    std::vector<Section> sections_;
    std::unordered_map<std::string, std::size_t> sectionIndex_;  // upper-cased name -> section
};

// Parses a whole number with the rules of IniFile::GetInteger; none when text is not a number.
[[nodiscard]] std::optional<std::int32_t> ParseIniInteger(std::string_view text);

// The name of the installation configuration file beside the executable.
inline constexpr std::string_view kConfigFileName = "config.ini";

// Reads a file through the file layer; a missing or unreadable file reads as an empty one.
[[nodiscard]] IniFile LoadIniFile(platform::Files& files, const std::string& path);

// Reads config.ini from the folder of the running executable.
[[nodiscard]] IniFile LoadConfigIni(platform::Files& files);

}  // namespace duruz
