// Direct3D helpers: colour keys, cube-map views, shaders from files, the
// device cursor, the trackball and the arcball.
#include "Engine/Graphics/D3DUtil.h"

#include <gtest/gtest.h>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Engine/Graphics/DeviceManager.h"
#include "Engine/Graphics/RenderToTexture.h"
#include "support/D3DTestDevice.h"
#include "support/RecordingDevice.h"
#include "support/TestPaths.h"

// Exercises the Direct3D helpers by what they leave behind: texels, matrices, shader pointers, the
// texture memory total, calls made on the device and the mouse-driven rotation. Tests that create
// resources use the shared device through this fixture, while the view matrix, trackball and
// arcball tests run without it. Files for the shader and texture tests are written to scratch
// directories first and then loaded back. For the cursor, a recording device copies the picture at
// the moment it is handed over, so the test can compare single texels afterwards.
class D3DUtilTest : public DeviceTest
{
};

TEST_F(D3DUtilTest, ColorKeyClearsOnlyTexelsEqualToTheConvertedKey)
{
    struct Case
    {
        D3DFORMAT format;
        // The key is given as A8R8G8B8 and compared in the texture's format: 0xFFFF00FF becomes
        // alpha 0x8000, red 0x7C00 and blue 0x1F in A1R5G5B5, together 0xFC1F. X8R8G8B8 has no
        // alpha to clear and is refused.
        DWORD key;
        DWORD keyTexel;   // the key in the texture's format
        DWORD otherTexel; // a near colour that must stay
        HRESULT result;
    } cases[] = {
        {D3DFMT_A1R5G5B5, 0xFFFF00FF, 0xFC1F, 0xFC1E, S_OK},
        {D3DFMT_A4R4G4B4, 0xFFFF00FF, 0xFF0F, 0xFF0E, S_OK},
        {D3DFMT_A8R8G8B8, 0xFF102030, 0xFF102030, 0xFF102031, S_OK},
        {D3DFMT_X8R8G8B8, 0xFF102030, 0xFF102030, 0xFF102031, E_FAIL},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.format);
        IDirect3DTexture9* tex = nullptr;
        ASSERT_EQ(m_Device->CreateTexture(4, 1, 1, 0, c.format, D3DPOOL_MANAGED, &tex, nullptr), D3D_OK);
        // The 16-bit formats take two bytes a texel; writing DWORDs there would cover two texels
        // at once. With a single row, Pitch plays no part.
        const bool wide = c.format == D3DFMT_A8R8G8B8 || c.format == D3DFMT_X8R8G8B8;
        D3DLOCKED_RECT lr;
        ASSERT_EQ(tex->LockRect(0, &lr, nullptr, 0), D3D_OK);
        const DWORD fill[4] = {c.keyTexel, c.otherTexel, c.keyTexel, c.otherTexel};
        for (int i = 0; i < 4; ++i)
        {
            if (wide)
                static_cast<DWORD*>(lr.pBits)[i] = fill[i];
            else
                static_cast<WORD*>(lr.pBits)[i] = (WORD)fill[i];
        }
        tex->UnlockRect(0);

        EXPECT_EQ(SetTextureColorKey(tex, c.key), c.result);

        ASSERT_EQ(tex->LockRect(0, &lr, nullptr, D3DLOCK_READONLY), D3D_OK);
        for (int i = 0; i < 4; ++i)
        {
            DWORD texel = wide ? static_cast<DWORD*>(lr.pBits)[i] : static_cast<WORD*>(lr.pBits)[i];
            // A match loses its colour as well as its alpha, and a refused format keeps even the
            // texels equal to the key.
            DWORD expected = (c.result == S_OK && fill[i] == c.keyTexel) ? 0 : fill[i];
            EXPECT_EQ(texel, expected) << "texel " << i;
        }
        tex->UnlockRect(0);
        tex->Release();
    }
}

