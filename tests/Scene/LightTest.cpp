/*
 * Checks how lights built from pack records fill their D3DLIGHT9 description, follow a parent
 * transform and reach the device through a light manager. A record becomes a Light, Enable and
 * UpdateTransform make it live, AddLight lists it, and Apply sends the enabled lights to the
 * device slots. The first tests need no device; those on LightDeviceTest put a recorder between
 * the device-manager singleton and the device, so they can compare the order of the calls as well
 * as the state read back. That singleton outlives each test, so the fixture has to take its
 * recorder and its light manager out again.
 */
#include "Engine/Scene/Light.h"

#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <string>
#include <vector>

#include "Engine/Graphics/DeviceManager.h"
#include "Engine/Scene/Scene.h"
#include "Engine/Utils/TuningControl.h"
#include "Storage/Scene.pb.h"
#include "support/D3DTestDevice.h"
#include "support/RecordingDevice.h"

namespace
{
void SetColor(ScenePack::Color* c, float r, float g, float b, float a)
{
    c->set_r(r);
    c->set_g(g);
    c->set_b(b);
    c->set_a(a);
}

// Fills range, attenuation and cone for every type, so a directional record also carries values
// its light has to ignore. Within a colour the four channels differ, as do the three attenuation
// factors, so mixing up two of them gives a wrong number.
ScenePack::Light MakeRecord(const std::string& name, ScenePack::Light::Type type)
{
    ScenePack::Light record;
    record.mutable_object()->set_name(name);
    record.set_type(type);
    SetColor(record.mutable_diffuse(), 0.1f, 0.2f, 0.3f, 0.4f);
    SetColor(record.mutable_specular(), 0.5f, 0.6f, 0.7f, 0.8f);
    SetColor(record.mutable_ambient(), 0.9f, 1.0f, 0.25f, 0.75f);
    record.set_range(50);
    record.set_falloff(2);
    record.set_attenconst(1);
    record.set_attenlinear(0.5f);
    record.set_attenquad(0.25f);
    record.set_theta(0.3f);
    record.set_phi(0.6f);
    return record;
}

// A LightPtr is the sole owner of its light. Lights that go into a Scene are made with plain new
// instead, because the scene deletes them.
struct LightDeleter
{
    void operator()(Light* light) const { delete light; }
};
using LightPtr = std::unique_ptr<Light, LightDeleter>;

// The light starts disabled and with device index 0, so a test that needs it live has to call
// Enable first.
LightPtr MakeLight(const std::string& name, ScenePack::Light::Type type = ScenePack::Light::POINT)
{
    return LightPtr(new Light(MakeRecord(name, type)));
}
} // namespace

TEST(LightRecord, TypesTakeTheirFieldsFromTheRecord)
{
    struct Case
    {
        ScenePack::Light::Type type;
        D3DLIGHTTYPE expectedType;
        // True where the light must take range and the three attenuation factors from the record;
        // otherwise they must read 0.
        bool attenuationAndRange;
        // True only for the spot light, the one type that takes falloff, theta and phi.
        bool cone;
    };
    const Case cases[] = {
        {ScenePack::Light::POINT, D3DLIGHT_POINT, true, false},
        {ScenePack::Light::SPOT, D3DLIGHT_SPOT, true, true},
        {ScenePack::Light::DIRECTIONAL, D3DLIGHT_DIRECTIONAL, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.type);
        LightPtr light = MakeLight("Lamp", c.type);
        const D3DLIGHT9& d = light->GetDescription();
        // The same 1 for all three cases: this is the kind of object, while the kind of light is
        // in d.Type.
        EXPECT_EQ(light->GetType(), 1);
        EXPECT_EQ(light->GetName(), "Lamp");
        EXPECT_EQ(d.Type, c.expectedType);
        EXPECT_FLOAT_EQ(d.Diffuse.g, 0.2f);
        EXPECT_FLOAT_EQ(d.Diffuse.a, 0.4f);
        EXPECT_FLOAT_EQ(d.Specular.b, 0.7f);
        EXPECT_FLOAT_EQ(d.Ambient.r, 0.9f);
        EXPECT_FLOAT_EQ(d.Ambient.a, 0.75f);
        EXPECT_FLOAT_EQ(d.Range, c.attenuationAndRange ? 50.0f : 0.0f);
        // Without a call to SetShaderRange the shader range equals the record's range, 50, or 0
        // for the directional light.
        EXPECT_FLOAT_EQ(light->GetShaderRange(), c.attenuationAndRange ? 50.0f : 0.0f);
        EXPECT_FLOAT_EQ(d.Attenuation0, c.attenuationAndRange ? 1.0f : 0.0f);
        EXPECT_FLOAT_EQ(d.Attenuation1, c.attenuationAndRange ? 0.5f : 0.0f);
        EXPECT_FLOAT_EQ(d.Attenuation2, c.attenuationAndRange ? 0.25f : 0.0f);
        EXPECT_FLOAT_EQ(d.Falloff, c.cone ? 2.0f : 0.0f);
        EXPECT_FLOAT_EQ(d.Theta, c.cone ? 0.3f : 0.0f);
        EXPECT_FLOAT_EQ(d.Phi, c.cone ? 0.6f : 0.0f);
        EXPECT_FALSE(light->IsEnabled());
        // Index 0 before any manager has numbered the light, so a 0 alone does not prove that it
        // holds slot 0.
        EXPECT_EQ(light->GetDeviceIndex(), 0);
        EXPECT_FLOAT_EQ(light->GetShaderAttenuationSmooth(), 0.0f);
    }
}

