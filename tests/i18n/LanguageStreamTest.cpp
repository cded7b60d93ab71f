#include "i18n/LanguageStream.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "i18n/fixtures/LanguageStreams.h"

namespace duruz::i18n {
namespace {

using test::languagestreams::Bytes;
using test::languagestreams::StreamBuilder;
using Lines = std::vector<std::string>;

struct SplitCase {
    const char* Name;
    std::u16string Text;
    Lines Expected;
};

TEST(LanguageLines, SplitAtEverySeparatorKind) {
    const std::vector<SplitCase> cases = {
        {"Empty", u"", {}},
        {"NoSeparator", u"abc", {"abc"}},
        {"CrLfIsOneSeparator", u"a\r\nb", {"a", "b"}},
        {"LfCrIsTwo", u"a\n\rb", {"a", "", "b"}},
        {"SingleLf", u"a\nb", {"a", "b"}},
        {"SingleCr", u"a\rb", {"a", "b"}},
        {"VerticalTab", u"a\vb", {"a", "b"}},
        {"FormFeed", u"a\fb", {"a", "b"}},
        {"LineSeparator", u"a\u2028b", {"a", "b"}},
        {"ParagraphSeparator", u"a\u2029b", {"a", "b"}},
        {"SeparatorAtTheEndAddsNoLine", u"a\r\n", {"a"}},
        {"OnlyASeparator", u"\r\n", {""}},
        {"EmptyLinesInsideStay", u"a\r\n\r\n\nb\r\n", {"a", "", "", "b"}},
        {"TwoSeparatorsAtTheEnd", u"a\r\n\r\n", {"a", ""}},
        {"LeadingEmptyLine", u"\na", {"", "a"}},
        {"LeadingSpacesStay", u"  x \r\n", {"  x "}},
        {"OtherControlsAreText",
         u"a\tb\x85"
         u"c",
         {"a\tb\u0085c"}},
        {"NonBmpStaysWhole", u"\U0001F5B1\r\n", {"\U0001F5B1"}},
    };
    for (const SplitCase& c : cases) {
        EXPECT_EQ(SplitLanguageLines(c.Text), c.Expected) << c.Name;
    }
}

TEST(LanguageStreamRoundTrip, WellFormedStreamsWriteBackByteForByte) {
    for (const auto& fixture : test::languagestreams::AllFixtures()) {
        if (!fixture.WellFormed) {
            continue;
        }
        const LanguageStreamRead read = ReadLanguageStream(fixture.Data);
        EXPECT_EQ(read.Fault, "") << fixture.Name;
        EXPECT_TRUE(read.OriginalsRead) << fixture.Name;
        EXPECT_EQ(read.Consumed, fixture.Data.size()) << fixture.Name;
        EXPECT_EQ(WriteLanguageStream(read.Content), fixture.Data) << fixture.Name;
    }
}

TEST(LanguageStreamRoundTrip, LinesKeepStreamOrderAndDuplicates) {
    const Bytes bytes = StreamBuilder{}.Text(u"b\r\na\r\nb\r\n").Int32(1).Text(u"CH").Text(u"z=1\r\nz=1\r\n").Data;
    const LanguageStreamRead read = ReadLanguageStream(bytes);
    EXPECT_EQ(read.Content.Originals, (Lines{"b", "a", "b"}));
    EXPECT_EQ(read.Content.Languages.at(0).Lines, (Lines{"z=1", "z=1"}));
    EXPECT_EQ(WriteLanguageStream(read.Content), bytes);
}

TEST(LanguageStreamRoundTrip, OtherSeparatorsWriteBackAsCrLf) {
    const LanguageStreamRead read = ReadLanguageStream(test::languagestreams::MixedSeparators());
    EXPECT_EQ(read.Fault, "");
    EXPECT_EQ(read.Content.Originals, (Lines{"a", "b", "c", "d", "e", "f", "g", "", "h"}));
    EXPECT_EQ(read.Content.Languages.at(0).Lines, (Lines{"a=1", "", "b=2"}));
    const Bytes expected = StreamBuilder{}
                               .Text(u"a\r\nb\r\nc\r\nd\r\ne\r\nf\r\ng\r\n\r\nh\r\n")
                               .Int32(1)
                               .Text(u"CH")
                               .Text(u"a=1\r\n\r\nb=2\r\n")
                               .Data;
    EXPECT_EQ(WriteLanguageStream(read.Content), expected);
}

TEST(LanguageStreamRoundTrip, TheMonitorRowsReadAsUtf8) {
    const LanguageStreamRead read = ReadLanguageStream(test::languagestreams::MonitorRows());
    ASSERT_EQ(read.Content.Languages.size(), 2U);
    EXPECT_EQ(read.Content.Languages[0].ShortID, "CH");
    EXPECT_EQ(read.Content.Languages[0].Lines.at(1), "Config=打开配置");
    EXPECT_EQ(read.Content.Languages[1].ShortID, "US");
}

// Damaged streams: read as far as they are whole, the whole languages kept, one fault line.
struct DamagedCase {
    const char* Name;
    Bytes Data;
    bool OriginalsRead;
    std::vector<std::string> KeptIds;
    std::size_t Consumed;
    const char* FaultPart;
};

std::vector<DamagedCase> DamagedCases() {
    namespace ls = test::languagestreams;
    const Bytes monitor = ls::MonitorRows();
    const std::size_t monitorFirstLanguageEnd = monitor.size() - (4 + 2 * 2) - (4 + 2 * 7);
    const Bytes originalsOnly = StreamBuilder{}.Text(u"x\r\n").Data;
    return {
        {"EmptyStream", {}, false, {}, 0, "ends inside a length"},
        {"CutInsideTheFirstLength", {3, 0}, false, {}, 0, "ends inside a length"},
        {"OriginalsPastTheEnd", StreamBuilder{}.Int32(5).Raw({'a', 0}).Data, false, {}, 0, "runs past the end"},
        {"NegativeOriginalsLength", StreamBuilder{}.Int32(-1).Int32(0).Data, false, {}, 0, "negative (-1)"},
        {"OddByteAtTheEndOfAText", StreamBuilder{}.Int32(1).Raw({'a'}).Data, false, {}, 0, "runs past the end"},
        {"NoLanguageCount", originalsOnly, true, {}, originalsOnly.size(), "ends inside a length"},
        {"SecondLanguageCut", ls::SecondLanguageCut(), true, {"CH"}, monitorFirstLanguageEnd, "runs past the end"},
        {"IdentifierPastTheEnd", ls::LengthPastTheEnd(), true, {}, 14, "1000 units runs past the end"},
        {"NegativeListLength", ls::NegativeLength(), true, {"CH"}, 32, "negative (-4)"},
        {"MoreLanguagesThanData",
         StreamBuilder{}.Text(u"").Int32(0x7FFFFFFF).Text(u"CH").Text(u"").Data,
         true,
         {"CH"},
         20,
         "ends inside a length"},
        {"HugeLengthDoesNotAllocate", StreamBuilder{}.Int32(0x7FFFFFFF).Data, false, {}, 0, "runs past the end"},
    };
}

TEST(LanguageStreamDamaged, ReadAsFarAsWholeAndNeverPastTheEnd) {
    for (const DamagedCase& c : DamagedCases()) {
        SCOPED_TRACE(c.Name);
        const LanguageStreamRead read = ReadLanguageStream(c.Data);
        EXPECT_EQ(read.OriginalsRead, c.OriginalsRead);
        std::vector<std::string> ids;
        for (const StreamLanguage& language : read.Content.Languages) {
            ids.push_back(language.ShortID);
        }
        EXPECT_EQ(ids, c.KeptIds);
        EXPECT_EQ(read.Consumed, c.Consumed);
        EXPECT_NE(read.Fault.find(c.FaultPart), std::string::npos) << read.Fault;
        EXPECT_NE(read.Fault.find("dropped"), std::string::npos) << read.Fault;
        EXPECT_EQ(read.Fault.find('\n'), std::string::npos) << "one debug line";
    }
}

TEST(LanguageStreamDamaged, KeptLanguagesAreWhole) {
    const LanguageStreamRead read = ReadLanguageStream(test::languagestreams::SecondLanguageCut());
    const LanguageStreamRead whole = ReadLanguageStream(test::languagestreams::MonitorRows());
    ASSERT_EQ(read.Content.Languages.size(), 1U);
    EXPECT_EQ(read.Content.Languages[0], whole.Content.Languages[0]);
    EXPECT_EQ(read.Content.Originals, whole.Content.Originals);
}

TEST(LanguageStreamDamaged, UnpairedSurrogatesBecomeReplacementCharacters) {
    const LanguageStreamRead read = ReadLanguageStream(test::languagestreams::UnpairedSurrogates());
    EXPECT_EQ(read.Content.Originals, (Lines{"lone \uFFFD high", "lone \uFFFD low"}));
    EXPECT_NE(read.Fault.find("2 unpaired surrogate"), std::string::npos) << read.Fault;
    EXPECT_EQ(read.Fault.find("dropped"), std::string::npos) << read.Fault;
    // A pair split across a line end is two unpaired halves, not one character.
    const LanguageStreamRead split = ReadLanguageStream(StreamBuilder{}.Text(u"\xD83D\n\xDDB1").Int32(0).Data);
    EXPECT_EQ(split.Content.Originals, (Lines{"\uFFFD", "\uFFFD"}));
}

TEST(LanguageStreamCount, ZeroOrNegativeReadsNoLanguages) {
    for (const std::int32_t count : {0, -1, -2147483647 - 1}) {
        SCOPED_TRACE(count);
        // Whatever follows the count is not read.
        const Bytes bytes = StreamBuilder{}.Text(u"Down\r\n").Int32(count).Text(u"CH").Text(u"a=b").Data;
        const LanguageStreamRead read = ReadLanguageStream(bytes);
        EXPECT_EQ(read.Fault, "");
        EXPECT_EQ(read.Content.Originals, Lines{"Down"});
        EXPECT_TRUE(read.Content.Languages.empty());
        EXPECT_EQ(read.Consumed, 4U + 12U + 4U);
    }
}

// The fuzz corpus is made of the fixtures: each fixture is a corpus file of its name, and no file
// is anything else. DURUZ_WRITE_CORPUS=1 writes the files from the fixtures instead.
TEST(LanguageStreamCorpus, TheFuzzCorpusIsTheFixtures) {
    const std::filesystem::path corpus = std::filesystem::path(DURUZ_FUZZ_CORPUS_DIR) / "language_stream";
    const char* write = std::getenv("DURUZ_WRITE_CORPUS");
    const bool writing = write != nullptr && std::string_view(write) == "1";
    if (writing) {
        std::filesystem::create_directories(corpus);
    }
    std::set<std::string> expected;
    for (const auto& fixture : test::languagestreams::AllFixtures()) {
        const std::string name = std::string(fixture.Name) + ".bin";
        expected.insert(name);
        if (writing) {
            std::ofstream(corpus / name, std::ios::binary)
                .write(reinterpret_cast<const char*>(fixture.Data.data()),
                       static_cast<std::streamsize>(fixture.Data.size()));
        }
        std::ifstream in(corpus / name, std::ios::binary);
        const Bytes stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(stored, fixture.Data) << name << " differs from its fixture; DURUZ_WRITE_CORPUS=1 rewrites it";
    }
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        EXPECT_TRUE(expected.contains(entry.path().filename().string()))
            << entry.path() << " is no fixture of tests/i18n/fixtures/LanguageStreams.h";
    }
}

}  // namespace
}  // namespace duruz::i18n
