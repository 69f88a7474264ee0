// The indoor pack's content and the tour it is seen on.
#pragma once
#include "Content.h"

namespace Assets
{
struct TourStop
{
    Vec3 eye, lookAt;
};
extern const TourStop kTourStops[5];

void Omni(CContent& c, const std::string& name, Vec3 at, ScenePack::ColorValue color, float range, float quad);
void BuildRoom(CContent& content);
} // namespace Assets
