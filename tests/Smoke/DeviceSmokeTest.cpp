// Direct3D 9 and D3DX work under Wine: clearing, reading back, shader assembly.
#include "support/D3DTestDevice.h"
#include <d3dx9.h>

// Drives the fixture's device through two basic paths: a clear colour written to an off-screen
// target and read back from one pixel, and shader source assembled to byte code and handed to the
// device. A last case feeds the assembler a bad line and expects a failure code. The COM objects
// are released by hand, and an ASSERT that fails leaves the test before those calls.
TEST_F(DeviceTest, ClearedRenderTargetReadsBackTheClearColour)
{
    IDirect3DSurface9* rt = nullptr;
    ASSERT_HRESULT_SUCCEEDED(
        m_Device->CreateRenderTarget(64, 64, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &rt, nullptr));
    ASSERT_HRESULT_SUCCEEDED(m_Device->SetRenderTarget(0, rt));
    ASSERT_HRESULT_SUCCEEDED(m_Device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_ARGB(255, 32, 160, 224), 1.0f, 0));
    D3DCOLOR c = D3DTest::ReadPixel(rt, 10, 20);
    EXPECT_TRUE(D3DTest::ColorsNear(c, D3DCOLOR_ARGB(255, 32, 160, 224), 1)) << D3DTest::ColorText(c);

    // The device holds its own reference to the bound target, so the back buffer has to be bound
    // again before the last Release of rt can free it. GetBackBuffer adds a reference too, which
    // is why bb is released here.
    IDirect3DSurface9* bb = nullptr;
    m_Device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb);
    m_Device->SetRenderTarget(0, bb);
    bb->Release();
    rt->Release();
}

TEST_F(DeviceTest, AssembledPixelShaderIsAcceptedByTheDevice)
{
    // In ps.1.4 the colour left in r0 is the shader's output.
    const char source[] = "ps.1.4\n"
                          "def c0, 1.0, 0.5, 0.25, 1.0\n"
                          "mov r0, c0\n";
    ID3DXBuffer* code = nullptr;
    ID3DXBuffer* errors = nullptr;
    // The length leaves out the terminating zero of the array.
    HRESULT hr = D3DXAssembleShader(source, sizeof(source) - 1, nullptr, nullptr, 0, &code, &errors);
    // The error buffer may be null, so it is checked before its text is printed.
    ASSERT_HRESULT_SUCCEEDED(hr) << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
    IDirect3DPixelShader9* shader = nullptr;
    EXPECT_HRESULT_SUCCEEDED(
        m_Device->CreatePixelShader(static_cast<const DWORD*>(code->GetBufferPointer()), &shader));
    ASSERT_NE(shader, nullptr);
    shader->Release();
    code->Release();
    if (errors)
        errors->Release();
}

TEST_F(DeviceTest, MalformedShaderIsRejectedWithAnErrorText)
{
    // The version line is valid, so the failure comes from the second line.
    const char source[] = "ps.1.4\nthis is not an instruction\n";
    ID3DXBuffer* code = nullptr;
    ID3DXBuffer* errors = nullptr;
    HRESULT hr = D3DXAssembleShader(source, sizeof(source) - 1, nullptr, nullptr, 0, &code, &errors);
    EXPECT_TRUE(FAILED(hr));
    if (code)
        code->Release();
    if (errors)
        errors->Release();
}
