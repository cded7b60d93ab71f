// The factory defaults, checked byte by byte against tables of (offset, bytes) written out from the
// record layout by hand. Each handler runs on a zero record and on one full of 0xAA: what a table
// does not list must keep the fill, which shows the bytes a handler leaves alone.
#include "profiles/FactoryDefaults.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

#include "platform/linux/LinuxFiles.h"
#include "platform/sim/CapturedDebugOutput.h"
#include "platform/sim/MemoryRegistry.h"
#include "profiles/TDM.h"
#include "support/TestEnvironment.h"

namespace duruz {
namespace {

using Bytes = std::vector<std::uint8_t>;

// One write of a handler: bytes at an offset of the record. Later writes may cover earlier ones.
struct Write {
    std::size_t Offset;
    Bytes Data;
};
using Writes = std::vector<Write>;

Bytes U8(unsigned v) {
    return {static_cast<std::uint8_t>(v)};
}
Bytes U16(unsigned v) {
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)};
}
Bytes I32(std::int64_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    return {static_cast<std::uint8_t>(u), static_cast<std::uint8_t>(u >> 8), static_cast<std::uint8_t>(u >> 16),
            static_cast<std::uint8_t>(u >> 24)};
}
Bytes F64(double v) {
    Bytes b(8);
    std::memcpy(b.data(), &v, 8);
    return b;
}
Bytes Zeros(std::size_t n) {
    return Bytes(n, 0);
}
// A UTF-16LE text field of `units` code units: the text, its terminator, zeros after it.
Bytes Text(const std::string& ascii, std::size_t units) {
    Bytes b(units * 2, 0);
    for (std::size_t i = 0; i < ascii.size(); ++i) {
        b[i * 2] = static_cast<std::uint8_t>(ascii[i]);
    }
    return b;
}

// --- Layout of TMouseProfileInfo, as absolute offsets ---
constexpr std::size_t kConfig = 872;
constexpr std::size_t ButtonBase(int b) {
    return kConfig + 4184 * static_cast<std::size_t>(b);
}
constexpr std::size_t VWheelBase(int d) {
    return kConfig + 41840 + 4184 * static_cast<std::size_t>(d);
}
constexpr std::size_t kKeyCode = 2, kKeyFlags = 4, kComboKey = 68, kMediaLow = 140, kMediaHigh = 142,
                      kReportMask = 4064, kFunctionParam = 4160, kButtonIndex = 4164, kFunctionIndex = 4166,
                      kFunctionType = 4168, kDeviceFunction = 4172, kFunctionID = 4176;
constexpr std::size_t kVWheelSpeed = 59452, kDoubleClickSpeed = 59456, kPointerSpeed = 59458,
                      kPointerAcceleration = 59460, kReportRate = 59464, kCurrentCPIIndex = 59468,
                      kUseDiffentXY = 59480, kCPIState = 59504, kCPILevel = 59614, kLEDConfig = 69878, kLIGHTS = 69884,
                      kButtonCount = 69904, kMacroInfoCount = 73568 + 26880;

constexpr double kUID = 45678.25;

void Identify(Writes& w, int b, unsigned type, unsigned functionIndex, std::int64_t deviceFunction,
              std::int64_t functionID) {
    w.push_back({ButtonBase(b) + kFunctionIndex, U16(functionIndex)});
    w.push_back({ButtonBase(b) + kFunctionType, U8(type)});
    w.push_back({ButtonBase(b) + kDeviceFunction, I32(deviceFunction)});
    w.push_back({ButtonBase(b) + kFunctionID, I32(functionID)});
}

void Media(Writes& w, int b, unsigned functionIndex, std::int64_t functionID, unsigned low, unsigned high) {
    Identify(w, b, 10, functionIndex, 14, functionID);
    w.push_back({ButtonBase(b) + kMediaLow, U16(low)});
    w.push_back({ButtonBase(b) + kMediaHigh, U16(high)});
}

