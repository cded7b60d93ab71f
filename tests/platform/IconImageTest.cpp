#include "platform/IconImage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "support/TestEnvironment.h"

namespace duruz::platform {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Offsets in a one-entry file: the directory entry, then the bitmap's header.
constexpr std::size_t kEntry = 6;
constexpr std::size_t kHeader = 22;

void PutU32(Bytes& bytes, std::size_t at, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) {
        bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

IconImage Checkers(std::uint32_t side) {
    IconImage image{side, side, {}};
    for (std::uint32_t y = 0; y < side; ++y) {
        for (std::uint32_t x = 0; x < side; ++x) {
            image.Argb.push_back(((x + y) % 2 == 0) ? 0xFF102030U : 0x80C0B0A0U);
        }
    }
    return image;
}

Bytes OneEntryFile(std::uint32_t side = 16) {
    const std::vector<IconImage> images = {Checkers(side)};
    return EncodeIco(images);
}

TEST(IconImageTest, WrittenIconsReadBackPixelForPixel) {
    std::vector<IconImage> images = BuiltinIcon();
    images.push_back(Checkers(256));  // written as side 0 in the directory
    images.push_back(IconImage{3, 5, std::vector<std::uint32_t>(15, 0xFFFFFFFFU)});
    const auto read = ParseIco(EncodeIco(images));
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, images);
}

// An old-style bitmap carries no alpha: the AND mask says what is transparent.
TEST(IconImageTest, ABitmapWithoutAlphaTakesItsMask) {
    IconImage image{8, 2, std::vector<std::uint32_t>(16, 0xFF336699U)};
    image.Argb[0] = 0;  // transparent: set in the mask
    const std::vector<IconImage> images = {image};
    Bytes file = EncodeIco(images);
    const std::size_t pixels = kHeader + 40;
    for (std::size_t i = 0; i < 16; ++i) {
        file[pixels + i * 4 + 3] = 0;
    }
    const auto read = ParseIco(file);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->front(), image);
}

TEST(IconImageTest, EveryTruncationIsRefused) {
    const Bytes file = OneEntryFile();
    for (std::size_t length = 0; length < file.size(); ++length) {
        EXPECT_FALSE(ParseIco(std::span(file).first(length))) << length;
    }
}

// Sizes and offsets that would read past the data, or claim more than an icon can be.
TEST(IconImageTest, MalformedDirectoriesAndEntriesAreRefused) {
    const std::vector<std::pair<std::string, std::function<void(Bytes&)>>> cases = {
        {"not an icon type", [](Bytes& f) { f[2] = 2; }},
        {"no entries", [](Bytes& f) { f[4] = 0; }},
        {"more entries than the directory holds", [](Bytes& f) { f[4] = 200; }},
        {"data beyond the file", [](Bytes& f) { PutU32(f, kEntry + 8, static_cast<std::uint32_t>(f.size())); }},
        {"offset beyond the file", [](Bytes& f) { PutU32(f, kEntry + 12, 0x7FFFFFF0U); }},
        {"offset and length that overflow",
         [](Bytes& f) {
             PutU32(f, kEntry + 8, 0xFFFFFFF0U);
             PutU32(f, kEntry + 12, 0x20U);
         }},
        {"offset inside the directory", [](Bytes& f) { PutU32(f, kEntry + 12, 0); }},
        {"width beyond 256", [](Bytes& f) { PutU32(f, kHeader + 4, 257); }},
        {"width of 100000", [](Bytes& f) { PutU32(f, kHeader + 4, 100000); }},
        {"zero width", [](Bytes& f) { PutU32(f, kHeader + 4, 0); }},
        {"height beyond 256", [](Bytes& f) { PutU32(f, kHeader + 8, 2 * 300); }},
        {"negative height", [](Bytes& f) { PutU32(f, kHeader + 8, static_cast<std::uint32_t>(-32)); }},
        {"odd doubled height", [](Bytes& f) { PutU32(f, kHeader + 8, 31); }},
        {"more pixels than the entry holds", [](Bytes& f) { PutU32(f, kHeader + 4, 64); }},
        {"header longer than the entry", [](Bytes& f) { PutU32(f, kHeader, 0x10000); }},
        {"header too short", [](Bytes& f) { PutU32(f, kHeader, 12); }},
        {"palette beyond 256 colours", [](Bytes& f) { PutU32(f, kHeader + 32, 0x40000000U); }},
        {"palette pushing the pixels past the entry", [](Bytes& f) { PutU32(f, kHeader + 32, 200); }},
    };
    for (const auto& [name, damage] : cases) {
        Bytes file = OneEntryFile();
        damage(file);
        EXPECT_FALSE(ParseIco(file)) << name;
    }
}

// PNG and other bitmaps are skipped; a file of nothing else holds no icon for this reader.
TEST(IconImageTest, EntriesOfOtherKindsAreSkipped) {
    const std::vector<IconImage> images = {Checkers(16), Checkers(32)};
    Bytes file = EncodeIco(images);
    const std::size_t secondData = file[kEntry + 16 + 12] | (file[kEntry + 16 + 13] << 8U);
    const std::uint8_t png[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::memcpy(&file[secondData], png, sizeof png);
    Bytes paletted = file;
    paletted[kHeader + 14] = 8;  // the first entry: 8 bits per pixel

    const auto read = ParseIco(file);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, std::vector<IconImage>{Checkers(16)});
    EXPECT_FALSE(ParseIco(paletted));
}

TEST(IconImageTest, LoadsTheInstallationsIconAndRefusesFilesItCannotTake) {
    const auto installed = LoadIcoFile(test::BinDir() / "images/0409/icons/logo.ico");
    ASSERT_TRUE(installed);
    std::vector<std::uint32_t> sides;
    for (const IconImage& image : *installed) {
        sides.push_back(image.Width);
        EXPECT_EQ(image, DrawLogo(image.Width));
    }
    EXPECT_EQ(sides, (std::vector<std::uint32_t>{16, 24, 32, 48, 64, 128}));

    test::TempDir dir;
    EXPECT_FALSE(LoadIcoFile(dir.Path() / "missing.ico"));
    EXPECT_FALSE(LoadIcoFile(dir.Path()));  // a folder
    Bytes large = OneEntryFile();
    large.resize(kMaxIcoFileBytes + 1);  // padding after good data
    std::ofstream(dir.Path() / "large.ico", std::ios::binary)
        .write(reinterpret_cast<const char*>(large.data()), static_cast<std::streamsize>(large.size()));
    EXPECT_TRUE(ParseIco(large));
    EXPECT_FALSE(LoadIcoFile(dir.Path() / "large.ico"));
}

TEST(IconImageTest, TheLogoIsAShapeOnATransparentGround) {
    for (const std::uint32_t side : {1U, 16U, 256U}) {
        const IconImage logo = DrawLogo(side);
        ASSERT_EQ(logo.Argb.size(), static_cast<std::size_t>(side) * side);
        if (side > 1) {
            EXPECT_EQ(logo.Argb.front() >> 24U, 0U) << side;                           // a corner
            EXPECT_EQ(logo.Argb[(side / 2) * side + side / 2] >> 24U, 0xFFU) << side;  // the middle
        }
    }
    EXPECT_THROW((void)DrawLogo(0), std::invalid_argument);
    EXPECT_THROW((void)DrawLogo(257), std::invalid_argument);
    const std::vector<IconImage> mismatched = {IconImage{4, 4, std::vector<std::uint32_t>(3)}};
    EXPECT_THROW((void)EncodeIco(mismatched), std::invalid_argument);
}

}  // namespace
}  // namespace duruz::platform
