#include "devcmd/DriverInstaller.h"

#include <algorithm>

#include "devcmd/WindowsEdition.h"
#include "platform/Text.h"
#include "platform/WinError.h"

namespace duruz {

using namespace platform;

namespace {

constexpr Milliseconds kRestartPause{100};

bool ListHolds(const std::vector<std::string>& list, const std::string& name) {
    return std::any_of(list.begin(), list.end(),
                       [&name](const std::string& entry) { return EqualsNoCase(entry, name); });
}

// A file name from config.ini is joined to folders: it must name a file in that folder.
bool IsPlainFileName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string::npos;
}

}  // namespace

DriverRoute ChooseDriverRoute(bool install, bool installed, bool problem, bool signedRoute) {
    if (install && (!installed || problem)) {
        return signedRoute ? DriverRoute::InstallerInstall : DriverRoute::InstallByHand;
    }
    if (!install && installed) {
        return signedRoute ? DriverRoute::InstallerRemove : DriverRoute::RemoveByHand;
    }
    return DriverRoute::Nothing;
}

std::string InstallerFolder(const SystemInfo& system) {
    if (!Is64BitWindows(system)) {
        return kDriverFolderX86;
    }
    return IsWindowsXPx64(system) ? kDriverFolderXP64 : kDriverFolderX64;
}

std::string InstallerParameters(bool install, const std::string& infFileName, bool windowsXPx64) {
    std::string parameters = (install ? "/i " : "/u ") + infFileName;
    if (!windowsXPx64) {
        parameters += " DRIVER_PACKAGE_SILENT DRIVER_PACKAGE_FORCE";
        if (!install) {
            parameters += " DRIVER_PACKAGE_DELETE_FILES";
        }
    }
    return parameters;
}

DriverInstaller::DriverInstaller(DriverInstallerContext context) : context_(std::move(context)) {
    context_.ProgramFolder = IncludeTrailingDelimiter(std::move(context_.ProgramFolder));
}

std::vector<DriverNodeOutcome> DriverInstaller::HidInstallDriver(bool Install) {
    std::vector<DriverNodeOutcome> outcomes;
    const auto nodes = context_.Setup.EnumerateNodes(kHidSetupClassGuid);
    if (!nodes) {
        return outcomes;
    }
    const TDriverInfo& info = context_.DriverInfo;
    const bool signedRoute = info.WHQL != 0 && (info.X32WHQL != 0 || Is64BitWindows(context_.System));
    for (const std::string& node : *nodes) {
        const auto hardwareIds = context_.Setup.GetProperty(node, DeviceProperty::HardwareID);
        if (!hardwareIds || !context_.UsbDeviceList.Contains(*hardwareIds)) {
            continue;
        }
        outcomes.push_back(TreatNode(node, Install, signedRoute));
    }
    return outcomes;
}

DriverNodeOutcome DriverInstaller::TreatNode(const std::string& node, bool install, bool signedRoute) {
    DriverNodeOutcome outcome;
    outcome.Node = node;
    const auto filters = context_.Setup.GetProperty(node, FilterProperty()).value_or(std::vector<std::string>{});
    outcome.Installed = ListHolds(filters, context_.DriverInfo.ServiceName);
    if (outcome.Installed) {
        const auto status = context_.Setup.GetStatus(node);
        outcome.Problem = status && (*status & DN_HAS_PROBLEM) != 0;
    }
    outcome.Route = ChooseDriverRoute(install, outcome.Installed, outcome.Problem, signedRoute);
    switch (outcome.Route) {
        case DriverRoute::InstallerInstall:
            outcome.FailedStep = RunInstaller(true);
            break;
        case DriverRoute::InstallerRemove:
            outcome.FailedStep = RunInstaller(false);
            break;
        case DriverRoute::InstallByHand:
            outcome.FailedStep = InstallByHand(node);
            break;
        case DriverRoute::RemoveByHand:
            outcome.FailedStep = RemoveByHand(node);
            break;
        case DriverRoute::Nothing:
            break;
    }
    return outcome;
}

DriverStep DriverInstaller::RunInstaller(bool install) {
    const std::string folder = context_.ProgramFolder + InstallerFolder(context_.System);
    const std::string parameters =
        InstallerParameters(install, context_.DriverInfo.InfFileName, IsWindowsXPx64(context_.System));
    // The installer's exit code says nothing the routine acts on.
    const bool started = context_.Setup.RunAndWait(folder + kDriverInstallerProgram, parameters, folder);
    return started ? DriverStep::None : DriverStep::Installer;
}

