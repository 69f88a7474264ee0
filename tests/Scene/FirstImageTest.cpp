// The first real image: a small scene pack (a textured box and two more boxes
// on a light-mapped floor, two point lights, a camera) loaded into a Scene and
// drawn through its materials and the fixture effects of this program (fixed
// function, assembly shaders over standard variables, a per-light technique
// with its ambient pass) into a render target, compared with the reference
// picture in tests/data; the same frame through Screenshot.
#include "SceneTestPacks.h"

#include "Engine/Effects/Material.h"
#include "Engine/Graphics/DeviceManager.h"
#include "Engine/Graphics/Screenshot.h"
#include "Engine/Scene/Camera.h"

#include "support/D3DTestDevice.h"
#include "support/DdsWriter.h"
#include "support/ReferenceImage.h"
#include "support/TestPaths.h"

#include <d3dx9.h>

#include <algorithm>
#include <cmath>
#include <memory>

using ScenePack::CScenePackWriter;
using ScenePack::CVertexWriter;
using ScenePack::MatrixValues;

namespace
{
const UINT kWidth = 192, kHeight = 144;
const char* const kReference = "Images/FirstImage.bmp";
// Rasterisation and filtering may differ in the last bits between Mesa
// versions: a channel may be off by 6, and up to 1 % of the pixels (edges)
// by more.
const int kTolerance = 6;
const size_t kMaxDifferingPixels = kWidth * kHeight / 100;

struct Vec3
{
    float x, y, z;
};

Vec3 Sub(Vec3 a, Vec3 b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

Vec3 Cross(Vec3 a, Vec3 b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

Vec3 Normalized(Vec3 v)
{
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return {v.x / length, v.y / length, v.z / length};
}

// The camera looks along -z of its world matrix, with x to the right and y
// up on the picture (Z-up world).
MatrixValues LookAt(Vec3 eye, Vec3 target)
{
    const Vec3 forward = Normalized(Sub(target, eye));
    const Vec3 right = Normalized(Cross(forward, {0, 0, 1}));
    const Vec3 up = Cross(right, forward);
    return {right.x,    right.y,    right.z,    0, up.x,  up.y,  up.z,  0,
            -forward.x, -forward.y, -forward.z, 0, eye.x, eye.y, eye.z, 1};
}

// D3DXMatrixPerspectiveFovLH, written out.
MatrixValues Perspective(float verticalFov, float aspect, float zNear, float zFar)
{
    const float y = 1.0f / std::tan(verticalFov * 0.5f), x = y / aspect, q = zFar / (zFar - zNear);
    return {x, 0, 0, 0, 0, y, 0, 0, 0, 0, q, 1, 0, 0, -zNear * q, 0};
}

// A turn about the world z axis, then a move.
MatrixValues Placement(float angle, float x, float y, float z)
{
    const float c = std::cos(angle), s = std::sin(angle);
    return {c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, x, y, z, 1};
}

// A cube of edge size around the object's origin, each face with the whole
// texture, normals outward.
void AddBox(CScenePackWriter& w, const std::string& name, const std::string& material, float size,
            const MatrixValues& placement)
{
    ScenePack::GeomObject& object = w.AddGeomObject(name, "", placement);
    CVertexWriter box(ScenePack::kFvfXyz | ScenePack::kFvfNormal | (1 << ScenePack::kFvfTexCountShift));
    std::vector<uint16_t> indices;
    const float h = size * 0.5f;
    // Per face: the normal and two edge directions (u across, v down the texture).
    const Vec3 faces[6][3] = {{{0, 0, 1}, {1, 0, 0}, {0, -1, 0}},  {{0, 0, -1}, {1, 0, 0}, {0, 1, 0}},
                              {{0, -1, 0}, {1, 0, 0}, {0, 0, -1}}, {{0, 1, 0}, {-1, 0, 0}, {0, 0, -1}},
                              {{1, 0, 0}, {0, 1, 0}, {0, 0, -1}},  {{-1, 0, 0}, {0, -1, 0}, {0, 0, -1}}};
    for (const auto& face : faces)
    {
        const Vec3 n = face[0], u = face[1], v = face[2];
        const uint16_t first = static_cast<uint16_t>(box.GetVertexCount());
        const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        for (const auto& c : corners)
        {
            const float su = (c[0] * 2 - 1) * h, sv = (c[1] * 2 - 1) * h;
            box.Float3(n.x * h + u.x * su + v.x * sv, n.y * h + u.y * su + v.y * sv, n.z * h + u.z * su + v.z * sv)
                .Float3(n.x, n.y, n.z)
                .Float2(c[0], c[1]);
        }
        indices.insert(indices.end(), {first, static_cast<uint16_t>(first + 1), static_cast<uint16_t>(first + 2), first,
                                       static_cast<uint16_t>(first + 2), static_cast<uint16_t>(first + 3)});
    }
    w.AddMesh(w.AddMeshFrame(object, 0), material, box, indices);
}

// The floor: size x size at z = 0, the diffuse texture repeated four times
// (channel 0), the light map once over the whole floor (channel 1).
void AddFloor(CScenePackWriter& w, float size)
{
    ScenePack::GeomObject& object = w.AddGeomObject("Floor", "", ScenePack::IdentityMatrix());
    CVertexWriter floor(ScenePack::kFvfXyz | ScenePack::kFvfNormal | (2 << ScenePack::kFvfTexCountShift));
    const float h = size * 0.5f;
    const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (const auto& c : corners)
        floor.Float3((c[0] * 2 - 1) * h, (1 - c[1] * 2) * h, 0)
            .Float3(0, 0, 1)
            .Float2(c[0] * 4, c[1] * 4)
            .Float2(c[0], c[1]);
    w.AddMesh(w.AddMeshFrame(object, 0), "Floor", floor, {0, 1, 2, 0, 2, 3});
}

std::string Bytes(const std::vector<uint8_t>& data)
{
    return std::string(data.begin(), data.end());
}

// Two-colour checks of cells x cells squares.
std::vector<uint8_t> Checker(uint32_t edge, uint32_t cells, TestImages::Argb a, TestImages::Argb b)
{
    std::vector<TestImages::Argb> pixels(edge * edge);
    for (uint32_t y = 0; y < edge; ++y)
        for (uint32_t x = 0; x < edge; ++x)
            pixels[y * edge + x] = ((x * cells / edge) + (y * cells / edge)) % 2 ? b : a;
    return TestImages::MakeBmp(edge, edge, pixels);
}

// Stone tiles with dark joints.
std::vector<uint8_t> Tiles(uint32_t edge)
{
    std::vector<TestImages::Argb> pixels(edge * edge);
    for (uint32_t y = 0; y < edge; ++y)
        for (uint32_t x = 0; x < edge; ++x)
            pixels[y * edge + x] = (x % (edge / 2) < 2 || y % (edge / 2) < 2) ? 0xFF303030 : 0xFFB0A890;
    return TestImages::MakeBmp(edge, edge, pixels);
}

// The baked light of the floor: a dim base with a warm pool under the left
// lamp and a cool one under the right lamp (mid grey is the texture's own
// brightness under Modulate2x).
std::vector<uint8_t> FloorLightMap(uint32_t edge, float floorSize, Vec3 warm, Vec3 cool)
{
    std::vector<TestImages::Argb> pixels(edge * edge);
    auto pool = [&](float u, float v, Vec3 lamp)
    {
        const float x = (u - 0.5f) * floorSize - lamp.x, y = (0.5f - v) * floorSize - lamp.y;
        return std::exp(-(x * x + y * y) / 4.0f);
    };
    for (uint32_t y = 0; y < edge; ++y)
    {
        for (uint32_t x = 0; x < edge; ++x)
        {
            const float u = (x + 0.5f) / edge, v = (y + 0.5f) / edge;
            const float w = pool(u, v, warm), c = pool(u, v, cool);
            const float r = 0.22f + 0.55f * w + 0.25f * c, g = 0.22f + 0.4f * w + 0.35f * c,
                        b = 0.25f + 0.25f * w + 0.55f * c;
            auto byte = [](float f) { return static_cast<TestImages::Argb>(std::min(255.0f, f * 255.0f)); };
            pixels[y * edge + x] = 0xFF000000 | byte(r) << 16 | byte(g) << 8 | byte(b);
        }
    }
    return TestImages::MakeBmp(edge, edge, pixels);
}

const Vec3 kWarmLamp = {-2.5f, -1.5f, 2.5f}, kCoolLamp = {2.5f, -1.0f, 2.5f};
const float kFloorSize = 8.0f;

void WriteFirstImagePack(const ScenePackFolder& folder)
{
    CScenePackWriter w;
    w.AddTextureImage("crate.bmp", Bytes(Checker(32, 4, 0xFFE08030, 0xFFF0E0C0)));
    w.AddTextureImage("painted.bmp", Bytes(Checker(32, 2, 0xFF3060D0, 0xFFE0E0F0)));
    w.AddTextureImage("glow.bmp", Bytes(Checker(32, 8, 0xFF40B040, 0xFFE0F0D0)));
    w.AddTextureImage("tiles.bmp", Bytes(Tiles(32)));
    w.AddTextureImage("floorlight.bmp", Bytes(FloorLightMap(64, kFloorSize, kWarmLamp, kCoolLamp)));

    const ScenePack::ColorValue white = {1, 1, 1, 1}, black = {0, 0, 0, 1};
    struct BoxMaterial
    {
        const char* name;
        const char* texture;
    } boxes[] = {{"Crate", "crate.bmp"}, {"Painted", "painted.bmp"}, {"Glow", "glow.bmp"}};
    for (const BoxMaterial& box : boxes)
    {
        ScenePack::Material& material = w.AddMaterial(box.name, white, white, black, black, 0.0f, true);
        w.AddTextureMap(material, "Diffuse", 0, 0, {box.texture});
    }
    ScenePack::Material& floor = w.AddMaterial("Floor", white, white, black, black, 0.0f, true);
    w.AddTextureMap(floor, "Diffuse", 0, 0, {"tiles.bmp"});
    w.AddTextureMap(floor, "Light", 1, 0, {"floorlight.bmp"});

    AddFloor(w, kFloorSize);
    AddBox(w, "Box", "Crate", 1.4f, Placement(0.35f, -1.7f, 0.0f, 0.7f));
    AddBox(w, "ShaderBox", "Painted", 1.2f, Placement(-0.3f, 1.7f, 0.2f, 0.6f));
    AddBox(w, "OmniBox", "Glow", 1.0f, Placement(0.8f, 0.0f, 2.2f, 0.5f));

    const ScenePack::ColorValue warm = {1.0f, 0.8f, 0.55f, 1}, cool = {0.55f, 0.7f, 1.0f, 1};
    for (const auto& lamp : {std::make_pair("LampWarm", std::make_pair(kWarmLamp, warm)),
                             std::make_pair("LampCool", std::make_pair(kCoolLamp, cool))})
    {
        const Vec3 p = lamp.second.first;
        ScenePack::Light& light = w.AddLight(lamp.first, "", ScenePack::Light::POINT, lamp.second.second,
                                             lamp.second.second, black, ScenePack::TranslationMatrix(p.x, p.y, p.z));
        light.set_range(50);
        light.set_attenconst(0.3f);
        light.set_attenlinear(0.12f);
        light.set_attenquad(0.02f);
    }
    w.SetAmbient({0.25f, 0.25f, 0.3f, 1}, {});
    w.AddCamera("Camera", "", LookAt({0, -6.0f, 3.6f}, {0, 0.9f, 0.5f}),
                Perspective(0.87f, static_cast<float>(kWidth) / kHeight, 0.5f, 100.0f));
    folder.Write(w, "FirstImage.sss");
}

// Which effect each material draws with: the box and the floor keep the
// default template (fixed function); the other two choose the assembly
// effect and the per-light technique, whose ambient pass has its own effect.
void ChooseEffects(Scene& scene)
{
    scene.GetMaterial("Painted")->SetEffectNameTemplate("Shader.*");
    Material* glow = scene.GetMaterial("Glow");
    glow->SetEffectNameTemplate("Omni.*");
    glow->SetAmbientEffectNameTemplate("Ambient.*");
}

struct Surfaces
{
    IDirect3DSurface9* colour = nullptr;
    IDirect3DSurface9* depth = nullptr;
    ~Surfaces()
    {
        if (colour)
            colour->Release();
        if (depth)
            depth->Release();
    }
};
} // namespace

class FirstImageTest : public DeviceTest
{
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        CDeviceManager::Instance()->SetDevice(m_Device);
        // The shipped tuning value, which the application sets at start-up:
        // the later passes of the per-light box are drawn a little nearer, so
        // that they pass the depth test over its ambient pass.
        MaterialEffect::SetMultipassDepthBias(-0.00001f);
    }

    // One frame of the loaded scene, drawn into an off-screen target.
    D3DTest::Image DrawOffScreen()
    {
        Surfaces target;
        EXPECT_EQ(m_Device->CreateRenderTarget(kWidth, kHeight, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE,
                                               &target.colour, nullptr),
                  D3D_OK);
        EXPECT_EQ(m_Device->CreateDepthStencilSurface(kWidth, kHeight, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, TRUE,
                                                      &target.depth, nullptr),
                  D3D_OK);
        if (!target.colour || !target.depth)
            return D3DTest::Image();

        IDirect3DSurface9 *previousColour = nullptr, *previousDepth = nullptr;
        m_Device->GetRenderTarget(0, &previousColour);
        m_Device->GetDepthStencilSurface(&previousDepth);
        m_Device->SetRenderTarget(0, target.colour);
        m_Device->SetDepthStencilSurface(target.depth);
        DrawFrame();
        m_Device->SetRenderTarget(0, previousColour);
        m_Device->SetDepthStencilSurface(previousDepth);
        previousColour->Release();
        previousDepth->Release();
        return D3DTest::ReadRenderTarget(target.colour);
    }

    void LoadScene()
    {
        m_Scene.reset(new Scene(m_Device));
        m_Scene->Load("FirstImage.sss");
        ChooseEffects(*m_Scene);
    }

    void DrawFrame()
    {
        ASSERT_EQ(m_Device->BeginScene(), D3D_OK);
        m_Device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, D3DCOLOR_XRGB(16, 16, 24), 1.0f, 0);
        m_Scene->Render();
        m_Device->EndScene();
    }

