// The glow post effect over real GeomObjects on the real device, through the
// recording wrapper: the screen rectangle and the zoom, the composites, the
// blur settings, the occluders' materials, visibility, the viewport, and the
// glow read back from the frame.
#include "Engine/Scene/Glow.h"

#include "Engine/Effects/Material.h"
#include "Engine/Graphics/BlurRender.h"
#include "Engine/Graphics/Map.h"
#include "Engine/Scene/Scene.h"
#include "Engine/Utils/TuningControl.h"
#include "GeomObjectTestUtil.h"

#include <cstring>

using namespace GeomTest;

namespace
{
// Keeps the vertices of every DrawPrimitiveUP and, at every indexed draw,
// the object being drawn with its meshes' materials.
class GlowDevice : public RecordingDevice
{
public:
    using RecordingDevice::RecordingDevice;

    // A snapshot taken during the draw. Glow swaps materials while it renders and puts them back
    // afterwards, so looking at the meshes after Render would not show what was used.
    struct TMeshDraw
    {
        // Null when no object is being drawn at that moment.
        GeomObject* object;
        std::vector<Material*> materials;
    };

    HRESULT STDMETHODCALLTYPE DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT count, const void* data,
                                              UINT stride) override
    {
        // The data belongs to the caller and may be gone after the call, so it is copied. The size
        // counts three vertices a primitive, as in a triangle list: two triangles of 28-byte
        // vertices give 3 * 2 * 28 / 4 = 42 floats.
        const float* f = static_cast<const float*>(data);
        m_UpVertices.push_back({stride, std::vector<float>(f, f + 3 * count * stride / sizeof(float))});
        return RecordingDevice::DrawPrimitiveUP(type, count, data, stride);
    }
    HRESULT STDMETHODCALLTYPE DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT base, UINT minIndex, UINT count,
                                                   UINT start, UINT primitives) override
    {
        TMeshDraw draw{GetObjectBeingDrawn(), {}};
        if (draw.object)
        {
            // The materials of all the object's meshes are kept, not just that of the mesh being
            // drawn, so a test can see how far a swap has got at each draw.
            for (unsigned i = 0; i < draw.object->GetNumMeshes(); ++i)
                draw.materials.push_back(draw.object->GetMesh(i)->GetMaterial());
        }
        m_MeshDraws.push_back(draw);
        return RecordingDevice::DrawIndexedPrimitive(type, base, minIndex, count, start, primitives);
    }

    // Vertex stride in bytes, then the raw floats of one draw. The stride is what later separates
    // composites from blur quads.
    std::vector<std::pair<UINT, std::vector<float>>> m_UpVertices;
    std::vector<TMeshDraw> m_MeshDraws;
};

// Seven floats a vertex. A draw with another stride is counted as a blur draw.
const UINT kCompositeStride = 28; // DXUtil's screen vertex with colour
} // namespace