TEST(LightRecord, ExcludedNamesMatchExactly)
{
    ScenePack::Light record = MakeRecord("Lamp", ScenePack::Light::POINT);
    record.add_excludedobject("Table");
    record.add_excludedobject("Chair");
    LightPtr light(new Light(record));
    EXPECT_TRUE(light->IsObjectExcluded("Table"));
    EXPECT_TRUE(light->IsObjectExcluded("Chair"));
    // Case counts, a mere prefix such as "Tab" does not match, and neither does the empty name.
    EXPECT_FALSE(light->IsObjectExcluded("table"));
    EXPECT_FALSE(light->IsObjectExcluded("Tab"));
    EXPECT_FALSE(light->IsObjectExcluded(""));
}

TEST(LightSetters, ColoursAttenuationAndRange)
{
    LightPtr light = MakeLight("Lamp");
    // The form with three numbers sets alpha to 1, replacing the record's 0.4; the D3DCOLORVALUE
    // form below keeps the alpha it is given.
    light->SetDiffuse(0.25f, 0.5f, 0.75f);
    light->SetSpecular(D3DCOLORVALUE{1, 2, 3, 0.5f});
    light->SetAttenuation(3, 4, 5);
    light->SetRange(7);
    // The shader range is held apart from the device range: after these two calls they read 9 and
    // 7.
    light->SetShaderRange(9);
    const D3DLIGHT9& d = light->GetDescription();
    EXPECT_FLOAT_EQ(d.Diffuse.b, 0.75f);
    EXPECT_FLOAT_EQ(d.Diffuse.a, 1.0f);
    EXPECT_FLOAT_EQ(d.Specular.a, 0.5f);
    EXPECT_FLOAT_EQ(d.Attenuation2, 5.0f);
    EXPECT_FLOAT_EQ(d.Range, 7.0f);
    EXPECT_FLOAT_EQ(light->GetShaderRange(), 9.0f);
}

