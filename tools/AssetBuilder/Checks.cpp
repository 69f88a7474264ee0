// The build-time checks of the packs: every name the player looks up, with
// its kind and properties; the tour's stops and the clearance of every glide
// between them.
#include "Checks.h"
#include "People.h"
#include "Room.h"
#include "Village.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <regex>
#include <set>

namespace Assets
{
namespace
{
// Camera rocking and the near plane: a glide must keep more than this from
// any geometry.
const float kClearance = 500.0f + 150.0f;

// Collects the failures of one pack. Fail prints at once and only counts, so a check goes on after
// a problem and one run lists as many as it can; the check's result is Ok at the end.
class CReport
{
public:
    explicit CReport(const char* pack) : m_Pack(pack) {}
    // Takes printf arguments, which have no type safety: a std::string has to be passed as
    // c_str().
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
    // Kept as a pointer, not a copy: the caller's text must outlive the report.
    const char* m_Pack;
    int m_Failures = 0;
};

// Accepts null and answers false, so the result of Find can go straight in; a true result also
// proves that the pointer may be dereferenced.
bool IsDummy(const SceneObject* o)
{
    return o && o->kind == SceneObject::Geom && o->meshes.empty();
}

// An animated map is one with several images, so minFrames = 2 asks for animation. An unknown
// material gives false, like a missing map.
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
    // Elements 12 to 14 of the world matrix are its translation, the object's origin in world
    // space.
    const Matrix w = c.World(o);
    return {w[12], w[13], w[14]};
}

// Compares vertex by vertex in stored order, with a tolerance of 0.01 in distance. Normals and
// texture coordinates play no part, and the same shape with reordered vertices counts as
// different.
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
    // Starts at 0, so a negative first time is reported as well. Two frames at the same time pass.
    int last = 0;
    for (const auto& frame : o.meshFrames)
    {
        if (frame.first < last)
            r.Fail("%s: mesh frame at %d ms goes back in time", o.name.c_str(), frame.first);
        last = frame.first;
        if (frame.second.size() != o.meshes.size())
            r.Fail("%s: mesh frame at %d ms has %zu meshes", o.name.c_str(), frame.first, frame.second.size());
        // A differing mesh count was reported above; the smaller count keeps the index inside both
        // lists.
        for (size_t m = 0; m < std::min(frame.second.size(), o.meshes.size()); ++m)
            if (frame.second[m].Vertices().size() != o.meshes[m].Vertices().size() ||
                VertexFormat(frame.second[m]) != VertexFormat(o.meshes[m]))
                r.Fail("%s: mesh frame at %d ms differs from the first", o.name.c_str(), frame.first);
    }
}

// The pose stored for exactly this time, or null; nothing is interpolated. Time 0 is the object's
// own meshes, since meshFrames holds the frames beside them. The pointer refers into the object
// and lives as long as it does.
const std::vector<CMesh>* FrameAt(const SceneObject& o, int ms)
{
    if (ms == 0)
        return &o.meshes;
    for (const auto& frame : o.meshFrames)
        if (frame.first == ms)
            return &frame.second;
    return nullptr;
}

