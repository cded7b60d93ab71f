#pragma once

// The JSON form of the stored records: what `duruzctl profile show` prints and `import` reads.
// Keys are the records' field names in the records' order. Fields carried as opaque bytes are left
// out, and so is the part of a function entry's data that its FunctionType does not select (it is
// still read back when given), and the macros past nMacroInfoCount.
//
// Reading merges: a field present replaces the record's, a field absent keeps it, so a document
// printed, edited and read back changes exactly what was edited. Arrays merge by index: element i
// replaces element i (an object element field by field, `{}` keeps it), elements past the end of
// a shorter array keep theirs, an array longer than its field is refused. Numbers must be whole
// and within the field's type; texts fit the field (in UTF-16 code units, leaving room for the
// terminator); a real that is null (as a value that is no number prints) keeps the stored one.

#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "profiles/ProfileRecords.h"

namespace duruz {

// Keeps the order of the keys as the records lay out their fields.
using ProfileJson = nlohmann::ordered_json;

// A document that does not fit a record, naming the field by its path ("ConfigInfo.CPIState[2].X").
class ProfileJsonError : public std::runtime_error {
public:
    ProfileJsonError(const std::string& field, const std::string& problem);
    [[nodiscard]] const std::string& Field() const { return field_; }

private:
    std::string field_;
};

[[nodiscard]] ProfileJson RecordToJson(const TMouseProfileInfo& record);
[[nodiscard]] ProfileJson RecordToJson(const TALLGAMESINFO& record);
[[nodiscard]] ProfileJson RecordToJson(const TProfileSettingGroup& record);
[[nodiscard]] ProfileJson RecordToJson(const TMACROKEYINFO& record);

// Merges the document into the record; on a ProfileJsonError the record is left as it was.
void MergeJsonIntoRecord(const ProfileJson& json, TMouseProfileInfo& record);
void MergeJsonIntoRecord(const ProfileJson& json, TALLGAMESINFO& record);
void MergeJsonIntoRecord(const ProfileJson& json, TProfileSettingGroup& record);
void MergeJsonIntoRecord(const ProfileJson& json, TMACROKEYINFO& record);

}  // namespace duruz
