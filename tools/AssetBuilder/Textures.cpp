// The room's texture images, drawn from seeded noise: wood, plaster, stone,
// fabrics, metals, the clock dial, candle flames and the window glass.
#include "Textures.h"
#include "ImageFiles.h"

namespace Assets
{
namespace
{
Rgba C(float r, float g, float b, float a = 1)
{
    return {r, g, b, a};
}

// Encodes to DDS here, so the content stores finished file bytes next to the pixel size. Opaque
// images go in as Dxt1, images with graded alpha as Dxt5, and normal maps as A8R8G8B8, because
// block compression would put visible steps into the normals.
void Add(CContent& content, const std::string& name, const CImage& image, DdsFormat format)
{
    content.AddImage(name, {MakeDds(image, format), image.Width(), image.Height()});
}

// Planks along u with grain; height is the grooves between planks.
CImage Planks(int size, int planks, Rgba light, Rgba dark, uint32_t seed, CImage* height)
{
    CImage image(size, size);
    // The height map is optional; when asked for, it replaces whatever image the caller's pointer
    // held.
    if (height)
        *height = CImage(size, size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
        {
            // Sampling at pixel centres keeps v below 1, so the plank number stays below planks:
            // the last row of 512 with 8 planks gives 7.99, plank 7.
            const float u = (x + 0.5f) / size, v = (y + 0.5f) / size;
            const int plank = int(v * planks);
            const float inPlank = v * planks - plank;
            // A shift of its own for each plank, so that streaks do not run on across a groove.
            const float shift = HashFloat(uint32_t(plank), seed);
            // Streaks along the plank, wavering a little.
            const float grain = TileFbm2(std::fmod(u + shift, 1.0f), v, 2, planks * 6, 4, seed + uint32_t(plank) * 7);
            // Seven half waves, or 3.5 light and dark cycles, cross a plank; the grain term bends
            // them so they don't look ruled.
            const float rings = 0.5f + 0.5f * std::sin((inPlank * 7.0f + grain * 5.0f) * kPi);
            const float tone = 0.75f + 0.25f * HashFloat(uint32_t(plank), seed + 1);
            Rgba c = Mix(dark, light, Clamp01(0.35f + 0.45f * rings * tone + 0.2f * grain));
            // Falls to 0 at both edges of a plank and is 1 from 5% inward. With 512 pixels and 8
            // planks that is about 3 of a plank's 64 pixels on each side.
            const float groove = Smooth(0.0f, 0.05f, inPlank) * Smooth(0.0f, 0.05f, 1.0f - inPlank);
            c = Scale(c, 0.55f + 0.45f * groove);
            image.At(x, y) = c;
            // Heights travel in the red channel. A groove bottom lies at 0.56 to 0.7 and the
            // middle of a plank at 0.86 to 1, so the grooves dominate the relief and the rings add
            // a little.
            if (height)
                height->At(x, y) = C(0.3f * groove + 0.7f * (0.8f + 0.2f * rings), 0, 0);
        }
    return image;
}

// Blends from a to b by tiling noise. The result depends on nothing but the arguments, so an
// unchanged seed gives the same picture on each build.
CImage Noisy(int size, Rgba a, Rgba b, int period, uint32_t seed)
{
    CImage image(size, size);
    image.Fill([&](float u, float v) { return Mix(a, b, TileFbm(u, v, period, 5, seed)); });
    return image;
}

// Turns a colour image into the red-channel height that NormalsFromHeight is given. The weights
// add up to 1, so black gives 0 and white gives 1.
CImage HeightOf(const CImage& image)
{
    CImage h(image.Width(), image.Height());
    for (int y = 0; y < h.Height(); ++y)
        for (int x = 0; x < h.Width(); ++x)
        {
            const Rgba& c = image.At(x, y);
            h.At(x, y) = C(0.3f * c.r + 0.59f * c.g + 0.11f * c.b, 0, 0);
        }
    return h;
}
} // namespace

// The animation loops because both sine terms use whole multiples of phase: frame == frames would
// equal frame 0. With 8 frames a step is 45 degrees. frames must be above zero.
CImage FlameFrame(int frame, int frames)
{
    CImage image(32, 64);
    const float phase = 2 * kPi * frame / frames;
    image.Fill([&](float u, float v) {
        // v = 0 at the top of the image; the wick is at the bottom.
        const float h = 1.0f - v;
        // Multiplying by h pins the foot to the wick and lets the tip swing by up to 0.06 of the
        // image width.
        const float sway = 0.06f * std::sin(phase + h * 4.0f) * h;
        // Half the flame's width at this height: zero at the foot and the tip, and widest at h =
        // 1/3 with about 0.21 of the image. Flicker and sway added, it still stays clear of the
        // side edges.
        const float width = 0.32f * std::sqrt(std::max(0.0f, h * 1.15f)) * (1.0f - h) * 1.6f *
                            (1.0f + 0.08f * std::sin(phase * 2 + 1.3f));
        const float dx = std::fabs(u - 0.5f - sway);
        // 1 on the centre line and 0 at the rim; the test avoids dividing by a zero width at the
        // tip.
        const float core = width > 0 ? Clamp01(1.0f - dx / width) : 0.0f;
        const float alpha = Smooth(0.0f, 0.35f, core) * Smooth(0.0f, 0.1f, h) * Smooth(0.0f, 0.15f, 1.0f - h);
        const Rgba hot = C(1.0f, 0.95f, 0.75f), warm = C(1.0f, 0.55f, 0.12f);
        Rgba c = Mix(warm, hot, Clamp01(core * 1.4f - h * 0.5f));
        // The weight reaches 1 exactly at h = 0.18, so the blue meets the flame colour without a
        // line; at 0.09 it is half and half.
        if (h < 0.18f) // the blue foot of a candle flame
            c = Mix(C(0.35f, 0.45f, 1.0f), c, h / 0.18f);
        // Set last, since the blends above work on colours whose alpha is 1.
        c.a = alpha;
        return c;
    });
    return image;
}

void AddRoomImages(CContent& content)
{
    // One height image serves three Planks calls, and each call overwrites it. A bump map must
    // therefore be made before the next Planks call.
    CImage height;
    // Floor boards, table top and the darker furniture wood.
    CImage floor = Planks(512, 8, C(0.55f, 0.36f, 0.2f), C(0.25f, 0.14f, 0.07f), 11, &height);
    Add(content, "Wood_floor.dds", floor, DdsFormat::Dxt1);
    Add(content, "Wood_floor_bump.dds", NormalsFromHeight(height.Half(), 4.0f), DdsFormat::A8R8G8B8);
    CImage table = Planks(512, 4, C(0.5f, 0.3f, 0.16f), C(0.22f, 0.11f, 0.05f), 23, &height);
    Add(content, "Wood_table.dds", table, DdsFormat::Dxt1);
    Add(content, "Wood_table_bump.dds", NormalsFromHeight(height.Half(), 3.0f), DdsFormat::A8R8G8B8);
    CImage dark = Planks(256, 2, C(0.33f, 0.19f, 0.1f), C(0.14f, 0.07f, 0.04f), 37, &height);
    Add(content, "Wood_dark.dds", dark, DdsFormat::Dxt1);
    Add(content, "Wood_dark_bump.dds", NormalsFromHeight(height, 2.0f), DdsFormat::A8R8G8B8);

    // Lime plaster and the ceiling.
    Add(content, "Plaster.dds", Noisy(256, C(0.78f, 0.72f, 0.62f), C(0.9f, 0.86f, 0.76f), 4, 41), DdsFormat::Dxt1);

    // Stone blocks in courses.
    CImage stone(256, 256), stoneHeight(256, 256);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
        {
            const float u = (x + 0.5f) / 256, v = (y + 0.5f) / 256;
            const int course = int(v * 4);
            // Odd courses move by half a block, so cu runs to 2.5 there. At u = 0.9 in course 1 it
            // is 2.3: block 2, the other half of block 0 across the tile's edge.
            const float cu = u * 2 + (course % 2) * 0.5f;
            const int block = int(cu);
            const float bu = cu - block, bv = v * 4 - course;
            // 0 in the mortar, 1 on the stone. A block is 128 by 64 pixels, so 6% across and 10%
            // down both make joints of about 7 pixels.
            const float joint = Smooth(0.0f, 0.06f, bu) * Smooth(0.0f, 0.06f, 1 - bu) * Smooth(0.0f, 0.1f, bv) *
                                Smooth(0.0f, 0.1f, 1 - bv);
            const float n = TileFbm(u, v, 8, 4, 53);
            // block % 2 gives the two halves of a block cut by the tile's edge the same tint.
            const float tint = HashFloat(uint32_t(block % 2), uint32_t(course), 59);
            Rgba c = Mix(C(0.42f, 0.38f, 0.34f), C(0.62f, 0.57f, 0.5f), Clamp01(0.3f * tint + 0.7f * n));
            stone.At(x, y) = Mix(C(0.25f, 0.23f, 0.21f), c, joint);
            stoneHeight.At(x, y) = C(joint * (0.7f + 0.3f * n), 0, 0);
        }
    Add(content, "Stone.dds", stone, DdsFormat::Dxt1);
    Add(content, "Stone_bump.dds", NormalsFromHeight(stoneHeight, 6.0f), DdsFormat::A8R8G8B8);

    // Velvet curtains: vertical folds.
    CImage curtain(128, 128);
    curtain.Fill([](float u, float v) {
        // Six whole folds fit the width, so the left and right edges meet when the texture
        // repeats.
        const float fold = 0.5f + 0.5f * std::sin(u * 2 * kPi * 6);
        return Scale(C(0.5f, 0.07f, 0.08f), 0.55f + 0.45f * fold + 0.05f * TileNoise(u, v, 16, 61));
    });
    Add(content, "Curtain.dds", curtain, DdsFormat::Dxt1);

    // The rug: a border and a diamond field.
    CImage rug(256, 256);
    rug.Fill([](float u, float v) {
        const float border = std::min(std::min(u, 1 - u), std::min(v, 1 - v));
        // The sum of the distances from the middle of one of 4 x 4 cells: 0 at the centre, 1 at
        // the corners. Lines of equal sum are diamonds, and 0.3 is about 19 of a cell's 64 pixels.
        const float diamond = std::fabs(std::fmod(u * 4, 1.0f) - 0.5f) + std::fabs(std::fmod(v * 4, 1.0f) - 0.5f);
        Rgba c = diamond < 0.3f ? C(0.55f, 0.38f, 0.12f) : C(0.32f, 0.08f, 0.07f);
        // Tested after the diamonds so that the border covers those it cuts.
        if (border < 0.08f)
            c = C(0.12f, 0.16f, 0.3f);
        return Scale(c, 0.6f + 0.15f * TileNoise(u, v, 64, 67));
    });
    Add(content, "Rug.dds", rug, DdsFormat::Dxt1);

    // Book spines in rows.
    CImage books(256, 256);
    books.Fill([](float u, float v) {
        const int shelf = int(v * 4);
        // The offset differs by shelf, so the book edges don't line up from row to row. A book is
        // about 11 pixels wide.
        const int book = int(u * 24 + HashFloat(uint32_t(shelf), 71) * 3);
        const float h = HashFloat(uint32_t(book), uint32_t(shelf), 73);
        const Rgba palette[5] = {C(0.4f, 0.1f, 0.08f), C(0.1f, 0.2f, 0.12f), C(0.12f, 0.13f, 0.28f),
                                 C(0.45f, 0.35f, 0.2f), C(0.2f, 0.1f, 0.05f)};
        Rgba c = palette[Hash(uint32_t(book), uint32_t(shelf), 79) % 5];
        const float top = 0.15f + 0.2f * h;
        // v runs downward, so this darkens the gap above the book.
        if (v * 4 - shelf < top)
            c = C(0.05f, 0.03f, 0.02f);
        const float band = std::fabs(v * 4 - shelf - 0.7f);
        if (band < 0.03f)
            c = C(0.7f, 0.55f, 0.2f);
        return c;
    });
    Add(content, "Books.dds", books, DdsFormat::Dxt1);

    // Metals, wax, gold, iron.
    Add(content, "Brass.dds", Noisy(128, C(0.55f, 0.4f, 0.15f), C(0.85f, 0.7f, 0.35f), 8, 83), DdsFormat::Dxt1);
    // Height comes from separate black-to-white noise, not from the colour image, so the dents do
    // not follow the colour spots.
    Add(content, "Brass_bump.dds", NormalsFromHeight(HeightOf(Noisy(64, C(0, 0, 0), C(1, 1, 1), 8, 89)), 0.5f),
        DdsFormat::A8R8G8B8);
    Add(content, "Glass_ball.dds", Noisy(64, C(0.75f, 0.75f, 0.8f), C(1, 1, 1), 4, 97), DdsFormat::Dxt1);
    Add(content, "Glass_ball_bump.dds", NormalsFromHeight(HeightOf(Noisy(64, C(0, 0, 0), C(1, 1, 1), 4, 101)), 0.3f),
        DdsFormat::A8R8G8B8);
    Add(content, "Wax.dds", Noisy(64, C(0.86f, 0.8f, 0.66f), C(0.95f, 0.92f, 0.82f), 4, 103), DdsFormat::Dxt1);
    Add(content, "Gold.dds", Noisy(64, C(0.6f, 0.45f, 0.12f), C(0.95f, 0.82f, 0.4f), 8, 107), DdsFormat::Dxt1);
    Add(content, "Iron.dds", Noisy(64, C(0.05f, 0.05f, 0.06f), C(0.16f, 0.15f, 0.15f), 8, 109), DdsFormat::Dxt1);

    // Pumpkin skin: ribs along u (the lathe's angle).
    CImage pumpkin(256, 128), pumpkinHeight(256, 128);
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 256; ++x)
        {
            const float u = (x + 0.5f) / 256, v = (y + 0.5f) / 128;
            // Ten whole ribs, so the skin closes where u = 1 meets u = 0.
            const float rib = 0.5f + 0.5f * std::cos(u * 2 * kPi * 10);
            const float n = TileFbm(u, v, 8, 3, 113);
            pumpkin.At(x, y) = Mix(C(0.55f, 0.22f, 0.02f), C(0.95f, 0.5f, 0.08f), Clamp01(0.3f + 0.5f * rib + 0.2f * n));
            pumpkinHeight.At(x, y) = C(rib, 0, 0);
        }
    Add(content, "Pumpkin.dds", pumpkin, DdsFormat::Dxt1);
    Add(content, "Pumpkin_bump.dds", NormalsFromHeight(pumpkinHeight, 3.0f), DdsFormat::A8R8G8B8);
    Add(content, "Pumpkin_face.dds", Noisy(64, C(1.0f, 0.55f, 0.1f), C(1.0f, 0.85f, 0.4f), 4, 127), DdsFormat::Dxt1);

