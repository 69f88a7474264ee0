// Angle conveniences.
#include "Engine/Utils/Angle.h"

#include <cmath>

float WrapAngle(float angle)
{
    const float kTwoPi = 6.2831854820251465f;
    float wrapped = std::fmod(angle, kTwoPi);
    // fmod keeps the sign of its input: -1 stays -1 and becomes about 5.28.
    if (wrapped < 0.0f)
        wrapped += kTwoPi;
    return wrapped;
}
