// The profile store: the manager's creation with all ten records already stored (the monitor's
// start), and the save of one game profile. Run on the file registry with real files in a
// temporary folder, and on the in-memory registry to show the store's own share. Each benchmark
// reports the median of its repetitions.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "BenchSupport.h"
#include "platform/linux/FileRegistry.h"
#include "platform/linux/LinuxFiles.h"
#include "platform/sim/CapturedDebugOutput.h"
#include "platform/sim/MemoryRegistry.h"
#include "profiles/TDM.h"

namespace {

using namespace duruz;
namespace fs = std::filesystem;

using bench::TemporaryFolder;

constexpr int kRepetitions = 15;

enum class RegistryKind { File, Memory };

// A store in which all ten records exist, as after the configuration program has saved them.
class Store {
public:
    explicit Store(RegistryKind kind)
        : files_(platform::FilesFolders{folder_.Str() + "/bin/", folder_.Str() + "/Documents"}) {
        fs::create_directories(folder_.Path() / "bin");
        if (kind == RegistryKind::File) {
            registry_ = std::make_unique<platform::FileRegistry>(
                platform::RegistryRoots{folder_.Path() / "HKCU", folder_.Path() / "HKLM"});
        } else {
            registry_ = std::make_unique<platform::MemoryRegistry>();
        }
        // The first creation stores the group and all-profiles records; the others are saved here.
        auto dm = CreateManager();
        dm->SaveBackAllProfileInfoToRegistry();
        dm->InitTestDefaultValue();
        dm->zoProfileTest().SaveStreamToRegistry();
        dm->zoProfileDefaultGame().SaveStreamToRegistry();
        dm->SaveBackRecordMacroInfoToRegistry(TMACROKEYINFO{});
        const auto stored =
            registry_->ValueNames(platform::RootKey::CurrentUser, dm->OptionsFromConfigFile().ProfileRegFolder);
        if (stored.size() != 10 || !dm->CreationFaults().empty()) {
            throw std::runtime_error("the store should hold ten records");
        }
    }

    [[nodiscard]] std::unique_ptr<TDM> CreateManager() {
        return std::make_unique<TDM>(TDMServices{*registry_, files_, debug_, [] { return 45000.5; }, {}});
    }

private:
    TemporaryFolder folder_;
    platform::LinuxFiles files_;
    platform::CapturedDebugOutput debug_;
    std::unique_ptr<platform::Registry> registry_;
};

void BM_ManagerCreationAllRecordsStored(benchmark::State& state, RegistryKind kind) {
    Store store(kind);
    for (auto _ : state) {
        auto dm = store.CreateManager();
        benchmark::DoNotOptimize(dm->CurrentProfileInfo().ConfigInfo.ReportRate);
    }
}
BENCHMARK_CAPTURE(BM_ManagerCreationAllRecordsStored, file_registry, RegistryKind::File)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(BM_ManagerCreationAllRecordsStored, memory_registry, RegistryKind::Memory)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true);

// The active profile's working copy written back and saved, as after a change in the monitor.
void BM_SaveOneGameProfile(benchmark::State& state, RegistryKind kind) {
    Store store(kind);
    auto dm = store.CreateManager();
    std::uint16_t rate = 0;
    for (auto _ : state) {
        dm->CurrentProfileInfo().ConfigInfo.ReportRate = ++rate;
        if (!dm->SaveCurrentProfileInfoToRegistry()) {
            state.SkipWithError("save failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(sizeof(TMouseProfileInfo)));
}
BENCHMARK_CAPTURE(BM_SaveOneGameProfile, file_registry, RegistryKind::File)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(BM_SaveOneGameProfile, memory_registry, RegistryKind::Memory)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