// Glow draws through m_Recorder, which keeps what the tests inspect and passes the calls on to the
// shared device. The tests prepare targets and viewports on m_Device directly, so those calls stay
// out of the record.
class GlowTest : public DeviceTest
{
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        m_Recorder.reset(new GlowDevice(m_Device));
        CDeviceManager::Instance()->SetDevice(m_Recorder.get());
        D3DVIEWPORT9 viewport = {0, 0, 256, 256, 0.0f, 1.0f};
        m_Device->SetViewport(&viewport);
        m_Material = new Material();
        // Emissive light needs no light source, so objects with this material come out white
        // whenever lighting is on.
        m_Material->GetD3DMaterial().Emissive = {1.0f, 1.0f, 1.0f, 1.0f};
        // "Stone" is the material name MakeRecord uses by default, so records made without a name
        // draw with this material.
        m_Scene.SetMaterial("Stone", m_Material);
    }
    void TearDown() override
    {
        // The recorder is destroyed with the fixture, after this method; the manager must stop
        // pointing at it before then. Objects local to a test are gone by now, so a Glow still had
        // its device while it was being destroyed.
        CDeviceManager::Instance()->SetDevice(m_Device);
        // The device is shared between tests and some of them change the viewport.
        D3DVIEWPORT9 viewport = {0, 0, 256, 256, 0.0f, 1.0f};
        m_Device->SetViewport(&viewport);
    }

    // Composite rectangles drawn (left, top, right, bottom in pixels).
    std::vector<RECT> Composites()
    {
        std::vector<RECT> rects;
        for (const auto& draw : m_Recorder->m_UpVertices)
        {
            if (draw.first != kCompositeStride)
                continue;
            // At seven floats a vertex, vertex 2 starts at v[14]. Adding 0.5 undoes the half-pixel
            // shift: a left edge at pixel 300 is stored as 299.5 and comes back as 300.
            const std::vector<float>& v = draw.second;
            // Vertices 0 and 2: (left, top) and (right, bottom), half a pixel up and left.
            rects.push_back({static_cast<LONG>(v[0] + 0.5f), static_cast<LONG>(v[1] + 0.5f),
                             static_cast<LONG>(v[14] + 0.5f), static_cast<LONG>(v[15] + 0.5f)});
        }
        return rects;
    }
    size_t BlurDraws()
    {
        size_t n = 0;
        for (const auto& draw : m_Recorder->m_UpVertices)
            n += draw.first != kCompositeStride ? 1 : 0;
        return n;
    }

    // A failed ASSERT leaves just this helper, not the test that called it; the failure is still
    // reported.
    void Init(Glow& glow, int size = 128)
    {
        ASSERT_EQ(glow.Init(m_Recorder.get(), size, size, size), S_OK);
        ASSERT_TRUE(glow.IsInitialised());
    }

    // A tuning edit: the value, then its handlers.
    void Set(const std::string& name, float value)
    {
        *m_Tuning.GetValue(name, 0.0f) = value;
        // Writing through the pointer cannot notify anyone, so the handlers have to be run by
        // hand.
        m_Tuning.FireHandlers(name);
    }

    Scene m_Scene{nullptr};
    Material* m_Material = nullptr;
    TuningControl m_Tuning;
    std::unique_ptr<GlowDevice> m_Recorder;
};

TEST_F(GlowTest, WithoutGlowObjectsTheRectangleIsTheScreenWithOrWithoutTheMargin)
{
    Owned<Camera> camera = LookAtOrigin();
    Glow glow;
    Init(glow);
    glow.BindTuning(m_Tuning, "Glow");
    EXPECT_TRUE(glow.GetTextureSpaceOptimization());
    // Direct3D 9 accepts draw calls between BeginScene and EndScene, so each test opens the scene
    // itself around Render.
    ASSERT_EQ(m_Device->BeginScene(), D3D_OK);
    glow.Render();
    const float* r = glow.GetScreenRect();
    // The rectangle is in fractions of the screen. With the optimisation on, a margin of 0.1 is
    // added on each side, so the full screen 0 to 1 becomes -0.1 to 1.1.
    EXPECT_FLOAT_EQ(r[0], -0.1f);
    EXPECT_FLOAT_EQ(r[1], -0.1f);
    EXPECT_FLOAT_EQ(r[2], 1.1f);
    EXPECT_FLOAT_EQ(r[3], 1.1f);

    glow.SetTextureSpaceOptimization(false);
    glow.Render();
    m_Device->EndScene();
    r = glow.GetScreenRect();
    EXPECT_FLOAT_EQ(r[0], 0.0f);
    EXPECT_FLOAT_EQ(r[1], 0.0f);
    EXPECT_FLOAT_EQ(r[2], 1.0f);
    EXPECT_FLOAT_EQ(r[3], 1.0f);
    // The defaults made: three composites of a total blur of 10.
    EXPECT_EQ(*m_Tuning.GetValue("Glow.NumAdds", -1.0f), 3.0f);
    // The fallback -1 differs from the expected values, so a setting that BindTuning did not
    // create would show up here.
    EXPECT_EQ(*m_Tuning.GetValue("Glow.TotalBlur", -1.0f), 10.0f);
    EXPECT_EQ(*m_Tuning.GetValue("Glow.StepNum", -1.0f), 0.0f);
    // Two renders of three composites each; the record was not cleared in between.
    EXPECT_EQ(Composites().size(), 6u);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    // A rectangle equal to the screen needs no zoom. The comparison is by bytes, so the matrix
    // must be exactly the identity.
    EXPECT_EQ(std::memcmp(glow.GetZoomMatrix(), &identity, sizeof identity), 0);
}

