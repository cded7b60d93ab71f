#include "profiles/ProfileJson.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/Text.h"

namespace duruz {

ProfileJsonError::ProfileJsonError(const std::string& field, const std::string& problem)
    : std::runtime_error((field.empty() ? "the document" : field) + " " + problem), field_(field) {}

namespace {

using Json = ProfileJson;

// One field of a record: how it is shown and how a JSON value is merged into it. Each record
// kind has one table of them, so both directions name the same fields.
template <typename Record>
struct Field {
    std::string_view Name;
    Json (*Show)(const Record& record);
    void (*Merge)(const Json& value, const std::string& path, Record& record);
    // The field is shown only where this answers true; always when null. It is read back either way.
    bool (*Shown)(const Record& record) = nullptr;
};

// The table of a record kind: specialised below, inner records before the records holding them.
template <typename Record>
const std::vector<Field<Record>>& FieldsOf();

template <typename Record>
Field<Record> ShownWhen(Field<Record> field, bool (*shown)(const Record&)) {
    field.Shown = shown;
    return field;
}

std::string ChildPath(const std::string& path, std::string_view name) {
    return path.empty() ? std::string(name) : path + "." + std::string(name);
}

std::string ElementPath(const std::string& path, std::size_t index) {
    return path + "[" + std::to_string(index) + "]";
}

ProfileJsonError WrongType(const std::string& path, std::string_view expected, const Json& value) {
    return ProfileJsonError(path, "must be " + std::string(expected) + ", not " + value.type_name());
}

// --- Numbers ------------------------------------------------------------------------------------

template <typename T>
Json NumberJson(T value) {
    return Json(value);
}

template <typename T>
ProfileJsonError OutOfRange(const std::string& path, const Json& value) {
    return ProfileJsonError(path, "is " + value.dump() + ", out of the field's range " +
                                      std::to_string(std::numeric_limits<T>::min()) + ".." +
                                      std::to_string(std::numeric_limits<T>::max()));
}

// A whole number within the field's type.
template <typename T>
T ReadNumber(const Json& value, const std::string& path) {
    if (!value.is_number()) {
        throw WrongType(path, "a number", value);
    }
    if (!value.is_number_integer()) {
        throw ProfileJsonError(path, "must be a whole number, not " + value.dump());
    }
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (!std::in_range<T>(number)) {
            throw OutOfRange<T>(path, value);
        }
        return static_cast<T>(number);
    }
    const auto number = value.get<std::int64_t>();
    if (!std::in_range<T>(number)) {
        throw OutOfRange<T>(path, value);
    }
    return static_cast<T>(number);
}

// A value that is no number (NaN, infinity) prints as null; null keeps the stored value.
Json RealJson(double value) {
    return std::isfinite(value) ? Json(value) : Json(nullptr);
}

void MergeReal(const Json& value, const std::string& path, double& field) {
    if (value.is_null()) {
        return;
    }
    if (!value.is_number()) {
        throw WrongType(path, "a number", value);
    }
    field = value.get<double>();
}

// --- Texts --------------------------------------------------------------------------------------

template <std::size_t Units>
void MergeText(const Json& value, const std::string& path, TUtf16Text<Units>& field) {
    if (!value.is_string()) {
        throw WrongType(path, "a string", value);
    }
    const auto& text = value.get_ref<const std::string&>();
    if (text == ReadText(field)) {
        return;  // unchanged: whatever the field holds after its terminator stays too
    }
    const std::u16string units = platform::Utf8ToUtf16(text);
    if (units.find(u'\0') != std::u16string::npos) {
        throw ProfileJsonError(path, "must not hold a NUL character");
    }
    if (units.size() > Units - 1) {
        throw ProfileJsonError(path, "is " + std::to_string(units.size()) +
                                         " UTF-16 code units long; the field holds " + std::to_string(Units - 1));
    }
    WriteText(field, text);
}

// --- Objects and arrays -------------------------------------------------------------------------

template <typename Record>
Json ObjectJson(const Record& record) {
    Json json = Json::object();
    for (const Field<Record>& field : FieldsOf<Record>()) {
        if (field.Shown == nullptr || field.Shown(record)) {
            json[std::string(field.Name)] = field.Show(record);
        }
    }
    return json;
}

template <typename Record>
void MergeObject(const Json& json, const std::string& path, Record& record) {
    if (!json.is_object()) {
        throw WrongType(path, "an object", json);
    }
    const std::vector<Field<Record>>& fields = FieldsOf<Record>();
    for (const auto& item : json.items()) {
        const std::string& key = item.key();
        const auto field =
            std::find_if(fields.begin(), fields.end(), [&key](const Field<Record>& f) { return f.Name == key; });
        if (field == fields.end()) {
            throw ProfileJsonError(ChildPath(path, key), "is not a field of this record");
        }
        field->Merge(item.value(), ChildPath(path, key), record);
    }
}

// An array to merge by index into a field of `capacity` elements.
void RequireArray(const Json& value, const std::string& path, std::size_t capacity) {
    if (!value.is_array()) {
        throw WrongType(path, "an array", value);
    }
    if (value.size() > capacity) {
        throw ProfileJsonError(
            path, "has " + std::to_string(value.size()) + " elements; the field holds " + std::to_string(capacity));
    }
}

template <typename Element, std::size_t Count>
Json ArrayJson(const Element (&elements)[Count], std::size_t shown = Count) {
    Json json = Json::array();
    for (std::size_t i = 0; i < std::min(shown, Count); ++i) {
        json.push_back(ObjectJson(elements[i]));
    }
    return json;
}

template <typename Element, std::size_t Count>
void MergeArray(const Json& value, const std::string& path, Element (&elements)[Count]) {
    RequireArray(value, path, Count);
    for (std::size_t i = 0; i < value.size(); ++i) {
        MergeObject(value[i], ElementPath(path, i), elements[i]);
    }
}

// Table entries by the member's name and kind. Members of packed records are read and assigned
// by value: a reference to one wider than a byte is not allowed.
#define DURUZ_NUMBER(R, M)                                                                                   \
    Field<R> {                                                                                               \
#M, [](const R& r) { return NumberJson(r.M); }, [](const Json& v, const std::string& p,              \
                                                           R& r) { r.M = ReadNumber<decltype(R::M)>(v, p); } \
    }
