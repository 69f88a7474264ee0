// Render-queue parts of GeomObjects on the real device, through the recording
// wrapper: priorities from the vertex-buffer table, sort distances, the draw
// sequence of a part, invisible objects and the lights switched off around a
// draw.
#include "Engine/Effects/Material.h"
#include "Engine/Scene/GeomObjectPart.h"
#include "Engine/Scene/Light.h"
#include "Engine/Scene/Scene.h"
#include "GeomObjectTestUtil.h"

#include <algorithm>
#include <limits>

using namespace GeomTest;

namespace
{
class GeomObjectPartTest : public DrawTest
{
protected:
    // GetPart gives null for an index past the last part, and the cast passes that null on, so
    // callers must stay below GetPartCount().
    GeomObjectPart* Part(GeomObject& object, unsigned index)
    {
        return static_cast<GeomObjectPart*>(object.GetPart(index));
    }
    // Position of the first recorded call with that name (and first argument).
    size_t IndexOf(const std::string& name, long firstArg = -1, size_t from = 0)
    {
        const std::vector<RecordedCall>& calls = Recorder().Calls();
        for (size_t i = from; i < calls.size(); ++i)
        {
            if (calls[i].name == name &&
                (firstArg < 0 || (!calls[i].args.empty() && calls[i].args[0] == DWORD(firstArg))))
                return i;
        }
        return std::string::npos;
    }

