// DXUtil general routines: registry values, string conversion, debugger
// output, the time-stamp counter, render-target queries, fog and the tuning-
// controlled debug texture.
#include "Engine/DXUtil.h"

#include <intrin.h>

#include <cstdio>
#include <cstring>

#include "Engine/DeviceManager.h"
#include "Engine/TuningControl.h"

namespace DXUtil
{
// --- registry ---------------------------------------------------------------------------

HRESULT ReadRegString(HKEY key, const char* valueName, char* buffer, DWORD byteSize, const char* defaultValue)
{
    DWORD type = 0;
    DWORD size = byteSize;
    // The query writes at most byteSize bytes. A missing value and one too long for the buffer
    // both end in the default.
    if (RegQueryValueExA(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS)
    {
        if (buffer && byteSize > 0)
        {
            // Bounded: the default never runs past the caller's buffer.
            lstrcpynA(buffer, defaultValue ? defaultValue : "", static_cast<int>(byteSize));
        }
    }
    // Falling back to the default is not an error here, so the result carries no news of it.
    return S_OK;
}

HRESULT WriteRegString(HKEY key, const char* valueName, const char* text)
{
    // The count covers the closing zero, which belongs to REG_SZ data.
    const DWORD size = static_cast<DWORD>(std::strlen(text) + 1);
    if (RegSetValueExA(key, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), size) != ERROR_SUCCESS)
        return E_FAIL;
    return S_OK;
}

HRESULT ReadRegDword(HKEY key, const char* valueName, DWORD* value, DWORD defaultValue)
{
    DWORD type = 0;
    DWORD size = sizeof(DWORD);
    // The size passed in limits the read to four bytes; a longer value fails and gives the
    // default.
    if (RegQueryValueExA(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(value), &size) != ERROR_SUCCESS)
        *value = defaultValue;
    return S_OK;
}

HRESULT WriteRegDword(HKEY key, const char* valueName, DWORD value)
{
    if (RegSetValueExA(key, valueName, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value) !=
        ERROR_SUCCESS)
        return E_FAIL;
    return S_OK;
}

HRESULT ReadRegGuid(HKEY key, const char* valueName, GUID* value, const GUID& defaultValue)
{
    DWORD type = 0;
    DWORD size = sizeof(GUID);
    if (RegQueryValueExA(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(value), &size) != ERROR_SUCCESS)
        *value = defaultValue;
    return S_OK;
}

HRESULT WriteRegGuid(HKEY key, const char* valueName, const GUID& value)
{
    // Stored as raw bytes in memory order, so ReadRegGuid needs no parsing.
    if (RegSetValueExA(key, valueName, 0, REG_BINARY, reinterpret_cast<const BYTE*>(&value), sizeof(GUID)) !=
        ERROR_SUCCESS)
        return E_FAIL;
    return S_OK;
}

// --- strings -------------------------------------------------------------------------------

void AnsiToWide(WCHAR* destination, const char* source, int capacity)
{
    if (!destination || !source)
        return;
    // A capacity of -1 means the destination is large enough for the whole source: "abc" counts as
    // 4.
    if (capacity == -1)
        capacity = static_cast<int>(std::strlen(source)) + 1;
    if (capacity < 1)
        return;
    // Converts what fits and always ends with a zero.
    const int written = MultiByteToWideChar(CP_ACP, 0, source, -1, destination, capacity);
    if (written == 0 && capacity > 1)
    {
        // The source did not fit: convert its first capacity - 1 bytes alone.
        MultiByteToWideChar(CP_ACP, 0, source, capacity - 1, destination, capacity - 1);
    }
    // This closes a cut text; after a short one it still writes the last cell, so the full
    // capacity must exist.
    destination[capacity - 1] = 0;
}

void WideToAnsi(char* destination, const WCHAR* source, int capacity)
{
    if (!destination || !source)
        return;
    if (capacity == -1)
        capacity = static_cast<int>(lstrlenW(source)) + 1;
    if (capacity < 1)
        return;
    const int written = WideCharToMultiByte(CP_ACP, 0, source, -1, destination, capacity, nullptr, nullptr);
    // The retry leaves room for the zero: "hello" with capacity 3 becomes "he".
    if (written == 0 && capacity > 1)
        WideCharToMultiByte(CP_ACP, 0, source, capacity - 1, destination, capacity - 1, nullptr, nullptr);
    destination[capacity - 1] = 0;
}

void CopyAnsi(char* destination, const char* source, int capacity)
{
    if (!destination || !source)
        return;
    if (capacity == -1)
        std::strcpy(destination, source);
    else if (capacity > 0)
        std::strncpy(destination, source, static_cast<size_t>(capacity));
}

// --- diagnostics and device queries ---------------------------------------------------

HRESULT DebugOut(const char* file, DWORD line, HRESULT result, const char* message)
{
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, "%s(%ld): ", file, static_cast<long>(line));
    OutputDebugStringA(buffer);
    OutputDebugStringA(message);
    // Only failures add the code, as in "(hr=80004005)"; a success prints just the message and a
    // line break.
    if (FAILED(result))
    {
        std::snprintf(buffer, sizeof buffer, "(hr=%08lx)\n", static_cast<unsigned long>(result));
        OutputDebugStringA(buffer);
    }
    OutputDebugStringA("\n");
    return result;
}

