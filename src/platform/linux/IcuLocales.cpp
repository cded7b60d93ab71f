#include "platform/linux/IcuLocales.h"

#include <unicode/ucol.h>
#include <unicode/uloc.h>
#include <unicode/ustring.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <set>
#include <sstream>
#include <utility>

namespace duruz::platform {
namespace {

// Windows' abbreviated language names of the locales this program supports: the ISO 639 code
// and a letter for the country, with historic exceptions (CHS, CHT, ESN).
constexpr std::array<std::pair<Lcid, std::string_view>, 50> kAbbreviatedLanguages{{
    {0x0401, "ARA"}, {0x0402, "BGR"}, {0x0403, "CAT"}, {0x0404, "CHT"}, {0x0405, "CSY"}, {0x0406, "DAN"},
    {0x0407, "DEU"}, {0x0408, "ELL"}, {0x0409, "ENU"}, {0x040A, "ESP"}, {0x040B, "FIN"}, {0x040C, "FRA"},
    {0x040D, "HEB"}, {0x040E, "HUN"}, {0x0410, "ITA"}, {0x0411, "JPN"}, {0x0412, "KOR"}, {0x0413, "NLD"},
    {0x0414, "NOR"}, {0x0415, "PLK"}, {0x0416, "PTB"}, {0x0418, "ROM"}, {0x0419, "RUS"}, {0x041A, "HRV"},
    {0x041B, "SKY"}, {0x041D, "SVE"}, {0x041E, "THA"}, {0x041F, "TRK"}, {0x0421, "IND"}, {0x0422, "UKR"},
    {0x042A, "VIT"}, {0x0804, "CHS"}, {0x0807, "DES"}, {0x0809, "ENG"}, {0x080A, "ESM"}, {0x080C, "FRB"},
    {0x0810, "ITS"}, {0x0813, "NLB"}, {0x0816, "PTG"}, {0x0C04, "ZHH"}, {0x0C07, "DEA"}, {0x0C09, "ENA"},
    {0x0C0A, "ESN"}, {0x0C0C, "FRC"}, {0x1004, "ZHI"}, {0x1009, "ENC"}, {0x100C, "FRS"}, {0x1404, "ZHM"},
    {0x1409, "ENZ"}, {0x1809, "ENI"},
}};

std::optional<std::string> AbbreviatedLanguage(Lcid lcid) {
    for (const auto& [id, name] : kAbbreviatedLanguages) {
        if (id == lcid) {
            return std::string(name);
        }
    }
    return std::nullopt;
}

// ICU's name of the locale with that identifier ("en_US" for 0x0409, where several ICU locales
// share it); empty when ICU has none.
std::string IcuNameOf(Lcid lcid) {
    std::array<char, ULOC_FULLNAME_CAPACITY> name{};
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = uloc_getLocaleForLCID(lcid, name.data(), static_cast<int32_t>(name.size()), &status);
    if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING || length <= 0) {
        return {};
    }
    return {name.data(), static_cast<std::size_t>(length)};
}

std::optional<std::string> Utf8Of(const UChar* text, int32_t length) {
    std::array<char, 256> utf8{};
    int32_t utf8Length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8(utf8.data(), static_cast<int32_t>(utf8.size()), &utf8Length, text, length, &status);
    if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING || utf8Length <= 0) {
        return std::nullopt;
    }
    return std::string(utf8.data(), static_cast<std::size_t>(utf8Length));
}

std::optional<std::string> NativeLanguageName(const std::string& icuName) {
    std::array<UChar, 128> name{};
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = uloc_getDisplayLanguage(icuName.c_str(), icuName.c_str(), name.data(),
                                                   static_cast<int32_t>(name.size()), &status);
    // A fallback to another language's name would not be the native one.
    if (U_FAILURE(status) || status == U_USING_DEFAULT_WARNING || length <= 0) {
        return std::nullopt;
    }
    return Utf8Of(name.data(), length);
}

