// duruzctl hid: the mouse's HID interfaces as the monitor sees them, for troubleshooting an
// installation: list them, read input reports, move feature reports, read the CPI level index,
// watch interfaces come and go.
#include <algorithm>
#include <cstdint>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "VerbGroup.h"
#include "hid/FeatureCommand.h"
#include "hid/HidTypes.h"
#include "hid/TzoHIDData.h"
#include "platform/HexText.h"
#include "platform/Platform.h"
#include "platform/linux/TerminationSignals.h"

namespace duruz::ctl {
namespace {

constexpr std::string_view kUsage =
    "  hid list                      every HID interface: path, hardware IDs, usage page, usage and\n"
    "                                input/output/feature report lengths\n"
    "  hid read [--count N] [--id ID]\n"
    "                                print input reports of the target collection as hex lines until\n"
    "                                interrupted or N reports; ID filters as the monitor does (default *);\n"
    "                                fails when no interface matches or the device goes\n"
    "  hid get-feature ID LEN        get feature report ID of LEN bytes (ID included) and print it in hex\n"
    "  hid set-feature HEX           send the feature report HEX (first byte: the report ID)\n"
    "  hid cpi-index [N]             print the active CPI level index of settings block N (default 0)\n"
    "  hid watch [--count N]         print \"watching\", then each HID interface that comes or goes as\n"
    "                                \"arrival PATH\" or \"removal PATH\", until interrupted or N events\n"
    "  target options: --usage-page P --usage U (default 0xFFA0 0x0001); get-feature, set-feature\n"
    "  and cpi-index also take --device ID (a hardware ID; default: the include list of config.ini)\n";

// How often `read` looks whether its readers still run (they end by themselves when the device goes).
constexpr platform::Milliseconds kReadersCheckInterval{100};
constexpr std::uint8_t kSettingsReadBegin = 0;
constexpr std::uint8_t kSettingsReadEnd = 1;

using platform::HexBytes;

std::string Hex16(std::uint16_t value) {
    return "0x" + platform::HexNumber(value, 4);
}

// Hex digits, optionally separated by spaces, colons or dashes.
std::vector<std::uint8_t> ParseHex(const std::string& text) {
    constexpr std::string_view kSeparators = " :-";
    if (const auto stray = platform::FirstNonHexCharacter(text, kSeparators)) {
        throw UsageError("not a hex digit: '" + std::string(1, *stray) + "'");
    }
    auto bytes = platform::ParseHexBytes(text, kSeparators);
    if (!bytes) {
        throw UsageError("HEX needs whole bytes (two hex digits each)");
    }
    return std::move(*bytes);
}

std::uint32_t ParseRange(const std::string& text, std::string_view what, long long low, long long high) {
    const long long value = ParseInteger(text, what);
    if (value < low || value > high) {
        throw UsageError(std::string(what) + " must be " + std::to_string(low) + ".." + std::to_string(high));
    }
    return static_cast<std::uint32_t>(value);
}

USAGE_AND_PAGE TakeTarget(std::vector<std::string>& args) {
    USAGE_AND_PAGE target = kMouseVendorCollection;
    if (const auto page = TakeOption(args, "--usage-page")) {
        target.UsagePage = static_cast<std::uint16_t>(ParseRange(*page, "--usage-page", 0, 0xFFFF));
    }
    if (const auto usage = TakeOption(args, "--usage")) {
        target.Usage = static_cast<std::uint16_t>(ParseRange(*usage, "--usage", 0, 0xFFFF));
    }
    return target;
}

// The platform and a HID component on it, aimed at the target. The component, declared last,
// goes first, so its readers end before the platform they run on.
struct Session {
    std::unique_ptr<platform::Platform> platform = platform::CreatePlatform(platform::PlatformKindFromEnvironment());
    std::unique_ptr<TzoHIDData> hid;