// The shortest distance from the segment a-b to an axis-aligned box, 0 when a sampled point lies
// inside it.
float SegmentBoxDistance(Vec3 a, Vec3 b, Vec3 lo, Vec3 hi)
{
    // Sampled every 5 mm: exact enough against a margin of 650.
    const int steps = std::max(1, int(Length(b - a) / 5.0f));
    // At least one step, so two equal end points do not divide by zero. A segment of 5000 gives
    // 1000 steps, 1001 points with both ends.
    float best = 1e30f;
    for (int i = 0; i <= steps; ++i)
    {
        const Vec3 p = a + (b - a) * (float(i) / steps);
        // The gap to the box along one axis, 0 between its faces. With lo.x = 100 and hi.x = 200,
        // p.x = 250 gives max(-150, 0, 50) = 50.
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
    // The order of the objects decides here, so a camera added ahead of MainCamera01 fails the
    // check.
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
        // Two digits with a leading zero: stop 3 is Camera03_01, looking at Camera_dummy03_01.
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
        // Missing objects were reported above, so this only avoids dereferencing null. Stops count
        // from 1 and kTourStops from 0; each position may be off by up to 1.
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
    // The dummies are tested again because the loop above reports a missing one but goes on, and
    // Find's result is dereferenced here.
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
        // Frame 0 compares the meshes with themselves and so passes; the other frames need a
        // stored mesh frame at exactly their time.
        for (int frame : {0, 55, 115, 180, 260, 380})
        {
            const std::vector<CMesh>* pose = FrameAt(*raven, FrameTime(frame));
            if (!pose || !SamePositions(*pose, raven->meshes))
                r.Fail("Raven01: frame %d is not the rest pose", frame);
        }
        // These two only have to exist; their pose is free.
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
        // The empty test comes first because back() on an empty list is undefined. Ending in the
        // rest pose lets the animation start over without a jump.
        if (cat->meshFrames.empty() || cat->meshFrames.back().first != FrameTime(49) ||
            !SamePositions(cat->meshFrames.back().second, cat->meshes))
            r.Fail("Cat_mesh01: frames do not end at 49 in the rest pose");
    }
    // IsDummy is false for null, which ends the condition before bone is dereferenced. Both the
    // last key and the declared end of the animation must fall on frame 49.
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
        // Mesh 0 has to stay the table top: its height and its material are what is tested here.
        const CMesh& top = table->meshes[0];
        float highest = -1e30f;
        for (const Vertex& v : top.Vertices())
            highest = std::max(highest, v.p.z);
        // Vertices are relative to the pivot, so a pivot on the surface puts the highest one at z
        // = 0. A highest z of 25 means that the pivot sits 25 too low.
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
        // Children are linked by the parent's name, so they are found by going through all the
        // objects. One with a mesh is enough.
        for (const auto& o : c.Objects())
            child = child || (o->parent == name && !o->meshes.empty());
        if (!IsDummy(pivot) || !child)
            r.Fail("%s missing, with a mesh, or without a hand below it", name);
    }

    // Flames: one material each, with animated DiffuseAlpha frames.
    std::vector<std::string> flameMaterials;
    for (const auto& o : c.Objects())
    {
        // rfind with position 0 matches only at the start of the name: a prefix test that does not
        // search the rest.
        if (o->name.rfind("bb_candle_flame", 0) != 0)
            continue;
        if (o->meshes.empty() || !HasMap(c, o->meshes[0].Material(), "DiffuseAlpha", 2))
            r.Fail("%s: first mesh without an animated DiffuseAlpha map", o->name.c_str());
        else if (std::find(flameMaterials.begin(), flameMaterials.end(), o->meshes[0].Material()) != flameMaterials.end())
            r.Fail("%s shares its material", o->name.c_str());
        else
            flameMaterials.push_back(o->meshes[0].Material());
    }
    // Counts only the flames that passed the tests above, so a flame already reported also lowers
    // this number.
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
        // Compares the object with its direct parent only. The two prefixes need not be the same:
        // a Star object below an Angel object fails too.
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
    // Five stops make ten pairs. Each is taken once, as the distance is the same in both
    // directions.
    for (int i = 0; i < 5; ++i)
        for (int j = i + 1; j < 5; ++j)
            for (const auto& o : c.Objects())
            {
                const Matrix world = c.World(*o);
                for (const CMesh& mesh : o->meshes)
                    for (const auto& part : mesh.Parts())
                    {
                        // The box starts inside out, so the first vertex sets both corners. A part
                        // without vertices leaves it so, which yields a huge distance and no
                        // failure.
                        Vec3 lo = {1e30f, 1e30f, 1e30f}, hi = {-1e30f, -1e30f, -1e30f};
                        // A part is a range of vertex indices, with second one past the end.
                        // Testing each part by itself matters: one box around a whole mesh could
                        // span the open room between its pieces and block every glide.
                        for (int k = part.first; k < part.second; ++k)
                        {
                            // The vertex goes to world space before the box is taken, since the
                            // stops are world positions and a rotated object has a different
                            // axis-aligned box there.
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
                        // The box encloses its part, so the distance can come out too small but
                        // not too large apart from the sampling. Exactly 650 already fails.
                        if (d <= kClearance)
                            r.Fail("the glide from stop %d to %d passes %.0f mm from %s", i + 1, j + 1, d,
                                   o->name.c_str());
                    }
            }
    // Printed on success too, so that a change to the room shows how much margin is left.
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
        // Returns at once, because the loop below needs the object.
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
        // The distance is measured along the face's normal and has a sign: an eye behind the face
        // gives a negative value and fails the lower limit. For a face at y = 20000 with normal
        // (0, -1, 0), an eye at y = 0 gives 20000. On a flat face any vertex gives the same
        // result, so the first will do.
        for (const TourStop& stop : kTourStops)
        {
            const float d = Dot(stop.eye - v.p, v.n);
            if (d < 1000.0f || d > 3e7f)
                r.Fail("%s: %.0f mm from an eye", mesh.Material().c_str(), d);
        }
    }
    return r.Ok();
}

