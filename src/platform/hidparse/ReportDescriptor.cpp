#include "platform/hidparse/ReportDescriptor.h"

#include <algorithm>
#include <string_view>
#include <utility>

namespace duruz::platform::hid {
namespace {

enum class ItemType : std::uint8_t { Main = 0, Global = 1, Local = 2, Reserved = 3 };

namespace MainTag {
constexpr std::uint8_t Input = 0x8;
constexpr std::uint8_t Output = 0x9;
constexpr std::uint8_t Collection = 0xA;
constexpr std::uint8_t Feature = 0xB;
constexpr std::uint8_t EndCollection = 0xC;
}  // namespace MainTag

namespace GlobalTag {
constexpr std::uint8_t UsagePage = 0x0;
constexpr std::uint8_t LogicalMinimum = 0x1;
constexpr std::uint8_t LogicalMaximum = 0x2;
constexpr std::uint8_t ReportSize = 0x7;
constexpr std::uint8_t ReportID = 0x8;
constexpr std::uint8_t ReportCount = 0x9;
constexpr std::uint8_t Push = 0xA;
constexpr std::uint8_t Pop = 0xB;
}  // namespace GlobalTag

namespace LocalTag {
constexpr std::uint8_t Usage = 0x0;
constexpr std::uint8_t UsageMinimum = 0x1;
constexpr std::uint8_t UsageMaximum = 0x2;
constexpr std::uint8_t Delimiter = 0xA;
}  // namespace LocalTag

constexpr std::uint8_t kLongItemPrefix = 0xFE;
constexpr std::uint8_t kLastDefinedGlobalTag = GlobalTag::Pop;
constexpr std::uint8_t kLastDefinedLocalTag = LocalTag::Delimiter;
constexpr std::uint8_t kUndefinedLocalTag = 0x6;  // between Designator Maximum and String Index
constexpr std::size_t kSkippedItemsNamed = 4;     // in the debug line; the rest are counted
constexpr std::uint32_t kMainConstant = 0x01;
constexpr std::uint32_t kMainVariable = 0x02;
constexpr std::uint64_t kMaxReportBits = (kMaxReportByteLength - 1) * 8;
constexpr std::size_t kReportIDCount = 256;

struct Item {
    std::uint8_t Prefix = 0;  // the item's first byte, as written
    ItemType Type = ItemType::Main;
    std::uint8_t Tag = 0;
    std::uint8_t Size = 0;   // data bytes: 0, 1, 2 or 4
    std::uint32_t Data = 0;  // little-endian, zero-extended
};

std::int64_t SignExtend(std::uint32_t raw, std::uint8_t size) {
    switch (size) {
        case 1:
            return static_cast<std::int8_t>(raw & 0xFFU);
        case 2:
            return static_cast<std::int16_t>(raw & 0xFFFFU);
        case 4:
            return static_cast<std::int32_t>(raw);
        default:
            return 0;
    }
}

struct GlobalState {
    USAGE UsagePage = 0;
    std::uint32_t LogicalMinimumRaw = 0;
    std::uint8_t LogicalMinimumSize = 0;
    std::uint32_t LogicalMaximumRaw = 0;
    std::uint8_t LogicalMaximumSize = 0;
    std::uint32_t ReportSize = 0;
    std::uint32_t ReportCount = 0;
    std::uint8_t ReportID = 0;  // 0: none set (0 is not a valid ID)

    std::int64_t LogicalMinimum() const { return SignExtend(LogicalMinimumRaw, LogicalMinimumSize); }
    // The maximum is read as unsigned when the minimum is not negative: descriptors commonly write
    // 255 as the single byte 0xFF.
    std::int64_t LogicalMaximum() const {
        return LogicalMinimum() < 0 ? SignExtend(LogicalMaximumRaw, LogicalMaximumSize) : LogicalMaximumRaw;
    }
};

// A usage as written: a 4-byte usage carries its own page in the high half, a shorter one takes the
// usage page in force at the main item.
struct WrittenUsage {
    std::uint32_t Value = 0;
    bool Extended = false;
};

struct WrittenRange {
    WrittenUsage First;
    WrittenUsage Last;
};

struct LocalState {
    std::vector<WrittenRange> Usages;
    std::optional<WrittenUsage> Minimum;
    std::optional<WrittenUsage> Maximum;
    bool InDelimiter = false;
    bool DelimiterSetTaken = false;  // only the first usage of a delimited set counts
};

// A collection being built, with what only the parser needs.
struct CollectionBuild {
    TopLevelCollection Collection;
    std::array<std::uint64_t, kReportTypeCount> ButtonSlots{};
};

enum class IdMode : std::uint8_t { Unknown, Without, With };

class Parser {
public:
    explicit Parser(std::span<const std::uint8_t> descriptor) : input_(descriptor) {}

