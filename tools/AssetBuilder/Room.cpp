// The candle-lit room: shell, fireplace, windows, table, clock, candles,
// ornaments, the raven and the cat, lights, the tour cameras and dummies.
#include "Room.h"
#include "Textures.h"

namespace Assets
{
namespace
{
const ScenePack::ColorValue kIndoorAmbient = {0.15f, 0.12f, 0.11f, 1};

MaterialSpec& Material(CContent& c, const std::string& name, const std::string& diffuse, const std::string& bump,
                       bool lightMapped, bool twoSided = false, float emissive = 0)
{
    MaterialSpec& m = c.AddMaterial(name);
    m.ambient = kIndoorAmbient;
    m.twoSided = twoSided;
    m.emissive = {emissive, emissive, emissive, 1};
    m.maps.push_back({"Diffuse", {diffuse}, 0, 0});
    if (!bump.empty())
        m.maps.push_back({"Bump", {bump}, 0, 0});
    m.lightMapped = lightMapped;
    return m;
}

void AddMaterials(CContent& c)
{
    Material(c, "Room_plaster", "Plaster.dds", "", true);
    Material(c, "Bump_wood_floor", "Wood_floor.dds", "Wood_floor_bump.dds", true);
    Material(c, "Bump_stone_fireplace", "Stone.dds", "Stone_bump.dds", true);
    Material(c, "Bump_wood_clock", "Wood_dark.dds", "Wood_dark_bump.dds", true);
    Material(c, "Table_top", "Wood_table.dds", "Wood_table_bump.dds", true);
    Material(c, "Wood_dark", "Wood_dark.dds", "", true);
    Material(c, "Curtain_velvet", "Curtain.dds", "", true, true);
    Material(c, "Rug_wool", "Rug.dds", "", true);
    Material(c, "Books", "Books.dds", "", true);
    Material(c, "Wood_chair", "Wood_dark.dds", "", false);
    Material(c, "Bump_metal_env_brass", "Brass.dds", "Brass_bump.dds", false);
    Material(c, "Bump_glass_env_ball", "Glass_ball.dds", "Glass_ball_bump.dds", false);
    Material(c, "Bump_pumpkin_skin", "Pumpkin.dds", "Pumpkin_bump.dds", false);
    Material(c, "Pumpkin_face", "Pumpkin_face.dds", "", false, true, 1);
    // Wax carries the light of its own flame down the candle. The candelabra
    // light hangs just above the middle wick, so without a glow of their own
    // the candles are lit only on the sides facing the middle: the middle
    // candle is grazed and the far ones turn their dark sides to any camera
    // on their side of the table.
    Material(c, "Candle_wax", "Wax.dds", "", false).emissive = {0.55f, 0.45f, 0.32f, 1};
    Material(c, "Raven_feathers", "Feathers.dds", "", false, true);
    Material(c, "Cat_fur", "Fur.dds", "", false);
    Material(c, "Ornament_gold", "Gold.dds", "", false, true);
    Material(c, "Clock_dial", "Clock_dial.dds", "", false);
    Material(c, "Clock_hands", "Iron.dds", "", false, true);
    Material(c, "Fire_logs", "Logs.dds", "", false);
    Material(c, "Fire_embers", "Embers.dds", "", false, false, 1);
    MaterialSpec& glass = c.AddMaterial("Window_glass");
    glass.ambient = kIndoorAmbient;
    glass.twoSided = true;
    glass.maps.push_back({"DiffuseAlpha", {"Window_glass.dds"}, 0, 40});
}

// Each flame its own material, its frames starting at a different image so
// that neighbouring flames do not flicker in step.
std::string FlameMaterial(CContent& c, const std::string& flame, int start)
{
    MaterialSpec& m = c.AddMaterial("Flame_" + flame);
    m.ambient = {1, 1, 1, 1};
    m.emissive = {1, 1, 1, 1};
    m.twoSided = true;
    std::vector<std::string> frames;
    for (int i = 0; i < kFlameFrames; ++i)
        frames.push_back(FlameImageName((start + i) % kFlameFrames));
    m.maps.push_back({"DiffuseAlpha", frames, 0, 40});
    return m.name;
}

CMesh& Mesh(SceneObject& o, const std::string& material, const CContent& c)
{
    const MaterialSpec* m = c.FindMaterial(material);
    o.meshes.emplace_back(material, m && m->lightMapped);
    return o.meshes.back();
}

SceneObject& Dummy(CContent& c, const std::string& name, Vec3 at, const std::string& parent = "")
{
    return c.AddObject(name, parent, Translation(at));
}

// A camera-facing flame: the quad lies in local XZ facing +Y, the pivot at
// the wick.
void Flame(CContent& c, const std::string& name, Vec3 wick, float width, float height, int start)
{
    SceneObject& o = c.AddObject(name, "", Translation(wick));
    CMesh& m = Mesh(o, FlameMaterial(c, name.substr(3), start), c);
    const float h = width * 0.5f;
    Vertex v[4];
    const float xs[4] = {-h, h, h, -h}, zs[4] = {0, 0, height, height}, us[4] = {0, 1, 1, 0}, vs[4] = {1, 1, 0, 0};
    for (int i = 0; i < 4; ++i)
    {
        v[i].p = {xs[i], 0, zs[i]};
        v[i].n = {0, 1, 0};
        v[i].u = us[i];
        v[i].v = vs[i];
    }
    // Counter-clockwise seen from +Y, where the camera is.
    m.BeginPart();
    m.Triangle(v[0], v[3], v[2]);
    m.Triangle(v[0], v[2], v[1]);
    m.EndPart();
}

void Candle(CContent& c, const std::string& name, const std::string& flame, Vec3 base, float height, int start)
{
    SceneObject& o = c.AddObject(name, "", Translation(base));
    Mesh(o, "Candle_wax", c).Lathe({0, 0, 0}, {{0, 0}, {22, 0}, {22, height - 6}, {18, height}, {0, height}}, 12);
    if (!flame.empty())
        Flame(c, flame, base + Vec3{0, 0, height}, 34, 62, start);
}

std::function<float(float)> Ribs(int count, float depth)
{
    return [count, depth](float a) { return 1.0f - depth * (0.5f - 0.5f * std::cos(a * count)); };
}

void Pumpkin(CContent& c, const std::string& name, Vec3 at, float radius, float facing, bool carved)
{
    SceneObject& o = c.AddObject(name, "", Multiply(RotationZ(facing), Translation(at)));
    std::vector<std::pair<float, float>> profile;
    const int rows = 10;
    for (int i = 0; i <= rows; ++i)
    {
        const float t = kPi * i / rows;
        profile.push_back({radius * std::sin(t) + (i == 0 || i == rows ? 0.0f : 0.0f), radius * 0.8f * (1 - std::cos(t))});
    }
    Mesh(o, "Bump_pumpkin_skin", c).Lathe({0, 0, 0}, profile, 20, Ribs(10, 0.12f));
    Mesh(o, "Wood_chair", c).Lathe({0, 0, radius * 1.55f}, {{12, 0}, {10, 70}, {0, 75}}, 6);
    if (!carved)
        return;
    // The face: glowing eyes and mouth just outside the skin, facing local -Y.
    SceneObject& face = c.AddObject(name + "_face", name);
    CMesh& m = Mesh(face, "Pumpkin_face", c);
    const float y = -radius * 0.98f - 4, z = radius * 0.8f;
    auto tri = [&](Vec3 a, Vec3 b, Vec3 d) {
        Vertex va, vb, vd;
        va.p = a;
        vb.p = b;
        vd.p = d;
        va.n = vb.n = vd.n = {0, -1, 0};
        va.u = 0.5f, va.v = 0, vb.u = 1, vb.v = 1, vd.u = 0, vd.v = 1;
        m.Triangle(va, vb, vd);
    };
    const float s = radius;
    m.BeginPart();
    tri({-0.45f * s, y, z + 0.2f * s}, {-0.15f * s, y, z + 0.2f * s}, {-0.3f * s, y, z + 0.45f * s});
    tri({0.15f * s, y, z + 0.2f * s}, {0.45f * s, y, z + 0.2f * s}, {0.3f * s, y, z + 0.45f * s});
    tri({-0.5f * s, y, z - 0.15f * s}, {0.5f * s, y, z - 0.15f * s}, {0.0f, y, z - 0.45f * s});
    m.EndPart();
}

// ---- Round solids for the animals ----

// Moves the vertices from first on by the matrix.
void Place(CMesh& m, size_t first, const Matrix& place)
{
    for (size_t i = first; i < m.Vertices().size(); ++i)
    {
        Vertex& v = m.Vertices()[i];
        v.p = TransformPoint(v.p, place);
        v.n = TransformNormal(v.n, place);
    }
}

// The matrix that turns by `turn` about the point `pivot`.
Matrix About(Vec3 pivot, const Matrix& turn)
{
    return Multiply(Multiply(Translation(pivot * -1.0f), turn), Translation(pivot));
}

// An ellipsoid of the given radii about the origin, then placed.
void Ellipsoid(CMesh& m, Vec3 radii, const Matrix& place, int rows, int segments)
{
    const size_t first = m.Vertices().size();
    std::vector<std::pair<float, float>> profile;
    for (int i = 0; i <= rows; ++i)
    {
        const float t = kPi * i / rows;
        profile.push_back({std::sin(t), -std::cos(t)});
    }
    m.Lathe({0, 0, 0}, profile, segments, nullptr, radii);
    // The lathe's normals belong to the unit sphere; an ellipsoid's lean
    // toward its flat sides.
    for (size_t i = first; i < m.Vertices().size(); ++i)
    {
        Vertex& v = m.Vertices()[i];
        v.n = Normalize(Vec3{v.p.x / (radii.x * radii.x), v.p.y / (radii.y * radii.y), v.p.z / (radii.z * radii.z)});
    }
    Place(m, first, place);
}

// A tube along a centre line with a radius at each point; a radius of 0
// closes an end.
void Tube(CMesh& m, const std::vector<Vec3>& centre, const std::vector<float>& radius, int segments)
{
    m.BeginPart();
    const int first = int(m.Vertices().size());
    const int n = int(centre.size());
    for (int i = 0; i < n; ++i)
    {
        const Vec3 along = Normalize(centre[size_t(std::min(i + 1, n - 1))] - centre[size_t(std::max(i - 1, 0))]);
        Vec3 side = Cross(along, {0, 0, 1});
        if (Length(side) < 1e-3f)
            side = Cross(along, {0, 1, 0});
        side = Normalize(side);
        // (side, up, along) turn as the lathe's (x, y, z), so the faces
        // wind as the lathe's do.
        const Vec3 up = Cross(along, side);
        for (int s = 0; s <= segments; ++s)
        {
            const float a = 2 * kPi * s / segments;
            const Vec3 out = side * std::cos(a) + up * std::sin(a);
            Vertex v;
            v.p = centre[size_t(i)] + out * radius[size_t(i)];
            v.n = out;
            v.u = float(s) / segments;
            v.v = float(i) / float(n - 1);
            m.AddVertex(v);
        }
    }
    for (int i = 0; i + 1 < n; ++i)
        for (int s = 0; s < segments; ++s)
        {
            const int a = first + i * (segments + 1) + s, b = a + 1, c = a + segments + 1, d = c + 1;
            m.AddTriangle(a, b, d);
            m.AddTriangle(a, d, c);
        }
    m.EndPart();
}

// ---- The raven: a perched bird facing local +Y, feet at z 0: body, neck
// and head in one piece with a heavy beak, wings folded along the sides and
// crossing over a fanned tail. Vertex frames open the wings (flap), dip the
// head (bob) and turn it (turn). ----

CMesh RavenMesh(const CContent& c, float flap, float bob, float turn)
{
    CMesh m("Raven_feathers", false);
    (void)c;
    // Body: breast forward and up, back sloping to the tail.
    Ellipsoid(m, {55, 110, 62}, Multiply(RotationX(0.3f), Translation({0, -10, 140})), 8, 12);
    // Tail: a flat fan dropping behind the body, lifted a little with the head.
    const size_t tail = m.Vertices().size();
    m.Lathe({0, 0, 0}, {{0, 0}, {22, 25}, {36, 110}, {38, 150}, {0, 158}}, 10, nullptr, {1, 0.22f, 1});
    Place(m, tail, Multiply(RotationX(kPi * 0.5f + 0.35f - bob * 0.3f), Translation({0, -85, 135})));
    // Wings folded along the sides, their tips over the tail; flapping turns
    // each about the shoulder, up and out.
    for (int side = -1; side <= 1; side += 2)
    {
        const float s = float(side);
        const size_t wing = m.Vertices().size();
        Ellipsoid(m, {14, 125, 46}, Multiply(RotationX(0.22f), Translation({s * 46, -50, 152})), 6, 10);
        const Matrix open = Multiply(RotationZ(s * flap * 0.5f), RotationY(-s * flap * 1.2f));
        Place(m, wing, About({s * 40, 50, 175}, open));
    }
    // Neck, head and beak, turned and dipped about the base of the neck.
    const size_t head = m.Vertices().size();
    Ellipsoid(m, {40, 44, 46}, Translation({0, 70, 185}), 6, 10);
    Ellipsoid(m, {37, 45, 38}, Translation({0, 100, 228}), 8, 12);
    const size_t beak = m.Vertices().size();
    m.Lathe({0, 0, 0}, {{17, 0}, {11, 35}, {0, 70}}, 8, nullptr, {1, 1.3f, 1});
    Place(m, beak, Multiply(RotationX(-kPi * 0.5f - 0.15f), Translation({0, 128, 222})));
    Place(m, head, About({0, 60, 175}, Multiply(RotationX(-bob), RotationZ(turn))));
    // Legs and toes.
    for (float x : {-24.0f, 24.0f})
    {
        m.Box({x - 5, -4, 0}, {x + 5, 6, 95});
        m.Box({x - 9, -12, 0}, {x + 9, 40, 7});
    }
    return m;
}

struct Stretch
{
    int from, to;
};

void AddRaven(CContent& c)
{
    // On the clock hood, facing south-west (local +Y toward (-1, -1)).
    SceneObject& raven =
        c.AddObject("Raven01", "", Multiply(RotationZ(kPi * 0.75f), Translation({3800, 3200, 2330})));
    raven.meshes.push_back(RavenMesh(c, 0, 0, 0));
    // Every stretch starts and ends in the rest pose; 180-260 is never
    // played, so it carries no frames between its ends.
    const Stretch stretches[] = {{0, 55}, {55, 115}, {115, 180}, {260, 380}};
    for (const Stretch& s : stretches)
        for (int f = s.from == 260 ? 260 : s.from + 2; f <= s.to + 1; f += 2)
        {
            const int frame = std::min(f, s.to);
            const float t = float(frame - s.from) / float(s.to - s.from);
            const float envelope = std::sin(kPi * t);
            float flap = 0, bob = 0, turn = 0;
            if (s.from == 0)
            {
                // The caw at frame 14: the head thrusts forward, wings half open.
                bob = 0.6f * envelope * std::sin(kPi * std::min(1.0f, frame / 28.0f));
                flap = 0.4f * envelope * (0.5f + 0.5f * std::sin(frame * 0.9f));
            }
            else if (s.from == 55)
                turn = 0.7f * envelope;
            else if (s.from == 115)
                flap = envelope * (0.5f + 0.5f * std::sin(frame * 0.7f));
            else
            {
                turn = -0.5f * std::sin(2 * kPi * t);
                bob = 0.25f * envelope;
            }
            if (frame == s.to || frame == s.from)
                flap = bob = turn = 0;
            raven.meshFrames.push_back({FrameTime(frame), {RavenMesh(c, flap, bob, turn)}});
            if (f >= s.to)
                break;
        }
    // Keys beyond frame 380 are not needed: 380 closes the last stretch.
}

// ---- The cat: a bone that turns the cat toward the raven and a mesh that
// raises its head and swishes its tail. The cat sits facing local +Y: round
// haunches, an upright chest on two front legs, a head with a muzzle and
// two pointed ears, the tail curled round the right side to the front
// paws. ----

CMesh CatMesh(float raise, float swish)
{
    CMesh m("Cat_fur", false);
    // Body: a pear from the haunches up to the neck, leaning forward.
    const size_t body = m.Vertices().size();
    m.Lathe({0, 0, 0}, {{0, 0}, {80, 8}, {102, 60}, {96, 120}, {76, 190}, {58, 245}, {42, 285}, {0, 298}}, 12, nullptr,
            {1, 1.15f, 1});
    Place(m, body, Multiply(RotationX(-0.3f), Translation({0, -40, 0})));
    // Front legs and paws.
    for (float x : {-36.0f, 36.0f})
    {
        const size_t leg = m.Vertices().size();
        m.Lathe({0, 0, 0}, {{18, 0}, {17, 100}, {20, 190}}, 8);
        Place(m, leg, Multiply(RotationX(0.15f), Translation({x, 85, 10})));
        Ellipsoid(m, {22, 34, 13}, Translation({x, 100, 12}), 4, 8);
    }
    // Head, muzzle and ears, raised about the neck toward the raven.
    const size_t head = m.Vertices().size();
    Ellipsoid(m, {60, 54, 50}, Translation({0, 75, 325}), 8, 12);
    Ellipsoid(m, {32, 32, 24}, Translation({0, 116, 306}), 5, 8);
    for (int side = -1; side <= 1; side += 2)
    {
        const float s = float(side);
        const size_t ear = m.Vertices().size();
        m.Lathe({0, 0, 0}, {{24, 0}, {0, 55}}, 4, nullptr, {1, 0.6f, 1});
        Place(m, ear, Multiply(RotationY(s * 0.35f), Translation({s * 32, 72, 358})));
    }
    Place(m, head, About({0, 40, 285}, RotationX(raise)));
    // Tail: from the haunches round the right side on the floor, its tip
    // lifting and flicking with the swish.
    std::vector<Vec3> centre;
    std::vector<float> radius;
    const int points = 14;
    for (int i = 0; i < points; ++i)
    {
        const float k = float(i) / (points - 1);
        const float a = -kPi * 0.5f + k * (kPi * 0.85f + swish * 0.35f * k);
        const float r = 150 + 20 * k;
        centre.push_back({r * std::cos(a), -40 + r * std::sin(a) * 1.1f, 16 + 50 * (1 - k) * (1 - k) + 70 * std::fabs(swish) * k * k * k});
        radius.push_back(i == points - 1 ? 0.0f : 19 - 9 * k);
    }
    centre.front() = {0, -120, 60};
    Tube(m, centre, radius, 7);
    return m;
}

void AddCat(CContent& c)
{
    // Sitting on the hearth rug, facing (local +Y) north-north-east; it
    // turns toward the raven on the clock, east-north-east, and back.
    const float restTurn = -0.5f;
    SceneObject& bone = c.AddObject("Cat_bone_01", "", Multiply(RotationZ(restTurn), Translation({-3100, 600, 0})));
    SceneObject& cat = c.AddObject("Cat_mesh01", "Cat_bone_01");
    cat.meshes.push_back(CatMesh(0, 0));
    const int last = 49;
    for (int f = 1; f <= last; ++f)
    {
        const float t = float(f) / last;
        const float envelope = std::sin(kPi * t);
        // Toward the clock in the north-east, and back.
        bone.keys.push_back({FrameTime(f), Multiply(RotationZ(restTurn - 0.7f * envelope), Translation({-3100, 600, 0}))});
        const float swish = f == last ? 0.0f : std::sin(2 * kPi * t * 2) * envelope;
        cat.meshFrames.push_back({FrameTime(f), {CatMesh(f == last ? 0.0f : 0.35f * envelope, swish)}});
    }
    bone.animTimeEnd = FrameTime(last);
    cat.animTimeEnd = FrameTime(last);
}

// ---- Shell, fireplace, windows ----

const float kWindowX[3] = {-2400, 0, 2400};

void AddShell(CContent& c)
{
    SceneObject& floor = c.AddObject("Room_floor01");
    Mesh(floor, "Bump_wood_floor", c).Box({-4500, -3500, -100}, {4500, 3500, 0}, 1 | 2 | 4 | 8 | 16);

    SceneObject& walls = c.AddObject("Room_walls01");
    CMesh& w = Mesh(walls, "Room_plaster", c);
    w.SetUvScale(1500);
    w.Box({-4900, -3900, 0}, {-4500, 3900, 3600});  // west
    w.Box({4500, -3900, 0}, {4900, 3900, 3600});    // east
    w.Box({-4500, -3900, 0}, {4500, -3500, 3600});  // south
    // North wall around the three windows (openings 1400 wide, z 700..3100).
    w.Box({-4500, 3500, 0}, {4500, 3900, 700});
    w.Box({-4500, 3500, 3100}, {4500, 3900, 3600});
    float x = -4500;
    for (float wx : kWindowX)
    {
        w.Box({x, 3500, 700}, {wx - 700, 3900, 3100});
        x = wx + 700;
    }
    w.Box({x, 3500, 700}, {4500, 3900, 3100});
    // Window reveals are part of the frames.

    SceneObject& ceiling = c.AddObject("Room_ceiling01");
    Mesh(ceiling, "Room_plaster", c).Box({-4500, -3500, 3600}, {4500, 3500, 3700}, 1 | 2 | 4 | 8 | 32);
    CMesh& beams = Mesh(ceiling, "Wood_dark", c);
    for (float bx : {-3750.0f, -2250.0f, -750.0f, 750.0f, 2250.0f, 3750.0f})
        beams.Box({bx - 100, -3500, 3350}, {bx + 100, 3500, 3600}, 4 | 8 | 32);

    for (int i = 0; i < 3; ++i)
    {
        const float wx = kWindowX[i];
        const std::string n = std::to_string(i + 1);
        SceneObject& frame = c.AddObject("Window_frame0" + n, "", Translation({wx, 3500, 0}));
        CMesh& f = Mesh(frame, "Wood_dark", c);
        f.Box({-760, -120, 640}, {760, 60, 700});    // sill
        f.Box({-760, -40, 3100}, {760, 60, 3180});   // head
        f.Box({-760, -40, 700}, {-700, 60, 3100});   // jambs
        f.Box({700, -40, 700}, {760, 60, 3100});
        f.Box({-30, 60, 700}, {30, 140, 3100});      // mullion and transom
        f.Box({-700, 60, 2250}, {700, 140, 2310});
        f.Box({-700, -40, 700}, {700, 400, 700.5f}, 1 | 2 | 4 | 8 | 16); // reveal floor
        SceneObject& glass = c.AddObject("Window_glass0" + n, "", Translation({wx, 3600, 0}));
        Mesh(glass, "Window_glass", c).Quad({-700, 0, 700}, {700, 0, 700}, {700, 0, 3100}, {-700, 0, 3100});
        for (int side = 0; side < 2; ++side)
        {
            const float cx = side ? 850.0f : -850.0f;
            SceneObject& curtain =
                c.AddObject("Curtain0" + std::to_string(i * 2 + side + 1), "", Translation({wx + cx, 3420, 0}));
            CMesh& cm = Mesh(curtain, "Curtain_velvet", c);
            cm.SetUvScale(600);
            cm.Box({-180, -40, 450}, {180, 40, 3350});
        }
        // A star hangs at each side of the window.
        for (int side = 0; side < 2; ++side)
        {
            const int index = i * 2 + side + 1;
            SceneObject& star =
                c.AddObject("Star0" + std::to_string(index), "", Translation({wx + (side ? 350.0f : -350.0f), 3300, 2700}));
            CMesh& s = Mesh(star, "Ornament_gold", c);
            std::vector<std::pair<float, float>> outline;
            for (int k = 0; k < 10; ++k)
            {
                const float a = kPi * 0.5f + k * kPi / 5;
                const float r = k % 2 ? 45.0f : 110.0f;
                outline.push_back({std::cos(a) * r, -220 + std::sin(a) * r});
            }
            s.Extrude(outline, -12, 12, {0, 0, 0});
            s.Box({-2, -2, -110}, {2, 2, 0}); // the string
        }
    }

    // Door in the east wall, rug, bookcases, sideboard.
    SceneObject& door = c.AddObject("Door01");
    Mesh(door, "Wood_dark", c).Box({4440, -2800, 0}, {4500, -1800, 2100});
    SceneObject& rug = c.AddObject("Rug01");
    CMesh& wool = Mesh(rug, "Rug_wool", c);
    wool.SetUvScale(3600);
    wool.Box({-1800, -200, 0}, {1800, 2000, 8}, 16);
    for (int i = 0; i < 2; ++i)
    {
        const float x0 = i ? -800.0f : -3600.0f;
        SceneObject& bookcase = c.AddObject("Bookcase0" + std::to_string(i + 1));
        CMesh& frame = Mesh(bookcase, "Wood_dark", c);
        frame.Box({x0, -3500, 0}, {x0 + 40, -3200, 2000});
        frame.Box({x0 + 1160, -3500, 0}, {x0 + 1200, -3200, 2000});
        frame.Box({x0, -3500, 1960}, {x0 + 1200, -3200, 2000});
        CMesh& books = Mesh(bookcase, "Books", c);
        books.SetUvScale(2000);
        books.Box({x0 + 40, -3500, 0}, {x0 + 1160, -3220, 1960}, 1 | 2 | 4 | 8 | 16);
        Vertex dummy;
        (void)dummy;
    }
    SceneObject& sideboard = c.AddObject("Sideboard01");
    Mesh(sideboard, "Wood_dark", c).Box({4050, -1500, 0}, {4500, 0, 900});
}

void AddFireplace(CContent& c)
{
    SceneObject& fp = c.AddObject("Fireplace01", "", Translation({-4250, 0, 0}));
    CMesh& s = Mesh(fp, "Bump_stone_fireplace", c);
    s.SetUvScale(800);
    s.Box({-250, -1100, 0}, {250, -800, 1100});   // cheeks
    s.Box({-250, 800, 0}, {250, 1100, 1100});
    s.Box({-250, -1100, 1100}, {250, 1100, 1380}); // lintel
    s.Box({-250, -800, 0}, {-150, 800, 1100});    // firebox back
    s.Box({-250, -1300, 1380}, {400, 1300, 1450}); // mantel shelf, front at x -3850
    s.Box({-250, -900, 1450}, {150, 900, 3600});  // chimney breast
    s.Box({250, -1300, 0}, {850, 1300, 30});      // hearth
    SceneObject& logs = c.AddObject("Fire_logs01", "", Translation({-4250, 0, 150}));
    CMesh& l = Mesh(logs, "Fire_logs", c);
    for (int i = 0; i < 3; ++i)
    {
        const size_t start = l.Vertices().size();
        l.Lathe({0, 0, -350}, {{0, 0}, {60, 0}, {60, 700}, {0, 700}}, 8);
        const Matrix place = Multiply(Multiply(RotationX(kPi * 0.5f), RotationZ(-0.3f + 0.3f * i)),
                                      Translation({-40.0f + 40 * i, 0, -80.0f + (i == 1 ? 80 : 0)}));
        for (size_t k = start; k < l.Vertices().size(); ++k)
        {
            l.Vertices()[k].p = TransformPoint(l.Vertices()[k].p, place);
            l.Vertices()[k].n = TransformNormal(l.Vertices()[k].n, place);
        }
    }
    SceneObject& embers = c.AddObject("Fire_embers01", "", Translation({-4250, 0, 30}));
    Mesh(embers, "Fire_embers", c).Box({-150, -450, 0}, {150, 450, 30}, 16);
    const float ys[4] = {-300, -100, 100, 300};
    const float heights[4] = {380, 500, 460, 350};
    for (int i = 0; i < 4; ++i)
        Flame(c, "bb_candle_flame_hearth0" + std::to_string(i + 1), {-4250, ys[i], 150}, 260, heights[i], i * 2);

    // Ornaments on the mantel garland: balls and angels hang from hooks under
    // the shelf's front edge.
    const float ballY[3] = {-450, 0, 450};
    for (int i = 0; i < 3; ++i)
    {
        SceneObject& ball = c.AddObject("Ball0" + std::to_string(i + 1), "", Translation({-3900, ballY[i], 1380}));
        Mesh(ball, "Ornament_gold", c).Box({-2, -2, -150}, {2, 2, 0});
        std::vector<std::pair<float, float>> profile;
        for (int k = 0; k <= 8; ++k)
            profile.push_back({60 * std::sin(kPi * k / 8), -270 + 60 * (1 - std::cos(kPi * k / 8))});
        Mesh(ball, "Bump_glass_env_ball", c).Lathe({0, 0, 0}, profile, 14);
    }
    for (int i = 0; i < 2; ++i)
    {
        SceneObject& angel =
            c.AddObject("Angel0" + std::to_string(i + 1), "", Translation({-3900, i ? 900.0f : -900.0f, 1380}));
        CMesh& a = Mesh(angel, "Ornament_gold", c);
        a.Box({-2, -2, -60}, {2, 2, 0});
        a.Lathe({0, 0, -260}, {{0, 0}, {55, 0}, {20, 150}, {0, 160}}, 10);                    // robe
        a.Lathe({0, 0, -110}, {{0, -28}, {22, -20}, {28, 0}, {22, 20}, {0, 28}}, 8);          // head
        a.Extrude({{0, -160}, {-120, -120}, {-90, -200}, {0, -190}}, -3, 3, {0, 0, 0});        // wings
        a.Extrude({{0, -160}, {0, -190}, {90, -200}, {120, -120}}, -3, 3, {0, 0, 0});
    }
    Dummy(c, "Dummy_soundfireplace01", {-4200, 0, 450});
}

// ---- Table, chairs, candles, pumpkins ----

void AddTable(CContent& c)
{
    // Pivot on the top surface: the mirror plane of the reflection.
    SceneObject& table = c.AddObject("Table01", "", Translation({0, 900, 760}));
    // The polished top is one flat face in a mesh of its own. Tangent frames
    // are smoothed over all the faces at a corner whose tangents lie within
    // a right angle of each other: with the slab's sides in the same mesh
    // the top's corner frames were bent apart, and the eye vector, swung
    // between them across the top, seemed to look straight down the normal
    // (no Fresnel rise, a fainter mirror image).
    CMesh& top = Mesh(table, "Table_top", c);
    top.SetUvScale(2400);
    top.Box({-1200, -550, -50}, {1200, 550, 0}, 1 | 2 | 4 | 8 | 16);
    CMesh& legs = Mesh(table, "Wood_dark", c);
    for (float lx : {-1100.0f, 1020.0f})
        for (float ly : {-470.0f, 390.0f})
            legs.Box({lx, ly, -760}, {lx + 80, ly + 80, -50});
    legs.Box({-1100, -470, -150}, {1100, -450, -50});
    legs.Box({-1100, 450, -150}, {1100, 470, -50});
    legs.Box({-1200, -550, -50}, {1200, 550, 0}, 32); // the top's edges and underside

    const struct
    {
        Vec3 at;
        float facing;
    } chairs[4] = {{{-1650, 900, 0}, -kPi * 0.5f}, {{1650, 900, 0}, kPi * 0.5f}, {{-600, 1900, 0}, kPi}, {{600, 1900, 0}, kPi}};
    for (int i = 0; i < 4; ++i)
    {
        // Local +Y faces the table.
        SceneObject& chair = c.AddObject("Chair0" + std::to_string(i + 1), "",
                                         Multiply(RotationZ(chairs[i].facing), Translation(chairs[i].at)));
        CMesh& m = Mesh(chair, "Wood_chair", c);
        m.Box({-225, -225, 420}, {225, 225, 460});
        for (float lx : {-225.0f, 185.0f})
            for (float ly : {-225.0f, 185.0f})
                m.Box({lx, ly, 0}, {lx + 40, ly + 40, 420});
        m.Box({-225, -225, 460}, {225, -185, 1000});
    }

    // Candelabra: base, stem, arm and five cups; candles 120 tall, flames
    // ending below z 1150.
    SceneObject& candelabra = c.AddObject("Candelabra01", "", Translation({0, 900, 760}));
    CMesh& b = Mesh(candelabra, "Bump_metal_env_brass", c);
    b.Lathe({0, 0, 0}, {{0, 0}, {90, 0}, {80, 20}, {20, 40}, {15, 150}, {22, 170}, {14, 190}, {0, 195}}, 14);
    b.Box({-420, -10, 180}, {420, 10, 195});
    const float cx[5] = {-400, -200, 0, 200, 400};
    for (int i = 0; i < 5; ++i)
    {
        b.Lathe({cx[i], 0, 190}, {{0, 0}, {30, 0}, {32, 10}, {30, 10}, {0, 10}}, 10);
        const std::string n = std::to_string(i + 1);
        Candle(c, "Candle0" + n, "bb_candle_flame0" + n, {cx[i], 900, 960}, 120, i);
    }
    Omni(c, "Omni02", {0, 900, 1150}, {1.3f, 0.95f, 0.55f, 1}, 6000, 8e-7f);

    // Chandelier from the ceiling: rod, ring, six candles; lowest point z 2700.
    SceneObject& chandelier = c.AddObject("Chandelier01", "", Translation({0, 900, 3600}));
    CMesh& ch = Mesh(chandelier, "Bump_metal_env_brass", c);
    ch.Box({-8, -8, -750}, {8, 8, 0});
    ch.Lathe({0, 0, -900}, {{0, 0}, {40, 60}, {60, 120}, {20, 160}, {0, 170}}, 10);
    for (int k = 0; k < 12; ++k)
    {
        const float a0 = 2 * kPi * k / 12, a1 = 2 * kPi * (k + 1) / 12;
        const Vec3 p0 = {std::cos(a0) * 500, std::sin(a0) * 500, -850}, p1 = {std::cos(a1) * 500, std::sin(a1) * 500, -850};
        ch.BeginPart();
        ch.Quad(p0 + Vec3{0, 0, -10}, p1 + Vec3{0, 0, -10}, p1 + Vec3{0, 0, 10}, p0 + Vec3{0, 0, 10});
        ch.EndPart();
    }
    for (int k = 0; k < 6; ++k)
    {
        const float a = 2 * kPi * k / 6;
        const Vec3 at = {std::cos(a) * 500, std::sin(a) * 500, -850};
        ch.Box(at + Vec3{-6, -6, 0}, at + Vec3{6, 6, 600}); // the chain up to the crown
        ch.Lathe(at + Vec3{0, 0, 10}, {{0, 0}, {30, 0}, {32, 12}, {0, 12}}, 8);
        const std::string n = k + 6 < 10 ? "0" + std::to_string(k + 6) : std::to_string(k + 6);
        Candle(c, "Candle" + n, "bb_candle_flame" + n, Vec3{0, 900, 3600} + at + Vec3{0, 0, 22}, 100, k + 3);
    }
    Omni(c, "Omni03", {0, 900, 2700}, {1.0f, 0.8f, 0.5f, 1}, 8000, 4e-7f);

    Pumpkin(c, "Pumpkin01", {-800, 800, 760}, 150, 0, true);
    Pumpkin(c, "Pumpkin02", {850, 1050, 760}, 120, 0.5f, false);
    Pumpkin(c, "Pumpkin03", {-3600, -900, 30}, 210, -kPi * 0.5f, true);
    Omni(c, "Omni04", {-800, 800, 950}, {1.2f, 0.5f, 0.1f, 1}, 3000, 2e-6f);
    // Stand-ins seen only in the table's mirror image.
    Pumpkin(c, "Reflect_Pumpkin01", {-800, 800, 760}, 150, 0, false);
    SceneObject& reflectCandle = c.AddObject("Reflect_candle01", "", Translation({0, 900, 760}));
    Mesh(reflectCandle, "Candle_wax", c).Lathe({0, 0, 200}, {{0, 0}, {22, 0}, {22, 114}, {0, 120}}, 10);

    SceneObject& bowl = c.AddObject("Bowl01", "", Translation({450, 700, 760}));
    Mesh(bowl, "Bump_metal_env_brass", c)
        .Lathe({0, 0, 0}, {{0, 0}, {60, 0}, {150, 50}, {190, 110}, {180, 112}, {140, 55}, {0, 15}}, 16);
}

// ---- The longcase clock with its hands ----

void AddClock(CContent& c)
{
    SceneObject& clock = c.AddObject("Clock01", "", Translation({3800, 3250, 0}));
    CMesh& k = Mesh(clock, "Bump_wood_clock", c);
    k.SetUvScale(700);
    k.Box({-260, -200, 0}, {260, 200, 300});     // plinth
    k.Box({-200, -170, 300}, {200, 170, 1650});  // trunk
    k.Box({-260, -210, 1650}, {260, 200, 2250}); // hood, front at y 3040
    k.Box({-280, -230, 2250}, {280, 220, 2330}); // cornice
    SceneObject& dial = c.AddObject("Clock_dial01", "Clock01");
    Mesh(dial, "Clock_dial", c).Quad({-200, -211, 1750}, {200, -211, 1750}, {200, -211, 2150}, {-200, -211, 2150});
    // The dial image is mapped whole on its quad.
    std::vector<Vertex>& dv = dial.meshes[0].Vertices();
    const float us[4] = {0, 1, 1, 0}, vs[4] = {1, 1, 0, 0};
    for (int i = 0; i < 4; ++i)
    {
        dv[size_t(i)].u = us[i];
        dv[size_t(i)].v = vs[i];
    }
    // Hand pivots at the dial centre: local X right, Y into the dial, Z up,
    // so that turning about +Y from 12 o'clock goes clockwise as seen.
    const struct
    {
        const char* pivot;
        const char* hand;
        float y, length, width;
    } hands[2] = {{"Arrow_hour01", "Hand_hour01", 3030, 110, 18}, {"Arrow_min01", "Hand_min01", 3025, 165, 12}};
    for (const auto& h : hands)
    {
        c.AddObject(h.pivot, "", Translation({3800, h.y, 1950}));
        SceneObject& hand = c.AddObject(h.hand, h.pivot);
        CMesh& m = Mesh(hand, "Clock_hands", c);
        m.Box({-h.width * 0.5f, -3, -25}, {h.width * 0.5f, 0, h.length});
    }
    Dummy(c, "Dummy_soundclock01", {3800, 3200, 1600});
}

void AddArmchair(CContent& c)
{
    SceneObject& chair = c.AddObject("Armchair01", "", Multiply(RotationZ(-2.3f), Translation({-3000, 1900, 0})));
    CMesh& m = Mesh(chair, "Curtain_velvet", c);
    m.SetUvScale(600);
    m.Box({-420, -400, 0}, {420, 400, 420});
    m.Box({-420, -400, 420}, {420, -250, 1050});
    m.Box({-420, -250, 420}, {-300, 400, 680});
    m.Box({300, -250, 420}, {420, 400, 680});
}
} // namespace

void Omni(CContent& c, const std::string& name, Vec3 at, ScenePack::ColorValue color, float range, float quad)
{
    SceneObject& light = c.AddObject(name, "", Translation(at));
    light.kind = SceneObject::PointLight;
    light.color = color;
    light.range = range;
    light.attenQuad = quad;
}

const TourStop kTourStops[5] = {
    {{2900, -2500, 1850}, {-1300, 1200, 1000}}, {{-2100, -1500, 1400}, {-4100, 200, 800}},
    {{700, -800, 1750}, {-150, 950, 830}},      {{-600, -400, 1550}, {400, 14000, 1400}},
    {{1900, -1800, 1650}, {3700, 3000, 2050}}};

void BuildRoom(CContent& c)
{
    AddRoomImages(c);
    AddMaterials(c);
    // The tour camera first: a scene's camera is the first of its first pack.
    SceneObject& main = c.AddObject("MainCamera01", "", LookAt(kTourStops[0].eye, kTourStops[0].lookAt));
    main.kind = SceneObject::CameraObject;
    main.projection = PerspectiveFovLH(48.0f * kPi / 180.0f, 4.0f / 3.0f, 500.0f, 152320.0f);
    for (int i = 0; i < 5; ++i)
    {
        const std::string n = std::to_string(i + 1);
        SceneObject& eye = c.AddObject("Camera0" + n + "_01", "", LookAt(kTourStops[i].eye, kTourStops[i].lookAt));
        eye.kind = SceneObject::CameraObject;
        eye.projection = main.projection;
        Dummy(c, "Camera_dummy0" + n + "_01", kTourStops[i].lookAt);
    }
    Omni(c, "Omni01", {-4000, 0, 500}, {1.5f, 0.7f, 0.3f, 1}, 9000, 3e-7f);
    SceneObject& moon = c.AddObject("Omni05", "", Basis({1, 0, 0}, {0, 0.8f, -0.6f}, {0, 0.6f, 0.8f}, {0, 3000, 3000}));
    moon.kind = SceneObject::DirectionalLight;
    moon.color = {0.12f, 0.16f, 0.28f, 1};

    AddShell(c);
    AddFireplace(c);
    AddTable(c);
    AddClock(c);
    AddArmchair(c);
    AddRaven(c);
    AddCat(c);
    Dummy(c, "Dummy_meter01", {-4000, -3000, 0});
    Dummy(c, "Dummy_meter02", {-3000, -3000, 0});
    c.BakeLightMaps(kIndoorAmbient);
}
} // namespace Assets