// ---- The village ----

namespace
{
// All three channels must reach 1; a material that glows in one colour only does not count.
bool IsEmissive(const CContent& c, const std::string& material)
{
    const MaterialSpec* m = c.FindMaterial(material);
    return m && m->emissive.r >= 1 && m->emissive.g >= 1 && m->emissive.b >= 1;
}

// Inside the room's wall, floor or ceiling shell, not in the open room.
bool InsideRoomShell(Vec3 p)
{
    // The walls are 400 thick, the floor and the ceiling 100. The outer limits are inclusive and
    // the inner ones strict, so a point right on the room's inner surface (x = 4500) still belongs
    // to the shell. x = 4700 at mid-height is inside it, the middle of the room is not.
    const bool inOuter = p.x >= -4900 && p.x <= 4900 && p.y >= -3900 && p.y <= 3900 && p.z >= -100 && p.z <= 3700;
    const bool inRoom = p.x > -4500 && p.x < 4500 && p.y > -3500 && p.y < 3500 && p.z > 0 && p.z < 3600;
    return inOuter && !inRoom;
}

// The height of the walk surface under a point, or false when no quad of
// it lies under the point.
bool WalkHeight(const CContent& c, Vec3 p, float* z)
{
    // Only x and y of the point select the quad; its z is not looked at, so the caller has to
    // compare the heights. The first match wins, and *z is left alone when the result is false.
    const SceneObject* walk = c.Find("Unit_walk01");
    if (!walk)
        return false;
    const Matrix world = c.World(*walk);
    for (const CMesh& mesh : walk->meshes)
        for (int q : mesh.Quads())
        {
            // Each entry of Quads is the index of the first of four consecutive vertices. Their
            // bounding box stands for the quad, which is exact only for a rectangle along the
            // axes.
            Vec3 lo = {1e30f, 1e30f, 1e30f}, hi = {-1e30f, -1e30f, -1e30f};
            for (int k = 0; k < 4; ++k)
            {
                const Vec3 v = TransformPoint(mesh.Vertices()[size_t(q + k)].p, world);
                lo = {std::min(lo.x, v.x), std::min(lo.y, v.y), std::min(lo.z, v.z)};
                hi = {std::max(hi.x, v.x), std::max(hi.y, v.y), std::max(hi.z, v.z)};
            }
            // A quad whose corners differ by 1 or more in height is passed over, as one height
            // would not describe it.
            if (p.x >= lo.x && p.x <= hi.x && p.y >= lo.y && p.y <= hi.y && hi.z - lo.z < 1)
            {
                *z = hi.z;
                return true;
            }
        }
    return false;
}
} // namespace

