// Device-state dump: text files of the device's states and pictures of its
// bound textures, read back from the device (transforms from the cache).
#include "Engine/Graphics/DeviceStateDump.h"

#include "Engine/Graphics/DeviceManager.h"
#include "Engine/Utils/FormatString.h"
#include "Engine/Utils/MathUtil.h"

#include <d3d9.h>
#include <d3dx9.h>

#include <cstdio>
#include <cstring>

namespace
{
enum ValueKind
{
    KindBool,
    KindList,
    KindHex,
    KindFloat
};

struct ValueName
{
    DWORD value;
    const char* text;
};

struct StateEntry
{
    DWORD state;
    const char* name;
    ValueKind kind;
    const ValueName* values;
};

const ValueName kFillModes[] = {{1, "Point"}, {2, "WireFrame"}, {3, "Solid"}, {0, nullptr}};
const ValueName kShadeModes[] = {{1, "Flat"}, {2, "Gouraud"}, {3, "Phong"}, {0, nullptr}};
const ValueName kBlends[] = {
    {1, "Zero"},         {2, "One"},           {3, "SrcColor"},         {4, "InvSrcColor"}, {5, "SrcAlpha"},
    {6, "InvSrcAlpha"},  {7, "DestAlpha"},     {8, "InvDestAlpha"},     {9, "DestColor"},   {10, "InvDestColor"},
    {11, "SrcAlphaSat"}, {12, "BothSrcAlpha"}, {13, "BothInvSrcAlpha"}, {0, nullptr}};
const ValueName kCullModes[] = {{1, "None"}, {2, "Front"}, {3, "Back"}, {0, nullptr}};
const ValueName kCompares[] = {{1, "Never"},    {2, "Less"},         {3, "Equal"},  {4, "LessEqual"}, {5, "Greater"},
                               {6, "NotEqual"}, {7, "GreaterEqual"}, {8, "Always"}, {0, nullptr}};
const ValueName kFogModes[] = {{0, "None"}, {1, "Exp"}, {2, "Exp2"}, {3, "Linear"}, {0, nullptr}};
const ValueName kStencilOps[] = {{1, "Keep"},   {2, "Zero"}, {3, "Replace"}, {4, "IncrSat"}, {5, "DecrSat"},
                                 {6, "Invert"}, {7, "Incr"}, {8, "Decr"},    {0, nullptr}};
const ValueName kMaterialSources[] = {{0, "Material"}, {1, "Diffuse"}, {2, "Specular"}, {0, nullptr}};
const ValueName kVertexBlends[] = {{0, "Disable"},    {1, "1Weights"},   {2, "2Weights"}, {3, "3Weights"},
                                   {255, "Tweening"}, {256, "0Weights"}, {0, nullptr}};
const ValueName kPatchEdges[] = {{0, "Discrete"}, {1, "Continuous"}, {0, nullptr}};
const ValueName kBlendOps[] = {{1, "Add"}, {2, "Subtract"}, {3, "RevSubtract"}, {4, "Min"}, {5, "Max"}, {0, nullptr}};

// The dumped render states, in dump order.
const StateEntry kRenderStates[] = {
    {D3DRS_ZENABLE, "ZEnable", KindBool, nullptr},
    {D3DRS_FILLMODE, "FillMode", KindList, kFillModes},
    {D3DRS_SHADEMODE, "ShadeMode", KindList, kShadeModes},
    {D3DRS_ZWRITEENABLE, "ZWriteEnable", KindBool, nullptr},
    {D3DRS_ALPHATESTENABLE, "AlphaTestEnable", KindBool, nullptr},
    {D3DRS_LASTPIXEL, "LastPixel", KindBool, nullptr},
    {D3DRS_SRCBLEND, "SrcBlend", KindList, kBlends},
    {D3DRS_DESTBLEND, "DestBlend", KindList, kBlends},
    {D3DRS_CULLMODE, "CullMode", KindList, kCullModes},
    {D3DRS_ZFUNC, "ZFunc", KindList, kCompares},
    {D3DRS_ALPHAREF, "AlphaRef", KindHex, nullptr},
    {D3DRS_ALPHAFUNC, "AlphaFunc", KindList, kCompares},
    {D3DRS_DITHERENABLE, "DitherEnable", KindBool, nullptr},
    {D3DRS_ALPHABLENDENABLE, "AlphaBlendEnable", KindBool, nullptr},
    {D3DRS_FOGENABLE, "FogEnable", KindBool, nullptr},
    {D3DRS_SPECULARENABLE, "SpecularEnable", KindBool, nullptr},
    {D3DRS_FOGCOLOR, "FogColor", KindHex, nullptr},
    {D3DRS_FOGTABLEMODE, "FogTableMode", KindList, kFogModes},
    {D3DRS_FOGSTART, "FogStart", KindFloat, nullptr},
    {D3DRS_FOGEND, "FogEnd", KindFloat, nullptr},
    {D3DRS_FOGDENSITY, "FogDensity", KindFloat, nullptr},
    {D3DRS_DEPTHBIAS, "DepthBias", KindHex, nullptr},
    {D3DRS_RANGEFOGENABLE, "RangeFogEnable", KindBool, nullptr},
    {D3DRS_STENCILENABLE, "StencilEnable", KindBool, nullptr},
    {D3DRS_STENCILFAIL, "StencilFail", KindList, kStencilOps},
    {D3DRS_STENCILZFAIL, "StencilZFail", KindList, kStencilOps},
    {D3DRS_STENCILPASS, "StencilPass", KindList, kStencilOps},
    {D3DRS_STENCILFUNC, "StencilFunc", KindList, kCompares},
    {D3DRS_STENCILREF, "StencilRef", KindHex, nullptr},
    {D3DRS_STENCILMASK, "StencilMask", KindHex, nullptr},
    {D3DRS_STENCILWRITEMASK, "StencilWriteMask", KindHex, nullptr},
    {D3DRS_TEXTUREFACTOR, "TextureFactor", KindHex, nullptr},
    {D3DRS_WRAP0, "Wrap0", KindHex, nullptr},
    {D3DRS_WRAP1, "Wrap1", KindHex, nullptr},
    {D3DRS_WRAP2, "Wrap2", KindHex, nullptr},
    {D3DRS_WRAP3, "Wrap3", KindHex, nullptr},
    {D3DRS_WRAP4, "Wrap4", KindHex, nullptr},
    {D3DRS_WRAP5, "Wrap5", KindHex, nullptr},
    {D3DRS_WRAP6, "Wrap6", KindHex, nullptr},
    {D3DRS_WRAP7, "Wrap7", KindHex, nullptr},
    {D3DRS_CLIPPING, "Clipping", KindBool, nullptr},
    {D3DRS_LIGHTING, "Lighting", KindBool, nullptr},
    {D3DRS_AMBIENT, "Ambient", KindHex, nullptr},
    {D3DRS_FOGVERTEXMODE, "FogVertexMode", KindList, kFogModes},
    {D3DRS_COLORVERTEX, "ColorVertex", KindBool, nullptr},
    {D3DRS_LOCALVIEWER, "LocalViewer", KindBool, nullptr},
    {D3DRS_NORMALIZENORMALS, "NormalizeNormals", KindBool, nullptr},
    {D3DRS_DIFFUSEMATERIALSOURCE, "DiffuseMaterialSource", KindList, kMaterialSources},
    {D3DRS_SPECULARMATERIALSOURCE, "SpecularMaterialSource", KindList, kMaterialSources},
    {D3DRS_AMBIENTMATERIALSOURCE, "AmbientMaterialSource", KindList, kMaterialSources},
    {D3DRS_EMISSIVEMATERIALSOURCE, "EmissiveMaterialSource", KindList, kMaterialSources},
    {D3DRS_VERTEXBLEND, "VertexBlend", KindList, kVertexBlends},
    {D3DRS_CLIPPLANEENABLE, "ClipPlaneEnable", KindBool, nullptr},
    {D3DRS_POINTSIZE, "PointSize", KindFloat, nullptr},
    {D3DRS_POINTSIZE_MIN, "PointSizeMin", KindFloat, nullptr},
    {D3DRS_POINTSPRITEENABLE, "PointSpriteEnable", KindBool, nullptr},
    {D3DRS_POINTSCALEENABLE, "PointScaleEnable", KindBool, nullptr},
    {D3DRS_POINTSCALE_A, "PointScaleA", KindFloat, nullptr},
    {D3DRS_POINTSCALE_B, "PointScaleB", KindFloat, nullptr},
    {D3DRS_POINTSCALE_C, "PointScaleC", KindFloat, nullptr},
    {D3DRS_MULTISAMPLEANTIALIAS, "MultisampleAntialias", KindBool, nullptr},
    {D3DRS_MULTISAMPLEMASK, "MustisampleMask", KindHex, nullptr},
    {D3DRS_PATCHEDGESTYLE, "PatchEdgeStyle", KindList, kPatchEdges},
    {D3DRS_DEBUGMONITORTOKEN, "DebugMonitorToken", KindBool, nullptr},
    {D3DRS_POINTSIZE_MAX, "PointSizeMax", KindFloat, nullptr},
    {D3DRS_INDEXEDVERTEXBLENDENABLE, "IndexedVertexBlendEnable", KindBool, nullptr},
    {D3DRS_COLORWRITEENABLE, "ColorWriteEnable", KindBool, nullptr},
    {D3DRS_TWEENFACTOR, "TweenFactor", KindFloat, nullptr},
    {D3DRS_BLENDOP, "BlendOp", KindList, kBlendOps},
};
static_assert(sizeof kRenderStates / sizeof kRenderStates[0] == 69, "69 dumped render states");

const ValueName kTextureOps[] = {{1, "Disable"},
                                 {2, "SelectArg1"},
                                 {3, "SelectArg2"},
                                 {4, "Modulate"},
                                 {5, "Modulate2x"},
                                 {6, "Modulate4x"},
                                 {7, "Add"},
                                 {8, "AddSigned"},
                                 {9, "AddSigned2x"},
                                 {10, "Subtract"},
                                 {11, "AddSmooth"},
                                 {12, "BlendDiffuseAlpha"},
                                 {13, "BlendTextureAlpha"},
                                 {14, "BlendFactorAlpha"},
                                 {15, "BlendTextureAlphaPM"},
                                 {16, "BlendCurrentAlpha"},
                                 {17, "Premodulate"},
                                 {18, "ModulateAlpha_AddColor"},
                                 {19, "ModulateAlpha_AddAlpha"},
                                 {20, "ModulateInvAlpha_AddColor"},
                                 {21, "ModulateInvColor_AddAlpha"},
                                 {22, "BumpenvMap"},
                                 {23, "BumpenvMapLuminance"},
                                 {24, "DotProduct3"},
                                 {25, "MultiplyAdd"},
                                 {26, "Lerp"},
                                 {0, nullptr}};
// The whole argument value is looked up: an argument with a modifier has no text.
const ValueName kTextureArgs[] = {{0, "Diffuse"},         {1, "Current"}, {2, "Texture"},     {3, "TFactor"},
                                  {4, "Specular"},        {5, "Temp"},    {15, "SelectMask"}, {16, "Complement"},
                                  {32, "AlphaReplicate"}, {0, nullptr}};
const ValueName kTransformFlags[] = {{0, "Disable"}, {1, "Count1"},      {2, "Count2"}, {3, "Count3"},
                                     {4, "Count4"},  {256, "Projected"}, {0, nullptr}};

const StateEntry kStageStates[] = {
    {D3DTSS_COLOROP, "ColorOp", KindList, kTextureOps},
    {D3DTSS_COLORARG1, "ColorArg1", KindList, kTextureArgs},
    {D3DTSS_COLORARG2, "ColorArg2", KindList, kTextureArgs},
    {D3DTSS_ALPHAOP, "AlphaOp", KindList, kTextureOps},
    {D3DTSS_ALPHAARG1, "AlphaArg1", KindList, kTextureArgs},
    {D3DTSS_ALPHAARG2, "AlphaArg2", KindList, kTextureArgs},
    {D3DTSS_BUMPENVMAT00, "BumpenvMat00", KindFloat, nullptr},
    {D3DTSS_BUMPENVMAT01, "BumpenvMat01", KindFloat, nullptr},
    {D3DTSS_BUMPENVMAT10, "BumpenvMat10", KindFloat, nullptr},
    {D3DTSS_BUMPENVMAT11, "BumpenvMat11", KindFloat, nullptr},
    {D3DTSS_TEXCOORDINDEX, "TexcoordIndex", KindHex, nullptr},
    {D3DTSS_BUMPENVLSCALE, "BumpenvScale", KindFloat, nullptr},
    {D3DTSS_BUMPENVLOFFSET, "BumpenvLoffSet", KindFloat, nullptr},
    {D3DTSS_TEXTURETRANSFORMFLAGS, "TextureTransformFlags", KindList, kTransformFlags},
    {D3DTSS_COLORARG0, "ColorArg0", KindList, kTextureArgs},
    {D3DTSS_ALPHAARG0, "AlphaArg0", KindList, kTextureArgs},
    {D3DTSS_RESULTARG, "ResultArg", KindList, kTextureArgs},
};
static_assert(sizeof kStageStates / sizeof kStageStates[0] == 17, "17 dumped texture-stage states");

const StateEntry* FindEntry(const StateEntry* entries, size_t count, DWORD state)
{
    for (size_t i = 0; i < count; ++i)
        if (entries[i].state == state)
            return &entries[i];
    return nullptr;
}

std::string ValueText(const StateEntry* entry, DWORD value)
{
    if (!entry)
        return std::string();
    switch (entry->kind)
    {
    case KindBool:
        return value != 0 ? "True" : "False";
    case KindHex:
        return FormatString("0x%08x", static_cast<unsigned>(value));
    case KindFloat:
        return FormatString("%f", BitsFloat(value));
    case KindList:
        for (const ValueName* v = entry->values; v->text; ++v)
            if (v->value == value)
                return v->text;
        return std::string();
    }
    return std::string();
}

void WriteMatrix(FILE* file, const D3DMATRIX& m)
{
    for (int r = 0; r < 4; ++r)
    {
        for (int c = 0; c < 4; ++c)
            std::fprintf(file, "%f ", m.m[r][c]);
        std::fprintf(file, "\n");
    }
}

void WriteColor(FILE* file, const char* label, const D3DCOLORVALUE& c)
{
    std::fprintf(file, "%s: R:%f G:%f B:%f A:%f\n", label, c.r, c.g, c.b, c.a);
}

void SaveSurface(const std::string& fileName, IDirect3DSurface9* surface)
{
    // A level that cannot be saved is skipped.
    D3DXSaveSurfaceToFileA(fileName.c_str(), D3DXIFF_BMP, surface, nullptr, nullptr);
}

void DumpTextures(IDirect3DDevice9* device, const std::string& folder)
{
    static const char* const kFaceNames[6] = {"PosX", "NegX", "PosY", "NegY", "PosZ", "NegZ"};
    for (DWORD stage = 0; stage < 8; ++stage)
    {
        IDirect3DBaseTexture9* base = nullptr;
        if (FAILED(device->GetTexture(stage, &base)) || !base)
            break; // the pictures end at the first stage without a texture
        const D3DRESOURCETYPE type = base->GetType();
        const DWORD levels = base->GetLevelCount();
        if (type == D3DRTYPE_TEXTURE)
        {
            IDirect3DTexture9* texture = static_cast<IDirect3DTexture9*>(base);
            for (DWORD level = 0; level < levels; ++level)
            {
                IDirect3DSurface9* surface = nullptr;
                if (FAILED(texture->GetSurfaceLevel(level, &surface)) || !surface)
                    continue;
                SaveSurface(folder + FormatString("\\Texture_%u_%u.bmp", static_cast<unsigned>(stage),
                                                  static_cast<unsigned>(level)),
                            surface);
                surface->Release();
            }
        }
        else if (type == D3DRTYPE_CUBETEXTURE)
        {
            IDirect3DCubeTexture9* cube = static_cast<IDirect3DCubeTexture9*>(base);
            for (DWORD level = 0; level < levels; ++level)
            {
                for (int face = 0; face < 6; ++face)
                {
                    IDirect3DSurface9* surface = nullptr;
                    if (FAILED(cube->GetCubeMapSurface(static_cast<D3DCUBEMAP_FACES>(face), level, &surface)) ||
                        !surface)
                        continue;
                    SaveSurface(folder + FormatString("\\Texture_%u_%s_%u.bmp", static_cast<unsigned>(stage),
                                                      kFaceNames[face], static_cast<unsigned>(level)),
                                surface);
                    surface->Release();
                }
            }
        }
        base->Release();
    }
}
} // namespace

