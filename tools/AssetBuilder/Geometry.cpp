// Matrix helpers and the mesh builder's solids.
#include "Geometry.h"

#include <cstdio>
#include <cstdlib>

namespace Assets
{
// Builds row-vector transforms, fills a CMesh with simple shapes and turns the finished mesh into
// vertex records. The shape methods all end in AddVertex, which hands out indices, and
// AddTriangle, which stores them in the player's winding. Box, Lathe and Extrude bracket their
// vertices with BeginPart and EndPart, which share one start mark, so parts cannot be nested.
// WriteVertices runs on the finished mesh and must emit its fields in the layout that VertexFormat
// announces.
Matrix Identity()
{
    return ScenePack::IdentityMatrix();
}

Matrix Translation(Vec3 t)
{
    return ScenePack::TranslationMatrix(t.x, t.y, t.z);
}

// The rows are the images of the local axes, so the result maps local to parent space: (1, 0, 0)
// lands on o + x. The axes are stored as given, without normalising.
Matrix Basis(Vec3 x, Vec3 y, Vec3 z, Vec3 o)
{
    return {x.x, x.y, x.z, 0, y.x, y.y, y.z, 0, z.x, z.y, z.z, 0, o.x, o.y, o.z, 1};
}

// A positive quarter turn takes +Y to +Z.
Matrix RotationX(float a)
{
    const float c = std::cos(a), s = std::sin(a);
    return {1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1};
}

// A positive quarter turn takes +Z to +X and +X to -Z, hence the minus sign in the first row.
Matrix RotationY(float a)
{
    const float c = std::cos(a), s = std::sin(a);
    return {c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1};
}

// A positive quarter turn takes +X to +Y.
Matrix RotationZ(float a)
{
    const float c = std::cos(a), s = std::sin(a);
    return {c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}

// With row vectors the left factor acts first: transforming by Multiply(a, b) equals transforming
// by a, then by b.
Matrix Multiply(const Matrix& a, const Matrix& b)
{
    Matrix r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
        {
            float s = 0;
            for (int k = 0; k < 4; ++k)
                s += a[size_t(4 * i + k)] * b[size_t(4 * k + j)];
            r[size_t(4 * i + j)] = s;
        }
    return r;
}

// Takes w as 1 and ignores the fourth column, so there is no perspective divide; use it with
// affine matrices.
Vec3 TransformPoint(Vec3 p, const Matrix& m)
{
    return {p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12], p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13],
            p.x * m[2] + p.y * m[6] + p.z * m[10] + m[14]};
}

// Leaves out the translation row, as a direction has no position. Using the matrix itself rather
// than its inverse transpose keeps normals perpendicular only under rotation and uniform scale.
Vec3 TransformNormal(Vec3 n, const Matrix& m)
{
    return Normalize({n.x * m[0] + n.y * m[4] + n.z * m[8], n.x * m[1] + n.y * m[5] + n.z * m[9],
                      n.x * m[2] + n.y * m[6] + n.z * m[10]});
}

// Returns the camera's local-to-world frame, not the inverse view matrix. Looking along +Y gives
// right +X, up +Z and a third row of -Y. The target must differ from eye and not lie straight
// above or below it, or the cross product with Z vanishes.
Matrix LookAt(Vec3 eye, Vec3 target)
{
    const Vec3 forward = Normalize(target - eye);
    const Vec3 right = Normalize(Cross(forward, {0, 0, 1}));
    const Vec3 up = Cross(right, forward);
    return Basis(right, up, forward * -1.0f, eye);
}

// Depth comes out as q * (z - zn) / z, which is 0 at zn and 1 at zf. With zn = 1 and zf = 5, q is
// 1.25 and z = 5 gives (6.25 - 1.25) / 5 = 1.
Matrix PerspectiveFovLH(float fovY, float aspect, float zn, float zf)
{
    const float ys = 1.0f / std::tan(fovY * 0.5f), xs = ys / aspect, q = zf / (zf - zn);
    return {xs, 0, 0, 0, 0, ys, 0, 0, 0, 0, q, 1, 0, 0, -zn * q, 0};
}

// ---- Mesh building ----

int CMesh::AddVertex(const Vertex& v)
{
    // The highest index handed out is 65534, so the casts to uint16_t in AddTriangle lose nothing.
    // A fuller mesh ends the whole program.
    if (m_Vertices.size() >= 65535)
    {
        std::fprintf(stderr, "AssetBuilder: mesh of %s exceeds 16-bit indices\n", m_Material.c_str());
        std::exit(1);
    }
    m_Vertices.push_back(v);
    return int(m_Vertices.size()) - 1;
}