bool CheckVillage(const CContent& c)
{
    CReport r("Outdoor.SSS");
    // The whole name has to match. Everything before the last underscore is the group, so
    // OmniBridge_01 yields OmniBridge.
    static const std::regex lightName("(\\w+)_\\d+");
    std::set<std::string> groups;
    for (const auto& o : c.Objects())
    {
        if (o->kind == SceneObject::CameraObject)
            r.Fail("%s: the village has no cameras", o->name.c_str());
        if (o->kind != SceneObject::PointLight && o->kind != SceneObject::DirectionalLight)
            continue;
        std::smatch m;
        if (o->kind != SceneObject::PointLight || !std::regex_match(o->name, m, lightName))
        {
            r.Fail("%s: not a point light named <group>_<number>", o->name.c_str());
            continue;
        }
        const std::string group = m[1];
        // Comparing with a std::string compares the text; two char pointers would compare
        // addresses.
        if (std::find_if(std::begin(kVillageLightGroups), std::end(kVillageLightGroups),
                         [&](const char* g) { return group == g; }) == std::end(kVillageLightGroups))
            r.Fail("%s: group %s is not one of the village's", o->name.c_str(), group.c_str());
        groups.insert(group);
    }
    // The reverse of the test above: each listed group needs at least one light.
    for (const char* group : kVillageLightGroups)
        if (!groups.count(group))
            r.Fail("no light of the group %s", group);
    const SceneObject* bridge = c.Find("OmniBridge_01");
    // Checked only when the light exists. The colour allows for float rounding, while range and
    // attenQuad must be exactly equal.
    if (bridge && (std::fabs(bridge->color.r - 0.01f) > 1e-6f || std::fabs(bridge->color.g - 1.7f) > 1e-6f ||
                   std::fabs(bridge->color.b - 3.0f) > 1e-6f || bridge->range != 8000 || bridge->attenQuad != 4e-6f))
        r.Fail("OmniBridge_01 is not the shipped bridge light");

    const SceneObject* walk = c.Find("Unit_walk01");
    if (!walk || walk->meshes.size() < 2)
        r.Fail("Unit_walk01 missing or with fewer than two meshes");

    // Every static surface is baked or glows: the units scene's lights
    // never light it. Surfaces without maps are never shown.
    std::vector<std::string> flameMaterials;
    int occluders = 0;
    for (const auto& o : c.Objects())
    {
        for (const CMesh& mesh : o->meshes)
        {
            const MaterialSpec* m = c.FindMaterial(mesh.Material());
            // A material without maps is let through here; one with maps needs a Light map or has
            // to be emissive.
            if (!m)
                r.Fail("%s: no material %s", o->name.c_str(), mesh.Material().c_str());
            else if (!m->maps.empty() && !HasMap(c, m->name, "Light") && !IsEmissive(c, m->name))
                r.Fail("%s: material %s is neither baked nor glowing", o->name.c_str(), m->name.c_str());
        }
        if (o->name.rfind("bb_Flame", 0) == 0)
        {
            // The same rule as for the candle flames: each flame needs a material of its own with
            // at least two images.
            if (o->meshes.empty() || !HasMap(c, o->meshes[0].Material(), "DiffuseAlpha", 2))
                r.Fail("%s: first mesh without an animated DiffuseAlpha map", o->name.c_str());
            else if (std::find(flameMaterials.begin(), flameMaterials.end(), o->meshes[0].Material()) != flameMaterials.end())
                r.Fail("%s shares its material", o->name.c_str());
            else
                flameMaterials.push_back(o->meshes[0].Material());
            // The quad stands in local XZ: a "bb_" object turns its +Y to the camera.
            for (const CMesh& mesh : o->meshes)
                for (const Vertex& v : mesh.Vertices())
                    if (std::fabs(v.p.y) > 0.01f)
                        r.Fail("%s: the flame is not in its local XZ plane", o->name.c_str());
        }
        // The word may stand anywhere in the name, unlike the prefix tests.
        if (o->name.find("Occluder") != std::string::npos)
        {
            ++occluders;
            if (o->meshes.empty())
            {
                r.Fail("%s: an occluder without a mesh", o->name.c_str());
                continue;
            }
            const Matrix world = c.World(*o);
            // Flatness is tested on the local vertex, the room's shell on the same vertex in world
            // space. Only the first mesh is looked at.
            for (const Vertex& v : o->meshes[0].Vertices())
            {
                if (std::fabs(v.p.z) > 0.01f)
                    r.Fail("%s: not flat in its local XY plane", o->name.c_str());
                if (!InsideRoomShell(TransformPoint(v.p, world)))
                    r.Fail("%s: a corner outside the room's walls", o->name.c_str());
            }
        }
    }
    if (flameMaterials.empty())
        r.Fail("no bonfire flames");
    if (occluders == 0)
        r.Fail("no occluders");

    // Each kind of glowing object the glow list names, with a glowing material.
    for (const char* pattern : {"bb_Flame.*", "Window_lit.*", "Lamp_globe.*", "Sphere_globe01", "Bulb_blue.*",
                                "Lantern_bridge.*", "Pumpkin_.*face.*"})
    {
        // regex_match needs the whole name, so a pattern without .* such as Sphere_globe01 fits
        // that one name only.
        const std::regex expression(pattern);
        int found = 0;
        for (const auto& o : c.Objects())
            if (std::regex_match(o->name, expression) && !o->meshes.empty() && IsEmissive(c, o->meshes[0].Material()))
                ++found;
        if (!found)
            r.Fail("no glowing object matches %s", pattern);
    }
    return r.Ok();
}