DriverStep DriverInstaller::InstallByHand(const std::string& node) {
    const auto target = CopyDriverFile();
    if (!target) {
        return DriverStep::CopyFile;
    }
    if (!CreateOrUpdateService(*target)) {
        return DriverStep::ServiceStep;
    }
    // What the property held before is replaced: the service is the node's only filter.
    const bool written = context_.Setup.SetProperty(node, FilterProperty(), {context_.DriverInfo.ServiceName});
    RestartNode(node);
    return written ? DriverStep::None : DriverStep::FilterProperty;
}

DriverStep DriverInstaller::RemoveByHand(const std::string& node) {
    if (!DeleteService()) {
        return DriverStep::ServiceStep;
    }
    // The driver file stays in the system's driver folder.
    const bool written = context_.Setup.SetProperty(node, FilterProperty(), {});
    RestartNode(node);
    return written ? DriverStep::None : DriverStep::FilterProperty;
}

std::optional<std::string> DriverInstaller::CopyDriverFile() {
    const std::string& fileName = context_.DriverInfo.FileName;
    if (!IsPlainFileName(fileName)) {
        return std::nullopt;
    }
    const std::string folder = Is64BitWindows(context_.System) ? kDriverFolderX64 : kDriverFolderX86;
    const std::string source = context_.ProgramFolder + folder + fileName;
    const std::string target = context_.Setup.SystemDriversFolder() + fileName;
    try {
        // Read first, so that a package without the file leaves the installed driver in place.
        const std::vector<std::uint8_t> driver = context_.Files.ReadFile(source);
        if (context_.Files.FileExists(target)) {
            context_.Files.DeleteFile(target);  // the write below says whether the place is free
        }
        context_.Files.WriteFile(target, driver);
        return target;
    } catch (const FileError&) {
        return std::nullopt;
    }
}

bool DriverInstaller::CreateOrUpdateService(const std::string& binaryPath) {
    const auto manager = context_.Setup.OpenServiceControlManager();
    if (!manager) {
        return false;
    }
    const std::string& name = context_.DriverInfo.ServiceName;
    ServiceConfig config;
    config.BinaryPath = binaryPath;
    if (manager->QueryService(name)) {
        config.DisplayName = name + "_DisplayChange";
        return manager->ChangeService(name, config) == ERROR_SUCCESS;
    }
    config.DisplayName = name + "_Display";
    const std::uint32_t created = manager->CreateService(name, config);
    return created == ERROR_SUCCESS || created == ERROR_SERVICE_EXISTS;
}

bool DriverInstaller::DeleteService() {
    const auto manager = context_.Setup.OpenServiceControlManager();
    return manager && manager->DeleteService(context_.DriverInfo.ServiceName) == ERROR_SUCCESS;
}

void DriverInstaller::RestartNode(const std::string& node) {
    // Failures are of no consequence: the node picks the filter up at its next start anyway.
    context_.Setup.ChangeState(node, DeviceStateChange::Disable);
    context_.Clock.Sleep(kRestartPause);
    context_.Setup.ChangeState(node, DeviceStateChange::Enable);
}

DeviceProperty DriverInstaller::FilterProperty() const {
    return context_.DriverInfo.UpperFilter == 1 ? DeviceProperty::UpperFilters : DeviceProperty::LowerFilters;
}

const char* DriverRouteName(DriverRoute route) {
    switch (route) {
        case DriverRoute::Nothing:
            return "nothing";
        case DriverRoute::InstallerInstall:
            return "installer-install";
        case DriverRoute::InstallByHand:
            return "by-hand-install";
        case DriverRoute::InstallerRemove:
            return "installer-remove";
        case DriverRoute::RemoveByHand:
            return "by-hand-remove";
    }
    return "unknown";
}

const char* DriverStepName(DriverStep step) {
    switch (step) {
        case DriverStep::None:
            return "none";
        case DriverStep::Installer:
            return "installer";
        case DriverStep::CopyFile:
            return "copy-file";
        case DriverStep::ServiceStep:
            return "service";
        case DriverStep::FilterProperty:
            return "filter-property";
    }
    return "unknown";
}

std::string DriverOutcomeLine(const DriverNodeOutcome& outcome) {
    std::string line = outcome.Node + ": " + DriverRouteName(outcome.Route);
    if (outcome.FailedStep != DriverStep::None) {
        line += std::string(" failed at ") + DriverStepName(outcome.FailedStep);
    }
    return line;
}

}  // namespace duruz
