// What a scene pack's vertex records look like: the FVF bits they may carry
// and the size of one record. Plain integers, so that tools built without the
// Windows headers read them the same way as the player.
#pragma once

namespace ScenePack
{
// The FVF bits of pack vertex records (the Direct3D 9 values, spelled out
// here so that tools without the Windows headers can use them).
enum : int
{
    kFvfPositionMask = 0x400E,
    kFvfXyz = 0x0002,
    kFvfXyzB4 = 0x000C,
    kFvfNormal = 0x0010,
    kFvfPointSize = 0x0020,
    kFvfDiffuse = 0x0040,
    kFvfSpecular = 0x0080,
    kFvfTexCountMask = 0x0F00,
    kFvfTexCountShift = 8,
    kFvfLastBetaUByte4 = 0x1000,
    // Bits that select the blend layout: a record with any of them is read
    // as position, three weights and four index bytes.
    kFvfBlendBits = 0x100C,
};

// Size in bytes of one vertex record (what D3DXGetFVFVertexSize gives) for
// the layouts a pack may hold: D3DFVF_XYZ, or D3DFVF_XYZB4 together with
// D3DFVF_LASTBETA_UBYTE4, then an optional normal, diffuse and specular
// colour and 0 to 8 texture sets of two floats. 0 for every other code.
int GetPackVertexSize(int vertexFormat);

} // namespace ScenePack