// ---- The people ----

bool CheckPeople(const CContent& c, const CContent& village)
{
    CReport r("Units.sss");
    static const std::regex unitPattern("Unit.*");
    for (const char* model : kPeopleModels)
    {
        const std::string name = model;
        // The model's name is the stem of all its objects: the dummy adds _Dummy01, the materials
        // _mat_a to _mat_c, and the bones have it between Bip_ and their own part.
        const SceneObject* root = c.Find(name + "_Dummy01");
        const SceneObject* figure = c.Find(name);
        if (!IsDummy(root) || !root->parent.empty())
        {
            r.Fail("%s_Dummy01 missing, not a dummy or not at the top level", model);
            continue;
        }
        float ground = 0;
        const Vec3 at = Position(c, *root);
        // WalkHeight fills ground before the second half reads it. The dummy may be up to 10 above
        // or below the surface.
        if (!WalkHeight(village, at, &ground) || std::fabs(ground - at.z) > 10)
            r.Fail("%s_Dummy01 does not stand on the walk surface", model);
        if (!figure || figure->parent != root->name || figure->meshes.size() != 1 || !figure->meshes[0].IsSkinned())
        {
            r.Fail("%s missing, not under its dummy or not one skinned mesh", model);
            // Everything below reads the figure's one mesh, so this model ends here and the next
            // one is checked.
            continue;
        }
        const Matrix identity = Identity();
        // An exact comparison. Keys are refused as well, because they would move the mesh away
        // from the identity while it plays.
        if (figure->local != identity || !figure->keys.empty())
            r.Fail("%s: the skinned mesh's local matrix is not the identity", model);
        int materials = 0;
        for (const char* look : {"_mat_a", "_mat_b", "_mat_c"})
        {
            const MaterialSpec* m = c.FindMaterial(name + look);
            if (m && m->maps.size() == 1 && m->maps[0].type == "Diffuse")
                ++materials;
        }
        if (materials != 3)
            r.Fail("%s: not three cloth materials with one Diffuse map each", model);

        const CMesh& mesh = figure->meshes[0];
        if (VertexFormat(mesh) != 0x121C)
            r.Fail("%s: vertex format 0x%X", model, unsigned(VertexFormat(mesh)));
        const std::vector<std::string>& bones = mesh.Bones();
        if (bones.size() != size_t(kPeopleBoneCount))
            r.Fail("%s: %zu bones", model, bones.size());
        if (mesh.Skin().size() != mesh.Vertices().size())
            r.Fail("%s: %zu skin records for %zu vertices", model, mesh.Skin().size(), mesh.Vertices().size());
        // Weights sum to 1 over the named bones, slots lie below the bone count.
        int bad = 0;
        float lowest = 1e30f, highest = -1e30f;
        // The smaller count keeps the index inside both lists when the sizes differ, which was
        // reported above.
        for (size_t i = 0; i < std::min(mesh.Skin().size(), mesh.Vertices().size()); ++i)
        {
            const SkinInfluence& s = mesh.Skin()[i];
            // Only three weights are stored; the fourth is what is left to 1. Stored weights 0.5,
            // 0.3 and 0.1 leave 0.1.
            const float w[4] = {s.w[0], s.w[1], s.w[2], 1 - s.w[0] - s.w[1] - s.w[2]};
            float sum = 0;
            for (int k = 0; k < 4; ++k)
            {
                // 255 marks an unused slot. Any other value indexes the mesh's bone list, and an
                // unused slot must have no weight.
                if (s.bone[k] != 255 && s.bone[k] >= bones.size())
                    ++bad;
                if (s.bone[k] == 255 && std::fabs(w[k]) > 1e-5f)
                    ++bad;
                if (s.bone[k] != 255)
                    sum += w[k];
                if (w[k] < -1e-5f)
                    ++bad;
            }
            // The four weights add up to 1 by construction, so the sum over the used slots is off
            // only when an unused one carries weight. Slots {3, 7, 255, 255} with 0.6 and 0.4
            // pass. Slot 0 must be in use.
            if (std::fabs(sum - 1) > 1e-5f || s.bone[0] == 255)
                ++bad;
            lowest = std::min(lowest, mesh.Vertices()[i].p.z);
            highest = std::max(highest, mesh.Vertices()[i].p.z);
        }
        if (bad)
            r.Fail("%s: %d skin records with weights not summing to 1 or a slot outside the bones", model, bad);
        // Heights are in the mesh's own space, with the feet at z = 0 within 1. A mesh without
        // vertices keeps lowest at 1e30 and fails too.
        if (std::fabs(lowest) > 1 || highest < 1250 || highest > 1850)
            r.Fail("%s: feet at z %.0f, top at %.0f", model, lowest, highest);

        // The bones: objects of the pack, outside "Unit.*", keyed on every
        // frame of the three ranges; the arms hang down, the toes point to -Y.
        for (const std::string& bone : bones)
        {
            const SceneObject* b = c.Find(bone);
            if (!IsDummy(b))
            {
                r.Fail("%s: bone %s is not a dummy of the pack", model, bone.c_str());
                continue;
            }
            // A bone matching this pattern would be mixed up with the objects that the pattern is
            // meant to select.
            if (std::regex_match(bone, unitPattern))
                r.Fail("%s: bone %s matches Unit.*", model, bone.c_str());
            // A set of the key times makes the test for each frame a quick lookup.
            std::set<int> times;
            for (const auto& key : b->keys)
                times.insert(key.first);
            // Starts at frame 1 even when a range begins at 0, so a key at frame 0 is not
            // demanded.
            for (const FrameRange& range : kPeopleAnimations)
                for (int frame = std::max(1, range.first); frame <= range.last; ++frame)
                    if (!times.count(FrameTime(frame)))
                    {
                        r.Fail("%s: bone %s has no key at frame %d of %s", model, bone.c_str(), frame, range.name);
                        // Ends the loop after the first gap, so a bone without keys gives one
                        // message per range and not one per frame.
                        frame = range.last;
                    }
        }
        const SceneObject* hand = c.Find("Bip_" + name + "_L_Hand");
        const SceneObject* arm = c.Find("Bip_" + name + "_L_UpperArm");
        const SceneObject* toe = c.Find("Bip_" + name + "_R_Toe");
        const SceneObject* foot = c.Find("Bip_" + name + "_R_Foot");
        // A missing bone skips this test. World z points up: an upper arm at 1400 and a hand at
        // 900 differ by 500 and pass, while arms stretched out sideways differ by almost nothing
        // and fail.
        if (hand && arm && Position(c, *arm).z - Position(c, *hand).z < 400)
            r.Fail("%s: the arms do not hang down in the bind pose", model);
        // The toe must lie at least 50 further towards -Y than the foot: a foot at y = 40 and a
        // toe at y = -80 give -120 and pass.
        if (toe && foot && Position(c, *toe).y - Position(c, *foot).y > -50)
            r.Fail("%s: the feet do not point to -Y", model);
    }
    return r.Ok();
}
} // namespace Assets