void CMesh::AddTriangle(int a, int b, int c)
{
    // Built counter-clockwise about the outward normal (right-handed, Z up);
    // the player culls the other way, so packs store front faces clockwise.
    m_Indices.push_back(uint16_t(a));
    m_Indices.push_back(uint16_t(c));
    m_Indices.push_back(uint16_t(b));
}

// Projects along the normal's largest component, so neighbouring coplanar faces continue the same
// tiling. Ties go to Z first, then X.
Vertex CMesh::Planar(Vec3 p, Vec3 n) const
{
    Vertex v;
    v.p = p;
    v.n = n;
    const float ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
    if (az >= ax && az >= ay)
    {
        v.u = p.x / m_UvScale;
        v.v = -p.y / m_UvScale;
    }
    else if (ax >= ay)
    {
        // The sign follows the side the face looks to, so u runs to the right for a viewer outside
        // and the texture is not mirrored.
        v.u = (n.x > 0 ? p.y : -p.y) / m_UvScale;
        v.v = -p.z / m_UvScale;
    }
    else
    {
        v.u = (n.y > 0 ? -p.x : p.x) / m_UvScale;
        v.v = -p.z / m_UvScale;
    }
    return v;
}

// The corners must lie in one plane and run counter-clockwise seen from the front, because a
// single normal is taken from the edges at p0. Four fresh vertices keep the edges hard.
void CMesh::Quad(Vec3 p0, Vec3 p1, Vec3 p2, Vec3 p3)
{
    const Vec3 n = Normalize(Cross(p1 - p0, p3 - p0));
    // Recorded before the vertices are added, while the size still equals the index of p0.
    m_Quads.push_back(int(m_Vertices.size()));
    const int a = AddVertex(Planar(p0, n)), b = AddVertex(Planar(p1, n)), c = AddVertex(Planar(p2, n)),
              d = AddVertex(Planar(p3, n));
    AddTriangle(a, b, c);
    AddTriangle(a, c, d);
}

// A set bit in skip leaves that face out: 16 | 32 keeps just the four sides. The part is recorded
// even if it ends up empty.
void CMesh::Box(Vec3 l, Vec3 h, unsigned skip)
{
    BeginPart();
    // Faces: 1 -X, 2 +X, 4 -Y, 8 +Y, 16 -Z, 32 +Z.
    if (!(skip & 1))
        Quad({l.x, h.y, l.z}, {l.x, l.y, l.z}, {l.x, l.y, h.z}, {l.x, h.y, h.z});
    if (!(skip & 2))
        Quad({h.x, l.y, l.z}, {h.x, h.y, l.z}, {h.x, h.y, h.z}, {h.x, l.y, h.z});
    if (!(skip & 4))
        Quad({l.x, l.y, l.z}, {h.x, l.y, l.z}, {h.x, l.y, h.z}, {l.x, l.y, h.z});
    if (!(skip & 8))
        Quad({h.x, h.y, l.z}, {l.x, h.y, l.z}, {l.x, h.y, h.z}, {h.x, h.y, h.z});
    if (!(skip & 16))
        Quad({l.x, h.y, l.z}, {h.x, h.y, l.z}, {h.x, l.y, l.z}, {l.x, l.y, l.z});
    if (!(skip & 32))
        Quad({l.x, l.y, h.z}, {h.x, l.y, h.z}, {h.x, h.y, h.z}, {l.x, h.y, h.z});
    EndPart();
}

void CMesh::Triangle(const Vertex& a, const Vertex& b, const Vertex& c)
{
    const int ia = AddVertex(a), ib = AddVertex(b), ic = AddVertex(c);
    AddTriangle(ia, ib, ic);
}

