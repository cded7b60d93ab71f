#include "platform/HexText.h"

#include <charconv>
#include <limits>

namespace duruz::platform {

std::string HexBytes(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const std::uint8_t byte : bytes) {
        text += kDigits[byte >> 4U];
        text += kDigits[byte & 0xFU];
    }
    return text;
}

std::string HexNumber(std::uint32_t value, int digits) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text(static_cast<std::size_t>(digits), '0');
    for (int i = digits - 1; i >= 0; --i) {
        text[static_cast<std::size_t>(i)] = kDigits[value & 0xFU];
        value >>= 4U;
    }
    return text;
}

std::optional<int> HexDigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return std::nullopt;
}

std::optional<char> FirstNonHexCharacter(std::string_view text, std::string_view separators) {
    for (const char c : text) {
        if (!HexDigitValue(c) && separators.find(c) == std::string_view::npos) {
            return c;
        }
    }
    return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> ParseHexBytes(std::string_view text, std::string_view separators) {
    std::vector<std::uint8_t> bytes;
    constexpr int kNoDigit = -1;
    int highDigit = kNoDigit;  // the first digit of the byte being read
    for (const char c : text) {
        if (const auto digit = HexDigitValue(c)) {
            if (highDigit == kNoDigit) {
                highDigit = *digit;
            } else {
                bytes.push_back(static_cast<std::uint8_t>(highDigit * 16 + *digit));
                highDigit = kNoDigit;
            }
        } else if (separators.find(c) == std::string_view::npos || highDigit != kNoDigit) {
            return std::nullopt;  // a stray character, or a separator splitting a byte
        }
    }
    if (bytes.empty() || highDigit != kNoDigit) {
        return std::nullopt;
    }
    return bytes;
}

std::optional<long long> ParseDecimalOrHex(std::string_view text) {
    const bool negative = text.starts_with('-');
    if (negative) {
        text.remove_prefix(1);
    }
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    // Unsigned, so a second sign is refused as any other stray character.
    unsigned long long magnitude = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
    constexpr auto kMax = static_cast<unsigned long long>(std::numeric_limits<long long>::max());
    if (error != std::errc() || end != text.data() + text.size() || magnitude > kMax + (negative ? 1 : 0)) {
        return std::nullopt;
    }
    if (negative) {
        return magnitude == kMax + 1 ? std::numeric_limits<long long>::min() : -static_cast<long long>(magnitude);
    }
    return static_cast<long long>(magnitude);
}

}  // namespace duruz::platform
