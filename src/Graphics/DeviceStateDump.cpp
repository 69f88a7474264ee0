// Device-state dump: text files of the device's states and pictures of its
// bound textures, read back from the device (transforms from the cache).
#include "Engine/Graphics/DeviceStateDump.h"

#include "Engine/Graphics/DeviceManager.h"
#include "Engine/Utils/FormatString.h"
#include "Engine/Utils/MathUtil.h"
#include "StateTable.h"

#include <d3d9.h>
#include <d3dx9.h>

#include <cstdio>
#include <cstring>

namespace
{
// DumpDeviceState reads the states, material and shaders back from the device and writes one text
// file for each group, then DumpTextures saves the bound textures as bitmaps next to them.
// Matrices come from the manager's cache instead. Names and value formats come from the rows of
// StateTable, which the four GetDump functions also use for single lookups. The folder is created
// first, because everything else is written into it.
template <typename Row> std::string ValueText(const Row* row, DWORD value)
{
    // The lookup functions pass on a null row for an unknown state, which becomes an empty text.
    if (!row)
        return std::string();
    switch (row->dumpValue)
    {
    case StateTable::AsBool:
        return value != 0 ? "True" : "False";
    case StateTable::AsHex:
        return FormatString("0x%08x", static_cast<unsigned>(value));
    case StateTable::AsFloat:
        // Float states arrive as the bits of a float in a DWORD, so the bits are reinterpreted
        // rather than converted as a number.
        return FormatString("%f", BitsFloat(value));
    case StateTable::AsList:
        // The list ends at an entry with a null text, so each table needs that terminator. The
        // first match wins, and a value not listed gives an empty text.
        for (const StateTable::ValueName* v = row->dumpValues; v->text; ++v)
            if (v->value == value)
                return v->text;
        return std::string();
    }
    return std::string();
}

void WriteMatrix(FILE* file, const D3DMATRIX& m)
{
    // One matrix row per text line, in the order the elements have in memory.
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
    // The order follows D3DCUBEMAP_FACES from 0 to 5, since one index picks both the face and its
    // name.
    static const char* const kFaceNames[6] = {"PosX", "NegX", "PosY", "NegY", "PosZ", "NegZ"};
    for (DWORD stage = 0; stage < 8; ++stage)
    {
        IDirect3DBaseTexture9* base = nullptr;
        // GetTexture can succeed and still return null for an empty stage, so both are tested.
        // There is nothing to release in that case.
        if (FAILED(device->GetTexture(stage, &base)) || !base)
            break; // the pictures end at the first stage without a texture
        const D3DRESOURCETYPE type = base->GetType();
        const DWORD levels = base->GetLevelCount();
        // The real type decides the cast. A texture of another kind, such as a volume, gives no
        // pictures but is still released below, and the loop goes on.
        if (type == D3DRTYPE_TEXTURE)
        {
            IDirect3DTexture9* texture = static_cast<IDirect3DTexture9*>(base);
            for (DWORD level = 0; level < levels; ++level)
            {
                IDirect3DSurface9* surface = nullptr;
                if (FAILED(texture->GetSurfaceLevel(level, &surface)) || !surface)
                    continue;
                // Named by stage and level, so level 2 of stage 0 becomes Texture_0_2.bmp.
                SaveSurface(folder + FormatString("\\Texture_%u_%u.bmp", static_cast<unsigned>(stage),
                                                  static_cast<unsigned>(level)),
                            surface);
                // GetSurfaceLevel added a reference, which would keep the texture alive if it were
                // not given back.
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
                    // The face goes between stage and level: face 3, level 0 of stage 1 becomes
                    // Texture_1_NegY_0.bmp.
                    SaveSurface(folder + FormatString("\\Texture_%u_%s_%u.bmp", static_cast<unsigned>(stage),
                                                      kFaceNames[face], static_cast<unsigned>(level)),
                                surface);
                    surface->Release();
                }
            }
        }
        // Balances the reference from GetTexture; texture and cube are the same object under
        // another type and hold none of their own.
        base->Release();
    }
}
} // namespace