TEST(LightTransform, EnabledLightFollowsItsParentAndDisabledLightStays)
{
    LightPtr light = MakeLight("Lamp", ScenePack::Light::SPOT);
    D3DXMATRIX rotation;
    D3DXMatrixRotationX(&rotation, D3DX_PI / 2); // local -Z turns to +Y
    // The local matrix only turns the light, so its world position comes from the parent's
    // translation alone: (1, 2, 3).
    light->SetLocalMatrix(rotation);
    D3DXMATRIX parent;
    D3DXMatrixTranslation(&parent, 1, 2, 3);

    light->Enable();
    light->UpdateTransform(parent);
    // A copy, not a reference, so these checks see the values of the first update only.
    D3DLIGHT9 d = light->GetDescription();
    EXPECT_FLOAT_EQ(d.Position.x, 1);
    EXPECT_FLOAT_EQ(d.Position.y, 2);
    EXPECT_FLOAT_EQ(d.Position.z, 3);
    // Compared with a tolerance because the cosine of a single-precision quarter turn is not
    // exactly 0.
    EXPECT_NEAR(d.Direction.x, 0, 1e-6);
    EXPECT_NEAR(d.Direction.y, 1, 1e-6);
    EXPECT_NEAR(d.Direction.z, 0, 1e-6);
    EXPECT_NEAR(light->GetDirection().y, 1, 1e-6);

    D3DXMATRIX moved;
    D3DXMatrixTranslation(&moved, 10, 20, 30);
    // While disabled, the light skips the update: x stays at 1 although the parent now stands at
    // 10.
    light->Disable();
    light->UpdateTransform(moved);
    EXPECT_FLOAT_EQ(light->GetDescription().Position.x, 1);
    EXPECT_FLOAT_EQ(light->GetWorldPosition()->x, 1);

    // Enabled again, the light needs a new UpdateTransform to catch up with the parent.
    light->Enable();
    light->UpdateTransform(moved);
    EXPECT_FLOAT_EQ(light->GetDescription().Position.x, 10);
    EXPECT_FLOAT_EQ(light->GetWorldPosition()->z, 30);
}

TEST(LightManagerIndexes, DisabledLightsGetMinusOneAndTheOthersMoveUp)
{
    // Declared before the lights, so it is destroyed after them and is still there when they go.
    CLightManager manager;
    std::vector<LightPtr> lights;
    for (int i = 0; i < 4; ++i)
    {
        lights.push_back(MakeLight("L" + std::to_string(i)));
        lights.back()->Enable();
    }
    lights[1]->Disable();
    // With false, AddLight leaves the numbering alone, so the indexes stay as they were until
    // AssignIndexes runs.
    for (auto& l : lights)
        manager.AddLight(l.get(), false);
    EXPECT_EQ(lights[3]->GetDeviceIndex(), 0); // not yet reassigned
    // Walks the list in order and counts enabled lights only: L0 gets 0, L1 is disabled and gets
    // -1, L2 gets 1 and L3 gets 2.
    manager.AssignIndexes();
    EXPECT_EQ(lights[0]->GetDeviceIndex(), 0);
    EXPECT_EQ(lights[1]->GetDeviceIndex(), -1);
    EXPECT_EQ(lights[2]->GetDeviceIndex(), 1);
    EXPECT_EQ(lights[3]->GetDeviceIndex(), 2);

    LightPtr extra = MakeLight("Extra");
    extra->Enable();
    // With true the numbering runs at once; three enabled lights come before this one, so it gets
    // 3.
    manager.AddLight(extra.get(), true);
    EXPECT_EQ(extra->GetDeviceIndex(), 3);
}

