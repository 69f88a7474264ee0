// Scene-pack records into Direct3D values.
#include "Engine/Scene/SceneConvert.h"

#include <algorithm>

#include "Storage/Scene.pb.h"

D3DCOLORVALUE& ToColorValue(D3DCOLORVALUE& out, const ScenePack::Color& record)
{
    out.r = record.r();
    out.g = record.g();
    out.b = record.b();
    out.a = record.a();
    return out;
}

D3DXMATRIX& CopyMatrixValues(D3DXMATRIX& out, const ScenePack::Matrix& record)
{
    // The matrix holds 16 floats; a longer record must not write past it.
    const int count = std::min(record.values_size(), 16);
    float* dest = static_cast<float*>(out);
    for (int i = 0; i < count; ++i)
        dest[i] = record.values(i);
    return out;
}

VertexLayout& DecodeFvf(VertexLayout& out, uint32_t fvf)
{
    // The position takes three floats, 12 bytes, and a normal 12 more. With position, normal,
    // diffuse and one texture set (0x152), diffuse is at 24 and the texture coordinates at 28.
    out.normalOffset = 12;
    out.diffuseOffset = 12;
    out.texCoordOffset = 12;
    out.hasDiffuse = false;
    if (fvf & D3DFVF_NORMAL)
    {
        out.hasNormal = true;
        out.diffuseOffset = 24;
        out.texCoordOffset = 24;
    }
    else
    {
        out.hasNormal = false;
    }
    // Bits 8 to 11 of an FVF code hold the number of texture coordinate sets.
    out.texCoordCount = static_cast<uint8_t>((fvf >> 8) & 0xF);
    if (out.texCoordCount != 0)
    {
        if (fvf & D3DFVF_DIFFUSE)
        {
            out.hasDiffuse = true;
            out.texCoordOffset += 4;
        }
        if (fvf & D3DFVF_SPECULAR)
            out.texCoordOffset += 4;
    }
    return out;
}
