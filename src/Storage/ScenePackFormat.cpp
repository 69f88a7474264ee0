// Sizes of scene-pack vertex records.
#include "Engine/Storage/ScenePackFormat.h"

namespace ScenePack
{
int GetPackVertexSize(int vertexFormat)
{
    const int known = kFvfPositionMask | kFvfLastBetaUByte4 | kFvfNormal | kFvfDiffuse | kFvfSpecular |
                      kFvfTexCountMask;
    if (vertexFormat & ~known)
        return 0; // texture-coordinate size bits, point size and the rest
    int size = 0;
    int position = vertexFormat & kFvfPositionMask;
    if (vertexFormat & kFvfBlendBits)
    {
        // Blend bits are accepted only as the full set together with kFvfXyzB4; any other mix has
        // no known layout here.
        if ((vertexFormat & kFvfBlendBits) != kFvfBlendBits || position != kFvfXyzB4)
            return 0;
        // Position, three float weights, then four bytes of packed indices.
        size = 12 + 12 + 4;
    }
    else if (position == kFvfXyz)
        size = 12;
    else
        return 0;
    if (vertexFormat & kFvfNormal)
        size += 12;
    if (vertexFormat & kFvfDiffuse)
        size += 4;
    if (vertexFormat & kFvfSpecular)
        size += 4;
    // Each set is two floats: position, normal and two sets give 12 + 12 + 16 = 40 bytes.
    int sets = (vertexFormat & kFvfTexCountMask) >> kFvfTexCountShift;
    if (sets > 8)
        return 0;
    return size + sets * 8;
}
} // namespace ScenePack