// The lights talk to the device through the device-manager singleton, which
// here holds a recording wrapper of the real device.
class LightDeviceTest : public DeviceTest
{
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it has to be asked
        // for here. Leaving now keeps m_Manager null, which TearDown checks.
        if (HasFatalFailure())
            return;
        m_Recorder.reset(new RecordingDevice(m_Device));
        m_Manager = CDeviceManager::Instance();
        m_Manager->SetDevice(m_Recorder.get());
        // Straight to the wrapped device, past the recorder, so these calls do not show up in the
        // recording.
        for (DWORD i = 0; i < CDeviceManager::LightCount; ++i)
            m_Device->LightEnable(i, FALSE);
    }
    // Runs before the members are destroyed, which is why the singleton must let go of
    // m_LightManager and m_Recorder here; otherwise it would keep pointers to dead objects.
    void TearDown() override
    {
        if (m_Manager)
        {
            for (DWORD i = 0; i < CDeviceManager::LightCount; ++i)
                m_Manager->LightEnable(i, FALSE);
            m_Manager->SetCurrentLightManager(nullptr);
            m_Manager->SetDevice(m_Device);
        }
    }

    // n enabled point lights at x = 0, 1, 2, ...
    void MakeLights(int n)
    {
        for (int i = 0; i < n; ++i)
        {
            m_Lights.push_back(MakeLight("L" + std::to_string(i)));
            Light* light = m_Lights.back().get();
            // Must come before UpdateTransform, which a disabled light ignores; its world position
            // would then not follow its local one.
            light->Enable();
            light->SetLocalPosition(static_cast<float>(i), 0, 0);
            D3DXMATRIX identity;
            D3DXMatrixIdentity(&identity);
            light->UpdateTransform(identity);
            // Numbers the lights as they are added, so light i starts with device index i, even
            // beyond the eight slots.
            m_LightManager.AddLight(light, true);
        }
    }

    // Keeps only the two light calls, in their recorded order, so other device traffic cannot
    // disturb a comparison.
    std::vector<RecordedCall> LightCalls() const
    {
        std::vector<RecordedCall> calls;
        for (const RecordedCall& c : m_Recorder->Calls())
            if (c.name == "SetLight" || c.name == "LightEnable")
                calls.push_back(c);
        return calls;
    }

    // SetLight is expected with its slot number alone; which light went into a slot is checked by
    // reading the device back.
    static RecordedCall Call(const char* name, std::vector<DWORD> args) { return RecordedCall{name, args}; }

    std::unique_ptr<RecordingDevice> m_Recorder;
    CDeviceManager* m_Manager = nullptr;
    // Stands before m_Lights, so the lights are destroyed first, while the manager that lists them
    // still exists.
    CLightManager m_LightManager;
    std::vector<LightPtr> m_Lights;
};

// Lets EXPECT_EQ compare whole call lists; name and arguments must both match, so switching slot 1
// on differs from switching it off.
bool operator==(const RecordedCall& a, const RecordedCall& b)
{
    return a.name == b.name && a.args == b.args;
}

// GoogleTest calls this for failure messages; a call then reads as "LightEnable(0 1 )".
void PrintTo(const RecordedCall& c, std::ostream* os)
{
    *os << c.name << "(";
    for (DWORD a : c.args)
        *os << a << " ";
    *os << ")";
}

// Effects read the current light list whenever they update, also before a
// scene has applied its own lights: a manager that goes takes itself out.
TEST_F(LightDeviceTest, AManagerThatGoesIsNoLongerTheCurrentLightList)
{
    {
        CLightManager gone;
        gone.Apply();
        EXPECT_EQ(m_Manager->GetCurrentLightManager(), &gone);
        EXPECT_NE(GetCurrentShaderLightList(), nullptr);
    }
    EXPECT_EQ(m_Manager->GetCurrentLightManager(), nullptr);
    EXPECT_EQ(GetCurrentShaderLightList(), nullptr);

    m_LightManager.Apply();
    {
        // Destroying a manager that is not the current one must leave the current one in place, so
        // the destructor may not simply clear the pointer.
        CLightManager neverApplied;
    }
    EXPECT_EQ(m_Manager->GetCurrentLightManager(), &m_LightManager);
}

TEST_F(LightDeviceTest, TenLightsFillTheEightSlotsInListOrder)
{
    MakeLights(10);
    m_Recorder->ClearCalls();
    m_LightManager.Apply();

    std::vector<RecordedCall> expected;
    // No slot was in use before this first Apply, so no switching off comes first: each slot gets
    // its data and is then enabled.
    for (DWORD s = 0; s < 8; ++s)
    {
        expected.push_back(Call("SetLight", {s}));
        expected.push_back(Call("LightEnable", {s, TRUE}));
    }
    EXPECT_EQ(LightCalls(), expected);
    EXPECT_EQ(m_Manager->GetCurrentLightManager(), &m_LightManager);
    EXPECT_EQ(m_Manager->GetEnabledLightCount(), 8u);
    // Fatal on a mismatch, because the loop below indexes the list up to 7.
    ASSERT_EQ(m_LightManager.GetEnabledLights().size(), 8u);
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ(m_LightManager.GetEnabledLights()[i], m_Lights[i].get());
        EXPECT_EQ(m_Lights[i]->GetDeviceIndex(), i);
        D3DLIGHT9 onDevice;
        EXPECT_EQ(m_Manager->GetLight(i, &onDevice), S_OK);
        EXPECT_FLOAT_EQ(onDevice.Position.x, static_cast<float>(i));
    }
    // The ninth and tenth keep the indexes AssignIndexes gave them, and their
    // device switch does nothing.
    EXPECT_EQ(m_Lights[8]->GetDeviceIndex(), 8);
    EXPECT_EQ(m_Lights[9]->GetDeviceIndex(), 9);
    m_Recorder->ClearCalls();
    // The light is enabled, but its index 8 lies past the last slot, 7, so no call may reach the
    // device.
    m_Lights[8]->SetDeviceLightEnabled(false);
    EXPECT_EQ(m_Recorder->Count("LightEnable"), 0u);

    // The next frame switches every used slot off, then on again.
    m_Recorder->ClearCalls();
    m_LightManager.Apply();
    std::vector<RecordedCall> again;
    for (DWORD s = 0; s < 8; ++s)
        again.push_back(Call("LightEnable", {s, FALSE}));
    // In all 24 calls: eight to switch off, then the same sixteen as in the first frame.
    again.insert(again.end(), expected.begin(), expected.end());
    EXPECT_EQ(LightCalls(), again);
}

