#include "devcmd/DriverInstaller.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/RegistryDeviceSetup.h"
#include "platform/WinError.h"
#include "platform/linux/LinuxFiles.h"
#include "platform/sim/ConfigurableSystemInfo.h"
#include "platform/sim/FaultyFiles.h"
#include "platform/sim/ManualClock.h"
#include "platform/sim/MemoryDeviceNodes.h"
#include "platform/sim/MemoryRegistry.h"
#include "support/TestEnvironment.h"

namespace duruz {
namespace {

using namespace platform;
using StateChange = MemoryDeviceNodes::StateChange;

const std::string kMouse = "USB\\VID_F0DE&PID_0D25&MI_01\\7&1&0";
const std::string kSecondMouse = "USB\\VID_F0DE&PID_0D25&MI_01\\7&2&0";
const std::string kKeyboard = "USB\\VID_046D&PID_C31C&MI_00\\7&3&0";
const std::vector<std::string> kMouseIds = {"USB\\VID_F0DE&PID_0D25&REV_0100&MI_01", "USB\\VID_F0DE&PID_0D25&MI_01"};
std::vector<StateChange> Restart(const std::string& node) {
    return {{node, DeviceStateChange::Disable}, {node, DeviceStateChange::Enable}};
}

enum class Windows { Bit32, Bit64, XPx64 };

void Configure(ConfigurableSystemInfo& system, Windows windows) {
    system.Wow64Process = windows != Windows::Bit32;
    system.System64Bit = windows != Windows::Bit32;
    system.NativeArchitecture = windows == Windows::Bit32 ? PROCESSOR_ARCHITECTURE_INTEL : PROCESSOR_ARCHITECTURE_AMD64;
    system.Major = windows == Windows::XPx64 ? 5 : 6;
    system.Minor = windows == Windows::XPx64 ? 2 : 1;
}

// A setup layer with the mouse's USB interface node, an empty registry and a package folder
// that holds the driver file for both bitnesses.
class DriverInstallerTest : public ::testing::Test {
protected:
    DriverInstallerTest() {
        auto source = std::make_unique<MemoryDeviceNodes>();
        nodes = source.get();
        setup = std::make_unique<RegistryDeviceSetup>(registry, std::move(source), (temp.Path() / "drivers").string(),
                                                      installer.Runner());
        nodes->Add(kKeyboard, {"USB\\VID_046D&PID_C31C&REV_0100&MI_00", "USB\\VID_046D&PID_C31C&MI_00"});
        nodes->Add(kMouse, kMouseIds);
        info = ReadDriverInfo(IniFile{});
        Configure(system, Windows::Bit32);
        PutPackageFile(kDriverFolderX86, "x86 driver");
        PutPackageFile(kDriverFolderX64, "x64 driver");
    }

    std::vector<DriverNodeOutcome> Run(bool install) { return RunIn(ProgramFolder(), install); }
    std::vector<DriverNodeOutcome> RunIn(const std::string& folder, bool install) {
        DriverInstaller installerRoutine(DriverInstallerContext{info, usbList, *setup, system, files, clock, folder});
        return installerRoutine.HidInstallDriver(install);
    }

    [[nodiscard]] std::string ProgramFolder() const { return (temp.Path() / "program").string() + "/"; }
    [[nodiscard]] std::string Target() const { return (temp.Path() / "drivers" / info.FileName).string(); }

    void PutPackageFile(const std::string& folder, const std::string& content) {
        std::filesystem::create_directories(ProgramFolder() + folder);
        std::ofstream(ProgramFolder() + folder + info.FileName) << content;
    }
    static std::string Content(const std::string& path) { return test::ReadTextFile(path); }

    DeviceProperty Property() const {
        return info.UpperFilter == 1 ? DeviceProperty::UpperFilters : DeviceProperty::LowerFilters;
    }
    void SetFilters(const std::string& node, DeviceProperty property, const std::vector<std::string>& values) {
        ASSERT_TRUE(setup->SetProperty(node, property, values));
    }
    std::vector<std::string> Filters(const std::string& node, DeviceProperty property) {
        return setup->GetProperty(node, property).value_or(std::vector<std::string>{});
    }
    std::optional<ServiceConfig> Service() {
        return setup->OpenServiceControlManager()->QueryService(info.ServiceName);
    }

