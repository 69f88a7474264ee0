// Feeds a material's technique before each pass: map textures and settings,
// the standard values (transforms, camera, fog, ambient, lights, clock, clip
// plane) and the program-wide normalization cube map.
#include "Engine/Effects/Material.h"

#include "Engine/Effects/ShaderLightList.h"
#include "Engine/Graphics/CheckedCall.h"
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
    // These ids double as row numbers in kStandardBindings, so a new id needs its row at the same
    // position there, a name in StandardVariableNames and a higher SV_Count.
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
    // Id 19 is skipped, so the table keeps an empty row there to hold the later rows in step with
    // their ids.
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
    SV_Count = 33,
};

// Maps the variable names an effect may use to their ids. BindStandardVariables walks this map, so
// its key order, alphabetical by name and not by id, also becomes the order in which binders are
// appended and later run.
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

// Render states travel as DWORDs, and the float ones hold the bit pattern of the float. Copying
// the bytes recovers it: 0x3F800000 becomes 1.0, where a numeric cast would give 1065353216.
float StateFloat(DWORD bits)
{
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// D3DX builds matrices for row vectors (v * M), and the variables filled through here receive the
// transpose. The source matrix is left untouched because the result goes into a local copy.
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
    // This identity is what the caller gets back for a singular matrix, such as a world matrix
    // with a zero scale.
    D3DXMatrixIdentity(&inverse);
    D3DXMatrixInverse(&inverse, nullptr, &matrix);
    return inverse;
}

// A D3DCOLOR (A8R8G8B8) as (red, green, blue, alpha) / 255.
void SetColourVector(EffectVariable& variable, DWORD colour)
{
    // For example 0x80FF0000 gives (1, 0, 0, 0.502): the alpha sits in the top byte of the colour
    // but goes last in the vector.
    variable.SetVector(((colour >> 16) & 0xFF) / 255.0f, ((colour >> 8) & 0xFF) / 255.0f, (colour & 0xFF) / 255.0f,
                       ((colour >> 24) & 0xFF) / 255.0f);
}

