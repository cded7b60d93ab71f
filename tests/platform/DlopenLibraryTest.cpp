#include "platform/posix/DlopenLibrary.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/sim/CapturedDebugOutput.h"
#include "support/TestEnvironment.h"

namespace duruz::platform {
namespace {

TEST(DlopenLibraryTest, AWindowsNameStandsForTheLibraryFileOfThePlatform) {
    CapturedDebugOutput debug;
    const DlopenLibrary real("/any", "", debug);
    const DlopenLibrary simulated("/any", "-sim", debug);
    EXPECT_EQ(real.FileFor("zoHook.dll"), "libzoHook.so");
    EXPECT_EQ(real.FileFor("zoHook.DLL"), "libzoHook.so");
    EXPECT_EQ(simulated.FileFor("zoHook.dll"), "libzoHook-sim.so");
    EXPECT_EQ(real.FileFor("libother.so"), "libother.so");
    // Nothing loads from outside the folder.
    EXPECT_EQ(real.FileFor("../zoHook.dll"), "");
    EXPECT_EQ(real.FileFor("sub\\zoHook.dll"), "");
    EXPECT_EQ(real.FileFor(""), "");
}

TEST(DlopenLibraryTest, AMissingFileLoadsNothingAndSaysWhyOnce) {
    CapturedDebugOutput debug;
    DlopenLibrary loader(test::BinDir(), "", debug);
    EXPECT_EQ(loader.Load("noSuchLibrary.dll"), nullptr);
    ASSERT_EQ(debug.Lines().size(), 1U);
    EXPECT_NE(debug.Lines()[0].find("noSuchLibrary.dll"), std::string::npos);
    EXPECT_NE(debug.Lines()[0].find("libnoSuchLibrary.so"), std::string::npos);
}

TEST(DlopenLibraryTest, AFileThatIsNoLibraryLoadsNothing) {
    test::TempDir folder;
    { std::ofstream(folder.Path() / "libbroken.so") << "not an ELF file"; }
    CapturedDebugOutput debug;
    DlopenLibrary loader(folder.Path(), "", debug);
    EXPECT_EQ(loader.Load("broken.dll"), nullptr);
    EXPECT_EQ(debug.Lines().size(), 1U);
}

TEST(DlopenLibraryTest, EntryPointsAreFoundByNameAndAMissingOneIsNull) {
    CapturedDebugOutput debug;
    DlopenLibrary loader(test::BinDir(), "-sim", debug);
    auto library = loader.Load("zoHook.dll");
    ASSERT_NE(library, nullptr) << "libzoHook-sim.so is built beside the tests";
    EXPECT_NE(library->Symbol("EnableKeyboardHook"), nullptr);
    EXPECT_EQ(library->Symbol("NoSuchEntryPoint"), nullptr);
    // Only the entry points are visible, not the library's own code.
    EXPECT_EQ(library->Symbol("_ZN5duruz8platform3sim14EncodeSimFrameERKNS1_8SimFrameE"), nullptr);
    EXPECT_TRUE(debug.Lines().empty());
}

}  // namespace
}  // namespace duruz::platform
