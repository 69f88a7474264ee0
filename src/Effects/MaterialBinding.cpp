// Feeds a material's technique before each pass: map textures and settings,
// the standard values (transforms, camera, fog, ambient, lights, clock, clip
// plane) and the program-wide normalization cube map.
#include "Engine/Effects/Material.h"

#include "Engine/Effects/ShaderLightList.h"
#include "Engine/Graphics/DeviceManager.h"
#include "Engine/Graphics/EnvironmentMap.h"
#include "Engine/Graphics/MapKinds.h"
#include "Engine/Utils/Log.h"

#include <d3dx9.h>

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <map>

namespace
{
// --- Standard variables -----------------------------------------------------------------

enum TStandardVariable
{
    SV_WorldViewProjectionMatrix = 0,
    SV_ViewProjectionMatrix = 1,
    SV_WorldViewMatrix = 2,
    SV_WorldMatrix = 3,
    SV_InverseWorldMatrix = 4,
    SV_EyePosition = 5,
    SV_TextureFactor = 6,
    SV_InverseTransposeWorldMatrix = 7,
    SV_NormalizationCubeMap = 8,
    SV_LightPosition = 9,
    SV_LightRangeValues = 10,
    SV_LightMaterialAmbient = 11,
    SV_LightMaterialDiffuse = 12,
    SV_LightMaterialSpecular = 13,
    SV_MaterialDiffuse = 14,
    SV_EnvironmentType = 15,
    SV_InverseTransposeWorldViewMatrix = 16,
    SV_SpecularType = 17,
    SV_InverseTransposeViewMatrix = 18,
    SV_FogColor = 20,
    SV_FogDensity = 21,
    SV_FogLinearParameters = 22,
    SV_Ambient = 23,
    SV_AmbientColor = 24,
    SV_LightRange = 25,
    SV_LightDirection = 26,
    SV_ShaderLightParameters = 27,
    SV_Time = 28,
    SV_ProjectionMatrix = 29,
    SV_ViewMatrix = 30,
    SV_DepthBias = 31,
    SV_ClipPlane = 32,
};

const std::map<std::string, int>& StandardVariableNames()
{
    static const std::map<std::string, int> names = {
        {"WorldViewProjectionMatrix", SV_WorldViewProjectionMatrix},
        {"ViewProjectionMatrix", SV_ViewProjectionMatrix},
        {"WorldViewMatrix", SV_WorldViewMatrix},
        {"WorldMatrix", SV_WorldMatrix},
        {"InverseWorldMatrix", SV_InverseWorldMatrix},
        {"EyePosition", SV_EyePosition},
        {"TextureFactor", SV_TextureFactor},
        {"InverseTransposeWorldMatrix", SV_InverseTransposeWorldMatrix},
        {"NormalizationCubeMap", SV_NormalizationCubeMap},
        {"LightPosition", SV_LightPosition},
        {"LightRangeValues", SV_LightRangeValues},
        {"LightMaterialAmbient", SV_LightMaterialAmbient},
        {"LightMaterialDiffuse", SV_LightMaterialDiffuse},
        {"LightMaterialSpecular", SV_LightMaterialSpecular},
        {"MaterialDiffuse", SV_MaterialDiffuse},
        {"EnvironmentType", SV_EnvironmentType},
        {"InverseTransposeWorldViewMatrix", SV_InverseTransposeWorldViewMatrix},
        {"SpecularType", SV_SpecularType},
        {"InverseTransposeViewMatrix", SV_InverseTransposeViewMatrix},
        {"FogColor", SV_FogColor},
        {"FogDensity", SV_FogDensity},
        {"FogLinearParameters", SV_FogLinearParameters},
        {"Ambient", SV_Ambient},
        {"AmbientColor", SV_AmbientColor},
        {"LightRange", SV_LightRange},
        {"LightDirection", SV_LightDirection},
        {"ShaderLightParameters", SV_ShaderLightParameters},
        {"Time", SV_Time},
        {"ProjectionMatrix", SV_ProjectionMatrix},
        {"ViewMatrix", SV_ViewMatrix},
        {"DepthBias", SV_DepthBias},
        {"ClipPlane", SV_ClipPlane},
    };
    return names;
}

// The scratch array of a light variable id (an index into m_LightArrays).
int LightArrayIndex(int id)
{
    switch (id)
    {
    case SV_LightPosition:
        return 0;
    case SV_LightRangeValues:
        return 1;
    case SV_LightMaterialAmbient:
        return 2;
    case SV_LightMaterialDiffuse:
        return 3;
    case SV_LightMaterialSpecular:
        return 4;
    case SV_LightRange:
        return 5;
    case SV_LightDirection:
        return 6;
    default:
        return 7; // SV_ShaderLightParameters
    }
}

float StateFloat(DWORD bits)
{
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

void SetTransposed(EffectVariable& variable, const D3DXMATRIX& matrix)
{
    D3DXMATRIX transposed;
    D3DXMatrixTranspose(&transposed, &matrix);
    variable.SetMatrix(transposed);
}

D3DXMATRIX Inverse(const D3DXMATRIX& matrix)
{
    // A singular matrix has no inverse; D3DX leaves the output alone then.
    D3DXMATRIX inverse;
    D3DXMatrixIdentity(&inverse);
    D3DXMatrixInverse(&inverse, nullptr, &matrix);
    return inverse;
}

// A D3DCOLOR (A8R8G8B8) as (red, green, blue, alpha) / 255.
void SetColourVector(EffectVariable& variable, DWORD colour)
{
    variable.SetVector(((colour >> 16) & 0xFF) / 255.0f, ((colour >> 8) & 0xFF) / 255.0f, (colour & 0xFF) / 255.0f,
                       ((colour >> 24) & 0xFF) / 255.0f);
}

void SetRow(std::vector<float>& rows, unsigned index, float x, float y, float z, float w)
{
    float* row = &rows[4 * index];
    row[0] = x;
    row[1] = y;
    row[2] = z;
    row[3] = w;
}

// (-1 / R, -1 / S, R / S + 1, 1 / (R / S + 1)): plain float arithmetic, so a
// zero R or S gives infinities.
void ShaderParameters(const ShaderLight& light, float out[4])
{
    const float ratio = light.range / light.smooth + 1.0f;
    out[0] = -1.0f / light.range;
    out[1] = -1.0f / light.smooth;
    out[2] = ratio;
    out[3] = 1.0f / ratio;
}

// --- The normalization cube map -----------------------------------------------------------
// One texture for every material for the life of the program: in the managed
// pool it survives device resets, and it is never released.

IDirect3DCubeTexture9* g_NormalizationCube = nullptr;
bool g_NormalizationCubeFailed = false;

uint8_t CubeByte(float component)
{
    const float value = component * 0.5f + 0.5f;
    if (value >= 1.0f)
        return 255;
    if (value <= 0.0f)
        return 0;
    return static_cast<uint8_t>(value * 255.0f + 0.5f);
}

bool FillNormalizationCubeMap()
{
    if (!g_NormalizationCube)
        return true;
    const unsigned size = 256;
    for (unsigned face = D3DCUBEMAP_FACE_POSITIVE_X; face <= D3DCUBEMAP_FACE_NEGATIVE_Z; ++face)
    {
        IDirect3DSurface9* surface = nullptr;
        HRESULT hr = g_NormalizationCube->GetCubeMapSurface(static_cast<D3DCUBEMAP_FACES>(face), 0, &surface);
        if (FAILED(hr))
        {
            LogPrintf(g_Log, "Failed to get face %u of normalization cube map: %s\n", face, GetD3DErrorName(hr));
            return false;
        }
        D3DLOCKED_RECT locked;
        hr = surface->LockRect(&locked, nullptr, 0);
        if (FAILED(hr))
        {
            LogPrintf(g_Log, "Failed to lock face %u of normalization cube map: %s\n", face, GetD3DErrorName(hr));
            surface->Release();
            return false;
        }
        for (unsigned y = 0; y < size; ++y)
        {
            uint32_t* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch);
            const float t = y / 256.0f * 2.0f - 1.0f;
            for (unsigned x = 0; x < size; ++x)
            {
                const float s = x / 256.0f * 2.0f - 1.0f;
                D3DXVECTOR3 direction;
                switch (face)
                {
                case D3DCUBEMAP_FACE_POSITIVE_X:
                    direction = D3DXVECTOR3(1.0f, -t, -s);
                    break;
                case D3DCUBEMAP_FACE_NEGATIVE_X:
                    direction = D3DXVECTOR3(-1.0f, -t, s);
                    break;
                case D3DCUBEMAP_FACE_POSITIVE_Y:
                    direction = D3DXVECTOR3(s, 1.0f, t);
                    break;
                case D3DCUBEMAP_FACE_NEGATIVE_Y:
                    direction = D3DXVECTOR3(s, -1.0f, -t);
                    break;
                case D3DCUBEMAP_FACE_POSITIVE_Z:
                    direction = D3DXVECTOR3(s, -t, 1.0f);
                    break;
                default:
                    direction = D3DXVECTOR3(-s, -t, -1.0f);
                    break;
                }
                D3DXVec3Normalize(&direction, &direction);
                row[x] = static_cast<uint32_t>(CubeByte(direction.x)) << 16 |
                         static_cast<uint32_t>(CubeByte(direction.y)) << 8 | CubeByte(direction.z);
            }
        }
        surface->UnlockRect();
        surface->Release();
    }
    return true;
}

// The cube texture, created and filled on first need; null once creation or
// filling has failed (never tried again) or while there is no device.
IDirect3DCubeTexture9* GetNormalizationCubeMap(CDeviceManager* manager)
{
    if (g_NormalizationCubeFailed)
        return nullptr;
    if (g_NormalizationCube)
        return g_NormalizationCube;
    IDirect3DDevice9* device = manager->GetDevice();
    if (!device)
        return nullptr;
    // Not through the device manager's counted creation, which counts a
    // created texture: this one counts as loaded.
    const HRESULT hr =
        device->CreateCubeTexture(256, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &g_NormalizationCube, nullptr);
    if (FAILED(hr))
    {
        g_NormalizationCube = nullptr;
        LogPrintf(g_Log, "Failed to create normalization cube map: %s\n", GetD3DErrorName(hr));
        g_NormalizationCubeFailed = true;
        return nullptr;
    }
    manager->CountLoadedTexture(GetCubeTextureMemorySize(g_NormalizationCube));
    if (!FillNormalizationCubeMap())
    {
        g_NormalizationCubeFailed = true;
        return nullptr;
    }
    return g_NormalizationCube;
}

int FindFirstEnabledLight(const CDeviceManager& manager)
{
    for (DWORD slot = 0; slot < CDeviceManager::LightCount; ++slot)
    {
        if (manager.IsLightEnabled(slot))
            return static_cast<int>(slot);
    }
    return -1;
}

const char* const kMapVariableSuffixes[6] = {"", "TexCoordIndex", "TransformMatrix", "TransformFlags", "AddressU",
                                             "AddressV"};
} // namespace

