// The player's object-name lists and light groups against the packs the build
// makes: every list line is a pattern that finds geometry objects in the
// scenes that read it (the occluders with meshes to draw), the shipped lists
// give the objects the room and the village were made with, and the light
// groups of the tuning file and the lights of the village pack cover each
// other.
#include "Engine/Effects/Effect.h"
#include "Engine/Graphics/DeviceManager.h"
#include "Engine/Scene/GeomObject.h"
#include "Engine/Scene/Light.h"
#include "Engine/Scene/Scene.h"
#include "Engine/Storage/DiskStorage.h"
#include "Engine/Storage/MainStorage.h"
#include "Engine/Utils/TextLines.h"
#include "Engine/Utils/TuningControl.h"

#include "support/D3DTestDevice.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace
{
// Nothing here reports a failed read; a caller that needs the file to have content must check the
// result itself, as the pattern test does before looping.
std::vector<std::string> ListLines(const char* name)
{
    std::vector<std::string> lines;
    ReadTextLines(name, lines);
    return lines;
}

// The geometry objects a line yields, as the player's pattern walk visits
// them (whole names, geometry objects only, name order).
std::vector<GeomObject*> Matches(Scene& scene, const std::string& pattern)
{
    std::vector<GeomObject*> found;
    for (Scene::RegexObjectIterator it(scene.GetObjects(), pattern, Scene::RegexObjectIterator::GeomObjectsOnly);
         it.IsValid(); ++it)
        found.push_back(it.GetGeomObject());
    return found;
}

// The std::regex constructor throws regex_error on malformed syntax, so building the object is the
// whole check and the object itself is dropped.
bool IsPattern(const std::string& line)
{
    try
    {
        std::regex compiled(line);
        return true;
    }
    catch (const std::regex_error&)
    {
        return false;
    }
}

// A null module handle means the executable of the running process, so the resource has to be
// linked into the test program. A missing resource gives an empty string, which the light test
// asserts against.
std::string BuiltInTuningText()
{
    HRSRC found = FindResourceA(nullptr, MAKEINTRESOURCEA(108), "CONTROLFILE");
    if (!found)
        return std::string();
    // Resource data carries no terminating zero, so the length comes from SizeofResource. The
    // string copies the bytes out of the loaded module.
    return std::string(static_cast<const char*>(LockResource(LoadResource(nullptr, found))),
                       SizeofResource(nullptr, found));
}
} // namespace

// Both scenes are loaded once for the suite and shared by its tests, so a test that changed a
// scene would affect the ones after it.
class ShippedListFilesTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Without a device the scenes stay null. The fatal assertion in SetUp then keeps each test
        // body from running and dereferencing them.
        s_Device = D3DTest::Device();
        if (!s_Device)
            return;
        CDeviceManager::Instance()->SetDevice(s_Device);
        s_Disk.SetRoot(THORNWICK_CONTENT_DIR);
        // The packs below are named without a folder, so the storage rooted at the content folder
        // is registered before the first Load.
        Storage::GetMainStorage()->AddStorage(&s_Disk, false);
        s_Main.reset(new Scene(s_Device));
        s_Main->Load("Indoor.SSS");
        s_Units.reset(new Scene(s_Device));
        s_Units->Load("Outdoor.SSS");
        s_Units->Load("Units.sss");
    }
    static void TearDownTestSuite()
    {
        // Scenes go before the effect manager, and the storage is unregistered last, the reverse
        // of the set-up order.
        s_Units.reset();
        s_Main.reset();
        EffectManager::DeleteInstance();
        Storage::GetMainStorage()->RemoveStorage(&s_Disk);
    }
    void SetUp() override { ASSERT_NE(s_Device, nullptr) << "no Direct3D 9 device"; }

    // The scenes each list is read for, in the player's order.
    static std::vector<Scene*> ScenesReading(const std::string& list)
    {
        if (list == "glow_objects.txt")
            return {s_Units.get(), s_Main.get()};
        if (list == "glow_occluders.txt")
            return {s_Main.get(), s_Units.get()};
        // A list not named above is checked against the indoor scene alone; a new list read for
        // the other scene needs its own case.
        return {s_Main.get()};
    }

    static IDirect3DDevice9* s_Device;
    // Main storage is handed this object's address, so it has static lifetime and outlasts the
    // registration.
    static Storage::CDiskStorage s_Disk;
    static std::unique_ptr<Scene> s_Main;
    static std::unique_ptr<Scene> s_Units;
};

IDirect3DDevice9* ShippedListFilesTest::s_Device = nullptr;
Storage::CDiskStorage ShippedListFilesTest::s_Disk;
std::unique_ptr<Scene> ShippedListFilesTest::s_Main;
std::unique_ptr<Scene> ShippedListFilesTest::s_Units;

