// zo-lang-editor: the translation table editor in a desktop window.
//
//   zo-lang-editor [--file PATH] [--add-language ID] [--add-const-text TEXT] [--save]
//                  [--open-langs-list] [--screenshot PNG]
//
// Without --file it edits "zo.local" beside the executable. The steps run in the order given,
// once the window shows; --screenshot then draws the window into a PNG file and ends.
#include <gtkmm.h>

#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "EditorWindow.h"
#include "i18n/LanguageEditor.h"
#include "i18n/LanguageRuntime.h"
#include "i18n/LocaleTable.h"
#include "i18n/TvgLang.h"
#include "platform/Platform.h"

namespace {

using duruz::langeditor::ScriptStep;

constexpr std::string_view kUsage =
    "usage: zo-lang-editor [--file PATH] [--add-language ID] [--add-const-text TEXT] [--save] "
    "[--open-langs-list] [--screenshot PNG]\n";

struct Options {
    std::optional<std::string> file;
    std::vector<ScriptStep> steps;
    std::optional<std::string> screenshot;
};

// None on a usage error (already reported).
std::optional<Options> ParseOptions(const std::vector<std::string_view>& args) {
    Options options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        const bool takesValue =
            arg == "--file" || arg == "--add-language" || arg == "--add-const-text" || arg == "--screenshot";
        if (takesValue && i + 1 >= args.size()) {
            std::cerr << "zo-lang-editor: " << arg << " needs a value\n" << kUsage;
            return std::nullopt;
        }
        if (arg == "--file") {
            options.file = std::string(args[++i]);
        } else if (arg == "--add-language") {
            options.steps.push_back({ScriptStep::Kind::AddLanguage, std::string(args[++i])});
        } else if (arg == "--add-const-text") {
            options.steps.push_back({ScriptStep::Kind::AddConstText, std::string(args[++i])});
        } else if (arg == "--save") {
            options.steps.push_back({ScriptStep::Kind::Save, {}});
        } else if (arg == "--open-langs-list") {
            options.steps.push_back({ScriptStep::Kind::OpenLangsList, {}});
        } else if (arg == "--screenshot") {
            options.screenshot = std::string(args[++i]);
        } else {
            std::cerr << "zo-lang-editor: unknown option '" << arg << "'\n" << kUsage;
            return std::nullopt;
        }
    }
    return options;
}

int Run(const Options& options, char* program) {
    const auto platform = duruz::platform::CreatePlatform(duruz::platform::PlatformKindFromEnvironment());
    const duruz::i18n::TextCompare compare = duruz::i18n::LocaleCompare(*platform->locales);
    duruz::i18n::TLanguageRuntime runtime(compare);
    const std::string file = options.file.value_or(duruz::i18n::LanguageFileIn(platform->files->ExecutableFolder()));
    duruz::i18n::TLanguageEditorModel model(
        *platform->locales,
        std::make_unique<duruz::i18n::TvgLang>(*platform->files, *platform->debug, runtime, compare), file);

    // GTK sees no option of ours.
    int gtkArgc = 1;
    char* gtkArgv[] = {program, nullptr};
    char** gtkArgvPointer = gtkArgv;
    const Glib::RefPtr<Gtk::Application> app =
        Gtk::Application::create(gtkArgc, gtkArgvPointer, "org.duruz.zolangeditor", Gio::APPLICATION_NON_UNIQUE);
    duruz::langeditor::EditorWindow window(model);
    int status = 0;
    if (options.screenshot) {
        window.RunScript(options.steps, *options.screenshot, [&status, &app](int outcome) {
            status = outcome;
            app->quit();
        });
    } else if (!options.steps.empty()) {
        window.RunScript(options.steps, {}, [&status](int outcome) { status = outcome; });
    }
    const int appStatus = app->run(window);
    return status != 0 ? status : appStatus;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    const std::optional<Options> options = ParseOptions(args);
    if (!options) {
        return 2;
    }
    try {
        return Run(*options, argv[0]);
    } catch (const std::exception& error) {
        std::cerr << "zo-lang-editor: " << error.what() << '\n';
        return 1;
    }
}
