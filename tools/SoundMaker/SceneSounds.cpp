// The product's shipped sounds from their recipes. Every random choice comes
// from a fixed seed, so the same sources give the same sounds.
#include "SceneSounds.h"

#include <algorithm>
#include <cmath>

using namespace Dsp;

namespace SceneSounds
{
namespace
{
// Synthesizes five named sounds from noise, decaying sines and sawtooth or triangle waves, with
// one function building each sound from smaller ones for a burst, beat, stroke, caw or note. Parts
// are mixed into a buffer of fixed length, then passed through reverb and levelled last, since the
// earlier steps change the peak. Looping sounds close their seam either by cross-fading a longer
// render or by wrapping notes and reverb round the end. Each random source is local to one sound
// and passed down by reference, so adding, dropping or reordering a draw changes everything drawn
// after it in that sound.
const double kPi = 3.14159265358979323846;

// Note 69 is 440 Hz and 12 notes double it, so 57 gives 220 Hz. Fractions are allowed, and PadNote
// uses them for detuning.
double MidiToHz(double note)
{
    return 440.0 * std::pow(2.0, (note - 69.0) / 12.0);
}

// --- Fireplace: a 20 s loop of roar, hiss, crackles and pops ---------------------------

Signal Burst(double seconds, double centre, double width, double amplitude, Random& random)
{
    // At least 8 samples are made, so even a tiny duration gives a usable burst. The length also
    // sets how many random draws are used up.
    Signal s = WhiteNoise(std::max<size_t>(Samples(seconds), 8), random);
    // The envelope falls to exp(-4), about 2 percent, by the end whatever the length, so short and
    // long bursts have the same shape.
    for (size_t i = 0; i < s.size(); ++i)
        s[i] *= static_cast<float>(amplitude * std::exp(-4.0 * static_cast<double>(i) / static_cast<double>(s.size())));
    BandPass(s, centre, width);
    return s;
}

Signal Fireplace()
{
    // The 2 s beyond the 20 s loop are the material that LoopCrossFade blends into its start.
    const double render = 22.0;
    const size_t n = Samples(render);
    Random random(20261);

    Signal roar = BrownNoise(n, random);
    LowPass(roar, 500);
    HighPass(roar, 60);
    // 0.3 Hz: six whole swells in the 20 s loop.
    Tremolo(roar, 0.3, 0.25);

    Signal hiss = PinkNoise(n, random);
    HighPass(hiss, 2500);
    LowPass(hiss, 7000);
    Gain(hiss, -30);

    Signal crackles(n, 0.0f);
    // About six crackles a second, 1-8 ms each, between 1.5 and 6 kHz.
    for (double t = 0; t < render;)
    {
        // Gaps follow an exponential distribution averaging 1/6 s: a draw of 0.5 gives 0.693 / 6,
        // about 0.12 s. Taking 1 - Next() keeps the argument above zero, so the logarithm is
        // finite.
        t += -std::log(1.0 - random.Next()) / 6.0;
        const double length = 0.001 + 0.007 * random.Next();
        const double centre = 1500 + 4500 * random.Next();
        MixInto(crackles, Burst(length, centre, centre * 0.6, 0.6 + 2.4 * random.Next(), random), Samples(t));
    }
    // Now and then a deeper pop.
    for (double t = 0; t < render;)
    {
        // The same scheme at 0.7 a second, so about 1.4 s between pops on average.
        t += -std::log(1.0 - random.Next()) / 0.7;
        MixInto(crackles, Burst(0.012 + 0.01 * random.Next(), 600 + 500 * random.Next(), 500, 3.0, random), Samples(t));
    }
    // The time advances before the loop tests it, so a last burst can start or end past the render
    // and make the buffer grow; this cuts it back.
    crackles.resize(n);

    Signal mix(n, 0.0f);
    MixInto(mix, roar, 0, 1.0);
    MixInto(mix, hiss, 0, 1.0);
    MixInto(mix, crackles, 0, 0.5);
    // The plain reverb is enough here because it runs before the cross-fade, which joins the end
    // to the start with the tail already in the render.
    Reverb(mix, 0.2, 0.3, false);
    Signal loop = LoopCrossFade(mix, Samples(20.0));
    // Levelling waits until the loop is cut, since the cross-fade can change the peak.
    Normalize(loop, -3);
    return loop;
}

// --- Clock: tick at 0, tock at 1 s, exactly 2 s -----------------------------------------

void Beat(Signal& out, size_t at, double noiseCentre, double noiseWidth, double body, double gainDb, Random& random)
{
    Signal click = PinkNoise(Samples(0.012), random);
    for (size_t i = 0; i < click.size(); ++i)
        click[i] *= static_cast<float>(std::exp(-5.0 * static_cast<double>(i) / static_cast<double>(click.size())));
    BandPass(click, noiseCentre, noiseWidth);
    // A sine starting at zero and decaying with a 10 ms time constant is down to exp(-5), under 1
    // percent, after 50 ms, so neither end clicks.
    Signal wood(Samples(0.05));
    for (size_t i = 0; i < wood.size(); ++i)
    {
        const double t = static_cast<double>(i) / kDspRate;
        wood[i] = static_cast<float>(0.5 * std::sin(2 * kPi * body * t) * std::exp(-t / 0.01));
    }
    // One gain scales click and wood together and keeps their balance; the tock's -2 dB is a
    // factor of about 0.79.
    const double gain = std::pow(10.0, gainDb / 20);
    MixInto(out, click, at, 4.0 * gain);
    MixInto(out, wood, at, gain);
}

Signal ClockTicking()
{
    Random random(1150);
    Signal s(Samples(2.0), 0.0f);
    Beat(s, 0, 3200, 600, 1150, 0, random);
    Beat(s, Samples(1.0), 2300, 900, 900, -2, random);
    // Both beats fit in 2 s as written, but the length has to be exact before the circular reverb
    // wraps its tail at the buffer's end.
    s.resize(Samples(2.0));
    // The case's resonance wraps round the loop's end.
    Reverb(s, 0.1, 0.1, true);
    Normalize(s, -3);
    return s;
}

// --- Clock bell: three deep strokes ----------------------------------------------------------

Signal Stroke(Random& random)
{
    // Multiples of 392 Hz, from 196 Hz to about 1595 Hz. Levels pair with them by position and the
    // count comes from this array, so both need the same number of entries.
    const double ratios[] = {0.5, 1, 1.19, 1.5, 2, 2.5, 3, 4.07};
    const double levels[] = {0.9, 1, 0.6, 0.5, 0.45, 0.3, 0.25, 0.2};
    const size_t count = sizeof(ratios) / sizeof(ratios[0]);
    Signal s(Samples(8.0), 0.0f);
    for (size_t p = 0; p < count; ++p)
    {
        // The low partials ring for 4 s, the highest for 0.6 s.
        const double decay = 4.0 - 3.4 * static_cast<double>(p) / static_cast<double>(count - 1);
        const double f = 392.0 * ratios[p];
        for (size_t i = 0; i < s.size(); ++i)
        {
            const double t = static_cast<double>(i) / kDspRate;
            // As exp(-2.3) is about 0.1, a partial is down to a tenth of its level after decay
            // seconds.
            s[i] += static_cast<float>(levels[p] * std::sin(2 * kPi * f * t) * std::exp(-t / decay * 2.3));
        }
    }
    // A 20 ms noise burst marks the strike. It takes fresh draws, so the three strokes are not
    // identical.
    MixInto(s, Burst(0.02, 3000, 2500, 1.5, random), 0);
    return s;
}

Signal ClockBell()
{
    Random random(392);
    Signal s(Samples(10.5), 0.0f);
    for (double at : {0.0, 2.6, 5.2})
        MixInto(s, Stroke(random), Samples(at), 0.5);
    // The stroke at 5.2 s lasts 8 s and makes the buffer grow to 13.2 s, so it is cut back here.
    s.resize(Samples(10.5));
    Reverb(s, 0.5, 0.5, false);
    // The last stroke is still ringing at the cut, and the reverb adds to it, so the fade must
    // follow both to end in silence.
    Fade(s, 0, 0.5);
    Normalize(s, -3);
    return s;
}

// --- Crow: two harsh caws ---------------------------------------------------------------------

Signal Caw(double seconds, double cents)
{
    // 1200 cents make an octave: -80 gives a factor of about 0.955, so the second caw glides from
    // about 668 to 516 Hz instead of 700 to 540.
    const double shift = std::pow(2.0, cents / 1200.0);
    Signal s(Samples(seconds));
    double phase = 0;
    for (size_t i = 0; i < s.size(); ++i)
    {
        const double t = static_cast<double>(i) / static_cast<double>(s.size());
        // The phase is summed sample by sample because the pitch glides; multiplying the current
        // frequency by the time would bend the glide.
        phase += (700.0 + (540.0 - 700.0) * t) * shift / kDspRate;
        s[i] = static_cast<float>(2.0 * (phase - std::floor(phase)) - 1.0);
    }
    // The order matters: the tremolo varies how hard the overdrive is pushed, the band-pass then
    // trims the harmonics that adds, and the fade comes last so that the filtered ends still reach
    // zero.
    Tremolo(s, 60, 0.8);
    Overdrive(s, 15);
    BandPass(s, 1400, 900);
    Fade(s, 0.02, 0.12);
    return s;
}

Signal Crow()
{
    Signal s(Samples(1.2), 0.0f);
    MixInto(s, Caw(0.30, 0), 0);
    // The second caw ends at 0.8 s, which leaves 0.4 s for the reverb tail.
    MixInto(s, Caw(0.35, -80), Samples(0.45));
    s.resize(Samples(1.2));
    Reverb(s, 0.15, 0.2, false);
    Normalize(s, -3);
    return s;
}

// --- Music: 72 bars at 60 beats a minute, D minor to F major ------------------------------

struct Chord
{
    int root; // MIDI note of the root in the bass octave
    bool minor;
};

// Sound added with wrap-round, so that the track loops without a seam.
void MixWrapped(Signal& dst, const Signal& src, size_t offset, double gain)
{
    // Unlike MixInto this never grows the buffer, which must not be empty. A note running past the
    // end carries on at the start, where a repeat of the track would have it ringing.
    for (size_t i = 0; i < src.size(); ++i)
        dst[(offset + i) % dst.size()] += static_cast<float>(src[i] * gain);
}

Signal MusicBoxNote(double note)
{
    Signal s(Samples(1.6));
    const double f = MidiToHz(note);
    for (size_t i = 0; i < s.size(); ++i)
    {
        const double t = static_cast<double>(i) / kDspRate;
        // A 2 ms ramp softens the onset. The two upper partials then decay faster than the
        // fundamental, so the note starts bright and turns plain.
        const double attack = std::min(1.0, t / 0.002);
        s[i] = static_cast<float>(attack * (std::sin(2 * kPi * f * t) * std::exp(-t / 0.55) +
                                            0.25 * std::sin(2 * kPi * f * 3.98 * t) * std::exp(-t / 0.12) +
                                            0.1 * std::sin(2 * kPi * f * 2.01 * t) * std::exp(-t / 0.3)));
    }
    return s;
}

Signal PadNote(double note, double seconds, double detuneCents)
{
    // The extra 0.8 s is the release. It overlaps the next chord's equally long fade-in: 0.4 s
    // after the change both envelopes are at 0.5, so the pad does not dip between chords.
    Signal s(Samples(seconds + 0.8), 0.0f);
    for (double cents : {-detuneCents, 0.0, detuneCents})
    {
        // A hundred cents make one note, so 7 cents shift the pitch by 0.07.
        const double f = MidiToHz(note + cents / 100.0);
        double phase = cents * 0.01; // the three voices start apart
        for (size_t i = 0; i < s.size(); ++i)
        {
            phase += f / kDspRate;
            // Subtracting the floor gives a fraction from 0 up to 1 even for the voice whose phase
            // starts negative. Dividing by 3 keeps the sum of the three sawtooths within -1 to 1.
            s[i] += static_cast<float>((2.0 * (phase - std::floor(phase)) - 1.0) / 3.0);
        }
    }
    for (size_t i = 0; i < s.size(); ++i)
    {
        const double t = static_cast<double>(i) / kDspRate;
        const double env = std::min(1.0, t / 0.8) * std::min(1.0, std::max(0.0, (seconds + 0.8 - t) / 0.8));
        s[i] *= static_cast<float>(env);
    }
    return s;
}

Signal BassNote(double note, double seconds)
{
    Signal s(Samples(seconds));
    const double f = MidiToHz(note);
    for (size_t i = 0; i < s.size(); ++i)
    {
        const double t = static_cast<double>(i) / kDspRate;
        const double x = f * t - std::floor(f * t);
        // The triangle is 1 at x = 0 and -1 at x = 0.5, so it starts at its peak; the 10 ms attack
        // below keeps that from clicking, and the last 50 ms fade to zero.
        const double triangle = 4.0 * std::fabs(x - 0.5) - 1.0;
        s[i] = static_cast<float>(triangle * std::min(1.0, t / 0.01) * std::exp(-t / 1.2) *
                                  std::min(1.0, (seconds - t) / 0.05));
    }
    return s;
}

Signal Music()
{
    const int D = 38, F = 41, G = 43, A = 45, Bb = 46, C = 48;
    // Two bars (4 s) a chord: eighteen in D minor, then eighteen moving to
    // F major and back towards D minor for the loop.
    const Chord chords[] = {
        {D, true},   {Bb, false}, {G, true},  {A, false}, {D, true}, {F, false},  {C, false},  {A, false},
        {D, true},   {Bb, false}, {F, false}, {C, false}, {G, true}, {D, true},   {Bb, false}, {A, false},
        {D, true},   {A, false},  {F, false}, {C, false}, {D, true}, {Bb, false}, {F, false},  {A, true},
        {Bb, false}, {C, false},  {F, false}, {D, true},  {G, true}, {C, false},  {F, false},  {Bb, false},
        {G, true},   {C, false},  {G, true},  {A, false},
    };
    const size_t chordCount = sizeof(chords) / sizeof(chords[0]);
    // The bar length of 2 s and the step of 0.5 s below are written out to fill this time (2 bars,
    // 8 steps), so all three have to change together. With 36 chords the track lasts 144 s.
    const double chordSeconds = 4.0;
    const size_t n = Samples(chordSeconds * static_cast<double>(chordCount));
    Signal left(n, 0.0f), right(n, 0.0f);
    Signal padLeft(n, 0.0f), padRight(n, 0.0f);
    Random random(62);
    // Starting at 0 means that a first draw of 0 is moved on to 1.
    int previous = 0;
    for (size_t c = 0; c < chordCount; ++c)
    {
        const Chord& chord = chords[c];
        const int third = chord.minor ? 3 : 4;
        const int tones[] = {0, third, 7};
        const size_t start = Samples(chordSeconds * static_cast<double>(c));
        for (int tone : tones)
        {
            // Pad notes sit an octave above the bass root: D minor gives 50, 53 and 57. The
            // channels use different detuning, 7 and 9 cents, so their pads are not identical.
            const double note = chord.root + 12 + tone;
            MixWrapped(padLeft, PadNote(note, chordSeconds, 7), start, 0.12);
            MixWrapped(padRight, PadNote(note, chordSeconds, 9), start, 0.12);
        }
        for (int bar = 0; bar < 2; ++bar)
        {
            // The first bar plays the root itself and the second the octave above: for D, 38 then
            // 50.
            const Signal bass = BassNote(chord.root - (bar ? 0 : 12) + 12, 2.0);
            const size_t at = start + Samples(2.0 * bar);
            MixWrapped(left, bass, at, 0.35);
            MixWrapped(right, bass, at, 0.35);
        }
        // Eight music-box notes a chord, walking over its tones two octaves up.
        for (int step = 0; step < 8; ++step)
        {
            // Next() stays below 1, so the choice is 0 to 5. A repeat of the last choice moves on
            // by one, with 5 going to 0, and this holds even if that last note was left out as a
            // breath.
            int choice = static_cast<int>(random.Next() * 6.0);
            if (choice == previous)
                choice = (choice + 1) % 6;
            previous = choice;
            // Choices 0 to 2 take a chord tone and 3 to 5 the same tones an octave higher: in D
            // minor, choice 4 is 38 + 36 + 3 + 12 = 89.
            const int note = chord.root + 36 + tones[choice % 3] + (choice >= 3 ? 12 : 0);
            // The second draw happens on steps 3 and 7 alone, because the step is tested first;
            // swapping the tests would change all later notes.
            if (step % 4 == 3 && random.Next() < 0.4)
                continue; // a breath now and then
            // Higher notes lean right, lower ones left.
            const double pan = std::min(1.0, std::max(0.0, (note - 74) / 24.0));
            const Signal box = MusicBoxNote(note);
            const size_t at = start + Samples(0.5 * step);
            // Square roots keep the two channels' combined power the same at any pan. Note 89 has
            // pan 0.625, giving about 0.13 left and 0.17 right.
            MixWrapped(left, box, at, 0.22 * std::sqrt(1 - pan));
            MixWrapped(right, box, at, 0.22 * std::sqrt(pan));
        }
    }
    // The pads have their own buffers up to here so that this filter does not dull the bass and
    // music-box notes.
    LowPass(padLeft, 900);
    LowPass(padRight, 900);
    MixInto(left, padLeft, 0, 1.0);
    MixInto(right, padRight, 0, 1.0);
    // Circular reverb continues the wrap-round of the notes. The slightly different room sizes
    // give left and right tails that decay at different rates.
    Reverb(left, 0.35, 0.7, true);
    Reverb(right, 0.35, 0.72, true);

    Signal stereo(2 * n);
    for (size_t i = 0; i < n; ++i)
    {
        stereo[2 * i] = left[i];
        stereo[2 * i + 1] = right[i];
    }
    // Levelling the interleaved buffer applies one gain to both channels and so preserves the
    // panning.
    Normalize(stereo, -3);
    return stereo;
}
} // namespace

// Names must match exactly. An unknown name returns false with the samples untouched, though
// channels has already been set to 1. With 2 channels the samples are interleaved left, right, so
// the vector holds twice as many values as there are frames.
bool Make(const std::string& name, Signal& samples, int& channels)
{
    channels = 1;
    if (name == "fireplace")
        samples = Fireplace();
    else if (name == "clockticking")
        samples = ClockTicking();
    else if (name == "clockbell")
        samples = ClockBell();
    else if (name == "crow")
        samples = Crow();
    else if (name == "music")
    {
        samples = Music();
        channels = 2;
    }
    else
        return false;
    return true;
}
} // namespace SceneSounds