    Scene m_Scene{nullptr};
};

// Runs first in this program, so the vertex-buffer table starts empty.
TEST_F(GeomObjectPartTest, OpaquePartsTakeTheOrdinalOfTheirVertexBuffer)
{
    GeomObject a(MakeRecord("A", {{0, {Square(0, 0, 0), Square(3, 0, 0)}}}), &m_Scene);
    GeomObject b(MakeRecord("B", {{0, {Square(0, 0, 0)}}}), &m_Scene);
    // Must come before the first Prepare, since that is when a part takes its ordinal from the
    // buffer. A different usage keeps this mesh out of the buffer shared by the meshes of a.
    b.GetMesh(0)->SetBufferUsage(D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY); // a pool of its own
    Owned<Camera> camera = LookAtOrigin();

    ASSERT_EQ(a.GetPartCount(), 2u);
    for (unsigned i = 0; i < 2; ++i)
        EXPECT_EQ(Part(a, i)->GetPriority(), GeomObjectPart::OpaquePriority);
    // Part 1 is prepared first on purpose: the ordinal belongs to the buffer, not to the part.
    // Both parts of a share one buffer and get 100000, and the next new buffer gets 100001.
    Part(a, 1)->Prepare();
    Part(a, 0)->Prepare();
    Part(b, 0)->Prepare();
    EXPECT_EQ(Part(a, 0)->GetPriority(), 100000);
    EXPECT_EQ(Part(a, 1)->GetPriority(), 100000);
    EXPECT_EQ(Part(b, 0)->GetPriority(), 100001);
    EXPECT_TRUE(Part(b, 0)->IsPrepared());
    EXPECT_EQ(a.GetPart(5), nullptr);

    // A part keeps the ordinal it first saw.
    Part(b, 0)->SetPriority(7);
    // Prepare replaces only the initial OpaquePriority, so a priority set by hand survives it.
    Part(b, 0)->Prepare();
    EXPECT_EQ(Part(b, 0)->GetPriority(), 7);
}

TEST_F(GeomObjectPartTest, SortDistancesPutTransparentPartsBackToFront)
{
    Material* glass = new Material();
    glass->SetMapPresent(MS_Alpha, true);
    // The material has to be in the scene under this name before the object is built, because the
    // record refers to it by name only.
    m_Scene.SetMaterial("Glass", glass);
    GeomObject window(MakeRecord("Window", {{0, {Square(0, 0, 0), Square(0, 0, 0)}}}, "Glass"), &m_Scene);
    GeomObject wall(MakeRecord("Wall", {{0, {Square(0, 0, 0), Square(0, 0, 0)}}}), &m_Scene);
    EXPECT_TRUE(window.IsTransparent());
    EXPECT_FALSE(wall.IsTransparent());
    Owned<Camera> camera = LookAtOrigin(10.0f);

    for (unsigned i = 0; i < 2; ++i)
    {
        Part(window, i)->Prepare();
        Part(wall, i)->Prepare();
        EXPECT_EQ(Part(window, i)->GetPriority(), GeomObjectPart::TransparentPriority);
    }
    // The key is the camera distance plus 0.0001 times the part index, negated for transparent
    // parts. In ascending order opaque parts therefore run front to back and transparent ones back
    // to front, and the index separates meshes at equal distance: part 1 gets -(10 + 0.0001).
    EXPECT_FLOAT_EQ(Part(window, 0)->m_SortKey, -10.0f);
    EXPECT_FLOAT_EQ(Part(window, 1)->m_SortKey, -10.0001f);
    EXPECT_FLOAT_EQ(Part(wall, 1)->m_SortKey, 10.0001f);

    // A distance that is not a number counts as 0.
    D3DXMATRIX broken = Translation(0, 0, 0);
    // One NaN coordinate is enough to make the whole distance NaN. Such a key would break the
    // ordering a sort relies on; with the distance taken as 0, only the index offset of 0.0001
    // remains.
    broken._41 = std::numeric_limits<float>::quiet_NaN();
    camera->SetWorldMatrix(broken);
    Part(window, 1)->Prepare();
    Part(wall, 1)->Prepare();
    EXPECT_FLOAT_EQ(Part(window, 1)->m_SortKey, -0.0001f);
    EXPECT_FLOAT_EQ(Part(wall, 1)->m_SortKey, 0.0001f);
}

TEST_F(GeomObjectPartTest, APartSetsItsBlendStatesThenDrawsItsMeshPassInsideASaveLevel)
{
    CDeviceManager* dm = CDeviceManager::Instance();
    Owned<Camera> camera = LookAtOrigin();
    Material* glass = new Material();
    glass->SetMapPresent(MS_Alpha, true);
    m_Scene.SetMaterial("Glass", glass);
    GeomObject object(MakeRecord("Vase", {{0, {Square(0, 0, 0)}}}, "Glass"), &m_Scene);
    // The offset of 0.5 serves as a marker to recognise this object's world matrix after the draw.
    object.SetWorldMatrix(Translation(0.5f, 0, 0));

    // Drops the calls made during setup, so the positions found below belong to Render alone.
    Recorder().ClearCalls();
    const unsigned level = dm->GetStateLevel();
    Part(object, 0)->Render();
    EXPECT_EQ(dm->GetStateLevel(), level);

    // npos is the largest size_t, so a blend, world or material call that is missing fails the
    // chain of EXPECT_LT checks below; only the draw itself needs its own assertion.
    const size_t blend = IndexOf("SetRenderState", D3DRS_ALPHABLENDENABLE);
    const size_t world = IndexOf("SetTransform", D3DTS_WORLD);
    const size_t material = IndexOf("SetMaterial");
    const size_t draw = IndexOf("DrawIndexedPrimitive");
    // The search starts at the draw, so a cull mode set before it is not mistaken for the
    // restoring call.
    const size_t restore = IndexOf("SetRenderState", D3DRS_CULLMODE, draw == std::string::npos ? 0 : draw);
    ASSERT_NE(draw, std::string::npos) << Recorder().Names();
    EXPECT_LT(blend, world);
    EXPECT_LT(world, material);
    EXPECT_LT(material, draw);
    EXPECT_NE(restore, std::string::npos) << "the pass's cull mode is popped after the draw: " << Recorder().Names();
    EXPECT_EQ(Recorder().Count("DrawIndexedPrimitive"), 1u);
    // These values are read after Render has returned: the blend states are set outside the save
    // level and remain in force, unlike the pass's cull mode.
    EXPECT_EQ(dm->GetRenderState(D3DRS_SRCBLEND), static_cast<DWORD>(D3DBLEND_SRCALPHA));
    EXPECT_EQ(dm->GetRenderState(D3DRS_DESTBLEND), static_cast<DWORD>(D3DBLEND_INVSRCALPHA));
    EXPECT_EQ(dm->GetRenderState(D3DRS_ALPHATESTENABLE), static_cast<DWORD>(TRUE));
    EXPECT_EQ(GetObjectBeingDrawn(), &object);
    const D3DMATRIX* drawnWorld = dm->GetTransform(D3DTS_WORLD);
    EXPECT_EQ(drawnWorld->_41, 0.5f);
}

TEST_F(GeomObjectPartTest, PartsOfRemovedMeshesOrMissingMaterialsDrawSafely)
{
    Owned<Camera> camera = LookAtOrigin();
    GeomObject object(MakeRecord("Shelf", {{0, {Square(0, 0, 0), Square(0, 0, 1)}}}), &m_Scene);
    object.GetMesh(0)->SetMaterial(nullptr);
    EXPECT_FALSE(object.IsTransparent());
    // Fetched before the mesh is removed, to show that a part finds its mesh by index when asked
    // and does not hold on to the mesh itself.
    GeomObjectPart* last = Part(object, 1);
    EXPECT_FALSE(last->IsTransparent());

    // Removing a mesh leaves the parts; the one past the end draws nothing.
    object.RemoveMesh(object.GetMesh(0));
    ASSERT_EQ(object.GetNumMeshes(), 1u);
    EXPECT_EQ(last->GetMesh(), nullptr);
    Recorder().ClearCalls();
    last->Prepare();
    last->Render();
    EXPECT_EQ(Recorder().Count("DrawIndexedPrimitive"), 0u);
    // The remaining mesh has moved down to index 0, so part 0 now draws what used to be mesh 1.
    Part(object, 0)->Render();
    EXPECT_EQ(Recorder().Count("DrawIndexedPrimitive"), 1u);
}

TEST_F(GeomObjectPartTest, HiddenObjectsDrawNothingButTheirDebugDisplay)
{
    Owned<Camera> camera = LookAtOrigin();
    GeomObject object(MakeRecord("Hidden", {{0, {Square(0, 0, 0)}}}), &m_Scene);
    object.SetVisible(false, false);
    Recorder().ClearCalls();
    object.RenderMesh(Recorder().Real(), 0);
    EXPECT_TRUE(Recorder().Calls().empty()) << Recorder().Names();

    object.SetDebugDisplay(GeomObject::DebugBox | GeomObject::DebugAxes);
    object.RenderMesh(&Recorder(), 0);
    // The box and the axes share a single transform call, and the hidden mesh itself is still not
    // drawn.
    EXPECT_EQ(Recorder().Count("SetTransform"), 1u) << Recorder().Names();
    EXPECT_EQ(Recorder().Count("DrawIndexedPrimitive"), 0u);

    // Out of the frustum: culled per mesh, nothing drawn.
    object.SetVisible(true, false);
    object.SetDebugDisplay(0);
    object.SetWorldMatrix(Translation(500, 0, 0));
    Recorder().ClearCalls();
    object.RenderMesh(&Recorder(), 0);
    EXPECT_EQ(Recorder().Count("DrawIndexedPrimitive"), 0u);
    // The object is still 500 units away; only the culling test is switched off, so the draw that
    // follows shows that culling alone had suppressed it.
    object.GetMesh(0)->SetCulledPerMesh(false);
    object.RenderMesh(&Recorder(), 0);
    EXPECT_EQ(Recorder().Count("DrawIndexedPrimitive"), 1u);
}

TEST_F(GeomObjectPartTest, ExcludedAndOutOfRangeLightsAreOffOnlyForTheDraw)
{
    Owned<Camera> camera = LookAtOrigin();
    ScenePack::CScenePackWriter pack;
    const ScenePack::ColorValue white = {1, 1, 1, 1};
    // This light is 2 units from the square with a range of 5 and so reaches it. The other is
    // about 100 units away with a range of 3 and does not.
    ScenePack::Light& nearRecord =
        pack.AddLight("Near", "", ScenePack::Light::POINT, white, white, white, ScenePack::TranslationMatrix(0, 0, 2));
    nearRecord.set_range(5);
    ScenePack::Light& farRecord =
        pack.AddLight("Far", "", ScenePack::Light::POINT, white, white, white, ScenePack::TranslationMatrix(100, 0, 0));
    farRecord.set_range(3);
    Owned<Light> nearLight(new Light(nearRecord));
    Owned<Light> farLight(new Light(farRecord));
    CLightManager manager;
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    for (Light* light : {nearLight.get(), farLight.get()})
    {
        light->Enable();
        light->UpdateTransform(identity);
        // Lights take device indices in the order they are added, so the near light is 0 and the
        // far one 1 in all expectations below.
        manager.AddLight(light, true);
    }
    manager.Apply();
    CDeviceManager* dm = CDeviceManager::Instance();
    // Both lights must be on to begin with, otherwise there would be nothing to switch off around
    // the draw.
    ASSERT_TRUE(dm->IsLightEnabled(0));
    ASSERT_TRUE(dm->IsLightEnabled(1));

    // The calls LightEnable(index, on) around the draw, in order.
    auto switches = [&](GeomObject& object)
    {
        Recorder().ClearCalls();
        object.RenderMesh(&Recorder(), 0);
        std::vector<std::pair<DWORD, DWORD>> out;
        bool drawn = false;
        for (const RecordedCall& call : Recorder().Calls())
        {
            if (call.name == "DrawIndexedPrimitive")
            {
                drawn = true;
                out.emplace_back(99, 99); // marks the draw
            }
            else if (call.name == "LightEnable")
                out.emplace_back(call.args[0], call.args[1]);
        }
        EXPECT_TRUE(drawn);
        return out;
    };
    typedef std::vector<std::pair<DWORD, DWORD>> Switches;

    GeomObject lit(MakeRecord("Lit", {{0, {Square(0, 0, 0)}}}), &m_Scene);
    lit.ExcludeLight(nearLight.get());
    // Only the excluded light 0 is switched. Light 1 is out of range but stays on, as range
    // culling is not active for this object yet.
    EXPECT_EQ(switches(lit), (Switches{{0, FALSE}, {99, 99}, {0, TRUE}}));

    // Range culling waits for every material to have an ambient effect (an
    // ambient technique with a pass: only per-light techniques fill it); a
    // mesh without material does not stand in the way.
    GeomObject ranged(MakeRecord("Ranged", {{0, {Square(0, 0, 0)}}}), &m_Scene);
    Material* material = ranged.GetMesh(0)->GetMaterial();
    ASSERT_NE(material->GetAmbientTechnique(), nullptr) << "the fixture effect was chosen";
    EXPECT_EQ(switches(ranged), (Switches{{99, 99}})) << "an empty ambient technique";
    // A default pass is enough: what counts is that the technique has a pass, not what the pass
    // holds.
    material->GetAmbientTechnique()->AddPass(EffectPass());
    EXPECT_EQ(switches(ranged), (Switches{{1, FALSE}, {99, 99}, {1, TRUE}}));
    material->GetAmbientTechnique()->Clear();
    EXPECT_EQ(switches(ranged), (Switches{{99, 99}}));
    ranged.GetMesh(0)->SetMaterial(nullptr);
    EXPECT_EQ(switches(ranged), (Switches{{1, FALSE}, {99, 99}, {1, TRUE}}));
    // The conditions for range culling still hold at this point, so the missing switches come from
    // this flag alone.
    ranged.SetLightRangeCulling(false);
    EXPECT_EQ(switches(ranged), (Switches{{99, 99}}));
    // Every draw above has put back what it switched off, so both lights are on again.
    EXPECT_TRUE(dm->IsLightEnabled(0));
    EXPECT_TRUE(dm->IsLightEnabled(1));

    // A disabled excluded light is left alone.
    nearLight->Disable();
    // Were the disabled light handled like the others, the restoring call after the draw would
    // turn it on.
    EXPECT_EQ(switches(lit), (Switches{{99, 99}}));
    dm->LightEnable(0, FALSE);
    dm->LightEnable(1, FALSE);
    // The device manager outlives this test while the light manager is a local, so its pointer
    // must not stay registered. The two lights are switched off for the same reason: the state
    // would carry over into later tests.
    dm->SetCurrentLightManager(nullptr);
}
} // namespace
