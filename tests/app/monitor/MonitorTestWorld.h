#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/MonitorMessages.h"
#include "app/VODUROZIZO.h"
#include "devcmd/FakeDriver.h"
#include "hid/FakeHidBus.h"
#include "hooks/FakeHookLibrary.h"
#include "platform/Platform.h"
#include "platform/linux/LinuxFiles.h"
#include "platform/sim/CapturedDebugOutput.h"
#include "platform/sim/ConfigurableSystemInfo.h"
#include "platform/sim/FixedLocales.h"
#include "platform/sim/InProcessInstanceLock.h"
#include "platform/sim/InProcessWindowBus.h"
#include "platform/sim/ManualClock.h"
#include "platform/sim/MemoryRegistry.h"
#include "platform/sim/RecordingDialogs.h"
#include "platform/sim/RecordingShell.h"
#include "platform/sim/ScriptedDeviceNotifier.h"
#include "profiles/TDM.h"
#include "support/TestEnvironment.h"
#include "support/Wait.h"

namespace duruz::test {

inline const std::string kMousePath = "fake:mouse#col02";

// A message the configuration program received, with how many feature transfers and driver
// requests had taken place by then and the virtual time.
struct Seen {
    platform::WindowMessage Message;
    std::size_t Transfers = 0;
    std::size_t DriverRequests = 0;
    std::chrono::milliseconds At{};
};

// The platform of the monitor made of in-process fakes on a manual clock, with a configuration
// program's window that records what it receives. The mouse's vendor interface is present from
// the start unless a test unplugs it.
class MonitorWorld : public ::testing::Test {
protected:
    MonitorWorld() {
        std::filesystem::create_directories(dir_.Path() / "bin");
        platform_.clock = clock_;
        platform_.debug = std::make_unique<platform::CapturedDebugOutput>();
        debug_ = static_cast<platform::CapturedDebugOutput*>(platform_.debug.get());
        platform_.loop =
            platform::CreateMessageLoop(clock_, [this](std::string_view line) { loopErrors_.emplace_back(line); });
        platform_.dialogs = std::make_unique<platform::RecordingDialogs>();
        platform_.files = std::make_unique<platform::LinuxFiles>(
            platform::FilesFolders{dir_.Str() + "/bin/", dir_.Str() + "/Documents"}, *platform_.debug);
        platform_.registry = std::make_unique<platform::MemoryRegistry>();
        shell_ = Own(platform_.shell, std::make_unique<platform::RecordingShell>());
        systemInfo_ = Own(platform_.systemInfo, std::make_unique<platform::ConfigurableSystemInfo>());
        lock_ = Own(platform_.instanceLock, std::make_unique<platform::InProcessInstanceLock>());
        platform_.windowBus = std::make_unique<platform::InProcessWindowBus>(*platform_.loop);
        hid_ = Own(platform_.hidBus, std::make_unique<FakeHidBus>());
        notifier_ = Own(platform_.deviceNotifier, std::make_unique<platform::ScriptedDeviceNotifier>(*platform_.loop));
        driver_ = Own(platform_.controlDevices, std::make_unique<FakeDriver>());
        platform_.deviceSetup = std::make_unique<FakeDeviceSetup>();
        hooks_ = Own(platform_.dynamicLibrary, std::make_unique<FakeHookLibrary>(*platform_.loop));
        platform_.keyboardState = std::make_unique<FakeKeyboardState>();
        locales_ = Own(platform_.locales, std::make_unique<platform::sim::FixedLocales>());

        hid_->AddInterface(MouseInterface());
        AnswerCpiIndex(2);
        driver_->SetResponder([this](std::uint32_t code, std::span<std::uint8_t>) {
            driverTimes_.push_back(clock_->Now());
            static_cast<void>(code);
            return platform::ControlResult{};
        });
    }

    ~MonitorWorld() override {
        form_.reset();
        dm_.reset();
    }

    template <typename Base, typename Derived>
    static Derived* Own(std::unique_ptr<Base>& slot, std::unique_ptr<Derived> object) {
        Derived* raw = object.get();
        slot = std::move(object);
        return raw;
    }

    static FakeHidBus::Interface MouseInterface() {
        FakeHidBus::Interface iface;
        iface.Path = kMousePath;
        iface.HardwareIds = {"HID\\VID_F0DE&PID_0D25&MI_01&Col02"};
        iface.Caps = {kMouseVendorCollection.Usage, kMouseVendorCollection.UsagePage, 9, 9, 2048};
        return iface;
    }