    Session(USAGE_AND_PAGE target, std::string deviceID) {
        if (!platform->hidBus) {
            throw Failure("this platform has no HID bus");
        }
        hid = std::make_unique<TzoHIDData>(*platform->hidBus, *platform->loop, *platform->clock, *platform->debug,
                                           *platform->files);
        hid->SetUsageAndPage(target);
        hid->SetDeviceID(std::move(deviceID));
    }
    [[nodiscard]] std::unique_ptr<THIDDataParam> NewTransfer() const {
        auto param = std::make_unique<THIDDataParam>();
        param->UsageAndPage = hid->GetUsageAndPage();
        param->DeviceID = hid->DeviceID();
        return param;
    }
};

void Fail(const std::string& what, std::uint32_t status) {
    if (status == kNoQualifyingInterface) {
        throw Failure(what + ": no interface of the target collection (error " + std::to_string(status) + ")");
    }
    throw Failure(what + ": error " + std::to_string(status));
}

int List(const std::vector<std::string>& args) {
    RequireNoMoreArguments(args);
    const auto platform = platform::CreatePlatform(platform::PlatformKindFromEnvironment());
    if (!platform->hidBus) {
        throw Failure("this platform has no HID bus");
    }
    const auto interfaces = platform->hidBus->EnumerateInterfaces();
    if (!interfaces) {
        throw Failure("the HID interfaces cannot be listed");
    }
    for (const auto& info : *interfaces) {
        std::cout << info.Path;
        const auto device = platform->hidBus->Open(info.Path);
        const auto preparsed = device ? device->GetPreparsedData() : nullptr;
        if (preparsed) {
            const platform::HidCaps caps = preparsed->Caps();
            std::cout << " usage-page " << Hex16(caps.UsagePage) << " usage " << Hex16(caps.Usage) << " input "
                      << caps.InputReportByteLength << " output " << caps.OutputReportByteLength << " feature "
                      << caps.FeatureReportByteLength;
        } else {
            std::cout << (device ? " (no report descriptor)" : " (cannot be opened)");
        }
        std::cout << '\n';
        for (const std::string& id : info.HardwareIds) {
            std::cout << "  " << id << '\n';
        }
    }
    return 0;
}

int Read(std::vector<std::string>& args) {
    const USAGE_AND_PAGE target = TakeTarget(args);
    const std::string hidID = TakeOption(args, "--id").value_or("*");
    const auto count = TakeOption(args, "--count");
    const std::uint32_t limit = count ? ParseRange(*count, "--count", 1, 0xFFFFFFFF) : 0;
    RequireNoMoreArguments(args);

    Session session(target, {});
    platform::MessageLoop& loop = *session.platform->loop;
    // Before the readers start, so their threads inherit the blocked signals.
    const platform::TerminationSignals signals(loop, [&loop] { loop.Quit(); });
    std::uint32_t received = 0;
    session.hid->OnData = [&](const std::string&, const std::string&, std::uint8_t reportID, const std::uint8_t* data,
                              std::uint16_t size) {
        if (limit != 0 && received >= limit) {
            return;
        }
        std::cout << HexBytes(std::span(&reportID, 1)) << HexBytes(std::span(data, size)) << std::endl;
        if (++received == limit) {
            loop.Quit();
        }
    };
    session.hid->HidFindAndReadDevice(target, hidID);
    // Readers start only on interfaces present now, and end for good when their device goes:
    // with none running, nothing can come any more.
    if (session.hid->RunningReaderCount() == 0) {
        throw Failure(hidID == "*" ? "read: no interface of the target collection"
                                   : "read: no interface of the target collection has the hardware ID " + hidID);
    }
    bool devicesGone = false;
    const auto readersCheck = loop.CreateTimer(kReadersCheckInterval, [&] {
        if (session.hid->RunningReaderCount() == 0) {
            devicesGone = true;
            loop.Quit();
        }
    });
    readersCheck->SetEnabled(true);
    loop.Run();
    session.hid->HidStopRead();
    if (devicesGone) {
        throw Failure("read: the device is gone");
    }
    return 0;
}

int GetFeature(std::vector<std::string>& args) {
    const USAGE_AND_PAGE target = TakeTarget(args);
    std::string deviceID = TakeOption(args, "--device").value_or("");
    if (args.size() != 2) {
        throw UsageError("get-feature: expected ID LEN");
    }
    const auto reportID = static_cast<std::uint8_t>(ParseRange(args[0], "ID", 0, 0xFF));
    const std::uint32_t length = ParseRange(args[1], "LEN", 1, 0xFFFF);
    Session session(target, std::move(deviceID));
    auto param = session.NewTransfer();
    param->Data.ReportID = reportID;
    param->Data.DATASIZE = length;
    if (const std::uint32_t status = session.hid->HidFindAndGetFeatureReport(*param); status != 0) {
        Fail("get-feature", status);
    }
    std::cout << HexBytes(param->Data.Report().first(length)) << '\n';
    return 0;
}

int SetFeature(std::vector<std::string>& args) {
    const USAGE_AND_PAGE target = TakeTarget(args);
    std::string deviceID = TakeOption(args, "--device").value_or("");
    if (args.size() != 1) {
        throw UsageError("set-feature: expected HEX");
    }
    const std::vector<std::uint8_t> report = ParseHex(args[0]);
    if (report.size() > 0xFFFF) {
        throw UsageError("set-feature: a report has at most 65535 bytes");
    }
    Session session(target, std::move(deviceID));
    auto param = session.NewTransfer();
    std::ranges::copy(report, param->Data.Report().begin());
    param->Data.DATASIZE = static_cast<std::uint32_t>(report.size());
    if (const std::uint32_t status = session.hid->HidFindAndSetFeatureReport(*param); status != 0) {
        Fail("set-feature", status);
    }
    return 0;
}

// As the monitor reads it: command 0x0B with 0, the memory read, command 0x0B with 1.
int CpiIndex(std::vector<std::string>& args) {
    const USAGE_AND_PAGE target = TakeTarget(args);
    std::string deviceID = TakeOption(args, "--device").value_or("");
    if (args.size() > 1) {
        throw UsageError("cpi-index: expected at most N");
    }
    const std::int32_t block = args.empty() ? 0 : static_cast<std::int32_t>(ParseRange(args[0], "N", 0, 314));
    Session session(target, std::move(deviceID));
    SendByteCommand(*session.hid, kSettingsReadBegin);
    std::int32_t level = 0;
    const std::uint32_t status = ReadDeviceCpiIndex(*session.hid, block, level);
    SendByteCommand(*session.hid, kSettingsReadEnd);
    if (status != 0) {
        Fail("cpi-index", status);
    }
    std::cout << level << '\n';
    return 0;
}

// The device-change broadcasts as they reach a window of this process, one line each.
int Watch(std::vector<std::string>& args) {
    const auto count = TakeOption(args, "--count");
    const std::uint32_t limit = count ? ParseRange(*count, "--count", 1, 0xFFFFFFFF) : 0;
    RequireNoMoreArguments(args);

    const auto platform = platform::CreatePlatform(platform::PlatformKindFromEnvironment());
    if (!platform->deviceNotifier) {
        throw Failure("this platform has no device notifications");
    }
    platform::MessageLoop& loop = *platform->loop;
    const platform::TerminationSignals signals(loop, [&loop] { loop.Quit(); });
    std::uint32_t seen = 0;
    // Declared after the platform: the window goes before the notifier it belongs to.
    const auto window = platform->deviceNotifier->CreateWindow([&](const platform::DeviceWindowMessage& message) {
        const bool arrival = message.WParam == platform::DBT_DEVICEARRIVAL;
        const bool removal = message.WParam == platform::DBT_DEVICEREMOVECOMPLETE;
        if (message.Msg != platform::WM_DEVICECHANGE || !message.Broadcast || !(arrival || removal) ||
            (limit != 0 && seen >= limit)) {
            return std::int64_t{0};
        }
        std::cout << (arrival ? "arrival " : "removal ") << message.Broadcast->Name << std::endl;
        if (++seen == limit) {
            loop.Quit();
        }
        return std::int64_t{0};
    });
    const platform::DeviceInterfaceFilter filter{platform::DBT_DEVTYP_DEVICEINTERFACE,
                                                 platform::kHidInterfaceClassGuid};
    if (!platform->deviceNotifier->RegisterDeviceNotification(*window, filter)) {
        throw Failure("watch: device notifications cannot be had");
    }
    std::cout << "watching" << std::endl;
    loop.Run();
    return 0;
}

int Run(std::span<const std::string> arguments) {
    return DispatchVerb(arguments, {{"list", List},
                                    {"read", Read},
                                    {"get-feature", GetFeature},
                                    {"set-feature", SetFeature},
                                    {"cpi-index", CpiIndex},
                                    {"watch", Watch}});
}

const RegisterVerbGroup kRegistration({"hid", kUsage, Run});

}  // namespace
}  // namespace duruz::ctl
