// The navigation surface file "UnitSurface.bin": the grid over the outdoor
// walk surface, computed on the build machine once the outdoor pack is built,
// so that the player loads it instead of casting 40401 rays at start-up.
#pragma once
#include "Content.h"

#include <string>

namespace Assets
{
const int kUnitSurfaceCells = 200;

// The surface file of the named object of the outdoor content in world space
// (kUnitSurfaceCells cells each way); false when the object is missing or
// has no meshes.
bool BuildUnitSurface(const CContent& outdoor, const std::string& objectName, std::string* bytes);
} // namespace Assets
