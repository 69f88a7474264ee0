// Selecting scene objects by list files: whole-name expressions, geometry
// objects only, name order within a line, every line's matches in file order.
#include "ObjectMatching.h"

#include "Engine/Scene/Camera.h"
#include "Engine/Scene/GeomObject.h"
#include "Engine/Scene/Light.h"
#include "Engine/Scene/Scene.h"
#include "Engine/Utils/NamePattern.h"
#include "Engine/Utils/TextLines.h"
#include "Storage/Scene.pb.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace
{
std::map<std::string, std::string>& Files()
{
    static std::map<std::string, std::string> files;
    return files;
}

bool ReadFromFiles(const char* name, std::string& text)
{
    const auto found = Files().find(name);
    if (found == Files().end())
        return false;
    text = found->second;
    return true;
}

std::vector<std::string> Names(const std::list<GeomObject*>& objects)
{
    std::vector<std::string> names;
    for (GeomObject* object : objects)
        names.push_back(object->GetName());
    return names;
}
} // namespace

class ObjectMatchingTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_Scene.reset(new Scene(nullptr));
        // After the scene: the main storage installs its own reader when the
        // first scene creates it.
        SetTextFileReader(&ReadFromFiles);
        for (const char* name : {"bb_candle_flame01", "bb_candle01", "Xbb_candle01", "Star13", "star13", "Star2"})
            m_Scene->AddObject(new GeomObject(name));
        m_Scene->AddObject(new Camera("bb_candle_cam"));
        ScenePack::Light light;
        light.mutable_object()->set_name("bb_candle_light");
        light.set_type(ScenePack::Light::POINT);
        m_Scene->AddObject(new Light(light));
    }
    void TearDown() override
    {
        SetTextFileReader(nullptr);
        Files().clear();
    }

    std::vector<std::string> Select(const std::string& listText)
    {
        Files()["list.txt"] = listText;
        std::list<GeomObject*> objects;
        objects.push_back(nullptr); // the list is emptied first
        return Names(FindObjectsByListFile(objects, "list.txt", m_Scene.get()));
    }

    std::unique_ptr<Scene> m_Scene;
};

TEST_F(ObjectMatchingTest, LinesMatchWholeNamesOfGeometryObjectsInFileThenNameOrder)
{
    struct Case
    {
        const char* list;
        std::vector<std::string> expected;
    } cases[] = {
        // Whole names only; the camera and the light are skipped.
        {"bb_candle.*", {"bb_candle01", "bb_candle_flame01"}},
        // One object per matching line, lines in file order.
        {"Star.*\nStar13", {"Star13", "Star2", "Star13"}},
        {"Star13\r\nStar.*", {"Star13", "Star13", "Star2"}},
        // Names are compared with their case.
        {"star1.*", {"star13"}},
        {"Lamp01.*", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Select(c.list), c.expected) << c.list;
}

TEST_F(ObjectMatchingTest, MissingFileAndBadLinesSelectNothingAndAreLogged)
{
    LogCapture log;
    std::list<GeomObject*> objects(1, nullptr);
    EXPECT_TRUE(FindObjectsByListFile(objects, "absent.txt", m_Scene.get()).empty());
    EXPECT_TRUE(log.Contains("Error: Failed to open strings file name \"absent.txt\"")) << log.Text();

    // An invalid expression is skipped; the lines around it still count.
    EXPECT_EQ(Select("Star2\nStar(\nbb_candle01"), (std::vector<std::string>{"Star2", "bb_candle01"}));
    EXPECT_TRUE(log.Contains("Star(")) << log.Text();
}

// A line over the length bound is skipped with one line naming the file and
// the line; the bound itself is still read. Lengths far over it would
// overflow the stack of the regex library if they were compiled.
TEST_F(ObjectMatchingTest, LinesOverTheLengthBoundAreSkippedWithOneLogLine)
{
    const size_t bound = CNamePattern::MaxLength;
    // "Star2|xx...x": Star2, and names no object has.
    const std::string atBound = "Star2|" + std::string(bound - 6, 'x');
    const std::string overBound = "Star13|" + std::string(bound - 6, 'x');
    ASSERT_EQ(atBound.size(), bound);

    LogCapture log;
    EXPECT_EQ(Select("bb_candle01\n" + overBound + "\n" + atBound), (std::vector<std::string>{"bb_candle01", "Star2"}));
    const std::string line = "Error: line 2 of \"list.txt\" is a pattern of " + std::to_string(bound + 1) +
                             " characters, longer than the " + std::to_string(bound) + " allowed; skipped\n";
    ASSERT_EQ(log.Count(line), 1u) << log.Text().substr(0, 2000);
    EXPECT_EQ(log.Count("Error"), 1u) << "no second line about the same pattern";

    log.Reset();
    EXPECT_EQ(Select(std::string(100000, 'S') + "\r\nStar2"), (std::vector<std::string>{"Star2"}));
    EXPECT_EQ(log.Count("Error: line 1 of \"list.txt\" is a pattern of 100000 characters"), 1u);
}