// --- Map binders --------------------------------------------------------------------------

void MapVariableBinder::Bind(Technique& technique, const std::string& slotName)
{
    m_Flags = 0;
    for (unsigned bit = 0; bit < 6; ++bit)
    {
        const std::string name = slotName + kMapVariableSuffixes[bit];
        m_Variables[bit].reset();
        if (technique.IsVariableUsed(name))
        {
            m_Flags |= 1u << bit;
            m_Variables[bit] = technique.GetVariable(name);
        }
    }
}

void MapVariableBinder::Update(Map& map, bool force)
{
    // Read first: reading clears a static map's changed flag even when forced.
    const bool changed = map.HasChanged();
    if (!changed && !force)
        return;
    if (m_Flags & 1)
        m_Variables[0]->SetTexture(map.GetCurrentTexture());
    if (m_Flags & 2)
        m_Variables[1]->SetDWORD(map.GetTexCoordIndex());
    if (m_Flags & 4)
        m_Variables[2]->SetMatrix(map.GetTransform());
    if (m_Flags & 8)
        m_Variables[3]->SetDWORD(map.GetTransformFlags());
    if (m_Flags & 16)
        m_Variables[4]->SetDWORD(static_cast<uint32_t>(map.GetAddressU()));
    if (m_Flags & 32)
        m_Variables[5]->SetDWORD(static_cast<uint32_t>(map.GetAddressV()));
}