    test::TempDir temp;
    MemoryRegistry registry;
    MemoryDeviceNodes* nodes = nullptr;  // owned by the setup layer
    RecordingProgramRunner installer;
    std::unique_ptr<RegistryDeviceSetup> setup;
    ConfigurableSystemInfo system;
    FaultyFiles files{std::make_unique<LinuxFiles>()};
    ManualClock clock;
    TDriverInfo info;
    HardwareIdList usbList{{"usb\\vid_f0de&pid_0d25&mi_01"}};
};

// ---- The decision ----------------------------------------------------------------------------

struct RouteCase {
    const char* Name;
    bool Install;
    bool Installed;  // the chosen filter list holds the service before
    bool Problem;
    int WHQL;
    int X32WHQL;
    Windows System;
    int UpperFilter;
    DriverRoute Expected;
};

void PrintTo(const RouteCase& row, std::ostream* out) {
    *out << row.Name;
}

class DriverRouteTest : public DriverInstallerTest, public ::testing::WithParamInterface<RouteCase> {};

TEST_P(DriverRouteTest, TakesTheRouteAndLeavesItsTraces) {
    const RouteCase& row = GetParam();
    info.WHQL = row.WHQL;
    info.X32WHQL = row.X32WHQL;
    info.UpperFilter = row.UpperFilter;
    Configure(system, row.System);
    if (row.Installed) {
        SetFilters(kMouse, Property(), {info.ServiceName});
        ASSERT_EQ(setup->OpenServiceControlManager()->CreateService(info.ServiceName, ServiceConfig{}), 0u);
    }
    nodes->SetStatus(kMouse, DN_DRIVER_LOADED | DN_STARTED | (row.Problem ? DN_HAS_PROBLEM : 0));
    const auto filtersBefore = Filters(kMouse, Property());

    const auto outcomes = Run(row.Install);

    ASSERT_EQ(outcomes.size(), 1u) << "only the listed node";
    EXPECT_EQ(outcomes[0].Route, row.Expected);
    EXPECT_EQ(outcomes[0].FailedStep, DriverStep::None);
    const bool byHand = row.Expected == DriverRoute::InstallByHand || row.Expected == DriverRoute::RemoveByHand;
    const bool installerRun =
        row.Expected == DriverRoute::InstallerInstall || row.Expected == DriverRoute::InstallerRemove;
    EXPECT_EQ(installer.Runs().size(), installerRun ? 1u : 0u);
    if (installerRun) {
        EXPECT_EQ(installer.Runs()[0].Parameters.substr(0, 3), row.Install ? "/i " : "/u ");
    }
    EXPECT_EQ(nodes->StateChanges(), byHand ? Restart(kMouse) : std::vector<StateChange>{});
    EXPECT_EQ(clock.Now(), byHand ? Milliseconds(100) : Milliseconds(0));
    if (row.Expected == DriverRoute::InstallByHand) {
        EXPECT_EQ(Filters(kMouse, Property()), std::vector<std::string>{info.ServiceName});
        EXPECT_TRUE(Service());
    } else if (row.Expected == DriverRoute::RemoveByHand) {
        EXPECT_EQ(Filters(kMouse, Property()), std::vector<std::string>{});
        EXPECT_FALSE(Service());
    } else {
        EXPECT_EQ(Filters(kMouse, Property()), filtersBefore);
    }
}

using enum DriverRoute;
INSTANTIATE_TEST_SUITE_P(
    Rows, DriverRouteTest,
    ::testing::Values(
        // name, install, installed, problem, WHQL, X32WHQL, system, upper filter, route
        RouteCase{"InstallUnsignedBy32", true, false, false, 0, 0, Windows::Bit32, 0, InstallByHand},
        RouteCase{"InstallUnsignedUpper", true, false, false, 0, 0, Windows::Bit32, 1, InstallByHand},
        RouteCase{"InstallSignedOnlyFor64On32", true, false, false, 1, 0, Windows::Bit32, 0, InstallByHand},
        RouteCase{"InstallSignedFor32On32", true, false, false, 1, 1, Windows::Bit32, 0, InstallerInstall},
        RouteCase{"InstallSignedOn64", true, false, false, 1, 0, Windows::Bit64, 1, InstallerInstall},
        RouteCase{"InstallX32SignedOnlyOn64", true, false, false, 0, 1, Windows::Bit64, 0, InstallByHand},
        RouteCase{"InstalledWithoutProblem", true, true, false, 0, 0, Windows::Bit32, 0, Nothing},
        RouteCase{"InstalledUpperWithoutProblem", true, true, false, 1, 1, Windows::Bit64, 1, Nothing},
        RouteCase{"InstalledWithProblem", true, true, true, 0, 0, Windows::Bit32, 0, InstallByHand},
        RouteCase{"InstalledWithProblemSigned", true, true, true, 1, 0, Windows::Bit64, 0, InstallerInstall},
        RouteCase{"RemoveUnsigned", false, true, false, 0, 0, Windows::Bit32, 0, RemoveByHand},
        RouteCase{"RemoveUnsignedUpper", false, true, false, 0, 0, Windows::Bit64, 1, RemoveByHand},
        RouteCase{"RemoveWithProblem", false, true, true, 0, 0, Windows::Bit32, 0, RemoveByHand},
        RouteCase{"RemoveSignedOn64", false, true, false, 1, 0, Windows::Bit64, 0, InstallerRemove},
        RouteCase{"RemoveSignedOnXPx64", false, true, false, 1, 0, Windows::XPx64, 1, InstallerRemove},
        RouteCase{"RemoveNotInstalled", false, false, false, 0, 0, Windows::Bit32, 0, Nothing},
        RouteCase{"RemoveNotInstalledWithProblem", false, false, true, 1, 1, Windows::Bit64, 0, Nothing}),
    [](const auto& param) { return std::string(param.param.Name); });

TEST_F(DriverInstallerTest, TheServiceInTheOtherFilterListDoesNotCountAsInstalled) {
    info.UpperFilter = 1;
    SetFilters(kMouse, DeviceProperty::LowerFilters, {info.ServiceName});
    const auto outcomes = Run(true);
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_FALSE(outcomes[0].Installed);
    EXPECT_EQ(outcomes[0].Route, InstallByHand);
    EXPECT_EQ(Filters(kMouse, DeviceProperty::UpperFilters), std::vector<std::string>{info.ServiceName});
    EXPECT_EQ(Filters(kMouse, DeviceProperty::LowerFilters), std::vector<std::string>{info.ServiceName});
}

TEST_F(DriverInstallerTest, TheServiceNameMatchesWithoutLetterCaseAndAnUnreadableStatusIsNoProblem) {
    SetFilters(kMouse, DeviceProperty::LowerFilters, {"other", "USBHMFX00001"});
    nodes->SetStatus(kMouse, std::nullopt);
    const auto outcomes = Run(true);
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_TRUE(outcomes[0].Installed);
    EXPECT_FALSE(outcomes[0].Problem);
    EXPECT_EQ(outcomes[0].Route, Nothing);
}

// ---- Install and remove by hand ----------------------------------------------------------------

TEST_F(DriverInstallerTest, InstallingByHandReplacesWhateverFiltersTheNodeHad) {
    for (const int upper : {0, 1}) {
        info.UpperFilter = upper;
        SetFilters(kMouse, Property(), {"otherflt", "thirdflt"});
        Run(true);
        EXPECT_EQ(Filters(kMouse, Property()), std::vector<std::string>{info.ServiceName}) << "upper " << upper;
    }
}

TEST_F(DriverInstallerTest, InstallingByHandCopiesTheFileOfTheSystemsBitnessOverTheOldOne) {
    std::filesystem::create_directories(temp.Path() / "drivers");
    std::ofstream(Target()) << "an older driver that was longer";
    Run(true);
    EXPECT_EQ(Content(Target()), "x86 driver");

    SetFilters(kMouse, Property(), {});
    Configure(system, Windows::Bit64);
    Run(true);
    EXPECT_EQ(Content(Target()), "x64 driver");
    const auto service = Service();
    ASSERT_TRUE(service);
    EXPECT_EQ(service->BinaryPath, Target());
}

TEST_F(DriverInstallerTest, RemovingByHandLeavesTheFileAndClearsTheWholeProperty) {
    Run(true);
    SetFilters(kMouse, Property(), {"otherflt", info.ServiceName, "thirdflt"});
    const auto outcomes = Run(false);
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].Route, RemoveByHand);
    EXPECT_EQ(outcomes[0].FailedStep, DriverStep::None);
    EXPECT_EQ(Filters(kMouse, Property()), std::vector<std::string>{});
    EXPECT_FALSE(Service());
    EXPECT_EQ(Content(Target()), "x86 driver");
}