TEST_F(GlowTest, OneObjectIsZoomedOntoAndCompositedBackIntoItsRectangle)
{
    // A 1000 x 500 frame: a render target of that size and its viewport.
    IDirect3DSurface9* frame = nullptr;
    ASSERT_EQ(m_Device->CreateRenderTarget(1000, 500, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &frame,
                                           nullptr),
              D3D_OK);
    IDirect3DSurface9* depth = nullptr;
    // The depth surface must be at least as large as the render target it is used with, so the
    // frame needs one of its own.
    ASSERT_EQ(m_Device->CreateDepthStencilSurface(1000, 500, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, TRUE, &depth,
                                                  nullptr),
              D3D_OK);
    IDirect3DSurface9 *savedTarget = nullptr, *savedDepth = nullptr;
    // Both getters add a reference, which the releases at the end of the test give back.
    m_Device->GetRenderTarget(0, &savedTarget);
    m_Device->GetDepthStencilSurface(&savedDepth);
    m_Device->SetRenderTarget(0, frame);
    m_Device->SetDepthStencilSurface(depth);
    D3DVIEWPORT9 viewport = {0, 0, 1000, 500, 0.0f, 1.0f};
    m_Device->SetViewport(&viewport);

    // One scene unit a pixel: the square covers pixels 400 to 600 and 150 to 350.
    Owned<Camera> camera(new Camera("Ortho"));
    camera->SetNearPlane(1.0f);
    camera->SetOrthoSize(1000, 500);
    camera->SetOrthographic(true);
    camera->SetWorldMatrix(Translation(0, 0, 10));
    camera->Apply(nullptr);
    GeomObject lamp(MakeRecord("Lamp", {{0, {Square(0, 0, 0, 100)}}}), &m_Scene);
    lamp.Update();
    float minX, minY, maxX, maxY;
    lamp.GetScreenRect(camera.get(), &minX, &minY, &maxX, &maxY);
    // The expected numbers below rest on this placement, so the test stops here if the object lies
    // elsewhere.
    ASSERT_NEAR(minX, 400, 0.01);
    ASSERT_NEAR(maxY, 350, 0.01);

    Glow glow;
    Init(glow);
    glow.BindTuning(m_Tuning, "Glow");
    glow.AddGlowObject(&lamp);
    glow.AddGlowObject(nullptr); // skipped
    // A copy, since Render replaces the current projection and the original is needed for both
    // comparisons below.
    const D3DXMATRIX projection = *camera->GetProjectionMatrix();
    D3DXMATRIX projectionAtDraw;
    // The callback runs inside the glow pass, while the zoomed projection is in force. After
    // Render it could no longer be read, because the camera's projection has been put back.
    glow.AddGlowPassCallback([&projectionAtDraw]
                             { projectionAtDraw = *CDeviceManager::Instance()->GetTransform(D3DTS_PROJECTION); });
    ASSERT_EQ(m_Device->BeginScene(), D3D_OK);
    glow.Render();
    m_Device->EndScene();

    const float* r = glow.GetScreenRect();
    // The object spans 400/1000 to 600/1000 across and 150/500 to 350/500 down, which is 0.4 to
    // 0.6 and 0.3 to 0.7. The margin of 0.1 widens these to 0.3 to 0.7 and 0.2 to 0.8.
    EXPECT_NEAR(r[0], 0.3f, 1e-5);
    EXPECT_NEAR(r[2], 0.7f, 1e-5);
    EXPECT_NEAR(r[1], 0.2f, 1e-5);
    EXPECT_NEAR(r[3], 0.8f, 1e-5);
    const D3DXMATRIX& zoom = *glow.GetZoomMatrix();
    // The zoom stretches the rectangle over the whole target: 1 / 0.4 = 2.5 across and 1 / 0.6
    // down. The rectangle is centred on the screen, so there is no shift.
    EXPECT_NEAR(zoom._11, 2.5f, 1e-4);
    EXPECT_NEAR(zoom._22, 1.0f / 0.6f, 1e-4);
    EXPECT_NEAR(zoom._41, 0.0f, 1e-5);
    EXPECT_NEAR(zoom._42, 0.0f, 1e-5);
    // The zoom works on projected coordinates, so with row vectors it stands to the right of the
    // projection.
    const D3DXMATRIX expected = projection * zoom;
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(static_cast<const float*>(projectionAtDraw)[i], static_cast<const float*>(expected)[i], 1e-5)
            << i;
    // The camera's own projection is back.
    EXPECT_EQ(std::memcmp(CDeviceManager::Instance()->GetTransform(D3DTS_PROJECTION), &projection,
                          sizeof projection),
              0);
    const std::vector<RECT> rects = Composites();
    ASSERT_EQ(rects.size(), 3u);
    // The fractions times the frame size: 0.3 * 1000 = 300, 0.2 * 500 = 100, 0.7 * 1000 = 700 and
    // 0.8 * 500 = 400. Each composite puts the zoomed image back where the object was.
    for (const RECT& rect : rects)
    {
        EXPECT_EQ(rect.left, 300);
        EXPECT_EQ(rect.top, 100);
        EXPECT_EQ(rect.right, 700);
        EXPECT_EQ(rect.bottom, 400);
    }
    // The glow is rendered into textures of 128 pixels, so the viewport has to be put back to the
    // frame's size afterwards.
    D3DVIEWPORT9 after;
    m_Device->GetViewport(&after);
    EXPECT_EQ(after.Width, 1000u);
    EXPECT_EQ(after.Height, 500u);

    // The shared device gets its own surfaces back before the test lets go of its references to
    // the temporary ones.
    m_Device->SetRenderTarget(0, savedTarget);
    m_Device->SetDepthStencilSurface(savedDepth);
    savedTarget->Release();
    savedDepth->Release();
    frame->Release();
    depth->Release();
}

