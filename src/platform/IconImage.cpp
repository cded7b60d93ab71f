#include "platform/IconImage.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <stdexcept>

namespace duruz::platform {
namespace {

constexpr std::size_t kDirectoryBytes = 6;
constexpr std::size_t kEntryBytes = 16;
constexpr std::size_t kInfoHeaderBytes = 40;
constexpr std::uint16_t kIconType = 1;
constexpr std::uint32_t kNoCompression = 0;
constexpr std::uint32_t kMaxPaletteColours = 256;
constexpr std::array<std::uint8_t, 8> kPngSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

std::uint32_t Le(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t size) {
    std::uint32_t value = 0;
    for (std::size_t i = size; i > 0; --i) {
        value = (value << 8U) | bytes[at + i - 1];
    }
    return value;
}

void PutLe(std::vector<std::uint8_t>& bytes, std::uint32_t value, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

std::size_t MaskStride(std::uint32_t width) {
    return ((static_cast<std::size_t>(width) + 31) / 32) * 4;
}

enum class EntryOutcome { Read, Skipped, Malformed };

struct BitmapLayout {
    std::uint32_t Width = 0;
    std::uint32_t Height = 0;
    std::size_t PixelOffset = 0;
};

// The entry's header checked against the entry's bytes; none for a bitmap this reader skips.
std::optional<BitmapLayout> ReadLayout(std::span<const std::uint8_t> data, EntryOutcome& outcome) {
    outcome = EntryOutcome::Malformed;
    if (data.size() < kInfoHeaderBytes) {
        return std::nullopt;
    }
    const std::uint32_t headerBytes = Le(data, 0, 4);
    const auto width = static_cast<std::int32_t>(Le(data, 4, 4));
    const auto doubledHeight = static_cast<std::int32_t>(Le(data, 8, 4));
    const std::uint32_t coloursUsed = Le(data, 32, 4);
    if (headerBytes < kInfoHeaderBytes || headerBytes > data.size() || width < 1 ||
        width > static_cast<std::int32_t>(kMaxIconSide) || doubledHeight < 2 ||
        doubledHeight > 2 * static_cast<std::int32_t>(kMaxIconSide) || doubledHeight % 2 != 0 ||
        coloursUsed > kMaxPaletteColours) {
        return std::nullopt;
    }
    outcome = EntryOutcome::Skipped;
    if (Le(data, 12, 2) != 1 || Le(data, 14, 2) != 32 || Le(data, 16, 4) != kNoCompression) {
        return std::nullopt;
    }
    outcome = EntryOutcome::Read;
    return BitmapLayout{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(doubledHeight / 2),
                        headerBytes + static_cast<std::size_t>(coloursUsed) * 4};
}

std::optional<IconImage> ReadBitmap(std::span<const std::uint8_t> data, EntryOutcome& outcome) {
    const auto layout = ReadLayout(data, outcome);
    if (!layout) {
        return std::nullopt;
    }
    const std::size_t stride = static_cast<std::size_t>(layout->Width) * 4;
    const std::size_t pixelBytes = stride * layout->Height;
    if (layout->PixelOffset > data.size() || pixelBytes > data.size() - layout->PixelOffset) {
        outcome = EntryOutcome::Malformed;
        return std::nullopt;
    }
    IconImage image{layout->Width, layout->Height, {}};
    image.Argb.resize(static_cast<std::size_t>(layout->Width) * layout->Height);
    bool anyAlpha = false;
    for (std::uint32_t row = 0; row < layout->Height; ++row) {
        const std::size_t source = layout->PixelOffset + stride * (layout->Height - 1 - row);  // bottom-up
        for (std::uint32_t x = 0; x < layout->Width; ++x) {
            const std::uint32_t pixel = Le(data, source + static_cast<std::size_t>(x) * 4, 4);
            anyAlpha = anyAlpha || (pixel >> 24U) != 0;
            image.Argb[static_cast<std::size_t>(row) * layout->Width + x] = pixel;
        }
    }
    if (!anyAlpha) {
        // An old-style bitmap: the AND mask says what is transparent; without one, all is opaque.
        const std::size_t maskOffset = layout->PixelOffset + pixelBytes;
        const std::size_t maskStride = MaskStride(layout->Width);
        const bool hasMask = data.size() - maskOffset >= maskStride * layout->Height;
        for (std::uint32_t row = 0; row < layout->Height; ++row) {
            for (std::uint32_t x = 0; x < layout->Width; ++x) {
                const std::size_t byte = maskOffset + maskStride * (layout->Height - 1 - row) + x / 8;
                const bool transparent = hasMask && ((data[byte] >> (7 - x % 8)) & 1U) != 0;
                std::uint32_t& pixel = image.Argb[static_cast<std::size_t>(row) * layout->Width + x];
                pixel = transparent ? 0 : (pixel | 0xFF000000U);
            }
        }
    }
    return image;
}

EntryOutcome ReadEntry(std::span<const std::uint8_t> file, std::size_t entryAt, std::vector<IconImage>& images) {
    const std::uint32_t length = Le(file, entryAt + 8, 4);
    const std::uint32_t offset = Le(file, entryAt + 12, 4);
    if (offset < kDirectoryBytes || offset > file.size() || length > file.size() - offset) {
        return EntryOutcome::Malformed;
    }
    const std::span<const std::uint8_t> data = file.subspan(offset, length);
    if (data.size() >= kPngSignature.size() && std::equal(kPngSignature.begin(), kPngSignature.end(), data.begin())) {
        return EntryOutcome::Skipped;
    }
    EntryOutcome outcome = EntryOutcome::Malformed;
    if (auto image = ReadBitmap(data, outcome)) {
        images.push_back(std::move(*image));
    }
    return outcome;
}

}  // namespace

std::optional<std::vector<IconImage>> ParseIco(std::span<const std::uint8_t> file) {
    if (file.size() < kDirectoryBytes || Le(file, 0, 2) != 0 || Le(file, 2, 2) != kIconType) {
        return std::nullopt;
    }
    const std::size_t count = Le(file, 4, 2);
    if (count == 0 || count > (file.size() - kDirectoryBytes) / kEntryBytes) {
        return std::nullopt;
    }
    std::vector<IconImage> images;
    for (std::size_t i = 0; i < count; ++i) {
        if (ReadEntry(file, kDirectoryBytes + i * kEntryBytes, images) == EntryOutcome::Malformed) {
            return std::nullopt;
        }
    }
    if (images.empty()) {
        return std::nullopt;
    }
    return images;
}

std::optional<std::vector<IconImage>> LoadIcoFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    // One byte more than allowed tells a file that is too large.
    std::vector<std::uint8_t> bytes(kMaxIcoFileBytes + 1);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (in.bad()) {
        return std::nullopt;
    }
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    if (bytes.size() > kMaxIcoFileBytes) {
        return std::nullopt;
    }
    return ParseIco(bytes);
}

std::vector<std::uint8_t> EncodeIco(std::span<const IconImage> images) {
    for (const IconImage& image : images) {
        if (image.Width < 1 || image.Width > kMaxIconSide || image.Height < 1 || image.Height > kMaxIconSide ||
            image.Argb.size() != static_cast<std::size_t>(image.Width) * image.Height) {
            throw std::invalid_argument("an icon image has 1 to 256 pixels a side and a pixel for each");
        }
    }
    std::vector<std::uint8_t> directory;
    std::vector<std::uint8_t> data;
    PutLe(directory, 0, 2);
    PutLe(directory, kIconType, 2);
    PutLe(directory, static_cast<std::uint32_t>(images.size()), 2);
    const std::size_t dataStart = kDirectoryBytes + kEntryBytes * images.size();
    for (const IconImage& image : images) {
        const std::size_t maskStride = MaskStride(image.Width);
        const auto bytes =
            static_cast<std::uint32_t>(kInfoHeaderBytes + image.Argb.size() * 4 + maskStride * image.Height);
        directory.push_back(static_cast<std::uint8_t>(image.Width % kMaxIconSide));  // 0 stands for 256
        directory.push_back(static_cast<std::uint8_t>(image.Height % kMaxIconSide));
        PutLe(directory, 0, 2);   // no palette, reserved
        PutLe(directory, 1, 2);   // planes
        PutLe(directory, 32, 2);  // bits per pixel
        PutLe(directory, bytes, 4);
        PutLe(directory, static_cast<std::uint32_t>(dataStart + data.size()), 4);

        PutLe(data, kInfoHeaderBytes, 4);
        PutLe(data, image.Width, 4);
        PutLe(data, image.Height * 2, 4);  // the pixels and the mask
        PutLe(data, 1, 2);
        PutLe(data, 32, 2);
        PutLe(data, kNoCompression, 4);
        PutLe(data, bytes - static_cast<std::uint32_t>(kInfoHeaderBytes), 4);
        for (int i = 0; i < 4; ++i) {
            PutLe(data, 0, 4);  // resolution and palette counts
        }
        for (std::uint32_t row = image.Height; row > 0; --row) {
            for (std::uint32_t x = 0; x < image.Width; ++x) {
                PutLe(data, image.Argb[static_cast<std::size_t>(row - 1) * image.Width + x], 4);
            }
        }
        for (std::uint32_t row = image.Height; row > 0; --row) {
            std::vector<std::uint8_t> mask(maskStride, 0);
            for (std::uint32_t x = 0; x < image.Width; ++x) {
                if ((image.Argb[static_cast<std::size_t>(row - 1) * image.Width + x] >> 24U) == 0) {
                    mask[x / 8] = static_cast<std::uint8_t>(mask[x / 8] | (0x80U >> (x % 8)));
                }
            }
            data.insert(data.end(), mask.begin(), mask.end());
        }
    }
    directory.insert(directory.end(), data.begin(), data.end());
    return directory;
}

namespace {

struct Colour {
    double A = 0;
    double R = 0;
    double G = 0;
    double B = 0;
};

constexpr Colour FromArgb(std::uint32_t argb) {
    return {static_cast<double>((argb >> 24U) & 0xFFU) / 255.0, static_cast<double>((argb >> 16U) & 0xFFU),
            static_cast<double>((argb >> 8U) & 0xFFU), static_cast<double>(argb & 0xFFU)};
}

constexpr Colour kBody = FromArgb(0xFF1E2226);
constexpr Colour kButtons = FromArgb(0xFF3A4148);
constexpr Colour kSeam = FromArgb(0xFF0E1012);
constexpr Colour kWheel = FromArgb(0xFFE02A30);
constexpr double kButtonLine = 0.46;

// The colour at a point of the unit square (y down); none outside the mouse.
std::optional<Colour> LogoAt(double x, double y) {
    // The body: a superellipse, a little wider at the palm.
    const double dx = (x - 0.5) / 0.31;
    const double dy = (y - 0.52) / 0.45;
    if (std::pow(std::abs(dx), 2.4) + std::pow(std::abs(dy), 2.4) > 1.0) {
        return std::nullopt;
    }
    const bool wheel = std::abs(x - 0.5) < 0.045 && y > 0.17 && y < 0.36;
    if (wheel) {
        return kWheel;
    }
    const bool seam = (y < kButtonLine && std::abs(x - 0.5) < 0.02) || std::abs(y - kButtonLine) < 0.02;
    if (seam) {
        return kSeam;
    }
    return y < kButtonLine ? kButtons : kBody;
}

}  // namespace

IconImage DrawLogo(std::uint32_t side) {
    if (side < 1 || side > kMaxIconSide) {
        throw std::invalid_argument("a logo has 1 to 256 pixels a side");
    }
    constexpr int kSamples = 4;  // per axis, for smooth edges
    IconImage image{side, side, std::vector<std::uint32_t>(static_cast<std::size_t>(side) * side)};
    for (std::uint32_t py = 0; py < side; ++py) {
        for (std::uint32_t px = 0; px < side; ++px) {
            Colour sum;  // premultiplied
            for (int sy = 0; sy < kSamples; ++sy) {
                for (int sx = 0; sx < kSamples; ++sx) {
                    const double x = (px + (sx + 0.5) / kSamples) / side;
                    const double y = (py + (sy + 0.5) / kSamples) / side;
                    if (const auto colour = LogoAt(x, y)) {
                        sum.A += colour->A;
                        sum.R += colour->R * colour->A;
                        sum.G += colour->G * colour->A;
                        sum.B += colour->B * colour->A;
                    }
                }
            }
            constexpr double kCount = kSamples * kSamples;
            std::uint32_t pixel = 0;
            if (sum.A > 0) {
                const auto channel = [&](double value) {
                    return static_cast<std::uint32_t>(std::lround(std::clamp(value / sum.A, 0.0, 255.0)));
                };
                const auto alpha = static_cast<std::uint32_t>(std::lround(sum.A / kCount * 255.0));
                pixel = (alpha << 24U) | (channel(sum.R) << 16U) | (channel(sum.G) << 8U) | channel(sum.B);
            }
            image.Argb[static_cast<std::size_t>(py) * side + px] = pixel;
        }
    }
    return image;
}

std::vector<IconImage> BuiltinIcon() {
    std::vector<IconImage> images;
    for (const std::uint32_t side : {16U, 24U, 32U, 48U, 64U}) {
        images.push_back(DrawLogo(side));
    }
    return images;
}

}  // namespace duruz::platform
