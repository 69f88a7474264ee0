// The village seen through the room's windows: ground, street and square,
// houses, bonfire, pond, stream and bridge, lamps, pines and hills, its
// lights, the walk surface and the wall occluders.
#pragma once
#include "Content.h"

namespace Assets
{
// The outdoor ground lies this far below the room's floor (z 0).
const float kVillageGround = -900.0f;

// Light groups of the village; a light is named "<group>_<NN>".
extern const char* const kVillageLightGroups[11];

void BuildVillage(CContent& content);
} // namespace Assets