std::string GetDumpRenderStateName(DWORD state)
{
    const StateEntry* entry = FindEntry(kRenderStates, sizeof kRenderStates / sizeof kRenderStates[0], state);
    return entry ? std::string(entry->name) : FormatString("Undefined: %u", static_cast<unsigned>(state));
}

std::string GetDumpRenderStateValue(DWORD state, DWORD value)
{
    return ValueText(FindEntry(kRenderStates, sizeof kRenderStates / sizeof kRenderStates[0], state), value);
}

std::string GetDumpTextureStageStateName(DWORD state)
{
    const StateEntry* entry = FindEntry(kStageStates, sizeof kStageStates / sizeof kStageStates[0], state);
    return entry ? std::string(entry->name) : FormatString("Undefined: %u", static_cast<unsigned>(state));
}

std::string GetDumpTextureStageStateValue(DWORD state, DWORD value)
{
    return ValueText(FindEntry(kStageStates, sizeof kStageStates / sizeof kStageStates[0], state), value);
}

void DumpDeviceState(const std::string& folder)
{
    CDeviceManager* manager = CDeviceManager::Instance();
    IDirect3DDevice9* device = manager->GetDevice();
    if (!device)
        return;
    CreateDirectoryA(folder.c_str(), nullptr); // an existing folder is fine

    if (FILE* file = std::fopen((folder + "\\RenderStates.txt").c_str(), "wt"))
    {
        for (const StateEntry& entry : kRenderStates)
        {
            DWORD value = 0;
            device->GetRenderState(static_cast<D3DRENDERSTATETYPE>(entry.state), &value);
            std::fprintf(file, "%s = %s\n", entry.name, ValueText(&entry, value).c_str());
        }
        std::fclose(file);
    }

    if (FILE* file = std::fopen((folder + "\\TextureStageStates.txt").c_str(), "wt"))
    {
        for (unsigned stage = 0; stage < 8; ++stage)
        {
            std::fprintf(file, "Stage: %u\n", stage);
            for (const StateEntry& entry : kStageStates)
            {
                DWORD value = 0;
                device->GetTextureStageState(stage, static_cast<D3DTEXTURESTAGESTATETYPE>(entry.state), &value);
                std::fprintf(file, "\t%s = %s\n", entry.name, ValueText(&entry, value).c_str());
            }
        }
        std::fclose(file);
    }

    if (FILE* file = std::fopen((folder + "\\Matrices.txt").c_str(), "wt"))
    {
        std::fprintf(file, "World:\n");
        WriteMatrix(file, *manager->GetTransform(D3DTS_WORLD));
        std::fprintf(file, "View:\n");
        WriteMatrix(file, *manager->GetTransform(D3DTS_VIEW));
        std::fprintf(file, "Projections:\n");
        WriteMatrix(file, *manager->GetTransform(D3DTS_PROJECTION));
        for (int i = 0; i < 8; ++i)
        {
            std::fprintf(file, "Texture%02i:\n", i);
            WriteMatrix(file, *manager->GetTransform(static_cast<D3DTRANSFORMSTATETYPE>(D3DTS_TEXTURE0 + i)));
        }
        std::fclose(file);
    }

    DumpTextures(device, folder);

    if (FILE* file = std::fopen((folder + "\\Material.txt").c_str(), "wt"))
    {
        D3DMATERIAL9 material;
        std::memset(&material, 0, sizeof material);
        device->GetMaterial(&material);
        WriteColor(file, "Ambient", material.Ambient);
        WriteColor(file, "Diffuse", material.Diffuse);
        WriteColor(file, "Emissive", material.Emissive);
        WriteColor(file, "Specular", material.Specular);
        std::fprintf(file, "Power: %f\n", material.Power);
        std::fclose(file);
    }

    if (FILE* file = std::fopen((folder + "\\Shaders.txt").c_str(), "wt"))
    {
        IDirect3DVertexShader9* vertexShader = nullptr;
        IDirect3DPixelShader9* pixelShader = nullptr;
        device->GetVertexShader(&vertexShader);
        device->GetPixelShader(&pixelShader);
        std::fprintf(file, "VertexShader: 0x%p\n", static_cast<void*>(vertexShader));
        std::fprintf(file, "PixelShader: 0x%p\n", static_cast<void*>(pixelShader));
        if (vertexShader)
            vertexShader->Release();
        if (pixelShader)
            pixelShader->Release();
        std::fclose(file);
    }
}
