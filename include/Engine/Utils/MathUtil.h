// Small numeric helpers shared by the graphics, the scene, the effects and the
// product scene.
#pragma once
#include <cstdint>
#include <cstring>

// The gap between 1 and the next float (2^-23): differences this small or
// smaller count as none.
constexpr float kFloatEpsilon = 1.1920929e-7f;

// The bits of a float and back, as Direct3D passes float states in a DWORD.
inline uint32_t FloatBits(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

inline float BitsFloat(uint32_t bits)
{
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// A uniform draw between the two bounds from the C runtime's rand() (RAND_MAX
// 32767 on Windows): rand() / 32767 x (max - min) + min, in single precision.
// Both bounds can come out; either order of the bounds is accepted.
float RandomFloat(float min, float max);

// 0.5 - 0.5 x cos(pi x t): 0 at t = 0, 0.5 at t = 0.5, 1 at t = 1, flat at both ends.
float CosineEase(float t);
