// The people: a woman, a girl, a man with a hat and an old man in winter
// coats. Each is one skinned mesh under a root dummy with a 21-bone skeleton
// of dummies; every bone carries a matrix key on every frame of the walk,
// stand and talk ranges. Model space: feet at z 0, facing -Y (the figure's
// left is +X), arms hanging down in the bind pose, which is frame 0.
#include "People.h"
#include "ImageFiles.h"

#include <algorithm>

namespace Assets
{
namespace
{
// Builds four skinned figures from proportion tables and writes them into the content as images,
// materials, objects and keys. BuildPeople walks kModels: ClothAtlas paints a texture per look,
// FigureMesh assembles the body from weighted tubes, and PoseAt with LocalMatrix turns frame
// numbers into bone keys. Mesh and skeleton both take their joint positions from Joints, which
// keeps skin and bones together in the bind pose. The Bone values tie the rest together: they
// index the name, parent, joint and pose tables and are stored in the vertices as palette indices.
const ScenePack::ColorValue kPeopleAmbient = {1, 1, 1, 1};

// Palette slots.
enum Bone
{
    // The order is shared by kBoneSuffix, kParent and the bone numbers in the vertices, so a bone
    // added or moved here must change in those tables and in kPeopleBoneCount too.
    Pelvis,
    Spine1,
    Spine2,
    Neck,
    Head,
    LClavicle,
    LUpperArm,
    LForearm,
    LHand,
    RClavicle,
    RUpperArm,
    RForearm,
    RHand,
    LThigh,
    LCalf,
    LFoot,
    LToe,
    RThigh,
    RCalf,
    RFoot,
    RToe
};
const char* const kBoneSuffix[kPeopleBoneCount] = {
    "Pelvis",     "Spine1",     "Spine2",    "Neck",    "Head",       "L_Clavicle", "L_UpperArm",
    "L_Forearm",  "L_Hand",     "R_Clavicle", "R_UpperArm", "R_Forearm", "R_Hand",  "L_Thigh",
    "L_Calf",     "L_Foot",     "L_Toe",     "R_Thigh", "R_Calf",     "R_Foot",     "R_Toe"};
// A parent has a lower number than its children, so BuildPeople adds the parent's object first.
// The -1 marks the pelvis, which hangs from the root dummy.
const int kParent[kPeopleBoneCount] = {-1,        Pelvis,    Spine1, Spine2, Neck,   Spine2, LClavicle,
                                       LUpperArm, LForearm,  Spine2, RClavicle, RUpperArm, RForearm, Pelvis,
                                       LThigh,    LCalf,     LFoot,  Pelvis, RThigh, RCalf,  RFoot};

// Joint positions of a 1750 mm figure; side +1 is the figure's left (+X).
Vec3 ReferenceJoint(int bone)
{
    // Positions are in model space, not relative to the parent; LocalMatrix takes the difference.
    // Left and right mirror each other in x.
    switch (bone)
    {
    case Pelvis: return {0, 0, 950};
    case Spine1: return {0, 0, 1080};
    case Spine2: return {0, 0, 1250};
    case Neck: return {0, 0, 1470};
    case Head: return {0, 0, 1550};
    case LClavicle: return {40, 0, 1420};
    case LUpperArm: return {200, 0, 1410};
    case LForearm: return {215, 0, 1120};
    case LHand: return {225, -10, 850};
    case RClavicle: return {-40, 0, 1420};
    case RUpperArm: return {-200, 0, 1410};
    case RForearm: return {-215, 0, 1120};
    case RHand: return {-225, -10, 850};
    case LThigh: return {95, 0, 920};
    case LCalf: return {95, 0, 500};
    case LFoot: return {95, 0, 90};
    case LToe: return {95, -140, 25};
    case RThigh: return {-95, 0, 920};
    case RCalf: return {-95, 0, 500};
    case RFoot: return {-95, 0, 90};
    case RToe: return {-95, -140, 25};
    }
    return {};
}

struct Look
{
    // Coat and trim colour the coat band, the others a band each. The hat colour also reaches
    // boots, hands and scarf, because their tubes use HatBand.
    Rgba coat, trim, legs, skin, hat;
};

struct Model
{
    // Prefix of the object, material and image names; PoseAt also compares it to pick the old
    // man's gait.
    const char* name;
    float height;    // mm
    // Also moves the joints sideways in Joints, so that arms and legs keep their place beside a
    // wider or narrower coat.
    float girth;     // width factor of body and limbs
    // Measured on the 1750 mm figure and scaled with the height: the girl's 600 becomes 600 * 1300
    // / 1750 = 446 mm.
    float coatHem;   // reference height of the coat's hem
    enum Headwear
    {
        KnitHat,
        BobbleHat,
        FeltHat,
        FlatCap
    } headwear;
    Vec3 at;         // the root dummy on the walk surface
    // All three become materials, but the mesh is built with the first.
    Look looks[3];   // materials a, b and c
};

Rgba C(float r, float g, float b) { return {r, g, b, 1}; }

const Model kModels[4] = {
    {"Unit_f01", 1680, 1.0f, 430, Model::KnitHat, {-3000, 13000, -900},
     {{C(0.55f, 0.12f, 0.12f), C(0.9f, 0.85f, 0.75f), C(0.15f, 0.12f, 0.12f), C(0.93f, 0.75f, 0.62f), C(0.92f, 0.9f, 0.86f)},
      {C(0.16f, 0.28f, 0.5f), C(0.85f, 0.85f, 0.9f), C(0.12f, 0.12f, 0.16f), C(0.9f, 0.72f, 0.6f), C(0.75f, 0.2f, 0.2f)},
      {C(0.32f, 0.42f, 0.22f), C(0.9f, 0.8f, 0.55f), C(0.2f, 0.15f, 0.1f), C(0.85f, 0.66f, 0.52f), C(0.55f, 0.35f, 0.2f)}}},
    {"Unit_f02", 1300, 0.85f, 600, Model::BobbleHat, {2000, 16000, -900},
     {{C(0.85f, 0.55f, 0.12f), C(0.95f, 0.95f, 0.95f), C(0.3f, 0.1f, 0.15f), C(0.95f, 0.78f, 0.66f), C(0.2f, 0.45f, 0.75f)},
      {C(0.75f, 0.3f, 0.5f), C(0.95f, 0.92f, 0.85f), C(0.15f, 0.15f, 0.25f), C(0.92f, 0.75f, 0.62f), C(0.95f, 0.85f, 0.3f)},
      {C(0.25f, 0.55f, 0.6f), C(0.95f, 0.9f, 0.8f), C(0.35f, 0.2f, 0.12f), C(0.88f, 0.7f, 0.56f), C(0.8f, 0.2f, 0.25f)}}},
    {"Unit_m01", 1720, 1.1f, 560, Model::FeltHat, {-6000, 9000, -900},
     {{C(0.2f, 0.2f, 0.22f), C(0.6f, 0.15f, 0.12f), C(0.18f, 0.16f, 0.15f), C(0.9f, 0.72f, 0.6f), C(0.1f, 0.1f, 0.1f)},
      {C(0.38f, 0.25f, 0.15f), C(0.2f, 0.35f, 0.25f), C(0.2f, 0.2f, 0.22f), C(0.85f, 0.66f, 0.52f), C(0.25f, 0.18f, 0.12f)},
      {C(0.18f, 0.22f, 0.35f), C(0.75f, 0.7f, 0.6f), C(0.25f, 0.22f, 0.2f), C(0.78f, 0.58f, 0.45f), C(0.3f, 0.3f, 0.32f)}}},
    {"Unit_m02", 1720, 1.05f, 620, Model::FlatCap, {9000, 12000, -900},
     {{C(0.42f, 0.36f, 0.28f), C(0.55f, 0.1f, 0.1f), C(0.25f, 0.23f, 0.2f), C(0.88f, 0.7f, 0.6f), C(0.35f, 0.3f, 0.25f)},
      {C(0.25f, 0.25f, 0.25f), C(0.2f, 0.3f, 0.5f), C(0.18f, 0.18f, 0.2f), C(0.86f, 0.68f, 0.56f), C(0.45f, 0.4f, 0.35f)},
      {C(0.3f, 0.18f, 0.15f), C(0.85f, 0.75f, 0.5f), C(0.2f, 0.2f, 0.15f), C(0.8f, 0.62f, 0.5f), C(0.2f, 0.2f, 0.25f)}}},
};

// ---- The cloth atlas: four bands down the image, one per kind of surface ----

enum Band
{
    // The value is the band's place from v = 0 on. ClothAtlas divides the image by it and
    // CFigure::Tube computes v from it, so both depend on there being four bands.
    CoatBand,
    LegsBand,
    SkinBand,
    HatBand
};

CImage ClothAtlas(const Look& look, uint32_t seed)
{
    const int size = 256;
    CImage image(size, size);
    image.Fill([&](float u, float v) {
        // The limit keeps v = 1 in the last band. For example v = 0.6 gives 2.4: band 2, the skin,
        // with bv = 0.4 as the position inside it.
        const int band = std::min(3, int(v * 4));
        const float bv = v * 4 - band;
        const float weave = TileFbm(u, v, 16, 3, seed + uint32_t(band));
        switch (band)
        {
        case CoatBand:
        {
            // Wool with a buttoned front (the front of a lathe faces u = 0.75)
            // and a trim at the hem.
            Rgba c = Scale(look.coat, 0.8f + 0.3f * weave);
            if (bv < 0.1f)
                c = Scale(look.trim, 0.85f + 0.2f * weave);
            // The distance is unsigned, so the seam is centred on the front and the buttons come
            // in two columns, one on each side of it.
            const float du = std::fabs(u - 0.75f);
            if (du < 0.008f)
                c = Scale(look.coat, 0.5f);
            // Six periods per band with a button in the middle of each: bv = 0.083, 0.25, 0.417,
            // 0.583, 0.75 and 0.917. The limits on bv below drop the first and all but a sliver of
            // the last.
            const float button = std::fmod(bv * 6.0f, 1.0f);
            if (du > 0.02f && du < 0.04f && std::fabs(button - 0.5f) < 0.12f && bv > 0.2f && bv < 0.9f)
                c = Scale(look.trim, 0.6f);
            return c;
        }
        case LegsBand:
            return Scale(look.legs, 0.8f + 0.3f * weave);
        case SkinBand:
        {
            // The face looks along -Y: eyes and a mouth around u = 0.75.
            Rgba c = Scale(look.skin, 0.95f + 0.05f * weave);
            const float du = u - 0.75f;
            // Each eye is an ellipse: the factors 400 and 60 against 0.06 give a half width of
            // 0.012 in u and a half height of 0.032 in bv.
            for (float eye : {-0.045f, 0.045f})
                if ((du - eye) * (du - eye) * 400 + (bv - 0.45f) * (bv - 0.45f) * 60 < 0.06f)
                    c = C(0.12f, 0.1f, 0.1f);
            if (std::fabs(du) < 0.03f && std::fabs(bv - 0.68f) < 0.018f)
                c = Mix(c, C(0.6f, 0.25f, 0.25f), 0.8f);
            return c;
        }
        default:
            return Scale(look.hat, 0.75f + 0.35f * weave);
        }
    });
    return image;
}

// ---- The skinned mesh ----

struct Influence
{
    int bone;
    float weight;
};
typedef std::vector<Influence> Influences;
// Tube calls the rule once per vertex with the bind-pose position in model space and the profile's
// t, so a rule may go by height or by the way along the tube.
typedef std::function<Influences(Vec3 p, float t)> WeightRule;

Influences Only(int bone)
{
    return {{bone, 1.0f}};
}

// Bone a below x0, bone b above x1, a smooth blend between.
Influences Blend(int a, int b, float x, float x0, float x1)
{
    // Beyond the ends a single bone is returned instead of a pair with a zero weight. Two blends
    // that meet on the same bone therefore join without a jump.
    const float t = Smooth(x0, x1, x);
    if (t <= 0)
        return Only(a);
    if (t >= 1)
        return Only(b);
    return {{a, 1 - t}, {b, t}};
}

// Appends tubes to one mesh and keeps its skin list in step with its vertices, one entry each. The
// mesh is held by reference and must outlive the figure; the joints are a copy.
class CFigure
{
public:
    CFigure(CMesh& mesh, const std::vector<Vec3>& joints) : m_Mesh(mesh), m_Joints(joints) {}

