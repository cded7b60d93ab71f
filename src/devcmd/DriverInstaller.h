#pragma once

#include <optional>
#include <string>
#include <vector>

#include "devcmd/HardwareIdList.h"
#include "devcmd/TDriverInfo.h"
#include "platform/Clock.h"
#include "platform/DeviceSetup.h"
#include "platform/Files.h"
#include "platform/SystemInfo.h"

namespace duruz {

// Package folders below the program's folder.
inline constexpr const char* kDriverFolderX86 = "DRIVERX86/";
inline constexpr const char* kDriverFolderX64 = "DRIVERX64/";
inline constexpr const char* kDriverFolderXP64 = "XP64/";
inline constexpr const char* kDriverInstallerProgram = "DIFxCmd.exe";

// What is done for one listed device node.
enum class DriverRoute {
    Nothing,           // already as asked
    InstallerInstall,  // the package installer with "/i"
    InstallByHand,
    InstallerRemove,  // the package installer with "/u"
    RemoveByHand,
};

// The step at which a node's treatment ended early (None when it went through).
enum class DriverStep { None, Installer, CopyFile, ServiceStep, FilterProperty };

// What was done for one listed node, in enumeration order.
struct DriverNodeOutcome {
    std::string Node;
    DriverRoute Route = DriverRoute::Nothing;
    bool Installed = false;  // the filter list held the service name before
    bool Problem = false;    // the node reported a problem
    DriverStep FailedStep = DriverStep::None;
    friend bool operator==(const DriverNodeOutcome&, const DriverNodeOutcome&) = default;
};

// The routine's choice for a node: the installer's routes when signedRoute, by hand otherwise;
// Nothing when the node is already as asked (installed without a problem, or not installed for a
// removal). Never fails.
[[nodiscard]] DriverRoute ChooseDriverRoute(bool install, bool installed, bool problem, bool signedRoute);

// The package installer's folder (relative, ending in '/'): DRIVERX86/ unless Is64BitWindows,
// so a system whose architecture cannot be told gets the 32-bit package. Never fails.
[[nodiscard]] std::string InstallerFolder(const platform::SystemInfo& system);
// The installer's parameters ("/i NAME ..." or "/u NAME ..."); infFileName is taken as it stands,
// even empty. Never fails.
[[nodiscard]] std::string InstallerParameters(bool install, const std::string& infFileName, bool windowsXPx64);

// What the installation works on. Everything must outlive the installer.
struct DriverInstallerContext {
    const TDriverInfo& DriverInfo;
    const HardwareIdList& UsbDeviceList;  // the nodes that get the filter driver
    platform::DeviceSetup& Setup;
    const platform::SystemInfo& System;
    platform::Files& Files;
    platform::Clock& Clock;
    std::string ProgramFolder;  // a missing final delimiter is added
};

// Puts the filter driver on, or takes it off, every present device node whose hardware IDs are
// in the USB list. Runs on the caller's thread, blocking it for the installer's whole run and a
// 100 ms pause per restarted node.
class DriverInstaller {
public:
    // Only stores the context (adding the folder's final delimiter); never fails. Nothing is
    // checked until HidInstallDriver.
    explicit DriverInstaller(DriverInstallerContext context);

    // Each listed node is attempted in turn; a failing step ends only that node's treatment and
    // shows in its outcome. Nothing else is reported: a failed enumeration gives no outcome.
    std::vector<DriverNodeOutcome> HidInstallDriver(bool Install);

private:
    [[nodiscard]] DriverNodeOutcome TreatNode(const std::string& node, bool install, bool signedRoute);
    [[nodiscard]] DriverStep RunInstaller(bool install);
    [[nodiscard]] DriverStep InstallByHand(const std::string& node);
    [[nodiscard]] DriverStep RemoveByHand(const std::string& node);
    // The target's path, or none when the copy failed.
    [[nodiscard]] std::optional<std::string> CopyDriverFile();
    [[nodiscard]] bool CreateOrUpdateService(const std::string& binaryPath);
    [[nodiscard]] bool DeleteService();
    void RestartNode(const std::string& node);
    [[nodiscard]] platform::DeviceProperty FilterProperty() const;

    DriverInstallerContext context_;
};

// A route as one word for people ("installer-install", "by-hand-remove", ...), and a step;
// "unknown" for a value outside the enumeration. Never fail.
[[nodiscard]] const char* DriverRouteName(DriverRoute route);
[[nodiscard]] const char* DriverStepName(DriverStep step);
// One line for people: "NODE: ROUTE" and, when a step failed, " failed at STEP". Never fails.
[[nodiscard]] std::string DriverOutcomeLine(const DriverNodeOutcome& outcome);

}  // namespace duruz
