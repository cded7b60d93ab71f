#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "i18n/SortedLines.h"

namespace duruz::i18n {

// Something that shows translated texts and turns them over again when told (a scene of the UI
// toolkit). It calls TranslateText on its own texts: while the table is being dropped that turns
// translations back into originals.
class TTranslatedScene {
public:
    virtual ~TTranslatedScene() = default;
    // Should not throw; one that does stops the notification of the others (the runtime's state
    // stays sound).
    virtual void Retranslate() = 0;
};

// The state every text of the process is translated through: the current translation table, the
// reverse flag and the scenes to notify. The program owns one; all of it runs on the main thread.
class TLanguageRuntime {
public:
    explicit TLanguageRuntime(TextCompare compare = CodePointCompare);

    // Keeps the scene registered while the returned object lives; the scene must outlive it.
    class SceneRegistration {
    public:
        SceneRegistration(TLanguageRuntime& runtime, TTranslatedScene& scene);
        ~SceneRegistration();
        SceneRegistration(const SceneRegistration&) = delete;
        SceneRegistration& operator=(const SceneRegistration&) = delete;

    private:
        TLanguageRuntime& runtime_;
        TTranslatedScene& scene_;
    };
    [[nodiscard]] std::unique_ptr<SceneRegistration> RegisterScene(TTranslatedScene& scene);

    // The translation of the current table: the value of the first line whose name is the text
    // (while dropping: the name of the first line whose value is the text). The text itself when
    // it is empty, when there is no table, no such line or the found text is empty. Never fails.
    [[nodiscard]] std::string TranslateText(std::string_view text);

    // A sorted copy of the list becomes the current table and every scene is told; no list leaves
    // the current table as it is. Exceptions from a scene pass through.
    void SelectTable(const TSortedLines* list);
    // Tells every scene in reverse direction and discards the table; nothing when there is none.
    // The reverse flag is cleared also when a scene throws (the exception passes through).
    void DropTable();

    [[nodiscard]] bool HasTable() const { return current_.has_value(); }
    [[nodiscard]] bool Reverse() const { return reverse_; }

    // While collecting, every text that passes TranslateText is kept (once).
    void StartCollecting();
    // The texts collected since StartCollecting, sorted; collecting stops.
    [[nodiscard]] std::vector<std::string> StopCollecting();

    // Tells every scene registered when the call begins to re-translate its texts. Exceptions
    // from a scene pass through.
    void NotifyScenes();

private:
    TextCompare compare_;
    std::optional<TSortedLines> current_;
    bool reverse_ = false;
    std::vector<TTranslatedScene*> scenes_;  // not owned: registrations keep them
    std::optional<TSortedLines> collected_;
};

}  // namespace duruz::i18n