    Vec3 Joint(int bone) const { return m_Joints[size_t(bone)]; }

    // A closed tube from a to b: profile of (t along the axis 0..1, radius),
    // cross-sections stretched by rx across and ry along the second axis.
    void Tube(Vec3 a, Vec3 b, const std::vector<std::pair<float, float>>& profile, int segments, Band band,
              float rx, float ry, const WeightRule& rule)
    {
        const Vec3 axis = Normalize(b - a);
        const float length = Length(b - a);
        // The helper must not be parallel to the axis, or the cross product vanishes. For an
        // upright tube e1 is +X and e2 is +Y, so u = 0.75 (270 degrees) faces -Y, where the face
        // and the coat front belong. For the boots, which run along -Y, e2 is +Z and ry stretches
        // their height.
        const Vec3 ref = std::fabs(axis.y) > 0.9f ? Vec3{0, 0, 1} : Vec3{0, 1, 0};
        const Vec3 e1 = Normalize(Cross(ref, axis)), e2 = Cross(axis, e1);
        const int rows = int(profile.size());
        // Tubes share the mesh, so the triangle indices start from the vertices already there.
        const int first = int(m_Mesh.Vertices().size());
        for (int r = 0; r < rows; ++r)
        {
            const auto& prev = profile[size_t(r > 0 ? r - 1 : r)];
            const auto& next = profile[size_t(r + 1 < rows ? r + 1 : r)];
            // The slope comes from the rows on either side, or from the row itself at an end,
            // which smooths the shading over the profile's corners.
            const float dr = next.second - prev.second, dz = (next.first - prev.first) * length;
            const float t = profile[size_t(r)].first, radius = profile[size_t(r)].second;
            // The last column repeats the first position with u = 1 instead of 0; without it the
            // final segment would run the texture backwards.
            for (int s = 0; s <= segments; ++s)
            {
                const float angle = 2 * kPi * s / segments;
                const Vec3 radial = e1 * (std::cos(angle) * rx) + e2 * (std::sin(angle) * ry);
                Vertex v;
                v.p = a + axis * (t * length) + radial * radius;
                // The normal of an ellipse divides by the radii where the position multiplies by
                // them, so a flattened side faces more squarely outward.
                const Vec3 outward = Normalize(e1 * (std::cos(angle) / rx) + e2 * (std::sin(angle) / ry));
                // Perpendicular to the profile: a straight wall (dr = 0) gives the outward
                // direction, a radius growing from 0 at the start tips it toward -axis, a closing
                // one toward +axis. The test avoids normalizing a zero vector.
                v.n = (dr == 0 && dz == 0) ? axis : Normalize(outward * dz - axis * dr);
                v.u = float(s) / segments;
                // t = 0 falls at 0.96 of the band and t = 1 at 0.04, so on the head the mouth
                // (0.68) comes out below the eyes (0.45). The margin of 0.04 is about 2.5 texels
                // of the 64 in a band and keeps filtering from picking up the neighbouring band.
                v.v = (band + 0.04f + 0.92f * (1.0f - t)) * 0.25f;
                m_Mesh.AddVertex(v);
                // Must follow AddVertex directly: the skin entry belongs to the vertex with the
                // same index.
                m_Mesh.Skin().push_back(Pack(rule(v.p, t)));
            }
        }
        for (int r = 0; r + 1 < rows; ++r)
            for (int s = 0; s < segments; ++s)
            {
                // i and j lie on one ring, k and l above them on the next; the order winds
                // counter-clockwise seen from outside. Where a ring has radius 0, one of the two
                // triangles has no area.
                const int i = first + r * (segments + 1) + s, j = i + 1, k = i + segments + 1, l = k + 1;
                m_Mesh.AddTriangle(i, j, l);
                m_Mesh.AddTriangle(i, l, k);
            }
    }

private:
    // At most three bones per vertex, the largest first, weights summing
    // to 1 exactly (the fourth weight the format implies is then 0).
    static SkinInfluence Pack(Influences list)
    {
        // Stable, so bones of equal weight keep the rule's order and the output is the same on
        // every run.
        std::stable_sort(list.begin(), list.end(), [](const Influence& x, const Influence& y) { return x.weight > y.weight; });
        if (list.size() > 3)
            list.resize(3);
        float sum = 0;
        for (const Influence& i : list)
            sum += i.weight;
        SkinInfluence s;
        float used = 0;
        for (size_t k = 0; k < list.size(); ++k)
        {
            s.bone[k] = uint8_t(list[k].bone);
            // The last bone takes what is left instead of its own quotient, which absorbs the
            // rounding. Weights 0.6, 0.25 and 0.15 store the third as 1 - 0.85; a single bone gets
            // exactly 1.
            s.w[k] = k + 1 == list.size() ? 1.0f - used : list[k].weight / sum;
            used += s.w[k];
        }
        return s;
    }

