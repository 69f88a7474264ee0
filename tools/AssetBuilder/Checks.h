// Build-time checks of the packs' content; each failure is printed.
#pragma once
#include "Content.h"

namespace Assets
{
bool CheckRoom(const CContent& content);
bool CheckSkybox(const CContent& content, const char* pack);
bool CheckVillage(const CContent& content);
// The people, and their root dummies standing on the village's walk surface.
bool CheckPeople(const CContent& content, const CContent& village);
} // namespace Assets
