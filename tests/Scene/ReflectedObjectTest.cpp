// Planar reflection parts over real GeomObjects on the real device, through
// the recording wrapper: the simple materials they make, and a reflected draw
// that swaps the material in and out around the owner's normal mesh draw.
#include "Engine/Scene/ReflectedObject.h"

#include "Engine/Effects/Material.h"
#include "Engine/Scene/Scene.h"
#include "GeomObjectTestUtil.h"

using namespace GeomTest;

namespace
{
// This fixture builds real objects and materials in one scene and judges draws by the device calls
// DrawTest's recorder kept. Its tests give materials distinct alpha references, so the recorded
// values tell which material a draw applied.
class ReflectedObjectTest : public DrawTest
{
protected:
    // The alpha references set since the last clear, in order (the pass sets
    // its material's, the end of the draw restores the earlier one).
    std::vector<DWORD> AlphaRefsSet()
    {
        std::vector<DWORD> refs;
        for (const RecordedCall& call : Recorder().Calls())
        {
            // args[0] is the render state and args[1] the value set, so other states are skipped
            // and the result compares directly with a list of references.
            if (call.name == "SetRenderState" && call.args[0] == D3DRS_ALPHAREF)
                refs.push_back(call.args[1]);
        }
        return refs;
    }

    // It has no device of its own. Materials go in by name first, because a GeomObject built
    // afterwards takes the one its record names.
    Scene m_Scene{nullptr};
};

TEST_F(ReflectedObjectTest, EachMeshGetsItsOwnSimpleCopyOfItsMaterial)
{
    // Both squares of the table share this one material, so two different copies can come only
    // from making one for each mesh.
    Material* wood = new Material();
    wood->SetName("Wood");
    // Four of these eight slots must survive in the copy and four must be dropped, so both
    // outcomes are checked against a source that had the map.
    for (unsigned slot : {MS_Diffuse, MS_Diffuse2, MS_Bump, MS_Environment, MS_Light, MS_EnvironmentAlpha,
                          MS_Projection, MS_Specular})
        wood->SetMapPresent(slot, true);
    // A template unlike the copy's "Basic.*", so a name merely carried over from the source would
    // show.
    wood->SetEffectNameTemplate("Carved.*");
    wood->UpdateEffect();
    m_Scene.SetMaterial("Wood", wood);
    GeomObject table(MakeRecord("Table", {{0, {Square(0, 0, 0), Square(3, 0, 0)}}}, "Wood"), &m_Scene);
    ASSERT_EQ(table.GetMesh(0)->GetMaterial(), wood);
    ASSERT_EQ(table.GetMesh(1)->GetMaterial(), wood);

    CReflectedObject reflection(&table);
    EXPECT_EQ(reflection.GetSource(), &table);
    ASSERT_EQ(reflection.GetPartCount(), 2u);
    // The index equal to the count gives null instead of reading past the last part.
    EXPECT_EQ(reflection.GetPart(2), nullptr);
    auto* first = static_cast<CReflectedObjectPart*>(reflection.GetPart(0));
    auto* second = static_cast<CReflectedObjectPart*>(reflection.GetPart(1));
    ASSERT_NE(first->GetSimpleMaterial(), nullptr);
    ASSERT_NE(second->GetSimpleMaterial(), nullptr);
    // With separate copies, a change to one part's material leaves the other part alone.
    EXPECT_NE(first->GetSimpleMaterial(), second->GetSimpleMaterial());
    EXPECT_EQ(first->GetReflectedMesh(), table.GetMesh(0));
    EXPECT_EQ(second->GetMeshIndex(), 1u);
    EXPECT_EQ(first->GetUsualMaterial(), wood);
    // The copies stay out of the scene's registry, which is why two of them can bear the same
    // name.
    EXPECT_EQ(m_Scene.GetMaterial("Wood_simple"), nullptr);

    for (CReflectedObjectPart* part : {first, second})
    {
        Material* simple = part->GetSimpleMaterial();
        EXPECT_EQ(simple->GetName(), "Wood_simple");
        EXPECT_EQ(simple->GetEffectNameTemplate(), "Basic.*");
        EXPECT_TRUE(simple->IsDirty());
        for (unsigned slot : {MS_Diffuse, MS_Diffuse2, MS_Light, MS_Projection})
            EXPECT_TRUE(simple->IsMapPresent(slot)) << slot;
        for (unsigned slot : {MS_Bump, MS_Environment, MS_EnvironmentAlpha, MS_Specular})
            EXPECT_FALSE(simple->IsMapPresent(slot)) << slot;
        // Sorted like the source's own parts.
        EXPECT_EQ(part->GetOwner(), &table);
        // The wood has no MS_Alpha map, so its parts sort with the opaque ones.
        EXPECT_FALSE(part->IsTransparent());
        EXPECT_EQ(part->GetPriority(), GeomObjectPart::OpaquePriority);
    }
    // The usual material keeps its maps and its template.
    EXPECT_TRUE(wood->IsMapPresent(MS_Bump));
    EXPECT_EQ(wood->GetEffectNameTemplate(), "Carved.*");
    EXPECT_EQ(wood->GetName(), "Wood");
}

TEST_F(ReflectedObjectTest, MeshesWithoutMaterialAndObjectsWithoutMeshesGiveNoParts)
{
    // A record without mesh frames gives an object without meshes.
    GeomObject empty(MakeRecord("Empty", {}), &m_Scene);
    EXPECT_EQ(CReflectedObject(&empty).GetPartCount(), 0u);

    GeomObject pair(MakeRecord("Pair", {{0, {Square(0, 0, 0), Square(3, 0, 0)}}}), &m_Scene);
    // The material goes before the reflection is built, since the parts are made in its
    // constructor.
    pair.GetMesh(0)->SetMaterial(nullptr);
    CReflectedObject reflection(&pair);
    ASSERT_EQ(reflection.GetPartCount(), 1u);
    // Part and mesh numbers differ here: part 0 stands for mesh 1, because mesh 0 was passed over.
    // Code that goes from a part to its mesh must use GetMeshIndex and not the part's position.
    EXPECT_EQ(static_cast<CReflectedObjectPart*>(reflection.GetPart(0))->GetMeshIndex(), 1u);
}

TEST_F(ReflectedObjectTest, AReflectedDrawUsesTheSimpleMaterialAndLeavesTheMeshAsItWas)
{
    CDeviceManager* dm = CDeviceManager::Instance();
    Owned<Camera> camera = LookAtOrigin();
    Material* glass = new Material();
    // The alpha map makes the vase transparent, while the wall's material has none and stays
    // opaque.
    glass->SetMapPresent(MS_Alpha, true);
    glass->SetMapPresent(MS_Environment, true);
    glass->SetAlphaRef(0x11);
    m_Scene.SetMaterial("Glass", glass);
    Material* stone = new Material();
    stone->SetAlphaRef(0x22);
    m_Scene.SetMaterial("Stone", stone);
    GeomObject vase(MakeRecord("Vase", {{0, {Square(0, 0, 0)}}}, "Glass"), &m_Scene);
    GeomObject wall(MakeRecord("Wall", {{0, {Square(0, 0, 0)}}}, "Stone"), &m_Scene);
    // Built after the materials are complete, as the simple copies are taken at this point.
    CReflectedObject vaseReflection(&vase), wallReflection(&wall);
    auto* vasePart = static_cast<CReflectedObjectPart*>(vaseReflection.GetPart(0));
    auto* wallPart = static_cast<CReflectedObjectPart*>(wallReflection.GetPart(0));
    EXPECT_TRUE(vasePart->IsTransparent());
    EXPECT_EQ(vasePart->GetPriority(), GeomObjectPart::TransparentPriority);
    EXPECT_FALSE(wallPart->IsTransparent());

    // Tell the copies apart in the draw; the vase's copy loses its alpha map,
    // yet the part still blends as the transparent mesh it was built from.
    vasePart->GetSimpleMaterial()->SetAlphaRef(0x77);
    vasePart->GetSimpleMaterial()->SetMapPresent(MS_Alpha, false);
    wallPart->GetSimpleMaterial()->SetAlphaRef(0x88);

    // simpleRef is the reference expected in the reflected draw and usualRef the one in the
    // object's own draw. All four values differ, so a mixed-up material cannot pass.
    struct Case
    {
        CReflectedObjectPart* part;
        GeomObject* object;
        Material* usual;
        DWORD simpleRef, usualRef;
        bool transparent;
    };
    for (const Case& c : {Case{vasePart, &vase, glass, 0x77, 0x11, true}, Case{wallPart, &wall, stone, 0x88, 0x22, false}})
    {
        SCOPED_TRACE(c.object->GetName());
        Mesh* mesh = c.object->GetMesh(0);
        Recorder().ClearCalls();
        // The draw may push device states, but it must leave the stack as deep as it found it.
        const unsigned level = dm->GetStateLevel();
        c.part->Render();
        EXPECT_EQ(dm->GetStateLevel(), level);
        EXPECT_EQ(Recorder().Count("DrawIndexedPrimitive"), 1u) << Recorder().Names();
        // For the vase this is {0x77, 0}: the copy's reference, then the 0 that was in force
        // before the draw. A 0x11 would mean the usual material was applied.
        EXPECT_EQ(AlphaRefsSet(), (std::vector<DWORD>{c.simpleRef, 0}));
        const DWORD on = c.transparent ? TRUE : FALSE;
        // These are read after Render has returned, so the blend and test switches are expected to
        // outlast the draw, unlike the alpha reference.
        EXPECT_EQ(dm->GetRenderState(D3DRS_ALPHABLENDENABLE), on);
        EXPECT_EQ(dm->GetRenderState(D3DRS_ALPHATESTENABLE), on);
        if (c.transparent)
        {
            EXPECT_EQ(dm->GetRenderState(D3DRS_SRCBLEND), static_cast<DWORD>(D3DBLEND_SRCALPHA));
            EXPECT_EQ(dm->GetRenderState(D3DRS_DESTBLEND), static_cast<DWORD>(D3DBLEND_INVSRCALPHA));
        }
        EXPECT_EQ(mesh->GetMaterial(), c.usual);
        // The vase's copy has no alpha map by now, so a mesh left with the copy's transparency
        // would show as opaque here.
        EXPECT_EQ(mesh->IsTransparent(), c.transparent);

        // The source's own next draw is as before.
        Recorder().ClearCalls();
        c.object->GetPart(0)->Render();
        EXPECT_EQ(Recorder().Count("DrawIndexedPrimitive"), 1u);
        EXPECT_EQ(AlphaRefsSet(), (std::vector<DWORD>{c.usualRef, 0}));
    }
}
} // namespace

TEST_F(ReflectedObjectTest, APartWhoseMeshTheSourceDroppedDrawsNothing)
{
    Owned<Camera> camera = LookAtOrigin();
    GeomObject pair(MakeRecord("Pair", {{0, {Square(0, 0, 0), Square(3, 0, 0)}}}), &m_Scene);
    CReflectedObject reflection(&pair);
    ASSERT_EQ(reflection.GetPartCount(), 2u);
    // Removed after the parts were made, so part 0 now refers to a mesh its source no longer has.
    pair.RemoveMesh(pair.GetMesh(0));
    Recorder().ClearCalls();
    // The pair still holds its second square, so a count of 0 also shows that part 0 does not draw
    // that one in place of its own.
    reflection.GetPart(0)->Render();
    EXPECT_EQ(Recorder().Count("DrawIndexedPrimitive"), 0u);
}
