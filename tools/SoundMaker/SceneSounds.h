// The product's shipped sounds, synthesised from recipes: the fireplace loop,
// the clock's tick-tock loop, the clock bell, the crow and the music track.
#pragma once
#include <string>

#include "Dsp.h"

namespace SceneSounds
{
// Mono: "fireplace", "clockticking", "clockbell", "crow". Stereo (interleaved
// left, right): "music". False for an unknown name.
bool Make(const std::string& name, Dsp::Signal& samples, int& channels);
} // namespace SceneSounds
