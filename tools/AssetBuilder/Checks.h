// Build-time checks of the packs' content; each failure is printed.
#pragma once
#include "Content.h"

namespace Assets
{
bool CheckRoom(const CContent& content);
bool CheckSkybox(const CContent& content, const char* pack);
} // namespace Assets