    // The mouse answers a read of its active settings with this CPI level index.
    void AnswerCpiIndex(std::uint16_t level) {
        std::vector<std::uint8_t> answer(64, 0);
        answer[0] = 3;
        answer[1] = 0x08;
        answer[8 + 2] = static_cast<std::uint8_t>(level & 0xFF);
        answer[8 + 3] = static_cast<std::uint8_t>(level >> 8);
        hid_->SetFeatureAnswer(kMousePath, answer);
    }

    TDM& CreateManager() {
        dm_ = std::make_unique<TDM>(
            TDMServices{*platform_.registry, *platform_.files, *platform_.debug, [] { return 45000.5; },
                        [](std::uint32_t value) { SetDefaultUsageAndPage(USAGE_AND_PAGE::FromValue(value)); }});
        return *dm_;
    }

    VODUROZIZO& CreateForm(TMonitorSeams seams = {}) {
        if (!dm_) {
            CreateManager();
        }
        seams.MicrophoneMute = [this] { ++muteToggles_; };
        form_ = std::make_unique<VODUROZIZO>(platform_, *dm_, std::move(seams));
        return *form_;
    }

    // The configuration program's window: records every message it receives, with what the
    // mouse and the driver had seen by then.
    void StartConfigProgram() {
        platform::WindowHandlers handlers;
        handlers.OnMessage = [this](const platform::WindowMessage& message) -> std::int64_t {
            received_.push_back({message, hid_->Transfers().size(), driver_->Requests().size(), clock_->Now()});
            return 0;
        };
        handlers.OnRequest = [this](platform::WindowRequest request, int show) {
            requests_.push_back({request, show});
        };
        config_ = platform_.windowBus->RegisterWindow("TQVCFGMAIN", std::move(handlers));
    }

    // What the configuration program received, as "MSG WPARAM LPARAM".
    [[nodiscard]] std::vector<std::string> Received() const {
        std::vector<std::string> lines;
        for (const Seen& seen : received_) {
            lines.push_back(std::to_string(seen.Message.Msg) + " " + std::to_string(seen.Message.WParam) + " " +
                            std::to_string(seen.Message.LParam));
        }
        return lines;
    }

    // The feature transfers as "set-feature 020b00" (the first bytes that identify them).
    [[nodiscard]] std::vector<std::string> FeatureTransfers(std::size_t bytes = 3) const {
        std::vector<std::string> lines;
        for (const auto& transfer : hid_->Transfers()) {
            std::string hex;
            for (std::size_t i = 0; i < bytes && i < transfer.Bytes.size(); ++i) {
                static constexpr char kDigits[] = "0123456789abcdef";
                hex += kDigits[transfer.Bytes[i] >> 4];
                hex += kDigits[transfer.Bytes[i] & 0xF];
            }
            lines.push_back(transfer.Kind + " " + hex);
        }
        return lines;
    }

    [[nodiscard]] std::vector<FakeDriver::Request> DriverRequests() const { return driver_->Requests(); }
    [[nodiscard]] std::vector<std::uint32_t> DriverCodes() const {
        std::vector<std::uint32_t> codes;
        for (const auto& request : driver_->Requests()) {
            codes.push_back(request.Code);
        }
        return codes;
    }

    void Process() { platform_.loop->ProcessMessages(); }
    void RunFor(std::chrono::milliseconds duration) { platform_.loop->RunFor(duration); }

    // Hands an input report (ID first) to the form as its reader would.
    void Report(std::vector<std::uint8_t> report) {
        report.resize(8, 0);
        form_->zoHIDData1Data("", kMousePath, report[0], report.data() + 1,
                              static_cast<std::uint16_t>(report.size() - 1));
    }

    TempDir dir_;
    std::shared_ptr<platform::ManualClock> clock_ = std::make_shared<platform::ManualClock>();
    std::vector<std::string> loopErrors_;
    platform::Platform platform_;
    platform::CapturedDebugOutput* debug_ = nullptr;
    platform::RecordingShell* shell_ = nullptr;
    platform::ConfigurableSystemInfo* systemInfo_ = nullptr;
    platform::InProcessInstanceLock* lock_ = nullptr;
    FakeHidBus* hid_ = nullptr;
    platform::ScriptedDeviceNotifier* notifier_ = nullptr;
    FakeDriver* driver_ = nullptr;
    FakeHookLibrary* hooks_ = nullptr;
    platform::sim::FixedLocales* locales_ = nullptr;

    std::vector<std::chrono::milliseconds> driverTimes_;
    std::vector<Seen> received_;
    std::vector<std::pair<platform::WindowRequest, int>> requests_;
    std::unique_ptr<platform::WindowBus::Registration> config_;
    int muteToggles_ = 0;
    std::unique_ptr<TDM> dm_;
    std::unique_ptr<VODUROZIZO> form_;
};

}  // namespace duruz::test
