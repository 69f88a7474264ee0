// Builds the player's content from the sources in this folder: the indoor,
// village, people and skybox scene packs, the people's navigation surface,
// the environment cube, the logo, the icon and the wallpaper background.
// Usage: AssetBuilder <output folder>
#include "Checks.h"
#include "ImageFiles.h"
#include "People.h"
#include "Room.h"
#include "Sky.h"
#include "UnitSurface.h"
#include "Village.h"

#include <chrono>
#include <cstdio>

using namespace Assets;

namespace
{
// The desktop picture of the wallpaper without desktop composition: the
// overlay shows the scene wherever the desktop has the key colour (red 16,
// green 0, blue 16), so the whole picture is that colour. The desktop
// stretches it over the screen. An 8 x 8 bottom-up 24-bit bitmap.
std::string BuildWallpaperBackground()
{
    const int side = 8;
    const int rowBytes = side * 3; // already a multiple of 4
    const int pixelBytes = rowBytes * side;
    std::string bmp;
    auto put = [&bmp](unsigned value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            bmp.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    };
    put('B' | ('M' << 8), 2);
    put(14 + 40 + pixelBytes, 4); // file size
    put(0, 4);
    put(14 + 40, 4); // pixel offset
    put(40, 4);      // BITMAPINFOHEADER
    put(side, 4);
    put(side, 4);
    put(1, 2);  // planes
    put(24, 2); // bits per pixel
    put(0, 4);  // BI_RGB
    put(pixelBytes, 4);
    put(2835, 4); // 72 dpi
    put(2835, 4);
    put(0, 4);
    put(0, 4);
    for (int i = 0; i < side * side; ++i)
        put(0x100010, 3); // blue, green, red
    return bmp;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: AssetBuilder <output folder>\n");
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    const std::string out = std::string(argv[1]) + "/";
    bool ok = true;
    auto report = [&](const std::string& name, const std::string& bytes, bool written) {
        std::printf("AssetBuilder: %-16s %9zu bytes\n", name.c_str(), bytes.size());
        if (!written)
        {
            std::fprintf(stderr, "AssetBuilder: cannot write %s\n", (out + name).c_str());
            ok = false;
        }
    };

    {
        CContent room;
        BuildRoom(room);
        ok = CheckRoom(room) && ok;
        std::string bytes;
        report("Indoor.SSS", bytes, room.Write(out + "Indoor.SSS", &bytes));
    }
    {
        CContent village, people;
        BuildVillage(village);
        BuildPeople(people);
        ok = CheckVillage(village) && ok;
        ok = CheckPeople(people, village) && ok;
        std::string bytes;
        report("Outdoor.SSS", bytes, village.Write(out + "Outdoor.SSS", &bytes));
        report("Units.sss", bytes, people.Write(out + "Units.sss", &bytes));
        // The grid over the walk surface, so that the player loads it
        // instead of casting its rays at start-up.
        std::string surface;
        if (!BuildUnitSurface(village, "Unit_walk01", &surface))
        {
            std::fprintf(stderr, "AssetBuilder: the village has no walk surface \"Unit_walk01\"\n");
            ok = false;
        }
        report("UnitSurface.bin", surface, WriteBytes(out + "UnitSurface.bin", surface));
    }
    for (int size : {512, 1024, 2048})
    {
        CContent sky;
        BuildSkybox(sky, size);
        const std::string name = "Skybox" + std::to_string(size) + ".sss";
        ok = CheckSkybox(sky, name.c_str()) && ok;
        std::string bytes;
        report(name, bytes, sky.Write(out + name, &bytes));
    }
    const std::string cube = BuildEnvironmentCube(), logo = BuildLogo(), icon = BuildIcon();
    report("Environment.dds", cube, WriteBytes(out + "Environment.dds", cube));
    report("logo.jpg", logo, WriteBytes(out + "logo.jpg", logo));
    report("Thornwick.ico", icon, WriteBytes(out + "Thornwick.ico", icon));
    const std::string background = BuildWallpaperBackground();
    report("Background.bmp", background, WriteBytes(out + "Background.bmp", background));

    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("AssetBuilder: %.1f s\n", seconds);
    return ok ? 0 : 1;
}
