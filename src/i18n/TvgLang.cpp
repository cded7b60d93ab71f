#include "i18n/TvgLang.h"

#include <utility>

#include "i18n/LanguageStream.h"
#include "platform/Text.h"

namespace duruz::i18n {

TvgLang::TvgLang(platform::Files& files, platform::DebugOutput& debug, TLanguageRuntime& runtime, TextCompare compare)
    : files_(files), debug_(debug), runtime_(runtime), compare_(std::move(compare)), FOriginal(compare_) {}

void TvgLang::SetLang(std::string_view shortID) {
    FLang = shortID;
    if (reading_) {
        return;
    }
    if (FLang == "en") {
        runtime_.DropTable();
        return;
    }
    runtime_.SelectTable(LanguageList(FLang));
}

void TvgLang::Loaded(std::string_view localeLanguageCode) {
    if (!FAutoSelect) {
        return;
    }
    FLang = localeLanguageCode;
    runtime_.SelectTable(LanguageList(FLang));
}

void TvgLang::AddLang(std::string_view shortID) {
    if (IndexOfLang(shortID) < 0) {
        FResources.push_back({std::string(shortID), TSortedLines(compare_)});
    }
}

int TvgLang::IndexOfLang(std::string_view shortID) const {
    for (std::size_t i = 0; i < FResources.size(); ++i) {
        if (platform::EqualsNoCase(FResources[i].ShortID, shortID)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

TSortedLines* TvgLang::LanguageList(std::string_view shortID) {
    const int index = IndexOfLang(shortID);
    return index < 0 ? nullptr : &FResources[static_cast<std::size_t>(index)].List;
}

const TSortedLines* TvgLang::LanguageList(std::string_view shortID) const {
    const int index = IndexOfLang(shortID);
    return index < 0 ? nullptr : &FResources[static_cast<std::size_t>(index)].List;
}

void TvgLang::ReadStream(std::span<const std::uint8_t> bytes, std::string_view source) {
    LanguageStreamRead read = ReadLanguageStream(bytes);
    if (read.OriginalsRead) {
        FOriginal.Clear();
        for (std::string& line : read.Content.Originals) {
            FOriginal.Add(std::move(line));
        }
    }
    for (StreamLanguage& language : read.Content.Languages) {
        TLanguage entry{std::move(language.ShortID), TSortedLines(compare_)};
        for (std::string& line : language.Lines) {
            entry.List.Add(std::move(line));
        }
        FResources.push_back(std::move(entry));
    }
    if (!read.Fault.empty()) {
        debug_.Write(std::string(source) + ": " + read.Fault);
    }
}

std::vector<std::uint8_t> TvgLang::WriteStream() const {
    LanguageStreamContent content;
    content.Originals = FOriginal.Lines();
    for (const TLanguage& language : FResources) {
        content.Languages.push_back({language.ShortID, language.List.Lines()});
    }
    return WriteLanguageStream(content);
}

void TvgLang::LoadFromFile(const std::string& path) {
    if (!files_.FileExists(path)) {
        return;
    }
    const std::vector<std::uint8_t> bytes = files_.ReadFile(path);
    ReadStream(bytes, path);
}

void TvgLang::SaveToFile(const std::string& path) const {
    files_.WriteFile(path, WriteStream());
}

}  // namespace duruz::i18n