std::string GetDumpRenderStateName(DWORD state)
{
    const StateTable::RenderStateRow* row = StateTable::FindRow(StateTable::kRenderStates, state);
    // An unknown state still gives a readable text with its number, such as "Undefined: 300",
    // unlike the manager's name lookup, which returns an empty string.
    return row ? std::string(row->dumpName) : FormatString("Undefined: %u", static_cast<unsigned>(state));
}

std::string GetDumpRenderStateValue(DWORD state, DWORD value)
{
    return ValueText(StateTable::FindRow(StateTable::kRenderStates, state), value);
}

std::string GetDumpTextureStageStateName(DWORD state)
{
    const StateTable::StageStateRow* row = StateTable::FindRow(StateTable::kStageStates, state);
    return row ? std::string(row->dumpName) : FormatString("Undefined: %u", static_cast<unsigned>(state));
}

std::string GetDumpTextureStageStateValue(DWORD state, DWORD value)
{
    return ValueText(StateTable::FindRow(StateTable::kStageStates, state), value);
}

void DumpDeviceState(const std::string& folder)
{
    CDeviceManager* manager = CDeviceManager::Instance();
    IDirect3DDevice9* device = manager->GetDevice();
    if (!device)
        return;
    // Creates just the last folder of the path; its parent must exist. If the folder is missing
    // after this, the files below fail to open and their sections are skipped.
    CreateDirectoryA(folder.c_str(), nullptr); // an existing folder is fine

    // Each text file is opened on its own, so one that can't be opened does not stop the others.
    if (FILE* file = std::fopen((folder + "\\RenderStates.txt").c_str(), "wt"))
    {
        for (const StateTable::RenderStateRow& row : StateTable::kRenderStates)
        {
            // Starts at 0 so that a failed read prints as 0 instead of an undefined value.
            DWORD value = 0;
            device->GetRenderState(row.state, &value);
            std::fprintf(file, "%s = %s\n", row.dumpName, ValueText(&row, value).c_str());
        }
        std::fclose(file);
    }

    if (FILE* file = std::fopen((folder + "\\TextureStageStates.txt").c_str(), "wt"))
    {
        for (unsigned stage = 0; stage < 8; ++stage)
        {
            std::fprintf(file, "Stage: %u\n", stage);
            for (const StateTable::StageStateRow& row : StateTable::kStageStates)
            {
                DWORD value = 0;
                device->GetTextureStageState(stage, row.state, &value);
                std::fprintf(file, "\t%s = %s\n", row.dumpName, ValueText(&row, value).c_str());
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
        // This is the projection as it was set, without the near-plane bias the manager may have
        // applied to the device's copy.
        WriteMatrix(file, *manager->GetTransform(D3DTS_PROJECTION));
        for (int i = 0; i < 8; ++i)
        {
            std::fprintf(file, "Texture%02i:\n", i);
            // The texture transform types are consecutive, so adding the index to the first one
            // gives the others.
            WriteMatrix(file, *manager->GetTransform(static_cast<D3DTRANSFORMSTATETYPE>(D3DTS_TEXTURE0 + i)));
        }
        std::fclose(file);
    }

    DumpTextures(device, folder);

    if (FILE* file = std::fopen((folder + "\\Material.txt").c_str(), "wt"))
    {
        D3DMATERIAL9 material;
        // Cleared first, so a failed read writes zeros.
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
        // Just the addresses are written, which is enough to compare two dumps from one run. A
        // null pointer means no shader is bound and the fixed-function pipeline is in use.
        std::fprintf(file, "VertexShader: 0x%p\n", static_cast<void*>(vertexShader));
        std::fprintf(file, "PixelShader: 0x%p\n", static_cast<void*>(pixelShader));
        // The getters added a reference to each shader that is bound; without the release, a dump
        // would keep the shaders alive.
        if (vertexShader)
            vertexShader->Release();
        if (pixelShader)
            pixelShader->Release();
        std::fclose(file);
    }
}