void Combo(Writes& w, int b, unsigned virtualKey, const std::string& text) {
    Identify(w, b, 3, 6, 15, 7);
    Bytes combo = U16(virtualKey);
    for (const Bytes& part : {U16(0), U16(0), U16(0), U16(2), Text(text, 31)}) {
        combo.insert(combo.end(), part.begin(), part.end());
    }
    w.push_back({ButtonBase(b) + kComboKey, combo});
}

void SingleKey(Writes& w, int b, unsigned virtualKey) {
    Identify(w, b, 8, 5, 16, 6);
    w.push_back({ButtonBase(b) + kKeyCode, U16(virtualKey)});
    w.push_back({ButtonBase(b) + kKeyFlags, U16(0)});
}

void CPILevels(Writes& w, std::initializer_list<std::array<unsigned, 3>> levels) {
    std::size_t offset = kCPIState;
    for (const auto& level : levels) {
        w.push_back({offset, Zeros(6)});
        Bytes xyEnabled = U16(level[0]);
        for (const Bytes& part : {U16(level[1]), U16(level[2])}) {
            xyEnabled.insert(xyEnabled.end(), part.begin(), part.end());
        }
        w.push_back({offset, xyEnabled});
        offset += 10;
    }
}

// Every game profile handler, in its order of writing; buttons 3..7 and the light colour vary.
Writes GameWrites(const std::function<void(Writes&)>& buttons3To7, std::int64_t currentCPIIndex,
                  const std::optional<std::array<unsigned, 3>>& rgb) {
    Writes w;
    w.push_back({0, I32(261)});
    w.push_back({64, F64(kUID)});
    for (int b = 0; b < 10; ++b) {
        w.push_back({ButtonBase(b), Zeros(4164)});
    }
    for (int b = 0; b < 10; ++b) {
        w.push_back({ButtonBase(b) + kButtonIndex, U16(static_cast<unsigned>(b))});
    }
    Identify(w, 0, 1, 0, 1, 1);
    Identify(w, 1, 1, 1, 2, 2);
    Identify(w, 2, 1, 2, 3, 3);
    buttons3To7(w);
    w.push_back({ButtonBase(8) + kFunctionType, U8(1)});
    w.push_back({ButtonBase(8) + kDeviceFunction, I32(27)});
    w.push_back({ButtonBase(8) + kFunctionParam, I32(4)});
    w.push_back({ButtonBase(9) + kFunctionType, U8(1)});
    w.push_back({ButtonBase(9) + kDeviceFunction, I32(13)});
    for (int d = 0; d < 2; ++d) {
        w.push_back({VWheelBase(d) + kButtonIndex, U16(static_cast<unsigned>(d))});
        w.push_back({VWheelBase(d) + kFunctionIndex, U16(static_cast<unsigned>(d))});
        w.push_back({VWheelBase(d) + kFunctionType, U8(1)});
        w.push_back({VWheelBase(d) + kDeviceFunction, I32(11 + d)});
        w.push_back({VWheelBase(d) + kFunctionID, I32(1 + d)});
    }
    w.push_back({kVWheelSpeed, U16(3)});
    w.push_back({kDoubleClickSpeed, U16(550)});
    w.push_back({kPointerSpeed, U16(10)});
    w.push_back({kPointerAcceleration, U16(0)});
    w.push_back({kReportRate, U16(500)});
    w.push_back({kCPILevel, U16(5)});
    w.push_back({kCurrentCPIIndex, I32(currentCPIIndex)});
    w.push_back({kButtonCount, I32(8)});
    if (rgb) {
        w.push_back({kLEDConfig, Bytes{static_cast<std::uint8_t>((*rgb)[0]), static_cast<std::uint8_t>((*rgb)[1]),
                                       static_cast<std::uint8_t>((*rgb)[2])}});
    }
    w.push_back({kLEDConfig + 3, Bytes{2, 3}});  // BRIGHT_LEVEL, BREATH_SPEED; LIGHT_MODE untouched
    for (int j = 0; j < 3; ++j) {
        w.push_back({kLIGHTS + 6 * static_cast<std::size_t>(j), Bytes{255, 0, 0, 2, 3, 0}});
    }
    w.push_back({kLIGHTS + 4, U8(0)});
    w.push_back({kLIGHTS + 12 + 5, U8(2)});
    CPILevels(w, {{500, 500, 1}, {1000, 1000, 1}, {2000, 2000, 1}, {3000, 3000, 1}, {4000, 4000, 1}});
    for (int l = 0; l < 5; ++l) {
        w.push_back({kUseDiffentXY + 2 * static_cast<std::size_t>(l), U16(1)});
    }
    return w;
}

