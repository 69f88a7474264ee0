// Random draws between bounds and the cosine ease.
#include "Engine/Utils/MathUtil.h"

#include <cmath>
#include <cstdlib>

float RandomFloat(float min, float max)
{
    // The C runtime's rand() on Windows runs from 0 to 32767.
    const float r = static_cast<float>(std::rand());
    return r / 32767.0f * (max - min) + min;
}

float CosineEase(float t)
{
    return 0.5f - 0.5f * std::cos(3.1415927f * t);
}