// The languages that ICU knows in more than one script ("zh", "sr"): their locale names say the
// script, as "Chinese (China)" would not tell simplified from traditional.
std::set<std::string> LanguagesWithScripts() {
    std::set<std::string> languages;
    const int32_t count = uloc_countAvailable();
    for (int32_t i = 0; i < count; ++i) {
        const char* name = uloc_getAvailable(i);
        std::array<char, ULOC_SCRIPT_CAPACITY> script{};
        UErrorCode status = U_ZERO_ERROR;
        if (uloc_getScript(name, script.data(), static_cast<int32_t>(script.size()), &status) > 0 &&
            U_SUCCESS(status)) {
            std::array<char, ULOC_LANG_CAPACITY> language{};
            status = U_ZERO_ERROR;
            const int32_t length =
                uloc_getLanguage(name, language.data(), static_cast<int32_t>(language.size()), &status);
            if (U_SUCCESS(status) && length > 0) {
                languages.emplace(language.data(), static_cast<std::size_t>(length));
            }
        }
    }
    return languages;
}

// The locale with its likely script added ("zh_CN" -> "zh_Hans_CN"); the name itself when ICU
// cannot tell or it has a script already.
std::string WithLikelyScript(const std::string& icuName) {
    std::array<char, ULOC_SCRIPT_CAPACITY> script{};
    UErrorCode status = U_ZERO_ERROR;
    if (uloc_getScript(icuName.c_str(), script.data(), static_cast<int32_t>(script.size()), &status) > 0) {
        return icuName;
    }
    std::array<char, ULOC_FULLNAME_CAPACITY> likely{};
    status = U_ZERO_ERROR;
    const int32_t length =
        uloc_addLikelySubtags(icuName.c_str(), likely.data(), static_cast<int32_t>(likely.size()), &status);
    if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING || length <= 0) {
        return icuName;
    }
    return {likely.data(), static_cast<std::size_t>(length)};
}

// ICU's name of the whole locale in the display locale's language ("English (United States)").
std::optional<std::string> LocalizedLocaleName(const std::string& icuName, const std::string& displayLocale) {
    static const std::set<std::string> withScripts = LanguagesWithScripts();
    std::array<char, ULOC_LANG_CAPACITY> language{};
    UErrorCode status = U_ZERO_ERROR;
    uloc_getLanguage(icuName.c_str(), language.data(), static_cast<int32_t>(language.size()), &status);
    const std::string named = withScripts.contains(language.data()) ? WithLikelyScript(icuName) : icuName;

    std::array<UChar, 256> name{};
    status = U_ZERO_ERROR;
    const int32_t length = uloc_getDisplayName(named.c_str(), displayLocale.c_str(), name.data(),
                                               static_cast<int32_t>(name.size()), &status);
    if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING || length <= 0) {
        return std::nullopt;
    }
    return Utf8Of(name.data(), length);
}

std::optional<std::string> AbbreviatedCountry(const std::string& icuName) {
    const std::string country = uloc_getISO3Country(icuName.c_str());
    if (country.empty()) {
        return std::nullopt;
    }
    return country;
}

std::string IsoLanguageOf(const std::string& icuName) {
    std::array<char, ULOC_LANG_CAPACITY> language{};
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length =
        uloc_getLanguage(icuName.c_str(), language.data(), static_cast<int32_t>(language.size()), &status);
    if (U_FAILURE(status) || length <= 0) {
        return "en";
    }
    return {language.data(), static_cast<std::size_t>(length)};
}

// "de_DE.UTF-8@euro" -> "de_DE": ICU reads neither the character set nor the modifier.
std::string WithoutCodesetAndModifier(std::string_view posixName) {
    return std::string(posixName.substr(0, posixName.find_first_of(".@")));
}

