// Arbitrary bytes as a document for `duruzctl profile import`, laid over each kind of stored
// record: the import either refuses (no JSON, or an error naming a field, the record untouched) or
// yields a record that round-trips through show's JSON: what show prints of it reads back into
// the same bytes, and into any other record as the same document.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>

#include "profiles/FactoryDefaults.h"
#include "profiles/ProfileJson.h"

namespace {

using namespace duruz;

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

template <typename Record>
bool SameBytes(const Record& a, const Record& b) {
    const auto left = RecordBytes(a);
    const auto right = RecordBytes(b);
    return std::equal(left.begin(), left.end(), right.begin());
}

template <typename Record>
void Import(const ProfileJson& document, const Record& held) {
    auto record = std::make_unique<Record>(held);
    try {
        MergeJsonIntoRecord(document, *record);
    } catch (const ProfileJsonError&) {
        Check(SameBytes(*record, held));
        return;
    }
    // What show prints of the result, read back as import reads it.
    const ProfileJson shown = ProfileJson::parse(RecordToJson(*record).dump());
    auto again = std::make_unique<Record>(*record);
    MergeJsonIntoRecord(shown, *again);
    Check(SameBytes(*again, *record));
    auto other = std::make_unique<Record>();
    MergeJsonIntoRecord(shown, *other);
    Check(RecordToJson(*other) == shown);
}

// The records as a first start stores them, made once.
struct HeldRecords {
    HeldRecords() {
        WriteGameProfileDefaults(*Game, 2, 45000.5);
        WriteProfileSettingGroupDefaults(*Group, {"software\\software\\QVgmmouse", "QVProfile", "/home/u/QVProfile/"});
        WriteAllSettingInfoDefaults(*All);
    }
    std::unique_ptr<TMouseProfileInfo> Game = std::make_unique<TMouseProfileInfo>();
    std::unique_ptr<TProfileSettingGroup> Group = std::make_unique<TProfileSettingGroup>();
    std::unique_ptr<TALLGAMESINFO> All = std::make_unique<TALLGAMESINFO>();
    TMACROKEYINFO Macro{};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const HeldRecords held;
    const std::span<const std::uint8_t> bytes(data, size);
    ProfileJson document;
    try {
        document = ProfileJson::parse(bytes.begin(), bytes.end());
    } catch (const ProfileJson::exception&) {
        // What the import reports as no valid JSON: syntax, or a number no double holds.
        return 0;
    }
    Import(document, *held.Game);
    Import(document, *held.Group);
    Import(document, *held.All);
    Import(document, held.Macro);
    return 0;
}
