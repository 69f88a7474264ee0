// Conversions from scene-pack records into Direct3D values, shared by the
// constructors of objects, cameras, lights, materials and meshes.
#pragma once
#include <d3d9.h>
#include <d3dx9math.h>

#include <cstdint>

namespace ScenePack
{
class Color;
class Matrix;
} // namespace ScenePack

// Where the parts of one vertex of a flexible vertex format lie. The position
// always takes the first 12 bytes.
struct VertexLayout
{
    bool hasNormal = false;
    uint8_t normalOffset = 12;
    bool hasDiffuse = false;
    uint8_t diffuseOffset = 12;
    uint8_t texCoordCount = 0;
    uint8_t texCoordOffset = 12;
};

// r, g, b, a of the record into the colour; returns the colour.
D3DCOLORVALUE& ToColorValue(D3DCOLORVALUE& out, const ScenePack::Color& record);

// The record's values row by row (_11 first) into the matrix. At most 16
// values are copied; entries the record does not carry keep what the matrix
// held. Returns the matrix.
D3DXMATRIX& CopyMatrixValues(D3DXMATRIX& out, const ScenePack::Matrix& record);

// Decodes an FVF code; the diffuse and specular bits are looked at only when
// the format has texture coordinates. Returns the layout.
VertexLayout& DecodeFvf(VertexLayout& out, uint32_t fvf);