void Game1Buttons(Writes& w) {
    Media(w, 3, 32, 1004, 181, 0);
    Media(w, 4, 31, 1003, 182, 0);
    Media(w, 5, 29, 1001, 205, 0);
    Media(w, 6, 33, 1005, 233, 0);
    Media(w, 7, 34, 1006, 234, 0);
}

void Game2Buttons(Writes& w) {
    Media(w, 3, 23, 909, 37, 2);
    Media(w, 4, 22, 908, 36, 2);
    Media(w, 5, 25, 911, 39, 2);
    Combo(w, 6, 84, "NEW TAB");
    Combo(w, 7, 87, "CLOSE TAB");
}

void Game3Buttons(Writes& w) {
    SingleKey(w, 3, 164);
    SingleKey(w, 4, 162);
    SingleKey(w, 5, 160);
    Identify(w, 6, 1, 41, 10, 1302);
    Identify(w, 7, 1, 42, 9, 1303);
}

Writes Game3Then(std::array<unsigned, 3> rgb, std::int64_t currentCPIIndex) {
    Writes w = GameWrites(Game3Buttons, 2, std::nullopt);
    w.push_back({kLEDConfig, Bytes{static_cast<std::uint8_t>(rgb[0]), static_cast<std::uint8_t>(rgb[1]),
                                   static_cast<std::uint8_t>(rgb[2])}});
    w.push_back({kCurrentCPIIndex, I32(currentCPIIndex)});
    return w;
}

Writes TestProfileWrites() {
    Writes w;
    w.push_back({0, Zeros(104984)});
    w.push_back({0, I32(261)});
    w.push_back({64, F64(kUID)});
    w.push_back({kButtonCount, I32(15)});
    const std::int64_t deviceFunctions[] = {1, 2, 3, 5, 4};
    for (int b = 0; b <= 4; ++b) {
        w.push_back({ButtonBase(b) + kButtonIndex, U16(static_cast<unsigned>(b))});
        Identify(w, b, 1, static_cast<unsigned>(b), deviceFunctions[b], b + 1);
    }
    const Bytes masks[] = {{0x20, 0, 0}, {0x40, 0, 0}, {0x80, 0, 0}, {0, 0x01, 0}, {0, 0x02, 0}};
    for (int b = 5; b <= 9; ++b) {
        w.push_back({ButtonBase(b) + kButtonIndex, U16(static_cast<unsigned>(b))});
        Identify(w, b, 11, 14, 19, 0);
        w.push_back({ButtonBase(b) + kReportMask, masks[b - 5]});
    }
    w.push_back({kVWheelSpeed, U16(3)});
    w.push_back({kDoubleClickSpeed, U16(550)});
    w.push_back({kPointerSpeed, U16(10)});
    w.push_back({kPointerAcceleration, U16(0)});
    w.push_back({kReportRate, U16(125)});
    w.push_back({kCPILevel, U16(5)});
    w.push_back({kCurrentCPIIndex, I32(0)});
    CPILevels(w, {{1000, 1000, 1}, {2000, 2000, 1}, {4000, 4000, 1}, {8200, 8200, 1}, {16400, 16400, 1}});
    for (int l = 0; l < 5; ++l) {
        w.push_back({kUseDiffentXY + 2 * static_cast<std::size_t>(l), U16(1)});
    }
    w.push_back({kLEDConfig, Bytes{255, 0, 0, 2, 2, 0}});
    w.push_back({kMacroInfoCount, U16(0)});
    return w;
}