TEST_F(LightDeviceTest, TheEffectBindingReadsTheAppliedLightsInSlotOrder)
{
    MakeLights(3);
    // Disabled after the three were numbered 0, 1 and 2; Apply has to pack the remaining two into
    // slots 0 and 1.
    m_Lights[1]->Disable();
    m_Lights[0]->SetShaderRange(40);
    m_Lights[0]->SetShaderAttenuationSmooth(3);
    EXPECT_EQ(GetCurrentShaderLightList(), nullptr) << "no light manager current";
    m_LightManager.Apply();

    const ShaderLightList* list = GetCurrentShaderLightList();
    // The manager itself is the list that effects read; the cast compares both pointers as the
    // same base type.
    ASSERT_EQ(list, static_cast<const ShaderLightList*>(&m_LightManager));
    ASSERT_EQ(list->GetShaderLightCount(), 2u);
    ShaderLight first, second;
    list->GetShaderLight(0, first);
    list->GetShaderLight(1, second);
    EXPECT_EQ(first.range, 40.0f);
    EXPECT_EQ(first.smooth, 3.0f);
    EXPECT_EQ(second.range, 50.0f) << "the pack's range until tuned";
    EXPECT_EQ(second.smooth, 0.0f);
    // The third light of the list holds slot 1: x = 2.
    const float expected[4] = {2, 0, 0, 1};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(second.worldPosition[i], expected[i]) << i;
    EXPECT_EQ(second.light.Position.x, 2.0f);
    EXPECT_EQ(second.light.Attenuation1, 0.5f);
}

TEST_F(LightDeviceTest, DisabledLightTakesNoSlotAndTheNextMoveUp)
{
    MakeLights(3);
    m_Lights[1]->Disable();
    m_Recorder->ClearCalls();
    m_LightManager.Apply();

    const std::vector<RecordedCall> expected = {Call("SetLight", {0}), Call("LightEnable", {0, TRUE}),
                                                Call("SetLight", {1}), Call("LightEnable", {1, TRUE})};
    EXPECT_EQ(LightCalls(), expected);
    EXPECT_EQ(m_Lights[2]->GetDeviceIndex(), 1);
    D3DLIGHT9 onDevice;
    ASSERT_EQ(m_Manager->GetLight(1, &onDevice), S_OK);
    EXPECT_FLOAT_EQ(onDevice.Position.x, 2.0f);
    // Light 2 had index 2 when it was added; after Apply it sits in slot 1 and slot 2 stays off.
    EXPECT_FALSE(m_Manager->IsLightEnabled(2));
}

