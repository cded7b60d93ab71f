#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/DebugOutput.h"
#include "platform/Locales.h"

struct UCollator;

namespace duruz::platform {

// The locale settings that choose the defaults: the user's POSIX variables and the system's LANG.
// An empty value counts as unset.
struct LocaleEnvironment {
    std::optional<std::string> lcAll;
    std::optional<std::string> lcMessages;
    std::optional<std::string> lang;
    std::optional<std::string> systemLang;

    // The process's LC_ALL, LC_MESSAGES and LANG; the system's LANG from /etc/locale.conf or else
    // /etc/default/locale, the process's LANG when neither names one. Never fails.
    [[nodiscard]] static LocaleEnvironment FromProcess();
};

// The LANG assignment of a locale settings file ("LANG=de_DE.UTF-8", quotes allowed); none when
// the text has none.
[[nodiscard]] std::optional<std::string> LangOfLocaleSettings(std::string_view text);

// ICU's collation of a locale at tertiary strength (case-sensitive), ties broken by code point:
// Locales::Compare.
class IcuCollator {
public:
    // Never fails: when ICU cannot open a collator for the locale, Compare uses code-point order
    // and one line goes to debug.
    IcuCollator(const std::string& icuLocale, DebugOutput& debug);
    ~IcuCollator();
    IcuCollator(const IcuCollator&) = delete;
    IcuCollator& operator=(const IcuCollator&) = delete;

    [[nodiscard]] int Compare(std::string_view a, std::string_view b) const;

private:
    struct Close {
        void operator()(UCollator* collator) const;
    };

    std::unique_ptr<UCollator, Close> collator_;
    mutable std::mutex mutex_;  // one collator instance, callers on any thread
};

// The locales ICU knows that have a Windows locale identifier, their native language names
// (ICU's name of the language in the locale itself), their localized names (ICU's name of the
// whole locale in the user default's language, with the script where the language is written in
// several: "Chinese (Simplified, China)"), ISO 3166 three-letter country codes as
// abbreviated country names, and abbreviated language names from a table of the locales this
// program supports. The user default comes from LC_ALL, LC_MESSAGES or LANG, the first that is
// set; "C", "POSIX" or none of them gives en-US.
class IcuLocales final : public Locales {
public:
    // Never fails (see IcuCollator).
    IcuLocales(const LocaleEnvironment& environment, DebugOutput& debug);
    ~IcuLocales() override;
    IcuLocales(const IcuLocales&) = delete;
    IcuLocales& operator=(const IcuLocales&) = delete;

    [[nodiscard]] std::vector<Lcid> SystemLocales() const override;
    [[nodiscard]] std::optional<std::string> LocaleInfo(Lcid locale, LocaleInfoType type) const override;
    [[nodiscard]] Lcid UserDefaultLcid() const override { return userDefault_; }
    [[nodiscard]] std::string UserDefaultIsoLanguage() const override { return userIsoLanguage_; }
    [[nodiscard]] LangId SystemDefaultLangId() const override { return systemDefault_; }
    [[nodiscard]] int Compare(std::string_view a, std::string_view b) const override {
        return collator_->Compare(a, b);
    }

private:
    struct Entry {
        std::optional<std::string> nativeName;
        std::optional<std::string> localizedName;
        std::optional<std::string> country;
        std::optional<std::string> abbreviatedLanguage;
    };
    void Add(Lcid lcid, const std::string& icuName, const std::string& displayLocale);

    std::map<Lcid, Entry> table_;
    Lcid userDefault_ = LCID_EN_US;
    std::string userIsoLanguage_;
    LangId systemDefault_ = LangIdOf(LCID_EN_US);
    std::unique_ptr<IcuCollator> collator_;
};

}  // namespace duruz::platform