void MaterialEffect::BindMapVariables()
{
    m_MapBinders.assign(m_Slots.size(), MapVariableBinder());
    if (!m_Technique)
        return;
    for (size_t slot = 0; slot < m_Slots.size(); ++slot)
        m_MapBinders[slot].Bind(*m_Technique, m_Slots[slot].name);
    for (size_t slot = 0; slot < m_Slots.size(); ++slot)
    {
        if (!m_Slots[slot].present)
            continue;
        m_Slots[slot].map->UpdateTransform(0, 0);
        m_MapBinders[slot].Update(*m_Slots[slot].map, true);
    }
}

void MaterialEffect::UpdateMapVariables(int lightSlot)
{
    // Slot order: slots 0 and 7 both feed "Diffuse", and the later one wins.
    for (size_t slot = 0; slot < m_Slots.size() && slot < m_MapBinders.size(); ++slot)
    {
        if (!m_Slots[slot].present)
            continue;
        m_Slots[slot].map->UpdateTransform(0, 0);
        m_MapBinders[slot].Update(*m_Slots[slot].map, false);
    }
    UpdateStandardVariables(lightSlot);
}

// --- Standard variables ---------------------------------------------------------------------

void MaterialEffect::BindStandardVariables(Technique& technique, StandardBinderList& binders)
{
    for (const auto& entry : StandardVariableNames())
    {
        if (technique.IsVariableUsed(entry.first))
            binders.push_back(StandardVariableBinder{technique.GetVariable(entry.first), entry.second});
    }
}

