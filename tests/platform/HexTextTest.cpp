#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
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

TEST(HexText, ParsesPairsOfDigitsOfEitherCaseWithSeparatorsBetweenBytes) {
    struct Case {
        std::string Text;
        std::optional<Bytes> Expected;
        std::optional<char> Stray;
    };
    const std::vector<Case> cases = {
        {"08Ab", Bytes{0x08, 0xAB}, std::nullopt},
        {" 08:aB-cd ", Bytes{0x08, 0xAB, 0xCD}, std::nullopt},  // separators between bytes
        {"0 8", std::nullopt, std::nullopt},                    // but never inside one
        {"07 1 1", std::nullopt, std::nullopt},
        {"abc", std::nullopt, std::nullopt},  // no whole bytes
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

TEST(HexText, NumbersAreDecimalOrHexWithoutOctal) {
    struct Case {
        std::string Text;
        std::optional<long long> Expected;
    };
    const std::vector<Case> cases = {
        {"7040", 7040},
        {"010", 10},  // a leading zero is no octal prefix
        {"09", 9},
        {"0x1B80", 0x1B80},
        {"0XffA0", 0xFFA0},
        {"-1", -1},
        {"-0x10", -16},
        {"0", 0},
        {"9223372036854775807", 9223372036854775807LL},
        {"-9223372036854775808", std::numeric_limits<long long>::min()},
        {"9223372036854775808", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"0x", std::nullopt},
        {"+5", std::nullopt},
        {"--5", std::nullopt},
        {"-+5", std::nullopt},
        {" 5", std::nullopt},
        {"5 ", std::nullopt},
        {"12a", std::nullopt},
        {"0x0x5", std::nullopt},
        {"0b101", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseDecimalOrHex(c.Text), c.Expected) << '"' << c.Text << '"';
    }
}

}  // namespace
}  // namespace duruz::platform