    ParseResult Run() {
        if (!Check()) {
            return {std::nullopt, error_};
        }
        return {Finish(), {}};
    }

private:
    bool Fail(std::string reason) {
        error_ = {itemOffset_, std::move(reason)};
        return false;
    }

    bool Check() {
        if (input_.empty()) {
            return Fail("empty descriptor");
        }
        if (input_.size() > kMaxDescriptorBytes) {
            return Fail("descriptor longer than 65535 bytes");
        }
        while (pos_ < input_.size()) {
            itemOffset_ = pos_;
            Item item;
            bool isLongItem = false;
            if (!ReadItem(item, isLongItem)) {
                return false;
            }
            if (!isLongItem && !OnItem(item)) {
                return false;
            }
        }
        itemOffset_ = input_.size();
        if (depth_ != 0) {
            return Fail("collection not closed");
        }
        if (collections_.empty()) {
            return Fail("no top-level collection");
        }
        return true;
    }

    bool ReadItem(Item& item, bool& isLongItem) {
        const std::uint8_t prefix = input_[pos_];
        const std::size_t left = input_.size() - pos_ - 1;
        if (prefix == kLongItemPrefix) {
            // Long items carry no meaning for reports; skip them whole.
            if (left < 2 || left - 2 < input_[pos_ + 1]) {
                return Fail("long item truncated");
            }
            pos_ += 3 + input_[pos_ + 1];
            isLongItem = true;
            return true;
        }
        item.Prefix = prefix;
        const std::uint8_t sizeCode = prefix & 0x03U;
        item.Size = sizeCode == 3 ? 4 : sizeCode;
        item.Type = static_cast<ItemType>((prefix >> 2) & 0x03U);
        item.Tag = static_cast<std::uint8_t>(prefix >> 4);
        if (left < item.Size) {
            return Fail("item truncated");
        }
        item.Data = 0;
        for (std::uint8_t i = 0; i < item.Size; ++i) {
            item.Data |= static_cast<std::uint32_t>(input_[pos_ + 1 + i]) << (8 * i);
        }
        pos_ += 1 + item.Size;
        return true;
    }

    bool OnItem(const Item& item) {
        switch (item.Type) {
            case ItemType::Main:
                return OnMain(item);
            case ItemType::Global:
                return OnGlobal(item);
            case ItemType::Local:
                return OnLocal(item);
            case ItemType::Reserved:
                break;
        }
        Skip(item, "reserved item");
        return true;
    }

    // The kernel passes over what it does not know, and so does this parser; the caller hears of it.
    void Skip(const Item& item, std::string_view what) {
        skipped_.push_back({itemOffset_, std::string(what) + " 0x" + HexByte(item.Prefix)});
    }

    static std::string HexByte(std::uint8_t value) {
        constexpr char kDigits[] = "0123456789ABCDEF";
        return {kDigits[value >> 4], kDigits[value & 0x0FU]};
    }

    bool OnMain(const Item& item) {
        bool ok = false;
        switch (item.Tag) {
            case MainTag::Input:
                ok = OnDataItem(ReportType::Input, item.Data);
                break;
            case MainTag::Output:
                ok = OnDataItem(ReportType::Output, item.Data);
                break;
            case MainTag::Feature:
                ok = OnDataItem(ReportType::Feature, item.Data);
                break;
            case MainTag::Collection:
                ok = OnCollection();
                break;
            case MainTag::EndCollection:
                ok = OnEndCollection();
                break;
            default:
                Skip(item, "unknown main item");
                ok = true;
                break;
        }
        locals_ = {};
        return ok;
    }

