// The room's texture images, added to a pack's content by name.
#pragma once
#include "Content.h"

namespace Assets
{
const int kFlameFrames = 8;
std::string FlameImageName(int frame);
CImage FlameFrame(int frame, int frames);
void AddRoomImages(CContent& content);
} // namespace Assets