Writes CPIResetWrites() {
    Writes w;
    CPILevels(w, {{1000, 1000, 1}, {2000, 2000, 1}, {4000, 4000, 1}, {8200, 8200, 1}, {0, 0, 0}});
    w.push_back({kCurrentCPIIndex, I32(1)});
    for (int l = 0; l < 4; ++l) {
        w.push_back({kUseDiffentXY + 2 * static_cast<std::size_t>(l), U16(0)});
    }
    return w;
}

Writes LightResetWrites() {
    return {{kReportRate, U16(125)}, {kLEDConfig, Bytes{255, 0, 0, 2, 3}}};
}

// --- TProfileSettingGroup and TALLGAMESINFO ---
constexpr std::size_t kSettingSize = 6190;
constexpr std::size_t kFileFolder = 2, kRegistryFolder = 2050, kFileName = 4098, kMacroFolder = 4140,
                      kStorageKind = 6188;

Writes GroupWrites(const std::string& regFolder, const std::string& prefix, const std::string& folder) {
    Writes w;
    for (int i = 0; i < 5; ++i) {
        const std::size_t base = 12 + kSettingSize * static_cast<std::size_t>(i);
        const std::string n = std::to_string(i + 1);
        w.push_back({base, U16(0)});
        w.push_back({base + kStorageKind, U8(0)});
        w.push_back({base + kFileName, Text(prefix + n + ".pfd", 21)});
        w.push_back({base + kRegistryFolder, Text(regFolder, 1024)});
        w.push_back({base + kFileFolder, Text(folder, 1024)});
        w.push_back({base + kMacroFolder, Text(folder + prefix + n + "_Macros", 1024)});
    }
    w.push_back({0, I32(0)});
    w.push_back({4, I32(0)});
    w.push_back({8, I32(1)});
    return w;
}

Writes AllSettingsWrites() {
    Writes w;
    for (int i = 0; i < 5; ++i) {
        const std::size_t base = kSettingSize * static_cast<std::size_t>(i);
        w.push_back({base, U16(0)});
        w.push_back({base + kStorageKind, U8(0)});
        w.push_back({base + kFileFolder, Zeros(2048)});
    }
    w.push_back({0, U16(1)});
    w.push_back({30950, U16(2)});
    w.push_back({30952, U8(10)});
    return w;
}

// The expected stream: the fill with every write applied in order.
Bytes Expected(std::size_t size, std::uint8_t fill, const Writes& writes) {
    Bytes image(size, fill);
    for (const Write& write : writes) {
        std::copy(write.Data.begin(), write.Data.end(), image.begin() + static_cast<std::ptrdiff_t>(write.Offset));
    }
    return image;
}

::testing::AssertionResult SameBytes(const Bytes& actual, const Bytes& expected) {
    if (actual.size() != expected.size()) {
        return ::testing::AssertionFailure() << "size " << actual.size() << " != " << expected.size();
    }
    for (std::size_t i = 0; i < actual.size(); ++i) {
        if (actual[i] != expected[i]) {
            return ::testing::AssertionFailure()
                   << "first difference at offset " << i << ": " << int{actual[i]} << " != " << int{expected[i]};
        }
    }
    return ::testing::AssertionSuccess();
}

// A manager on a fresh store with a fixed clock, whose handlers the cases below drive directly.
class FactoryDefaultsTest : public ::testing::Test {
protected:
    FactoryDefaultsTest()
        : files_(platform::FilesFolders{dir_.Str() + "/bin/", dir_.Str() + "/Documents"}),
          dm_(TDMServices{registry_, files_, debug_, [] { return kUID; }, {}}) {}

    std::string ProfileFolder() const { return dir_.Str() + "/Documents/QVProfile/"; }

    test::TempDir dir_;
    platform::MemoryRegistry registry_;
    platform::LinuxFiles files_;
    platform::CapturedDebugOutput debug_;
    TDM dm_;
};

struct HandlerCase {
    const char* Name;
    std::size_t RecordSize;
    std::function<void(TDM&, TMemoryStream&)> Handler;
    std::function<Writes(const std::string& profileFolder)> ExpectedWrites;
};

