#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "i18n/LanguageRuntime.h"
#include "i18n/SortedLines.h"
#include "platform/DebugOutput.h"
#include "platform/Files.h"

namespace duruz::i18n {

// One language of the table: its short identifier ("CH", "0804") and its sorted
// "original=translation" lines.
struct TLanguage {
    std::string ShortID;
    TSortedLines List;
};

// The language table: the original texts and the languages in the order they were read. It
// reads and writes the language-table stream format (see LanguageStream.h).
class TvgLang {
public:
    // The comparison sorts the original texts and every language list. The runtime (whose
    // current table a language selection sets) must outlive the object.
    TvgLang(platform::Files& files, platform::DebugOutput& debug, TLanguageRuntime& runtime,
            TextCompare compare = CodePointCompare);

    [[nodiscard]] const TSortedLines& Original() const { return FOriginal; }
    [[nodiscard]] const std::vector<TLanguage>& Resources() const { return FResources; }

    // Appends a language with an empty list unless one of that identifier (case-insensitive)
    // exists. Never fails.
    void AddLang(std::string_view shortID);
    // The position of the first language of that identifier (case-insensitive), or -1.
    [[nodiscard]] int IndexOfLang(std::string_view shortID) const;
    // The list of the first language of that identifier (case-insensitive); nullptr when none.
    [[nodiscard]] TSortedLines* LanguageList(std::string_view shortID);
    [[nodiscard]] const TSortedLines* LanguageList(std::string_view shortID) const;
    // Adds a text to the originals; false when it was there already.
    bool AddOriginal(std::string text) { return FOriginal.Add(std::move(text)); }
    // Removes a text from the originals; false when it was not one.
    bool RemoveOriginal(std::string_view text) { return FOriginal.Remove(text); }
    // Drops every original text (the languages stay). Never fails.
    void ClearOriginals() { FOriginal.Clear(); }
    // Drops every language (the originals stay).
    void ClearLanguages() { FResources.clear(); }
    // Hands over every language and leaves none, so an editor can put them back in a new order.
    // Never fails.
    [[nodiscard]] std::vector<TLanguage> TakeLanguages() { return std::exchange(FResources, {}); }
    // Appends a language as it is, also when one of that identifier exists. Never fails.
    void AppendLanguage(TLanguage language) { FResources.push_back(std::move(language)); }

    // Selects a language: "en" (exactly) drops the current table so the originals show; another
    // identifier selects the first language of that identifier (case-insensitive) as the current
    // table, and one that names no language changes nothing. Lang() gives it back either way.
    // Exceptions from a scene pass through.
    void SetLang(std::string_view shortID);
    [[nodiscard]] const std::string& Lang() const { return FLang; }
    // While the owner's stored properties are being read, SetLang only records the identifier.
    void SetReading(bool reading) { reading_ = reading; }
    // After the owner has been loaded, when AutoSelect is on: takes the user locale's two-letter
    // language code ("ch") and selects the language of that identifier when there is one ("en"
    // has no special meaning here). Does nothing while AutoSelect is off.
    void Loaded(std::string_view localeLanguageCode);

    [[nodiscard]] bool AutoSelect() const { return FAutoSelect; }
    void SetAutoSelect(bool value) { FAutoSelect = value; }
    [[nodiscard]] bool StoreInForm() const { return FStoreInForm; }
    void SetStoreInForm(bool value) { FStoreInForm = value; }
    // Whether the owner's stored data carries the table: StoreInForm and at least one language.
    [[nodiscard]] bool StoresTableInForm() const { return FStoreInForm && !FResources.empty(); }

    // Reads a stream: the originals are replaced by its first field (when that is whole) and its
    // languages are appended after those already present. A damaged stream keeps what was whole
    // and writes one debug line naming the source; nothing is thrown.
    void ReadStream(std::span<const std::uint8_t> bytes, std::string_view source);
    // The table as a stream: originals, then every language in order, lines in list order.
    // Throws std::length_error only for a field beyond the format's int32 length.
    [[nodiscard]] std::vector<std::uint8_t> WriteStream() const;

    // Reads the file as a stream when it exists; a missing file is ignored. Throws
    // platform::FileError when the file exists but cannot be read (the table is then unchanged).
    void LoadFromFile(const std::string& path);
    // Creates or replaces the file with the table's stream, atomically (a reader sees the old or
    // the new file). Throws platform::FileError when it cannot be written.
    void SaveToFile(const std::string& path) const;

private:
    platform::Files& files_;
    platform::DebugOutput& debug_;
    TLanguageRuntime& runtime_;
    TextCompare compare_;
    std::string FLang;
    bool FAutoSelect = true;
    bool FStoreInForm = true;
    bool reading_ = false;
    TSortedLines FOriginal;
    std::vector<TLanguage> FResources;
};

}  // namespace duruz::i18n
