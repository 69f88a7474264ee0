// The flicker of one candle flame: a value that wanders about a median by
// gradient noise, handed every frame to its target (the flame texture's frame
// rate).
#pragma once
#include <functional>

#include "Engine/Utils/Timer.h"

class TuningControl;

struct NoiseParameter
{
    NoiseParameter();
    NoiseParameter(const NoiseParameter&) = delete;
    NoiseParameter& operator=(const NoiseParameter&) = delete;

    // "Flames.Frequency", "Flames.Strength" and "Flames.Median", created with
    // this record's values when missing; the handlers hold this record.
    void BindTuning(TuningControl& tuning);
    void SetFrequency(float value) { frequency = value; }
    void SetStrength(float value) { strength = value; }
    void SetMedian(float value) { median = value; }
    // Advances the phase by the frame time and calls the target.
    void Update();

    float phase;
    CLocalTimer clock;
    float frequency;
    float strength;
    float seed; // the second noise coordinate, different for every flame
    float median;
    std::function<void(float)> target;
};