TEST_F(GlowTest, CompositeCountAndBlurSettings)
{
    Owned<Camera> camera = LookAtOrigin();
    Glow glow;
    Init(glow);
    glow.BindTuning(m_Tuning, "Glow");
    ASSERT_EQ(m_Device->BeginScene(), D3D_OK);

    // No composites: the glow and blur passes still run.
    Set("Glow.NumAdds", 0.0f);
    // Drops the calls recorded so far, so that the count of Clear below belongs to this render.
    m_Recorder->ClearCalls();
    glow.Render();
    EXPECT_EQ(Composites().size(), 0u);
    EXPECT_GT(BlurDraws(), 0u);
    EXPECT_NE(glow.GetResult(), nullptr);
    EXPECT_GE(m_Recorder->Count("Clear"), 6u); // the target and five blur passes

    // Otherwise a total blur of 10: five passes of four.
    EXPECT_EQ(glow.GetBlur()->GetPasses(), 5);
    EXPECT_EQ(glow.GetBlur()->GetSteps(), 4);
    EXPECT_NEAR(glow.GetBlur()->GetDisplacement(), 0.000501f, 1e-9);

    // Advanced settings: three passes of eight copies.
    Set("Glow.IterNum", 3.0f);
    Set("Glow.StepNum", 8.0f);
    Set("Glow.Disp", 0.0037f);
    Set("Glow.UseAdvancedSettings", 1.0f);
    Set("Glow.NumAdds", 2.0f);
    Set("Glow.DrawSource", 1.0f);
    // ClearCalls belongs to the base class and does not know this list, so the vertices of the
    // first render are removed here.
    m_Recorder->m_UpVertices.clear();
    glow.Render();
    m_Device->EndScene();
    EXPECT_EQ(glow.GetBlur()->GetPasses(), 3);
    EXPECT_EQ(glow.GetBlur()->GetSteps(), 8);
    EXPECT_FLOAT_EQ(glow.GetBlur()->GetDisplacement(), 0.0037f);
    EXPECT_EQ(BlurDraws(), 3u); // one quad of eight a pass
    EXPECT_EQ(Composites().size(), 3u); // the source and two composites
    EXPECT_TRUE(glow.GetDrawSource());
}

