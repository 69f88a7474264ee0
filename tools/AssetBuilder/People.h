// The people pack's content: four skinned figures in winter coats, their
// skeletons and the walk, stand and talk animations.
#pragma once
#include "Content.h"

namespace Assets
{
const char* const kPeopleModels[4] = {"Unit_f01", "Unit_f02", "Unit_m01", "Unit_m02"};
const int kPeopleBoneCount = 21;

// Animation ranges in pack frames (1/30 s), as the unit scripts name them.
struct FrameRange
{
    const char* name;
    int first, last;
};
const FrameRange kPeopleAnimations[3] = {{"Walk", 0, 32}, {"Stand", 40, 100}, {"Talk1", 110, 230}};

// The bone objects of a model, in palette order.
std::vector<std::string> PeopleBoneNames(const std::string& model);
void BuildPeople(CContent& content);
} // namespace Assets
