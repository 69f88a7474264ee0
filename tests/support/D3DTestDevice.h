// One real Direct3D 9 device per test program (Wine's d3d9 over Mesa on the
// run's Xvfb display), with helpers to read pixels back.
#pragma once
#include <d3d9.h>
#include <gtest/gtest.h>
#include <string>

namespace D3DTest
{
// The program's shared device, created on first call in a 256x256 window;
// null (with the reason in *error) when Direct3D is not available.
IDirect3DDevice9* Device(std::string* error = nullptr);
IDirect3D9* Direct3D();
HWND Window();
// Releases the shared device before the program ends (the test main calls it).
void ReleaseAll();

// The colour of one pixel of a render-target surface (A8R8G8B8 or X8R8G8B8).
D3DCOLOR ReadPixel(IDirect3DSurface9* renderTarget, UINT x, UINT y);
// The same, of the device's current back buffer.
D3DCOLOR ReadBackBufferPixel(UINT x, UINT y);

// The present parameters of the device's first swap chain.
D3DPRESENT_PARAMETERS CurrentPresentParameters(IDirect3DDevice9* device);

// True when every channel of a and b differs by at most tolerance.
bool ColorsNear(D3DCOLOR a, D3DCOLOR b, int tolerance);
std::string ColorText(D3DCOLOR c);
} // namespace D3DTest

// Fixture for tests that draw: needs Wine's display and a working device.
class DeviceTest : public testing::Test
{
protected:
    void SetUp() override
    {
        std::string error;
        m_Device = D3DTest::Device(&error);
        ASSERT_NE(m_Device, nullptr) << "no Direct3D 9 device: " << error;
    }
    IDirect3DDevice9* m_Device = nullptr;
};
