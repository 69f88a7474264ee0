// Builds the player's content from the sources in this folder: the indoor,
// village, people and skybox scene packs, the people's navigation surface,
// the environment cube, the logo and the icon.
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

    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("AssetBuilder: %.1f s\n", seconds);
    return ok ? 0 : 1;
}