TEST_F(GlowTest, OccludersDrawWithBlackMaterialsAndObjectsEndWithTheirVisibility)
{
    Owned<Camera> camera = LookAtOrigin();
    Material* leaves = new Material();
    leaves->SetName("Leaves");
    leaves->SetMapPresent(MS_Alpha, true);
    // The reference 0x40 and the texture coordinate index 1 are chosen to be recognisable when the
    // black alpha material is checked for copies of them.
    leaves->SetAlphaRef(0x40);
    IDirect3DTexture9* alphaTexture = nullptr;
    ASSERT_EQ(m_Device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &alphaTexture, nullptr), D3D_OK);
    leaves->GetMap(MS_Alpha)->AddTexture(alphaTexture);
    leaves->GetMap(MS_Alpha)->SetTexCoordIndex(1);
    m_Scene.SetMaterial("Leaves", leaves);

    // Two meshes, so that the draws can show whether materials are swapped mesh by mesh or for the
    // whole object at once.
    GeomObject wall(MakeRecord("Wall", {{0, {Square(0, 0, 0), Square(3, 0, 0)}}}), &m_Scene);
    GeomObject tree(MakeRecord("Tree", {{0, {Square(0, 0, 1)}}}, "Leaves"), &m_Scene);
    GeomObject skinned(MakeRecord("Skinned", {{0, {Square(0, 0, 2)}}}), &m_Scene);
    skinned.GetMesh(0)->SetHardwareSkinningFlag(true);
    // No frames, hence no meshes.
    GeomObject empty(MakeRecord("Empty", {}), &m_Scene);

    Glow glow;
    Init(glow);
    glow.BindTuning(m_Tuning, "Glow");
    glow.AddOccluder(&wall);
    glow.AddOccluder(&tree);
    glow.AddOccluder(&skinned);
    glow.AddOccluder(&empty); // no meshes: left out
    glow.AddOccluder(nullptr);
    EXPECT_EQ(glow.GetOccluders(), std::vector<GeomObject*>({&wall, &tree, &skinned}));

    // A glow object with a hidden child, itself hidden.
    GeomObject candle(MakeRecord("Candle", {{0, {Square(0, 0, 3)}}}), &m_Scene);
    GeomObject wick(MakeRecord("Wick", {{0, {Square(0, 0, 4)}}}), &m_Scene);
    candle.AddChild(&wick);
    wick.SetVisible(false, false);
    candle.SetVisible(false, false);
    glow.AddGlowObject(&candle);
    // A hidden occluder must still be drawn in the glow pass and be hidden again afterwards.
    wall.SetVisible(false, false);

    ASSERT_EQ(m_Device->BeginScene(), D3D_OK);
    m_Recorder->m_MeshDraws.clear();
    glow.Render();
    m_Device->EndScene();

    std::vector<std::string> drawn;
    for (const GlowDevice::TMeshDraw& draw : m_Recorder->m_MeshDraws)
        drawn.push_back(draw.object ? draw.object->GetName() : "?");
    // Occluders come first, in the order they were added, so that their depth is in place when the
    // glow objects are drawn. Wall appears twice for its two meshes. Candle is drawn although
    // hidden, but its hidden child is not.
    EXPECT_EQ(drawn, std::vector<std::string>({"Wall", "Wall", "Tree", "Skinned", "Candle"}));
    ASSERT_EQ(m_Recorder->m_MeshDraws.size(), 5u);
    EXPECT_EQ(m_Recorder->m_MeshDraws[0].materials[0], glow.GetBlackMaterial());
    // At the first draw the second mesh still has its own material: each mesh is swapped just
    // before it is drawn.
    EXPECT_EQ(m_Recorder->m_MeshDraws[0].materials[1], m_Material); // not yet swapped
    EXPECT_EQ(m_Recorder->m_MeshDraws[1].materials[1], glow.GetBlackMaterial());
    // An occluder with an alpha map gets the black material that keeps the map, so the alpha test
    // can still cut out its holes.
    EXPECT_EQ(m_Recorder->m_MeshDraws[2].materials[0], glow.GetBlackAlphaMaterial());
    EXPECT_EQ(m_Recorder->m_MeshDraws[3].materials[0], m_Material); // skinned in hardware
    EXPECT_EQ(m_Recorder->m_MeshDraws[4].materials[0], m_Material); // glow objects keep theirs

    // The black alpha material carries the alpha map's texture, channel and reference.
    Material* blackAlpha = glow.GetBlackAlphaMaterial();
    // The texture moves from the alpha slot of the source to the diffuse-alpha slot here. Tree is
    // the one occluder with an alpha map, so its values are still in the material after the
    // render.
    ASSERT_EQ(blackAlpha->GetMap(MS_DiffuseAlpha)->GetTextureCount(), 1u);
    EXPECT_EQ(blackAlpha->GetMap(MS_DiffuseAlpha)->GetTextures()[0], alphaTexture);
    EXPECT_EQ(blackAlpha->GetMap(MS_DiffuseAlpha)->GetTexCoordIndex(), 1u);
    EXPECT_EQ(blackAlpha->GetAlphaRef(), 0x40);
    EXPECT_TRUE(blackAlpha->IsMapPresent(MS_DiffuseAlpha));
    const D3DMATERIAL9& black = glow.GetBlackMaterial()->GetD3DMaterial();
    // One channel is sampled from each colour; as the values are not negative, a sum of 0 means
    // that each is 0. Alpha is left out, since the black material needs it for the alpha test.
    EXPECT_EQ(black.Diffuse.r + black.Ambient.g + black.Specular.b + black.Emissive.r + black.Power, 0.0f);

    // Materials back; visibility back, and the hidden child follows its parent.
    EXPECT_EQ(wall.GetMesh(0)->GetMaterial(), m_Material);
    EXPECT_EQ(tree.GetMesh(0)->GetMaterial(), leaves);
    EXPECT_FALSE(wall.IsVisible());
    EXPECT_FALSE(candle.IsVisible());
    EXPECT_FALSE(wick.IsVisible());
    // The child's own hidden state is not kept separately: after a render with the parent visible,
    // the child is visible too.
    candle.SetVisible(true, false);
    ASSERT_EQ(m_Device->BeginScene(), D3D_OK);
    glow.Render();
    m_Device->EndScene();
    EXPECT_TRUE(candle.IsVisible());
    EXPECT_TRUE(wick.IsVisible());
    // Wick is declared last and so destroyed first; unlinking it leaves no tie between the two
    // objects when that happens.
    candle.RemoveChild(&wick);
    // The test's own reference from CreateTexture, held until the last render and comparison are
    // done.
    alphaTexture->Release();
}

