// The night sky (the skybox packs in three face sizes), the blurred cube
// map of the room, the loading-screen logo and the program icon.
#include "Sky.h"
#include "ImageFiles.h"

#include <algorithm>
#include <thread>

namespace Assets
{
namespace
{
// Normalised so that its dot product with a unit direction is directly the cosine of the angle
// between them, which SkyBase relies on.
const Vec3 kMoon = Normalize(Vec3{0.25f, 1.0f, 0.42f});

struct Star
{
    Vec3 dir;
    float brightness;
    Rgba tint;
};

// Picks directions by rejection: points outside the unit sphere are thrown away, since normalising
// every point of the cube would crowd stars towards its corners. The fixed seed gives each face
// size the same stars.
std::vector<Star> Stars()
{
    std::vector<Star> stars;
    CRandom random(2027);
    while (stars.size() < 5000)
    {
        const Vec3 d = {random.Range(-1, 1), random.Range(-1, 1), random.Range(-1, 1)};
        const float l = Length(d);
        // Both numbers are drawn before the rejection test, so a rejected point uses them up too.
        // Moving these lines below it would change every later star.
        const float b = random.Uniform();
        const float t = random.Uniform();
        // The lower bound also keeps the division by l away from zero.
        if (l > 1 || l < 0.1f)
            continue;
        // Cubing b makes most stars dim: b = 0.5 gives a brightness of 0.34, while only b near 1
        // approaches 1.
        stars.push_back({d * (1.0f / l), 0.25f + 0.75f * b * b * b, Mix(Rgba{0.75f, 0.82f, 1.0f, 1}, Rgba{1.0f, 0.9f, 0.75f, 1}, t)});
    }
    return stars;
}

// Colour of the sky without stars in direction d, which must be of unit length, with z as the
// height.
Rgba SkyBase(Vec3 d)
{
    const float up = d.z;
    Rgba c;
    // Below the horizon the darkest tone is reached at z = -0.25. Above it the 0.6 power darkens
    // quickly at first: z = 0.1 is already a quarter of the way to the zenith colour.
    if (up < 0)
        c = Mix(Rgba{0.05f, 0.06f, 0.1f, 1}, Rgba{0.02f, 0.02f, 0.035f, 1}, Clamp01(-up * 4));
    else
        c = Mix(Rgba{0.07f, 0.09f, 0.17f, 1}, Rgba{0.008f, 0.012f, 0.04f, 1}, std::pow(Clamp01(up), 0.6f));
    const float cosine = Dot(d, kMoon);
    // Beyond about 75 degrees from the moon its glow is below one 8-bit step.
    if (cosine < 0.25f)
        return c;
    // Rounding can push the cosine slightly past 1, where acos would return NaN.
    const float angle = std::acos(std::min(1.0f, std::max(-1.0f, cosine)));
    // A tight halo plus a wide, faint one. At 0.2 radians the tight one has fallen from 0.35 to
    // about 0.05, and the wide one only from 0.08 to 0.07.
    const float glow = 0.35f * std::exp(-angle * angle / 0.02f) + 0.08f * std::exp(-angle * angle / 0.25f);
    c = {c.r + glow * 0.7f, c.g + glow * 0.78f, c.b + glow, 1};
    if (angle < 0.022f)
    {
        // The disc, with a few darker seas and a soft limb.
        const float edge = Smooth(0.022f, 0.019f, angle);
        // The moon lies mostly along y, so x and z are the coordinates that vary across its disc.
        const float sea = TileNoise(d.x * 40 + 0.5f, d.z * 40 + 0.5f, 64, 7) > 0.6f ? 0.85f : 1.0f;
        c = Mix(c, Rgba{0.97f * sea, 0.95f * sea, 0.86f * sea, 1}, edge);
    }
    return c;
}

struct Face
{
    Vec3 axis, right, up;
};

std::vector<Face> SkyFaces()
{
    const Vec3 axes[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    std::vector<Face> faces;
    for (const Vec3& a : axes)
    {
        // The z axis cannot serve as up for the top and bottom faces: it is parallel to their
        // axis, and the cross product would be zero.
        const Vec3 up = a.z > 0 ? Vec3{0, 1, 0} : a.z < 0 ? Vec3{0, -1, 0} : Vec3{0, 0, 1};
        faces.push_back({a, Normalize(Cross(a, up)), up});
    }
    return faces;
}

// Fills the background texel by texel, then projects each star onto the face and adds it on top.
CImage SkyFace(const Face& face, int size, const std::vector<Star>& stars)
{
    CImage image(size, size);
    for (int j = 0; j < size; ++j)
        for (int i = 0; i < size; ++i)
        {
            // Samples at texel centres, on a plane one unit from the eye. Rows run downwards, so v
            // is flipped to grow upwards.
            const float u = 2 * (i + 0.5f) / size - 1, v = 1 - 2 * (j + 0.5f) / size;
            image.At(i, j) = SkyBase(Normalize(face.axis + face.right * u + face.up * v));
        }
    // Stars as small splats, sized by the face resolution so that every
    // size shows the same sky.
    const float radius = std::max(0.6f, size / 1024.0f);
    for (const Star& s : stars)
    {
        const float along = Dot(s.dir, face.axis);
        // Drops stars behind or nearly beside the face before the division by along. None that
        // belongs here is lost, as directions within a face have along of at least 0.577.
        if (along <= 0.05f || s.dir.z < -0.05f)
            continue;
        const float u = Dot(s.dir, face.right) / along, v = Dot(s.dir, face.up) / along;
        if (std::fabs(u) > 1 || std::fabs(v) > 1)
            continue;
        // Inverse of the texel-centre mapping above: u = 0 on a 1024 face gives 511.5, midway
        // between the two central pixels.
        const float px = (u + 1) * 0.5f * size - 0.5f, py = (1 - v) * 0.5f * size - 0.5f;
        const float fade = Smooth(-0.05f, 0.15f, s.dir.z);
        for (int y = int(py) - 2; y <= int(py) + 3; ++y)
            for (int x = int(px) - 2; x <= int(px) + 3; ++x)
            {
                // Stars near a border have part of their splat outside the image.
                if (x < 0 || y < 0 || x >= size || y >= size)
                    continue;
                const float dx = (x - px) / radius, dy = (y - py) / radius;
                const float w = std::exp(-(dx * dx + dy * dy)) * s.brightness * fade;
                Rgba& c = image.At(x, y);
                c = {c.r + s.tint.r * w, c.g + s.tint.g * w, c.b + s.tint.b * w, 1};
            }
    }
    return image;
}
} // namespace

void BuildSkybox(CContent& c, int size)
{
    const std::vector<Star> stars = Stars();
    const std::vector<Face> faces = SkyFaces();
    const char* names[6] = {"px", "nx", "py", "ny", "pz", "nz"};
    // The faces are independent: draw and encode them side by side.
    std::vector<std::string> jpegs(6);
    // Each worker writes only its own element of the presized vector and just reads the stars and
    // faces, so no lock is needed. The index is captured by value because the loop changes it.
    std::vector<std::thread> workers;
    for (size_t f = 0; f < 6; ++f)
        workers.emplace_back([&, f] { jpegs[f] = MakeJpeg(SkyFace(faces[f], size, stars), 90); });
    // The workers hold references to locals, and the loop below reads their results, so all must
    // finish first.
    for (std::thread& worker : workers)
        worker.join();
    SceneObject& sky = c.AddObject("Skybox01");
    const float half = 1000000.0f;
    for (int f = 0; f < 6; ++f)
    {
        const std::string image = "Sky" + std::to_string(size) + "_" + names[f] + ".jpg";
        c.AddImage(image, {jpegs[size_t(f)], size, size});
        MaterialSpec& m = c.AddMaterial("Sky_" + std::string(names[f]));
        // With diffuse and ambient black and emissive white, scene lights leave the picture
        // unchanged.
        m.diffuse = {0, 0, 0, 1};
        m.ambient = {0, 0, 0, 1};
        m.emissive = {1, 1, 1, 1};
        m.twoSided = true;
        m.maps.push_back({"Diffuse", {image}, 0, 40});
        sky.meshes.emplace_back(m.name, false);
        CMesh& mesh = sky.meshes.back();
        const Face& face = faces[size_t(f)];
        const Vec3 bl = (face.axis - face.right - face.up) * half, br = (face.axis + face.right - face.up) * half,
                   tr = (face.axis + face.right + face.up) * half, tl = (face.axis - face.right + face.up) * half;
        // The corner order must match the texture coordinates below: bottom left is (0, 1),
        // because image rows start at the top.
        mesh.Quad(bl, br, tr, tl);
        // Texel centres at the edges meet the neighbouring face's (clamped).
        const float us[4] = {0, 1, 1, 0}, vs[4] = {1, 1, 0, 0};
        for (int k = 0; k < 4; ++k)
        {
            mesh.Vertices()[size_t(k)].u = us[k];
            mesh.Vertices()[size_t(k)].v = vs[k];
        }
    }
}

std::string BuildEnvironmentCube()
{
    const int size = 64;
    std::vector<CImage> faces;
    for (int f = 0; f < 6; ++f)
    {
        CImage image(size, size);
        for (int j = 0; j < size; ++j)
            for (int i = 0; i < size; ++i)
            {
                // Here t grows downwards with the rows, so the minus signs in the table do the
                // flipping.
                const float s = 2 * (i + 0.5f) / size - 1, t = 2 * (j + 0.5f) / size - 1;
                // Direct3D's cube face layout, read as scene directions.
                const Vec3 dirs[6] = {{1, -t, -s}, {-1, -t, s}, {s, 1, t}, {s, -1, -t}, {s, -t, 1}, {-s, -t, -1}};
                const Vec3 d = Normalize(dirs[f]);
                Rgba c = Mix(Rgba{0.22f, 0.16f, 0.11f, 1}, Rgba{0.3f, 0.26f, 0.2f, 1}, Smooth(-0.4f, 0.1f, d.z));
                c = Mix(c, Rgba{0.14f, 0.11f, 0.09f, 1}, Smooth(0.4f, 0.9f, d.z));
                // Clamping before the power keeps directions facing away from the fire from
                // subtracting light. Straight along -x the lobe is 0.59, adding 0.53 to red.
                const float fire = std::pow(std::max(0.0f, -d.x * 0.9f - d.z * 0.3f), 5.0f);
                // The two height ramps confine the bluish light to a band around mid-height on the
                // +y side; an even power without the clamp would mirror it to -y.
                const float windows = std::pow(std::max(0.0f, d.y), 4.0f) * Smooth(-0.3f, 0.2f, d.z) * Smooth(0.7f, 0.3f, d.z);
                const float candles = std::pow(std::max(0.0f, d.z), 3.0f);
                c = {c.r + 0.9f * fire + 0.05f * windows + 0.25f * candles,
                     c.g + 0.45f * fire + 0.08f * windows + 0.18f * candles,
                     c.b + 0.12f * fire + 0.2f * windows + 0.08f * candles, 1};
                image.At(i, j) = c;
            }
        faces.push_back(image);
    }
    return MakeCubeDds(faces, DdsFormat::Dxt1);
}

std::string BuildLogo()
{
    const int w = 512, h = 256;
    CImage logo(w, h);
    CRandom random(91);
    logo.Fill([](float u, float v) {
        Rgba c = Mix(Rgba{0.02f, 0.03f, 0.09f, 1}, Rgba{0.1f, 0.12f, 0.25f, 1}, v);
        // The picture is twice as wide as high, so doubling dx keeps the moon round: its 0.09
        // radius is about 23 pixels both ways.
        const float dx = (u - 0.78f) * 2, dy = v - 0.3f;
        const float r = std::sqrt(dx * dx + dy * dy);
        const float glow = 0.4f * std::exp(-r * r / 0.02f);
        c = {c.r + glow * 0.7f, c.g + glow * 0.75f, c.b + glow, 1};
        if (r < 0.09f)
            c = Mix(c, Rgba{0.97f, 0.94f, 0.82f, 1}, Smooth(0.09f, 0.08f, r));
        return c;
    });
    // Scattered over the upper 60 percent before the houses are drawn, so that roofs cover any
    // star behind them.
    for (int i = 0; i < 140; ++i)
    {
        const int x = int(random.Range(0, w)), y = int(random.Range(0, h * 0.6f));
        const float b = random.Range(0.3f, 1.0f);
        Rgba& c = logo.At(x, y);
        c = Mix(c, Rgba{1, 1, 0.95f, 1}, b);
    }
    // Village roofs along the bottom, with lit windows.
    for (int x = 0; x < w; ++x)
    {
        const float u = float(x) / w;
        // Nine houses share the width. Hashing the house number gives all columns of one house the
        // same height.
        const int house = int(u * 9);
        const float inHouse = u * 9 - house;
        const float base = 0.62f + 0.1f * HashFloat(uint32_t(house), 5);
        // A gable: v grows downwards, so the ridge at mid-house is 0.12 above base and the slopes
        // meet base at the sides.
        const float roof = base - 0.12f * (1 - std::fabs(inHouse - 0.5f) * 2);
        for (int y = 0; y < h; ++y)
        {
            const float v = float(y) / h;
            if (v < roof)
                continue;
            Rgba c = {0.015f, 0.015f, 0.03f, 1};
            const float wx = std::fmod(inHouse * 3, 1.0f), wy = std::fmod((v - base) * 14, 1.0f);
            // The test against base comes before the hash, so the casts to unsigned never see a
            // negative row. Hashing house, column and row lights or darkens a window as a whole.
            if (v > base + 0.05f && v < base + 0.3f && wx > 0.35f && wx < 0.65f && wy > 0.3f && wy < 0.75f &&
                HashFloat(uint32_t(house), uint32_t(inHouse * 3), uint32_t((v - base) * 14), 9) > 0.45f)
                c = {0.95f, 0.7f, 0.3f, 1};
            logo.At(x, y) = c;
        }
    }
    return MakeJpeg(logo, 92);
}

// Draws the pumpkin anew at each icon size, averaging 4 by 4 samples per pixel for smooth edges.
std::string BuildIcon()
{
    std::vector<CImage> images;
    for (int n : {16, 32, 48})
    {
        CImage icon(n, n);
        const int ss = 4;
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x)
            {
                Rgba sum = {0, 0, 0, 0};
                for (int sy = 0; sy < ss; ++sy)
                    for (int sx = 0; sx < ss; ++sx)
                    {
                        const float u = (x + (sx + 0.5f) / ss) / n * 2 - 1, v = 1 - (y + (sy + 0.5f) / ss) / n * 2;
                        // A carved pumpkin: ribbed body, stem, glowing eyes and mouth.
                        const float angle = std::atan2(v + 0.1f, u);
                        // Eight ribs: the radius swings between 0.733 and 0.78.
                        const float radius = 0.78f * (1 - 0.06f * (0.5f + 0.5f * std::cos(angle * 8)));
                        const float px = u / 1.1f, py = (v + 0.1f) / 0.85f;
                        Rgba c = {0, 0, 0, 0};
                        if (std::fabs(u) < 0.1f && v > 0.55f && v < 0.92f)
                            c = {0.25f, 0.4f, 0.1f, 1};
                        if (std::sqrt(px * px + py * py) < radius)
                        {
                            c = {0.95f, 0.45f, 0.05f, 1};
                            // The half width shrinks from 0.14 at v = 0.05 to nothing at v = 0.19,
                            // giving an upright triangle; fabs(u) mirrors it for the other eye.
                            const bool eye = (std::fabs(std::fabs(u) - 0.32f) < 0.14f - (v - 0.05f) && v > 0.05f && v < 0.3f);
                            // A grin between two arcs, with one tooth hanging on each side.
                            const float top = -0.28f + 0.5f * u * u, bottom = -0.55f + 0.9f * u * u;
                            const bool tooth = std::fabs(std::fabs(u) - 0.17f) < 0.06f && v > top - 0.1f;
                            const bool mouth = std::fabs(u) < 0.55f && v < top && v > bottom && !tooth;
                            if (eye || mouth)
                                c = {1.0f, 0.9f, 0.35f, 1};
                        }
                        sum = {sum.r + c.r * c.a, sum.g + c.g * c.a, sum.b + c.b * c.a, sum.a + c.a};
                    }
                const float k = 1.0f / (ss * ss);
                // Dividing by the summed alpha keeps empty samples from darkening the outline:
                // with 4 of 16 samples covered, the pixel has full body colour at alpha 0.25. A
                // pixel with no coverage must skip the division by zero.
                icon.At(x, y) = sum.a > 0 ? Rgba{sum.r / sum.a, sum.g / sum.a, sum.b / sum.a, sum.a * k} : Rgba{0, 0, 0, 0};
            }
        images.push_back(icon);
    }
    return MakeIco(images);
}
} // namespace Assets
