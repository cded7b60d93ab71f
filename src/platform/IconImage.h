#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

namespace duruz::platform {

// One size of an icon: 32-bit pixels 0xAARRGGBB (straight alpha), rows from the top.
struct IconImage {
    std::uint32_t Width = 0;
    std::uint32_t Height = 0;
    std::vector<std::uint32_t> Argb;

    friend bool operator==(const IconImage&, const IconImage&) = default;
};

// The largest side an .ico entry can name.
inline constexpr std::uint32_t kMaxIconSide = 256;
// Larger files are not icons this reader takes.
inline constexpr std::size_t kMaxIcoFileBytes = 4 * 1024 * 1024;

// The images of an .ico file, in the file's order. Entries of 32-bit uncompressed bitmaps are
// read (with the AND mask as alpha when the bitmap carries none); PNG and other entries are
// skipped. Every entry is checked against the data before it is read: a malformed directory or
// entry (sizes beyond 256, data past the end, overlapping lengths that overflow) makes the whole
// file none, never a read past the data. None also when no entry could be read.
[[nodiscard]] std::optional<std::vector<IconImage>> ParseIco(std::span<const std::uint8_t> file);

// ParseIco of a file of at most kMaxIcoFileBytes; none when it cannot be read or is larger.
[[nodiscard]] std::optional<std::vector<IconImage>> LoadIcoFile(const std::filesystem::path& path);

// An .ico file of 32-bit bitmap entries with their AND masks, one per image. Throws
// std::invalid_argument for an image whose sides are 0 or beyond 256 or whose pixels do not
// match its sides.
[[nodiscard]] std::vector<std::uint8_t> EncodeIco(std::span<const IconImage> images);

// The program's logo, a mouse seen from above, drawn at a square size of 1..256 pixels (throws
// std::invalid_argument otherwise).
[[nodiscard]] IconImage DrawLogo(std::uint32_t side);

// The logo at the sizes notification areas ask for most.
[[nodiscard]] std::vector<IconImage> BuiltinIcon();

}  // namespace duruz::platform