// (-1 / R, -1 / S, R / S + 1, 1 / (R / S + 1)): plain float arithmetic, so a
// zero R or S gives infinities.
void ShaderParameters(const ShaderLight& light, float out[4])
{
    // With range 10 and smooth 2 the ratio is 10 / 2 + 1 = 6, and the output is (-0.1, -0.5, 6,
    // 0.1667).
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
// Set once creation or filling fails. It is kept apart from the pointer because after a failed
// fill the pointer still refers to a texture.
bool g_NormalizationCubeFailed = false;

// Packs a component from -1..1 into a byte: -1 gives 0, 0 gives 0.5 * 255 + 0.5 = 128, and 1 gives
// 255. The two early returns keep values at or beyond the ends from reaching the cast, which is
// undefined for a float outside the byte's range.
uint8_t CubeByte(float component)
{
    const float value = component * 0.5f + 0.5f;
    if (value >= 1.0f)
        return 255;
    if (value <= 0.0f)
        return 0;
    return static_cast<uint8_t>(value * 255.0f + 0.5f);
}

// Writes into every texel of the cube the unit vector that points towards it, packed as a colour,
// so that a shader can normalize a vector by looking it up. It stops at the first face that fails
// and leaves the later faces unwritten.
bool FillNormalizationCubeMap()
{
    if (!g_NormalizationCube)
        return true;
    // Must equal the edge length passed to CreateCubeTexture, and the divisor 256.0f in the two
    // coordinate formulas below.
    const unsigned size = 256;
    for (unsigned face = D3DCUBEMAP_FACE_POSITIVE_X; face <= D3DCUBEMAP_FACE_NEGATIVE_Z; ++face)
    {
        IDirect3DSurface9* surface = nullptr;
        HRESULT hr = g_NormalizationCube->GetCubeMapSurface(static_cast<D3DCUBEMAP_FACES>(face), 0, &surface);
        if (D3DFailedLog(hr, "Failed to get face %u of normalization cube map: %s\n", face))
            return false;
        D3DLOCKED_RECT locked;
        hr = surface->LockRect(&locked, nullptr, 0);
        if (D3DFailedLog(hr, "Failed to lock face %u of normalization cube map: %s\n", face))
        {
            // GetCubeMapSurface added a reference to the face, so it has to be given back on this
            // path as well as after a successful fill.
            surface->Release();
            return false;
        }
        for (unsigned y = 0; y < size; ++y)
        {
            // Pitch is the row distance in bytes and may exceed 256 * 4, so the row start is found
            // with a byte pointer before it is treated as 32-bit texels.
            uint32_t* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch);
            // Maps the row to -1..1: row 0 gives -1, row 128 gives 0 and row 255 gives 0.992. The
            // column below is mapped the same way.
            const float t = y / 256.0f * 2.0f - 1.0f;
            for (unsigned x = 0; x < size; ++x)
            {
                const float s = x / 256.0f * 2.0f - 1.0f;
                D3DXVECTOR3 direction;
                // The signs follow Direct3D's cube face layout, in which each face has its own
                // right and down axes. On the positive X face the top left texel (s = t = -1)
                // stands for (1, 1, 1); a changed sign would mirror that face.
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
                // X goes to red, Y to green and Z to blue, as D3DFMT_X8R8G8B8 lays them out, with
                // the top byte left zero. The direction (1, 1, 1) normalizes to 0.577 per axis,
                // giving 201 each, or 0x00C9C9C9.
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
    // This test has to come before the pointer test: after a failed fill the pointer is still set,
    // and the other order would hand out a partly filled texture.
    if (g_NormalizationCubeFailed)
        return nullptr;
    if (g_NormalizationCube)
        return g_NormalizationCube;
    // A missing device does not count as a failure. Neither the pointer nor the flag changes, so a
    // later call tries again.
    IDirect3DDevice9* device = manager->GetDevice();
    if (!device)
        return nullptr;
    // Not through the device manager's counted creation, which counts a
    // created texture: this one counts as loaded.
    const HRESULT hr =
        device->CreateCubeTexture(256, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &g_NormalizationCube, nullptr);
    if (D3DFailedLog(hr, "Failed to create normalization cube map: %s\n"))
    {
        g_NormalizationCube = nullptr;
        g_NormalizationCubeFailed = true;
        return nullptr;
    }
    // Counted as soon as the texture exists, before it is filled, so a texture whose filling fails
    // stays in the count along with the memory it keeps.
    manager->CountLoadedTexture(GetCubeTextureMemorySize(g_NormalizationCube));
    if (!FillNormalizationCubeMap())
    {
        g_NormalizationCubeFailed = true;
        return nullptr;
    }
    return g_NormalizationCube;
}

// Returns the lowest enabled slot of the light cache, or -1 when all are off. The single light
// forms use this light, whatever slot the caller of the update passes.
int FindFirstEnabledLight(const CDeviceManager& manager)
{
    for (DWORD slot = 0; slot < CDeviceManager::LightCount; ++slot)
    {
        if (manager.IsLightEnabled(slot))
            return static_cast<int>(slot);
    }
    return -1;
}

// --- Standard binders ----------------------------------------------------------------------

// What the standard values are made from, gathered once per update.
struct StandardFrame
{
    CDeviceManager* manager = nullptr;
    IDirect3DDevice9* device = nullptr;
    // D3DXMATRIX's default constructor sets nothing, so all three must be assigned before a binder
    // runs; UpdateStandardVariables does so first.
    D3DXMATRIX world, view, projection;
    D3DMATERIAL9 material = {};
    DWORD ambient = 0;
    // The colour channels of the ambient render state, scaled to 0..1. MaterialAmbientRow adds
    // them to a light's own ambient.
    float ambientR = 0.0f, ambientG = 0.0f, ambientB = 0.0f;
    // The single light forms read the light cache (a zero light when none is
    // enabled); the array forms and the per-slot values the frame's light list.
    D3DLIGHT9 firstLight = {};
    // -1 when no light is enabled. The position and range forms then write nothing, while the
    // material forms go on with the zero light.
    int firstSlot = -1;
    const ShaderLightList* lights = nullptr;
    // Stays 0 when there is no list at all, so code that must tell a missing list from an empty
    // one has to test the pointer.
    unsigned lightCount = 0;
    // A copy of the list's light at the caller's slot, meaningful only while haveSlotLight is
    // true.
    ShaderLight slotLight = {};
    bool haveSlotLight = false;
    // The effect's own sources.
    const std::vector<MaterialEffect::TMapSlotEntry>* slots = nullptr;
    const DiffuseMap* diffuseMap = nullptr;
    const DiffuseMap* diffuseAlphaMap = nullptr;
    const DiffuseMap* projectionMap = nullptr;
    const EnvironmentMap* environmentMap = nullptr;
    const EnvironmentMap* specularMap = nullptr;
    CLocalTimer* timer = nullptr;
    bool omniPass = false;
    std::vector<float>* lightArrays = nullptr; // the effect's scratch arrays
};

void SetRowVector(EffectVariable& variable, const float row[4])
{
    variable.SetVector(row[0], row[1], row[2], row[3]);
}

// One light's values, shared by the single forms (the light cache's light)
// and the array rows (each light of the list).
void RangeValuesRow(const D3DLIGHT9& l, float row[4])
{
    // The three attenuation factors pass through unchanged and the fourth value is derived from
    // the linear one: an Attenuation1 of 0.02 gives 0.04 / 0.02 = 2.
    row[0] = l.Attenuation0;
    row[1] = l.Attenuation1;
    row[2] = l.Attenuation2;
    row[3] = 0.04f / l.Attenuation1;
}

// The global ambient is added before the material is applied, so with no enabled light the single
// form still yields material times global ambient. In the array form every light's row includes
// the global ambient.
void MaterialAmbientRow(const StandardFrame& f, const D3DLIGHT9& l, float row[4])
{
    const D3DCOLORVALUE& m = f.material.Ambient;
    row[0] = m.r * (l.Ambient.r + f.ambientR);
    row[1] = m.g * (l.Ambient.g + f.ambientG);
    row[2] = m.b * (l.Ambient.b + f.ambientB);
    row[3] = 0.0f;
}

// The fourth value is fixed at 1 and takes no alpha from the light or the material, unlike the
// specular row, which multiplies the two alphas.
void MaterialDiffuseRow(const StandardFrame& f, const D3DLIGHT9& l, float row[4])
{
    const D3DCOLORVALUE& m = f.material.Diffuse;
    row[0] = m.r * l.Diffuse.r;
    row[1] = m.g * l.Diffuse.g;
    row[2] = m.b * l.Diffuse.b;
    row[3] = 1.0f;
}

void MaterialSpecularRow(const StandardFrame& f, const D3DLIGHT9& l, float row[4])
{
    const D3DCOLORVALUE& m = f.material.Specular;
    row[0] = m.r * l.Specular.r;
    row[1] = m.g * l.Specular.g;
    row[2] = m.b * l.Specular.b;
    row[3] = m.a * l.Specular.a;
}

// The direction is passed as the light stores it, neither negated nor normalized. The zero in the
// fourth place marks it as a vector without position.
void DirectionRow(const D3DLIGHT9& l, float row[4])
{
    row[0] = l.Direction.x;
    row[1] = l.Direction.y;
    row[2] = l.Direction.z;
    row[3] = 0.0f;
}

// How many rows a light array variable of capacity K gets with N lights.
enum TRowCount
{
    RC_Capacity, // K rows, those past the lights padded
    RC_Lights,   // N rows (clamped by the variable, with its message)
    RC_Shared,   // min(K, N) rows
};

// Describes how WriteLightArray fills one light array: how many rows go out, what stands in rows
// without a light, and which function computes a row. The forms below differ in these fields
// alone, so a new array needs a row function and a form.
struct LightArrayForm
{
    unsigned scratch; // which of the effect's scratch arrays the rows live in
    TRowCount count;
    bool needsLights; // an empty list writes nothing at all
    // Reaches the variable only with RC_Capacity, since the other two counts never exceed the
    // number of lights.
    float padding[4];
    void (*row)(const StandardFrame&, const ShaderLight&, float[4]);
};

// Copies all four stored components, whereas the single form takes the cached light's Position and
// sets the fourth to 0.
void LightPositionRow(const StandardFrame&, const ShaderLight& light, float row[4])
{
    std::copy(light.worldPosition, light.worldPosition + 4, row);
}

void LightRangeValuesRow(const StandardFrame&, const ShaderLight& light, float row[4])
{
    RangeValuesRow(light.light, row);
}

void LightMaterialAmbientRow(const StandardFrame& f, const ShaderLight& light, float row[4])
{
    MaterialAmbientRow(f, light.light, row);
}

void LightMaterialDiffuseRow(const StandardFrame& f, const ShaderLight& light, float row[4])
{
    MaterialDiffuseRow(f, light.light, row);
}

// Without the factor 3.3 of the single form.
void LightMaterialSpecularRow(const StandardFrame& f, const ShaderLight& light, float row[4])
{
    MaterialSpecularRow(f, light.light, row);
}

void LightRangeRow(const StandardFrame&, const ShaderLight& light, float row[4])
{
    row[0] = row[1] = row[2] = light.range;
    row[3] = 0.0f;
}

void LightDirectionRow(const StandardFrame&, const ShaderLight& light, float row[4])
{
    DirectionRow(light.light, row);
}

void ShaderLightParametersRow(const StandardFrame&, const ShaderLight& light, float row[4])
{
    ShaderParameters(light, row);
}

// Rows without a light sit at the largest float on each axis instead of at the origin, where a
// shader could take them for a real nearby light. With capacity 4 and 2 lights, rows 2 and 3 are
// (FLT_MAX, FLT_MAX, FLT_MAX, 0).
const LightArrayForm kLightPositionArray = {0, RC_Capacity, false, {FLT_MAX, FLT_MAX, FLT_MAX, 0.0f}, LightPositionRow};
// The one form that needs lights: with an empty list the variable is not written, so no row of
// zero attenuation replaces what it held.
const LightArrayForm kLightRangeValuesArray = {1, RC_Lights, true, {}, LightRangeValuesRow};
const LightArrayForm kLightMaterialAmbientArray = {2, RC_Lights, false, {}, LightMaterialAmbientRow};
// Padding left at zero makes the rows past the last light black, so a shader that loops over the
// full capacity adds nothing for them.
const LightArrayForm kLightMaterialDiffuseArray = {3, RC_Capacity, false, {}, LightMaterialDiffuseRow};
const LightArrayForm kLightMaterialSpecularArray = {4, RC_Shared, false, {}, LightMaterialSpecularRow};
const LightArrayForm kLightRangeArray = {5, RC_Capacity, false, {}, LightRangeRow};
const LightArrayForm kLightDirectionArray = {6, RC_Capacity, false, {}, LightDirectionRow};
// The scratch indices 0 to 7 are distinct, so no two forms overwrite each other's rows; a further
// form needs an index of its own and room for it in the effect's arrays.
const LightArrayForm kShaderLightParametersArray = {7, RC_Shared, false, {}, ShaderLightParametersRow};

// Builds the rows in the effect's scratch storage and hands them over in one call. The storage
// grows when needed and is not shrunk here, so repeated passes reuse it without allocating.
void WriteLightArray(const StandardFrame& f, EffectVariable& variable, const LightArrayForm& form)
{
    // A missing list writes nothing, whereas an empty list still lets an RC_Capacity form write
    // its padding.
    if (!f.lights)
        return;
    // GetCapacity is the number of four-float rows the variable can take, not a number of floats.
    const unsigned capacity = variable.GetCapacity();
    const unsigned shared = std::min(capacity, f.lightCount);
    std::vector<float>& rows = f.lightArrays[form.scratch];
    // Enough rows for either count; growing adds zero rows.
    const size_t needed = 4 * static_cast<size_t>(std::max(capacity, f.lightCount));
    if (rows.size() < needed)
        rows.resize(needed, 0.0f);
    if (form.needsLights && f.lightCount == 0)
        return;
    // With capacity 4 and 2 lights the three rules give 4, 2 and 2 rows; with capacity 2 and 3
    // lights they give 2, 3 and 2.
    const unsigned count = form.count == RC_Capacity ? capacity : (form.count == RC_Lights ? f.lightCount : shared);
    ShaderLight light;
    for (unsigned i = 0; i < count; ++i)
    {
        float* row = &rows[4 * static_cast<size_t>(i)];
        if (i < f.lightCount)
        {
            f.lights->GetShaderLight(i, light);
            form.row(f, light, row);
        }
        else
        {
            std::copy(form.padding, form.padding + 4, row);
        }
    }
    variable.SetVectorArray(rows.data(), count);
}

// --- The single values, one function per id ---

void WorldViewProjectionValue(const StandardFrame& f, EffectVariable& v)
{
    // Row vector order: a point goes through world first, then view, then projection. The product
    // is transposed once, as a whole.
    SetTransposed(v, f.world * f.view * f.projection);
}

void ViewProjectionValue(const StandardFrame& f, EffectVariable& v)
{
    SetTransposed(v, f.view * f.projection);
}

void WorldViewValue(const StandardFrame& f, EffectVariable& v)
{
    SetTransposed(v, f.world * f.view);
}

void WorldValue(const StandardFrame& f, EffectVariable& v)
{
    SetTransposed(v, f.world);
}

void InverseWorldValue(const StandardFrame& f, EffectVariable& v)
{
    SetTransposed(v, Inverse(f.world));
}

// Falls back to the origin when no current eye position can be had, so the variable does not keep
// the position of an earlier pass.
void EyePositionValue(const StandardFrame&, EffectVariable& v)
{
    D3DVECTOR eye;
    if (!GetCurrentEyePosition(eye))
        eye = D3DVECTOR{0, 0, 0};
    v.SetVector(eye.x, eye.y, eye.z, 0.0f);
}

// Takes the alpha factor from the diffuse map if its slot is present, else from the projection map
// if that is, else from the diffuse alpha map without checking its slot. The factor lands in the
// top byte with the colour bytes zero: 0x80 becomes 0x80000000.
void TextureFactorValue(const StandardFrame& f, EffectVariable& v)
{
    const DiffuseMap* source = f.diffuseAlphaMap;
    if ((*f.slots)[MS_Diffuse].present)
        source = f.diffuseMap;
    else if ((*f.slots)[MS_Projection].present)
        source = f.projectionMap;
    v.SetDWORD(static_cast<uint32_t>(source->GetAlphaFactor()) << 24);
}

// The "InverseTranspose" values are plain inverses: the transpose of the
// inverse transpose.
void InverseTransposeWorldValue(const StandardFrame& f, EffectVariable& v)
{
    // Set without SetTransposed: the inverse transpose, once transposed for the shader, is the
    // inverse again. Using SetTransposed here would transpose it one time too many.
    v.SetMatrix(Inverse(f.world));
}

// Without a cube map the variable is left as it is. The first call may create and fill the
// texture, so it can take far longer than the later ones.
void NormalizationCubeMapValue(const StandardFrame& f, EffectVariable& v)
{
    if (IDirect3DCubeTexture9* cube = GetNormalizationCubeMap(f.manager))
        v.SetTexture(cube);
}

// "OmniPass" writes the single forms of the light cache's values per light
// pass itself.
void LightPositionValue(const StandardFrame& f, EffectVariable& v)
{
    if (f.omniPass || f.firstSlot < 0)
        return;
    const D3DVECTOR& p = f.firstLight.Position;
    v.SetVector(p.x, p.y, p.z, 0.0f);
}

void LightRangeValuesValue(const StandardFrame& f, EffectVariable& v)
{
    if (f.omniPass || f.firstSlot < 0)
        return;
    float row[4];
    RangeValuesRow(f.firstLight, row);
    SetRowVector(v, row);
}

// The first light's colour times the material's, as one vector; the single
// specular form is brightened by 3.3, the array form is not.
template <void (*Row)(const StandardFrame&, const D3DLIGHT9&, float[4]), bool Brightened = false>
void LightMaterialValue(const StandardFrame& f, EffectVariable& v)
{
    // There is no test for an enabled light here. With none, the zero light makes the specular
    // value zero and the diffuse colour black with a fourth value of 1, which clears what an
    // earlier pass left.
    if (f.omniPass)
        return;
    float row[4];
    Row(f, f.firstLight, row);
    const float scale = Brightened ? 3.3f : 1.0f;
    v.SetVector(scale * row[0], scale * row[1], scale * row[2], scale * row[3]);
}

void MaterialDiffuseValue(const StandardFrame& f, EffectVariable& v)
{
    const D3DCOLORVALUE& d = f.material.Diffuse;
    v.SetVector(d.r, d.g, d.b, d.a);
}

void EnvironmentTypeValue(const StandardFrame& f, EffectVariable& v)
{
    // Tells the shader which kind of texture the environment map holds: 3 when it has a cube
    // texture, 2 otherwise. SpecularTypeValue does the same for the specular map.
    v.SetDWORD(f.environmentMap->GetCubeTexture() ? 3 : 2);
}

void InverseTransposeWorldViewValue(const StandardFrame& f, EffectVariable& v)
{
    v.SetMatrix(Inverse(f.world * f.view));
}

void SpecularTypeValue(const StandardFrame& f, EffectVariable& v)
{
    v.SetDWORD(f.specularMap->GetCubeTexture() ? 3 : 2);
}

void InverseTransposeViewValue(const StandardFrame& f, EffectVariable& v)
{
    v.SetMatrix(Inverse(f.view));
}

void FogColorValue(const StandardFrame& f, EffectVariable& v)
{
    SetColourVector(v, f.manager->GetRenderState(D3DRS_FOGCOLOR));
}

void FogDensityValue(const StandardFrame& f, EffectVariable& v)
{
    const float density = StateFloat(f.manager->GetRenderState(D3DRS_FOGDENSITY));
    v.SetVector(density, density, density, density);
}

// Prepares linear fog so that the shader needs only (end - distance) * x. With start 10 and end
// 50, x is 1 / 40 = 0.025, and a distance of 30 gives (50 - 30) * 0.025 = 0.5.
void FogLinearParametersValue(const StandardFrame& f, EffectVariable& v)
{
    const float start = StateFloat(f.manager->GetRenderState(D3DRS_FOGSTART));
    const float end = StateFloat(f.manager->GetRenderState(D3DRS_FOGEND));
    v.SetVector(1.0f / (end - start), end, 0.0f, 0.0f);
}

// Passes the packed colour as it stands; AmbientColorValue gives the same state as four floats
// from 0 to 1.
void AmbientValue(const StandardFrame& f, EffectVariable& v)
{
    v.SetDWORD(f.ambient);
}

void AmbientColorValue(const StandardFrame& f, EffectVariable& v)
{
    SetColourVector(v, f.ambient);
}

// The per-slot light values: nothing for slot -1 or a slot without a light.
void LightRangeValue(const StandardFrame& f, EffectVariable& v)
{
    if (f.haveSlotLight)
        v.SetVector(f.slotLight.range, f.slotLight.range, f.slotLight.range, f.slotLight.range);
}

void LightDirectionValue(const StandardFrame& f, EffectVariable& v)
{
    if (!f.haveSlotLight)
        return;
    float row[4];
    DirectionRow(f.slotLight.light, row);
    SetRowVector(v, row);
}

void ShaderLightParametersValue(const StandardFrame& f, EffectVariable& v)
{
    if (!f.haveSlotLight)
        return;
    float row[4];
    ShaderParameters(f.slotLight, row);
    SetRowVector(v, row);
}

void TimeValue(const StandardFrame& f, EffectVariable& v)
{
    // The clock value is narrowed to float, so the steps it can show grow coarser as the time gets
    // larger.
    const float time = static_cast<float>(f.timer->GetTime());
    v.SetVector(time, time, time, time);
}

void ProjectionValue(const StandardFrame& f, EffectVariable& v)
{
    SetTransposed(v, f.projection);
}

void ViewValue(const StandardFrame& f, EffectVariable& v)
{
    SetTransposed(v, f.view);
}

void DepthBiasValue(const StandardFrame& f, EffectVariable& v)
{
    v.SetVector(StateFloat(f.manager->GetRenderState(D3DRS_DEPTHBIAS)), 0.0f, 0.0f, 0.0f);
}

void ClipPlaneValue(const StandardFrame& f, EffectVariable& v)
{
    // The default plane gives every point with w = 1 the value 1, which is positive, so a shader
    // that clips against it keeps everything. The device is asked only when bit 0 of the enable
    // mask, plane 0, is set.
    float plane[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    if ((f.manager->GetRenderState(D3DRS_CLIPPLANEENABLE) & 1) != 0 && f.device)
        f.device->GetClipPlane(0, plane);
    v.SetVector(plane[0], plane[1], plane[2], plane[3]);
}

typedef void (*TValueBinder)(const StandardFrame&, EffectVariable&);

// One row per id. A variable of kind TVVectorArray uses the array form if the row has one, and
// otherwise the value function is called. A row with neither makes the update skip that id.
struct StandardBinding
{
    TValueBinder value;          // every variable that is not a light array
    const LightArrayForm* array; // light values: variables of kind TVVectorArray
    // Must be true for a value function or array form that uses StandardFrame::material; otherwise
    // the material may still be all zero when it runs.
    bool readsMaterial;          // needs the device's material
};

// Indexed by id; id 19 has no name and no binding.
const StandardBinding kStandardBindings[] = {
    {WorldViewProjectionValue, nullptr, false},
    {ViewProjectionValue, nullptr, false},
    {WorldViewValue, nullptr, false},
    {WorldValue, nullptr, false},
    {InverseWorldValue, nullptr, false},
    {EyePositionValue, nullptr, false},
    {TextureFactorValue, nullptr, false},
    {InverseTransposeWorldValue, nullptr, false},
    {NormalizationCubeMapValue, nullptr, false},
    {LightPositionValue, &kLightPositionArray, false},
    {LightRangeValuesValue, &kLightRangeValuesArray, false},
    {LightMaterialValue<MaterialAmbientRow>, &kLightMaterialAmbientArray, true},
    {LightMaterialValue<MaterialDiffuseRow>, &kLightMaterialDiffuseArray, true},
    {LightMaterialValue<MaterialSpecularRow, true>, &kLightMaterialSpecularArray, true},
    {MaterialDiffuseValue, nullptr, true},
    {EnvironmentTypeValue, nullptr, false},
    {InverseTransposeWorldViewValue, nullptr, false},
    {SpecularTypeValue, nullptr, false},
    {InverseTransposeViewValue, nullptr, false},
    {nullptr, nullptr, false},
    {FogColorValue, nullptr, false},
    {FogDensityValue, nullptr, false},
    {FogLinearParametersValue, nullptr, false},
    {AmbientValue, nullptr, false},
    {AmbientColorValue, nullptr, false},
    {LightRangeValue, &kLightRangeArray, false},
    {LightDirectionValue, &kLightDirectionArray, false},
    {ShaderLightParametersValue, &kShaderLightParametersArray, false},
    {TimeValue, nullptr, false},
    {ProjectionValue, nullptr, false},
    {ViewValue, nullptr, false},
    {DepthBiasValue, nullptr, false},
    {ClipPlaneValue, nullptr, false},
};
// Catches a missing or extra row but not two rows swapped, so the order still has to be checked by
// eye against the enum.
static_assert(sizeof kStandardBindings / sizeof kStandardBindings[0] == SV_Count, "one binding per id");

// Guards the indexing of kStandardBindings, which has no bounds check of its own.
bool IsStandardId(int id)
{
    return id >= 0 && id < SV_Count;
}

// The position of a suffix is also its bit in m_Flags and its index in m_Variables. For the slot
// "Diffuse", index 1 gives "DiffuseTexCoordIndex", bit value 2; Update relies on this order.
const char* const kMapVariableSuffixes[6] = {"", "TexCoordIndex", "TransformMatrix", "TransformFlags", "AddressU",
                                             "AddressV"};
} // namespace

// --- Map binders --------------------------------------------------------------------------

void MapVariableBinder::Bind(Technique& technique, const std::string& slotName)
{
    // Flags and pointers are rebuilt from nothing, so a binder moved to another technique keeps no
    // variable of the former one.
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

// Pushes the map's values into the variables Bind found. An unchanged map costs no writes unless
// the caller forces them.
void MapVariableBinder::Update(Map& map, bool force)
{
    // Read first: reading clears a static map's changed flag even when forced.
    const bool changed = map.HasChanged();
    if (!changed && !force)
        return;
    // A variable is fetched only when its flag is set and is null otherwise, so each flag has to
    // be tested before its pointer is used.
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
    // Replaces all binders, one per slot, so that the slot index serves both lists. This comes
    // before the technique test, which means that without a technique no old variables remain.
    m_MapBinders.assign(m_Slots.size(), MapVariableBinder());
    if (!m_Technique)
        return;
    for (size_t slot = 0; slot < m_Slots.size(); ++slot)
        m_MapBinders[slot].Bind(*m_Technique, m_Slots[slot].name);
    for (size_t slot = 0; slot < m_Slots.size(); ++slot)
    {
        if (!m_Slots[slot].present)
            continue;
        // Comes before Update, which reads the transform and the map's changed state. The update
        // is forced because the new technique has not yet received any values from an unchanged
        // map.
        m_Slots[slot].map->UpdateTransform(0, 0);
        m_MapBinders[slot].Update(*m_Slots[slot].map, true);
    }
}

// The update before a pass: changed maps first, then the standard values. The second size test in
// the loop covers slots for which BindMapVariables has not yet made a binder.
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
    // Runs whether or not a map changed, since transforms, lights and render states can differ
    // from pass to pass.
    UpdateStandardVariables(lightSlot);
}

// --- Standard variables ---------------------------------------------------------------------

void MaterialEffect::BindStandardVariables(Technique& technique, StandardBinderList& binders)
{
    for (const auto& entry : StandardVariableNames())
    {
        // Names the technique does not use get no binder and so cost nothing per pass. Binders are
        // appended to the given list, which is not cleared here.
        if (technique.IsVariableUsed(entry.first))
            binders.push_back(StandardVariableBinder{technique.GetVariable(entry.first), entry.second});
    }
}

// Gathers one StandardFrame and then lets each binder take its value from it, so all the variables
// of one pass see the same transforms, material and lights.
void MaterialEffect::UpdateStandardVariables(int lightSlot)
{
    if (m_StandardBinders.empty())
        return;
    CDeviceManager& manager = *m_DeviceManager;
    StandardFrame frame;
    frame.manager = &manager;
    frame.world = *reinterpret_cast<const D3DXMATRIX*>(manager.GetTransform(D3DTS_WORLD));
    frame.view = *reinterpret_cast<const D3DXMATRIX*>(manager.GetTransform(D3DTS_VIEW));
    frame.projection = *reinterpret_cast<const D3DXMATRIX*>(manager.GetTransform(D3DTS_PROJECTION));

    frame.device = m_Device ? m_Device : manager.GetDevice();
    // The device's material only when a variable needs it: most effects read
    // none of these, and the call would cost every pass.
    bool needsMaterial = false;
    for (const StandardVariableBinder& binder : m_StandardBinders)
        needsMaterial = needsMaterial || (IsStandardId(binder.id) && kStandardBindings[binder.id].readsMaterial);
    // Without a device, or when no binder needs it, the material stays all zero.
    if (frame.device && needsMaterial)
        frame.device->GetMaterial(&frame.material);
    frame.ambient = manager.GetRenderState(D3DRS_AMBIENT);
    frame.ambientR = ((frame.ambient >> 16) & 0xFF) / 255.0f;
    frame.ambientG = ((frame.ambient >> 8) & 0xFF) / 255.0f;
    frame.ambientB = (frame.ambient & 0xFF) / 255.0f;

    frame.firstSlot = FindFirstEnabledLight(manager);
    if (frame.firstSlot >= 0)
        manager.GetLight(static_cast<DWORD>(frame.firstSlot), &frame.firstLight);
    frame.lights = GetCurrentShaderLightList();
    frame.lightCount = frame.lights ? frame.lights->GetShaderLightCount() : 0;
    // The order matters: the list is tested first, and the negative test precedes the cast, which
    // would turn -1 into a huge number. With 3 lights, slots 0 to 2 qualify.
    frame.haveSlotLight = frame.lights && lightSlot >= 0 && static_cast<unsigned>(lightSlot) < frame.lightCount;
    if (frame.haveSlotLight)
        frame.lights->GetShaderLight(static_cast<unsigned>(lightSlot), frame.slotLight);

    // These are borrowed pointers into the effect. The frame is a local of this call, so it must
    // not be kept beyond it.
    frame.slots = &m_Slots;
    frame.diffuseMap = m_DiffuseMap.get();
    frame.diffuseAlphaMap = m_DiffuseAlphaMap.get();
    frame.projectionMap = m_ProjectionMap.get();
    frame.environmentMap = m_EnvironmentMap.get();
    frame.specularMap = m_SpecularMap.get();
    frame.timer = m_Timer.get();
    frame.omniPass = m_IsOmniPass;
    frame.lightArrays = m_LightArrays;

    // List order: the device calls some values make (the cube map's creation,
    // the clip plane) happen in the order the binders stand.
    for (StandardVariableBinder& binder : m_StandardBinders)
    {
        if (!IsStandardId(binder.id))
            continue;
        const StandardBinding& binding = kStandardBindings[binder.id];
        EffectVariable& variable = *binder.variable;
        // An effect may declare a light value as an array or as a single vector, and the
        // variable's kind decides. Id 19 has neither form and falls through both branches.
        if (binding.array && variable.GetKind() == TVVectorArray)
            WriteLightArray(frame, variable, *binding.array);
        else if (binding.value)
            binding.value(frame, variable);
    }
}

// --- Per-light variables of "OmniPass" -------------------------------------------------------

void MaterialEffect::BindLightVariables()
{
    // The names are matched to TLightVariable by position, so both have to be kept in the same
    // order.
    static const char* const kNames[LV_Count] = {
        "LightPosition",    "LightMaterialDiffuse", "LightMaterialAmbient", "LightMaterialSpecular",
        "LightRangeValues", "LightAttenuations",    "LightRange",           "ShaderLightParameters"};
    // Without a technique all pointers are cleared, so SetLightParameters writes nothing instead
    // of reaching variables of an earlier technique.
    for (int i = 0; i < LV_Count; ++i)
        m_LightVariables[i] = m_Technique ? m_Technique->GetVariable(kNames[i]) : EffectVariablePtr();
}

// Writes one cached light's values for a single light pass, whether or not that light is enabled.
// Unlike the standard single forms it adds no global ambient, does not scale the specular colour
// by 3.3 and puts the product of the alphas in the fourth place.
void MaterialEffect::SetLightParameters(int lightSlot)
{
    if (lightSlot < 0 || lightSlot >= CDeviceManager::LightCount)
        return;
    D3DLIGHT9 light = {};
    m_DeviceManager->GetLight(static_cast<DWORD>(lightSlot), &light);
    // Left at zero when there is no device, which makes all the material products below zero.
    D3DMATERIAL9 material = {};
    IDirect3DDevice9* device = m_Device ? m_Device : m_DeviceManager->GetDevice();
    if (device)
        device->GetMaterial(&material);

    // Skips variables without a pointer, so a technique need not have all of these names.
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