void MaterialEffect::UpdateStandardVariables(int lightSlot)
{
    if (m_StandardBinders.empty())
        return;
    CDeviceManager& manager = *m_DeviceManager;
    const D3DXMATRIX world(*reinterpret_cast<const D3DXMATRIX*>(manager.GetTransform(D3DTS_WORLD)));
    const D3DXMATRIX view(*reinterpret_cast<const D3DXMATRIX*>(manager.GetTransform(D3DTS_VIEW)));
    const D3DXMATRIX projection(*reinterpret_cast<const D3DXMATRIX*>(manager.GetTransform(D3DTS_PROJECTION)));

    IDirect3DDevice9* device = m_Device ? m_Device : manager.GetDevice();
    // The device's material only when a variable needs it: most effects read
    // none of these, and the call would cost every pass.
    D3DMATERIAL9 material = {};
    bool needsMaterial = false;
    for (const StandardVariableBinder& binder : m_StandardBinders)
        needsMaterial = needsMaterial || (binder.id >= SV_LightMaterialAmbient && binder.id <= SV_MaterialDiffuse);
    if (device && needsMaterial)
        device->GetMaterial(&material);
    const DWORD ambient = manager.GetRenderState(D3DRS_AMBIENT);
    const float ambientR = ((ambient >> 16) & 0xFF) / 255.0f;
    const float ambientG = ((ambient >> 8) & 0xFF) / 255.0f;
    const float ambientB = (ambient & 0xFF) / 255.0f;

    // The single light forms read the light cache; the array forms and the
    // per-slot values read the frame's light list.
    D3DLIGHT9 firstLight = {};
    const int firstSlot = FindFirstEnabledLight(manager);
    if (firstSlot >= 0)
        manager.GetLight(static_cast<DWORD>(firstSlot), &firstLight);
    const ShaderLightList* lights = GetCurrentShaderLightList();
    const unsigned lightCount = lights ? lights->GetShaderLightCount() : 0;
    ShaderLight slotLight = {};
    const bool haveSlotLight = lights && lightSlot >= 0 && static_cast<unsigned>(lightSlot) < lightCount;
    if (haveSlotLight)
        lights->GetShaderLight(static_cast<unsigned>(lightSlot), slotLight);

    for (StandardVariableBinder& binder : m_StandardBinders)
    {
        EffectVariable& variable = *binder.variable;
        const bool isArray = variable.GetKind() == TVVectorArray;
        switch (binder.id)
        {
        case SV_WorldViewProjectionMatrix:
            SetTransposed(variable, world * view * projection);
            break;
        case SV_ViewProjectionMatrix:
            SetTransposed(variable, view * projection);
            break;
        case SV_WorldViewMatrix:
            SetTransposed(variable, world * view);
            break;
        case SV_WorldMatrix:
            SetTransposed(variable, world);
            break;
        case SV_InverseWorldMatrix:
            SetTransposed(variable, Inverse(world));
            break;
        case SV_EyePosition:
        {
            D3DVECTOR eye;
            if (!GetCurrentEyePosition(eye))
                eye = D3DVECTOR{0, 0, 0};
            variable.SetVector(eye.x, eye.y, eye.z, 0.0f);
            break;
        }
        case SV_TextureFactor:
        {
            const DiffuseMap* source = m_DiffuseAlphaMap.get();
            if (m_Slots[MS_Diffuse].present)
                source = m_DiffuseMap.get();
            else if (m_Slots[MS_Projection].present)
                source = m_ProjectionMap.get();
            variable.SetDWORD(static_cast<uint32_t>(source->GetAlphaFactor()) << 24);
            break;
        }
        // The plain inverse: the transpose of the inverse transpose.
        case SV_InverseTransposeWorldMatrix:
            variable.SetMatrix(Inverse(world));
            break;
        case SV_NormalizationCubeMap:
            if (IDirect3DCubeTexture9* cube = GetNormalizationCubeMap(&manager))
                variable.SetTexture(cube);
            break;
        case SV_MaterialDiffuse:
            variable.SetVector(material.Diffuse.r, material.Diffuse.g, material.Diffuse.b, material.Diffuse.a);
            break;
        case SV_EnvironmentType:
            variable.SetDWORD(m_EnvironmentMap->GetCubeTexture() ? 3 : 2);
            break;
        case SV_InverseTransposeWorldViewMatrix:
            variable.SetMatrix(Inverse(world * view));
            break;
        case SV_SpecularType:
            variable.SetDWORD(m_SpecularMap->GetCubeTexture() ? 3 : 2);
            break;
        case SV_InverseTransposeViewMatrix:
            variable.SetMatrix(Inverse(view));
            break;
        case SV_FogColor:
            SetColourVector(variable, manager.GetRenderState(D3DRS_FOGCOLOR));
            break;
        case SV_FogDensity:
        {
            const float density = StateFloat(manager.GetRenderState(D3DRS_FOGDENSITY));
            variable.SetVector(density, density, density, density);
            break;
        }
        case SV_FogLinearParameters:
        {
            const float start = StateFloat(manager.GetRenderState(D3DRS_FOGSTART));
            const float end = StateFloat(manager.GetRenderState(D3DRS_FOGEND));
            variable.SetVector(1.0f / (end - start), end, 0.0f, 0.0f);
            break;
        }
        case SV_Ambient:
            variable.SetDWORD(ambient);
            break;
        case SV_AmbientColor:
            SetColourVector(variable, ambient);
            break;
        case SV_Time:
        {
            const float time = static_cast<float>(m_Timer->GetTime());
            variable.SetVector(time, time, time, time);
            break;
        }
        case SV_ProjectionMatrix:
            SetTransposed(variable, projection);
            break;
        case SV_ViewMatrix:
            SetTransposed(variable, view);
            break;
        case SV_DepthBias:
            variable.SetVector(StateFloat(manager.GetRenderState(D3DRS_DEPTHBIAS)), 0.0f, 0.0f, 0.0f);
            break;
        case SV_ClipPlane:
        {
            float plane[4] = {0.0f, 0.0f, 0.0f, 1.0f};
            if ((manager.GetRenderState(D3DRS_CLIPPLANEENABLE) & 1) != 0 && device)
                device->GetClipPlane(0, plane);
            variable.SetVector(plane[0], plane[1], plane[2], plane[3]);
            break;
        }
        default:
            break;
        }

        // --- lights ---
        const bool isLight = (binder.id >= SV_LightPosition && binder.id <= SV_LightMaterialSpecular) ||
                             (binder.id >= SV_LightRange && binder.id <= SV_ShaderLightParameters);
        if (!isLight)
            continue;
        if (isArray)
        {
            if (!lights)
                continue;
            const unsigned capacity = variable.GetCapacity();
            const unsigned shared = std::min(capacity, lightCount);
            std::vector<float>& rows = m_LightArrays[LightArrayIndex(binder.id)];
            // Enough rows for either count; growing adds zero rows.
            const size_t needed = 4 * static_cast<size_t>(std::max(capacity, lightCount));
            if (rows.size() < needed)
                rows.resize(needed, 0.0f);
            ShaderLight light;
            switch (binder.id)
            {
            case SV_LightPosition:
                for (unsigned i = 0; i < capacity; ++i)
                {
                    if (i < lightCount)
                    {
                        lights->GetShaderLight(i, light);
                        const float* p = light.worldPosition;
                        SetRow(rows, i, p[0], p[1], p[2], p[3]);
                    }
                    else
                    {
                        SetRow(rows, i, FLT_MAX, FLT_MAX, FLT_MAX, 0.0f);
                    }
                }
                variable.SetVectorArray(rows.data(), capacity);
                break;
            case SV_LightRangeValues:
                if (lightCount == 0)
                    break;
                for (unsigned i = 0; i < lightCount; ++i)
                {
                    lights->GetShaderLight(i, light);
                    const D3DLIGHT9& l = light.light;
                    SetRow(rows, i, l.Attenuation0, l.Attenuation1, l.Attenuation2, 0.04f / l.Attenuation1);
                }
                variable.SetVectorArray(rows.data(), lightCount);
                break;
            case SV_LightMaterialAmbient:
                for (unsigned i = 0; i < lightCount; ++i)
                {
                    lights->GetShaderLight(i, light);
                    const D3DCOLORVALUE& a = light.light.Ambient;
                    SetRow(rows, i, material.Ambient.r * (a.r + ambientR), material.Ambient.g * (a.g + ambientG),
                           material.Ambient.b * (a.b + ambientB), 0.0f);
                }
                variable.SetVectorArray(rows.data(), lightCount);
                break;
            case SV_LightMaterialDiffuse:
                for (unsigned i = 0; i < capacity; ++i)
                {
                    if (i < shared)
                    {
                        lights->GetShaderLight(i, light);
                        const D3DCOLORVALUE& d = light.light.Diffuse;
                        SetRow(rows, i, material.Diffuse.r * d.r, material.Diffuse.g * d.g, material.Diffuse.b * d.b,
                               1.0f);
                    }
                    else
                    {
                        SetRow(rows, i, 0.0f, 0.0f, 0.0f, 0.0f);
                    }
                }
                variable.SetVectorArray(rows.data(), capacity);
                break;
            case SV_LightMaterialSpecular:
                for (unsigned i = 0; i < shared; ++i)
                {
                    lights->GetShaderLight(i, light);
                    const D3DCOLORVALUE& s = light.light.Specular;
                    SetRow(rows, i, material.Specular.r * s.r, material.Specular.g * s.g, material.Specular.b * s.b,
                           material.Specular.a * s.a);
                }
                variable.SetVectorArray(rows.data(), shared);
                break;
            case SV_LightRange:
                for (unsigned i = 0; i < capacity; ++i)
                {
                    if (i < lightCount)
                    {
                        lights->GetShaderLight(i, light);
                        SetRow(rows, i, light.range, light.range, light.range, 0.0f);
                    }
                    else
                    {
                        SetRow(rows, i, 0.0f, 0.0f, 0.0f, 0.0f);
                    }
                }
                variable.SetVectorArray(rows.data(), capacity);
                break;
            case SV_LightDirection:
                for (unsigned i = 0; i < capacity; ++i)
                {
                    if (i < lightCount)
                    {
                        lights->GetShaderLight(i, light);
                        const D3DVECTOR& d = light.light.Direction;
                        SetRow(rows, i, d.x, d.y, d.z, 0.0f);
                    }
                    else
                    {
                        SetRow(rows, i, 0.0f, 0.0f, 0.0f, 0.0f);
                    }
                }
                variable.SetVectorArray(rows.data(), capacity);
                break;
            default: // SV_ShaderLightParameters
                for (unsigned i = 0; i < shared; ++i)
                {
                    lights->GetShaderLight(i, light);
                    float parameters[4];
                    ShaderParameters(light, parameters);
                    SetRow(rows, i, parameters[0], parameters[1], parameters[2], parameters[3]);
                }
                variable.SetVectorArray(rows.data(), shared);
                break;
            }
            continue;
        }

        // Single forms. "OmniPass" writes ids 9 to 13 per light pass itself.
        const D3DLIGHT9& l = firstLight; // zero when no light is enabled
        switch (binder.id)
        {
        case SV_LightPosition:
            if (!m_IsOmniPass && firstSlot >= 0)
                variable.SetVector(l.Position.x, l.Position.y, l.Position.z, 0.0f);
            break;
        case SV_LightRangeValues:
            if (!m_IsOmniPass && firstSlot >= 0)
                variable.SetVector(l.Attenuation0, l.Attenuation1, l.Attenuation2, 0.04f / l.Attenuation1);
            break;
        case SV_LightMaterialAmbient:
            if (!m_IsOmniPass)
                variable.SetVector(material.Ambient.r * (l.Ambient.r + ambientR),
                                   material.Ambient.g * (l.Ambient.g + ambientG),
                                   material.Ambient.b * (l.Ambient.b + ambientB), 0.0f);
            break;
        case SV_LightMaterialDiffuse:
            if (!m_IsOmniPass)
                variable.SetVector(material.Diffuse.r * l.Diffuse.r, material.Diffuse.g * l.Diffuse.g,
                                   material.Diffuse.b * l.Diffuse.b, 1.0f);
            break;
        case SV_LightMaterialSpecular:
            if (!m_IsOmniPass)
                variable.SetVector(3.3f * (material.Specular.r * l.Specular.r),
                                   3.3f * (material.Specular.g * l.Specular.g),
                                   3.3f * (material.Specular.b * l.Specular.b),
                                   3.3f * (material.Specular.a * l.Specular.a));
            break;
        case SV_LightRange:
            if (haveSlotLight)
                variable.SetVector(slotLight.range, slotLight.range, slotLight.range, slotLight.range);
            break;
        case SV_LightDirection:
            if (haveSlotLight)
                variable.SetVector(slotLight.light.Direction.x, slotLight.light.Direction.y,
                                   slotLight.light.Direction.z, 0.0f);
            break;
        default: // SV_ShaderLightParameters
            if (haveSlotLight)
            {
                float parameters[4];
                ShaderParameters(slotLight, parameters);
                variable.SetVector(parameters[0], parameters[1], parameters[2], parameters[3]);
            }
            break;
        }
    }
}