    void TearDown() override { m_Scene.reset(); }

    std::unique_ptr<Scene> m_Scene;
};

TEST_F(FirstImageTest, SceneDrawsThroughItsEffectsAsTheReferenceShowsAndTwoRunsGiveTheSamePicture)
{
    ScenePackFolder folder("FirstImage");
    WriteFirstImagePack(folder);

    LoadScene();
    const D3DTest::Image first = DrawOffScreen();
    ASSERT_EQ(first.width, kWidth);

    // Every material found the effect it was meant to draw with.
    struct Expected
    {
        const char* material;
        const char* effect;
        const char* technique;
    } expected[] = {{"Crate", "BasicDiffuse", "Simple"},
                    {"Floor", "BasicDiffuseLight", "Lightmapped"},
                    {"Painted", "ShaderDiffuse", "TwoLights"},
                    {"Glow", "OmniDiffuse", "OmniPass"}};
    for (const Expected& e : expected)
    {
        Material* material = m_Scene->GetMaterial(e.material);
        ASSERT_NE(material, nullptr) << e.material;
        EXPECT_EQ(material->GetEffect().GetName(), e.effect) << e.material;
        ASSERT_NE(material->GetTechnique(), nullptr) << e.material;
        EXPECT_EQ(material->GetTechnique()->GetName(), e.technique) << e.material;
    }
    // The per-light material: one ambient pass and one pass per lamp.
    EXPECT_EQ(m_Scene->GetMaterial("Glow")->GetPassCount(), 3);

    EXPECT_TRUE(D3DTest::MatchesReferenceImage(first, kReference, kTolerance, kMaxDifferingPixels));

    // A second run: the scene loaded again and drawn again, the same pixels.
    m_Scene.reset();
    LoadScene();
    const D3DTest::Image second = DrawOffScreen();
    const D3DTest::ImageDifference difference = D3DTest::CompareImages(second, first, 0);
    EXPECT_EQ(difference.differingPixels, 0u) << "largest difference " << difference.largestDifference << " first at "
                                              << difference.firstX << "," << difference.firstY;
}