    // Raven feathers and cat fur.
    CImage feathers(128, 128);
    feathers.Fill([](float u, float v) {
        // Slanted lines: 12 cycles across and 3 down, whole numbers so that the pattern tiles both
        // ways.
        const float barb = 0.5f + 0.5f * std::sin((u * 24 + v * 6) * kPi);
        return Mix(C(0.02f, 0.02f, 0.03f), C(0.12f, 0.13f, 0.18f), Clamp01(barb * 0.6f + 0.4f * TileNoise(u, v, 16, 131)));
    });
    Add(content, "Feathers.dds", feathers, DdsFormat::Dxt1);
    CImage fur(128, 128);
    fur.Fill([](float u, float v) {
        const float stripe = 0.5f + 0.5f * std::sin((u * 10 + TileNoise(u, v, 4, 137) * 2) * kPi);
        return Mix(C(0.35f, 0.2f, 0.08f), C(0.78f, 0.5f, 0.22f), Clamp01(0.3f + 0.5f * stripe + 0.2f * TileNoise(u, v, 64, 139)));
    });
    Add(content, "Fur.dds", fur, DdsFormat::Dxt1);

    // The clock dial: cream face, a chapter ring and twelve hour marks
    // (12 at the top of the image).
    CImage dial(256, 256);
    dial.Fill([](float u, float v) {
        // Moves the origin to the centre with y upward; r = 1 then touches the middle of each
        // image edge.
        const float x = u * 2 - 1, y = 1 - v * 2;
        const float r = std::sqrt(x * x + y * y);
        Rgba c = Mix(C(0.85f, 0.8f, 0.65f), C(0.95f, 0.92f, 0.8f), TileNoise(u, v, 8, 149));
        // Returns at once, so the rim and the corners beyond it take none of the marks below.
        if (r > 0.96f)
            return C(0.55f, 0.42f, 0.15f);
        if (std::fabs(r - 0.78f) < 0.01f || std::fabs(r - 0.92f) < 0.01f)
            c = C(0.1f, 0.08f, 0.06f);
        const float angle = std::atan2(x, y); // 0 at 12, clockwise
        // Runs from -6 to 6. Nine o'clock gives -3, and rounding finds the nearest mark on the
        // negative side too.
        const float hour = angle / (2 * kPi) * 12;
        // Multiplying the angle by r gives a length along the arc, so marks keep the same width
        // from end to end instead of spreading like wedges.
        const float toMark = std::fabs(hour - std::round(hour)) * (2 * kPi / 12) * r;
        if (r > 0.8f && r < 0.9f && toMark < 0.025f)
            c = C(0.1f, 0.08f, 0.06f);
        const float minute = angle / (2 * kPi) * 60;
        if (r > 0.78f && r < 0.92f && std::fabs(minute - std::round(minute)) * (2 * kPi / 60) * r < 0.006f)
            c = C(0.15f, 0.12f, 0.1f);
        if (r < 0.05f)
            c = C(0.1f, 0.08f, 0.06f);
        return c;
    });
    Add(content, "Clock_dial.dds", dial, DdsFormat::Dxt1);

