// duruzctl profile with something other than a regular file where it expects a file: a FIFO or a
// zero device node as config.ini, or as the file that keeps a game profile. Read as files, the
// one blocks for ever and the other fills memory; each run must instead end at once, stay small
// and leave the node as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/FileRegistry.h"
#include "profiles/FactoryDefaults.h"
#include "profiles/ProfileRecords.h"
#include "support/ChildProcess.h"
#include "support/FileNodes.h"
#include "support/TestEnvironment.h"
#include "support/Wait.h"

namespace duruz {
namespace {

namespace fs = std::filesystem;
using platform::RootKey;

constexpr const char* kDefaultKey = "software\\software\\QVgmmouse";
// Far above what duruzctl needs (a few MiB, tens with sanitizers), far below what reading a zero
// device to its end takes.
constexpr std::uint64_t kMemoryLimitKiB = 256 * 1024;

// The highest resident size of a running process so far; none once it has ended.
std::optional<std::uint64_t> PeakResidentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::stoull(line.substr(6));
        }
    }
    return std::nullopt;
}

struct BoundedResult {
    std::optional<int> status;  // none when it had to be stopped
    std::string out;
    std::string err;
    std::uint64_t peakKiB = 0;  // the highest resident size seen while it ran
};

// Runs the program to its end, but stops it should it outlast a generous wait or outgrow the
// memory limit: a run blocked on a FIFO or filling memory from a zero device then fails the test
// instead of hanging it or exhausting the machine.
BoundedResult RunBounded(const fs::path& program, const std::vector<std::string>& args) {
    test::ChildProcess child = test::ChildProcess::Spawn(program, args);
    BoundedResult result;
    (void)test::WaitUntil([&] {
        if (child.TryWait()) {
            return true;
        }
        result.peakKiB = std::max(result.peakKiB, PeakResidentKiB(child.Pid()).value_or(0));
        (void)child.Output();  // the pipes must not fill up
        (void)child.Errors();
        return result.peakKiB > kMemoryLimitKiB;
    });
    const bool ended = child.TryWait().has_value();
    if (!ended) {
        child.Signal(SIGKILL);
    }
    const int status = child.WaitAndReadAll();
    if (ended) {
        result.status = status;
    }
    result.out = child.Output();
    result.err = child.Errors();
    return result;
}

class HostileFilesTest : public test::NodeTest {
protected:
    HostileFilesTest() {
        fs::copy_file(test::BinDir() / "duruzctl", Program());
        std::ofstream(install_.Path() / "config.ini") << "";
    }

    fs::path Program() const { return install_.Path() / "duruzctl"; }
    BoundedResult Run(const std::vector<std::string>& args) {
        std::vector<std::string> all{"profile"};
        all.insert(all.end(), args.begin(), args.end());
        return RunBounded(Program(), all);
    }

    // A group record that keeps profile 0 in the file at the path.
    void KeepProfile0In(const fs::path& file) {
        auto group = std::make_unique<TProfileSettingGroup>();
        const std::string profileFolder = (user_.Documents() / "QVProfile").string() + "/";
        WriteProfileSettingGroupDefaults(*group, {kDefaultKey, "QVProfile", profileFolder});
        TProfileSetting& setting = group->ProfileSettingList[0];
        setting.StorageKind = kStorageKindFile;
        ASSERT_TRUE(WriteText(setting.FileFolder, file.parent_path().string() + "/"));
        ASSERT_TRUE(WriteText(setting.FileName, file.filename().string()));
        const auto bytes = RecordBytes(*group);
        platform::FileRegistry().WriteBinary(RootKey::CurrentUser, kDefaultKey, "ProfileSettingGroup.pfd",
                                             std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    }

    test::IsolatedUser user_;
    test::TempDir install_;
};

void ExpectEndedSmall(const BoundedResult& result) {
    EXPECT_TRUE(result.status.has_value()) << "stopped after " << result.peakKiB << " KiB; " << result.err;
    EXPECT_LE(result.peakKiB, kMemoryLimitKiB);
}

TEST_P(HostileFilesTest, ConfigIniThatIsANodeReadsAsAMissingFile) {
    const fs::path config = install_.Path() / "config.ini";
    fs::rename(Node(), config);
    const test::NodeIdentity before = test::IdentityOf(config);

    const BoundedResult init = Run({"init"});
    ExpectEndedSmall(init);
    EXPECT_EQ(init.status, 0) << init.err;
    EXPECT_NE(init.err.find("'" + config.string() + "' is "), std::string::npos) << init.err;
    EXPECT_EQ(test::IdentityOf(config), before);
}

TEST_P(HostileFilesTest, AProfileKeptInANodeIsNeitherReadNorReplaced) {
    const fs::path node = Node();
    ASSERT_NO_FATAL_FAILURE(KeepProfile0In(node));
    const test::NodeIdentity before = test::IdentityOf(node);

    const BoundedResult init = Run({"init"});
    ExpectEndedSmall(init);
    // Its defaults cannot be stored there, which is named as for a place that cannot be written.
    EXPECT_NE(init.err.find("cannot write file '" + node.string() + "'"), std::string::npos) << init.err;

    // The fault belongs to profile 0 alone: another profile is shown as usual, and the node is
    // named instead of read.
    const BoundedResult show = Run({"show", "--game", "1"});
    ExpectEndedSmall(show);
    EXPECT_EQ(show.status, 0) << show.err;
    EXPECT_NE(show.err.find("'" + node.string() + "' is "), std::string::npos) << show.err;
    EXPECT_EQ(show.err.find("bad_alloc"), std::string::npos) << show.err;

    EXPECT_EQ(test::IdentityOf(node), before);
    EXPECT_EQ(std::distance(fs::directory_iterator(NodeFolder()), fs::directory_iterator()), 1);
}

INSTANTIATE_TEST_SUITE_P(Nodes, HostileFilesTest, test::NodeCases(), test::NodeCaseName);

}  // namespace
}  // namespace duruz