TEST_F(ShippedListFilesTest, EveryLineIsAPatternThatFindsGeometryObjectsInTheScenesThatReadIt)
{
    for (const char* list : {"hidden_objects.txt", "glow_objects.txt", "glow_occluders.txt", "reflected_objects.txt"})
    {
        SCOPED_TRACE(list);
        const std::vector<std::string> lines = ListLines(list);
        ASSERT_FALSE(lines.empty());
        for (const std::string& line : lines)
        {
            SCOPED_TRACE(line);
            // An empty string compiles as a regular expression, so IsPattern would let a blank
            // line through.
            ASSERT_FALSE(line.empty());
            // Stops here on a bad pattern, before Matches hands the line to the scene iterator.
            ASSERT_TRUE(IsPattern(line));
            // Summed over the scenes that read the list: a line with no match in one and two in
            // the other still passes.
            size_t found = 0;
            for (Scene* scene : ScenesReading(list))
                for (GeomObject* object : Matches(*scene, line))
                {
                    ++found;
                    // The list is a char pointer; wrapping it in a string compares the text, not
                    // the addresses.
                    if (std::string(list) == "glow_occluders.txt")
                    {
                        EXPECT_GT(object->GetNumMeshes(), 0u) << object->GetName();
                    }
                }
            EXPECT_GT(found, 0u);
        }
    }
}

TEST_F(ShippedListFilesTest, TheListsGiveTheObjectsTheSceneWasMadeWith)
{
    // Unites the matches of all lines of a list in one scene. An object found by two lines is kept
    // once, so each count below is 0 or 1.
    auto names = [](const char* list, Scene& scene) {
        std::set<std::string> found;
        for (const std::string& line : ListLines(list))
            for (GeomObject* object : Matches(scene, line))
                found.insert(object->GetName());
        return found;
    };
    // This list is compared as an exact set, so one more hidden object fails the test; the other
    // lists are sampled by names that must be in or out. The parentheses keep the macro from
    // splitting the braces at the comma.
    EXPECT_EQ(names("hidden_objects.txt", *s_Main), (std::set<std::string>{"Reflect_Pumpkin01", "Reflect_candle01"}));

    const std::set<std::string> reflected = names("reflected_objects.txt", *s_Main);
    for (const char* name : {"Candelabra01", "Candle01", "Candle05", "Reflect_candle01", "Pumpkin01", "Pumpkin02",
                             "Reflect_Pumpkin01", "Bowl01", "Chandelier01", "Candle11", "Chair04"})
        EXPECT_EQ(reflected.count(name), 1u) << name;
    for (const char* name : {"Table01", "Pumpkin03", "Room_walls01", "Clock01"})
        EXPECT_EQ(reflected.count(name), 0u) << name;

    const std::set<std::string> glowIndoor = names("glow_objects.txt", *s_Main);
    EXPECT_EQ(glowIndoor.count("bb_candle_flame01"), 1u);
    EXPECT_EQ(glowIndoor.count("bb_candle_flame_hearth01"), 1u);
    EXPECT_EQ(glowIndoor.count("Fire_embers01"), 1u);
    EXPECT_EQ(glowIndoor.count("Pumpkin01_face"), 1u);
    // Pumpkin01_face is in the list while Pumpkin01 is not, so a pattern loosened to take in the
    // body fails here.
    EXPECT_EQ(glowIndoor.count("Pumpkin01"), 0u);
    EXPECT_EQ(glowIndoor.count("Candle01"), 0u);
    EXPECT_FALSE(names("glow_objects.txt", *s_Units).empty());

    const std::set<std::string> occludersIndoor = names("glow_occluders.txt", *s_Main);
    for (const char* name : {"Room_walls01", "Table01", "Fireplace01", "Clock01", "Candle01", "Pumpkin03"})
        EXPECT_EQ(occludersIndoor.count(name), 1u) << name;
    for (const char* name : {"bb_candle_flame01", "Fire_embers01", "Pumpkin01_face", "Window_glass01"})
        EXPECT_EQ(occludersIndoor.count(name), 0u) << name;
    EXPECT_FALSE(names("glow_occluders.txt", *s_Units).empty());
}

TEST_F(ShippedListFilesTest, LightGroupsOfTheTuningFileAndTheVillageLightsCoverEachOther)
{
    const std::string text = BuiltInTuningText();
    ASSERT_FALSE(text.empty());
    std::set<std::string> groups;
    // The \n alternative finds line starts even where ^ matches just the start of the text.
    // "Light.Lamp.Range 5" at a line start gives "Lamp"; the same words further along a line are
    // passed over.
    static const std::regex rangeLine(R"((?:^|\n)Light\.(\w+)\.Range )");
    for (std::sregex_iterator it(text.begin(), text.end(), rangeLine), end; it != end; ++it)
        groups.insert((*it)[1]);
    ASSERT_FALSE(groups.empty());

    // The greedy group takes everything up to the last underscore and number: "Street_Lamp_01"
    // gives "Street_Lamp".
    static const std::regex lightName(R"((\w+)_\d+)");
    std::map<std::string, int> lightsPerGroup;
    ASSERT_FALSE(s_Units->GetLights().empty());
    for (Light* light : s_Units->GetLights())
    {
        std::smatch match;
        // The match results point into this string, so it needs a named copy that lives as long as
        // they are read.
        const std::string name = light->GetName();
        ASSERT_TRUE(std::regex_match(name, match, lightName)) << name;
        EXPECT_EQ(groups.count(match[1]), 1u) << name;
        ++lightsPerGroup[match[1]];
    }
    // The reverse direction: indexing the map adds a zero for a group no light used, and that zero
    // fails the check.
    for (const std::string& group : groups)
        EXPECT_GT(lightsPerGroup[group], 0) << group;
}
