// Three-dimensional gradient noise: the improved noise published in 2002,
// with that publication's permutation. Zero at every integer lattice point,
// period 256 along each axis, values about -1..1.
#pragma once

float PerlinNoise(float x, float y, float z);