    // Logs and embers.
    CImage bark(128, 128);
    bark.Fill([](float u, float v) {
        const float ridge = 0.5f + 0.5f * std::sin((v * 20 + TileNoise(u, v, 4, 151) * 3) * kPi);
        return Mix(C(0.08f, 0.05f, 0.03f), C(0.3f, 0.2f, 0.12f), ridge * 0.7f + 0.3f * TileNoise(u, v, 32, 157));
    });
    Add(content, "Logs.dds", bark, DdsFormat::Dxt1);
    CImage embers(128, 128);
    embers.Fill([](float u, float v) {
        const float n = TileFbm(u, v, 8, 4, 163);
        // Noise below 0.35 stays dark and above 0.75 glows fully, which leaves separate glowing
        // spots.
        return Mix(C(0.15f, 0.02f, 0.0f), C(1.0f, 0.55f, 0.1f), Smooth(0.35f, 0.75f, n));
    });
    Add(content, "Embers.dds", embers, DdsFormat::Dxt1);

    // Window glass: mostly clear, a little frost toward the edges.
    CImage glass(128, 128);
    glass.Fill([](float u, float v) {
        const float edge = std::min(std::min(u, 1 - u), std::min(v, 1 - v));
        // Frost ends 1/8 of the image, or 16 pixels, from the edge. Alpha rises from 0.12 in the
        // clear part to at most about 0.67.
        const float frost = Clamp01(1.0f - edge * 8.0f) * (0.5f + 0.5f * TileFbm(u, v, 8, 4, 167));
        return C(0.75f + 0.2f * frost, 0.85f + 0.1f * frost, 0.95f, 0.12f + 0.55f * frost);
    });
    Add(content, "Window_glass.dds", glass, DdsFormat::Dxt5);

    for (int f = 0; f < kFlameFrames; ++f)
        Add(content, FlameImageName(f), FlameFrame(f, kFlameFrames), DdsFormat::Dxt5);
}

// No zero padding: frame 0 is "Flame_0.dds". Materials refer to the images by this text, so build
// the names here and not by hand.
std::string FlameImageName(int frame)
{
    return "Flame_" + std::to_string(frame) + ".dds";
}
} // namespace Assets
