// One behaviour table for both registries: the file registry the programs use and the in-memory
// one unit tests use must not differ in what a component can observe.
#include <gtest/gtest.h>
#include <algorithm>

#include "platform/Registry.h"
#include "platform/RegistryNames.h"
#include "platform/linux/FileRegistry.h"
#include "platform/sim/MemoryRegistry.h"
#include "support/TestEnvironment.h"

namespace duruz::platform {
namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr RootKey HKCU = RootKey::CurrentUser;
constexpr RootKey HKLM = RootKey::LocalMachine;

struct FileRegistryWorld {
    test::TempDir dir;
    FileRegistry registry{RegistryRoots{dir.Path() / "HKCU", dir.Path() / "HKLM"}};
};

struct MemoryRegistryWorld {
    MemoryRegistry registry;
};

template <typename World>
class RegistryBehaviour : public ::testing::Test {
protected:
    World world_;
    Registry& reg_ = world_.registry;
};

struct WorldNames {
    template <typename T>
    static std::string GetName(int) {
        return std::is_same_v<T, FileRegistryWorld> ? "FileRegistry" : "MemoryRegistry";
    }
};

using Worlds = ::testing::Types<FileRegistryWorld, MemoryRegistryWorld>;
TYPED_TEST_SUITE(RegistryBehaviour, Worlds, WorldNames);

Bytes Pattern(std::size_t size) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
    }
    return bytes;
}

std::vector<std::string> Sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

TYPED_TEST(RegistryBehaviour, EveryTypeRoundTripsWithItsTypeAndSize) {
    Registry& reg = this->reg_;
    const std::string key = "software\\QVgmmouse";
    for (const Bytes& data : {Bytes{}, Bytes{0x00}, Pattern(104984)}) {
        reg.WriteBinary(HKCU, key, "blob", data);
        EXPECT_EQ(reg.ReadBinary(HKCU, key, "blob"), data);
        const auto info = reg.GetValueInfo(HKCU, key, "blob");
        ASSERT_TRUE(info);
        EXPECT_EQ(info->Type, ValueType::Binary);
        EXPECT_EQ(info->Size, data.size());
    }
    for (const std::string& text : {std::string(), std::string("hello"),
                                    std::string("\xC3\xBCnic\xC3\xB6"
                                                "de \xE6\x97\xA5"),
                                    std::string("nul\0inside", 10)}) {
        reg.WriteString(HKCU, key, "text", text);
        EXPECT_EQ(reg.ReadString(HKCU, key, "text"), text);
        EXPECT_EQ(reg.GetValueInfo(HKCU, key, "text")->Type, ValueType::String);
    }
    for (const std::uint32_t number : {0u, 1u, 0x80000000u, 0xFFFFFFFFu, 0x12345678u}) {
        reg.WriteInteger(HKCU, key, "number", number);
        EXPECT_EQ(reg.ReadInteger(HKCU, key, "number"), number);
        const auto info = reg.GetValueInfo(HKCU, key, "number");
        EXPECT_EQ(info->Type, ValueType::Integer);
        EXPECT_EQ(info->Size, 4u);
    }
}

TYPED_TEST(RegistryBehaviour, ReadingAnotherTypeRaisesAndTheValueStays) {
    Registry& reg = this->reg_;
    const std::string key = "k";
    const ValueType types[] = {ValueType::Binary, ValueType::String, ValueType::Integer};
    auto write = [&](ValueType type) {
        switch (type) {
            case ValueType::Binary:
                reg.WriteBinary(HKCU, key, "v", Bytes{1, 2, 3, 4});
                break;
            case ValueType::String:
                reg.WriteString(HKCU, key, "v", "abcd");
                break;
            case ValueType::Integer:
                reg.WriteInteger(HKCU, key, "v", 0x04030201u);
                break;
        }
    };
    auto read = [&](ValueType type) {
        switch (type) {
            case ValueType::Binary:
                (void)reg.ReadBinary(HKCU, key, "v");
                break;
            case ValueType::String:
                (void)reg.ReadString(HKCU, key, "v");
                break;
            case ValueType::Integer:
                (void)reg.ReadInteger(HKCU, key, "v");
                break;
        }
    };
    for (const ValueType stored : types) {
        write(stored);
        for (const ValueType requested : types) {
            SCOPED_TRACE(ValueTypeName(stored) + " read as " + ValueTypeName(requested));
            if (stored == requested) {
                EXPECT_NO_THROW(read(requested));
            } else {
                EXPECT_THROW(read(requested), RegistryError);
            }
        }
        EXPECT_EQ(reg.GetValueInfo(HKCU, key, "v")->Type, stored);
    }
}

