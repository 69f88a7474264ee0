// The village on a winter night, north of the room (its windows look north
// from y 3500): the street along the house, the square with the fountain,
// the big pumpkin and the bonfire, the stream with its bridge, the frozen
// pond, rows of houses with lit windows, lamp posts and bulb strings,
// pines, a church and the hills. Static surfaces carry baked light maps or
// glow (emissive), so that the units scene's lights never change them.
#include "Village.h"
#include "ImageFiles.h"
#include "Textures.h"

#include <algorithm>

namespace Assets
{
// The same names in the same order as kGroups below. GroupLight compares the exact text, so a
// rename has to be made in both tables and at the calls.
const char* const kVillageLightGroups[11] = {"OmniBridge",  "OmniFire",          "OmniLampBig",
                                             "OmniLampSmall", "OmniPumpkinCenter", "OmniPumpkins",
                                             "OmniSmallLightsBlue", "OmniSphere", "OmniWindow",
                                             "OmniWindowGreen",     "OmniWindowsBlue"};

namespace
{
// Goes into the materials as well as into the bake at the end of BuildVillage, so both work from
// the same night light.
const ScenePack::ColorValue kOutdoorAmbient = {0.09f, 0.11f, 0.17f, 1};
const float G = kVillageGround;

// The light of each group: colour, range, quadratic attenuation.
struct LightGroup
{
    const char* name;
    ScenePack::ColorValue color;
    float range, quad;
};
// The quadratic term grows as quad times the distance squared. At 1000 units it is 4 for
// OmniBridge but 0.5 for OmniLampBig, so the bridge lights fade much sooner. Colour parts may
// exceed 1.
const LightGroup kGroups[11] = {
    {"OmniBridge", {0.01f, 1.7f, 3.0f, 1}, 8000, 4e-6f},
    {"OmniFire", {3.0f, 1.5f, 0.5f, 1}, 12000, 1e-6f},
    {"OmniLampBig", {2.4f, 1.8f, 1.0f, 1}, 12000, 5e-7f},
    {"OmniLampSmall", {2.0f, 1.4f, 0.7f, 1}, 7000, 1.5e-6f},
    {"OmniPumpkinCenter", {3.0f, 1.2f, 0.2f, 1}, 10000, 1e-6f},
    {"OmniPumpkins", {1.6f, 0.6f, 0.1f, 1}, 5000, 2e-6f},
    {"OmniSmallLightsBlue", {0.3f, 0.6f, 1.6f, 1}, 8000, 1e-6f},
    {"OmniSphere", {1.4f, 1.6f, 2.2f, 1}, 10000, 1e-6f},
    {"OmniWindow", {2.2f, 1.5f, 0.7f, 1}, 6000, 2e-6f},
    {"OmniWindowGreen", {0.6f, 2.0f, 0.8f, 1}, 6000, 2e-6f},
    {"OmniWindowsBlue", {0.6f, 0.9f, 2.0f, 1}, 6000, 2e-6f},
};

// At least two digits: 7 gives "07" and 123 gives "123". The buffer holds any 32-bit int.
std::string Number(int n)
{
    char text[16];
    std::snprintf(text, sizeof text, "%02d", n);
    return text;
}

// The next light of a group, "<group>_<NN>" from 01.
void GroupLight(CContent& c, const char* group, Vec3 at)
{
    // A group that is not in the table falls through the loop and adds no light, without an error.
    for (const LightGroup& g : kGroups)
        if (std::string(g.name) == group)
        {
            int n = 1;
            // Takes the first free number by looking the names up, so no counter is kept. The
            // numbers follow the order of the calls: moving a call renumbers the lights of its
            // group.
            while (c.Find(std::string(group) + "_" + Number(n)))
                ++n;
            SceneObject& light = c.AddObject(std::string(group) + "_" + Number(n), "", Translation(at));
            light.kind = SceneObject::PointLight;
            light.color = g.color;
            light.range = g.range;
            light.attenQuad = g.quad;
        }
}

Rgba C(float r, float g, float b, float a = 1)
{
    return {r, g, b, a};
}

// ---- Images ----

void Add(CContent& c, const std::string& name, const CImage& image, DdsFormat format)
{
    c.AddImage(name, {MakeDds(image, format), image.Width(), image.Height()});
}

// Same idea as the helper in Textures.cpp, but with 4 instead of 5 passed to the noise.
CImage Noisy(int size, Rgba a, Rgba b, int period, uint32_t seed)
{
    CImage image(size, size);
    image.Fill([&](float u, float v) { return Mix(a, b, TileFbm(u, v, period, 4, seed)); });
    return image;
}

// The file names here must match those that AddMaterials passes to Lit and Glowing.
void AddImages(CContent& c)
{
    Add(c, "Snow.dds", Noisy(256, C(0.72f, 0.78f, 0.88f), C(0.95f, 0.97f, 1.0f), 8, 301), DdsFormat::Dxt1);
    Add(c, "Hills_snow.dds", Noisy(128, C(0.62f, 0.68f, 0.8f), C(0.9f, 0.93f, 0.98f), 4, 303), DdsFormat::Dxt1);
    // Cobbles with snow in the joints.
    CImage cobbles(256, 256);
    cobbles.Fill([](float u, float v) {
        const int row = int(v * 8);
        // Odd rows move by half a stone, so cu reaches 8.5 there.
        const float cu = u * 8 + (row % 2) * 0.5f;
        const float bu = cu - std::floor(cu), bv = v * 8 - row;
        const float stone = Smooth(0.0f, 0.12f, bu) * Smooth(0.0f, 0.12f, 1 - bu) * Smooth(0.0f, 0.12f, bv) *
                            Smooth(0.0f, 0.12f, 1 - bv);
        // Stone 8 of an odd row is the other half of stone 0 across the tile's edge; % 8 gives
        // both the same tint.
        const float tint = HashFloat(uint32_t(int(cu) % 8), uint32_t(row), 307);
        const Rgba rock = Mix(C(0.3f, 0.3f, 0.32f), C(0.5f, 0.48f, 0.46f), tint * 0.6f + 0.4f * TileNoise(u, v, 32, 311));
        return Mix(C(0.85f, 0.88f, 0.95f), rock, stone);
    });
    Add(c, "Cobbles.dds", cobbles, DdsFormat::Dxt1);
    // House plaster with a dark timber frame.
    CImage plaster(256, 256);
    plaster.Fill([](float u, float v) {
        const Rgba wall = Mix(C(0.75f, 0.68f, 0.55f), C(0.88f, 0.82f, 0.7f), TileFbm(u, v, 8, 4, 313));
        const float fu = u * 2 - std::floor(u * 2), fv = v * 2 - std::floor(v * 2);
        // A post at the left, a beam at the top and a diagonal brace in each of 2 x 2 panels. The
        // right and lower beams come from the neighbouring panel or the next repeat of the
        // texture.
        const bool beam = fu < 0.05f || fv < 0.06f || std::fabs(fu - fv) < 0.035f;
        return beam ? Mix(C(0.18f, 0.1f, 0.06f), C(0.28f, 0.16f, 0.09f), TileNoise(u, v, 16, 317)) : wall;
    });
    Add(c, "Plaster_house.dds", plaster, DdsFormat::Dxt1);
    CImage roof(128, 128);
    roof.Fill([](float u, float v) {
        const float ridge = 0.5f + 0.5f * std::sin(v * 16 * kPi);
        return Mix(C(0.78f, 0.82f, 0.9f), C(0.96f, 0.97f, 1.0f), Clamp01(0.5f * ridge + 0.5f * TileFbm(u, v, 8, 3, 319)));
    });
    Add(c, "Roof_snow.dds", roof, DdsFormat::Dxt1);
    CImage boards(128, 128);
    boards.Fill([](float u, float v) {
        const int board = int(v * 6);
        // Adding the board number to the seed gives each board its own grain.
        const float grain = TileFbm2(u, v, 2, 24, 3, 323 + uint32_t(board));
        const float bv = v * 6 - board;
        // Darkens one edge of a board; the next board's dark edge closes the other side.
        return Scale(Mix(C(0.22f, 0.13f, 0.07f), C(0.42f, 0.28f, 0.16f), grain), 0.6f + 0.4f * Smooth(0.0f, 0.08f, bv));
    });
    Add(c, "Wood_boards.dds", boards, DdsFormat::Dxt1);
    Add(c, "Stone_village.dds", Noisy(128, C(0.35f, 0.34f, 0.33f), C(0.62f, 0.6f, 0.58f), 8, 331), DdsFormat::Dxt1);
    Add(c, "Ice.dds", Noisy(128, C(0.45f, 0.6f, 0.75f), C(0.8f, 0.9f, 0.98f), 4, 337), DdsFormat::Dxt1);
    Add(c, "Water.dds", Noisy(64, C(0.02f, 0.05f, 0.1f), C(0.1f, 0.16f, 0.25f), 4, 347), DdsFormat::Dxt1);
    Add(c, "Pine.dds", Noisy(128, C(0.04f, 0.12f, 0.07f), C(0.35f, 0.45f, 0.45f), 16, 349), DdsFormat::Dxt1);
    Add(c, "Iron_dark.dds", Noisy(64, C(0.05f, 0.05f, 0.06f), C(0.18f, 0.17f, 0.17f), 8, 353), DdsFormat::Dxt1);
    Add(c, "Bark.dds", Noisy(64, C(0.12f, 0.08f, 0.05f), C(0.3f, 0.2f, 0.12f), 8, 359), DdsFormat::Dxt1);
    CImage pumpkin(128, 64);
    pumpkin.Fill([](float u, float v) {
        const float rib = 0.5f + 0.5f * std::cos(u * 2 * kPi * 10);
        return Mix(C(0.55f, 0.22f, 0.02f), C(0.95f, 0.5f, 0.08f), Clamp01(0.3f + 0.5f * rib + 0.2f * TileNoise(u, v, 8, 367)));
    });
    Add(c, "Pumpkin_village.dds", pumpkin, DdsFormat::Dxt1);
    // Lit panes: four panes with a cross, the light warmer in the middle.
    auto window = [](Rgba glow) {
        CImage image(64, 64);
        image.Fill([glow](float u, float v) {
            // Frame and cross are opaque dark wood, drawn before the glow is worked out. The bar
            // lies at v = 0.45, a little above the middle.
            if (std::fabs(u - 0.5f) < 0.04f || std::fabs(v - 0.45f) < 0.04f || u < 0.05f || u > 0.95f || v < 0.05f ||
                v > 0.95f)
                return C(0.12f, 0.07f, 0.04f);
            const float d = std::sqrt((u - 0.5f) * (u - 0.5f) + (v - 0.5f) * (v - 0.5f));
            // The centre is 60% of the way to near-white, and the pure glow colour is reached 0.6
            // away, close to the corners.
            return Mix(glow, C(1, 1, 0.9f), Clamp01(0.6f - d));
        });
        return image;
    };
    Add(c, "Window_lit.dds", window(C(1.0f, 0.7f, 0.3f)), DdsFormat::Dxt1);
    Add(c, "Window_lit_green.dds", window(C(0.4f, 1.0f, 0.5f)), DdsFormat::Dxt1);
    Add(c, "Window_lit_blue.dds", window(C(0.35f, 0.55f, 1.0f)), DdsFormat::Dxt1);
    Add(c, "Glow_warm.dds", Noisy(32, C(1.0f, 0.85f, 0.55f), C(1.0f, 0.97f, 0.85f), 4, 373), DdsFormat::Dxt1);
    Add(c, "Glow_blue.dds", Noisy(32, C(0.5f, 0.7f, 1.0f), C(0.8f, 0.9f, 1.0f), 4, 379), DdsFormat::Dxt1);
    Add(c, "Glow_sphere.dds", Noisy(64, C(0.75f, 0.85f, 1.0f), C(1.0f, 1.0f, 1.0f), 4, 383), DdsFormat::Dxt1);
    Add(c, "Pumpkin_glow.dds", Noisy(32, C(1.0f, 0.55f, 0.1f), C(1.0f, 0.85f, 0.4f), 4, 389), DdsFormat::Dxt1);
    CImage embers(64, 64);
    embers.Fill([](float u, float v) {
        return Mix(C(0.15f, 0.02f, 0.0f), C(1.0f, 0.55f, 0.1f), Smooth(0.35f, 0.75f, TileFbm(u, v, 8, 4, 397)));
    });
    Add(c, "Embers_village.dds", embers, DdsFormat::Dxt1);
    // The bonfire's materials name these frames through FlameImageName, so this content needs the
    // complete set.
    for (int f = 0; f < kFlameFrames; ++f)
        Add(c, FlameImageName(f), FlameFrame(f, kFlameFrames), DdsFormat::Dxt5);
}

// ---- Materials ----

void Lit(CContent& c, const std::string& name, const std::string& image)
{
    MaterialSpec& m = c.AddMaterial(name);
    m.ambient = kOutdoorAmbient;
    m.maps.push_back({"Diffuse", {image}, 0, 0});
    // Mesh reads this flag to decide whether a mesh gets light map data, so it has to be set
    // before geometry uses the material.
    m.lightMapped = true;
}

// Full emissive and no light map: the surface shows its image at full strength whatever the lights
// do.
void Glowing(CContent& c, const std::string& name, const std::string& image)
{
    MaterialSpec& m = c.AddMaterial(name);
    m.ambient = kOutdoorAmbient;
    m.emissive = {1, 1, 1, 1};
    m.maps.push_back({"Diffuse", {image}, 0, 0});
}

// Must run before the geometry is built. Mesh looks materials up by name and treats one it can't
// find as not light-mapped.
void AddMaterials(CContent& c)
{
    Lit(c, "Snow_ground", "Snow.dds");
    Lit(c, "Street_cobbles", "Cobbles.dds");
    Lit(c, "House_plaster", "Plaster_house.dds");
    Lit(c, "Roof_snow", "Roof_snow.dds");
    Lit(c, "Wood_boards", "Wood_boards.dds");
    Lit(c, "Stone_village", "Stone_village.dds");
    Lit(c, "Ice_pond", "Ice.dds");
    Lit(c, "Water_stream", "Water.dds");
    Lit(c, "Pine_needles", "Pine.dds");
    Lit(c, "Bark", "Bark.dds");
    Lit(c, "Iron_dark", "Iron_dark.dds");
    Lit(c, "Pumpkin_village", "Pumpkin_village.dds");
    Lit(c, "Hills_snow", "Hills_snow.dds");
    Glowing(c, "Window_lit", "Window_lit.dds");
    Glowing(c, "Window_lit_green", "Window_lit_green.dds");
    Glowing(c, "Window_lit_blue", "Window_lit_blue.dds");
    Glowing(c, "Lamp_glow", "Glow_warm.dds");
    Glowing(c, "Bulb_glow", "Glow_blue.dds");
    Glowing(c, "Sphere_glow", "Glow_sphere.dds");
    Glowing(c, "Pumpkin_glow", "Pumpkin_glow.dds");
    Glowing(c, "Embers_glow", "Embers_village.dds");
    // Surfaces that are never seen: no maps, the empty effect.
    c.AddMaterial("Unit_walk_surface").ambient = kOutdoorAmbient;
    c.AddMaterial("Occluder_wall").ambient = kOutdoorAmbient;
}

// Starts a new mesh on the object. Callers finish with the returned reference before they add
// another mesh to the same object; keep to that, because growing the container may move the meshes
// already in it.
CMesh& Mesh(SceneObject& o, const std::string& material, const CContent& c, float uvScale = 1000)
{
    const MaterialSpec* m = c.FindMaterial(material);
    // A missing material gives null, which counts as not light-mapped.
    o.meshes.emplace_back(material, m && m->lightMapped);
    o.meshes.back().SetUvScale(uvScale);
    return o.meshes.back();
}

// An upward-facing rectangle split into cells of about the given size.
void Ground(CMesh& m, float x0, float y0, float x1, float y1, float z, float cell)
{
    // Rounds to the nearest whole number of cells, at least one. The street of 90000 by 5000 with
    // cell 6000 becomes 15 x 1 cells of 6000 by 5000.
    const int nx = std::max(1, int(std::lround((x1 - x0) / cell))), ny = std::max(1, int(std::lround((y1 - y0) / cell)));
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i)
        {
            // Both sides of a shared edge come from the same formula with the same index, so
            // neighbouring cells meet without cracks.
            const float ax = x0 + (x1 - x0) * i / nx, bx = x0 + (x1 - x0) * (i + 1) / nx;
            const float ay = y0 + (y1 - y0) * j / ny, by = y0 + (y1 - y0) * (j + 1) / ny;
            m.Quad({ax, ay, z}, {bx, ay, z}, {bx, by, z}, {ax, by, z});
        }
}

// A flat disc of quads (ring by ring) facing up.
void Disc(CMesh& m, Vec3 centre, float radius, int rings, int segments)
{
    for (int r = 0; r < rings; ++r)
    {
        // The inner radius is held at 1 or more, so the innermost quads keep four distinct corners
        // instead of collapsing at the centre.
        const float r0 = std::max(1.0f, radius * r / rings), r1 = radius * (r + 1) / rings;
        for (int s = 0; s < segments; ++s)
        {
            const float a0 = 2 * kPi * s / segments, a1 = 2 * kPi * (s + 1) / segments;
            m.Quad(centre + Vec3{std::cos(a0) * r0, std::sin(a0) * r0, 0}, centre + Vec3{std::cos(a0) * r1, std::sin(a0) * r1, 0},
                   centre + Vec3{std::cos(a1) * r1, std::sin(a1) * r1, 0}, centre + Vec3{std::cos(a1) * r0, std::sin(a1) * r0, 0});
        }
    }
}

// A small glowing object (lamp globe, bulb, lantern) as a lathed ball.
void Ball(CMesh& m, Vec3 centre, float radius, int segments = 8)
{
    std::vector<std::pair<float, float>> profile;
    for (int k = 0; k <= 4; ++k)
    {
        // Four steps from pole to pole. A radius of 140 gives heights 0, 41, 140, 239 and 280.
        const float a = kPi * k / 4;
        profile.push_back({radius * std::sin(a), radius * (1 - std::cos(a))});
    }
    // The profile starts at the lower pole, so the lathe starts one radius below the wanted
    // centre.
    m.Lathe(centre - Vec3{0, 0, radius}, profile, segments);
}

// ---- Ground, street, square, stream ----

const float kStreamY = 33000, kStreamHalf = 1500;
// The bridge reaches 1000 past the stream's edges at 31500 and 34500 on both sides. Those 1000
// units are the ramps, here and in the walk surface.
const float kBridgeX0 = -5600, kBridgeX1 = -2400, kBridgeY0 = 30500, kBridgeY1 = 35500;

// Snow is laid on both sides of the stream and left out between the banks, where the sloping quads
// and the water take over.
void AddGround(CContent& c)
{
    SceneObject& ground = c.AddObject("Ground01");
    CMesh& snow = Mesh(ground, "Snow_ground", c, 4000);
    Ground(snow, -48000, 4000, 48000, kStreamY - kStreamHalf, G, 6000);
    Ground(snow, -48000, kStreamY + kStreamHalf, 48000, 70000, G, 6000);
    // The stream's banks and bed.
    const float bed = G - 900, y0 = kStreamY - kStreamHalf, y1 = kStreamY + kStreamHalf;
    for (int i = 0; i < 16; ++i)
    {
        // Sixteen pieces of 6000 cover the same -48000 to 48000 as the snow.
        const float x0 = -48000.0f + 6000 * i, x1 = x0 + 6000;
        // The bank drops 900 over 500 units.
        snow.Quad({x0, y0, G}, {x1, y0, G}, {x1, y0 + 500, bed}, {x0, y0 + 500, bed});
        snow.Quad({x0, y1 - 500, bed}, {x1, y1 - 500, bed}, {x1, y1, G}, {x0, y1, G});
    }
    SceneObject& stream = c.AddObject("Stream01");
    // The water's edge is tucked under the bank: 300 in from the edge the bank is 540 below the
    // ground, while the water lies 650 below it.
    Ground(Mesh(stream, "Water_stream", c, 3000), -48000, y0 + 300, 48000, y1 - 300, bed + 250, 6000);

    SceneObject& street = c.AddObject("Street01");
    CMesh& cobbles = Mesh(street, "Street_cobbles", c, 2500);
    // Six units above the snow, so that the two surfaces don't flicker through each other.
    // AddWalkSurface uses the same height.
    const float z = G + 6;
    Ground(cobbles, -45000, 4500, 45000, 9500, z, 6000);     // the street along the house
    Ground(cobbles, -15000, 9500, 15000, 11000, z, 5000);     // up to the square
    Ground(cobbles, -15000, 11000, 15000, 28000, z, 4500);    // the square
    // 400 narrower than the bridge on each side. The walk surface uses the same limits, so change
    // both together.
    Ground(cobbles, kBridgeX0 + 400, 28000, kBridgeX1 - 400, kBridgeY0, z, 2500); // to the bridge
    Ground(cobbles, kBridgeX0 + 400, kBridgeY1, kBridgeX1 - 400, 42000, z, 3500); // beyond it
    Ground(cobbles, -26000, 42000, 10000, 44500, z, 6000);    // along the north row
}

// The walk surface: mesh 0 the street, square and paths on the ground with
// holes at the fountain, bonfire and big pumpkin; mesh 1 the bridge and the
// paths north of the stream. Never drawn.
void AddWalkSurface(CContent& c)
{
    // The order of the two Mesh calls below decides which part is mesh 0 and which is mesh 1.
    SceneObject& walk = c.AddObject("Unit_walk01");
    CMesh& ground = Mesh(walk, "Unit_walk_surface", c);
    struct Hole
    {
        float x, y, r;
    };
    // Centres repeat the positions in AddSquare, with radii a little beyond the objects: 2500 for
    // the 2250 basin, 1200 for the 1100 pumpkin. Move an object and its hole together.
    const Hole holes[3] = {{0, 19000, 2500}, {-8000, 22000, 1500}, {6500, 15000, 1200}};
    auto cells = [&](CMesh& m, float x0, float y0, float x1, float y1, float z, bool holed) {
        const float cell = 1000;
        // The - 1 stops rounding from starting a sliver of a cell at the far edge. From 28000 to
        // 30500 the rows are 1000, 1000 and 500 deep, the last cut to fit.
        for (float y = y0; y < y1 - 1; y += cell)
            for (float x = x0; x < x1 - 1; x += cell)
            {
                const float bx = std::min(x + cell, x1), by = std::min(y + cell, y1);
                bool open = true;
                for (const Hole& h : holes)
                {
                    // The gap between the hole's centre and the cell, 0 on an axis where the
                    // centre lies within the cell's span.
                    const float dx = std::max({h.x - bx, 0.0f, x - h.x}), dy = std::max({h.y - by, 0.0f, y - h.y});
                    // A cell is dropped whole if the circle reaches it. At the fountain's height
                    // the cell from x 2000 to 3000 is 2000 away and goes; the one from 3000 is
                    // farther than 2500 and stays.
                    open = open && (!holed || dx * dx + dy * dy > h.r * h.r);
                }
                if (open)
                    m.Quad({x, y, z}, {bx, y, z}, {bx, by, z}, {x, by, z});
            }
    };
    const float z = G + 6;
    cells(ground, -45000, 4500, 45000, 9500, z, false);
    // This strip alone is tested for holes, as the three objects stand in it.
    cells(ground, -15000, 9500, 15000, 28000, z, true);
    cells(ground, kBridgeX0 + 400, 28000, kBridgeX1 - 400, kBridgeY0, z, false);
    // Starts mesh 1. The first mesh is complete by now and its reference is not used again.
    CMesh& bridge = Mesh(walk, "Unit_walk_surface", c);
    // Up the ramp, across the deck, down again; then the paths beyond.
    const float x0 = kBridgeX0 + 400, x1 = kBridgeX1 - 400, deck = G + 400;
    // The ramp's ends lie exactly on the path at G + 6 and the deck at G + 400, so the walkable
    // surface has no step.
    bridge.Quad({x0, kBridgeY0, z}, {x1, kBridgeY0, z}, {x1, kBridgeY0 + 1000, deck}, {x0, kBridgeY0 + 1000, deck});
    cells(bridge, x0, kBridgeY0 + 1000, x1, kBridgeY1 - 1000, deck, false);
    bridge.Quad({x0, kBridgeY1 - 1000, deck}, {x1, kBridgeY1 - 1000, deck}, {x1, kBridgeY1, z}, {x0, kBridgeY1, z});
    cells(bridge, x0, kBridgeY1, x1, 42000, z, false);
    cells(bridge, -26000, 42000, 10000, 44500, z, false);
}

// ---- Houses and the church ----

struct House
{
    Vec3 at;        // centre of the ground plan on the ground
    float facing;   // turn about Z: the front (local -Y) faces RotationZ(facing) of -Y
    float width, depth, height, roof;
    const char* windows; // material of the lit windows
    const char* light;   // light group before the windows
    bool lantern;        // a door lantern
};

// Houses west of the square turn by +90 degrees and those to the east by -90, so their fronts look
// at it; the north row keeps 0 and looks south. AddHouses loops over 12 entries, so the count
// there must follow this table.
const House kHouses[12] = {
    {{-22000, 13000, G}, kPi * 0.5f, 7000, 9000, 5200, 3800, "Window_lit", "OmniWindow", true},
    {{-23000, 20000, G}, kPi * 0.5f, 6000, 8000, 4800, 3400, "Window_lit", "OmniWindow", true},
    {{-22000, 27000, G}, kPi * 0.5f, 7500, 9000, 6000, 4200, "Window_lit", "OmniWindow", false},
    {{-30000, 16000, G}, kPi * 0.5f, 6000, 7000, 4500, 3200, "Window_lit_green", "OmniWindowGreen", false},
    {{22000, 13500, G}, -kPi * 0.5f, 7000, 9000, 5500, 4000, "Window_lit", "OmniWindow", true},
    {{23000, 20500, G}, -kPi * 0.5f, 6500, 8000, 5000, 3600, "Window_lit", "OmniWindow", true},
    {{22500, 27000, G}, -kPi * 0.5f, 7000, 8500, 4800, 3500, "Window_lit", "OmniWindow", true},
    {{31000, 16000, G}, -kPi * 0.5f, 6000, 7000, 4500, 3200, "Window_lit_green", "OmniWindowGreen", false},
    {{-20000, 50000, G}, 0, 8000, 9000, 5500, 4200, "Window_lit", "OmniWindow", true},
    {{-9000, 51000, G}, 0, 7000, 8000, 5000, 3800, "Window_lit", "OmniWindow", true},
    {{1500, 50000, G}, 0, 7500, 9000, 6000, 4400, "Window_lit", "OmniWindow", true},
    {{32000, 52000, G}, 0, 7000, 8000, 5000, 3800, "Window_lit", "OmniWindow", false},
};

void AddHouse(CContent& c, const std::string& name, const std::string& windowName, const House& h)
{
    // Turn first, then move. The other order would swing the house round the world's origin.
    const Matrix place = Multiply(RotationZ(h.facing), Translation(h.at));
    SceneObject& house = c.AddObject(name, "", place);
    const float w = h.width * 0.5f, d = h.depth * 0.5f, top = h.height;
    CMesh& walls = Mesh(house, "House_plaster", c, 4000);
    walls.Box({-w, -d, 0}, {w, d, top}, 16 | 32);
    // Gables front and back.
    walls.Extrude({{-w, top}, {w, top}, {0, top + h.roof}}, -d, d, {0, 0, 0});
    // Starts at the top of the walls, inside the roof, and ends 900 above the gable's peak.
    walls.Box({w * 0.35f, d * 0.2f, top}, {w * 0.35f + 700, d * 0.2f + 700, top + h.roof + 900}); // chimney
    CMesh& roof = Mesh(house, "Roof_snow", c, 3000);
    // The roof overhangs the walls by 350 and clears them. For the first house the eaves are at x
    // 3850, z 5020 and the ridge at 9060, which puts the roof at about 5387 over the wall's top at
    // 5200.
    const float ex = w + 350, ez = top - 180, y0 = -d - 350, y1 = d + 350, rz = top + h.roof + 60;
    // Corners run counter-clockwise seen from above on both slopes, so they face outward.
    roof.Quad({-ex, y1, ez}, {-ex, y0, ez}, {0, y0, rz}, {0, y1, rz});
    roof.Quad({ex, y0, ez}, {ex, y1, ez}, {0, y1, rz}, {0, y0, rz});
    CMesh& wood = Mesh(house, "Wood_boards", c, 1200);
    wood.Box({-550, -d - 60, 0}, {550, -d, 2200}, 8 | 16); // the door

    // Lit windows on the front: two beside the door, a row above.
    SceneObject& lit = c.AddObject(windowName, name);
    // The panes are a child of the house, so they use the house's local coordinates and turn with
    // it.
    CMesh& panes = Mesh(lit, h.windows, c);
    auto pane = [&](float x, float z, float pw, float ph) {
        // 25 in front of the wall, so the pane and the plaster don't share a plane.
        const float y = -d - 25;
        panes.Quad({x - pw / 2, y, z}, {x + pw / 2, y, z}, {x + pw / 2, y, z + ph}, {x - pw / 2, y, z + ph});
        // Replaces the texture coordinates of the quad just added, so that the window image fits
        // the pane exactly once, its top at the top. This relies on Quad appending four vertices
        // in the order of its corners.
        std::vector<Vertex>& v = panes.Vertices();
        const float us[4] = {0, 1, 1, 0}, vs[4] = {1, 1, 0, 0};
        for (int k = 0; k < 4; ++k)
        {
            v[v.size() - 4 + size_t(k)].u = us[k];
            v[v.size() - 4 + size_t(k)].v = vs[k];
        }
    };
    // The panes keep clear of the door: at the narrowest front, 6000 wide, one spans 1150 to 2150
    // from the middle, and the door ends at 550.
    pane(-w * 0.55f, 900, 1000, 1300);
    pane(w * 0.55f, 900, 1000, 1300);
    // The upper panes end at 4200. Houses with walls of 4600 or less, the two green-lit ones at
    // 4500, get no upper row.
    if (h.height > 4600)
        for (float x : {-w * 0.55f, 0.0f, w * 0.55f})
            pane(x, 3000, 900, 1200);
    // 1000 in front of the wall. place already adds G, so 1100 - G comes out at world height 1100.
    GroupLight(c, h.light, TransformPoint({0, -d - 1000, 1100 - G}, place));
}

void AddHouses(CContent& c)
{
    int lanterns = 0;
    for (int i = 0; i < 12; ++i)
    {
        const House& h = kHouses[i];
        // House and pane names share a number, 01 to 12; the church's panes continue with 13.
        AddHouse(c, "House" + Number(i + 1), "Window_lit" + Number(i + 1), h);
        // The table has eight lantern houses, which is also the limit. A ninth would get no
        // lantern.
        if (h.lantern && lanterns < 8)
        {
            // A lantern beside the door.
            ++lanterns;
            const Matrix place = Multiply(RotationZ(h.facing), Translation(h.at));
            // Given in the house's own coordinates and then turned with it: 250 beyond the door's
            // edge and 250 before the front.
            const Vec3 at = TransformPoint({800, -h.depth * 0.5f - 250, 2400}, place);
            // The lamp is placed in world space and not as a child, so one point serves the ball
            // and its light.
            SceneObject& lamp = c.AddObject("Lamp_globe_door" + Number(lanterns), "", Translation(at));
            Ball(Mesh(lamp, "Lamp_glow", c), {0, 0, 0}, 140);
            GroupLight(c, "OmniLampSmall", at);
        }
    }

    // The church beyond the north row: nave, tower and spire, three blue
    // windows.
    const House church = {{-14000, 64000, G}, 0, 9000, 16000, 7500, 5500, "Window_lit_blue", "OmniWindowsBlue", false};
    // Facing is 0, so a plain move is enough, and the lights below can simply add church.at.
    const Matrix place = Translation(church.at);
    SceneObject& nave = c.AddObject("Church01", "", place);
    const float w = church.width * 0.5f, d = church.depth * 0.5f;
    CMesh& walls = Mesh(nave, "House_plaster", c, 5000);
    walls.Box({-w, -d, 0}, {w, d, church.height}, 16 | 32);
    walls.Extrude({{-w, church.height}, {w, church.height}, {0, church.height + church.roof}}, -d, d, {0, 0, 0});
    // The tower's back meets the nave's front wall; its top at 17000 is where the spire starts.
    walls.Box({-1800, -d - 3600, 0}, {1800, -d, 17000}, 16); // the tower before the nave
    CMesh& roof = Mesh(nave, "Roof_snow", c, 4000);
    const float ex = w + 400, ez = church.height - 200, y0 = -d - 300, y1 = d + 300, rz = church.height + church.roof + 60;
    roof.Quad({-ex, y1, ez}, {-ex, y0, ez}, {0, y0, rz}, {0, y1, rz});
    roof.Quad({ex, y0, ez}, {ex, y1, ez}, {0, y1, rz}, {0, y0, rz});
    // Four segments make the spire a pyramid, 9000 high and centred on the tower, whose middle is
    // 1800 before the nave.
    Mesh(nave, "Iron_dark", c).Lathe({0, -d - 1800, 17000}, {{2600, 0}, {0, 9000}}, 4);
    SceneObject& lit = c.AddObject("Window_lit13", "Church01");
    CMesh& panes = Mesh(lit, church.windows, c);
    for (int k = 0; k < 3; ++k)
    {
        const float x = -3000.0f + 3000 * k, y = -d - 25;
        panes.Quad({x - 600, y, 2000}, {x + 600, y, 2000}, {x + 600, y, 5200}, {x - 600, y, 5200});
        std::vector<Vertex>& v = panes.Vertices();
        const float us[4] = {0, 1, 1, 0}, vs[4] = {1, 1, 0, 0};
        for (int i = 0; i < 4; ++i)
        {
            // Stretches the window image over the pane, as AddHouse does.
            v[v.size() - 4 + size_t(i)].u = us[i];
            v[v.size() - 4 + size_t(i)].v = vs[i];
        }
        // G cancels out here too: the lights end up at world height 2100.
        GroupLight(c, "OmniWindowsBlue", church.at + Vec3{x, -d - 1000, 1100 - G + 1000});
    }
}

// ---- The square: fountain, big pumpkin, bonfire, lamps, bulb strings ----

void AddSquare(CContent& c)
{
    SceneObject& fountain = c.AddObject("Fountain01", "", Translation({0, 19000, G}));
    CMesh& stone = Mesh(fountain, "Stone_village", c, 1500);
    // The profile climbs the outside, crosses the rim at 520 and goes down inside to 300; the ice
    // at 380 lies between those two heights.
    stone.Lathe({0, 0, 0}, {{2200, 0}, {2250, 450}, {2150, 520}, {1950, 520}, {1950, 300}}, 24);
    stone.Lathe({0, 0, 0}, {{260, 300}, {220, 1400}, {420, 1500}, {0, 1560}}, 12);
    Disc(Mesh(fountain, "Ice_pond", c, 2000), {0, 0, 380}, 1960, 2, 12);
    SceneObject& globe = c.AddObject("Sphere_globe01", "Fountain01", Translation({0, 0, 2500}));
    Ball(Mesh(globe, "Sphere_glow", c), {0, 0, 0}, 420, 14);
    // The globe sits 2500 above its parent, while lights are placed in world space, so this
    // position has to follow the fountain's by hand.
    GroupLight(c, "OmniSphere", {0, 19000, G + 2500});

    // The big carved pumpkin, its face toward the room.
    SceneObject& pumpkin = c.AddObject("Pumpkin_big01", "", Translation({6500, 15000, G}));
    std::vector<std::pair<float, float>> profile;
    for (int i = 0; i <= 10; ++i)
    {
        const float t = kPi * i / 10;
        // Half an ellipse from the ground up: (0, 0), then (1100, 900) at i = 5 and (0, 1800) at
        // the top.
        profile.push_back({1100 * std::sin(t), 900 * (1 - std::cos(t))});
    }
    // Scales the radius by angle: 1 on the ten ribs and 0.88 in the grooves, for instance 18
    // degrees from a rib.
    Mesh(pumpkin, "Pumpkin_village", c).Lathe({0, 0, 0}, profile, 24, [](float a) {
        return 1.0f - 0.12f * (0.5f - 0.5f * std::cos(a * 10));
    });
    // Begins at 1780, 20 below the pumpkin's top, so the stalk is sunk into it.
    Mesh(pumpkin, "Bark", c).Lathe({0, 0, 1780}, {{90, 0}, {70, 260}, {0, 280}}, 6);
    SceneObject& face = c.AddObject("Pumpkin_big01_face", "Pumpkin_big01");
    CMesh& glow = Mesh(face, "Pumpkin_glow", c);
    // Flat triangle with its normal set by hand toward -Y, the room's side. Coordinates that are
    // not assigned keep Vertex's own defaults.
    auto tri = [&](CMesh& m, Vec3 a, Vec3 b, Vec3 d) {
        Vertex va, vb, vd;
        va.p = a, vb.p = b, vd.p = d;
        va.n = vb.n = vd.n = {0, -1, 0};
        va.u = 0.5f, vb.u = 1, vb.v = 1, vd.v = 1;
        m.Triangle(va, vb, vd);
    };
    // Comes to -1020: eyes and mouth lie in one flat plane rather than following the curved skin.
    const float fy = -1100 * 0.9f - 30, fz = 900;
    tri(glow, {-500, fy, fz + 150}, {-150, fy, fz + 150}, {-330, fy, fz + 450});
    tri(glow, {150, fy, fz + 150}, {500, fy, fz + 150}, {330, fy, fz + 450});
    tri(glow, {-550, fy, fz - 100}, {550, fy, fz - 100}, {0, fy, fz - 450});
    GroupLight(c, "OmniPumpkinCenter", {6500, 15000, G + 900});

    // The bonfire: a ring of stones, leaning logs, embers and six flames.
    const Vec3 fire = {-8000, 22000, G};
    SceneObject& bonfire = c.AddObject("Bonfire01", "", Translation(fire));
    CMesh& stones = Mesh(bonfire, "Stone_village", c, 600);
    for (int k = 0; k < 12; ++k)
    {
        const float a = 2 * kPi * k / 12;
        const Vec3 at = {std::cos(a) * 1250, std::sin(a) * 1250, 0};
        stones.Box(at - Vec3{180, 180, 0}, at + Vec3{180, 180, 260}, 16);
    }
    CMesh& logs = Mesh(bonfire, "Bark", c, 800);
    for (int k = 0; k < 8; ++k)
    {
        // Remembers where this log starts in the shared mesh, so that the tilt below does not move
        // the logs made before it.
        const size_t start = logs.Vertices().size();
        logs.Lathe({0, 0, 0}, {{0, 0}, {90, 0}, {80, 1900}, {0, 1900}}, 6);
        // Tilts about X, then turns by a multiple of 45 degrees, which spreads the eight logs
        // round the fire.
        const Matrix lean = Multiply(Multiply(RotationX(-0.45f), RotationZ(2 * kPi * k / 8)), Translation({0, 0, 0}));
        for (size_t i = start; i < logs.Vertices().size(); ++i)
        {
            Vertex& v = logs.Vertices()[i];
            // The log is shifted from the middle before it is tilted and turned; shifted
            // afterwards, all eight would move the same way.
            v.p = TransformPoint(v.p + Vec3{0, -800, 0}, lean);
            v.n = TransformNormal(v.n, lean);
        }
    }
    SceneObject& embers = c.AddObject("Bonfire_embers01", "Bonfire01");
    Disc(Mesh(embers, "Embers_glow", c, 1500), {0, 0, 40}, 900, 1, 10);
    // Four parallel tables, read with the same index: offsets from the fire, heights and widths of
    // the six flames.
    const float fx[6] = {-350, 300, 0, -150, 380, -420}, fyy[6] = {-200, -250, 150, 400, 250, 300};
    const float fh[6] = {1800, 1500, 2100, 1300, 1200, 1400}, fw[6] = {900, 800, 1000, 700, 650, 750};
    for (int i = 0; i < 6; ++i)
    {
        const std::string name = "bb_Flame" + Number(i + 1);
        SceneObject& flame = c.AddObject(name, "", Translation(fire + Vec3{fx[i], fyy[i], 100}));
        // Each flame its own material, its frames starting at another image.
        MaterialSpec& m = c.AddMaterial("Flame_" + name.substr(3));
        // Full ambient and emissive, so the flame image is not darkened by the night light.
        m.ambient = {1, 1, 1, 1};
        m.emissive = {1, 1, 1, 1};
        m.twoSided = true;
        std::vector<std::string> frames;
        // Flames start at images 0, 3, 6, 1, 4 and 7, so no two show the same image in step. The
        // second runs 3, 4, 5, 6, 7, 0, 1, 2.
        for (int k = 0; k < kFlameFrames; ++k)
            frames.push_back(FlameImageName((i * 3 + k) % kFlameFrames));
        m.maps.push_back({"DiffuseAlpha", frames, 0, 40});
        CMesh& quad = Mesh(flame, m.name, c);
        // In local XZ facing +Y, the pivot at the foot.
        const float hw = fw[i] * 0.5f;
        Vertex v[4];
        // v is 1 at the foot, since the wick is at the bottom of the flame image.
        const float xs[4] = {-hw, hw, hw, -hw}, zs[4] = {0, 0, fh[i], fh[i]}, us[4] = {0, 1, 1, 0}, vs[4] = {1, 1, 0, 0};
        for (int k = 0; k < 4; ++k)
        {
            v[k].p = {xs[k], 0, zs[k]};
            v[k].n = {0, 1, 0};
            v[k].u = us[k];
            v[k].v = vs[k];
        }
        // Wound 0, 3, 2 and 0, 2, 1, so that the face agrees with the +Y normal.
        quad.Triangle(v[0], v[3], v[2]);
        quad.Triangle(v[0], v[2], v[1]);
    }
    // Two lights one above the other; the calls number them 01 and 02.
    GroupLight(c, "OmniFire", fire + Vec3{0, 0, 900});
    GroupLight(c, "OmniFire", fire + Vec3{0, 0, 1300});

    // Lamp posts round the square and along the street.
    const Vec3 posts[6] = {{-13000, 12500, G}, {13000, 12500, G}, {-13000, 26500, G},
                           {13000, 26500, G},  {-9000, 7000, G},  {9000, 7000, G}};
    for (int i = 0; i < 6; ++i)
    {
        SceneObject& post = c.AddObject("Lamp_post" + Number(i + 1), "", Translation(posts[i]));
        CMesh& iron = Mesh(post, "Iron_dark", c, 800);
        iron.Lathe({0, 0, 0}, {{180, 0}, {150, 250}, {70, 400}, {60, 3600}, {140, 3700}, {0, 3720}}, 8);
        iron.Lathe({0, 0, 4150}, {{0, 0}, {180, 0}, {0, 220}}, 8); // the cap
        SceneObject& globe = c.AddObject("Lamp_globe" + Number(i + 1), "Lamp_post" + Number(i + 1));
        // The globe spans 3700 to 4140 and so fits between the post's collar at 3700 and the cap
        // at 4150. It has no offset of its own, so the height is counted from the post's foot.
        Ball(Mesh(globe, "Lamp_glow", c), {0, 0, 3920}, 220, 10);
        GroupLight(c, "OmniLampBig", posts[i] + Vec3{0, 0, 3920});
    }

    // Strings of blue bulbs between the lamp posts, sagging.
    const int ends[6][2] = {{0, 1}, {2, 3}, {0, 2}, {1, 3}, {0, 3}, {1, 2}};
    for (int s = 0; s < 6; ++s)
    {
        // Strings hang at 3700 from the four posts of the square, entries 0 to 3: its four sides
        // and both diagonals.
        const Vec3 a = posts[ends[s][0]] + Vec3{0, 0, 3700}, b = posts[ends[s][1]] + Vec3{0, 0, 3700};
        SceneObject& string = c.AddObject("Bulb_blue" + Number(s + 1));
        CMesh& bulbs = Mesh(string, "Bulb_glow", c);
        // About one bulb per 1400 units, with a floor of 8: a side of 26000 gives 18.
        const int count = std::max(8, int(Length(b - a) / 1400));
        // Starts at 1 and stops before count, so no bulb sits on a post; a count of 18 hangs 17.
        for (int k = 1; k < count; ++k)
        {
            const float t = float(k) / count;
            // 4t(1 - t) is a parabola, 0 at the posts and 1 halfway. The bulbs hang 825 low at a
            // quarter of the way and 1100 in the middle.
            Ball(bulbs, a + (b - a) * t - Vec3{0, 0, 1100 * 4 * t * (1 - t)}, 70, 6);
        }
        // One light per string, near its lowest bulbs, instead of one per bulb.
        GroupLight(c, "OmniSmallLightsBlue", (a + b) * 0.5f - Vec3{0, 0, 1000});
    }
}

// ---- Stream, bridge, pond, pumpkin lanterns ----

void AddBridgeAndPond(CContent& c)
{
    SceneObject& bridge = c.AddObject("Bridge01");
    CMesh& wood = Mesh(bridge, "Wood_boards", c, 1500);
    const float x0 = kBridgeX0, x1 = kBridgeX1, deck = G + 400;
    // Ramps and deck as one board surface with a thickness below.
    wood.Quad({x0, kBridgeY0, G + 4}, {x1, kBridgeY0, G + 4}, {x1, kBridgeY0 + 1000, deck}, {x0, kBridgeY0 + 1000, deck});
    // The deck is 250 thick; the stone piers below end at its underside.
    wood.Box({x0, kBridgeY0 + 1000, deck - 250}, {x1, kBridgeY1 - 1000, deck});
    wood.Quad({x0, kBridgeY1 - 1000, deck}, {x1, kBridgeY1 - 1000, deck}, {x1, kBridgeY1, G + 4}, {x0, kBridgeY1, G + 4});
    // x1 - 120 keeps the right-hand rail flush with the deck's outer edge.
    for (float x : {x0, x1 - 120})
    {
        wood.Box({x, kBridgeY0 + 1000, deck}, {x + 120, kBridgeY1 - 1000, deck + 60}, 16);
        wood.Box({x, kBridgeY0 + 1000, deck + 900}, {x + 120, kBridgeY1 - 1000, deck + 1000}); // rails
        // The + 1 lets rounding not lose the last post. Posts stand at 31500, 33000 and 34500.
        for (float y = kBridgeY0 + 1000; y <= kBridgeY1 - 1000 + 1; y += 1500)
            wood.Box({x, y, deck}, {x + 120, y + 120, deck + 1100}); // posts
    }
    CMesh& piers = Mesh(bridge, "Stone_village", c, 1500);
    // Reaches from the stream's bed, 900 below the ground, up to the deck.
    piers.Box({x0 - 200, kBridgeY0 + 900, G - 900}, {x1 + 200, kBridgeY0 + 1300, deck - 250});
    piers.Box({x0 - 200, kBridgeY1 - 1300, G - 900}, {x1 + 200, kBridgeY1 - 900, deck - 250});
    // Lanterns on the four corner posts.
    int n = 0;
    // Offsets of 60 hit the middle of the 120-wide end posts: 31560 and 34560 along the bridge, x0
    // + 60 and x1 - 60 across.
    for (float y : {kBridgeY0 + 1060.0f, kBridgeY1 - 940.0f})
        for (float x : {x0 + 60, x1 - 60})
        {
            const Vec3 at = {x, y, deck + 1250};
            SceneObject& lantern = c.AddObject("Lantern_bridge" + Number(++n), "Bridge01");
            // Neither the bridge nor the lantern has an offset, so the world position can be used
            // directly as the ball's centre and for the light.
            Ball(Mesh(lantern, "Bulb_glow", c), at, 110, 8);
            GroupLight(c, "OmniBridge", at);
        }

    SceneObject& pond = c.AddObject("Pond01", "", Translation({20000, 44000, G}));
    // Twelve above the snow, for the same reason as the cobbles; the stone rim begins at the same
    // radius, 7000.
    Disc(Mesh(pond, "Ice_pond", c, 3000), {0, 0, 12}, 7000, 3, 16);
    Mesh(pond, "Stone_village", c, 1000).Lathe({0, 0, 0}, {{7000, 0}, {7150, 120}, {7300, 0}}, 32);

    // Carved pumpkins along the path from the square to the bridge.
    const Vec3 spots[6] = {{-6100, 27300, G}, {-1900, 27300, G}, {-6100, 29700, G},
                           {-1900, 29700, G}, {-6100, 36600, G}, {-1900, 36600, G}};
    for (int i = 0; i < 6; ++i)
    {
        const std::string name = "Pumpkin_lantern" + Number(i + 1);
        SceneObject& p = c.AddObject(name, "", Translation(spots[i]));
        std::vector<std::pair<float, float>> profile;
        for (int k = 0; k <= 6; ++k)
        {
            const float t = kPi * k / 6;
            // The same half ellipse as the big pumpkin in six steps, 260 in radius and 440 high.
            profile.push_back({260 * std::sin(t), 220 * (1 - std::cos(t))});
        }
        Mesh(p, "Pumpkin_village", c).Lathe({0, 0, 0}, profile, 12, [](float a) {
            return 1.0f - 0.1f * (0.5f - 0.5f * std::cos(a * 8));
        });
        SceneObject& face = c.AddObject(name + "_face", name);
        CMesh& m = Mesh(face, "Pumpkin_glow", c);
        const float y = -250, z = 230;
        Vertex a, b, d;
        a.n = b.n = d.n = {0, -1, 0};
        // Normals and texture coordinates are set once and shared by the three triangles below,
        // which change nothing but the positions.
        b.u = 1, b.v = 1, d.v = 1, a.u = 0.5f;
        a.p = {-120, y, z + 40}, b.p = {-30, y, z + 40}, d.p = {-75, y, z + 120};
        m.Triangle(a, b, d);
        a.p = {30, y, z + 40}, b.p = {120, y, z + 40}, d.p = {75, y, z + 120};
        m.Triangle(a, b, d);
        a.p = {-140, y, z - 20}, b.p = {140, y, z - 20}, d.p = {0, y, z - 110};
        m.Triangle(a, b, d);
        GroupLight(c, "OmniPumpkins", spots[i] + Vec3{0, 0, 400});
    }
}

// ---- Pines, hills ----

void AddTrees(CContent& c)
{
    const Vec3 spots[20] = {{-36000, 11000, G}, {-40000, 19000, G}, {-34000, 26000, G}, {-42000, 30000, G},
                            {36000, 10000, G},  {40000, 22000, G},  {35000, 29000, G},  {43000, 36000, G},
                            {-30000, 40000, G}, {-38000, 46000, G}, {-27000, 58000, G}, {-3000, 59000, G},
                            {12000, 58000, G},  {26000, 60000, G},  {40000, 50000, G},  {-16000, 36000, G},
                            {8000, 38000, G},   {-44000, 56000, G}, {44000, 62000, G},  {16000, 34500 + 1500, G}};
    // A fixed seed gives the same wood on each build. The order of the draws counts: height, girth
    // and turn for one tree after another, so an extra draw changes the trees after it.
    CRandom random(401);
    for (int i = 0; i < 20; ++i)
    {
        const float height = random.Range(6000, 10000), girth = random.Range(0.8f, 1.2f);
        // Turned about its own trunk first, then moved to its spot.
        SceneObject& pine = c.AddObject("Pine" + Number(i + 1), "", Multiply(RotationZ(random.Range(0, 6.28f)), Translation(spots[i])));
        Mesh(pine, "Bark", c, 800).Lathe({0, 0, 0}, {{220 * girth, 0}, {150 * girth, height * 0.4f}, {0, height * 0.42f}}, 6);
        CMesh& needles = Mesh(pine, "Pine_needles", c, 1500);
        for (int tier = 0; tier < 3; ++tier)
        {
            // Tiers start at 0.15, 0.42 and 0.69 of the height and end at 0.65, 0.84 and 1.03.
            // They overlap, so no bare trunk shows between them, and the tip is 3% above height.
            const float base = height * (0.15f + 0.27f * tier), top = base + height * (0.5f - 0.08f * tier);
            const float r = height * girth * (0.32f - 0.07f * tier);
            // A flat underside, a short rim and a cone up to the tip.
            needles.Lathe({0, 0, base}, {{0, 0}, {r, 0}, {r * 0.9f, height * 0.03f}, {0, top - base}}, 10);
        }
    }
}

// Three strips of ten quads rising away from the village. Corner heights depend only on x and the
// row, so neighbouring quads meet without gaps.
void AddHills(CContent& c)
{
    SceneObject& hills = c.AddObject("Hills01");
    CMesh& m = Mesh(hills, "Hills_snow", c, 20000);
    const float ys[4] = {70000, 88000, 108000, 130000};
    auto height = [](float x, int row) {
        // The first row stays at ground height, so the hills join the snow field at y 70000
        // without a step.
        if (row == 0)
            return G;
        // The row shifts the wave, so the crests don't stand one behind another.
        const float wave = 0.5f + 0.5f * std::sin(x * 0.00004f + row * 1.7f);
        const float base[4] = {0, 3500, 12000, 20000};
        // The factor runs from 0.6 to 1.2, which puts the last row 12000 to 24000 above the
        // ground.
        return G + base[row] * (0.6f + 0.6f * wave);
    };
    for (int row = 0; row < 3; ++row)
        for (int i = 0; i < 10; ++i)
        {
            const float x0 = -100000.0f + 20000 * i, x1 = x0 + 20000;
            m.Quad({x0, ys[row], height(x0, row)}, {x1, ys[row], height(x1, row)}, {x1, ys[row + 1], height(x1, row + 1)},
                   {x0, ys[row + 1], height(x0, row + 1)});
        }
}

// ---- The wall occluders ----

// A rectangle in the object's local XY plane (x0..x1, y0..y1), the object
// placed by its local axes: the rectangle lies inside the room's walls.
void Occluder(CContent& c, int n, Vec3 xAxis, Vec3 yAxis, Vec3 origin, float x0, float y0, float x1, float y1)
{
    // The third axis is the cross product of the other two, so the order in which the axes are
    // passed decides which way the rectangle faces.
    SceneObject& o = c.AddObject("Wall_Occluder" + Number(n), "", Basis(xAxis, yAxis, Cross(xAxis, yAxis), origin));
    Mesh(o, "Occluder_wall", c).Quad({x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0}, {x0, y1, 0});
}

void AddOccluders(CContent& c)
{
    // North wall (y 3500..3900, windows 1400 wide at x -2400, 0, 2400,
    // sills at z 700, heads at z 3100): local X = world X, local Y = up.
    const Vec3 x = {1, 0, 0}, y = {0, 1, 0}, z = {0, 0, 1};
    // 3700 is the middle of the wall's thickness. The rectangles stop 50 short of the window
    // openings, so they can't hide anything seen through the glass.
    const Vec3 north = {0, 3700, 0};
    Occluder(c, 1, x, z, north, -4450, 50, 4450, 650);      // below the sills
    Occluder(c, 2, x, z, north, -4450, 3150, 4450, 3550);   // above the heads
    Occluder(c, 3, x, z, north, -4450, 750, -3150, 3050);   // the piers
    // The pier between two windows runs from -1700 to -700; less 50 on each side that gives -1650
    // to -750.
    Occluder(c, 4, x, z, north, -1650, 750, -750, 3050);
    Occluder(c, 5, x, z, north, 750, 750, 1650, 3050);
    Occluder(c, 6, x, z, north, 3150, 750, 4450, 3050);
    Occluder(c, 7, y, z, {-4700, 0, 0}, -3450, 50, 3450, 3550); // west
    Occluder(c, 8, y, z, {4700, 0, 0}, -3450, 50, 3450, 3550);  // east
    Occluder(c, 9, x, z, {0, -3700, 0}, -4450, 50, 4450, 3550); // south
    Occluder(c, 10, x, y, {0, 0, -50}, -4450, -3450, 4450, 3450); // under the floor
}
} // namespace

// Images and materials come first because the geometry looks materials up. Later steps can be
// reordered only with care, since light numbers follow the order of the calls.
void BuildVillage(CContent& c)
{
    AddImages(c);
    AddMaterials(c);
    AddGround(c);
    AddWalkSurface(c);
    AddHouses(c);
    AddSquare(c);
    AddBridgeAndPond(c);
    AddTrees(c);
    AddHills(c);
    AddOccluders(c);
    // Comes last so that it finds the complete village; a mesh or light added after it would be
    // missing from the baked light.
    c.BakeLightMaps(kOutdoorAmbient);
}
} // namespace Assets
