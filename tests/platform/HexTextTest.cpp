#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/HexText.h"

namespace duruz::platform {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(HexText, FormatsBytesLowerCaseAndNumbersUpperCaseAtTheirWidth) {
    EXPECT_EQ(HexBytes(Bytes{0x00, 0x0A, 0xF0, 0xFF}), "000af0ff");
    EXPECT_EQ(HexBytes(Bytes{}), "");
    EXPECT_EQ(HexNumber(0xFFA0, 4), "FFA0");
    EXPECT_EQ(HexNumber(0x1, 2), "01");
    EXPECT_EQ(HexNumber(0x12345, 4), "2345");  // the low digits only
}

TEST(HexText, ParsesPairsOfDigitsOfEitherCaseAroundSeparators) {
    struct Case {
        std::string Text;
        std::optional<Bytes> Expected;
        std::optional<char> Stray;
    };
    const std::vector<Case> cases = {
        {"08Ab", Bytes{0x08, 0xAB}, std::nullopt},
        {" 0 8:a-B ", Bytes{0x08, 0xAB}, std::nullopt},  // separators anywhere, even inside a byte
        {"abc", std::nullopt, std::nullopt},            // no whole bytes
        {"", std::nullopt, std::nullopt},
        {" : ", std::nullopt, std::nullopt},
        {"0g", std::nullopt, 'g'},
        {"08 0x", std::nullopt, 'x'},
        {"08,09", std::nullopt, ','},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseHexBytes(c.Text, " :-"), c.Expected) << '"' << c.Text << '"';
        EXPECT_EQ(FirstNonHexCharacter(c.Text, " :-"), c.Stray) << '"' << c.Text << '"';
    }
    EXPECT_EQ(HexDigitValue('f'), 15);
    EXPECT_EQ(HexDigitValue('F'), 15);
    EXPECT_EQ(HexDigitValue('G'), std::nullopt);
}

}  // namespace
}  // namespace duruz::platform
