#include "app/lang/LocaleLanguageNames.h"

#include <algorithm>
#include <cctype>

#include "platform/Text.h"

namespace duruz {
namespace {

bool IsLanguageIdText(std::string_view text) {
    return text.size() == 4 &&
           std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

}  // namespace

std::string NativeLanguageName(const platform::Locales& locales, std::string_view languageId) {
    if (!IsLanguageIdText(languageId)) {
        return {};
    }
    for (const platform::Lcid lcid : locales.SystemLocales()) {
        const auto id = locales.LocaleInfo(lcid, platform::LOCALE_ILANGUAGE);
        if (id && platform::EqualsNoCase(*id, languageId)) {
            return locales.LocaleInfo(lcid, platform::LOCALE_SNATIVELANGNAME).value_or("");
        }
    }
    return {};
}

}  // namespace duruz
