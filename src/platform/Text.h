#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace duruz::platform {

// UTF-8 in memory, UTF-16LE inside stored records. Invalid input is replaced by U+FFFD.
std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);

// Reads a NUL-terminated UTF-16LE field of a record (stops at the terminator or the field's end).
std::string ReadUtf16Field(std::span<const std::uint8_t> field);
// Writes text into a UTF-16LE field: cut to leave room for the terminator, never past the field,
// zeros after the terminator. Returns false when the text had to be cut.
bool WriteUtf16Field(std::span<std::uint8_t> field, std::string_view utf8);

// Case-insensitive comparison of names (registry keys, ini sections and keys, window classes).
bool EqualsNoCase(std::string_view a, std::string_view b);
std::string ToUpperAscii(std::string_view text);

}  // namespace duruz::platform