TEST_F(FactoryDefaultsTest, EveryHandlerWritesExactlyItsFields) {
    const HandlerCase cases[] = {
        {"game 1", 104984, [](TDM& dm, TMemoryStream& s) { dm.zoProfileGame1RestoreToDefault(s); },
         [](const std::string&) {
             return GameWrites(Game1Buttons, 0, std::array<unsigned, 3>{255, 255, 0});
         }},
        {"game 2", 104984, [](TDM& dm, TMemoryStream& s) { dm.zoProfileGame2RestoreToDefault(s); },
         [](const std::string&) {
             return GameWrites(Game2Buttons, 1, std::array<unsigned, 3>{0, 255, 0});
         }},
        {"game 3", 104984, [](TDM& dm, TMemoryStream& s) { dm.zoProfileGame3RestoreToDefault(s); },
         [](const std::string&) { return GameWrites(Game3Buttons, 2, std::nullopt); }},
        {"game 4", 104984, [](TDM& dm, TMemoryStream& s) { dm.zoProfileGame4RestoreToDefault(s); },
         [](const std::string&) {
             return Game3Then({255, 0, 255}, 3);
         }},
        {"game 5", 104984, [](TDM& dm, TMemoryStream& s) { dm.zoProfileGame5RestoreToDefault(s); },
         [](const std::string&) {
             return Game3Then({255, 0, 0}, 4);
         }},
        {"test profile", 104984, [](TDM& dm, TMemoryStream& s) { dm.zoProfileTestRestoreToDefault(s); },
         [](const std::string&) { return TestProfileWrites(); }},
        {"setting group", 30964, [](TDM& dm, TMemoryStream& s) { dm.zoProfileSettingGroupRestoreToDefault(s); },
         [](const std::string& folder) { return GroupWrites("software\\software\\QVgmmouse", "QVProfile", folder); }},
        {"all settings", 30954, [](TDM& dm, TMemoryStream& s) { dm.zoProfileAllSettingInfoRestoreToDefault(s); },
         [](const std::string&) { return AllSettingsWrites(); }},
    };
    for (const HandlerCase& c : cases) {
        for (const std::uint8_t fill : {std::uint8_t{0x00}, std::uint8_t{0xAA}}) {
            SCOPED_TRACE(std::string(c.Name) + " on fill " + std::to_string(fill));
            // Bytes past the record stay as they are too.
            const std::size_t streamSize = c.RecordSize + 16;
            TMemoryStream stream;
            stream.Assign(Bytes(streamSize, fill));
            stream.SetPosition(5);
            c.Handler(dm_, stream);
            const auto memory = stream.Memory();
            EXPECT_TRUE(SameBytes(Bytes(memory.begin(), memory.end()),
                                  Expected(streamSize, fill, c.ExpectedWrites(ProfileFolder()))));
            EXPECT_EQ(stream.Position(), 5u);
        }
    }
}

TEST_F(FactoryDefaultsTest, ResetsOfTheCurrentProfileWriteExactlyTheirFields) {
    struct ResetCase {
        const char* Name;
        std::function<void(TDM&)> Reset;
        Writes Expected;
    };
    const ResetCase cases[] = {
        {"CPI", [](TDM& dm) { dm.RestoreToDefaultCPISetting(); }, CPIResetWrites()},
        {"light and report", [](TDM& dm) { dm.RestoreToDefaultLightAndReportAdvancedSetting(); }, LightResetWrites()},
    };
    for (const ResetCase& c : cases) {
        for (const std::uint8_t fill : {std::uint8_t{0x00}, std::uint8_t{0xAA}}) {
            SCOPED_TRACE(std::string(c.Name) + " on fill " + std::to_string(fill));
            std::memset(&dm_.CurrentProfileInfo(), fill, sizeof(TMouseProfileInfo));
            c.Reset(dm_);
            const auto bytes = RecordBytes(dm_.CurrentProfileInfo());
            EXPECT_TRUE(SameBytes(Bytes(bytes.begin(), bytes.end()), Expected(104984, fill, c.Expected)));
        }
    }
}

