// Signal building blocks of the sound maker: repeatable noise, biquad
// filters, envelopes, a small reverb, overdrive, loop cross-fades and mixing.
// Signals are mono float vectors at kDspRate unless a function says otherwise.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Dsp
{
const int kDspRate = 44100;
typedef std::vector<float> Signal;

inline size_t Samples(double seconds)
{
    return static_cast<size_t>(seconds * kDspRate + 0.5);
}

// A repeatable pseudo-random source (the same seed gives the same sound).
class Random
{
public:
    explicit Random(uint32_t seed) : m_State(seed ? seed : 1) {}
    // Uniform in [0, 1).
    double Next();
    // Uniform in [-1, 1).
    double Bipolar() { return Next() * 2.0 - 1.0; }

private:
    uint64_t m_State;
};

Signal WhiteNoise(size_t n, Random& random);
Signal PinkNoise(size_t n, Random& random);
// Integrated white noise, kept from drifting.
Signal BrownNoise(size_t n, Random& random);

// Second-order filters (the usual cookbook forms); a band-pass is given by
// its centre and its width in Hz.
void LowPass(Signal& s, double cutoff, double q = 0.7071);
void HighPass(Signal& s, double cutoff, double q = 0.7071);
void BandPass(Signal& s, double centre, double width);

// Multiplies by 1 - depth/2 + depth/2 * sin(2 pi f t) (depth 0..1).
void Tremolo(Signal& s, double frequency, double depth);
// tanh drive; gain in dB before the curve.
void Overdrive(Signal& s, double gainDb);
// Linear fade-in over the first and fade-out over the last seconds.
void Fade(Signal& s, double inSeconds, double outSeconds);
void Gain(Signal& s, double db);
// Scales so that the largest magnitude is the given level in dBFS.
void Normalize(Signal& s, double peakDb);

// A small Schroeder reverb: four combs and two all-passes. wet 0..1 is the
// share of the reverberated signal; roomSize 0..1 lengthens the tail. The
// output is as long as the input (the tail is cut) unless circular, where the
// tail wraps to the start so that a loop stays seamless.
void Reverb(Signal& s, double wet, double roomSize, bool circular);

// Adds src into dst at the given sample offset, times gain (grows dst).
void MixInto(Signal& dst, const Signal& src, size_t offset, double gain = 1.0);
// Makes a loop of `length` samples from a longer render: the part after
// `length` is cross-faded into the start, so the end joins the start.
Signal LoopCrossFade(const Signal& render, size_t length);
} // namespace Dsp
