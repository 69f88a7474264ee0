// Angle conveniences.
#pragma once

// The angle in radians wrapped into [0, 2 pi).
float WrapAngle(float angle);
