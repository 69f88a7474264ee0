// The tangent-frame builder: per-triangle frames from texture coordinates,
// smoothing groups per position, vertex splits and the final orthogonalisation.
#include "Engine/Scene/MeshMender.h"

#include "Engine/Utils/Log.h"

#include <cmath>
#include <cstring>

namespace
{
// Builds a tangent and binormal for each vertex of an indexed triangle list, splitting vertices
// where neighbouring frames differ too much to be averaged. Each triangle first gets a raw frame
// and is listed under the positions of its corners. At each position the triangles are then
// grouped through shared edges, once for tangents and once for binormals, and each group writes
// its averaged vector. Until the end the triangle records hold the live indices, which splitting
// changes; they are copied back before the frames are made orthogonal to the normals. The mapping
// leads each output vertex back to its input vertex.
typedef MeshMender::Vector3 Vec;

const float kEpsilon = 1.1920929e-7f; // 2^-23

Vec Add(const Vec& a, const Vec& b)
{
    return Vec{a.x + b.x, a.y + b.y, a.z + b.z};
}
Vec Sub(const Vec& a, const Vec& b)
{
    return Vec{a.x - b.x, a.y - b.y, a.z - b.z};
}
Vec Scale(const Vec& a, float f)
{
    return Vec{a.x * f, a.y * f, a.z * f};
}
float Dot(const Vec& a, const Vec& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
Vec Cross(const Vec& a, const Vec& b)
{
    return Vec{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float Length(const Vec& a)
{
    return std::sqrt(Dot(a, a));
}
bool IsZero(const Vec& a)
{
    return a.x == 0.0f && a.y == 0.0f && a.z == 0.0f;
}
bool IsFinite(const Vec& a)
{
    return std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z);
}

// A vector too short to have a direction is left as the destination held it.
void NormalizeInto(Vec& out, const Vec& in)
{
    // Callers pass the same object as source and destination, so the length must be taken before
    // anything is written.
    const float length = Length(in);
    if (length > kEpsilon)
        out = Scale(in, 1.0f / length);
}

bool CanSmoothVectors(const Vec& a, const Vec& b, float threshold)
{
    // The copies start as the inputs, so a vector too short to normalise enters the dot product as
    // it is. At a threshold of 0, vectors up to 90 degrees apart pass, and so does a zero vector
    // with any finite one.
    Vec na = a, nb = b;
    NormalizeInto(na, a);
    NormalizeInto(nb, b);
    if (Dot(na, nb) >= threshold)
        return true;
    // Matters for a threshold above zero, where two zero vectors would fail the dot test yet have
    // nothing that keeps them apart.
    return IsZero(na) && IsZero(nb);
}

uint32_t Bits(float value)
{
    // +0 and -0 compare equal, so they must make one key.
    if (value == 0.0f)
        value = 0.0f;
    // The key is the exact bit pattern. Positions that differ in the last bit are different
    // positions, and no tolerance is applied.
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}
} // namespace

// --- Checkers ------------------------------------------------------------------------

bool MeshMender::CanSmoothTangentsChecker::CanSmooth(const TriangleRecord& first, const TriangleRecord& second,
                                                     float threshold) const
{
    return CanSmoothVectors(first.tangent, second.tangent, threshold);
}

bool MeshMender::CanSmoothBinormalsChecker::CanSmooth(const TriangleRecord& first, const TriangleRecord& second,
                                                      float threshold) const
{
    return CanSmoothVectors(first.binormal, second.binormal, threshold);
}

bool MeshMender::CanSmoothNormalsChecker::CanSmooth(const TriangleRecord& first, const TriangleRecord& second,
                                                    float threshold) const
{
    return CanSmoothVectors(first.faceNormal, second.faceNormal, threshold);
}

// --- Position keys ---------------------------------------------------------------------

bool MeshMender::PositionKey::operator==(const PositionKey& other) const
{
    return bits[0] == other.bits[0] && bits[1] == other.bits[1] && bits[2] == other.bits[2];
}

size_t MeshMender::PositionHash::operator()(const PositionKey& key) const
{
    // The order of the coordinates does not affect the hash, so (1,2,3) and (3,2,1) share a value.
    // The equality operator tells them apart.
    return key.bits[0] ^ key.bits[1] ^ key.bits[2];
}

MeshMender::PositionKey MeshMender::KeyOf(const Vector3& position)
{
    return PositionKey{{Bits(position.x), Bits(position.y), Bits(position.z)}};
}

// --- The run -------------------------------------------------------------------------

bool MeshMender::BuildFrames(std::vector<VertexRecord>& vertices, std::vector<uint32_t>& indices,
                             std::vector<uint32_t>& mapping)
{
    // Both checks run before anything is changed, so a failed call leaves vertices, indices and
    // mapping as they were. An empty index list passes.
    if (indices.size() % 3 != 0)
    {
        LogPrintf(g_Log, "ERROR: MeshMender: %u indices do not make whole triangles\n",
                  static_cast<unsigned>(indices.size()));
        return false;
    }
    for (uint32_t index : indices)
    {
        if (index >= vertices.size())
        {
            LogPrintf(g_Log, "ERROR: MeshMender: index %u out of %u vertices\n", index,
                      static_cast<unsigned>(vertices.size()));
            return false;
        }
    }

    // A threshold is the cosine of the largest angle that is still smoothed, so 0 allows up to 90
    // degrees. The tables are emptied so that the object can be used for another mesh.
    m_TangentThreshold = 0.0f;
    m_BinormalThreshold = 0.0f;
    m_Triangles.clear();
    m_Positions.clear();
    m_PositionTable.clear();
    CollectTriangles(vertices, indices, mapping);

    // The walk follows the order in which positions were first met, not the hash table's order, so
    // splits are numbered the same way on each run. Copies keep their position, so the triangle
    // lists stay valid while vertices are added.
    for (const auto& position : m_Positions)
    {
        SmoothTangentsAt(position.second, vertices, mapping, position.first);
        SmoothBinormalsAt(position.second, vertices, mapping, position.first);
    }

    // Triangle order and winding are kept; just the corners that were moved to a copy differ from
    // the input.
    for (size_t i = 0; i < m_Triangles.size(); ++i)
        for (int k = 0; k < 3; ++k)
            indices[3 * i + k] = m_Triangles[i].corners[k];

    // Must come after all splitting, so that the added copies are finished as well.
    FinishFrames(vertices);
    return true;
}

void MeshMender::CollectTriangles(std::vector<VertexRecord>& vertices, const std::vector<uint32_t>& indices,
                                  std::vector<uint32_t>& mapping)
{
    // The mapping starts as the identity and grows with each copy. Four vertices with vertex 2
    // split once give 0, 1, 2, 3, 2.
    mapping.clear();
    mapping.reserve(vertices.size());
    for (uint32_t i = 0; i < vertices.size(); ++i)
        mapping.push_back(i);
    m_InputVertexCount = static_cast<uint32_t>(vertices.size());

    m_Triangles.reserve(indices.size() / 3);
    for (size_t i = 0; i + 2 < indices.size(); i += 3)
    {
        TriangleRecord triangle = {};
        triangle.corners[0] = indices[i];
        triangle.corners[1] = indices[i + 1];
        triangle.corners[2] = indices[i + 2];
        ComputeTriangleFrame(vertices[indices[i]], vertices[indices[i + 1]], vertices[indices[i + 2]], triangle.tangent,
                             triangle.binormal);
        // -1 marks a triangle that is in no group yet.
        triangle.group = -1;
        // The number equals the triangle's place in m_Triangles, and the position lists and groups
        // refer to triangles by it.
        triangle.ownNumber = static_cast<uint32_t>(m_Triangles.size());
        m_Triangles.push_back(triangle);
    }

    for (const TriangleRecord& triangle : m_Triangles)
    {
        for (int k = 0; k < 3; ++k)
        {
            // Keyed by position rather than by index, so vertices that were already separate, for
            // example along a texture seam, still meet in one list.
            const PositionKey key = KeyOf(vertices[triangle.corners[k]].position);
            auto found = m_PositionTable.find(key);
            if (found == m_PositionTable.end())
            {
                // The table stores a place in m_Positions, which stays right when that vector
                // reallocates.
                found = m_PositionTable.emplace(key, m_Positions.size()).first;
                m_Positions.emplace_back(key, std::vector<uint32_t>());
            }
            // A triangle with two corners at one position is entered twice in that list. The
            // visited flag keeps it from being processed twice.
            m_Positions[found->second].second.push_back(triangle.ownNumber);
        }
    }
}

void MeshMender::ComputeTriangleFrame(const VertexRecord& v0, const VertexRecord& v1, const VertexRecord& v2,
                                      Vector3& tangent, Vector3& binormal)
{
    const Vec e1 = Sub(v1.position, v0.position);
    const Vec e2 = Sub(v2.position, v0.position);
    const float ds1 = v1.s - v0.s, dt1 = v1.t - v0.t;
    const float ds2 = v2.s - v0.s, dt2 = v2.t - v0.t;
    const float determinant = ds1 * dt2 - ds2 * dt1;
    // Texture coordinates that span no area give no direction: such a
    // triangle adds nothing to the sums of its groups (and smooths with
    // anything), so its vertices take their neighbours' frames or, alone,
    // the axis-derived one.
    tangent = Vec{0, 0, 0};
    binormal = Vec{0, 0, 0};
    if (determinant == 0.0f)
        return;
    // With edges (2,0,0) and (0,2,0) and texture steps (0.5,0) and (0,0.5), the determinant is
    // 0.25 and r is 4, giving tangent (4,0,0) and binormal (0,4,0). The lengths are kept and act
    // as weights in the group sums.
    const float r = 1.0f / determinant;
    const Vec t = Scale(Sub(Scale(e1, dt2), Scale(e2, dt1)), r);
    const Vec b = Scale(Sub(Scale(e2, ds1), Scale(e1, ds2)), r);
    // A tiny determinant can overflow the division. Both vectors then stay zero, so a triangle has
    // either a whole frame or none.
    if (IsFinite(t) && IsFinite(b))
    {
        tangent = t;
        binormal = b;
    }
}

// --- Smoothing at one position ------------------------------------------------------------

void MeshMender::SmoothTangentsAt(const std::vector<uint32_t>& triangles, std::vector<VertexRecord>& vertices,
                                  std::vector<uint32_t>& mapping, const PositionKey& position)
{
    SmoothAt(Tangents, triangles, vertices, mapping, position);
}

void MeshMender::SmoothBinormalsAt(const std::vector<uint32_t>& triangles, std::vector<VertexRecord>& vertices,
                                   std::vector<uint32_t>& mapping, const PositionKey& position)
{
    SmoothAt(Binormals, triangles, vertices, mapping, position);
}

void MeshMender::SmoothAt(Channel channel, const std::vector<uint32_t>& triangles, std::vector<VertexRecord>& vertices,
                          std::vector<uint32_t>& mapping, const PositionKey& position)
{
    static const CanSmoothTangentsChecker tangentChecker;
    static const CanSmoothBinormalsChecker binormalChecker;
    const bool tangents = channel == Tangents;
    const CanSmoothChecker& checker = tangents ? static_cast<const CanSmoothChecker&>(tangentChecker)
                                               : static_cast<const CanSmoothChecker&>(binormalChecker);
    const float threshold = tangents ? m_TangentThreshold : m_BinormalThreshold;

    // The same triangle record is used at each of its corners and for both channels, so marks from
    // an earlier call must be cleared. Group numbers index the local list below and mean nothing
    // outside this call.
    for (uint32_t t : triangles)
    {
        m_Triangles[t].visited = false;
        m_Triangles[t].group = -1;
    }
    std::vector<std::vector<uint32_t>> groups;
    for (uint32_t t : triangles)
    {
        if (!m_Triangles[t].visited)
            GatherSmoothingGroup(t, triangles, groups, vertices, checker, threshold);
    }

    std::vector<Vec> groupVectors(groups.size(), Vec{0, 0, 0});
    for (size_t g = 0; g < groups.size(); ++g)
    {
        // Raw vectors are summed and normalised once, so longer ones weigh more: (4,0,0) and
        // (0,3,0) give (0.8,0.6,0). A sum too short to normalise stays as it is.
        Vec sum{0, 0, 0};
        for (uint32_t t : groups[g])
            sum = Add(sum, tangents ? m_Triangles[t].tangent : m_Triangles[t].binormal);
        NormalizeInto(sum, sum);
        groupVectors[g] = sum;
    }

    // The first group that touches a vertex keeps it; each later group gets
    // one copy, shared by all its triangles.
    std::vector<bool> claimed(vertices.size(), false);
    for (size_t g = 0; g < groups.size(); ++g)
    {
        // Claims are recorded after the whole group is done. If they were set at once, the second
        // triangle of a group would find its own group's vertex taken and split it.
        std::vector<uint32_t> touched;
        for (uint32_t t : groups[g])
        {
            for (int k = 0; k < 3; ++k)
            {
                uint32_t i = m_Triangles[t].corners[k];
                // Just the corners at the current position are written; the triangle's other
                // corners are handled when their own positions come up.
                if (!(KeyOf(vertices[i].position) == position))
                    continue;
                // An index past the end of claimed is a copy that this group has just added, so it
                // belongs to the group and is written in place.
                if (i >= claimed.size() || !claimed[i])
                {
                    if (tangents)
                    {
                        vertices[i].tangent = groupVectors[g];
                    }
                    else
                    {
                        vertices[i].binormal = groupVectors[g];
                        vertices[i].binormalW = 1.0f;
                    }
                }
                else
                {
                    // Copied by value before the append, which may move the vector's storage. The
                    // copy carries over everything else, including the tangent set by the earlier
                    // channel.
                    VertexRecord copy = vertices[i];
                    if (tangents)
                    {
                        copy.tangent = groupVectors[g];
                    }
                    else
                    {
                        copy.binormal = groupVectors[g];
                        copy.binormalW = 1.0f;
                    }
                    const uint32_t m = static_cast<uint32_t>(vertices.size());
                    vertices.push_back(copy);
                    // The entry names an input vertex even for a copy of a copy: if 20 was split
                    // from 7 and 25 from 20, the entry for 25 is 7.
                    mapping.push_back(i < m_InputVertexCount ? i : mapping[i]);
                    // All corners of this group that used the old vertex move to the copy at once,
                    // so later triangles of the group find the copy and add no further one.
                    RedirectCorners(i, m, groups[g]);
                    // The copy is what this group claims; the old vertex is already claimed by an
                    // earlier group.
                    i = m;
                }
                touched.push_back(i);
            }
        }
        if (claimed.size() < vertices.size())
            claimed.resize(vertices.size(), false);
        for (uint32_t i : touched)
            claimed[i] = true;
    }
}

void MeshMender::GatherSmoothingGroup(uint32_t triangle, const std::vector<uint32_t>& triangles,
                                      std::vector<std::vector<uint32_t>>& groups,
                                      const std::vector<VertexRecord>& vertices, const CanSmoothChecker& checker,
                                      float threshold)
{
    // Depth first through the first neighbour, then on with the second; the
    // second neighbours wait on a stack instead of the call stack, so a fan
    // of many triangles at one position cannot exhaust it.
    const uint32_t kNone = UINT32_MAX;
    std::vector<uint32_t> pending;
    uint32_t p = triangle;
    for (;;)
    {
        while (p != kNone && !m_Triangles[p].visited)
        {
            TriangleRecord& current = m_Triangles[p];
            uint32_t neighbours[2] = {kNone, kNone};
            int found = 0;
            // Takes the first two triangles in list order that share an edge with this one and
            // looks no further. The shared edge need not touch the current position.
            for (uint32_t t : triangles)
            {
                if (t == p || !ShareEdge(current, m_Triangles[t], vertices))
                    continue;
                neighbours[found++] = t;
                if (found == 2)
                    break;
            }
            for (uint32_t q : neighbours)
            {
                if (q == kNone)
                    continue;
                const TriangleRecord& other = m_Triangles[q];
                // Only a neighbour that already has a group can be joined. Both neighbours are
                // tried, so a triangle may enter two groups and count in both sums; its own group
                // field keeps the later one.
                if (other.group != -1 && checker.CanSmooth(current, other, threshold))
                {
                    const int32_t group = other.group;
                    groups[group].push_back(current.ownNumber);
                    current.group = group;
                }
            }
            // No neighbour could take the triangle, so it starts a group. In a strip 0-1-2 that
            // all smooths, 0 opens the group, 1 joins through 0, and 2 waits on the stack and then
            // joins through 1.
            if (current.group == -1)
            {
                current.group = static_cast<int32_t>(groups.size());
                groups.push_back(std::vector<uint32_t>(1, current.ownNumber));
            }
            current.visited = true;
            // The entry may be kNone, or a triangle visited in the meantime; the inner loop's
            // condition skips both when it is popped.
            pending.push_back(neighbours[1]);
            p = neighbours[0];
        }
        if (pending.empty())
            break;
        p = pending.back();
        pending.pop_back();
    }
}

bool MeshMender::ShareEdge(const TriangleRecord& p, const TriangleRecord& q,
                           const std::vector<VertexRecord>& vertices) const
{
    // Edges are compared by position, so triangles with separate vertices along a seam still count
    // as neighbours.
    PositionKey a[3], b[3];
    for (int k = 0; k < 3; ++k)
    {
        a[k] = KeyOf(vertices[p.corners[k]].position);
        b[k] = KeyOf(vertices[q.corners[k]].position);
    }
    for (int i = 0; i < 3; ++i)
    {
        const PositionKey& a0 = a[i];
        const PositionKey& a1 = a[(i + 1) % 3];
        for (int j = 0; j < 3; ++j)
        {
            const PositionKey& b0 = b[j];
            const PositionKey& b1 = b[(j + 1) % 3];
            // Both directions are tried, because two triangles with the same winding run along
            // their common edge in opposite directions.
            if ((a0 == b0 && a1 == b1) || (a0 == b1 && a1 == b0))
                return true;
        }
    }
    return false;
}

void MeshMender::RedirectCorners(uint32_t oldIndex, uint32_t newIndex, const std::vector<uint32_t>& triangles)
{
    // Limited to the triangles given, so that other groups keep the old vertex.
    for (uint32_t t : triangles)
        for (uint32_t& corner : m_Triangles[t].corners)
            if (corner == oldIndex)
                corner = newIndex;
}

// --- Orthogonalisation -----------------------------------------------------------------

void MeshMender::FinishFrames(std::vector<VertexRecord>& vertices)
{
    for (VertexRecord& v : vertices)
    {
        const Vec& n = v.normal;
        // Removes the part along the normal, which is taken to have unit length. With normal
        // (0,0,1), tangent (0.8,0,0.6) becomes (0.8,0,0) and then (1,0,0).
        const Vec tPrime = Sub(v.tangent, Scale(n, Dot(n, v.tangent)));
        const Vec bPrime = Sub(Sub(v.binormal, Scale(n, Dot(n, v.binormal))), Scale(tPrime, Dot(tPrime, v.binormal)));
        NormalizeInto(v.tangent, tPrime);
        NormalizeInto(v.binormal, bPrime);

        const float lengthT = Length(v.tangent);
        const float lengthB = Length(v.binormal);
        if (!(lengthT <= 0.001f || lengthB <= 0.001f))
        {
            // Both vectors exist but point almost the same way, within about 2.6 degrees at unit
            // length, so the binormal is rebuilt from the normal and tangent.
            if (Dot(v.tangent, v.binormal) > 0.999f)
                v.binormal = Cross(n, v.tangent);
        }
        else if (lengthT > 0.5f)
        {
            // Only the tangent is usable. Normal (0,0,1) and tangent (1,0,0) give binormal
            // (0,1,0).
            v.binormal = Cross(n, v.tangent);
        }
        else if (lengthB > 0.5f)
        {
            // The operand order matches the branch above: binormal (0,1,0) and normal (0,0,1) give
            // back tangent (1,0,0).
            v.tangent = Cross(v.binormal, n);
        }
        else
        {
            // Signed comparison on purpose: the axis follows the larger signed
            // component, not the larger magnitude.
            const Vec axis = n.y <= n.x ? Vec{0, 1, 0} : Vec{1, 0, 0};
            // Neither vector is usable, so the frame comes from the normal alone. For (0,0,1) the
            // tie picks the y axis, giving tangent (-1,0,0) and binormal (0,-1,0).
            v.tangent = Cross(n, axis);
            v.binormal = Cross(n, v.tangent);
        }
    }
}
