#include "app/config/ConfigFile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "platform/Files.h"
#include "platform/Text.h"
#include "support/TestEnvironment.h"

namespace duruz {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

std::string Join(const std::vector<std::string>& items) {
    std::string joined;
    for (const std::string& item : items) {
        joined += (joined.empty() ? "" : "|") + item;
    }
    return joined;
}

std::string HelpFileText(const THelpFileList& list) {
    std::vector<std::string> pairs;
    for (const auto& pair : list.Pairs()) {
        pairs.push_back(pair.Name + "=" + pair.Value);
    }
    return Join(pairs);
}

// ---- the documented edge cases of the file ----

struct EdgeCase {
    const char* name;
    const char* text;
    std::function<std::string(const IniFile&)> read;
    const char* expected;
};

std::string ReadDeviceList(const IniFile& ini) {
    return Join(ini.ReadIdList(configini::SectionDeviceList));
}
std::string ReadUpperFilter(const IniFile& ini) {
    return std::to_string(ini.GetInteger(configini::SectionDevice, configini::KeyUpperFilter, 0));
}
std::string ReadHelpFiles(const IniFile& ini) {
    return HelpFileText(ReadOtherConfig(ini).HelpFile);
}
std::string ReadRegFolder(const IniFile& ini) {
    return ReadOptionsFromConfigFile(ini).ProfileRegFolder;
}

void PrintTo(const EdgeCase& c, std::ostream* os) {
    *os << c.name;
}

class ConfigEdgeCaseTest : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(ConfigEdgeCaseTest, Reads) {
    const EdgeCase& c = GetParam();
    EXPECT_EQ(c.read(IniFile::Parse(c.text)), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Documented, ConfigEdgeCaseTest,
    ::testing::Values(
        EdgeCase{"ListStopsAtGap", "[devicelist]\nid1=A\nid2=B\nid4=D\n", ReadDeviceList, "A|B"},
        EdgeCase{"ListWithEmptyFirstId", "[devicelist]\nid1=\nid2=B\n", ReadDeviceList, ""},
        EdgeCase{"UpperFilterHex", "[DEVICE]\nUpperFilter=0x1\n", ReadUpperFilter, "1"},
        EdgeCase{"UpperFilterYes", "[DEVICE]\nUpperFilter=yes\n", ReadUpperFilter, "0"},
        EdgeCase{"LowerCaseDeviceSection", "[device]\nUpperFilter=1\n", ReadUpperFilter, "1"},
        EdgeCase{"HelpFilesEmptyValueLeftOut", "[HelpFiles]\nen=help_en.chm\nde=\n", ReadHelpFiles, "en=help_en.chm"},
        EdgeCase{"HelpFilesOrderKept", "[HelpFiles]\nzh=z.chm\nen=e.chm\nde=d.chm\n", ReadHelpFiles,
                 "zh=z.chm|en=e.chm|de=d.chm"},
        EdgeCase{"HelpFilesRepeatedNameFirstWins", "[HelpFiles]\nen=a.chm\nEN=b.chm\n", ReadHelpFiles, "en=a.chm"},
        EdgeCase{"HelpFilesRepeatedEmptyDoesNotRemove", "[HelpFiles]\nen=a.chm\nen=\n", ReadHelpFiles, "en=a.chm"},
        EdgeCase{"NoProfileRegFolder", "[options]\nprofileFolder=x\n", ReadRegFolder, "software\\software\\QVgmmouse"},
        EdgeCase{"ProfileRegFolderSet", "[options]\nProfileRegFolder=QVgmmouse\n", ReadRegFolder,
                 "software\\QVgmmouse"},
        EdgeCase{"ProfileRegFolderEmpty", "[options]\nProfileRegFolder=\n", ReadRegFolder, "software\\"}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// ---- records ----

TEST(ConfigRecords, EmptyFileGivesDefaults) {
    const IniFile empty;
    const TOptionsFromConfigFile options = ReadOptionsFromConfigFile(empty);
    EXPECT_EQ(options.ProfileRegFolder, "software\\software\\QVgmmouse");
    EXPECT_EQ(options.ProfileFolder, "QVProfile");
    EXPECT_EQ(options.ProfileNamePrefix, "QVProfile");
    EXPECT_EQ(options.ProfileMacroFolder, "MacroDB");

    const TOtherConfig other = ReadOtherConfig(empty);
    TOtherConfig expected;
    expected.OfficialWebsite = "http://";
    EXPECT_EQ(other, expected);
}

TEST(ConfigRecords, ReadsEveryField) {
    const IniFile ini = IniFile::Parse(
        "[Options]\nProfileRegFolder=Vendor\\Mouse\nprofileFolder=PF\nprofilePrefix=PP\nprofileMacroFolder=MF\n"
        "[OtherConfig]\nNoLogo=$10\nOfficialWebsite=https://duruz.example/\nShowNumLock=1\n"
        "[Websites]\nProductWebSite=p\nSupportWebSite=s\nUpgradeWebSite=u\n"
        "[DEVICE]\nWHQL=1\n"
        "[HelpFiles]\nen=help_en.chm\n");
    EXPECT_EQ(ReadOptionsFromConfigFile(ini), (TOptionsFromConfigFile{"software\\Vendor\\Mouse", "PF", "PP", "MF"}));

    const TOtherConfig other = ReadOtherConfig(ini);
    EXPECT_EQ(other.Nologo, 16);
    EXPECT_EQ(other.OfficialWebsite, "https://duruz.example/");
    EXPECT_EQ(other.ProductWebSite, "p");
    EXPECT_EQ(other.SupportWebSite, "s");
    EXPECT_EQ(other.UpgradeWebSite, "u");
    EXPECT_EQ(other.PASSWHQL, 1);
    EXPECT_EQ(HelpFileText(other.HelpFile), "en=help_en.chm");
    // The lock-state options are never read from the file.
    EXPECT_EQ(other.ShowNumLock, 0);
}

TEST(ConfigRecords, PresentButEmptyWebsiteIsEmpty) {
    // As with the platform function, a present key gives its value even when that is empty.
    const IniFile ini = IniFile::Parse("[OtherConfig]\nOfficialWebsite=\nNoLogo=on\n");
    const TOtherConfig other = ReadOtherConfig(ini);
    EXPECT_EQ(other.OfficialWebsite, "");
    EXPECT_EQ(other.Nologo, 0);
}

// ---- the name = value list ----

TEST(HelpFileList, SetReplaceRemove) {
    THelpFileList list;
    list.SetValue("en", "a.chm");
    list.SetValue("de", "b.chm");
    list.SetValue("fr", "c.chm");
    list.SetValue("EN", "a2.chm");  // replaced in place, first spelling kept
    EXPECT_EQ(HelpFileText(list), "en=a2.chm|de=b.chm|fr=c.chm");

    list.SetValue("De", "");  // removed
    EXPECT_EQ(HelpFileText(list), "en=a2.chm|fr=c.chm");
    EXPECT_FALSE(list.Contains("de"));
    // Names behind the removed one are still found.
    EXPECT_EQ(list.Value("FR"), "c.chm");
    list.SetValue("fr", "c2.chm");
    EXPECT_EQ(HelpFileText(list), "en=a2.chm|fr=c2.chm");

    list.SetValue("de", "d.chm");  // comes back at the end
    list.SetValue("it", "");       // an empty value never adds
    EXPECT_EQ(HelpFileText(list), "en=a2.chm|fr=c2.chm|de=d.chm");
    EXPECT_EQ(list.Count(), 3u);
    EXPECT_EQ(list.Value("it"), "");
}

// ---- loading through the file layer ----

class FakeFiles : public platform::Files {
public:
    std::string ExecutableFolder() override { return "/opt/duruz/"; }
    std::string DocumentsFolder() override { return "/home/u/Documents"; }
    bool FileExists(const std::string& path) override { return files.count(path) != 0 || unreadable.count(path) != 0; }
    bool DirectoryExists(const std::string&) override { return true; }
    bool CreateDir(const std::string&) override { return true; }
    std::vector<std::uint8_t> ReadFile(const std::string& path) override {
        requested.push_back(path);
        const auto found = files.find(path);
        if (found == files.end()) {
            throw platform::FileError("cannot read " + path);
        }
        return found->second;
    }
    void WriteFile(const std::string& path, std::span<const std::uint8_t>) override {
        throw platform::FileError("read-only " + path);
    }

    std::map<std::string, std::vector<std::uint8_t>> files;
    std::map<std::string, bool> unreadable;
    std::vector<std::string> requested;
};

TEST(ConfigLoad, ReadsConfigIniBesideTheExecutable) {
    FakeFiles files;
    const std::string text = "[DEVICE]\nDeviceName=ctl\n";
    files.files["/opt/duruz/config.ini"].assign(text.begin(), text.end());
    const IniFile ini = LoadConfigIni(files);
    EXPECT_THAT(files.requested, ElementsAre("/opt/duruz/config.ini"));
    EXPECT_EQ(ini.GetString("device", "devicename", ""), "ctl");
}

TEST(ConfigLoad, MissingOrUnreadableFileGivesDefaults) {
    FakeFiles missing;
    FakeFiles unreadable;
    unreadable.unreadable["/opt/duruz/config.ini"] = true;
    for (FakeFiles* files : {&missing, &unreadable}) {
        const IniFile ini = LoadConfigIni(*files);
        EXPECT_THAT(ini.GetSectionNames(), IsEmpty());
        EXPECT_EQ(ReadOptionsFromConfigFile(ini).ProfileRegFolder, "software\\software\\QVgmmouse");
        EXPECT_EQ(ReadOtherConfig(ini).OfficialWebsite, "http://");
    }
    EXPECT_THAT(unreadable.requested, ElementsAre("/opt/duruz/config.ini"));
}

// ---- the installation's own file ----

class SampleConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::ifstream in(test::BinDir() / "config.ini", std::ios::binary);
        ASSERT_TRUE(in) << "config.ini missing in " << test::BinDir();
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        ini = IniFile::Parse(bytes);
    }

    static bool ContainsNoCase(const std::vector<std::string>& list, std::string_view id) {
        return std::any_of(list.begin(), list.end(),
                           [id](const std::string& entry) { return platform::EqualsNoCase(entry, id); });
    }

    IniFile ini;
};

TEST_F(SampleConfigTest, IncludeListSelectsTheVendorCollection) {
    const auto include = ini.ReadIdList(configini::SectionIncludeHIDDeviceList);
    // Hardware IDs of the simulated mouse's vendor collection, most specific first.
    const std::vector<std::string> vendorCollection = {
        "HID\\VID_F0DE&PID_0D25&REV_0100&MI_01&Col02", "HID\\VID_F0DE&PID_0D25&MI_01&Col02",
        "HID\\VID_F0DE&UP:FFA0_U:0001", "HID_DEVICE_UP:FFA0_U:0001", "HID_DEVICE"};
    EXPECT_TRUE(ContainsNoCase(include, vendorCollection[1]));
    // Only vendor-specific IDs: the generic ones would take in other makers' devices.
    EXPECT_FALSE(ContainsNoCase(include, "HID_DEVICE"));
    EXPECT_FALSE(ContainsNoCase(include, "HID_DEVICE_UP:FFA0_U:0001"));
    for (const std::string& id : include) {
        EXPECT_TRUE(ContainsNoCase(vendorCollection, id)) << id << " is not an ID of the vendor collection";
    }
}

TEST_F(SampleConfigTest, DriverListsAndOptions) {
    EXPECT_TRUE(ContainsNoCase(ini.ReadIdList(configini::SectionDeviceList), "HID\\VID_F0DE&PID_0D25&MI_01&Col02"));
    EXPECT_THAT(ini.ReadIdList(configini::SectionUsbDeviceList),
                ElementsAre("USB\\VID_F0DE&PID_0D25&REV_0100&MI_01", "USB\\VID_F0DE&PID_0D25&MI_01"));
    EXPECT_EQ(ini.GetString(configini::SectionDevice, configini::KeyDeviceName, ""), "usbhmfx00001");
    EXPECT_EQ(ini.GetInteger(configini::SectionDevice, configini::KeyUpperFilter, -1), 0);
    EXPECT_EQ(ReadOptionsFromConfigFile(ini).ProfileRegFolder, "software\\QVgmmouse");

    const TOtherConfig other = ReadOtherConfig(ini);
    EXPECT_EQ(other.OfficialWebsite, "https://duruz.example/");
    EXPECT_FALSE(other.SupportWebSite.empty());
    EXPECT_EQ(other.HelpFile.Value("en"), "help_en.pdf");
}

}  // namespace
}  // namespace duruz