TEST_F(GlowTest, TheGlowSpreadsAroundAVisibleObjectAndAnOccluderHidesIt)
{
    Owned<Camera> camera = LookAtOrigin();
    GeomObject lamp(MakeRecord("Lamp", {{0, {Square(0, 0, 0, 1.0f)}}}), &m_Scene);
    Material* black = new Material();
    // Value initialisation sets every component to 0, including the emissive colour, so this
    // object gives off no light.
    black->GetD3DMaterial() = D3DMATERIAL9();
    m_Scene.SetMaterial("Black", black);
    // At distance 5 the half-size 1.5 covers 128 * 1.5 / 5 = 38 pixels from the centre, against 13
    // for the lamp at distance 10. Both the centre and the point 16 pixels beside it lie behind
    // the shutter.
    GeomObject shutter(MakeRecord("Shutter", {{0, {Square(0, 0, 5, 1.5f)}}}, "Black"), &m_Scene);
    lamp.Update();
    shutter.Update();

    Glow glow;
    Init(glow, 256);
    glow.BindTuning(m_Tuning, "Glow");
    // Far above the default of 10, to make the glow wide enough to be measured beside the object.
    Set("Glow.TotalBlur", 300.0f);
    glow.AddGlowObject(&lamp);

    auto frame = [&](D3DCOLOR* centre, D3DCOLOR* beside, D3DCOLOR* distant)
    {
        // The composites are added to what the frame holds, so each frame starts from black and a
        // cleared depth buffer.
        m_Device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
        ASSERT_EQ(m_Device->BeginScene(), D3D_OK);
        // The fixture effect modulates stage 0: lit vertex colour times itself.
        CDeviceManager* dm = CDeviceManager::Instance();
        dm->SetRenderState(D3DRS_LIGHTING, TRUE);
        dm->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        // Neither the lamp nor the shutter is drawn into the frame itself, so a pixel that is not
        // black gets its light from the glow.
        glow.Render();
        dm->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        m_Device->EndScene();
        *centre = D3DTest::ReadBackBufferPixel(128, 128);
        *beside = D3DTest::ReadBackBufferPixel(128 + 16, 128);
        *distant = D3DTest::ReadBackBufferPixel(10, 10);
    };
    // The square covers about 26 pixels around the centre (half-size 1 at
    // distance 10, 90 degrees): the glow reaches beyond it.
    D3DCOLOR centre, beside, distant;
    frame(&centre, &beside, &distant);
    // The low byte of a D3DCOLOR is blue; with a white emissive colour one channel is enough.
    EXPECT_GT(centre & 0xFF, 60u) << D3DTest::ColorText(centre);
    // The lamp ends about 12.8 pixels from the centre and this pixel is 16 away, so its light
    // comes from the blur.
    EXPECT_GT(beside & 0xFF, 5u) << D3DTest::ColorText(beside);
    EXPECT_LT(beside & 0xFF, centre & 0xFF);
    // The mask drops alpha, which plays no part in whether the pixel looks black.
    EXPECT_EQ(distant & 0xFFFFFF, 0u) << D3DTest::ColorText(distant);

    // The occluder hides the glow under the device's first states and under
    // the frame's alpha test (alpha greater than 0) with the alpha of the lit
    // material, as the shipped effect of map-less materials takes it: the
    // black material must pass that test to write depth.
    glow.AddOccluder(&shutter);
    CDeviceManager* dm = CDeviceManager::Instance();
    for (const bool frameAlphaTest : {false, true})
    {
        SCOPED_TRACE(frameAlphaTest ? "frame's alpha test" : "first states");
        dm->SetRenderState(D3DRS_ALPHATESTENABLE, frameAlphaTest ? TRUE : FALSE);
        dm->SetRenderState(D3DRS_ALPHAFUNC, frameAlphaTest ? D3DCMP_GREATER : D3DCMP_ALWAYS);
        dm->SetRenderState(D3DRS_ALPHAREF, 0);
        // With lighting on, the vertex alpha is taken from the material's diffuse alpha. The black
        // material therefore needs an alpha above 0 although its colours are 0; otherwise its
        // pixels are rejected and leave no depth to hide the lamp.
        dm->SetTextureStageState(0, D3DTSS_ALPHAARG1, frameAlphaTest ? D3DTA_DIFFUSE : D3DTA_TEXTURE);
        frame(&centre, &beside, &distant);
        EXPECT_LT(centre & 0xFF, 4u) << D3DTest::ColorText(centre);
        EXPECT_LT(beside & 0xFF, 4u) << D3DTest::ColorText(beside);
    }
    // The states live on the shared device and would carry over into later tests.
    dm->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    dm->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_ALWAYS);
    dm->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
}

TEST_F(GlowTest, AnUninitialisedGlowDrawsNothingAndKeepsTheViewport)
{
    Glow glow;
    EXPECT_FALSE(glow.IsInitialised());
    // An offset viewport of unusual size, so that one set by Render would be noticed.
    D3DVIEWPORT9 viewport = {8, 4, 100, 60, 0.0f, 1.0f};
    m_Device->SetViewport(&viewport);
    glow.Render();
    // The sum covers both kinds of draw: the glow pass would use indexed draws, and the blur and
    // composites DrawPrimitiveUP.
    EXPECT_EQ(m_Recorder->Count("DrawPrimitiveUP") + m_Recorder->Count("DrawIndexedPrimitive"), 0u);
    D3DVIEWPORT9 after;
    m_Device->GetViewport(&after);
    EXPECT_EQ(after.X, 8u);
    EXPECT_EQ(after.Width, 100u);
    // A failed target initialisation is handed back.
    EXPECT_TRUE(FAILED(glow.Init(nullptr, 64, 64, 64)));
    // After a failed Init the object stays in the state in which Render does nothing.
    EXPECT_FALSE(glow.IsInitialised());
}
