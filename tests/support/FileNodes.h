#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>
#include <filesystem>
#include <ostream>

#include "support/TestEnvironment.h"

namespace duruz::test {

// Things that are no regular file but may sit where one is expected.
enum class NodeKind {
    Fifo,        // opened for reading, waits for a writer
    ZeroDevice,  // a character device like /dev/zero (1, 5): reads without end
};

struct NodeCase {
    NodeKind Kind;
    const char* Name;
};
inline void PrintTo(const NodeCase& node, std::ostream* out) {
    *out << node.Name;
}

// Every kind, for INSTANTIATE_TEST_SUITE_P(..., NodeCases(), NodeCaseName).
inline auto NodeCases() {
    return ::testing::Values(NodeCase{NodeKind::Fifo, "fifo"}, NodeCase{NodeKind::ZeroDevice, "zero"});
}
inline std::string NodeCaseName(const ::testing::TestParamInfo<NodeCase>& param) {
    return param.param.Name;
}

// A test run once per kind, with its node made in a folder of its own. Skipped where the system
// does not let the process make a device node.
class NodeTest : public ::testing::TestWithParam<NodeCase> {
protected:
    void SetUp() override;
    [[nodiscard]] std::filesystem::path Node() const { return nodes_.Path() / GetParam().Name; }
    [[nodiscard]] const std::filesystem::path& NodeFolder() const { return nodes_.Path(); }

private:
    TempDir nodes_;
};

// What tells one node from another: a node left alone keeps all of it.
struct NodeIdentity {
    dev_t Device = 0;
    ino_t Inode = 0;
    mode_t Mode = 0;
    dev_t Special = 0;
    bool operator==(const NodeIdentity&) const = default;
};
// The identity of the entry itself (a symbolic link is not followed); all zero when missing.
NodeIdentity IdentityOf(const std::filesystem::path& path);

}  // namespace duruz::test
