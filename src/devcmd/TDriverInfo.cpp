#include "devcmd/TDriverInfo.h"

#include "app/config/ConfigFile.h"

namespace duruz {

TDriverInfo ReadDriverInfo(const IniFile& ini) {
    using namespace configini;
    const auto text = [&ini](std::string_view key, std::string_view defaultValue) {
        return ini.GetString(SectionDevice, key, defaultValue);
    };
    TDriverInfo info;
    info.InfFileName = text(KeyInfFileName, DefaultInfFileName);
    info.FileName = text(KeyFileName, DefaultFileName);
    info.ServiceName = text(KeyServiceName, DefaultServiceName);
    info.ServiceNamex86 = text(KeyServiceNamex86, DefaultServiceName);
    info.ServiceNamex64 = text(KeyServiceNamex64, DefaultServiceName);
    info.DeviceName = text(KeyDeviceName, DefaultDeviceName);
    info.WHQL = ini.GetInteger(SectionDevice, KeyWHQL, DefaultWHQL);
    info.X32WHQL = ini.GetInteger(SectionDevice, KeyX32WHQL, DefaultX32WHQL);
    info.UpperFilter = ini.GetInteger(SectionDevice, KeyUpperFilter, DefaultUpperFilter);
    return info;
}

}  // namespace duruz