TEST_F(FactoryDefaultsTest, AHandlerExtendsAShortStreamWithZerosBeforeWriting) {
    TMemoryStream stream;
    stream.Assign(Bytes(100, 0xAA));
    dm_.zoProfileGame1RestoreToDefault(stream);
    ASSERT_EQ(stream.Size(), 104984u);
    Bytes expected = Bytes(104984, 0);
    std::fill(expected.begin(), expected.begin() + 100, std::uint8_t{0xAA});
    for (const Write& write : GameWrites(Game1Buttons, 0, std::array<unsigned, 3>{255, 255, 0})) {
        std::copy(write.Data.begin(), write.Data.end(), expected.begin() + static_cast<std::ptrdiff_t>(write.Offset));
    }
    const auto memory = stream.Memory();
    EXPECT_TRUE(SameBytes(Bytes(memory.begin(), memory.end()), expected));
}

TEST_F(FactoryDefaultsTest, TheTestProfileHandlerLeavesAnEmptyStreamAlone) {
    TMemoryStream stream;
    dm_.zoProfileTestRestoreToDefault(stream);
    EXPECT_EQ(stream.Size(), 0u);
}

TEST(FactoryDefaultFileNames, ALongPrefixIsCutSoEveryNameFitsAndStaysDistinct) {
    EXPECT_EQ(DefaultProfileFileName("QVProfile", 1), "QVProfile1.pfd");
    EXPECT_EQ(DefaultProfileFileName("ABCDEFGHIJKLMNO", 5), "ABCDEFGHIJKLMNO5.pfd");  // exactly 20
    EXPECT_EQ(DefaultProfileFileName("ABCDEFGHIJKLMNOPQRSTUVWXYZ", 3), "ABCDEFGHIJKLMNO3.pfd");
    // A character outside the basic plane is two code units and is never split.
    EXPECT_EQ(DefaultProfileFileName("ABCDEFGHIJKLMN\xF0\x9F\x98\x80", 2), "ABCDEFGHIJKLMN2.pfd");

    TProfileSettingGroup group{};
    WriteProfileSettingGroupDefaults(group, {"software\\x", std::string(40, 'P'), "/docs/QVProfile/"});
    for (int i = 0; i < kGameProfileCount; ++i) {
        const std::string name = ReadText(group.ProfileSettingList[i].FileName);
        EXPECT_EQ(name, std::string(15, 'P') + std::to_string(i + 1) + ".pfd");
        // The macro folder has room for the whole prefix.
        EXPECT_EQ(ReadText(group.ProfileSettingList[i].MacroFolder),
                  "/docs/QVProfile/" + std::string(40, 'P') + std::to_string(i + 1) + "_Macros");
    }
}

TEST(FactoryDefaultValues, ObservableDefaultsOfTheGameProfiles) {
    // A few values read back through the record fields, as the monitor reads them.
    auto info = std::make_unique<TMouseProfileInfo>();
    WriteGame1Defaults(*info, kUID);
    const TBUTTONFUNCINFO& button0 = info->ConfigInfo.ButtonFuncInfo[0];
    EXPECT_EQ(button0.FunctionType, 1);
    EXPECT_EQ(button0.FunctionIndex, 0);
    EXPECT_EQ(button0.DeviceFunction, 1);
    EXPECT_EQ(button0.FunctionID, 1);
    EXPECT_EQ(info->ProfileHeader.FProfileUID.DoubleData, kUID);
    for (int p = 0; p < kGameProfileCount; ++p) {
        ClearRecord(*info);
        WriteGameProfileDefaults(*info, p, kUID);
        EXPECT_EQ(info->ConfigInfo.CurrentCPIIndex, p);
        for (const TBUTTONFUNCINFO& button : info->ConfigInfo.ButtonFuncInfo) {
            EXPECT_NE(button.FunctionIndex, kFunctionIndexMicrophoneMute);
        }
    }
    // Defaults applied to a loaded profile keep the row of buttons 8 and 9.
    info->ConfigInfo.ButtonFuncInfo[8].FunctionIndex = 28;
    WriteGame2Defaults(*info, kUID);
    EXPECT_EQ(info->ConfigInfo.ButtonFuncInfo[8].FunctionIndex, 28);
}

}  // namespace
}  // namespace duruz