TEST_F(DriverInstallerTest, APackageWithoutTheDriverFileStopsBeforeAnythingChanges) {
    std::filesystem::remove(ProgramFolder() + kDriverFolderX86 + info.FileName);
    std::filesystem::create_directories(temp.Path() / "drivers");
    std::ofstream(Target()) << "installed driver";
    SetFilters(kMouse, Property(), {"otherflt"});

    const auto outcomes = Run(true);
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].FailedStep, DriverStep::CopyFile);
    EXPECT_EQ(Content(Target()), "installed driver");
    EXPECT_FALSE(Service());
    EXPECT_EQ(Filters(kMouse, Property()), std::vector<std::string>{"otherflt"});
    EXPECT_EQ(nodes->StateChanges(), std::vector<StateChange>{});
}

TEST_F(DriverInstallerTest, AFileNameWithAFolderIsRefusedAndNothingIsWrittenOutsideTheDriverFolder) {
    for (const std::string name : {"../escape.sys", "sub/escape.sys", "..", ""}) {
        info.FileName = name;
        const auto outcomes = Run(true);
        ASSERT_EQ(outcomes.size(), 1u);
        EXPECT_EQ(outcomes[0].FailedStep, DriverStep::CopyFile) << name;
    }
    EXPECT_FALSE(std::filesystem::exists(temp.Path() / "escape.sys"));
    EXPECT_FALSE(Service());
}