std::string CountryOf(const std::string& icuName) {
    std::array<char, ULOC_COUNTRY_CAPACITY> country{};
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length =
        uloc_getCountry(icuName.c_str(), country.data(), static_cast<int32_t>(country.size()), &status);
    if (U_FAILURE(status) || length <= 0) {
        return {};
    }
    return {country.data(), static_cast<std::size_t>(length)};
}

// A language alone means its most likely country: "de" is de_DE. The script that ICU adds goes
// again, as locale identifiers are known by language and country ("de_Latn_DE" has none).
std::string WithLikelyCountry(const std::string& name) {
    std::array<char, ULOC_FULLNAME_CAPACITY> likely{};
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length =
        uloc_addLikelySubtags(name.c_str(), likely.data(), static_cast<int32_t>(likely.size()), &status);
    if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING || length <= 0) {
        return name;
    }
    const std::string full(likely.data(), static_cast<std::size_t>(length));
    const std::string country = CountryOf(full);
    return country.empty() ? name : IsoLanguageOf(full) + "_" + country;
}

// The locale a POSIX locale name means; en-US for none, "C", "POSIX" or a name ICU cannot map.
Lcid LcidOfPosixName(const std::optional<std::string>& posixName) {
    if (!posixName) {
        return LCID_EN_US;
    }
    const std::string name = WithoutCodesetAndModifier(*posixName);
    if (name.empty() || name == "C" || name == "POSIX") {
        return LCID_EN_US;
    }
    const std::string resolved = CountryOf(name).empty() ? WithLikelyCountry(name) : name;
    const Lcid lcid = uloc_getLCID(resolved.c_str());
    return (lcid == 0 || IcuNameOf(lcid).empty()) ? LCID_EN_US : lcid;
}

// The first of the values that is set and not empty.
std::optional<std::string> FirstSet(std::initializer_list<const std::optional<std::string>*> values) {
    for (const auto* value : values) {
        if (*value && !(*value)->empty()) {
            return *value;
        }
    }
    return std::nullopt;
}

std::optional<std::string> Environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

std::optional<std::string> LangOfFile(const char* path) {
    // A settings file holds a few lines; the bound keeps a device node in its place harmless.
    constexpr std::size_t kMaxSettingsBytes = 64 * 1024;
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return std::nullopt;
    }
    std::string text(kMaxSettingsBytes, '\0');
    file.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(file.gcount()));
    return LangOfLocaleSettings(text);
}

std::string_view Unquoted(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

int CodePointOrder(std::string_view a, std::string_view b) {
    // UTF-8 byte order is code-point order.
    const int result = a.compare(b);
    return result < 0 ? -1 : (result > 0 ? 1 : 0);
}

// The identifiers of ICU's locales, each once: many share one (every English locale without its
// own is 0409).
std::set<Lcid> KnownLcids() {
    std::set<Lcid> known;
    const int32_t count = uloc_countAvailable();
    for (int32_t i = 0; i < count; ++i) {
        const Lcid lcid = uloc_getLCID(uloc_getAvailable(i));
        if (lcid != 0) {
            known.insert(lcid);
        }
    }
    return known;
}

}  // namespace

std::optional<std::string> LangOfLocaleSettings(std::string_view text) {
    std::istringstream lines{std::string(text)};
    std::optional<std::string> lang;
    for (std::string line; std::getline(lines, line);) {
        const auto start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line.compare(start, 5, "LANG=") != 0) {
            continue;
        }
        std::string_view value = std::string_view(line).substr(start + 5);
        value = value.substr(0, value.find_last_not_of(" \t\r") + 1);
        value = Unquoted(value);
        if (!value.empty()) {
            lang = std::string(value);  // a later assignment wins, as in a shell
        }
    }
    return lang;
}

LocaleEnvironment LocaleEnvironment::FromProcess() {
    LocaleEnvironment environment{Environment("LC_ALL"), Environment("LC_MESSAGES"), Environment("LANG"), {}};
    environment.systemLang = LangOfFile("/etc/locale.conf");
    if (!environment.systemLang) {
        environment.systemLang = LangOfFile("/etc/default/locale");
    }
    if (!environment.systemLang) {
        environment.systemLang = environment.lang;
    }
    return environment;
}

