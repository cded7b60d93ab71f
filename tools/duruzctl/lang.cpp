// duruzctl lang: the language table the monitor translates its texts through, loaded as the
// monitor loads it ("zo.local" beside the program, then the built-in table), and language files.
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "VerbGroup.h"
#include "app/lang/MonitorLanguageTable.h"
#include "i18n/LanguageForms.h"
#include "i18n/LanguageRuntime.h"
#include "i18n/LanguageStream.h"
#include "i18n/LocaleTable.h"
#include "i18n/TzoLanguage.h"
#include "platform/HexText.h"
#include "platform/Platform.h"

namespace duruz::ctl {
namespace {

constexpr std::string_view kUsage =
    "  lang list                     the languages of the table in effect (\"zo.local\" beside the\n"
    "                                program first, then the built-in table), one line each:\n"
    "                                identifier, line count and, for a locale's language identifier\n"
    "                                (\"0804\"), the language's native name\n"
    "  lang translate TEXT --lang ID print TEXT as language ID shows it (\"en\": the original);\n"
    "                                when no language is ID, print TEXT unchanged and fail\n"
    "  lang dump FILE                a language file as text: its original texts, then each language\n"
    "                                with its identifier and lines, all quoted; fails for anything\n"
    "                                but a regular file\n"
    "  lang write FILE               write the table in effect as a language file\n";

// The table in effect, loaded as the monitor's language component loads it: "zo.local" when the
// component is made, then the form's built-in table. The platform, declared first, outlives it.
struct EffectiveTable {
    std::unique_ptr<platform::Platform> platform = platform::CreatePlatform(platform::PlatformKindFromEnvironment());
    i18n::TLanguageRuntime runtime{i18n::LocaleCompare(*platform->locales)};
    i18n::TLanguageForms forms;
    i18n::TzoLanguage lang{{*platform->files, *platform->debug, *platform->locales, runtime, forms}, nullptr};

    EffectiveTable() { lang.ReadStoredTable(MonitorLanguageTableStream()); }
};

// A text in double quotes, so leading and trailing spaces show; quotes, backslashes and control
// characters are escaped.
std::string Quoted(std::string_view text) {
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            quoted += "\\x" + platform::HexNumber(static_cast<unsigned char>(c), 2);
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}

std::string TakeOnePath(std::vector<std::string>& args, std::string_view verb) {
    if (args.empty()) {
        throw UsageError(std::string(verb) + " needs a FILE");
    }
    std::string path = args.front();
    args.erase(args.begin());
    RequireNoMoreArguments(args);
    return path;
}

int List(std::vector<std::string>& args) {
    RequireNoMoreArguments(args);
    const EffectiveTable table;
    for (const i18n::TLanguage& language : table.lang.Resources()) {
        std::cout << language.ShortID << " " << language.List.Count();
        const std::string name = table.lang.GetLanguageLongNameByShortID(language.ShortID);
        if (!name.empty()) {
            std::cout << " " << name;
        }
        std::cout << "\n";
    }
    return 0;
}

int Translate(std::vector<std::string>& args) {
    const auto id = TakeOption(args, "--lang");
    if (!id) {
        throw UsageError("translate needs --lang ID");
    }
    if (args.size() != 1) {
        throw UsageError("translate needs one TEXT");
    }
    const std::string& text = args.front();
    EffectiveTable table;
    // The monitor would keep its current table; here there is none, so the text shows as it is.
    if (*id != "en" && table.lang.GetLanguageIndexByShortID(*id) < 0) {
        std::cout << text << "\n";
        std::cerr << "duruzctl lang: the table in effect has no language '" << *id << "'\n";
        return 1;
    }
    table.lang.SetLang(*id);
    std::cout << table.runtime.TranslateText(text) << "\n";
    return 0;
}

void PrintLines(std::string_view heading, const std::vector<std::string>& lines) {
    std::cout << heading << " " << lines.size() << "\n";
    for (const std::string& line : lines) {
        std::cout << "  " << Quoted(line) << "\n";
    }
}

int Dump(std::vector<std::string>& args) {
    const std::string path = TakeOnePath(args, "dump");
    const auto platform = platform::CreatePlatform(platform::PlatformKindFromEnvironment());
    if (!platform->files->FileExists(path)) {
        throw Failure("'" + path + "' is no regular file");
    }
    const std::vector<std::uint8_t> bytes = platform->files->ReadFile(path);
    const i18n::LanguageStreamRead read = i18n::ReadLanguageStream(bytes);
    // In the file's order: the dump shows the file, not a table sorted from it.
    PrintLines("originals", read.Content.Originals);
    for (const i18n::StreamLanguage& language : read.Content.Languages) {
        PrintLines("language " + Quoted(language.ShortID), language.Lines);
    }
    if (read.Consumed < bytes.size() && read.Fault.empty()) {
        std::cerr << "duruzctl lang: " << bytes.size() - read.Consumed << " byte(s) after the table ignored\n";
    }
    if (!read.Fault.empty()) {
        throw Failure("'" + path + "': " + read.Fault);
    }
    return 0;
}

int Write(std::vector<std::string>& args) {
    const std::string path = TakeOnePath(args, "write");
    const EffectiveTable table;
    table.lang.SaveToFile(path);
    return 0;
}

int Run(std::span<const std::string> arguments) {
    return DispatchVerb(arguments, {{"list", List}, {"translate", Translate}, {"dump", Dump}, {"write", Write}});
}

const RegisterVerbGroup kRegistration({"lang", kUsage, Run});

}  // namespace
}  // namespace duruz::ctl
