#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Text.h"

namespace duruz::platform {
namespace {

using Bytes = std::vector<std::uint8_t>;

// U+FFFD in UTF-8.
const std::string kBad = "\xEF\xBF\xBD";

// Text comes from config.ini, the command line and stored records: whatever it holds, the
// conversion gives well-formed text, spends one replacement on each broken sequence and never
// swallows the character that follows one.
TEST(Utf8ToUtf16, BrokenSequencesBecomeOneReplacementEachAndTheRestSurvives) {
    struct Case {
        const char* What;
        std::string Utf8;
        std::u16string Utf16;
    };
    const std::vector<Case> cases = {
        {"ascii", "Az", u"Az"},
        {"two bytes", "\xC3\xA9", u"\u00E9"},
        {"three bytes", "\xE2\x82\xAC", u"\u20AC"},
        {"four bytes become a surrogate pair", "\xF0\x9F\x98\x80", u"\xD83D\xDE00"},
        {"the highest code point", "\xF4\x8F\xBF\xBF", u"\xDBFF\xDFFF"},
        {"lead byte at the end", "A\xC3", u"A\xFFFD"},
        {"three-byte sequence cut short at the end", "\xE2\x82", u"\xFFFD"},
        {"lead byte before a plain character",
         "\xC3"
         "A",
         u"\xFFFD"
         u"A"},
        {"lead byte before another sequence", "\xE2\xC3\xA9", u"\xFFFD\u00E9"},
        {"stray continuation byte",
         "\x80"
         "A",
         u"\xFFFD"
         u"A"},
        {"byte that never starts a sequence", "\xFF\xFE", u"\xFFFD\xFFFD"},
        {"overlong slash", "\xC0\xAF", u"\xFFFD"},
        {"overlong three-byte zero", "\xE0\x80\x80", u"\xFFFD"},
        {"encoded surrogate", "\xED\xA0\x80", u"\xFFFD"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", u"\xFFFD"},
        {"embedded zero is a character", std::string("A\0B", 3), std::u16string(u"A\0B", 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        EXPECT_EQ(Utf8ToUtf16(c.Utf8), c.Utf16);
    }
}

// Stored names are UTF-16 written by another program: half a surrogate pair must not turn into
// bytes that are no UTF-8, nor take the next character with it.
TEST(Utf16ToUtf8, UnpairedSurrogatesBecomeReplacementsAndPairsJoin) {
    struct Case {
        const char* What;
        std::u16string Utf16;
        std::string Utf8;
    };
    const std::vector<Case> cases = {
        {"pair", u"\xD83D\xDE00", "\xF0\x9F\x98\x80"},
        {"high half at the end", u"A\xD83D", "A" + kBad},
        {"high half before a plain character",
         u"\xD83D"
         u"A",
         kBad + "A"},
        {"two high halves, the second one paired", u"\xD83D\xD83D\xDE00", kBad + "\xF0\x9F\x98\x80"},
        {"low half alone",
         u"\xDE00"
         u"A",
         kBad + "A"},
        {"low half before a high half", u"\xDE00\xD83D", kBad + kBad},
        {"last code unit before the surrogates", u"\xD7FF", "\xED\x9F\xBF"},
        {"first code unit after them", u"\xE000", "\xEE\x80\x80"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        EXPECT_EQ(Utf16ToUtf8(c.Utf16), c.Utf8);
    }
}

TEST(Utf16Field, ReadingStopsAtTheTerminatorOrTheFieldsEndAndIgnoresAnOddByte) {
    struct Case {
        const char* What;
        Bytes Field;
        std::string Text;
    };
    const std::vector<Case> cases = {
        {"terminated", {'A', 0, 'B', 0, 0, 0, 'C', 0}, "AB"},
        {"filling the whole field", {'A', 0, 'B', 0}, "AB"},
        {"odd trailing byte", {'A', 0, 'B'}, "A"},
        {"empty field", {}, ""},
        {"terminator first", {0, 0, 'A', 0}, ""},
        {"high byte of a unit", {0xAC, 0x20, 0x3D, 0xD8, 0x00, 0xDE}, "\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"cut inside a surrogate pair", {'A', 0, 0x3D, 0xD8}, "A" + kBad},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        EXPECT_EQ(ReadUtf16Field(c.Field), c.Text);
    }
}

// A field always keeps room for its terminator, is zero after it whatever it held before, and
// never ends in half a surrogate pair.
TEST(Utf16Field, WritingCutsToTheFieldKeepsTheTerminatorAndClearsTheRest) {
    struct Case {
        const char* What;
        std::size_t FieldBytes;
        std::string Text;
        bool Fits;
        Bytes Field;
    };
    const std::vector<Case> cases = {
        {"fits with its terminator", 6, "AB", true, {'A', 0, 'B', 0, 0, 0}},
        {"one unit too many", 6, "ABC", false, {'A', 0, 'B', 0, 0, 0}},
        {"pair that just fits", 8, "A\xF0\x9F\x98\x80", true, {'A', 0, 0x3D, 0xD8, 0x00, 0xDE, 0, 0}},
        {"pair that would be cut in half", 8, "AB\xF0\x9F\x98\x80", false, {'A', 0, 'B', 0, 0, 0, 0, 0}},
        {"odd field size", 5, "AB", false, {'A', 0, 0, 0, 0}},
        {"no room even for the terminator, nothing to write", 1, "", true, {0}},
        {"no room even for the terminator", 1, "A", false, {0}},
        {"empty text", 4, "", true, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        Bytes field(c.FieldBytes, 0xEE);  // what the field held before
        EXPECT_EQ(WriteUtf16Field(field, c.Text), c.Fits);
        EXPECT_EQ(field, c.Field);
        if (c.Fits) {
            EXPECT_EQ(ReadUtf16Field(field), c.Text);
        }
    }
}

TEST(NamesWithoutCase, OnlyAsciiLettersFold) {
    EXPECT_TRUE(EqualsNoCase("TqvCfgMain", "TQVCFGMAIN"));
    EXPECT_FALSE(EqualsNoCase("TQVCFGMAIN", "TQVCFGMAIN2"));
    EXPECT_FALSE(EqualsNoCase("a", "b"));
    EXPECT_TRUE(EqualsNoCase("", ""));
    EXPECT_FALSE(EqualsNoCase("\xC3\xA9", "\xC3\x89"));  // é and É differ: names compare as ASCII
    EXPECT_EQ(ToUpperAscii("software\\QVgmmouse-1_\xC3\xA9"), "SOFTWARE\\QVGMMOUSE-1_\xC3\xA9");
}

}  // namespace
}  // namespace duruz::platform