TYPED_TEST(RegistryBehaviour, MissingValuesAndKeysReadAsErrorsAndHaveNoInfo) {
    Registry& reg = this->reg_;
    reg.WriteBinary(HKCU, "present", "v", Bytes{1});
    EXPECT_THROW((void)reg.ReadBinary(HKCU, "present", "absent"), RegistryError);
    EXPECT_THROW((void)reg.ReadString(HKCU, "absent", "v"), RegistryError);
    EXPECT_THROW((void)reg.ReadInteger(HKCU, "absent\\deeper", "v"), RegistryError);
    EXPECT_FALSE(reg.GetValueInfo(HKCU, "present", "absent"));
    EXPECT_FALSE(reg.GetValueInfo(HKCU, "absent", "v"));
    EXPECT_FALSE(reg.KeyExists(HKCU, "absent"));
    EXPECT_TRUE(reg.SubKeyNames(HKCU, "absent").empty());
    EXPECT_TRUE(reg.ValueNames(HKCU, "absent").empty());
    EXPECT_FALSE(reg.DeleteValue(HKCU, "present", "absent"));
    EXPECT_FALSE(reg.DeleteValue(HKCU, "absent", "v"));
}

TYPED_TEST(RegistryBehaviour, KeyNamesIgnoreCaseAndKeepTheirFirstSpelling) {
    Registry& reg = this->reg_;
    ASSERT_TRUE(reg.OpenOrCreateKey(HKCU, "Software\\QVgmMouse"));
    ASSERT_TRUE(reg.OpenOrCreateKey(HKCU, "SOFTWARE\\qvgmmouse\\Child"));
    reg.WriteBinary(HKCU, "software\\QVGMMOUSE", "v", Bytes{9});

    EXPECT_TRUE(reg.KeyExists(HKCU, "sOfTwArE\\QvGmMoUsE"));
    EXPECT_EQ(reg.SubKeyNames(HKCU, ""), std::vector<std::string>{"Software"});
    EXPECT_EQ(reg.SubKeyNames(HKCU, "software"), std::vector<std::string>{"QVgmMouse"});
    EXPECT_EQ(reg.SubKeyNames(HKCU, "software\\qvgmmouse"), std::vector<std::string>{"Child"});
    EXPECT_EQ(reg.ReadBinary(HKCU, "Software\\QVgmMouse", "v"), Bytes{9});
}

TYPED_TEST(RegistryBehaviour, ValueNamesIgnoreCaseAndKeepTheirFirstSpelling) {
    Registry& reg = this->reg_;
    reg.WriteBinary(HKCU, "k", "AllSettings.pfd", Bytes{1});
    reg.WriteString(HKCU, "k", "ALLSETTINGS.PFD", "replaced");

    EXPECT_EQ(reg.ValueNames(HKCU, "k"), std::vector<std::string>{"AllSettings.pfd"});
    EXPECT_EQ(reg.ReadString(HKCU, "k", "allsettings.pfd"), "replaced");
    EXPECT_TRUE(reg.DeleteValue(HKCU, "k", "aLLsETTINGS.pFD"));
    EXPECT_TRUE(reg.ValueNames(HKCU, "k").empty());
}