    bool OnGlobal(const Item& item) {
        switch (item.Tag) {
            case GlobalTag::UsagePage:
                if (item.Data > 0xFFFFU) {
                    return Fail("usage page wider than 16 bits");
                }
                globals_.UsagePage = static_cast<USAGE>(item.Data);
                return true;
            case GlobalTag::LogicalMinimum:
                globals_.LogicalMinimumRaw = item.Data;
                globals_.LogicalMinimumSize = item.Size;
                return true;
            case GlobalTag::LogicalMaximum:
                globals_.LogicalMaximumRaw = item.Data;
                globals_.LogicalMaximumSize = item.Size;
                return true;
            case GlobalTag::ReportSize:
                globals_.ReportSize = item.Data;
                return true;
            case GlobalTag::ReportCount:
                globals_.ReportCount = item.Data;
                return true;
            case GlobalTag::ReportID:
                if (item.Data == 0 || item.Data >= kReportIDCount) {
                    return Fail("report ID out of range");
                }
                globals_.ReportID = static_cast<std::uint8_t>(item.Data);
                return true;
            case GlobalTag::Push:
                if (globalStack_.size() >= kMaxPushDepth) {
                    return Fail("Push nested too deeply");
                }
                globalStack_.push_back(globals_);
                return true;
            case GlobalTag::Pop:
                if (globalStack_.empty()) {
                    return Fail("Pop without Push");
                }
                globals_ = globalStack_.back();
                globalStack_.pop_back();
                return true;
            default:
                // Physical range and unit do not change where or what a report holds.
                if (item.Tag > kLastDefinedGlobalTag) {
                    Skip(item, "unknown global item");
                }
                return true;
        }
    }

    bool OnLocal(const Item& item) {
        const WrittenUsage usage{item.Data, item.Size == 4};
        switch (item.Tag) {
            case LocalTag::Usage:
                return AddUsageRange({usage, usage});
            case LocalTag::UsageMinimum:
                if (locals_.InDelimiter && locals_.DelimiterSetTaken) {
                    return true;
                }
                locals_.Minimum = usage;
                return CompleteRange();
            case LocalTag::UsageMaximum:
                if (locals_.InDelimiter && locals_.DelimiterSetTaken) {
                    return true;
                }
                locals_.Maximum = usage;
                return CompleteRange();
            case LocalTag::Delimiter:
                return OnDelimiter(item.Data);
            default:
                // Designators and strings name nothing a report carries.
                if (item.Tag == kUndefinedLocalTag || item.Tag > kLastDefinedLocalTag) {
                    Skip(item, "unknown local item");
                }
                return true;
        }
    }

    bool AddUsageRange(const WrittenRange& range) {
        if (locals_.InDelimiter) {
            if (locals_.DelimiterSetTaken) {
                return true;
            }
            locals_.DelimiterSetTaken = true;
        }
        if (locals_.Usages.size() >= kMaxLocalUsages) {
            return Fail("too many usages for one item");
        }
        locals_.Usages.push_back(range);
        return true;
    }

    bool CompleteRange() {
        if (!locals_.Minimum || !locals_.Maximum) {
            return true;
        }
        const WrittenRange range{*locals_.Minimum, *locals_.Maximum};
        locals_.Minimum.reset();
        locals_.Maximum.reset();
        return AddUsageRange(range);
    }

    bool OnDelimiter(std::uint32_t data) {
        if (data == 1) {
            if (locals_.InDelimiter) {
                return Fail("nested delimiter");
            }
            locals_.InDelimiter = true;
            locals_.DelimiterSetTaken = false;
            return true;
        }
        if (data == 0) {
            if (!locals_.InDelimiter) {
                return Fail("delimiter closed without being opened");
            }
            locals_.InDelimiter = false;
            return true;
        }
        return Fail("bad delimiter");
    }

    // The usages of the pending main item with their pages settled.
    bool ResolveUsages(std::vector<UsageRange>& out) {
        if (locals_.InDelimiter) {
            return Fail("delimiter not closed");
        }
        if (locals_.Minimum) {
            return Fail("Usage Minimum without Usage Maximum");
        }
        if (locals_.Maximum) {
            return Fail("Usage Maximum without Usage Minimum");
        }
        out.clear();
        out.reserve(locals_.Usages.size());
        for (const WrittenRange& written : locals_.Usages) {
            const USAGE firstPage = PageOf(written.First);
            const USAGE lastPage = PageOf(written.Last);
            if (firstPage != lastPage) {
                return Fail("usage range spans two usage pages");
            }
            const auto first = static_cast<USAGE>(written.First.Value & 0xFFFFU);
            const auto last = static_cast<USAGE>(written.Last.Value & 0xFFFFU);
            if (first > last) {
                return Fail("Usage Minimum above Usage Maximum");
            }
            out.push_back({firstPage, first, last});
        }
        return true;
    }

    USAGE PageOf(const WrittenUsage& usage) const {
        return usage.Extended ? static_cast<USAGE>(usage.Value >> 16) : globals_.UsagePage;
    }

