// Image halving, seeded noise and normals from heights.
#include "Image.h"

namespace Assets
{
// Holds the filters and noise behind the generated textures. Half shrinks an image for the next
// mip level, and NormalsFromHeight turns a height field into a normal map. The noise is layered:
// Hash mixes integers, HashFloat scales the result, TileNoise2 blends hashed lattice corners and
// the Fbm functions add octaves of it. Nothing here keeps state between calls, so results depend
// on the arguments alone.
CImage CImage::Half() const
{
    const int w = m_Width > 1 ? m_Width / 2 : 1, h = m_Height > 1 ? m_Height / 2 : 1;
    CImage out(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            // A side of 1 reads its single pixel twice, so the weight of 0.25 still adds up to 1.
            // An odd side drops its last line: width 5 gives 2, from columns 0 to 3.
            const int x0 = m_Width > 1 ? 2 * x : 0, y0 = m_Height > 1 ? 2 * y : 0;
            const int x1 = m_Width > 1 ? x0 + 1 : 0, y1 = m_Height > 1 ? y0 + 1 : 0;
            const Rgba& a = At(x0, y0);
            const Rgba& b = At(x1, y0);
            const Rgba& c = At(x0, y1);
            const Rgba& d = At(x1, y1);
            out.At(x, y) = {(a.r + b.r + c.r + d.r) * 0.25f, (a.g + b.g + c.g + d.g) * 0.25f,
                            (a.b + b.b + c.b + d.b) * 0.25f, (a.a + b.a + c.a + d.a) * 0.25f};
        }
    return out;
}

uint32_t Hash(uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
    uint32_t h = 0x9E3779B9u;
    for (uint32_t v : {a, b, c, d})
    {
        h ^= v + 0x7F4A7C15u + (h << 6) + (h >> 2);
        h *= 0x85EBCA6Bu;
        h ^= h >> 13;
    }
    h *= 0xC2B2AE35u;
    h ^= h >> 16;
    return h;
}

float HashFloat(uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
    // Keeps the top 24 bits, which a float holds exactly, so the result stays below 1 instead of
    // rounding up to it.
    return (Hash(a, b, c, d) >> 8) * (1.0f / 16777216.0f);
}

float TileNoise(float u, float v, int period, uint32_t seed)
{
    return TileNoise2(u, v, period, period, seed);
}

float TileNoise2(float u, float v, int periodU, int periodV, uint32_t seed)
{
    const float x = u * periodU, y = v * periodV;
    const float fx = std::floor(x), fy = std::floor(y);
    const int ix = static_cast<int>(fx), iy = static_cast<int>(fy);
    const float tx = x - fx, ty = y - fy;
    auto corner = [&](int cx, int cy) {
        // Wrapping the lattice makes the right edge meet the left. The second modulo handles
        // negatives: with period 4, -1 becomes 3. Periods must be at least 1.
        cx = ((cx % periodU) + periodU) % periodU;
        cy = ((cy % periodV) + periodV) % periodV;
        return HashFloat(static_cast<uint32_t>(cx), static_cast<uint32_t>(cy), seed);
    };
    // Smoothstep weights have zero slope at the lattice points, which hides creases between cells.
    const float sx = tx * tx * (3 - 2 * tx), sy = ty * ty * (3 - 2 * ty);
    const float a = corner(ix, iy), b = corner(ix + 1, iy), c = corner(ix, iy + 1), d = corner(ix + 1, iy + 1);
    return (a + (b - a) * sx) + ((c + (d - c) * sx) - (a + (b - a) * sx)) * sy;
}

float TileFbm2(float u, float v, int periodU, int periodV, int octaves, uint32_t seed)
{
    float sum = 0, weight = 0, amplitude = 1;
    for (int i = 0; i < octaves; ++i)
    {
        // Doubling a whole period keeps the octave tileable, and the shifted seed stops octaves
        // from repeating one pattern.
        sum += TileNoise2(u, v, periodU << i, periodV << i, seed + 101u * i) * amplitude;
        weight += amplitude;
        amplitude *= 0.5f;
    }
    // Dividing by the summed amplitudes brings the result back to 0..1; three octaves give 1.75.
    // At least one octave is needed.
    return sum / weight;
}

float TileFbm(float u, float v, int period, int octaves, uint32_t seed)
{
    float sum = 0, weight = 0, amplitude = 1;
    for (int i = 0; i < octaves; ++i)
    {
        sum += TileNoise(u, v, period << i, seed + 101u * i) * amplitude;
        weight += amplitude;
        amplitude *= 0.5f;
    }
    return sum / weight;
}

CImage NormalsFromHeight(const CImage& height, float strength)
{
    CImage out(height.Width(), height.Height());
    for (int y = 0; y < height.Height(); ++y)
        for (int x = 0; x < height.Width(); ++x)
        {
            // The height is read from the red channel. Wrapped neighbours keep the normals
            // continuous across the tile border.
            const float dx = (height.Wrap(x + 1, y).r - height.Wrap(x - 1, y).r) * strength;
            const float dy = (height.Wrap(x, y + 1).r - height.Wrap(x, y - 1).r) * strength;
            const float len = std::sqrt(dx * dx + dy * dy + 1.0f);
            // Maps -1..1 to 0..1, so level ground becomes (0.5, 0.5, 1). A dx of 1 with dy 0 gives
            // about (0.15, 0.5, 0.85).
            out.At(x, y) = {(-dx / len) * 0.5f + 0.5f, (-dy / len) * 0.5f + 0.5f, (1.0f / len) * 0.5f + 0.5f,
                            height.At(x, y).r};
        }
    return out;
}
} // namespace Assets