TEST(D3DUtil, CubeMapViewLooksDownEachFaceWithItsUpVector)
{
    const D3DXVECTOR3 look[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    // The Y faces take their up vector along Z, since up along Y would be parallel to the look
    // direction and leave the view undefined.
    const D3DXVECTOR3 up[6] = {{0, 1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}, {0, 1, 0}, {0, 1, 0}};
    for (DWORD face = 0; face < 6; ++face)
    {
        D3DXMATRIX m;
        EXPECT_EQ(GetCubeMapViewMatrix(&m, face), &m);
        D3DXVECTOR3 l, u;
        // Transforming as normals leaves out any translation, so a unit vector that ends with z or
        // y at 1 lies on that axis.
        D3DXVec3TransformNormal(&l, &look[face], &m);
        D3DXVec3TransformNormal(&u, &up[face], &m);
        EXPECT_NEAR(l.z, 1.0f, 1e-6f) << "face " << face; // view space looks down +Z
        EXPECT_NEAR(u.y, 1.0f, 1e-6f) << "face " << face;
    }
}

TEST_F(D3DUtilTest, VertexShaderIsAssembledFromAFileAndAFaultyFileFails)
{
    std::string dir = TestPaths::Scratch("D3DUtilShader");
    struct Case
    {
        const char* text;
        bool ok;
    } cases[] = {{"vs.1.1\ndcl_position v0\nm4x4 oPos, v0, c0\n", true}, {"vs.1.1\nnot an instruction\n", false}};
    for (const Case& c : cases)
    {
        std::string path = dir + "\\shader.vsh";
        // Binary mode keeps the newlines as they are written. Opening with w also empties the
        // file, so the faulty text fully replaces the good one.
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs(c.text, f);
        std::fclose(f);
        IDirect3DVertexShader9* shader = nullptr;
        HRESULT hr = CreateVertexShaderFromFile(path.c_str(), m_Device, &shader);
        EXPECT_EQ(SUCCEEDED(hr), c.ok) << c.text;
        EXPECT_EQ(shader != nullptr, c.ok);
        if (shader)
            shader->Release();
    }
    IDirect3DVertexShader9* shader = nullptr;
    EXPECT_TRUE(FAILED(CreateVertexShaderFromFile((dir + "\\missing.vsh").c_str(), m_Device, &shader)));
}

TEST_F(D3DUtilTest, LoadedTextureIsCountedAndAMissingFileIsNot)
{
    CResourceManager* manager = CResourceManager::Instance();
    std::string path = TestPaths::Scratch("D3DUtilTexture") + "\\t.bmp";
    IDirect3DTexture9* src = nullptr;
    ASSERT_EQ(m_Device->CreateTexture(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &src, nullptr), D3D_OK);
    ASSERT_EQ(D3DXSaveTextureToFileA(path.c_str(), D3DXIFF_BMP, src, nullptr), D3D_OK);
    src->Release();

    // The manager is shared, so its total may already hold other textures and only the difference
    // counts.
    const UINT before = manager->GetTotalTextureMemory();
    IDirect3DTexture9* tex = nullptr;
    ASSERT_EQ(LoadTextureFile(m_Device, path.c_str(), &tex, D3DFMT_A8R8G8B8), S_OK);
    EXPECT_EQ(manager->GetTotalTextureMemory() - before, GetTextureMemorySize(tex));
    tex->Release();

    const UINT after = manager->GetTotalTextureMemory();
    tex = nullptr;
    EXPECT_TRUE(FAILED(LoadTextureFile(m_Device, (path + ".missing").c_str(), &tex, D3DFMT_A8R8G8B8)));
    EXPECT_EQ(manager->GetTotalTextureMemory(), after);
}

namespace
{
// Keeps a copy of the cursor picture handed to the device.
class CursorCapture : public RecordingDevice
{
public:
    using RecordingDevice::RecordingDevice;
    // The texels are copied during the call because the caller may release the surface afterwards.
    // They are packed without the pitch padding, so texel (x, y) is texels[y * width + x]; the
    // call then goes on to the recorder, which counts it.
    HRESULT STDMETHODCALLTYPE SetCursorProperties(UINT x, UINT y, IDirect3DSurface9* surface) override
    {
        D3DSURFACE_DESC desc;
        D3DLOCKED_RECT lr;
        if (surface && SUCCEEDED(surface->GetDesc(&desc)) &&
            SUCCEEDED(surface->LockRect(&lr, nullptr, D3DLOCK_READONLY)))
        {
            width = desc.Width;
            height = desc.Height;
            format = desc.Format;
            texels.clear();
            for (UINT row = 0; row < desc.Height; ++row)
            {
                const DWORD* src = reinterpret_cast<const DWORD*>(static_cast<const BYTE*>(lr.pBits) + row * lr.Pitch);
                texels.insert(texels.end(), src, src + desc.Width);
            }
            surface->UnlockRect();
        }
        return RecordingDevice::SetCursorProperties(x, y, surface);
    }
    UINT width = 0, height = 0;
    D3DFORMAT format = D3DFMT_UNKNOWN;
    std::vector<DWORD> texels;
};
} // namespace

TEST_F(D3DUtilTest, MonochromeCursorBecomesAnOpaqueOrTransparentDeviceCursor)
{
    // 32x32 cursor whose mask holds 64 rows: the AND half above the XOR
    // half. Rows 8..23, columns 8..23 are white (AND 0, XOR 1); rows 4..5,
    // columns 0..7 are black (AND 0, XOR 0); everything else is transparent.
    BYTE andMask[32 * 4], xorMask[32 * 4];
    std::memset(andMask, 0xFF, sizeof andMask);
    std::memset(xorMask, 0x00, sizeof xorMask);
    for (int y = 8; y < 24; ++y)
        for (int i = 1; i < 3; ++i)
        {
            // One byte holds eight columns, so bytes 1 and 2 of a four-byte row are columns 8 to
            // 23.
            andMask[y * 4 + i] = 0x00;
            xorMask[y * 4 + i] = 0xFF;
        }
    andMask[4 * 4] = andMask[5 * 4] = 0x00;
    HCURSOR cursor = CreateCursor(GetModuleHandleA(nullptr), 3, 5, 32, 32, andMask, xorMask);
    ASSERT_NE(cursor, nullptr);

    CursorCapture device(m_Device);
    EXPECT_EQ(SetDeviceCursor(&device, cursor), D3D_OK);
    DestroyCursor(cursor);
    ASSERT_EQ(device.Count("SetCursorProperties"), 1u);
    EXPECT_EQ(device.CallsOf("SetCursorProperties")[0].args, (std::vector<DWORD>{3, 5}));
    // Fatal, because the probes index up to 31 * 32 + 31 = 1023 and need all 1024 texels.
    ASSERT_EQ(device.width, 32u);
    ASSERT_EQ(device.height, 32u);
    EXPECT_EQ(device.format, D3DFMT_A8R8G8B8);
    struct Probe
    {
        int x, y;
        // Points just inside and just outside the white square show a shift by one column: (8, 8)
        // is white, (7, 8) is transparent.
        DWORD texel;
    } probes[] = {{8, 8, 0xFFFFFFFF}, {23, 23, 0xFFFFFFFF}, {0, 4, 0xFF000000}, {7, 5, 0xFF000000}, {7, 8, 0},
                  {24, 8, 0},         {8, 24, 0},           {0, 0, 0},          {31, 31, 0}};
    for (const Probe& p : probes)
        EXPECT_EQ(device.texels[p.y * 32 + p.x], p.texel) << p.x << "," << p.y;

    EXPECT_EQ(SetDeviceCursor(m_Device, nullptr), E_FAIL);
}

TEST(D3DUtil, TrackballAtTheWindowCentreIsIdentity)
{
    HWND window = D3DTest::Window();
    ASSERT_NE(window, nullptr);
    RECT rc;
    GetClientRect(window, &rc);
    // The client rectangle starts at 0, 0, so right and bottom are its size; SetCursorPos wants
    // screen coordinates, hence the conversion.
    POINT centre = {rc.right / 2, rc.bottom / 2};
    ClientToScreen(window, &centre);
    if (!SetCursorPos(centre.x, centre.y))
        GTEST_SKIP() << "the cursor cannot be moved here";
    D3DXQUATERNION q = GetRotationFromCursor(window, 1.0f);
    EXPECT_FLOAT_EQ(q.x, 0.0f);
    EXPECT_FLOAT_EQ(q.y, 0.0f);
    EXPECT_FLOAT_EQ(q.z, 0.0f);
    EXPECT_FLOAT_EQ(q.w, 1.0f);
}

TEST(D3DUtil, ArcBallMapsTheScreenOntoTheSphereAndRotatesByDrags)
{
    CArcBall ball;
    ball.SetWindow(200, 100, 1.0f);
    D3DXVECTOR3 centre = ball.ScreenToVector(100, 50);
    EXPECT_FLOAT_EQ(centre.z, 1.0f);
    // 400 lies 300 pixels right of the centre, three times the half width of 100, so the point is
    // pulled back to length 1 with no depth left.
    D3DXVECTOR3 outside = ball.ScreenToVector(400, 50); // beyond the sphere: on its rim
    EXPECT_FLOAT_EQ(outside.x, 1.0f);
    EXPECT_FLOAT_EQ(outside.z, 0.0f);

    // A horizontal drag turns about the vertical axis only.
    EXPECT_TRUE(ball.HandleMouseMessages(nullptr, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(100, 50)));
    EXPECT_TRUE(ball.HandleMouseMessages(nullptr, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(150, 50)));
    const D3DXMATRIX& r = *ball.GetRotationMatrix();
    // Row 2 of a turn about Y stays 0, 1, 0, while _11 is the cosine of the angle and drops below
    // 1.
    EXPECT_NEAR(r._22, 1.0f, 1e-5f);
    EXPECT_LT(r._11, 0.99f);
    EXPECT_TRUE(ball.IsBeingDragged());
    EXPECT_TRUE(ball.HandleMouseMessages(nullptr, WM_LBUTTONUP, 0, MAKELPARAM(150, 50)));
    EXPECT_FALSE(ball.IsBeingDragged());

    // A right drag moves along x by -2 dx r / width.
    ball.SetTranslationRadius(1.0f);
    EXPECT_TRUE(ball.HandleMouseMessages(nullptr, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(100, 50)));
    EXPECT_TRUE(ball.HandleMouseMessages(nullptr, WM_MOUSEMOVE, MK_RBUTTON, MAKELPARAM(120, 50)));
    // The drag of 20 pixels in a window 200 wide gives -2 * -20 / 200 = 0.2.
    EXPECT_FLOAT_EQ(ball.GetTranslationMatrix()->_41, -2.0f * (100 - 120) / 200.0f);
    EXPECT_FALSE(ball.HandleMouseMessages(nullptr, WM_KEYDOWN, 0, 0));
}