#define DURUZ_NUMBERS(R, M)                                                                 \
    Field<R> {                                                                              \
#M,                                                                                       \
            [](const R& r) {                                                                      \
                Json a = Json::array();                                                           \
                for (std::size_t i = 0; i < std::extent_v<decltype(R::M)>; ++i) {                 \
                    a.push_back(NumberJson(r.M[i]));                                              \
                }                                                                                 \
                return a;                                                                         \
            },                                                                                    \
            [](const Json& v, const std::string& p, R& r) {                                       \
                RequireArray(v, p, std::extent_v<decltype(R::M)>);                                \
                for (std::size_t i = 0; i < v.size(); ++i) {                                      \
                    r.M[i] = ReadNumber<std::remove_extent_t<decltype(R::M)>>(v[i], ElementPath(p, i)); \
                }                                                                                 \
            } \
    }
#define DURUZ_TEXT(R, M)                                                                            \
    Field<R> {                                                                                      \
#M, [](const R& r) { return Json(ReadText(r.M)); }, [](const Json& v, const std::string& p, \
                                                               R& r) { MergeText(v, p, r.M); }      \
    }
#define DURUZ_OBJECT(R, M)                                                                      \
    Field<R> {                                                                                  \
#M, [](const R& r) { return ObjectJson(r.M); }, [](const Json& v, const std::string& p, \
                                                           R& r) { MergeObject(v, p, r.M); }    \
    }
#define DURUZ_OBJECTS(R, M)                                                                    \
    Field<R> {                                                                                 \
#M, [](const R& r) { return ArrayJson(r.M); }, [](const Json& v, const std::string& p, \
                                                          R& r) { MergeArray(v, p, r.M); }     \
    }

// --- The tables ---------------------------------------------------------------------------------