void CMesh::Lathe(Vec3 base, const std::vector<std::pair<float, float>>& profile, int segments,
                  const std::function<float(float)>& ripple, Vec3 scale)
{
    BeginPart();
    const int rows = int(profile.size());
    const int first = int(m_Vertices.size());
    for (int r = 0; r < rows; ++r)
    {
        // Normal from the profile's slope around this row.
        const auto& prev = profile[size_t(r > 0 ? r - 1 : r)];
        const auto& next = profile[size_t(r + 1 < rows ? r + 1 : r)];
        const float dr = next.first - prev.first, dz = next.second - prev.second;
        // One vertex more than there are segments: the last repeats the first position with u = 1,
        // so the texture does not run backwards across the seam.
        for (int s = 0; s <= segments; ++s)
        {
            const float angle = 2 * kPi * s / segments;
            const float k = ripple ? ripple(angle) : 1.0f;
            const float radius = profile[size_t(r)].first * k;
            const float c = std::cos(angle), si = std::sin(angle);
            Vertex v;
            v.p = base + Vec3{c * radius * scale.x, si * radius * scale.y, profile[size_t(r)].second * scale.z};
            v.n = Normalize(Vec3{c * dz, si * dz, -dr});
            // Coincident neighbouring rows have no slope; point the normal up instead of leaving
            // it zero.
            if (dr == 0 && dz == 0)
                v.n = {0, 0, 1};
            v.u = float(s) / segments;
            // Divides by rows - 1, so a profile needs at least two rows; v is 1 at the bottom and
            // 0 at the top.
            v.v = 1.0f - float(r) / (rows - 1);
            AddVertex(v);
        }
    }
    for (int r = 0; r + 1 < rows; ++r)
        for (int s = 0; s < segments; ++s)
        {
            // A ring holds segments + 1 vertices, so c is directly above a. With 8 segments, r = 1
            // and s = 2, a is first + 11 and c is first + 20.
            const int a = first + r * (segments + 1) + s, b = a + 1, c = a + segments + 1, d = c + 1;
            AddTriangle(a, b, d);
            AddTriangle(a, d, c);
        }
    EndPart();
}

void CMesh::Extrude(const std::vector<std::pair<float, float>>& outline, float y0, float y1, Vec3 o)
{
    BeginPart();
    const int n = int(outline.size());
    // Caps as fans about the centroid (the outlines used are star-shaped).
    float cx = 0, cz = 0;
    for (const auto& p : outline)
    {
        cx += p.first / n;
        cz += p.second / n;
    }
    for (int side = 0; side < 2; ++side)
    {
        const float y = side ? y1 : y0;
        const Vec3 normal = {0, side ? 1.0f : -1.0f, 0};
        Vertex centre = Planar(o + Vec3{cx, y, cz}, normal);
        const int c = AddVertex(centre);
        const int first = int(m_Vertices.size());
        for (const auto& p : outline)
            AddVertex(Planar(o + Vec3{p.first, y, p.second}, normal));
        for (int i = 0; i < n; ++i)
        {
            // The modulo closes the fan from the last corner back to the first.
            const int a = first + i, b = first + (i + 1) % n;
            if (side)
                AddTriangle(c, b, a);
            else
                AddTriangle(c, a, b);
        }
    }
    for (int i = 0; i < n; ++i)
    {
        const auto& p = outline[size_t(i)];
        const auto& q = outline[size_t((i + 1) % n)];
        Quad(o + Vec3{p.first, y0, p.second}, o + Vec3{q.first, y0, q.second}, o + Vec3{q.first, y1, q.second},
             o + Vec3{p.first, y1, p.second});
    }
    EndPart();
}

int VertexFormat(const CMesh& mesh)
{
    using namespace ScenePack;
    // Being skinned takes precedence over the light-map flag, and two texture sets are declared in
    // that case.
    if (mesh.IsSkinned())
        return kFvfXyzB4 | kFvfLastBetaUByte4 | kFvfNormal | (2 << kFvfTexCountShift);
    return kFvfXyz | kFvfNormal | ((mesh.IsLightMapped() ? 2 : 1) << kFvfTexCountShift);
}

ScenePack::CVertexWriter WriteVertices(const CMesh& mesh)
{
    ScenePack::CVertexWriter w(VertexFormat(mesh));
    if (mesh.IsSkinned())
    {
        // Skin() is indexed in step with Vertices(), so it must hold a record for each vertex
        // before this runs.
        for (size_t i = 0; i < mesh.Vertices().size(); ++i)
        {
            const Vertex& v = mesh.Vertices()[i];
            const SkinInfluence& s = mesh.Skin()[i];
            w.Float3(v.p.x, v.p.y, v.p.z).Float3(s.w[0], s.w[1], s.w[2]);
            w.BlendIndices(s.bone[0], s.bone[1], s.bone[2], s.bone[3]);
            w.Float3(v.n.x, v.n.y, v.n.z).Float2(v.u, v.v).Float2(v.u, v.v);
        }
        return w;
    }
    for (const Vertex& v : mesh.Vertices())
    {
        w.Float3(v.p.x, v.p.y, v.p.z).Float3(v.n.x, v.n.y, v.n.z).Float2(v.u, v.v);
        if (mesh.IsLightMapped())
            w.Float2(v.u1, v.v1);
    }
    return w;
}
} // namespace Assets
