// The build-time checks of the packs: every name the player looks up, with
// its kind and properties; the tour's stops and the clearance of every glide
// between them.
#include "Checks.h"
#include "Room.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace Assets
{
namespace
{
// Camera rocking and the near plane: a glide must keep more than this from
// any geometry.
const float kClearance = 500.0f + 150.0f;

class CReport
{
public:
    explicit CReport(const char* pack) : m_Pack(pack) {}
    void Fail(const char* format, ...)
    {
        va_list args;
        va_start(args, format);
        std::fprintf(stderr, "AssetBuilder: %s: ", m_Pack);
        std::vfprintf(stderr, format, args);
        std::fprintf(stderr, "\n");
        va_end(args);
        ++m_Failures;
    }
    bool Ok() const { return m_Failures == 0; }

private:
    const char* m_Pack;
    int m_Failures = 0;
};

bool IsDummy(const SceneObject* o)
{
    return o && o->kind == SceneObject::Geom && o->meshes.empty();
}

bool HasMap(const CContent& c, const std::string& material, const std::string& type, size_t minFrames = 1)
{
    const MaterialSpec* m = c.FindMaterial(material);
    if (!m)
        return false;
    for (const MapSpec& map : m->maps)
        if (map.type == type && map.images.size() >= minFrames)
            return true;
    return false;
}

Vec3 Position(const CContent& c, const SceneObject& o)
{
    const Matrix w = c.World(o);
    return {w[12], w[13], w[14]};
}

bool SamePositions(const std::vector<CMesh>& a, const std::vector<CMesh>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t m = 0; m < a.size(); ++m)
    {
        const auto& va = a[m].Vertices();
        const auto& vb = b[m].Vertices();
        if (va.size() != vb.size())
            return false;
        for (size_t i = 0; i < va.size(); ++i)
            if (Length(va[i].p - vb[i].p) > 0.01f)
                return false;
    }
    return true;
}

// Vertex frames must match the first frame's meshes, in time order.
void CheckVertexFrames(CReport& r, const SceneObject& o)
{
    int last = 0;
    for (const auto& frame : o.meshFrames)
    {
        if (frame.first < last)
            r.Fail("%s: mesh frame at %d ms goes back in time", o.name.c_str(), frame.first);
        last = frame.first;
        if (frame.second.size() != o.meshes.size())
            r.Fail("%s: mesh frame at %d ms has %zu meshes", o.name.c_str(), frame.first, frame.second.size());
        for (size_t m = 0; m < std::min(frame.second.size(), o.meshes.size()); ++m)
            if (frame.second[m].Vertices().size() != o.meshes[m].Vertices().size() ||
                VertexFormat(frame.second[m]) != VertexFormat(o.meshes[m]))
                r.Fail("%s: mesh frame at %d ms differs from the first", o.name.c_str(), frame.first);
    }
}

const std::vector<CMesh>* FrameAt(const SceneObject& o, int ms)
{
    if (ms == 0)
        return &o.meshes;
    for (const auto& frame : o.meshFrames)
        if (frame.first == ms)
            return &frame.second;
    return nullptr;
}

float SegmentBoxDistance(Vec3 a, Vec3 b, Vec3 lo, Vec3 hi)
{
    // Sampled every 5 mm: exact enough against a margin of 650.
    const int steps = std::max(1, int(Length(b - a) / 5.0f));
    float best = 1e30f;
    for (int i = 0; i <= steps; ++i)
    {
        const Vec3 p = a + (b - a) * (float(i) / steps);
        const float dx = std::max({lo.x - p.x, 0.0f, p.x - hi.x});
        const float dy = std::max({lo.y - p.y, 0.0f, p.y - hi.y});
        const float dz = std::max({lo.z - p.z, 0.0f, p.z - hi.z});
        best = std::min(best, std::sqrt(dx * dx + dy * dy + dz * dz));
    }
    return best;
}
} // namespace

