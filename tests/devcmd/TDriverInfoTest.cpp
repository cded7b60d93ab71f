#include "devcmd/TDriverInfo.h"

#include <gtest/gtest.h>

namespace duruz {
namespace {

TEST(TDriverInfoTest, AnEmptyFileGivesThePackageDefaults) {
    const TDriverInfo info = ReadDriverInfo(IniFile{});
    EXPECT_EQ(info.InfFileName, "usbhmfx00001.inf");
    EXPECT_EQ(info.FileName, "usbhmfx00001.sys");
    EXPECT_EQ(info.ServiceName, "usbhmfx00001");
    EXPECT_EQ(info.ServiceNamex86, "usbhmfx00001");
    EXPECT_EQ(info.ServiceNamex64, "usbhmfx00001");
    EXPECT_EQ(info.DeviceName, "usbhmfx00001");
    EXPECT_EQ(info.WHQL, 0);
    EXPECT_EQ(info.X32WHQL, 0);
    EXPECT_EQ(info.UpperFilter, 0);
}

TEST(TDriverInfoTest, ValuesReplaceDefaultsAndMalformedNumbersKeepThem) {
    const TDriverInfo info = ReadDriverInfo(IniFile::Parse(
        std::string_view("[device]\ninffilename=a.inf\nFileName=a.sys\nServiceName=svc\nDeviceName=ctl0\n"
                         "WHQL=1\nX32WHQL=12abc\nUpperFilter=0x1\n")));
    EXPECT_EQ(info.InfFileName, "a.inf");
    EXPECT_EQ(info.FileName, "a.sys");
    EXPECT_EQ(info.ServiceName, "svc");
    EXPECT_EQ(info.ServiceNamex86, "usbhmfx00001");
    EXPECT_EQ(info.DeviceName, "ctl0");
    EXPECT_EQ(info.WHQL, 1);
    EXPECT_EQ(info.X32WHQL, 0);
    EXPECT_EQ(info.UpperFilter, 1);
}

}  // namespace
}  // namespace duruz