template <>
const std::vector<Field<TCOMBOKEYINFO>>& FieldsOf<TCOMBOKEYINFO>() {
    using R = TCOMBOKEYINFO;
    static const std::vector<Field<R>> fields{DURUZ_NUMBER(R, nKeyValue1), DURUZ_NUMBER(R, nKey1Extended),
                                              DURUZ_NUMBER(R, nKeyValue2), DURUZ_NUMBER(R, nKey2Extended),
                                              DURUZ_NUMBER(R, nModifier),  DURUZ_TEXT(R, ComboKeyText)};
    return fields;
}

template <std::uint8_t Type>
bool IsFunctionType(const TBUTTONFUNCINFO& entry) {
    return entry.FunctionType == Type;
}

constexpr std::uint32_t kReportMaskMax = 0xFFFFFF;

Json ReportMaskJson(const TBUTTONFUNCINFO& entry) {
    return Json(
        static_cast<std::uint32_t>(entry.ReportMask[0] | (entry.ReportMask[1] << 8) | (entry.ReportMask[2] << 16)));
}

void MergeReportMask(const Json& value, const std::string& path, TBUTTONFUNCINFO& entry) {
    const auto mask = ReadNumber<std::uint32_t>(value, path);
    if (mask > kReportMaskMax) {
        throw ProfileJsonError(
            path, "is " + value.dump() + ", out of the field's range 0.." + std::to_string(kReportMaskMax));
    }
    for (std::size_t i = 0; i < std::size(entry.ReportMask); ++i) {
        entry.ReportMask[i] = static_cast<std::uint8_t>(mask >> (8 * i));
    }
}

// An entry with the part of its function data that its FunctionType selects.
template <>
const std::vector<Field<TBUTTONFUNCINFO>>& FieldsOf<TBUTTONFUNCINFO>() {
    using R = TBUTTONFUNCINFO;
    static const std::vector<Field<R>> fields{
        DURUZ_NUMBER(R, ButtonIndex),
        DURUZ_NUMBER(R, FunctionIndex),
        DURUZ_NUMBER(R, FunctionType),
        DURUZ_NUMBER(R, DeviceFunction),
        DURUZ_NUMBER(R, FunctionID),
        DURUZ_NUMBER(R, FunctionParam),
        ShownWhen(DURUZ_NUMBER(R, KeyCode), IsFunctionType<kFunctionTypeSingleKey>),
        ShownWhen(DURUZ_NUMBER(R, KeyFlags), IsFunctionType<kFunctionTypeSingleKey>),
        ShownWhen(DURUZ_OBJECT(R, ComboKey), IsFunctionType<kFunctionTypeComboKey>),
        ShownWhen(DURUZ_NUMBER(R, MediaKeyLow), IsFunctionType<kFunctionTypeMediaKey>),
        ShownWhen(DURUZ_NUMBER(R, MediaKeyHigh), IsFunctionType<kFunctionTypeMediaKey>),
        ShownWhen(DURUZ_NUMBER(R, MacroIndex), IsFunctionType<kFunctionTypeMacro>),
        Field<R>{"ReportMask", ReportMaskJson, MergeReportMask, IsFunctionType<kFunctionTypeReportBit>},
    };
    return fields;
}

template <>
const std::vector<Field<TLEDCONFIG>>& FieldsOf<TLEDCONFIG>() {
    using Led = TLEDCONFIG;
    static const std::vector<Field<Led>> fields{DURUZ_NUMBER(Led, R),
                                                DURUZ_NUMBER(Led, G),
                                                DURUZ_NUMBER(Led, B),
                                                DURUZ_NUMBER(Led, BRIGHT_LEVEL),
                                                DURUZ_NUMBER(Led, BREATH_SPEED),
                                                DURUZ_NUMBER(Led, LIGHT_MODE)};
    return fields;
}

template <>
const std::vector<Field<TCPISTATE>>& FieldsOf<TCPISTATE>() {
    using R = TCPISTATE;
    static const std::vector<Field<R>> fields{DURUZ_NUMBER(R, X), DURUZ_NUMBER(R, Y), DURUZ_NUMBER(R, Enabled)};
    return fields;
}

