// The sky, the room's environment cube, the logo and the icon.
#pragma once
#include "Content.h"

namespace Assets
{
// Skybox01 with six emissive faces of size x size pixels (JPEG, one level).
void BuildSkybox(CContent& content, int size);
std::string BuildEnvironmentCube();
std::string BuildLogo();
std::string BuildIcon();
} // namespace Assets