    bool OnCollection() {
        if (depth_ >= kMaxCollectionDepth) {
            return Fail("collections nested too deeply");
        }
        if (++collectionCount_ > kMaxCollections) {
            return Fail("too many collections");
        }
        std::vector<UsageRange> usages;
        if (!ResolveUsages(usages)) {
            return false;
        }
        // Any type of collection at the top is an interface: the operating systems take physical or
        // vendor-typed ones there as well as application collections.
        if (depth_ == 0) {
            if (collections_.size() >= kMaxTopLevelCollections) {
                return Fail("too many top-level collections");
            }
            CollectionBuild build;
            build.Collection.UsagePage = usages.empty() ? globals_.UsagePage : usages.front().UsagePage;
            build.Collection.Usage = usages.empty() ? USAGE{0} : usages.front().First;
            collections_.push_back(std::move(build));
        }
        ++depth_;
        return true;
    }

    bool OnEndCollection() {
        if (depth_ == 0) {
            return Fail("End Collection without Collection");
        }
        --depth_;
        return true;
    }

    bool OnDataItem(ReportType type, std::uint32_t flags) {
        if (depth_ == 0) {
            return Fail("data item outside any collection");
        }
        std::vector<UsageRange> usages;
        if (!ResolveUsages(usages)) {
            return false;
        }
        if (!CheckIdMode()) {
            return false;
        }
        const std::uint8_t id = globals_.ReportID;
        const auto typeIndex = static_cast<std::size_t>(type);
        const auto current = static_cast<int>(collections_.size() - 1);
        int& owner = owner_[typeIndex][id];
        if (owner < 0) {
            owner = current;
        } else if (owner != current) {
            return Fail("report ID " + std::to_string(id) + " used by two collections");
        }

        std::uint64_t& reportBits = reportBits_[typeIndex][id];
        const std::uint64_t position = reportBits;
        const std::uint64_t bits = static_cast<std::uint64_t>(globals_.ReportSize) * globals_.ReportCount;
        if (bits > kMaxReportBits - reportBits) {
            return Fail("report longer than 65535 bytes");
        }
        reportBits += bits;

        const bool constant = (flags & kMainConstant) != 0;
        const bool isArray = (flags & kMainVariable) == 0;
        const bool holdsButtons = !constant && globals_.ReportCount > 0 && !usages.empty() &&
                                  (isArray ? globals_.ReportSize > 0 : globals_.ReportSize == 1);
        if (!holdsButtons) {
            return true;
        }
        if (isArray && globals_.ReportSize > kMaxArrayElementBits) {
            return Fail("array element wider than 32 bits");
        }
        CollectionBuild& build = collections_.back();
        build.ButtonSlots[typeIndex] += globals_.ReportCount;
        if (build.ButtonSlots[typeIndex] > kMaxButtonUsagesPerType) {
            return Fail("too many button usages in one collection");
        }
        build.Collection.Buttons[typeIndex].push_back(
            MakeButtonField(id, static_cast<std::uint32_t>(position), isArray, std::move(usages)));
        return true;
    }

    bool CheckIdMode() {
        const IdMode mode = globals_.ReportID != 0 ? IdMode::With : IdMode::Without;
        if (idMode_ == IdMode::Unknown) {
            idMode_ = mode;
        } else if (idMode_ != mode) {
            return Fail("reports both with and without a report ID");
        }
        return true;
    }

    ButtonField MakeButtonField(std::uint8_t id, std::uint32_t position, bool isArray,
                                std::vector<UsageRange> usages) const {
        ButtonField field;
        field.ReportID = id;
        field.BitPosition = position;
        field.ReportSize = globals_.ReportSize;
        field.ReportCount = globals_.ReportCount;
        field.IsArray = isArray;
        field.LogicalMinimum = globals_.LogicalMinimum();
        field.LogicalMaximum = globals_.LogicalMaximum();
        field.Usages = std::move(usages);
        std::uint32_t total = 0;
        field.UsageEnds.reserve(field.Usages.size());
        for (const UsageRange& range : field.Usages) {
            total += static_cast<std::uint32_t>(range.Last - range.First) + 1;
            field.UsageEnds.push_back(total);
        }
        return field;
    }

