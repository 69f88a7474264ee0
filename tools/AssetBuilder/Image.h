// Pixel images in floating point, the seeded noise the textures are drawn
// with, and the box-filter halving that makes mip chains.
#pragma once
#include <cmath>
#include <cstdint>
#include <vector>

namespace Assets
{
struct Rgba
{
    float r = 0, g = 0, b = 0, a = 1;
};

inline Rgba Mix(const Rgba& x, const Rgba& y, float t)
{
    return {x.r + (y.r - x.r) * t, x.g + (y.g - x.g) * t, x.b + (y.b - x.b) * t, x.a + (y.a - x.a) * t};
}
inline Rgba Scale(const Rgba& c, float s)
{
    return {c.r * s, c.g * s, c.b * s, c.a};
}
inline float Clamp01(float v)
{
    return v < 0 ? 0 : (v > 1 ? 1 : v);
}
inline float Smooth(float e0, float e1, float x)
{
    float t = Clamp01((x - e0) / (e1 - e0));
    return t * t * (3 - 2 * t);
}

class CImage
{
public:
    CImage() = default;
    CImage(int width, int height) : m_Width(width), m_Height(height), m_Pixels(size_t(width) * height) {}

    int Width() const { return m_Width; }
    int Height() const { return m_Height; }
    Rgba& At(int x, int y) { return m_Pixels[size_t(y) * m_Width + x]; }
    const Rgba& At(int x, int y) const { return m_Pixels[size_t(y) * m_Width + x]; }
    // Wrapped read, for tiling filters.
    const Rgba& Wrap(int x, int y) const
    {
        x %= m_Width;
        y %= m_Height;
        return At(x < 0 ? x + m_Width : x, y < 0 ? y + m_Height : y);
    }

    // Half size by averaging 2 x 2 blocks (a 1-pixel side stays 1).
    CImage Half() const;
    // 8-bit channel value with rounding, the same on every machine.
    static uint8_t To8(float v) { return static_cast<uint8_t>(std::lround(Clamp01(v) * 255.0f)); }

    template <class F>
    void Fill(F f)
    {
        for (int y = 0; y < m_Height; ++y)
            for (int x = 0; x < m_Width; ++x)
                At(x, y) = f((x + 0.5f) / m_Width, (y + 0.5f) / m_Height);
    }

private:
    int m_Width = 0, m_Height = 0;
    std::vector<Rgba> m_Pixels;
};

// Seeded value noise; every function is a pure function of its arguments so
// that two builds give the same pixels.
uint32_t Hash(uint32_t a, uint32_t b = 0, uint32_t c = 0, uint32_t d = 0);
float HashFloat(uint32_t a, uint32_t b = 0, uint32_t c = 0, uint32_t d = 0);
// Tileable value noise on a period x period lattice, 0..1.
float TileNoise(float u, float v, int period, uint32_t seed);
// The same with separate periods across and down (streaks along the
// axis with the smaller period).
float TileNoise2(float u, float v, int periodU, int periodV, uint32_t seed);
// Sum of octaves of TileNoise, 0..1.
float TileFbm(float u, float v, int period, int octaves, uint32_t seed);
float TileFbm2(float u, float v, int periodU, int periodV, int octaves, uint32_t seed);

// Normal map (A8R8G8B8 values 0..1, alpha = height) from a tiling height field.
CImage NormalsFromHeight(const CImage& height, float strength);

// Small deterministic random sequence (xorshift) for placing things.
class CRandom
{
public:
    explicit CRandom(uint32_t seed) : m_State(seed ? seed : 1u) {}
    uint32_t Next()
    {
        m_State ^= m_State << 13;
        m_State ^= m_State >> 17;
        m_State ^= m_State << 5;
        return m_State;
    }
    float Uniform() { return (Next() >> 8) * (1.0f / 16777216.0f); }
    float Range(float a, float b) { return a + (b - a) * Uniform(); }

private:
    uint32_t m_State;
};
} // namespace Assets