template <>
const std::vector<Field<TSENSORLIFT>>& FieldsOf<TSENSORLIFT>() {
    using R = TSENSORLIFT;
    static const std::vector<Field<R>> fields{DURUZ_NUMBER(R, SensorLift)};
    return fields;
}

template <>
const std::vector<Field<TMOUSECONFIGINFO>>& FieldsOf<TMOUSECONFIGINFO>() {
    using R = TMOUSECONFIGINFO;
    static const std::vector<Field<R>> fields{
        DURUZ_OBJECTS(R, ButtonFuncInfo),
        DURUZ_OBJECTS(R, VWheelButtonFuncInfo),
        DURUZ_OBJECTS(R, HWheelButtonFuncInfo),
        DURUZ_NUMBER(R, VWheelType),
        DURUZ_NUMBER(R, HWheelType),
        DURUZ_NUMBER(R, VWheelSpeed),
        DURUZ_NUMBER(R, HWheelSpeed),
        DURUZ_NUMBER(R, DoubleClickSpeed),
        DURUZ_NUMBER(R, PointerSpeed),
        DURUZ_NUMBER(R, PointerAcceleration),
        DURUZ_NUMBER(R, UseSystemPointerSpeedSetting),
        DURUZ_NUMBER(R, ReportRate),
        DURUZ_NUMBER(R, CurrentCPIIndex),
        DURUZ_NUMBER(R, CurrentCPIX),
        DURUZ_NUMBER(R, CurrentCPIY),
        DURUZ_NUMBER(R, MinCPI),
        DURUZ_NUMBER(R, MaxCPI),
        DURUZ_NUMBERS(R, UseDiffentXY),
        DURUZ_NUMBER(R, UseCPIOnScreenFlyShow),
        DURUZ_OBJECTS(R, CPIState),
        DURUZ_NUMBER(R, CPILevel),
        DURUZ_NUMBER(R, AutoSwitchProfileWhenAppRun),
        DURUZ_OBJECT(R, LEDConfig),
        DURUZ_OBJECTS(R, LIGHTS),
        DURUZ_OBJECT(R, Sensorlift),
        DURUZ_NUMBER(R, ButtonCount),
        DURUZ_NUMBER(R, FireKeySpeed),
        DURUZ_NUMBER(R, FireKeyCount),
    };
    return fields;
}

template <>
const std::vector<Field<TMACROKEYINFO>>& FieldsOf<TMACROKEYINFO>() {
    using R = TMACROKEYINFO;
    static const std::vector<Field<R>> fields{
        DURUZ_NUMBER(R, MacroListCount), DURUZ_NUMBER(R, nAutoAddDelay), DURUZ_NUMBER(R, nLoopRunWhenPressed),
        DURUZ_NUMBER(R, nLoopCount),     DURUZ_NUMBER(R, nMacroIndex),   DURUZ_NUMBER(R, MacroUse),
        DURUZ_TEXT(R, szMacroName),      DURUZ_NUMBER(R, Version),       DURUZ_NUMBER(R, HaveErrors),
        DURUZ_NUMBER(R, ErrorCount),
    };
    return fields;
}

// The macros in use are shown; all of them can be read back.
template <>
const std::vector<Field<TMACROKEYINFOLIST>>& FieldsOf<TMACROKEYINFOLIST>() {
    using R = TMACROKEYINFOLIST;
    static const std::vector<Field<R>> fields{
        DURUZ_NUMBER(R, nMacroInfoCount),
        Field<R>{"MacroInfos", [](const R& r) { return ArrayJson(r.MacroInfos, r.nMacroInfoCount); },
                 [](const Json& v, const std::string& p, R& r) { MergeArray(v, p, r.MacroInfos); }},
    };
    return fields;
}

template <>
const std::vector<Field<TMACROINFOLIST_TO_DEVICE>>& FieldsOf<TMACROINFOLIST_TO_DEVICE>() {
    using R = TMACROINFOLIST_TO_DEVICE;
    static const std::vector<Field<R>> fields{DURUZ_NUMBER(R, nMacroInfoCount)};
    return fields;
}