TEST_F(LightDeviceTest, DeviceSwitchActsOnlyForAnEnabledLightWithASlot)
{
    MakeLights(2);
    m_LightManager.Apply();
    m_Recorder->ClearCalls();

    m_Lights[1]->SetDeviceLightEnabled(false);
    EXPECT_FALSE(m_Manager->IsLightEnabled(1));
    m_Lights[1]->SetDeviceLightEnabled(true);
    EXPECT_TRUE(m_Manager->IsLightEnabled(1));
    const std::vector<RecordedCall> expected = {Call("LightEnable", {1, FALSE}), Call("LightEnable", {1, TRUE})};
    EXPECT_EQ(LightCalls(), expected);

    m_Recorder->ClearCalls();
    // The two refusals one by one: light 0 has a slot but is disabled, light 1 is enabled but has
    // index -1.
    m_Lights[0]->Disable();
    m_Lights[0]->SetDeviceLightEnabled(false);
    m_Lights[1]->SetDeviceIndex(-1);
    m_Lights[1]->SetDeviceLightEnabled(false);
    EXPECT_EQ(m_Recorder->Count("LightEnable"), 0u);
}

// A scene hands its lights to a light manager it was given but does not own;
// deleting the scene deletes the lights, which leave that manager.
TEST_F(LightDeviceTest, AScenesLightsLeaveALightManagerItDoesNotOwn)
{
    MakeLights(1);
    CLightManager foreign;
    foreign.AddLight(m_Lights[0].get(), true);
    Scene* scene = new Scene(nullptr);
    // Plain new, as the scene takes ownership and deletes both lights with itself.
    scene->AddObject(new Light(MakeRecord("Lamp", ScenePack::Light::POINT)));
    scene->AddObject(new Light(MakeRecord("Torch", ScenePack::Light::SPOT)));
    scene->SetLightManager(&foreign); // the scene's own manager goes before its lights
    foreign.Apply();
    ASSERT_EQ(foreign.GetLights().size(), 3u);
    ASSERT_EQ(foreign.GetEnabledLights().size(), 3u);

    delete scene;
    // What must be left: the fixture's light, which the scene never owned.
    const std::vector<Light*> own = {m_Lights[0].get()};
    // Checked before the manager's next frame would read the lights.
    ASSERT_EQ(foreign.GetLights(), own);
    // The enabled list is separate from the full list, and a dead light left in either would be
    // read by a later Apply.
    ASSERT_EQ(foreign.GetEnabledLights(), own);
    EXPECT_EQ(foreign.GetShaderLightCount(), 1u);
    foreign.Apply();
    EXPECT_EQ(foreign.GetEnabledLights(), own);
}

// The tuning tree keeps a light's handlers after the light is gone. The light
// is destroyed in place and another built in its memory, as the heap would
// reuse the block: the old handlers must not reach the newcomer.
TEST_F(LightDeviceTest, TuningHandlersOfADestroyedLightWriteNothing)
{
    // Declared before the scene, so it outlives the scene whose handlers it holds.
    TuningControl tuning;
    std::unique_ptr<Scene> scene(new Scene(nullptr));
    Light* lamp = new Light(MakeRecord("Lamp", ScenePack::Light::POINT));
    scene->AddObject(lamp);
    scene->SetTuningControl(&tuning, "Scene.");
    // Proves that the handler is connected while the lamp lives; without this the checks at the
    // end could pass for the wrong reason.
    tuning.OnValueEdited("Scene.Lamp.Range", 12);
    ASSERT_EQ(lamp->GetShaderRange(), 12.0f);

    // Out of the scene's registry, so the scene does not delete it.
    scene->RemoveObject(lamp);
    // Ends the lamp but keeps its memory, so the next line can build the newcomer at the very same
    // address.
    lamp->~Light();
    Light* newcomer = ::new (lamp) Light(MakeRecord("Other", ScenePack::Light::POINT));
    *tuning.GetValue("Scene.Lamp.Range", 0) = 7;
    *tuning.GetValue("Scene.Lamp.Color.g", 0) = 0.75f;
    tuning.OnValueEdited("Scene.Lamp.Range", 7);
    tuning.FireAllHandlers(); // the values the tree holds; "Enable" at 1
    // Still the values of the newcomer's own record: neither 7 nor the earlier 12 for the range,
    // and not 0.75 for green.
    EXPECT_EQ(newcomer->GetShaderRange(), 50.0f);
    EXPECT_FLOAT_EQ(newcomer->GetDescription().Diffuse.g, 0.2f);
    EXPECT_FALSE(newcomer->IsEnabled());
    scene.reset();
    // Frees the block that was allocated for the lamp; each of the two lights is destroyed exactly
    // once.
    delete newcomer;
}