TEST_F(DriverInstallerTest, ACopyThatCannotBeWrittenStopsTheNode) {
    files.Fail(FaultyFiles::Operation::WriteFile, Target());
    const auto outcomes = Run(true);
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].FailedStep, DriverStep::CopyFile);
    EXPECT_FALSE(Service());
    EXPECT_EQ(nodes->StateChanges(), std::vector<StateChange>{});
}

// ---- The service step ----------------------------------------------------------------------------

TEST_F(DriverInstallerTest, AMissingServiceIsCreatedAndAnExistingOneUpdated) {
    Run(true);
    auto service = Service();
    ASSERT_TRUE(service);
    EXPECT_EQ(*service, (ServiceConfig{1, 3, 1, Target(), "usbhmfx00001_Display"}));

    auto manager = setup->OpenServiceControlManager();
    ASSERT_EQ(manager->ChangeService(info.ServiceName, ServiceConfig{2, 4, 0, "/elsewhere", "someone's"}), 0u);
    SetFilters(kMouse, Property(), {});
    Run(true);
    service = Service();
    ASSERT_TRUE(service);
    EXPECT_EQ(*service, (ServiceConfig{1, 3, 1, Target(), "usbhmfx00001_DisplayChange"}));
}

TEST_F(DriverInstallerTest, AServiceThatCannotBeOpenedButExistsCountsAsCreated) {
    auto manager = setup->OpenServiceControlManager();
    ASSERT_EQ(manager->CreateService(info.ServiceName, ServiceConfig{}), 0u);
    registry.FailReadOf(RootKey::LocalMachine, std::string(kServicesKey) + "\\" + info.ServiceName, "Type");
    ASSERT_FALSE(Service());  // so the step tries to create it and hears "exists"

    const auto outcomes = Run(true);
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].FailedStep, DriverStep::None);
    EXPECT_EQ(Filters(kMouse, Property()), std::vector<std::string>{info.ServiceName});
}

TEST_F(DriverInstallerTest, ARefusedServiceManagerStopsTheNodeWithTheFilterAsItWas) {
    registry.FailOpenKey(RootKey::LocalMachine, kServicesKey);
    SetFilters(kMouse, Property(), {"otherflt"});
    const auto outcomes = Run(true);
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].FailedStep, DriverStep::ServiceStep);
    EXPECT_EQ(Filters(kMouse, Property()), std::vector<std::string>{"otherflt"});
    EXPECT_EQ(nodes->StateChanges(), std::vector<StateChange>{});
}

TEST_F(DriverInstallerTest, RemovingWithoutTheServiceStopsTheNodeWithTheFilterAsItWas) {
    SetFilters(kMouse, Property(), {info.ServiceName});
    const auto outcomes = Run(false);
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].Route, RemoveByHand);
    EXPECT_EQ(outcomes[0].FailedStep, DriverStep::ServiceStep);
    EXPECT_EQ(Filters(kMouse, Property()), std::vector<std::string>{info.ServiceName});
    EXPECT_EQ(nodes->StateChanges(), std::vector<StateChange>{});
}

// ---- Several nodes, failures ---------------------------------------------------------------------

TEST_F(DriverInstallerTest, AFailingStepEndsOnlyThatNode) {
    nodes->Add(kSecondMouse, kMouseIds);
    registry.FailWriteOf(RootKey::LocalMachine, std::string(kDeviceEnumKey) + "\\" + kMouse, "LowerFilters");
    nodes->FailStateChanges(kMouse);

    const auto outcomes = Run(true);
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_EQ(outcomes[0].Node, kMouse);
    EXPECT_EQ(outcomes[0].FailedStep, DriverStep::FilterProperty);
    EXPECT_EQ(DriverOutcomeLine(outcomes[0]), kMouse + ": by-hand-install failed at filter-property");
    EXPECT_EQ(outcomes[1].Node, kSecondMouse);
    EXPECT_EQ(outcomes[1].FailedStep, DriverStep::None);
    EXPECT_EQ(Filters(kSecondMouse, Property()), std::vector<std::string>{info.ServiceName});
    // Both are restarted; the refused state changes of the first change nothing for the second.
    auto expected = Restart(kMouse);
    for (const StateChange& change : Restart(kSecondMouse)) {
        expected.push_back(change);
    }
    EXPECT_EQ(nodes->StateChanges(), expected);
}