bool CheckRoom(const CContent& c)
{
    CReport r("Indoor.SSS");
    // The first camera record is the tour's camera.
    const SceneObject* firstCamera = nullptr;
    for (const auto& o : c.Objects())
        if (o->kind == SceneObject::CameraObject)
        {
            firstCamera = o.get();
            break;
        }
    if (!firstCamera || firstCamera->name != "MainCamera01")
        r.Fail("MainCamera01 is not the first camera");

    // Stops without gaps: 1..5 present, 6 absent.
    for (int i = 1; i <= 6; ++i)
    {
        char eye[32], target[32];
        std::snprintf(eye, sizeof eye, "Camera%02d_01", i);
        std::snprintf(target, sizeof target, "Camera_dummy%02d_01", i);
        const SceneObject* e = c.Find(eye);
        const SceneObject* t = c.Find(target);
        if (i <= 5 && (!e || e->kind != SceneObject::CameraObject))
            r.Fail("%s missing or not a camera", eye);
        if (i <= 5 && !IsDummy(t))
            r.Fail("%s missing or not a dummy", target);
        if (i == 6 && (e || t))
            r.Fail("a sixth stop would join the tour");
        if (i <= 5 && e && t)
        {
            const Vec3 p = Position(c, *e), q = Position(c, *t);
            if (Length(p - kTourStops[i - 1].eye) > 1 || Length(q - kTourStops[i - 1].lookAt) > 1)
                r.Fail("stop %d is not where the tour expects it", i);
        }
    }

    for (const char* name : {"Dummy_soundfireplace01", "Dummy_soundclock01", "Dummy_meter01", "Dummy_meter02"})
        if (!IsDummy(c.Find(name)))
            r.Fail("%s missing or not a dummy", name);
    if (IsDummy(c.Find("Dummy_meter01")) && IsDummy(c.Find("Dummy_meter02")) &&
        std::fabs(Length(Position(c, *c.Find("Dummy_meter01")) - Position(c, *c.Find("Dummy_meter02"))) - 1000.0f) > 0.01f)
        r.Fail("the meter dummies are not 1000 apart");

    // The raven: one mesh, frames over 0..380, the rest pose at every
    // stretch boundary.
    const SceneObject* raven = c.Find("Raven01");
    if (!raven || raven->meshes.size() != 1)
        r.Fail("Raven01 missing or not one mesh");
    else
    {
        CheckVertexFrames(r, *raven);
        for (int frame : {0, 55, 115, 180, 260, 380})
        {
            const std::vector<CMesh>* pose = FrameAt(*raven, FrameTime(frame));
            if (!pose || !SamePositions(*pose, raven->meshes))
                r.Fail("Raven01: frame %d is not the rest pose", frame);
        }
        for (int frame : {14, 20})
            if (!FrameAt(*raven, FrameTime(frame)))
                r.Fail("Raven01: no mesh frame at %d", frame);
    }

    // The cat: a vertex-animated mesh under a bone with keys over 0..49.
    const SceneObject* cat = c.Find("Cat_mesh01");
    const SceneObject* bone = c.Find("Cat_bone_01");
    if (!cat || cat->parent != "Cat_bone_01" || cat->meshes.empty())
        r.Fail("Cat_mesh01 missing, without mesh or not under Cat_bone_01");
    else
    {
        CheckVertexFrames(r, *cat);
        if (cat->meshFrames.empty() || cat->meshFrames.back().first != FrameTime(49) ||
            !SamePositions(cat->meshFrames.back().second, cat->meshes))
            r.Fail("Cat_mesh01: frames do not end at 49 in the rest pose");
    }
    if (!IsDummy(bone) || bone->keys.empty() || bone->keys.back().first != FrameTime(49) ||
        bone->animTimeEnd != FrameTime(49))
        r.Fail("Cat_bone_01 missing or its keys do not span frames 0..49");

    // The table: top level, pivot on its top, mesh 0 the top with Diffuse,
    // Bump and Light.
    const SceneObject* table = c.Find("Table01");
    if (!table || !table->parent.empty() || table->meshes.empty())
        r.Fail("Table01 missing, not at the top level or without meshes");
    else
    {
        const CMesh& top = table->meshes[0];
        float highest = -1e30f;
        for (const Vertex& v : top.Vertices())
            highest = std::max(highest, v.p.z);
        if (std::fabs(highest) > 0.01f)
            r.Fail("Table01: the pivot is %.1f below the top surface", highest);
        for (const char* map : {"Diffuse", "Bump", "Light"})
            if (!HasMap(c, top.Material(), map))
                r.Fail("Table01: the top's material has no %s map", map);
    }

    const SceneObject* fire = c.Find("Omni01");
    if (!fire || fire->kind != SceneObject::PointLight)
        r.Fail("Omni01 missing or not a point light");

    // Clock hands: mesh-less pivots with a hand mesh below each.
    for (const char* name : {"Arrow_hour01", "Arrow_min01"})
    {
        const SceneObject* pivot = c.Find(name);
        bool child = false;
        for (const auto& o : c.Objects())
            child = child || (o->parent == name && !o->meshes.empty());
        if (!IsDummy(pivot) || !child)
            r.Fail("%s missing, with a mesh, or without a hand below it", name);
    }

    // Flames: one material each, with animated DiffuseAlpha frames.
    std::vector<std::string> flameMaterials;
    for (const auto& o : c.Objects())
    {
        if (o->name.rfind("bb_candle_flame", 0) != 0)
            continue;
        if (o->meshes.empty() || !HasMap(c, o->meshes[0].Material(), "DiffuseAlpha", 2))
            r.Fail("%s: first mesh without an animated DiffuseAlpha map", o->name.c_str());
        else if (std::find(flameMaterials.begin(), flameMaterials.end(), o->meshes[0].Material()) != flameMaterials.end())
            r.Fail("%s shares its material", o->name.c_str());
        else
            flameMaterials.push_back(o->meshes[0].Material());
    }
    if (flameMaterials.size() != 15)
        r.Fail("%zu candle flames, 15 expected", flameMaterials.size());

    for (const char* name : {"Ball01", "Ball02", "Ball03", "Reflect_Pumpkin01", "Reflect_candle01"})
        if (!c.Find(name))
            r.Fail("%s missing", name);
    // Only ornament roots carry the swaying and spinning prefixes.
    for (const auto& o : c.Objects())
    {
        const bool prefixed = o->name.rfind("Angel", 0) == 0 || o->name.rfind("Star", 0) == 0;
        const bool parentPrefixed = o->parent.rfind("Angel", 0) == 0 || o->parent.rfind("Star", 0) == 0;
        if (prefixed && parentPrefixed && !o->parent.empty())
            r.Fail("%s: a part carries the ornament prefix", o->name.c_str());
    }
    for (const char* name : {"Window_glass01", "Window_glass02", "Window_glass03"})
    {
        const SceneObject* glass = c.Find(name);
        if (!glass || glass->meshes.empty() ||
            !(HasMap(c, glass->meshes[0].Material(), "DiffuseAlpha") || HasMap(c, glass->meshes[0].Material(), "Alpha")))
            r.Fail("%s missing or not transparent", name);
    }

    // Every straight glide between two stops keeps its clearance.
    float nearest = 1e30f;
    std::string nearestName;
    for (int i = 0; i < 5; ++i)
        for (int j = i + 1; j < 5; ++j)
            for (const auto& o : c.Objects())
            {
                const Matrix world = c.World(*o);
                for (const CMesh& mesh : o->meshes)
                    for (const auto& part : mesh.Parts())
                    {
                        Vec3 lo = {1e30f, 1e30f, 1e30f}, hi = {-1e30f, -1e30f, -1e30f};
                        for (int k = part.first; k < part.second; ++k)
                        {
                            const Vec3 p = TransformPoint(mesh.Vertices()[size_t(k)].p, world);
                            lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
                            hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
                        }
                        const float d = SegmentBoxDistance(kTourStops[i].eye, kTourStops[j].eye, lo, hi);
                        if (d < nearest)
                        {
                            nearest = d;
                            nearestName = o->name;
                        }
                        if (d <= kClearance)
                            r.Fail("the glide from stop %d to %d passes %.0f mm from %s", i + 1, j + 1, d,
                                   o->name.c_str());
                    }
            }
    std::printf("AssetBuilder: the tour's glides keep %.0f mm from the nearest geometry (%s)\n", nearest,
                nearestName.c_str());
    return r.Ok();
}

bool CheckSkybox(const CContent& c, const char* pack)
{
    CReport r(pack);
    const SceneObject* sky = c.Find("Skybox01");
    if (!sky || sky->meshes.size() != 6)
    {
        r.Fail("Skybox01 missing or not six meshes");
        return r.Ok();
    }
    for (const CMesh& mesh : sky->meshes)
    {
        const MaterialSpec* m = c.FindMaterial(mesh.Material());
        if (!m || m->emissive.r < 1 || !HasMap(c, mesh.Material(), "Diffuse"))
            r.Fail("%s: not an emissive diffuse material", mesh.Material().c_str());
        // Each face's plane lies between 1 m and 3e7 mm from every eye.
        const Vertex& v = mesh.Vertices()[0];
        for (const TourStop& stop : kTourStops)
        {
            const float d = Dot(stop.eye - v.p, v.n);
            if (d < 1000.0f || d > 3e7f)
                r.Fail("%s: %.0f mm from an eye", mesh.Material().c_str(), d);
        }
    }
    return r.Ok();
}
} // namespace Assets
