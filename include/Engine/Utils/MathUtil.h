// Small numeric helpers shared by the scene, the effects and the product scene.
#pragma once

// A uniform draw between the two bounds from the C runtime's rand() (RAND_MAX
// 32767 on Windows): rand() / 32767 x (max - min) + min, in single precision.
// Both bounds can come out; either order of the bounds is accepted.
float RandomFloat(float min, float max);

// 0.5 - 0.5 x cos(pi x t): 0 at t = 0, 0.5 at t = 0.5, 1 at t = 1, flat at both ends.
float CosineEase(float t);