TEST_F(DriverInstallerTest, AnInstallerThatCannotStartIsTriedForEveryNode) {
    info.WHQL = 1;
    info.X32WHQL = 1;
    installer.SetStarts(false);
    nodes->Add(kSecondMouse, kMouseIds);
    const auto outcomes = Run(true);
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_EQ(outcomes[0].FailedStep, DriverStep::Installer);
    EXPECT_EQ(outcomes[1].FailedStep, DriverStep::Installer);
    EXPECT_EQ(installer.Runs().size(), 2u);
}

TEST_F(DriverInstallerTest, NodesOutsideTheListAndAFailedEnumerationAreLeftAlone) {
    Run(true);
    EXPECT_EQ(Filters(kKeyboard, Property()), std::vector<std::string>{});

    SetFilters(kMouse, Property(), {});
    nodes->FailEnumeration(true);
    EXPECT_TRUE(Run(true).empty());
    nodes->FailEnumeration(false);
    EXPECT_EQ(Filters(kMouse, Property()), std::vector<std::string>{});
}

// ---- The installer route -------------------------------------------------------------------------

struct InstallerCase {
    const char* Name;
    Windows System;
    bool Install;
    const char* Folder;
    const char* Parameters;
};

void PrintTo(const InstallerCase& row, std::ostream* out) {
    *out << row.Name;
}

class InstallerRunTest : public DriverInstallerTest, public ::testing::WithParamInterface<InstallerCase> {};

TEST_P(InstallerRunTest, RunsTheFoldersProgramThereWithTheParameters) {
    const InstallerCase& row = GetParam();
    info.WHQL = 1;
    info.X32WHQL = 1;
    Configure(system, row.System);
    if (!row.Install) {
        SetFilters(kMouse, Property(), {info.ServiceName});
    }
    Run(row.Install);
    const std::string folder = ProgramFolder() + row.Folder;
    const RecordingProgramRunner::Run expected{folder + "DIFxCmd.exe", row.Parameters, folder};
    EXPECT_EQ(installer.Runs(), std::vector<RecordingProgramRunner::Run>{expected});
}

TEST_F(DriverInstallerTest, AProgramFolderWithoutItsFinalDelimiterIsTheSameFolder) {
    info.WHQL = 1;
    info.X32WHQL = 1;
    std::string folder = ProgramFolder();
    folder.pop_back();
    RunIn(folder, true);
    ASSERT_EQ(installer.Runs().size(), 1u);
    EXPECT_EQ(installer.Runs()[0].Program, ProgramFolder() + "DRIVERX86/DIFxCmd.exe");

    info.WHQL = 0;
    EXPECT_EQ(RunIn(folder, true)[0].FailedStep, DriverStep::None);  // the driver file was found
}

INSTANTIATE_TEST_SUITE_P(
    Rows, InstallerRunTest,
    ::testing::Values(
        InstallerCase{"Install32", Windows::Bit32, true, "DRIVERX86/",
                      "/i usbhmfx00001.inf DRIVER_PACKAGE_SILENT DRIVER_PACKAGE_FORCE"},
        InstallerCase{"Remove32", Windows::Bit32, false, "DRIVERX86/",
                      "/u usbhmfx00001.inf DRIVER_PACKAGE_SILENT DRIVER_PACKAGE_FORCE DRIVER_PACKAGE_DELETE_FILES"},
        InstallerCase{"Install64", Windows::Bit64, true, "DRIVERX64/",
                      "/i usbhmfx00001.inf DRIVER_PACKAGE_SILENT DRIVER_PACKAGE_FORCE"},
        InstallerCase{"Remove64", Windows::Bit64, false, "DRIVERX64/",
                      "/u usbhmfx00001.inf DRIVER_PACKAGE_SILENT DRIVER_PACKAGE_FORCE DRIVER_PACKAGE_DELETE_FILES"},
        InstallerCase{"InstallXPx64", Windows::XPx64, true, "XP64/", "/i usbhmfx00001.inf"},
        InstallerCase{"RemoveXPx64", Windows::XPx64, false, "XP64/", "/u usbhmfx00001.inf"}),
    [](const auto& param) { return std::string(param.param.Name); });

}  // namespace
}  // namespace duruz