    ReportDescriptor Finish() {
        ReportDescriptor result;
        result.UsesReportIDs = idMode_ == IdMode::With;
        result.Skipped = std::move(skipped_);
        for (std::size_t index = 0; index < collections_.size(); ++index) {
            TopLevelCollection& collection = collections_[index].Collection;
            collection.UsesReportIDs = result.UsesReportIDs;
            for (std::size_t type = 0; type < kReportTypeCount; ++type) {
                for (std::size_t id = 0; id < kReportIDCount; ++id) {
                    if (owner_[type][id] != static_cast<int>(index)) {
                        continue;
                    }
                    // The bits were capped at kMaxReportBits, so this fits 16 bits.
                    const auto length = static_cast<std::uint16_t>(1 + (reportBits_[type][id] + 7) / 8);
                    collection.Reports[type].push_back({static_cast<std::uint8_t>(id), length});
                    collection.ReportByteLength[type] = std::max(collection.ReportByteLength[type], length);
                }
            }
            result.Collections.push_back(std::move(collection));
        }
        return result;
    }

    std::span<const std::uint8_t> input_;
    std::size_t pos_ = 0;
    std::size_t itemOffset_ = 0;
    ParseError error_;
    std::vector<SkippedItem> skipped_;

    GlobalState globals_;
    std::vector<GlobalState> globalStack_;
    LocalState locals_;
    std::size_t depth_ = 0;
    std::size_t collectionCount_ = 0;
    std::vector<CollectionBuild> collections_;
    IdMode idMode_ = IdMode::Unknown;
    // Per report type and ID: the top-level collection that owns the report (-1: none) and its bits.
    std::array<std::array<int, kReportIDCount>, kReportTypeCount> owner_ = MakeNoOwners();
    std::array<std::array<std::uint64_t, kReportIDCount>, kReportTypeCount> reportBits_{};

    static std::array<std::array<int, kReportIDCount>, kReportTypeCount> MakeNoOwners() {
        std::array<std::array<int, kReportIDCount>, kReportTypeCount> owners{};
        for (auto& perType : owners) {
            perType.fill(-1);
        }
        return owners;
    }
};

}  // namespace

std::uint32_t ButtonField::UsageCount() const {
    return UsageEnds.empty() ? 0 : UsageEnds.back();
}

std::optional<platform::HidUsageAndPage> ButtonField::UsageAt(std::uint32_t index) const {
    const auto found = std::upper_bound(UsageEnds.begin(), UsageEnds.end(), index);
    if (found == UsageEnds.end() || UsageEnds.size() != Usages.size()) {
        return std::nullopt;
    }
    const auto rangeIndex = static_cast<std::size_t>(found - UsageEnds.begin());
    const UsageRange& range = Usages[rangeIndex];
    const std::uint32_t rangeStart = *found - (static_cast<std::uint32_t>(range.Last - range.First) + 1);
    return platform::HidUsageAndPage{static_cast<USAGE>(range.First + (index - rangeStart)), range.UsagePage};
}

const std::vector<ReportInfo>& TopLevelCollection::ReportsOf(ReportType type) const {
    return Reports.at(static_cast<std::size_t>(type));
}

std::optional<std::uint16_t> TopLevelCollection::ReportByteLengthOf(ReportType type, std::uint8_t reportID) const {
    for (const ReportInfo& report : ReportsOf(type)) {
        if (report.ReportID == reportID) {
            return report.ByteLength;
        }
    }
    return std::nullopt;
}

std::uint16_t TopLevelCollection::ByteLengthOf(ReportType type) const {
    return ReportByteLength.at(static_cast<std::size_t>(type));
}

const std::vector<ButtonField>& TopLevelCollection::ButtonsOf(ReportType type) const {
    return Buttons.at(static_cast<std::size_t>(type));
}

platform::HidCaps TopLevelCollection::Caps() const {
    platform::HidCaps caps;
    caps.Usage = Usage;
    caps.UsagePage = UsagePage;
    caps.InputReportByteLength = ByteLengthOf(ReportType::Input);
    caps.OutputReportByteLength = ByteLengthOf(ReportType::Output);
    caps.FeatureReportByteLength = ByteLengthOf(ReportType::Feature);
    return caps;
}

ParseResult ParseReportDescriptor(std::span<const std::uint8_t> descriptor) {
    return Parser(descriptor).Run();
}

std::string DescribeSkippedItems(std::span<const SkippedItem> skipped) {
    if (skipped.empty()) {
        return {};
    }
    std::string line = "skipped " + std::to_string(skipped.size()) + (skipped.size() == 1 ? " item: " : " items: ");
    const std::size_t named = std::min(skipped.size(), kSkippedItemsNamed);
    for (std::size_t i = 0; i < named; ++i) {
        line += (i == 0 ? "" : ", ") + skipped[i].What + " at " + std::to_string(skipped[i].Offset);
    }
    if (named < skipped.size()) {
        line += ", and " + std::to_string(skipped.size() - named) + " more";
    }
    return line;
}

}  // namespace duruz::platform::hid