// The screenshot reads the screen: the window stays on top meanwhile (the
// program runs alone, see CMakeLists.txt).
TEST_F(FirstImageTest, ScreenshotOfThePresentedFrameShowsTheScene)
{
    ScenePackFolder folder("FirstImageScreenshot");
    WriteFirstImagePack(folder);
    LoadScene();
    const D3DTest::Image offScreen = DrawOffScreen();
    ASSERT_EQ(offScreen.width, kWidth);
    SetWindowPos(D3DTest::Window(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);

    // The same picture in the top-left corner of the back buffer, which the
    // window shows at the screen's top-left corner.
    D3DVIEWPORT9 previous;
    m_Device->GetViewport(&previous);
    const D3DVIEWPORT9 topLeft = {0, 0, kWidth, kHeight, 0.0f, 1.0f};
    m_Device->SetViewport(&topLeft);
    DrawFrame();
    m_Device->SetViewport(&previous);
    IDirect3DSurface9* backBuffer = nullptr;
    ASSERT_EQ(m_Device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer), D3D_OK);
    const D3DTest::Image presented = D3DTest::ReadRenderTarget(backBuffer);
    backBuffer->Release();
    ASSERT_EQ(m_Device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    // The presented frame reaches the screen a little later on a busy machine:
    // wait until a row of probes across the picture shows it.
    HDC screen = GetDC(nullptr);
    auto onScreen = [&]()
    {
        for (UINT x = 8; x < kWidth; x += 16)
        {
            const D3DCOLOR c = presented.At(x, kHeight * 3 / 4);
            if (GetPixel(screen, static_cast<int>(x), kHeight * 3 / 4) !=
                RGB((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF))
                return false;
        }
        return true;
    };
    for (int i = 0; i < 100 && !onScreen(); ++i)
        Sleep(30);
    ReleaseDC(nullptr, screen);

    const std::string file = TestPaths::Scratch("FirstImageScreenshot") + "\\shot.jpg";
    const HRESULT saved = Screenshot(D3DADAPTER_DEFAULT, false, m_Device, "unused", file.c_str());
    SetWindowPos(D3DTest::Window(), HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    ASSERT_EQ(saved, S_OK);

    D3DXIMAGE_INFO info;
    ASSERT_EQ(D3DXGetImageInfoFromFileA(file.c_str(), &info), D3D_OK);
    IDirect3DSurface9* picture = nullptr;
    ASSERT_EQ(m_Device->CreateOffscreenPlainSurface(info.Width, info.Height, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH, &picture,
                                                    nullptr),
              D3D_OK);
    ASSERT_EQ(D3DXLoadSurfaceFromFileA(picture, nullptr, nullptr, file.c_str(), nullptr, D3DX_FILTER_NONE, 0, nullptr),
              D3D_OK);
    D3DTest::Image shot;
    shot.width = kWidth;
    shot.height = kHeight;
    D3DLOCKED_RECT locked;
    ASSERT_EQ(picture->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    for (UINT y = 0; y < kHeight; ++y)
        for (UINT x = 0; x < kWidth; ++x)
            shot.pixels.push_back(
                reinterpret_cast<const DWORD*>(static_cast<const BYTE*>(locked.pBits) + y * locked.Pitch)[x]);
    picture->UnlockRect();
    picture->Release();

    // The corner of the back buffer is the off-screen picture ...
    D3DTest::Image corner;
    corner.width = kWidth;
    corner.height = kHeight;
    for (UINT y = 0; y < kHeight; ++y)
        for (UINT x = 0; x < kWidth; ++x)
            corner.pixels.push_back(presented.At(x, y));
    EXPECT_EQ(D3DTest::CompareImages(corner, offScreen, 0).differingPixels, 0u);
    // ... and the screenshot shows it, within what JPEG keeps of sharp
    // texture edges.
    const D3DTest::ImageDifference difference = D3DTest::CompareImages(shot, corner, 40);
    EXPECT_LE(difference.differingPixels, kWidth * kHeight / 50)
        << "largest difference " << difference.largestDifference << " first at " << difference.firstX << ","
        << difference.firstY;
}
