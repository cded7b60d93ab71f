#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace duruz::platform {

// Two lower-case hex digits per byte, nothing between them (report dumps and logs).
std::string HexBytes(std::span<const std::uint8_t> bytes);
// The value in exactly `digits` upper-case hex digits (hardware IDs, usages).
std::string HexNumber(std::uint32_t value, int digits);

// The value of a hex digit of either case; none for any other character.
std::optional<int> HexDigitValue(char c);

// The first character of text that is neither a hex digit nor one of the separators.
std::optional<char> FirstNonHexCharacter(std::string_view text, std::string_view separators);
// Bytes from pairs of hex digits of either case; separators may stand between bytes ("08 ab:CD")
// but not inside one ("0 8"). None for any other character, for a split or odd byte, or for no
// bytes at all.
std::optional<std::vector<std::uint8_t>> ParseHexBytes(std::string_view text, std::string_view separators);

// An integer typed by a person: decimal, or hex after "0x", with an optional "-". A leading zero
// is no octal prefix ("010" is ten). None for anything else, or a value out of range.
std::optional<long long> ParseDecimalOrHex(std::string_view text);

}  // namespace duruz::platform