TYPED_TEST(RegistryBehaviour, NamesThatAreNoPlainFileNamesRoundTrip) {
    Registry& reg = this->reg_;
    const std::vector<std::string> names = {"a/b",
                                            "..",
                                            ".",
                                            ".hidden",
                                            "@x",
                                            "%41",
                                            "A",
                                            "100%",
                                            "x:y*?<>|\"",
                                            "~$&;",
                                            "trail.",
                                            " lead",
                                            "tab\there",
                                            "-",
                                            "\xC3\xBCnic\xC3\xB6"
                                            "de",
                                            "\xE6\x97\xA5\xE6\x9C\xAC",
                                            "line\nbreak"};
    for (const std::string& name : names) {
        reg.WriteString(HKCU, "odd\\" + name, name, "value of " + name);
    }
    reg.WriteString(HKCU, "odd", "", "default value");
    reg.WriteString(HKCU, "odd", "back\\slash", "a value name may hold the key separator");

    std::vector<std::string> expectedKeys = names;
    EXPECT_EQ(Sorted(reg.SubKeyNames(HKCU, "odd")), Sorted(expectedKeys));
    EXPECT_EQ(Sorted(reg.ValueNames(HKCU, "odd")), Sorted({"", "back\\slash"}));
    for (const std::string& name : names) {
        SCOPED_TRACE("name '" + name + "'");
        EXPECT_EQ(reg.ValueNames(HKCU, "odd\\" + name), std::vector<std::string>{name});
        EXPECT_EQ(reg.ReadString(HKCU, "odd\\" + name, name), "value of " + name);
    }
    EXPECT_EQ(reg.ReadString(HKCU, "odd", ""), "default value");
    EXPECT_EQ(reg.ReadString(HKCU, "odd", "back\\slash"), "a value name may hold the key separator");
}

TYPED_TEST(RegistryBehaviour, AValueAndASubKeyOfTheSameNameLiveSideBySide) {
    Registry& reg = this->reg_;
    reg.WriteBinary(HKCU, "k\\twin", "twin", Bytes{1});
    reg.WriteBinary(HKCU, "k", "twin", Bytes{2});

    EXPECT_EQ(reg.SubKeyNames(HKCU, "k"), std::vector<std::string>{"twin"});
    EXPECT_EQ(reg.ValueNames(HKCU, "k"), std::vector<std::string>{"twin"});
    EXPECT_EQ(reg.ReadBinary(HKCU, "k", "twin"), Bytes{2});
    EXPECT_EQ(reg.ReadBinary(HKCU, "k\\twin", "twin"), Bytes{1});
    EXPECT_TRUE(reg.DeleteValue(HKCU, "k", "twin"));
    EXPECT_TRUE(reg.KeyExists(HKCU, "k\\twin"));
}

TYPED_TEST(RegistryBehaviour, EmptyNamesInAKeyPathAreIgnored) {
    Registry& reg = this->reg_;
    reg.WriteInteger(HKCU, "\\a\\\\b\\", "v", 7);
    EXPECT_EQ(reg.ReadInteger(HKCU, "a\\b", "v"), 7u);
    EXPECT_EQ(reg.SubKeyNames(HKCU, "\\"), std::vector<std::string>{"a"});
    EXPECT_EQ(reg.SubKeyNames(HKCU, "a"), std::vector<std::string>{"b"});
}

TYPED_TEST(RegistryBehaviour, AFreshRegistryHasItsTwoEmptyRootKeys) {
    Registry& reg = this->reg_;
    for (const RootKey root : {HKCU, HKLM}) {
        EXPECT_TRUE(reg.KeyExists(root, ""));
        EXPECT_TRUE(reg.SubKeyNames(root, "").empty());
        EXPECT_TRUE(reg.ValueNames(root, "").empty());
        EXPECT_FALSE(reg.GetValueInfo(root, "", "v"));
        EXPECT_FALSE(reg.DeleteValue(root, "", "v"));
    }
}