unsigned long long ReadTimeStamp()
{
    return __rdtsc();
}

bool GetRenderTargetDesc(IDirect3DDevice9* device, D3DSURFACE_DESC* description)
{
    IDirect3DSurface9* target = nullptr;
    // The surface comes with a reference of its own, which must be released once its description
    // is read.
    if (FAILED(device->GetRenderTarget(0, &target)) || !target)
        return false;
    target->GetDesc(description);
    target->Release();
    return true;
}

// --- fog ------------------------------------------------------------------------------------

namespace
{
// SetRenderState takes DWORDs, yet Direct3D reads the fog distances and density as floats. The
// bits are therefore copied, not converted: 1.0f becomes 0x3F800000, where a cast would give 1.
DWORD FloatBits(float value)
{
    DWORD bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Linear fog is defined by its two distances, the exponential modes by density. The mode must be
// set separately by the caller.
void ApplyFogRange(CDeviceManager* dm, const FogState& fog)
{
    if (fog.mode == D3DFOG_LINEAR)
    {
        dm->SetRenderState(D3DRS_FOGSTART, FloatBits(fog.start));
        dm->SetRenderState(D3DRS_FOGEND, FloatBits(fog.end));
    }
    else
        dm->SetRenderState(D3DRS_FOGDENSITY, FloatBits(fog.density));
}
} // namespace

void FogState::ApplyTableFog() const
{
    CDeviceManager* dm = CDeviceManager::Instance();
    // Fog is enabled whatever the mode, unlike in ApplyVertexFog, where D3DFOG_NONE turns it off.
    dm->SetRenderState(D3DRS_FOGENABLE, TRUE);
    dm->SetRenderState(D3DRS_FOGCOLOR, color);
    dm->SetRenderState(D3DRS_FOGTABLEMODE, mode);
    ApplyFogRange(dm, *this);
}

void FogState::ApplyVertexFog() const
{
    CDeviceManager* dm = CDeviceManager::Instance();
    dm->SetRenderState(D3DRS_FOGENABLE, mode != D3DFOG_NONE ? TRUE : FALSE);
    dm->SetRenderState(D3DRS_FOGCOLOR, color);
    dm->SetRenderState(D3DRS_FOGVERTEXMODE, mode);
    ApplyFogRange(dm, *this);
    // With rangeFog false the state is left as it was, so an earlier TRUE stays in force.
    if (rangeFog)
        dm->SetRenderState(D3DRS_RANGEFOGENABLE, TRUE);
}
} // namespace DXUtil

// --- the tuning-controlled debug texture -----------------------------------------------

namespace
{
// The leaf's first value, marked as read.
float ReadLeaf(TuningControl::CLeaf* leaf)
{
    leaf->ClearRemoved();
    TuningControl::CValue& value = leaf->GetValue(0);
    value.m_Accessed = true;
    return value.m_Current;
}
} // namespace

// Draws the texture as an overlay placed by tuning values under the prefix. Enable is read first,
// and at zero the other settings are not touched. Otherwise the settings are read, and created
// where absent, before the texture is checked, so they exist even when there is nothing to draw.
void DrawDebugTexture(IDirect3DTexture9* texture, TuningControl* tuning, const std::string& prefix)
{
    std::string p = prefix;
    // "Debug" and "Debug." both lead to "Debug.Enable".
    if (p.empty() || p.back() != '.')
        p += '.';
    if (ReadLeaf(tuning->GetLeaf(p + "Enable")) == 0.0f)
        return;

    struct Setting
    {
        const char* name;
        float fallback;
    };
    const Setting settings[5] = {{"X", 200}, {"Y", 10}, {"Width", 300}, {"Height", 300}, {"Alpha", 255}};
    int values[5];
    for (int i = 0; i < 5; ++i)
    {
        const std::string name = p + settings[i].name;
        // The fallback goes only into a name that does not exist yet, so a value already tuned is
        // kept. This test must come before GetLeaf is called for the name.
        if (!tuning->Exists(name))
            tuning->GetLeaf(name)->GetValue(0).SetValue(settings[i].fallback);
        // Fractions are dropped: 10.9 becomes 10.
        values[i] = static_cast<int>(ReadLeaf(tuning->GetLeaf(name)));
    }

    IDirect3DDevice9* device = nullptr;
    // GetDevice adds a reference to the device, which the Release at the end gives back.
    if (!texture || FAILED(texture->GetDevice(&device)) || !device)
        return;
    // The rectangle wants edges, not sizes: the fallbacks give left 200, top 10, right 500, bottom
    // 310.
    const RECT rect = {values[0], values[1], values[0] + values[2], values[1] + values[3]};
    // Alpha is meant to lie in 0 to 255, since the cast keeps only the low eight bits.
    DXUtil::DrawTextureRect(device, rect, texture, static_cast<BYTE>(values[4]), D3DBLEND_SRCALPHA,
                            D3DBLEND_INVSRCALPHA, true, 0xFFFFFFFF);
    device->Release();
}
