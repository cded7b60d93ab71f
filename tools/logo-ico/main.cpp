// duruz-logo-ico OUT: writes the installation's tray icon file, the program's logo at the sizes
// notification areas ask for. Run by the build.
#include <filesystem>
#include <fstream>
#include <iostream>

#include "platform/IconImage.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: duruz-logo-ico OUT.ico\n";
        return 2;
    }
    const std::filesystem::path out = argv[1];
    std::vector<duruz::platform::IconImage> images = duruz::platform::BuiltinIcon();
    images.push_back(duruz::platform::DrawLogo(128));
    const std::vector<std::uint8_t> bytes = duruz::platform::EncodeIco(images);
    std::filesystem::create_directories(out.parent_path());
    std::ofstream file(out, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    file.close();
    if (!file) {
        std::cerr << "duruz-logo-ico: cannot write " << out.string() << "\n";
        return 1;
    }
    return 0;
}