// --- Per-light variables of "OmniPass" -------------------------------------------------------

void MaterialEffect::BindLightVariables()
{
    static const char* const kNames[LV_Count] = {
        "LightPosition",    "LightMaterialDiffuse", "LightMaterialAmbient", "LightMaterialSpecular",
        "LightRangeValues", "LightAttenuations",    "LightRange",           "ShaderLightParameters"};
    for (int i = 0; i < LV_Count; ++i)
        m_LightVariables[i] = m_Technique ? m_Technique->GetVariable(kNames[i]) : EffectVariablePtr();
}

void MaterialEffect::SetLightParameters(int lightSlot)
{
    if (lightSlot < 0 || lightSlot >= CDeviceManager::LightCount)
        return;
    D3DLIGHT9 light = {};
    m_DeviceManager->GetLight(static_cast<DWORD>(lightSlot), &light);
    D3DMATERIAL9 material = {};
    IDirect3DDevice9* device = m_Device ? m_Device : m_DeviceManager->GetDevice();
    if (device)
        device->GetMaterial(&material);

    auto set = [this](TLightVariable which, float x, float y, float z, float w) {
        if (m_LightVariables[which])
            m_LightVariables[which]->SetVector(x, y, z, w);
    };
    const D3DCOLORVALUE &md = material.Diffuse, &ma = material.Ambient, &ms = material.Specular;
    set(LV_Position, light.Position.x, light.Position.y, light.Position.z, 0.0f);
    set(LV_MaterialDiffuse, md.r * light.Diffuse.r, md.g * light.Diffuse.g, md.b * light.Diffuse.b,
        md.a * light.Diffuse.a);
    set(LV_MaterialAmbient, ma.r * light.Ambient.r, ma.g * light.Ambient.g, ma.b * light.Ambient.b,
        ma.a * light.Ambient.a);
    set(LV_MaterialSpecular, ms.r * light.Specular.r, ms.g * light.Specular.g, ms.b * light.Specular.b,
        ms.a * light.Specular.a);
    set(LV_RangeValues, light.Attenuation0, light.Attenuation1, light.Attenuation2, 0.04f / light.Attenuation1);
    set(LV_Attenuations, light.Attenuation0, light.Attenuation1, light.Attenuation2, 0.0f);
}