void IcuCollator::Close::operator()(UCollator* collator) const {
    ucol_close(collator);
}

IcuCollator::IcuCollator(const std::string& icuLocale, DebugOutput& debug) {
    UErrorCode status = U_ZERO_ERROR;
    collator_.reset(ucol_open(icuLocale.c_str(), &status));
    if (U_SUCCESS(status) && collator_) {
        ucol_setStrength(collator_.get(), UCOL_TERTIARY);
        return;
    }
    collator_.reset();
    debug.Write("Locales: no collator for '" + icuLocale + "' (" + u_errorName(status) + "), texts sort by code point");
}

IcuCollator::~IcuCollator() = default;

IcuLocales::IcuLocales(const LocaleEnvironment& environment, DebugOutput& debug) {
    userDefault_ = LcidOfPosixName(FirstSet({&environment.lcAll, &environment.lcMessages, &environment.lang}));
    const std::string userName = IcuNameOf(userDefault_);
    for (const Lcid lcid : KnownLcids()) {
        Add(lcid, IcuNameOf(lcid), userName);
    }
    if (!table_.contains(userDefault_)) {
        Add(userDefault_, userName, userName);
    }
    userIsoLanguage_ = IsoLanguageOf(userName);
    systemDefault_ = LangIdOf(LcidOfPosixName(FirstSet({&environment.systemLang})));

    collator_ = std::make_unique<IcuCollator>(userName, debug);
}

IcuLocales::~IcuLocales() = default;

void IcuLocales::Add(Lcid lcid, const std::string& icuName, const std::string& displayLocale) {
    if (icuName.empty()) {
        return;
    }
    table_.emplace(lcid, Entry{NativeLanguageName(icuName), LocalizedLocaleName(icuName, displayLocale),
                               AbbreviatedCountry(icuName), AbbreviatedLanguage(lcid)});
}

std::vector<Lcid> IcuLocales::SystemLocales() const {
    std::vector<Lcid> locales;
    locales.reserve(table_.size());
    for (const auto& [lcid, entry] : table_) {
        locales.push_back(lcid);
    }
    return locales;
}

std::optional<std::string> IcuLocales::LocaleInfo(Lcid locale, LocaleInfoType type) const {
    const auto found = table_.find(locale);
    if (found == table_.end()) {
        return std::nullopt;
    }
    const Entry& entry = found->second;
    switch (type) {
        case LOCALE_ILANGUAGE:
            return LanguageIdText(LangIdOf(locale));
        case LOCALE_SLANGUAGE:
            return entry.localizedName;
        case LOCALE_SNATIVELANGNAME:
            return entry.nativeName;
        case LOCALE_SABBREVCTRYNAME:
            return entry.country;
        case LOCALE_SABBREVLANGNAME:
            return entry.abbreviatedLanguage;
        default:
            return std::nullopt;
    }
}

int IcuCollator::Compare(std::string_view a, std::string_view b) const {
    constexpr auto kMax = static_cast<std::size_t>(std::numeric_limits<int32_t>::max());
    if (!collator_ || a.size() > kMax || b.size() > kMax) {
        return CodePointOrder(a, b);
    }
    UErrorCode status = U_ZERO_ERROR;
    UCollationResult result = UCOL_EQUAL;
    {
        const std::lock_guard lock(mutex_);
        result = ucol_strcollUTF8(collator_.get(), a.data(), static_cast<int32_t>(a.size()), b.data(),
                                  static_cast<int32_t>(b.size()), &status);
    }
    if (U_FAILURE(status) || result == UCOL_EQUAL) {
        return CodePointOrder(a, b);
    }
    return result == UCOL_LESS ? -1 : 1;
}

}  // namespace duruz::platform
