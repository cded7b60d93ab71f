#include "platform/RegistryDeviceSetup.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/WinError.h"
#include "platform/linux/FileRegistry.h"
#include "platform/sim/MemoryDeviceNodes.h"
#include "platform/sim/MemoryRegistry.h"
#include "support/TestEnvironment.h"

namespace duruz::platform {
namespace {

const std::string kNode = "USB\\VID_F0DE&PID_0D25&MI_01\\0003:F0DE:0D25.0001";
const std::string kNodeKey = std::string(kDeviceEnumKey) + "\\" + kNode;

class RegistryDeviceSetupTest : public ::testing::Test {
protected:
    RegistryDeviceSetupTest() {
        auto source = std::make_unique<MemoryDeviceNodes>();
        nodes = source.get();
        nodes->Add(kNode, {"USB\\VID_F0DE&PID_0D25&REV_0100&MI_01", "USB\\VID_F0DE&PID_0D25&MI_01"});
        setup = std::make_unique<RegistryDeviceSetup>(registry, std::move(source), (temp.Path() / "drv").string(),
                                                      runner.Runner());
    }

    test::TempDir temp;
    MemoryRegistry registry;
    MemoryDeviceNodes* nodes = nullptr;
    RecordingProgramRunner runner;
    std::unique_ptr<RegistryDeviceSetup> setup;
};

TEST(MultiStringTest, IsStoredAsWindowsStoresItAndReadBackToItsFirstEmptyEntry) {
    const std::vector<std::uint8_t> expected = {'a', 0, 'b', 0, 0, 0, 0xE9, 0, 0, 0, 0, 0};
    EXPECT_EQ(EncodeMultiString({"ab", "\xC3\xA9"}), expected);
    EXPECT_EQ(EncodeMultiString({}), (std::vector<std::uint8_t>{0, 0}));
    EXPECT_EQ(DecodeMultiString(expected), (std::vector<std::string>{"ab", "\xC3\xA9"}));
    const std::vector<std::uint8_t> unterminatedOddLength = {'a', 0, 0, 0, 'b', 0, 'c'};
    EXPECT_EQ(DecodeMultiString(unterminatedOddLength), (std::vector<std::string>{"a", "b"}));
    const std::vector<std::uint8_t> emptyFirst = {0, 0, 'x', 0, 0, 0};
    EXPECT_EQ(DecodeMultiString(emptyFirst), std::vector<std::string>{});
}

TEST_F(RegistryDeviceSetupTest, OnlyTheHidSetupClassHasNodesInAnyLetterCase) {
    EXPECT_EQ(setup->EnumerateNodes("{745A17A0-74D3-11D0-B6FE-00A0C90F57DA}"), std::vector<std::string>{kNode});
    EXPECT_EQ(setup->EnumerateNodes("{4d36e96f-e325-11ce-bfc1-08002be10318}"), std::vector<std::string>{});
    nodes->FailEnumeration(true);
    EXPECT_EQ(setup->EnumerateNodes(kHidSetupClassGuid), std::nullopt);
}

TEST_F(RegistryDeviceSetupTest, FiltersLiveBelowTheNodesEnumKeyAndAnEmptyListDeletesThem) {
    EXPECT_EQ(setup->GetProperty(kNode, DeviceProperty::UpperFilters), std::nullopt);
    ASSERT_TRUE(setup->SetProperty(kNode, DeviceProperty::UpperFilters, {"usbhmfx00001"}));
    EXPECT_EQ(registry.ReadBinary(RootKey::LocalMachine, kNodeKey, "UpperFilters"),
              EncodeMultiString({"usbhmfx00001"}));
    EXPECT_EQ(setup->GetProperty(kNode, DeviceProperty::UpperFilters), std::vector<std::string>{"usbhmfx00001"});
    EXPECT_EQ(setup->GetProperty(kNode, DeviceProperty::LowerFilters), std::nullopt);

    ASSERT_TRUE(setup->SetProperty(kNode, DeviceProperty::UpperFilters, {}));
    EXPECT_FALSE(registry.GetValueInfo(RootKey::LocalMachine, kNodeKey, "UpperFilters"));
    EXPECT_TRUE(setup->SetProperty(kNode, DeviceProperty::UpperFilters, {}));
}

TEST_F(RegistryDeviceSetupTest, WritesThatCannotBeStoredAreRefused) {
    EXPECT_FALSE(setup->SetProperty(kNode, DeviceProperty::HardwareID, {"X"}));
    EXPECT_FALSE(setup->SetProperty(kNode, DeviceProperty::LowerFilters, {"a", "", "b"}));
    EXPECT_FALSE(setup->SetProperty("USB\\GONE\\1", DeviceProperty::LowerFilters, {"a"}));
    registry.FailWriteOf(RootKey::LocalMachine, kNodeKey, "LowerFilters");
    EXPECT_FALSE(setup->SetProperty(kNode, DeviceProperty::LowerFilters, {"a"}));
    EXPECT_EQ(setup->GetProperty(kNode, DeviceProperty::LowerFilters), std::nullopt);
}

TEST_F(RegistryDeviceSetupTest, AGoneNodeHasNoPropertiesAndNoStatus) {
    ASSERT_TRUE(setup->SetProperty(kNode, DeviceProperty::LowerFilters, {"a"}));
    nodes->Remove(kNode);
    EXPECT_EQ(setup->GetProperty(kNode, DeviceProperty::HardwareID), std::nullopt);
    EXPECT_EQ(setup->GetProperty(kNode, DeviceProperty::LowerFilters), std::nullopt);
    EXPECT_EQ(setup->GetStatus(kNode), std::nullopt);
    EXPECT_FALSE(setup->ChangeState(kNode, DeviceStateChange::Disable));
}

TEST_F(RegistryDeviceSetupTest, ServicesAreKeysWithTheirConfiguration) {
    auto manager = setup->OpenServiceControlManager();
    ASSERT_TRUE(manager);
    const ServiceConfig config{1, 3, 1, "/drv/usbhmfx00001.sys", "usbhmfx00001_Display"};
    EXPECT_EQ(manager->QueryService("usbhmfx00001"), std::nullopt);
    EXPECT_EQ(manager->ChangeService("usbhmfx00001", config), ERROR_SERVICE_DOES_NOT_EXIST);
    EXPECT_EQ(manager->CreateService("usbhmfx00001", config), ERROR_SUCCESS);
    EXPECT_EQ(manager->CreateService("USBHMFX00001", config), ERROR_SERVICE_EXISTS);

    const std::string key = std::string(kServicesKey) + "\\usbhmfx00001";
    EXPECT_EQ(registry.ReadInteger(RootKey::LocalMachine, key, "Type"), 1u);
    EXPECT_EQ(registry.ReadInteger(RootKey::LocalMachine, key, "Start"), 3u);
    EXPECT_EQ(registry.ReadInteger(RootKey::LocalMachine, key, "ErrorControl"), 1u);
    EXPECT_EQ(registry.ReadString(RootKey::LocalMachine, key, "ImagePath"), config.BinaryPath);
    EXPECT_EQ(registry.ReadString(RootKey::LocalMachine, key, "DisplayName"), config.DisplayName);

    ServiceConfig changed = config;
    changed.DisplayName = "usbhmfx00001_DisplayChange";
    EXPECT_EQ(manager->ChangeService("usbhmfx00001", changed), ERROR_SUCCESS);
    EXPECT_EQ(manager->QueryService("usbhmfx00001"), changed);

    EXPECT_EQ(manager->DeleteService("usbhmfx00001"), ERROR_SUCCESS);
    EXPECT_EQ(manager->DeleteService("usbhmfx00001"), ERROR_SERVICE_DOES_NOT_EXIST);
    EXPECT_FALSE(registry.KeyExists(RootKey::LocalMachine, key));
}

TEST_F(RegistryDeviceSetupTest, AServiceNameIsNeverAKeyPath) {
    auto manager = setup->OpenServiceControlManager();
    for (const std::string name : {"", "..\\Enum", "a/b"}) {
        EXPECT_EQ(manager->CreateService(name, ServiceConfig{}), ERROR_INVALID_NAME) << name;
        EXPECT_EQ(manager->DeleteService(name), ERROR_SERVICE_DOES_NOT_EXIST) << name;
    }
    EXPECT_TRUE(registry.SubKeyNames(RootKey::LocalMachine, kServicesKey).empty());
}

TEST_F(RegistryDeviceSetupTest, ARegistryThatRefusesMakesTheManagerAndItsWritesFail) {
    registry.FailWriteOf(RootKey::LocalMachine, std::string(kServicesKey) + "\\svc", "ImagePath");
    auto manager = setup->OpenServiceControlManager();
    EXPECT_EQ(manager->CreateService("svc", ServiceConfig{}), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(registry.KeyExists(RootKey::LocalMachine, std::string(kServicesKey) + "\\svc"));

    registry.FailOpenKey(RootKey::LocalMachine, "SYSTEM");
    EXPECT_EQ(setup->OpenServiceControlManager(), nullptr);
}

TEST_F(RegistryDeviceSetupTest, TheDriversFolderIsMadeAndTheInstallerRunsThroughTheRunner) {
    const std::string folder = setup->SystemDriversFolder();
    EXPECT_EQ(folder, (temp.Path() / "drv").string() + "/");
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_TRUE(setup->RunAndWait("/p/DIFxCmd.exe", "/i x.inf", "/p/"));
    EXPECT_EQ(runner.Runs(), (std::vector<RecordingProgramRunner::Run>{{"/p/DIFxCmd.exe", "/i x.inf", "/p/"}}));
}

// A missing registry or node source is refused at construction, not found later as a crash.
TEST(RegistryDeviceSetupConstruction, ANullRegistryOrNodeSourceIsRefused) {
    MemoryRegistry registry;
    EXPECT_THROW(RegistryDeviceSetup(registry, nullptr, "/nonexistent/", nullptr), std::invalid_argument);
    EXPECT_THROW(RegistryDeviceSetup(std::unique_ptr<Registry>(), std::make_unique<MemoryDeviceNodes>(),
                                     "/nonexistent/", nullptr),
                 std::invalid_argument);
    EXPECT_THROW(RegistryDeviceSetup(std::make_unique<MemoryRegistry>(), nullptr, "/nonexistent/", nullptr),
                 std::invalid_argument);
    RegistryDeviceSetup withoutRunner(registry, std::make_unique<MemoryDeviceNodes>(), "/nonexistent/", nullptr);
    EXPECT_FALSE(withoutRunner.RunAndWait("setup.exe", "", "/nonexistent/"));
}

TEST(RegistryDeviceSetupOnFiles, NodeIdsWithSeparatorsAndColonsAreStoredAsNestedKeys) {
    test::TempDir temp;
    FileRegistry registry(RegistryRoots{temp.Path() / "HKCU", temp.Path() / "HKLM"});
    auto source = std::make_unique<MemoryDeviceNodes>();
    source->Add(kNode, {"USB\\VID_F0DE&PID_0D25&MI_01"});
    RegistryDeviceSetup setup(registry, std::move(source), temp.Str(), {});
    ASSERT_TRUE(setup.SetProperty(kNode, DeviceProperty::LowerFilters, {"usbhmfx00001"}));
    EXPECT_EQ(setup.GetProperty(kNode, DeviceProperty::LowerFilters), std::vector<std::string>{"usbhmfx00001"});
    EXPECT_EQ(registry.SubKeyNames(RootKey::LocalMachine, "SYSTEM\\CurrentControlSet\\Enum\\USB"),
              std::vector<std::string>{"VID_F0DE&PID_0D25&MI_01"});
    EXPECT_FALSE(setup.RunAndWait("/bin/true", "", "/"));  // no runner given
}

}  // namespace
}  // namespace duruz::platform
