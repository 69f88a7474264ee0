// Signal building blocks of the sound maker.
#include "Dsp.h"

#include <algorithm>
#include <cmath>

namespace Dsp
{
namespace
{
// Generates noise and shapes mono sample vectors, mostly in place, so a sound is made by calling
// one step after another on the same buffer. The filters differ in the coefficients they work out
// and share one second-order section to run them. The reverb sums parallel combs into a separate
// tail, sends that through two all-passes in series and blends it with the dry signal. Filters and
// delay lines start from silence on each call and keep nothing afterwards; the random source is
// the one state that lives on between calls, so the order of draws shapes the result.
const double kPi = 3.14159265358979323846;

// Coefficients are already divided by a0, which is why a0 has no field. The history lives in Run,
// so one Biquad can filter several signals without one leaking into the next.
struct Biquad
{
    double b0, b1, b2, a1, a2;
    void Run(Signal& s) const
    {
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        for (float& v : s)
        {
            const double x = v;
            // The feedback uses the double-precision outputs and not the rounded floats written
            // back, which keeps rounding error from circulating in the filter.
            const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            v = static_cast<float>(y);
        }
    }
};

Biquad Make(double b0, double b1, double b2, double a0, double a1, double a2)
{
    return {b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
}

// A comb filter with damping in its feedback path.
void Comb(const Signal& in, Signal& out, size_t delay, double feedback, double damping, bool circular)
{
    // The delay must be at least 1: the line is indexed from 0 and the position wraps modulo its
    // length.
    std::vector<double> line(delay, 0.0);
    size_t at = 0;
    double filtered = 0;
    const size_t passes = circular ? 2 : 1;
    for (size_t pass = 0; pass < passes; ++pass)
        for (size_t i = 0; i < in.size(); ++i)
        {
            const double delayed = line[at];
            // A one-pole low-pass in the loop makes high frequencies die sooner. With damping 0.2,
            // the value fed back is 0.8 of the delayed sample plus 0.2 of the previous filtered
            // one.
            filtered = delayed * (1 - damping) + filtered * damping;
            line[at] = in[i] + filtered * feedback;
            at = (at + 1) % delay;
            // A circular render warms the lines up on a first pass.
            if (pass + 1 == passes)
                out[i] += static_cast<float>(delayed);
        }
}

void AllPass(Signal& s, size_t delay, double gain, bool circular)
{
    std::vector<double> line(delay, 0.0);
    size_t at = 0;
    const Signal in = s;
    const size_t passes = circular ? 2 : 1;
    for (size_t pass = 0; pass < passes; ++pass)
        for (size_t i = 0; i < in.size(); ++i)
        {
            const double delayed = line[at];
            // Both passes see the same input: the last one reads s[i] just before overwriting it,
            // when it still equals the copy.
            const double x = pass + 1 == passes ? static_cast<double>(s[i]) : static_cast<double>(in[i]);
            const double y = -x * gain + delayed;
            line[at] = x + delayed * gain;
            at = (at + 1) % delay;
            if (pass + 1 == passes)
                s[i] = static_cast<float>(y);
        }
}
} // namespace

// The state must not be zero, since shifts and xors would keep it zero for good; the constructor
// turns seed 0 into 1.
double Random::Next()
{
    // xorshift64*
    m_State ^= m_State >> 12;
    m_State ^= m_State << 25;
    m_State ^= m_State >> 27;
    const uint64_t value = m_State * 2685821657736338717ULL;
    // The top 53 bits fill a double's mantissa exactly and the divisor is 2^53, so the largest
    // result is just below 1.
    return static_cast<double>(value >> 11) / 9007199254740992.0;
}

Signal WhiteNoise(size_t n, Random& random)
{
    Signal s(n);
    for (float& v : s)
        v = static_cast<float>(random.Bipolar());
    return s;
}

Signal PinkNoise(size_t n, Random& random)
{
    // Paul Kellet's economy filter over white noise.
    Signal s(n);
    double b0 = 0, b1 = 0, b2 = 0;
    for (float& v : s)
    {
        const double white = random.Bipolar();
        // Three leaky sums with different memories add up to a spectrum that falls towards high
        // frequencies. Each sample takes one draw, as in the other noise sources.
        b0 = 0.99765 * b0 + white * 0.0990460;
        b1 = 0.96300 * b1 + white * 0.2965164;
        b2 = 0.57000 * b2 + white * 1.0526913;
        v = static_cast<float>((b0 + b1 + b2 + white * 0.1848) * 0.2);
    }
    return s;
}

Signal BrownNoise(size_t n, Random& random)
{
    Signal s(n);
    double level = 0;
    for (float& v : s)
    {
        // The factor 0.998 leaks a little of the sum each step, which bounds the level near 0.02 *
        // 0.998 / 0.002, about 10. After scaling, samples can therefore exceed 1 and need
        // levelling later.
        level = (level + 0.02 * random.Bipolar()) * 0.998;
        v = static_cast<float>(level * 3.0);
    }
    return s;
}

void LowPass(Signal& s, double cutoff, double q)
{
    const double w = 2 * kPi * cutoff / kDspRate, c = std::cos(w), alpha = std::sin(w) / (2 * q);
    // The numerator and denominator both sum to 2 - 2c at zero frequency, so a constant level
    // passes unchanged.
    Make((1 - c) / 2, 1 - c, (1 - c) / 2, 1 + alpha, -2 * c, 1 - alpha).Run(s);
}

void HighPass(Signal& s, double cutoff, double q)
{
    const double w = 2 * kPi * cutoff / kDspRate, c = std::cos(w), alpha = std::sin(w) / (2 * q);
    // The three numerator terms sum to zero, so any constant offset is removed.
    Make((1 + c) / 2, -(1 + c), (1 + c) / 2, 1 + alpha, -2 * c, 1 - alpha).Run(s);
}

void BandPass(Signal& s, double centre, double width)
{
    // A width of 600 Hz around 3200 Hz gives q of about 5.3. The floor of 1 Hz keeps a zero width
    // from dividing by zero.
    const double q = centre / std::max(width, 1.0);
    const double w = 2 * kPi * centre / kDspRate, c = std::cos(w), alpha = std::sin(w) / (2 * q);
    Make(alpha, 0, -alpha, 1 + alpha, -2 * c, 1 - alpha).Run(s);
}

void Tremolo(Signal& s, double frequency, double depth)
{
    for (size_t i = 0; i < s.size(); ++i)
    {
        const double t = static_cast<double>(i) / kDspRate;
        // The factor swings between 1 - depth and 1, so the signal is never boosted: depth 0.25
        // gives 0.75 to 1.
        s[i] = static_cast<float>(s[i] * (1 - depth / 2 + depth / 2 * std::sin(2 * kPi * frequency * t)));
    }
}

void Overdrive(Signal& s, double gainDb)
{
    const double gain = std::pow(10.0, gainDb / 20);
    for (float& v : s)
        v = static_cast<float>(std::tanh(v * gain));
}

void Fade(Signal& s, double inSeconds, double outSeconds)
{
    // Clamping keeps a long fade inside the signal. A zero-length fade skips its loop, and with it
    // the division by zero.
    const size_t in = std::min(Samples(inSeconds), s.size());
    const size_t out = std::min(Samples(outSeconds), s.size());
    for (size_t i = 0; i < in; ++i)
        s[i] *= static_cast<float>(i) / static_cast<float>(in);
    for (size_t i = 0; i < out; ++i)
        s[s.size() - 1 - i] *= static_cast<float>(i) / static_cast<float>(out);
}

void Gain(Signal& s, double db)
{
    const float gain = static_cast<float>(std::pow(10.0, db / 20));
    for (float& v : s)
        v *= gain;
}

void Normalize(Signal& s, double peakDb)
{
    float peak = 0;
    for (float v : s)
        peak = std::max(peak, std::fabs(v));
    // Silence has no peak to scale from and is left as it is.
    if (peak <= 0)
        return;
    const float gain = static_cast<float>(std::pow(10.0, peakDb / 20)) / peak;
    for (float& v : s)
        v *= gain;
}

void Reverb(Signal& s, double wet, double roomSize, bool circular)
{
    // Mutually prime delays near 30-40 ms for the combs, 5 and 1.7 ms for the all-passes.
    const size_t combs[] = {1557, 1617, 1491, 1422};
    // The feedback runs from 0.7 to 0.98 for room sizes 0 to 1; it must stay below 1 for the tail
    // to die away.
    const double feedback = 0.7 + 0.28 * roomSize;
    Signal tail(s.size(), 0.0f);
    for (size_t delay : combs)
        Comb(s, tail, delay, feedback, 0.2, circular);
    AllPass(tail, 225, 0.5, circular);
    AllPass(tail, 556, 0.5, circular);
    // The 0.25 averages the four combs. The dry signal is overwritten here and no earlier, because
    // every comb reads it.
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<float>(s[i] * (1 - wet) + tail[i] * wet * 0.25);
}

void MixInto(Signal& dst, const Signal& src, size_t offset, double gain)
{
    // The buffer grows but never shrinks, so callers needing an exact length resize it afterwards.
    if (dst.size() < offset + src.size())
        dst.resize(offset + src.size(), 0.0f);
    for (size_t i = 0; i < src.size(); ++i)
        dst[offset + i] += static_cast<float>(src[i] * gain);
}

Signal LoopCrossFade(const Signal& render, size_t length)
{
    Signal loop(render.begin(), render.begin() + static_cast<std::ptrdiff_t>(std::min(length, render.size())));
    // The overlap is also capped at the loop's own length, so loop[i] stays in range. A render no
    // longer than the loop is returned without a fade.
    const size_t overlap = render.size() > length ? std::min(render.size() - length, length) : 0;
    for (size_t i = 0; i < overlap; ++i)
    {
        // Equal power: the tail fades out over the start, which fades in.
        const double t = (static_cast<double>(i) + 0.5) / static_cast<double>(overlap);
        const double in = std::sin(t * kPi / 2), out = std::cos(t * kPi / 2);
        // The first sample is almost purely render[length], which directly follows the loop's last
        // sample render[length - 1]; that is what hides the seam.
        loop[i] = static_cast<float>(loop[i] * in + render[length + i] * out);
    }
    return loop;
}
} // namespace Dsp