    CMesh& m_Mesh;
    std::vector<Vec3> m_Joints;
};

std::vector<Vec3> Joints(const Model& model)
{
    const float s = model.height / 1750.0f;
    std::vector<Vec3> joints;
    for (int b = 0; b < kPeopleBoneCount; ++b)
    {
        const Vec3 j = ReferenceJoint(b);
        // Girth widens x alone. The girl's left upper arm: x = 200 * 0.743 * 0.85 = 126 mm, z =
        // 1410 * 0.743 = 1047 mm.
        joints.push_back({j.x * s * model.girth, j.y * s, j.z * s});
    }
    return joints;
}

CMesh FigureMesh(const Model& model, const std::string& material)
{
    CMesh mesh(material, false);
    const std::vector<Vec3> joints = Joints(model);
    CFigure f(mesh, joints);
    // s scales heights and lengths, g the radii around the body.
    const float s = model.height / 1750.0f, g = model.girth * s;
    // The weight rules below copy J, which refers to f. That holds because Tube has finished
    // calling them when it returns.
    auto J = [&](int b) { return f.Joint(b); };
    const float hem = model.coatHem * s;

    // Legs, hips to ankles, bending at the knee.
    for (int side = 0; side < 2; ++side)
    {
        const int thigh = side ? RThigh : LThigh, calf = side ? RCalf : LCalf, foot = side ? RFoot : LFoot,
                  toe = side ? RToe : LToe;
        const float knee = J(calf).z;
        // The tube runs upward, so t = 0 is the ankle. As in the tubes below, a first or last
        // point of radius 0 a tiny step from its neighbour closes the end with a nearly flat cap.
        f.Tube(J(foot) + Vec3{0, 0, 20 * s}, J(thigh) + Vec3{0, 0, 40 * s},
               {{0, 0}, {0.001f, 48 * g}, {0.2f, 58 * g}, {0.45f, 55 * g}, {0.6f, 68 * g}, {0.85f, 82 * g}, {1, 85 * g}, {1.0001f, 0}},
               8, LegsBand, 1, 1, [=](Vec3 p, float) {
                   // In reference heights the knee blends over 450 to 550 and the hip over 860 to
                   // 960. At 860, where the branches meet, both give the thigh alone, so the skin
                   // does not tear.
                   if (p.z > J(thigh).z - 60 * s)
                       return Blend(thigh, Pelvis, p.z, J(thigh).z - 60 * s, J(thigh).z + 40 * s);
                   return Blend(calf, thigh, p.z, knee - 50 * s, knee + 50 * s);
               });
        // Boots from the heel forward, the front third on the toe bone.
        // The widest section touches the ground.
        const float sole = 55 * g * 1.05f;
        const Vec3 heel = {J(foot).x, 60 * s, sole}, tip = {J(foot).x, -220 * s, sole};
        // The toe joint lies at t = (60 + 140) / 280 = 0.71, inside the blend from 0.55 to 0.8, so
        // the boot bends around it.
        f.Tube(heel, tip, {{0, 0}, {0.02f, 40 * g}, {0.15f, 52 * g}, {0.6f, 55 * g}, {0.9f, 45 * g}, {1, 0}}, 8, HatBand,
               1, 1.05f, [=](Vec3, float t) { return Blend(foot, toe, t, 0.55f, 0.8f); });
    }

    // The coat: from the hem to the collar; below the hips it follows the
    // thighs on its side.
    const float hip = J(Pelvis).z, waist = J(Spine1).z, chest = J(Spine2).z, neck = J(Neck).z;
    const float h = model.height;
    auto coatRule = [=](Vec3 p, float) -> Influences {
        if (p.z < hip)
        {
            // The thighs' share grows from 0 at the hip to nearly 0.75 at the hem; the pelvis
            // keeps the rest, so the skirt follows the legs only in part. The + 1 keeps the
            // divisor above 0 if the hem is at the hip.
            const float down = Clamp01((hip - p.z) / (hip - hem + 1)) * 0.75f;
            // 0.5 on the centre line, 1 from x = 130 * g on the left, 0 at the same distance on
            // the right. The middle of the coat follows both legs equally and stretches between
            // them.
            const float left = Clamp01(0.5f + p.x / (260 * g));
            Influences list = {{Pelvis, 1 - down}};
            // Tiny shares are left out; Pack scales the remaining weights back to a sum of 1.
            if (down * left > 0.001f)
                list.push_back({LThigh, down * left});
            if (down * (1 - left) > 0.001f)
                list.push_back({RThigh, down * (1 - left)});
            return list;
        }
        // Neighbouring ranges meet on one bone, Spine1 at the waist and Spine2 at the chest, and
        // the skirt above ends on the pelvis alone, so the weights have no step.
        if (p.z < waist)
            return Blend(Pelvis, Spine1, p.z, hip, waist);
        if (p.z < chest)
            return Blend(Spine1, Spine2, p.z, waist, chest);
        return Blend(Spine2, Neck, p.z, neck - 40 * s, neck + 10 * s);
    };
    const float span = neck + 30 * s - hem;
    // Turns a height into the profile's t. The points must rise, so coatHem has to stay below 750,
    // the reference height of the hip - 200 point; the highest in kModels is 620.
    auto at = [&](float z) { return (z - hem) / span; };
    f.Tube({0, 0, hem}, {0, 0, neck + 30 * s},
           {{0, 0}, {0.0001f, 265 * g}, {at(hip - 200 * s), 230 * g}, {at(hip), 205 * g}, {at(waist), 185 * g},
            {at(chest), 200 * g}, {at(J(LUpperArm).z - 40 * s), 195 * g}, {at(J(LUpperArm).z + 10 * s), 150 * g},
            {at(neck - 10 * s), 75 * g}, {1, 62 * g}, {1.0001f, 0}},
           14, CoatBand, 1, 0.68f, coatRule);

    // Sleeves from the wrists to the shoulders, hands below them.
    for (int side = 0; side < 2; ++side)
    {
        const int clavicle = side ? RClavicle : LClavicle, upper = side ? RUpperArm : LUpperArm,
                  fore = side ? RForearm : LForearm, hand = side ? RHand : LHand;
        const float elbow = J(fore).z;
        const Vec3 shoulder = J(upper) + Vec3{0, 0, 25 * s};
        f.Tube(J(hand) + Vec3{0, 0, 10 * s}, shoulder,
               {{0, 0}, {0.001f, 52 * g}, {0.1f, 56 * g}, {0.45f, 58 * g}, {0.8f, 66 * g}, {1, 60 * g}, {1.0001f, 0}}, 8,
               CoatBand, 1, 1, [=](Vec3 p, float) {
                   // Same pattern as the leg: the lower bone comes first because the weight passes
                   // to the second with growing z.
                   if (p.z > J(upper).z - 40 * s)
                       return Blend(upper, clavicle, p.z, J(upper).z - 40 * s, J(upper).z + 30 * s);
                   return Blend(fore, upper, p.z, elbow - 50 * s, elbow + 50 * s);
               });
        // The hand reaches 15 above its joint while the sleeve starts at 10, so the overlap hides
        // the gap at the wrist.
        f.Tube(J(hand) + Vec3{0, 0, -110 * s}, J(hand) + Vec3{0, 0, 15 * s},
               {{0, 0}, {0.1f, 30 * g}, {0.5f, 42 * g}, {0.9f, 38 * g}, {1, 0}}, 6, HatBand, 0.8f, 1.1f,
               [=](Vec3, float) { return Only(hand); });
    }

    // Head and neck; the face (image u = 0.75) looks along -Y.
    const Vec3 headBase = J(Head);
    // Figures under 1500 mm get a head 12 percent larger for their size: the girl's radius is 87
    // mm instead of 78.
    const float r = 105 * s * (h < 1500 ? 1.12f : 1.0f);
    f.Tube(J(Neck) - Vec3{0, 0, 10 * s}, headBase + Vec3{0, 0, 40 * s}, {{0, 0}, {0.001f, 48 * g}, {1, 50 * g}, {1.0001f, 0}},
           8, SkinBand, 1, 1, [=](Vec3 p, float) { return Blend(Neck, Head, p.z, J(Neck).z, headBase.z); });
    std::vector<std::pair<float, float>> skull;
    for (int k = 0; k <= 8; ++k)
    {
        // A half circle traced from bottom to top in equal angles. Over an axis of 2.3 * r it
        // becomes an egg, with half its height 1.15 times its radius.
        const float a = kPi * k / 8;
        skull.push_back({0.5f - 0.5f * std::cos(a), r * std::sin(a) + (k == 0 || k == 8 ? 0.0f : 0.0f)});
    }
    f.Tube(headBase + Vec3{0, 0, 5 * s}, headBase + Vec3{0, 0, 5 * s + 2.3f * r}, skull, 12, SkinBand, 0.92f, 1,
           [=](Vec3, float) { return Only(Head); });

    // A scarf at the collar.
    f.Tube({0, 0, neck - 30 * s}, {0, 0, neck + 40 * s}, {{0, 0}, {0.001f, 85 * g}, {1, 70 * g}, {1.0001f, 0}}, 12,
           HatBand, 1, 0.8f, [=](Vec3, float) { return Only(Neck); });

    // The top of the skull, repeating the end point of its tube. The headgear is placed from here,
    // so the two expressions must change together.
    const float crown = headBase.z + 5 * s + 2.3f * r;
    const WeightRule onHead = [](Vec3, float) { return Only(Head); };
    switch (model.headwear)
    {
    case Model::KnitHat:
        // 1.04 times the stretches 0.94 and 1.02 is wider than the skull's 0.92 and 1, so the head
        // does not show through the rim.
        f.Tube({0, 0, crown - 0.75f * r}, {0, 0, crown + 0.25f * r},
               {{0, 0}, {0.001f, 1.04f * r}, {0.5f, 0.98f * r}, {0.85f, 0.7f * r}, {1, 0}}, 12, HatBand, 0.94f, 1.02f, onHead);
        break;
    case Model::BobbleHat:
        f.Tube({0, 0, crown - 0.8f * r}, {0, 0, crown + 0.2f * r},
               {{0, 0}, {0.001f, 1.05f * r}, {0.6f, 0.95f * r}, {1, 0.2f * r}, {1.0001f, 0}}, 12, HatBand, 0.94f, 1.02f,
               onHead);
        // Starts below the hat's top at 0.2 * r, so no gap shows. CoatBand gives the bobble the
        // coat's colour.
        f.Tube({0, 0, crown + 0.1f * r}, {0, 0, crown + 0.7f * r},
               {{0, 0}, {0.2f, 0.25f * r}, {0.5f, 0.3f * r}, {0.8f, 0.25f * r}, {1, 0}}, 8, CoatBand, 1, 1, onHead);
        break;
    case Model::FeltHat:
        // The wide points up to t = 0.06 form the brim; the drop to 1.0 * r at 0.1 starts the
        // crown of the hat.
        f.Tube({0, 0, crown - 0.55f * r}, {0, 0, crown + 0.45f * r},
               {{0, 0}, {0.001f, 1.9f * r}, {0.06f, 1.9f * r}, {0.1f, 1.0f * r}, {0.85f, 0.95f * r}, {1, 0.8f * r},
                {1.0001f, 0}},
               14, HatBand, 0.95f, 1.05f, onHead);
        break;
    case Model::FlatCap:
        f.Tube({0, 0, crown - 0.45f * r}, {0, 0, crown + 0.12f * r},
               {{0, 0}, {0.001f, 1.06f * r}, {0.5f, 1.1f * r}, {1, 0.6f * r}, {1.0001f, 0}}, 12, HatBand, 0.95f, 1.05f,
               onHead);
        // The peak, forward (-Y).
        f.Tube({0, -0.7f * r, crown - 0.4f * r}, {0, -1.35f * r, crown - 0.45f * r},
               {{0, 0}, {0.01f, 0.5f * r}, {0.9f, 0.45f * r}, {1, 0}}, 8, HatBand, 1, 0.12f, onHead);
        break;
    }
    // The bone numbers stored by Pack index this list, so it must keep the Bone order.
    mesh.Bones() = PeopleBoneNames(model.name);
    return mesh;
}

// ---- Animation: local bone transforms per frame ----

struct Pose
{
    // Radians, relative to the parent bone; all zero is the bind pose.
    Vec3 angle[kPeopleBoneCount]; // rotations about local X (pitch), Y (roll), Z (yaw)
    Vec3 offset;                  // pelvis displacement
};

// Each of the three ranges starts and ends at the rest pose, within rounding, because its terms
// are sines of whole turns. A range can therefore loop or give way to another without a jump.
// Frames between the ranges return the rest pose.
Pose PoseAt(int frame, const Model& model)
{
    Pose pose{};
    const float old = std::string(model.name) == "Unit_m02" ? 1.0f : 0.0f;
    // The frame limits here and below repeat kPeopleAnimations and must change with it.
    if (frame <= 32)
    {
        // Two steps per loop: each leg swings forward (negative pitch) while
        // the arm on its side swings back; frame 0 is the bind pose.
        const float phase = 2 * kPi * frame / 32;
        for (int side = 0; side < 2; ++side)
        {
            // The right side runs half a cycle behind the left: at frame 8 the left thigh is at
            // -0.42 and the right at +0.42.
            const float p = phase + side * kPi;
            // sw is above 0 only while the leg travels forward, so the knee bends to lift the foot
            // then and stays nearly straight on the way back. At frame 4, sw is 0.5 and the calf
            // bends by 0.475 + 0.05 = 0.525.
            const float swing = std::sin(p), sw = std::max(0.0f, std::cos(p)) * std::fabs(std::sin(p));
            const int thigh = side ? RThigh : LThigh, calf = side ? RCalf : LCalf, foot = side ? RFoot : LFoot;
            pose.angle[thigh].x = -0.42f * swing;
            pose.angle[calf].x = 0.95f * sw + 0.1f * swing * swing;
            // Turns the foot back by 0.3 of the leg's total pitch, so the sole stays closer to
            // level.
            pose.angle[foot].x = -0.5f * (pose.angle[thigh].x + pose.angle[calf].x) * 0.6f;
            const int upper = side ? RUpperArm : LUpperArm, fore = side ? RForearm : LForearm;
            pose.angle[upper].x = (0.32f - 0.1f * old) * swing;
            // The elbow bends only while the arm is forward, that is while the leg on its side is
            // back.
            pose.angle[fore].x = -0.35f * std::max(0.0f, -swing);
        }
        // The hips drop as the legs spread, so that both feet stay on the ground.
        pose.offset.z = -65.0f * model.height / 1750.0f * std::sin(phase) * std::sin(phase);
        pose.angle[Pelvis].z = 0.07f * std::sin(phase);
        // The spine turns against the hips and takes back most of their yaw, so the shoulders stay
        // steadier.
        pose.angle[Spine1].z = -0.05f * std::sin(phase);
        pose.angle[Spine2].x = -0.05f * old * std::sin(phase / 2) * std::sin(phase / 2);
        pose.angle[Head].x = 0.025f * std::sin(2 * phase);
    }
    else if (frame >= 40 && frame <= 100)
    {
        // Standing: breathing, a look around, weight shifting.
        const float p = 2 * kPi * (frame - 40) / 60;
        pose.angle[Spine2].x = -0.02f * std::sin(p) * std::sin(p);
        pose.angle[Head].z = 0.3f * std::sin(p);
        pose.angle[Head].x = 0.05f * std::sin(2 * p);
        pose.angle[Pelvis].y = 0.03f * std::sin(p);
        pose.angle[LUpperArm].y = -0.03f * std::sin(p) * std::sin(p);
        pose.angle[RUpperArm].y = 0.03f * std::sin(p) * std::sin(p);
    }
    else if (frame >= 110 && frame <= 230)
    {
        // Talking: nods, turns of the head and a gesturing right arm.
        const float p = 2 * kPi * (frame - 110) / 120;
        // The square gives two gestures of the same sign, with their peaks at frames 140 and 200.
        const float gesture = std::sin(p) * std::sin(p);
        pose.angle[Head].x = 0.08f * std::sin(3 * p);
        pose.angle[Head].z = 0.18f * std::sin(p);
        pose.angle[Spine2].z = 0.06f * std::sin(p);
        pose.angle[RUpperArm].x = -0.45f * gesture;
        pose.angle[RUpperArm].y = 0.25f * gesture;
        // The faster term varies the bend between 0.7 and 1 of its size, a small shake of the
        // forearm within the gesture.
        pose.angle[RForearm].x = -1.1f * gesture * (0.85f + 0.15f * std::sin(6 * p));
        pose.angle[LForearm].x = -0.2f * std::sin(2 * p) * std::sin(2 * p);
    }
    return pose;
}

Matrix LocalMatrix(const Pose& pose, int bone, const std::vector<Vec3>& joints)
{
    // The offset from the parent's joint: for the left forearm (215 - 200, 0, 1120 - 1410) = (15,
    // 0, -290) before scaling. Unrotated, these offsets add up to the joints the mesh was built
    // on.
    const Vec3 rest = kParent[bone] < 0 ? joints[size_t(bone)] : joints[size_t(bone)] - joints[size_t(kParent[bone])];
    const Vec3 a = pose.angle[bone];
    // The rotations come before the translation, so a bone turns about its own joint and not about
    // its parent's.
    Matrix m = Multiply(Multiply(RotationY(a.y), RotationX(a.x)), RotationZ(a.z));
    // The displacement goes to the pelvis alone; the other bones inherit it through the chain.
    return Multiply(m, Translation(bone == Pelvis ? rest + pose.offset : rest));
}
} // namespace

// Used for the mesh's bone list and for the bone objects alike, so the two match by name. LHand of
// Unit_f01 becomes Bip_Unit_f01_L_Hand.
std::vector<std::string> PeopleBoneNames(const std::string& model)
{
    std::vector<std::string> names;
    for (const char* suffix : kBoneSuffix)
        names.push_back("Bip_" + model + "_" + suffix);
    return names;
}

void BuildPeople(CContent& c)
{
    for (int m = 0; m < 4; ++m)
    {
        const Model& model = kModels[m];
        const std::string name = model.name;
        const char* looks = "abc";
        for (int k = 0; k < 3; ++k)
        {
            const std::string material = name + "_mat_" + looks[k];
            const std::string image = material + ".dds";
            // The seeds run from 1000 to 1032 and differ for each atlas, which varies the weave
            // between looks.
            const CImage atlas = ClothAtlas(model.looks[k], uint32_t(1000 + m * 10 + k));
            c.AddImage(image, {MakeDds(atlas, DdsFormat::Dxt1), atlas.Width(), atlas.Height()});
            MaterialSpec& cloth = c.AddMaterial(material);
            cloth.ambient = kPeopleAmbient;
            cloth.maps.push_back({"Diffuse", {image}, 0, 0});
        }
        c.AddObject(name + "_Dummy01", "", Translation(model.at));
        SceneObject& figure = c.AddObject(name, name + "_Dummy01");
        figure.meshes.push_back(FigureMesh(model, name + "_mat_a"));

        const std::vector<Vec3> joints = Joints(model);
        const std::vector<std::string> bones = PeopleBoneNames(name);
        // Relies on the last range in the table being the one that ends latest, here at frame 230.
        const int end = kPeopleAnimations[2].last;
        for (int b = 0; b < kPeopleBoneCount; ++b)
        {
            // The object's own matrix is the pose of frame 0. The pelvis hangs from the root dummy
            // beside the figure, so moving the dummy carries mesh and skeleton together.
            SceneObject& bone = c.AddObject(bones[size_t(b)], kParent[b] < 0 ? name + "_Dummy01" : bones[size_t(kParent[b])],
                                            LocalMatrix(PoseAt(0, model), b, joints));
            // Frame 0 is skipped because the object's matrix already holds it. That leaves 32 + 61
            // + 121 = 214 keys per bone and none in the gaps between the ranges.
            for (const FrameRange& range : kPeopleAnimations)
                for (int frame = std::max(1, range.first); frame <= range.last; ++frame)
                    bone.keys.push_back({FrameTime(frame), LocalMatrix(PoseAt(frame, model), b, joints)});
            bone.animTimeEnd = FrameTime(end);
        }
    }
}
} // namespace Assets
