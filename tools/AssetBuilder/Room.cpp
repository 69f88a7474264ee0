// The candle-lit room: shell, fireplace, windows, table, clock, candles,
// ornaments, the raven and the cat, lights, the tour cameras and dummies.
#include "Room.h"
#include "Textures.h"

namespace Assets
{
namespace
{
const ScenePack::ColorValue kIndoorAmbient = {0.15f, 0.12f, 0.11f, 1};

void Material(CContent& c, const std::string& name, const std::string& diffuse, const std::string& bump,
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
    Material(c, "Candle_wax", "Wax.dds", "", false);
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

// ---- The raven: a body, head, beak, wings and tail; vertex frames flap the
// wings and bob the head. ----

CMesh RavenMesh(const CContent& c, float flap, float bob, float turn)
{
    CMesh m("Raven_feathers", false);
    (void)c;
    // Body along local +Y (the raven faces +Y), centre 120 above its feet.
    m.Lathe({0, -80, 120}, {{0, 0}, {45, 30}, {60, 90}, {55, 150}, {35, 200}, {0, 215}}, 10, nullptr, {1, 1, 1});
    // The lathe runs along Z: lay it along Y by swapping axes afterwards.
    for (Vertex& v : m.Vertices())
    {
        const Vec3 p = v.p - Vec3{0, -80, 120};
        const Vec3 n = v.n;
        v.p = Vec3{p.x, -80 + p.z, 120 + p.y * 0.8f};
        v.n = Normalize(Vec3{n.x, n.z, n.y});
    }
    const size_t bodyEnd = m.Vertices().size();
    // Head and beak, turned and bobbed about the neck.
    m.Lathe({0, 0, 0}, {{0, -40}, {30, -30}, {38, 0}, {30, 30}, {0, 40}}, 8);
    const size_t headEnd = m.Vertices().size();
    m.Lathe({0, 0, 0}, {{12, 0}, {6, 45}, {0, 60}}, 6);
    const size_t beakEnd = m.Vertices().size();
    for (size_t i = bodyEnd; i < beakEnd; ++i)
    {
        Vertex& v = m.Vertices()[i];
        Vec3 p = v.p, n = v.n;
        if (i >= headEnd) // the beak points forward (+Y) from the head
        {
            p = {p.x, p.z + 30, -p.y * 0.6f};
            n = Normalize(Vec3{n.x, n.z, -n.y});
        }
        const Matrix head = Multiply(Multiply(RotationX(-bob), RotationZ(turn)), Translation({0, 150, 210}));
        v.p = TransformPoint(p, head);
        v.n = TransformNormal(n, head);
    }
    // Wings: two thin fans from the shoulders, raised by flap.
    for (int side = -1; side <= 1; side += 2)
    {
        const float lift = flap * 1.2f;
        const Vec3 root = {side * 40.0f, 40, 150};
        const Vec3 tipDir = Normalize(Vec3{side * std::cos(lift) * 0.5f, -0.85f, std::sin(lift) * 0.9f});
        const Vec3 a = root, b = root + Vec3{0, -150, -10}, d = root + tipDir * 230.0f;
        Vertex va, vb, vd;
        va.p = a, vb.p = b, vd.p = d;
        va.n = vb.n = vd.n = Normalize(Cross(b - a, d - a) * float(side));
        va.u = 0, va.v = 0, vb.u = 1, vb.v = 0, vd.u = 0.5f, vd.v = 1;
        m.BeginPart();
        m.Triangle(va, vb, vd);
        m.EndPart();
    }
    // Tail.
    Vertex t0, t1, t2;
    t0.p = {-25, -75, 130}, t1.p = {25, -75, 130}, t2.p = {0, -190, 100 + bob * 60};
    t0.n = t1.n = t2.n = {0, 0, 1};
    t0.u = 0, t1.u = 1, t2.u = 0.5f, t2.v = 1;
    m.Triangle(t0, t1, t2);
    // Legs.
    m.Box({-30, -5, 0}, {-20, 5, 70});
    m.Box({20, -5, 0}, {30, 5, 70});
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
// raises its head and swishes its tail. ----

CMesh CatMesh(float raise, float swish)
{
    CMesh m("Cat_fur", false);
    // Body along +Y, lying on the rug.
    m.Lathe({0, 0, 0}, {{0, -200}, {80, -170}, {100, -60}, {95, 80}, {70, 170}, {0, 200}}, 10);
    for (Vertex& v : m.Vertices())
    {
        v.p = {v.p.x, v.p.z, 90 + v.p.y * 0.85f};
        v.n = Normalize(Vec3{v.n.x, v.n.z, v.n.y});
    }
    const size_t bodyEnd = m.Vertices().size();
    m.Lathe({0, 0, 0}, {{0, -65}, {55, -45}, {62, 0}, {50, 40}, {0, 60}}, 10);
    // Ears.
    Vertex e[3];
    for (int side = -1; side <= 1; side += 2)
    {
        e[0].p = {side * 20.0f, 0, 45}, e[1].p = {side * 52.0f, 0, 35}, e[2].p = {side * 40.0f, -5, 95};
        for (Vertex& v : e)
            v.n = {0, 1, 0};
        m.Triangle(e[0], e[1], e[2]);
    }
    const size_t headEnd = m.Vertices().size();
    const Matrix head = Multiply(RotationX(raise), Translation({0, 230, 160 + raise * 60}));
    for (size_t i = bodyEnd; i < headEnd; ++i)
    {
        m.Vertices()[i].p = TransformPoint(m.Vertices()[i].p, head);
        m.Vertices()[i].n = TransformNormal(m.Vertices()[i].n, head);
    }
    // Tail: a tapered strip curling to one side.
    const size_t tailStart = m.Vertices().size();
    m.Lathe({0, 0, 0}, {{16, 0}, {14, 80}, {12, 160}, {9, 240}, {0, 300}}, 6);
    for (size_t i = tailStart; i < m.Vertices().size(); ++i)
    {
        Vertex& v = m.Vertices()[i];
        const float along = v.p.z / 300.0f;
        const float bend = swish * along * along * 1.6f;
        const Vec3 p = {v.p.x + std::sin(bend) * v.p.z * 0.8f, -200 - v.p.z * std::cos(bend), 40 + v.p.y};
        v.p = p;
        v.n = Normalize(Vec3{v.n.x, v.n.z * -1, v.n.y});
    }
    return m;
}

void AddCat(CContent& c)
{
    // Lying on the hearth rug, head (local +Y) to the north-east; it turns
    // toward the raven on the clock, east-north-east, and back.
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
    CMesh& top = Mesh(table, "Table_top", c);
    top.SetUvScale(2400);
    top.Box({-1200, -550, -50}, {1200, 550, 0});
    CMesh& legs = Mesh(table, "Wood_dark", c);
    for (float lx : {-1100.0f, 1020.0f})
        for (float ly : {-470.0f, 390.0f})
            legs.Box({lx, ly, -760}, {lx + 80, ly + 80, -50});
    legs.Box({-1100, -470, -150}, {1100, -450, -50});
    legs.Box({-1100, 450, -150}, {1100, 470, -50});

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
