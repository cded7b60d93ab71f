#include "i18n/LocaleTable.h"

#include <cctype>
#include <optional>

#include "platform/Text.h"

namespace duruz::i18n {
namespace {

// The first characters of a UTF-8 text, whole code points only.
std::string FirstChars(std::string_view text, std::size_t count) {
    std::size_t end = 0;
    for (std::size_t taken = 0; end < text.size() && taken < count; ++taken) {
        ++end;
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0U) == 0x80U) {
            ++end;
        }
    }
    return std::string(text.substr(0, end));
}

std::string ToLowerAscii(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

}  // namespace

TUserLocaleCodes UserLocaleCodes(const platform::Locales& locales) {
    const platform::Lcid user = locales.UserDefaultLcid();
    TUserLocaleCodes codes;
    if (const auto language = locales.LocaleInfo(user, platform::LOCALE_SABBREVLANGNAME)) {
        codes.Language = ToLowerAscii(FirstChars(*language, 2));
    }
    if (const auto country = locales.LocaleInfo(user, platform::LOCALE_SABBREVCTRYNAME)) {
        codes.Country = *country == "PRT" ? "PT" : FirstChars(*country, 2);
        codes.Combined = codes.Language + "_" + codes.Country;
    }
    return codes;
}

TLocaleTable::TLocaleTable(const platform::Locales& locales) {
    for (const platform::Lcid lcid : locales.SystemLocales()) {
        const std::optional<std::string> langID = locales.LocaleInfo(lcid, platform::LOCALE_ILANGUAGE);
        if (!langID) {
            continue;
        }
        std::string name = locales.LocaleInfo(lcid, platform::LOCALE_SNATIVELANGNAME).value_or("");
        if (locales.LocaleInfo(lcid, platform::LOCALE_SABBREVCTRYNAME)) {
            byShortID_.emplace_back(*langID, name);
        }
        byLangID_.emplace_back(*langID, std::move(name));
    }
}

std::string TLocaleTable::LongNameByLangID(std::string_view langID) const {
    return Find(byLangID_, langID);
}

std::string TLocaleTable::LongNameByShortID(std::string_view shortID) const {
    return shortID.empty() ? std::string() : Find(byShortID_, shortID);
}

std::string TLocaleTable::Find(const Index& index, std::string_view key) {
    for (const auto& [entryKey, name] : index) {
        if (platform::EqualsNoCase(entryKey, key)) {
            return name;
        }
    }
    return {};
}

TextCompare LocaleCompare(const platform::Locales& locales) {
    return [&locales](std::string_view a, std::string_view b) { return locales.Compare(a, b); };
}

}  // namespace duruz::i18n