template <>
const std::vector<Field<TProfileHeader>>& FieldsOf<TProfileHeader>() {
    using R = TProfileHeader;
    static const std::vector<Field<R>> fields{
        DURUZ_NUMBER(R, FFileVersion),
        Field<R>{"FProfileUID", [](const R& r) { return RealJson(r.FProfileUID.DoubleData); },
                 [](const Json& v, const std::string& p, R& r) {
                     double uid = r.FProfileUID.DoubleData;
                     MergeReal(v, p, uid);
                     r.FProfileUID.DoubleData = uid;
                 }},
    };
    return fields;
}

template <>
const std::vector<Field<TMouseProfileInfo>>& FieldsOf<TMouseProfileInfo>() {
    using R = TMouseProfileInfo;
    static const std::vector<Field<R>> fields{DURUZ_OBJECT(R, ProfileHeader), DURUZ_OBJECT(R, ConfigInfo),
                                              DURUZ_OBJECT(R, MacroKeyInfoList), DURUZ_OBJECT(R, MacroInfoToDevice)};
    return fields;
}

template <>
const std::vector<Field<TProfileSetting>>& FieldsOf<TProfileSetting>() {
    using R = TProfileSetting;
    static const std::vector<Field<R>> fields{DURUZ_NUMBER(R, ProfileFlag),  DURUZ_TEXT(R, FileFolder),
                                              DURUZ_TEXT(R, RegistryFolder), DURUZ_TEXT(R, FileName),
                                              DURUZ_TEXT(R, MacroFolder),    DURUZ_NUMBER(R, StorageKind)};
    return fields;
}

template <>
const std::vector<Field<TProfileSettingGroup>>& FieldsOf<TProfileSettingGroup>() {
    using R = TProfileSettingGroup;
    static const std::vector<Field<R>> fields{DURUZ_NUMBER(R, CurrentProfileGroup),
                                              DURUZ_NUMBERS(R, ProfileIndexOfProfileGroup),
                                              DURUZ_OBJECTS(R, ProfileSettingList)};
    return fields;
}

template <>
const std::vector<Field<TALLGAMESINFO>>& FieldsOf<TALLGAMESINFO>() {
    using R = TALLGAMESINFO;
    static const std::vector<Field<R>> fields{DURUZ_OBJECTS(R, Allgameset), DURUZ_NUMBER(R, CurrentGame),
                                              DURUZ_NUMBER(R, CurrentLanguage)};
    return fields;
}

#undef DURUZ_NUMBER
#undef DURUZ_NUMBERS
#undef DURUZ_TEXT
#undef DURUZ_OBJECT
#undef DURUZ_OBJECTS

// Merges into a copy, so a refused document leaves the record as it was.
template <typename Record>
void MergeWhole(const Json& json, Record& record) {
    auto merged = std::make_unique<Record>(record);
    MergeObject(json, "", *merged);
    record = *merged;
}

}  // namespace

ProfileJson RecordToJson(const TMouseProfileInfo& record) {
    return ObjectJson(record);
}

ProfileJson RecordToJson(const TALLGAMESINFO& record) {
    return ObjectJson(record);
}

ProfileJson RecordToJson(const TProfileSettingGroup& record) {
    return ObjectJson(record);
}

ProfileJson RecordToJson(const TMACROKEYINFO& record) {
    return ObjectJson(record);
}

void MergeJsonIntoRecord(const ProfileJson& json, TMouseProfileInfo& record) {
    MergeWhole(json, record);
}

void MergeJsonIntoRecord(const ProfileJson& json, TALLGAMESINFO& record) {
    MergeWhole(json, record);
}

void MergeJsonIntoRecord(const ProfileJson& json, TProfileSettingGroup& record) {
    MergeWhole(json, record);
}

void MergeJsonIntoRecord(const ProfileJson& json, TMACROKEYINFO& record) {
    MergeWhole(json, record);
}

}  // namespace duruz
