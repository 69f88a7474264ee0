// The people in the product: how many the scripts are told to create for
// the graphics quality, the per-quality counts kept in the tuning tree, and
// the choice of the lights each person is drawn with.
#include "ThornwickApp.h"

#include "Engine/Scene/Light.h"
#include "Engine/Units/UnitController.h"
#include "Engine/Utils/SettingsTree.h"
#include "Engine/Utils/TuningControl.h"
#include "Storage/Scene.pb.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
class TestApp : public CThornwickApp
{
public:
    TestApp() : CThornwickApp("") {}
};

float Value(TuningControl& tuning, const std::string& name)
{
    return tuning.GetValueEntry(name, -1)->m_Current;
}
} // namespace

TEST(ThornwickUnitsTest, TheQualityChoosesHowManyPeopleAndSkatersTheScriptsCreate)
{
    struct Case
    {
        CSettingsValue quality;
        float people, skaters; // -1: the tuning file's value is kept
    } cases[] = {{CSettingsValue(0), 0, 0},
                 {CSettingsValue(2), 15, 5},
                 {CSettingsValue(4), 30, 7},
                 {CSettingsValue(5), -1, -1},
                 {CSettingsValue(std::string("4")), 0, 0}};
    const float people[] = {0, 10, 15, 25, 30}, skaters[] = {0, 0, 5, 6, 7};
    for (const Case& c : cases)
    {
        TestApp app;
        for (int i = 0; i < 5; ++i)
        {
            app.m_TuningControl.GetValueEntry("Units.People.NumPeople_" + std::to_string(i + 1), 0)->m_Current =
                people[i];
            app.m_TuningControl.GetValueEntry("Units.Skaters.NumSkaters_" + std::to_string(i + 1), 0)->m_Current =
                skaters[i];
        }
        app.m_TuningControl.GetValueEntry("Units.People.NumPeople", 0)->m_Current = 99;
        app.m_TuningControl.GetValueEntry("Units.Skaters.NumSkaters", 0)->m_Current = 98;
        app.m_Settings.Get("GraphicsQuality") = c.quality;
        // Without unit scripts in this program the controller stays not ready.
        app.InitUnits();
        ASSERT_NE(app.m_Units.GetController(), nullptr);
        EXPECT_EQ(Value(app.m_TuningControl, "Units.People.NumPeople"), c.people < 0 ? 99 : c.people);
        EXPECT_EQ(Value(app.m_TuningControl, "Units.Skaters.NumSkaters"), c.skaters < 0 ? 98 : c.skaters);
        app.UpdateUnits(); // does nothing while not ready
        app.HideUnitMeshes(false);
        EXPECT_TRUE(app.m_Units.GetSavedVisibility().empty());
        app.m_Units.DeleteController();
    }

    // Missing per-quality counts are created at 0 and kept, marked as asked for.
    TestApp app;
    app.m_Settings.Get("GraphicsQuality") = CSettingsValue(1);
    app.InitUnits();
    for (const char* kind : {"Units.People.NumPeople_", "Units.Skaters.NumSkaters_"})
    {
        for (int i = 1; i <= 5; ++i)
        {
            TuningControl::CLeaf* leaf = app.m_TuningControl.GetLeaf(kind + std::to_string(i));
            ASSERT_NE(leaf, nullptr);
            ASSERT_EQ(leaf->GetValueCount(), 1u);
            EXPECT_EQ(leaf->GetValue(0).m_Current, 0);
            EXPECT_TRUE(leaf->GetValue(0).m_Accessed);
        }
    }
    app.m_Units.DeleteController();
}

TEST(ThornwickUnitsTest, EachPersonIsLitByTheNearestEightLightsThatReachIt)
{
    // Lights on the x axis at 1, 2, ... 10, each reaching 5; one exactly at its range.
    std::vector<std::unique_ptr<Light>> owned;
    std::vector<Light*> lights;
    for (int i = 1; i <= 10; ++i)
    {
        ScenePack::Light record;
        record.mutable_object()->set_name("Lamp" + std::to_string(i));
        owned.emplace_back(new Light(record));
        Light* light = owned.back().get();
        D3DXMATRIX place;
        D3DXMatrixTranslation(&place, static_cast<float>(i), 0, 0);
        light->SetWorldMatrix(place);
        light->SetRange(i == 10 ? 10.0f : 9.5f);
        light->Enable();
        lights.push_back(light);
    }
    struct Case
    {
        const char* what;
        D3DXVECTOR3 position;
        size_t lightCount; // the first n lights of the list
        std::string on;    // one character per light
    } cases[] = {
        {"none in range", D3DXVECTOR3(1000, 0, 0), 10, "0000000000"},
        {"eight in range, no sort", D3DXVECTOR3(0, 0, 0), 8, "11111111"},
        {"nine in range: the farthest stays off", D3DXVECTOR3(0, 0, 0), 9, "111111110"},
        {"exactly at the range", D3DXVECTOR3(0, 0, 0), 10, "1111111100"},
        {"from the far end", D3DXVECTOR3(20, 0, 0), 10, "0000000001"},
    };
    for (const Case& c : cases)
    {
        std::vector<Light*> list(lights.begin(), lights.begin() + c.lightCount);
        for (Light* light : list)
            light->Enable();
        EnableNearestLights(list, c.position);
        std::string on;
        for (Light* light : list)
            on += light->IsEnabled() ? '1' : '0';
        EXPECT_EQ(on, c.on) << c.what;
    }
}
