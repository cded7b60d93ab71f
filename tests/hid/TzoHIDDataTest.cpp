/*
 * Tests drive TzoHIDData against the fake bus that HidWorld supplies, checking collection
 * matching, device-ID filtering, config.ini loading, transfer lengths and how results from several
 * interfaces combine. Each test, or each table row, builds a fresh HidWorld and adds interfaces
 * through VendorInterface. It then calls one of the component's find-and-act methods and judges
 * the outcome by the return value, the bus's recorded transfers and the handles still open per
 * path. Several tables hold expected outcomes per row, and SCOPED_TRACE names the row that fails.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <optional>

#include "HidTestWorld.h"
#include "platform/WinError.h"
#include "platform/linux/LinuxFiles.h"
#include "support/TestEnvironment.h"

namespace duruz::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr const char* kPath = "/dev/hidraw0";
constexpr const char* kOtherPath = "/dev/hidraw1";
// Used both as an interface hardware ID and as an include-list entry; the tables show list
// matching ignores case.
constexpr const char* kMouseId = "HID\\VID_1234&PID_5678&MI_01";

// Bytes 1 to 63 get 0xA0 + i (index 5 holds 0xA5), so a transfer's contents show exactly which
// positions of the caller's buffer were sent; index 0 is not written by the loop.
std::unique_ptr<THIDDataParam> Param(std::string deviceID = {}, std::uint32_t dataSize = 0, std::uint8_t reportID = 0) {
    auto param = std::make_unique<THIDDataParam>();
    param->UsageAndPage = kMouseVendorCollection;
    param->DeviceID = std::move(deviceID);
    param->Data.ReportID = reportID;
    param->Data.DATASIZE = dataSize;
    for (std::size_t i = 1; i < 64; ++i) {
        param->Data.Report()[i] = static_cast<std::uint8_t>(0xA0 + i);
    }
    return param;
}

// Copies the first count bytes of the report; count 0 gives an empty vector, which is what a
// rejected operation is compared against.
Bytes ReportPrefix(const THIDDataParam& param, std::size_t count) {
    const auto report = param.Data.Report();
    return {report.begin(), report.begin() + static_cast<std::ptrdiff_t>(count)};
}

// FromValue puts UsagePage in the high 16 bits and Usage in the low 16, so 0xFFA00001 gives page
// 0xFFA0 and usage 0x0001, stored Usage first as 01 00 A0 FF; 0xFFFF has a zero high half, hence
// no usage page.
TEST(UsageAndPageTest, IsOneLittleEndian32BitValue) {
    constexpr USAGE_AND_PAGE target = USAGE_AND_PAGE::FromValue(0xFFA00001);
    static_assert(target == kMouseVendorCollection);
    EXPECT_EQ(target.UsagePage, 0xFFA0);
    EXPECT_EQ(target.Usage, 0x0001);
    EXPECT_EQ(target.Value(), 0xFFA00001U);
    EXPECT_TRUE(target.HasUsagePage());
    EXPECT_FALSE(USAGE_AND_PAGE::FromValue(0xFFFF).HasUsagePage());
    std::uint8_t bytes[4];
    std::memcpy(bytes, &target, sizeof bytes);
    EXPECT_EQ(Bytes(bytes, bytes + 4), (Bytes{0x01, 0x00, 0xA0, 0xFF}));
}

// The default is read back through free functions, so it outlives this test; the test ends by
// setting kMouseVendorCollection again so later tests see that value.
TEST(DefaultUsageAndPageTest, KeepsWhatWasSet) {
    SetDefaultUsageAndPage(USAGE_AND_PAGE::FromValue(0x00010002));
    EXPECT_EQ(GetDefaultUsageAndPage().Value(), 0x00010002U);
    SetDefaultUsageAndPage(kMouseVendorCollection);
    EXPECT_EQ(GetDefaultUsageAndPage(), kMouseVendorCollection);
}

// Which interfaces each device-ID filter lets through: reads (by HIDID), the transfers (by
// DeviceID), and the untested write.
TEST(DeviceIdFilterTest, VariantsAcceptAsTabled) {
    struct Case {
        const char* name;
        std::vector<std::string> includeList;
        std::string id;
        std::vector<std::string> hardwareIds;
        // Judged by whether a reader keeps a handle open on kPath after the call.
        bool read;   // HidFindAndReadDevice with HIDID = id
        bool exist;  // IsDeviceExist with DeviceID = id
    };
    // Example row "listed, empty id": with a non-empty include list an empty HIDID starts no
    // reader, yet IsDeviceExist with an empty DeviceID still finds the device.
    const std::vector<Case> cases = {
        {"empty list, star", {}, "*", {kMouseId}, true, true},
        {"empty list, unknown id", {}, "HID\\OTHER", {kMouseId}, true, false},
        {"empty list, empty id", {}, "", {kMouseId}, true, true},
        {"listed, empty id", {kMouseId}, "", {kMouseId}, false, true},
        {"listed, star", {kMouseId}, "*", {"HID_DEVICE", kMouseId}, true, true},
        {"listed in other case, star", {"hid\\vid_1234&pid_5678&mi_01"}, "*", {kMouseId}, true, true},
        {"not listed, star", {kMouseId}, "*", {"HID\\VID_9999&PID_0001"}, false, false},
        {"unlisted id the device has", {kMouseId}, "HID_DEVICE", {kMouseId, "HID_DEVICE"}, true, true},
        {"unlisted id in other case", {kMouseId}, "hid_device", {kMouseId, "HID_DEVICE"}, true, true},
        {"id the device lacks", {kMouseId}, "HID\\OTHER", {kMouseId}, false, false},
        {"empty list, device without ids", {}, "*", {}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh world per row keeps the include list and open handles of one row from affecting
        // the next.
        HidWorld world(c.includeList);
        world.bus.AddInterface(VendorInterface(kPath, c.hardwareIds));

        world.hid->HidFindAndReadDevice(kMouseVendorCollection, c.id);
        EXPECT_EQ(world.bus.OpenHandles(kPath), c.read ? 1 : 0);
        EXPECT_EQ(world.hid->IsDeviceExist(*Param(c.id)), c.exist);
        // Expected true in every row, even rows where read and exist are both false, so this write
        // does not follow either filter.
        EXPECT_TRUE(world.hid->HidFindAndWriteDeviceBYHID(*Param(c.id, 2)));
    }
}

// Only entries under [IncludeHIDDeviceList] may count; here only the id1 value ends up in the
// list, while the id3 entry and the [devicelist] entry do not.
TEST(IncludeListTest, ReadFromConfigIniBesideTheExecutable) {
    TempDir folder;
    {
        std::ofstream ini(folder.Path() / "config.ini");
        ini << "[IncludeHIDDeviceList]\nid1=HID\\VID_1234&PID_5678\nid3=HID\\VID_1234&PID_9999\n"
               "[devicelist]\nid1=HID\\ELSEWHERE\n";
    }
    // The folder string carries a trailing slash so config.ini is resolved inside it.
    platform::LinuxFiles files(platform::FilesFolders{folder.Str() + "/", std::nullopt});
    EXPECT_EQ(ReadIncludeHIDDeviceList(files), std::vector<std::string>{"HID\\VID_1234&PID_5678"});

    HidWorld world;
    // The constructor loads the include list through the given files object, so GetHIDDeviceList
    // reflects config.ini.
    TzoHIDData fromFile(world.bus, *world.loop, *world.clock, world.debug, files);
    EXPECT_EQ(fromFile.GetHIDDeviceList(), std::vector<std::string>{"HID\\VID_1234&PID_5678"});

    TempDir empty;
    platform::LinuxFiles noFile(platform::FilesFolders{empty.Str() + "/", std::nullopt});
    // A folder without config.ini yields an empty list rather than an error.
    EXPECT_TRUE(ReadIncludeHIDDeviceList(noFile).empty());
}

// WriteBYHID and Write are both recorded on the bus as the same "write" kind.
enum class Operation { Write, WriteBYHID, GetFeature, SetFeature };

struct LengthCase {
    const char* name;
    Operation operation;
    std::uint32_t dataSize;
    std::optional<std::size_t> bytesTransferred;  // none: the interface does not qualify
};

// Length tests against output length 9 and feature length 17, and how many bytes go out.
TEST(TransferLengthTest, LengthTestAndBytesPerOperation) {
    // With output length 9 a plain write sends the report ID plus DATASIZE bytes (9 gives 10),
    // while a BYHID write sends DATASIZE bytes (9 gives 9); 0x10011 truncated to 16 bits is 0x11 =
    // 17, the feature length, so that row checks the length is not cut down before comparing.
    const std::vector<LengthCase> cases = {
        {"write, DATASIZE 0: the report ID alone", Operation::Write, 0, 1},
        {"write, DATASIZE = output length: one byte more", Operation::Write, 9, 10},
        {"write, above output length", Operation::Write, 10, std::nullopt},
        {"BYHID write of the whole report", Operation::WriteBYHID, 9, 9},
        {"BYHID write above output length", Operation::WriteBYHID, 10, std::nullopt},
        {"get, DATASIZE = feature length", Operation::GetFeature, 17, 17},
        {"get, above feature length", Operation::GetFeature, 18, std::nullopt},
        {"set, short report", Operation::SetFeature, 3, 3},
        {"set, DATASIZE = feature length", Operation::SetFeature, 17, 17},
        {"set, above feature length", Operation::SetFeature, 18, std::nullopt},
        {"set, above any 16-bit length", Operation::SetFeature, 0x10011, std::nullopt},
    };
    const std::map<Operation, std::string> kinds = {{Operation::Write, "write"},
                                                    {Operation::WriteBYHID, "write"},
                                                    {Operation::GetFeature, "get-feature"},
                                                    {Operation::SetFeature, "set-feature"}};
    for (const LengthCase& c : cases) {
        SCOPED_TRACE(c.name);
        HidWorld world;
        // Lengths here are 9, 9 and 17, the last being the feature length the get and set rows
        // test against.
        world.bus.AddInterface(VendorInterface(kPath, {kMouseId}, 9, 9, 17));
        // A 17-byte device answer of 0x5A with report ID 4 in front, matching the report ID that
        // Param is given below.
        Bytes answer(17, 0x5A);
        answer[0] = 4;
        world.bus.SetFeatureAnswer(kPath, answer);
        auto param = Param({}, c.dataSize, 4);
        // Taken before the call because a get overwrites the buffer; value_or(0) makes it empty
        // for rows that must not transfer.
        const Bytes before = ReportPrefix(*param, c.bytesTransferred.value_or(0));

        bool qualified = false;
        switch (c.operation) {
            case Operation::Write:
                qualified = world.hid->HidFindAndWriteDevice(*param);
                break;
            case Operation::WriteBYHID:
                qualified = world.hid->HidFindAndWriteDeviceBYHID(*param);
                break;
            case Operation::GetFeature: {
                const std::uint32_t status = world.hid->HidFindAndGetFeatureReport(*param);
                // Feature operations return a status rather than a bool; an interface that fails
                // the length test counts as not qualifying.
                EXPECT_EQ(status, c.bytesTransferred ? platform::ERROR_SUCCESS : kNoQualifyingInterface);
                qualified = status == platform::ERROR_SUCCESS;
                break;
            }
            case Operation::SetFeature: {
                const std::uint32_t status = world.hid->HidFindAndSetFeatureReport(*param);
                EXPECT_EQ(status, c.bytesTransferred ? platform::ERROR_SUCCESS : kNoQualifyingInterface);
                qualified = status == platform::ERROR_SUCCESS;
                break;
            }
        }
        EXPECT_EQ(qualified, c.bytesTransferred.has_value());
        const auto transfers = world.bus.Transfers();
        // A rejected length must stop before any device call, so the bus records nothing.
        if (!c.bytesTransferred) {
            EXPECT_TRUE(transfers.empty());
            continue;
        }
        ASSERT_EQ(transfers.size(), 1U);
        EXPECT_EQ(transfers[0].Kind, kinds.at(c.operation));
        // Writes and sets send the caller's bytes from the report ID on; a get hands in the
        // report ID and receives the device's report.
        if (c.operation == Operation::GetFeature) {
            // A get sends a zeroed buffer of the expected length with only the report ID set, then
            // the device answer lands in the caller's buffer.
            Bytes request(*c.bytesTransferred, 0);
            request[0] = 4;
            EXPECT_EQ(transfers[0].Bytes, request);
            EXPECT_EQ(ReportPrefix(*param, 17), answer);
        } else {
            EXPECT_EQ(transfers[0].Bytes, before);
        }
    }
}

// DATASIZE 0 leaves no room for the report ID byte, so both feature operations reject the
// parameter and the BYHID write fails, all before touching the bus.
TEST(TransferLengthTest, FeatureTransferWithoutReportIdByteFailsWithoutDeviceCall) {
    HidWorld world;
    world.bus.AddInterface(VendorInterface(kPath, {kMouseId}));
    auto param = Param({}, 0, 2);
    EXPECT_EQ(world.hid->HidFindAndSetFeatureReport(*param), platform::ERROR_INVALID_PARAMETER);
    EXPECT_EQ(world.hid->HidFindAndGetFeatureReport(*param), platform::ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(world.hid->HidFindAndWriteDeviceBYHID(*param));
    EXPECT_TRUE(world.bus.Transfers().empty());
}

// An interface that fails a step of the walk, or has another collection, is skipped; when none
// qualifies, the feature operations report that and never 0.
TEST(InterfaceWalkTest, SkipsInterfacesThatDoNotQualify) {
    struct Case {
        const char* name;
        std::function<void(FakeHidBus::Interface&)> change;
    };
    // Each row breaks exactly one step, so a failure names the step that was not skipped.
    const std::vector<Case> cases = {
        {"cannot be opened", [](auto& i) { i.OpenFails = true; }},
        {"no attributes", [](auto& i) { i.AttributesFail = true; }},
        {"no descriptor", [](auto& i) { i.PreparsedDataFails = true; }},
        {"other usage", [](auto& i) { i.Caps.Usage = 2; }},
        {"other usage page", [](auto& i) { i.Caps.UsagePage = 0xFF00; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HidWorld world;
        auto iface = VendorInterface(kPath, {kMouseId});
        c.change(iface);
        world.bus.AddInterface(iface);
        // An answer is available, so a get that fails here can only be because the interface was
        // skipped.
        world.bus.SetFeatureAnswer(kPath, Bytes(16, 2));

        EXPECT_FALSE(world.hid->IsDeviceExist(*Param()));
        auto param = Param({}, 16, 2);
        EXPECT_EQ(world.hid->HidFindAndGetFeatureReport(*param), kNoQualifyingInterface);
        EXPECT_EQ(world.hid->HidFindAndSetFeatureReport(*param), kNoQualifyingInterface);
        EXPECT_FALSE(world.hid->HidFindAndWriteDevice(*Param({}, 1)));
        world.hid->HidFindAndReadDevice(kMouseVendorCollection, "*");
        EXPECT_TRUE(world.bus.Transfers().empty());
        // No handle stays open, including on interfaces that opened and then failed a later step.
        EXPECT_EQ(world.bus.OpenHandles(kPath), 0);
    }
}

// When enumeration itself fails, the feature operations report kNoQualifyingInterface instead of a
// success status.
TEST(InterfaceWalkTest, FailedEnumerationFindsNothing) {
    HidWorld world;
    world.bus.AddInterface(VendorInterface(kPath, {kMouseId}));
    world.bus.SetEnumerationFails(true);
    EXPECT_FALSE(world.hid->IsDeviceExist(*Param()));
    auto param = Param({}, 16, 2);
    EXPECT_EQ(world.hid->HidFindAndSetFeatureReport(*param), kNoQualifyingInterface);
    EXPECT_EQ(world.hid->HidFindAndGetFeatureReport(*param), kNoQualifyingInterface);
}

TEST(InterfaceWalkTest, EveryQualifyingInterfaceGetsTheActionAndTheLastDecides) {
    HidWorld world;
    world.bus.AddInterface(VendorInterface(kPath, {kMouseId}));
    world.bus.AddInterface(VendorInterface("/dev/hidraw5", {"HID\\KEYBOARD"}));  // never listed
    world.bus.AddInterface(VendorInterface(kOtherPath, {kMouseId}));
    // A second component with kMouseId listed, so the hidraw5 interface is excluded by the list
    // while the two mouse interfaces qualify.
    auto hid = world.NewHid({kMouseId});
    Bytes first(16, 0x11), second(16, 0x22);
    first[0] = second[0] = 2;
    world.bus.SetFeatureAnswer(kPath, first);
    world.bus.SetFeatureAnswer(kOtherPath, second);

    // Both sets go out, in enumeration order; the second one's failure is the result.
    world.bus.SetSetFeatureStatus(kOtherPath, platform::ERROR_GEN_FAILURE);
    auto set = Param({}, 16, 2);
    EXPECT_EQ(hid->HidFindAndSetFeatureReport(*set), platform::ERROR_GEN_FAILURE);
    // The handle of the last interface used stays in the parameter after the call.
    EXPECT_EQ(set->DeviceHandle, 3U);  // the third interface of the walk was used last
    auto transfers = world.bus.Transfers();
    ASSERT_EQ(transfers.size(), 2U);
    EXPECT_EQ(transfers[0].Path, kPath);
    EXPECT_EQ(transfers[1].Path, kOtherPath);

    // A failure followed by a success is a success.
    world.bus.SetSetFeatureStatus(kOtherPath, 0);
    world.bus.SetSetFeatureStatus(kPath, platform::ERROR_GEN_FAILURE);
    // Only the last interface's status decides; the earlier failure on kPath is not reported.
    EXPECT_EQ(hid->HidFindAndSetFeatureReport(*set), platform::ERROR_SUCCESS);

    // A get that succeeds on the first and fails on the second: the failure is returned and the
    // buffer keeps the first interface's report.
    world.bus.SetGetFeatureStatus(kOtherPath, platform::ERROR_GEN_FAILURE);
    auto get = Param({}, 16, 2);
    EXPECT_EQ(hid->HidFindAndGetFeatureReport(*get), platform::ERROR_GEN_FAILURE);
    // The first interface's successful report stays in the buffer because the second get failed
    // without overwriting it.
    EXPECT_EQ(ReportPrefix(*get, 16), first);

    // Both succeed: the last interface's report is what the caller gets.
    world.bus.SetGetFeatureStatus(kOtherPath, 0);
    EXPECT_EQ(hid->HidFindAndGetFeatureReport(*get), platform::ERROR_SUCCESS);
    EXPECT_EQ(ReportPrefix(*get, 16), second);

    // Writes: one success is enough, and each qualifying interface is written to.
    world.bus.ClearTransfers();
    world.bus.SetWriteStatus(kPath, platform::ERROR_GEN_FAILURE);
    // One failing interface does not fail a write while another succeeds; only when both fail is
    // the result false.
    EXPECT_TRUE(hid->HidFindAndWriteDevice(*Param({}, 2)));
    EXPECT_EQ(world.bus.Transfers().size(), 2U);
    world.bus.SetWriteStatus(kOtherPath, platform::ERROR_GEN_FAILURE);
    EXPECT_FALSE(hid->HidFindAndWriteDevice(*Param({}, 2)));

    // Both readers start.
    hid->HidFindAndReadDevice(kMouseVendorCollection, "*");
    EXPECT_EQ(world.bus.OpenHandles(kPath), 1);
    EXPECT_EQ(world.bus.OpenHandles(kOtherPath), 1);
    // The unlisted interface gets no reader.
    EXPECT_EQ(world.bus.OpenHandles("/dev/hidraw5"), 0);
}

// No answer is configured for report ID 9, so the fake device's error is passed back unchanged and
// all 64 bytes of the buffer stay as they were.
TEST(FeatureReportTest, UnknownReportIdReturnsTheDeviceErrorAndLeavesTheBuffer) {
    HidWorld world;
    world.bus.AddInterface(VendorInterface(kPath, {kMouseId}));
    auto param = Param({}, 16, 9);
    const Bytes before = ReportPrefix(*param, 64);
    EXPECT_EQ(world.hid->HidFindAndGetFeatureReport(*param), platform::ERROR_INVALID_PARAMETER);
    EXPECT_EQ(ReportPrefix(*param, 64), before);
}

// A DeviceID matching one of the interface's hardware IDs, ignoring case, reaches it even though
// the include list names something else; with DeviceID empty the include list applies and nothing
// qualifies.
TEST(FeatureReportTest, ExplicitDeviceIdReachesTheDeviceOutsideTheIncludeList) {
    HidWorld world({"HID\\SOMETHING_ELSE"});
    world.bus.AddInterface(VendorInterface(kPath, {kMouseId, "HID_DEVICE_UP:FFA0_U:0001"}));
    auto param = Param("hid_device_up:ffa0_u:0001", 16, 2);
    EXPECT_EQ(world.hid->HidFindAndSetFeatureReport(*param), platform::ERROR_SUCCESS);
    param->DeviceID.clear();
    EXPECT_EQ(world.hid->HidFindAndSetFeatureReport(*param), kNoQualifyingInterface);
}

TEST(ComponentStateTest, TargetAndDeviceIdAreStoredAsGiven) {
    // Duplicates in the include list are kept in the order given, as the last check shows.
    HidWorld world({"A", "B", "A"});
    // A new component starts with usage-and-page 0, not the process-wide default, and with
    // FastOnData off.
    EXPECT_EQ(world.hid->GetUsageAndPage().Value(), 0U);
    world.hid->SetUsageAndPage(kMouseVendorCollection);
    EXPECT_EQ(world.hid->GetUsageAndPage(), kMouseVendorCollection);
    EXPECT_TRUE(world.hid->DeviceID().empty());
    world.hid->SetDeviceID("HID\\X");
    EXPECT_EQ(world.hid->DeviceID(), "HID\\X");
    EXPECT_FALSE(world.hid->FastOnData());
    EXPECT_EQ(world.hid->GetHIDDeviceList(), (std::vector<std::string>{"A", "B", "A"}));
}

}  // namespace
}  // namespace duruz::test