TYPED_TEST(RegistryBehaviour, OpeningOrWritingCreatesTheKeyWithItsParents) {
    Registry& reg = this->reg_;
    EXPECT_FALSE(reg.KeyExists(HKCU, "a"));
    ASSERT_TRUE(reg.OpenOrCreateKey(HKCU, "a\\b\\c"));
    EXPECT_TRUE(reg.KeyExists(HKCU, "a"));
    EXPECT_TRUE(reg.KeyExists(HKCU, "a\\b"));
    EXPECT_TRUE(reg.KeyExists(HKCU, "a\\b\\c"));
    EXPECT_TRUE(reg.OpenOrCreateKey(HKCU, "a\\b\\c"));  // opening an existing key
    EXPECT_TRUE(reg.OpenOrCreateKey(HKCU, ""));         // the root itself
    EXPECT_TRUE(reg.ValueNames(HKCU, "a\\b\\c").empty());

    reg.WriteBinary(HKCU, "x\\y", "v", Bytes{1});
    EXPECT_TRUE(reg.KeyExists(HKCU, "x"));
    EXPECT_EQ(reg.ValueNames(HKCU, "x\\y"), std::vector<std::string>{"v"});
}

TYPED_TEST(RegistryBehaviour, DeleteKeyRemovesTheWholeSubtreeAndNothingElse) {
    Registry& reg = this->reg_;
    reg.WriteBinary(HKCU, "top\\doomed\\deep", "v", Bytes{1});
    reg.WriteBinary(HKCU, "top\\doomed", "w", Bytes{2});
    reg.WriteBinary(HKCU, "top\\kept", "v", Bytes{3});
    reg.WriteBinary(HKCU, "top", "v", Bytes{4});

    EXPECT_TRUE(reg.DeleteKey(HKCU, "TOP\\Doomed"));
    EXPECT_FALSE(reg.KeyExists(HKCU, "top\\doomed"));
    EXPECT_FALSE(reg.KeyExists(HKCU, "top\\doomed\\deep"));
    EXPECT_FALSE(reg.GetValueInfo(HKCU, "top\\doomed", "w"));
    EXPECT_EQ(reg.SubKeyNames(HKCU, "top"), std::vector<std::string>{"kept"});
    EXPECT_EQ(reg.ReadBinary(HKCU, "top\\kept", "v"), Bytes{3});
    EXPECT_EQ(reg.ReadBinary(HKCU, "top", "v"), Bytes{4});

    EXPECT_FALSE(reg.DeleteKey(HKCU, "top\\doomed"));
    EXPECT_FALSE(reg.DeleteKey(HKCU, ""));
    EXPECT_TRUE(reg.KeyExists(HKCU, "top"));

    ASSERT_TRUE(reg.OpenOrCreateKey(HKCU, "top\\doomed"));  // a new key starts empty
    EXPECT_TRUE(reg.ValueNames(HKCU, "top\\doomed").empty());
    EXPECT_TRUE(reg.SubKeyNames(HKCU, "top\\doomed").empty());
}

TYPED_TEST(RegistryBehaviour, TheTwoRootsAreSeparateTrees) {
    Registry& reg = this->reg_;
    reg.WriteInteger(HKCU, "SYSTEM\\x", "v", 1);
    reg.WriteInteger(HKLM, "SYSTEM\\x", "v", 2);
    EXPECT_EQ(reg.ReadInteger(HKCU, "system\\x", "v"), 1u);
    EXPECT_EQ(reg.ReadInteger(HKLM, "system\\x", "v"), 2u);
    EXPECT_TRUE(reg.DeleteKey(HKLM, "SYSTEM"));
    EXPECT_EQ(reg.ReadInteger(HKCU, "system\\x", "v"), 1u);
    EXPECT_FALSE(reg.KeyExists(HKLM, "SYSTEM"));
}

TYPED_TEST(RegistryBehaviour, AnUnknownRootKeyHoldsNothingAndTakesNothing) {
    Registry& reg = this->reg_;
    const auto bogus = static_cast<RootKey>(0u);
    EXPECT_FALSE(reg.OpenOrCreateKey(bogus, "k"));
    EXPECT_FALSE(reg.KeyExists(bogus, ""));
    EXPECT_THROW(reg.WriteBinary(bogus, "k", "v", Bytes{1}), RegistryError);
    EXPECT_THROW((void)reg.ReadBinary(bogus, "k", "v"), RegistryError);
    EXPECT_FALSE(reg.GetValueInfo(bogus, "k", "v"));
}

}  // namespace
}  // namespace duruz::platform
