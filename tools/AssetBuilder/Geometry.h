// Vectors, row-vector matrices (p x M, translation in the fourth row) and a
// mesh builder for the simple solids the room is made of: boxes, quads,
// lathed and extruded shapes. Units are millimetres, Z up.
#pragma once
#include "ScenePackWriter/ScenePackWriter.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace Assets
{
const float kPi = 3.14159265358979f;

struct Vec3
{
    float x = 0, y = 0, z = 0;
};
inline Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator*(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline float Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 Cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline float Length(Vec3 a) { return std::sqrt(Dot(a, a)); }
inline Vec3 Normalize(Vec3 a)
{
    const float l = Length(a);
    return l > 0 ? a * (1.0f / l) : a;
}

typedef ScenePack::MatrixValues Matrix;
Matrix Identity();
Matrix Translation(Vec3 t);
// Local axes as rows, then the origin.
Matrix Basis(Vec3 x, Vec3 y, Vec3 z, Vec3 origin);
// Rotations about the local axes (the Direct3D functions of the same names).
Matrix RotationX(float angle);
Matrix RotationY(float angle);
Matrix RotationZ(float angle);
Matrix Multiply(const Matrix& a, const Matrix& b);
Vec3 TransformPoint(Vec3 p, const Matrix& m);
Vec3 TransformNormal(Vec3 n, const Matrix& m);
// A frame at eye whose local -Z looks at target with Z up, +X right: a camera.
Matrix LookAt(Vec3 eye, Vec3 target);
// Left-handed perspective projection (vertical field of view in radians).
Matrix PerspectiveFovLH(float fovY, float aspect, float zNear, float zFar);

struct Vertex
{
    Vec3 p, n;
    float u = 0, v = 0;  // texture set 0
    float u1 = 0, v1 = 0; // texture set 1 (light map)
};

// Blend data of a skinned vertex: three weights (the fourth is 1 less their
// sum) and four bone slots, 255 for none.
struct SkinInfluence
{
    float w[3] = {0, 0, 0};
    uint8_t bone[4] = {255, 255, 255, 255};
};

// One mesh of one material. Quads are remembered so that a light-mapped
// mesh gets a light-map cell per quad; other triangles share one cell.
class CMesh
{
public:
    CMesh(std::string material, bool lightMapped) : m_Material(std::move(material)), m_LightMapped(lightMapped) {}

    const std::string& Material() const { return m_Material; }
    bool IsLightMapped() const { return m_LightMapped; }
    std::vector<Vertex>& Vertices() { return m_Vertices; }
    const std::vector<Vertex>& Vertices() const { return m_Vertices; }
    const std::vector<uint16_t>& Indices() const { return m_Indices; }
    // First vertex of each quad (four in a row, corners in counter-clockwise order).
    const std::vector<int>& Quads() const { return m_Quads; }
    // Vertex ranges of the solids added, for clearance checks.
    const std::vector<std::pair<int, int>>& Parts() const { return m_Parts; }

    // A skinned mesh: one influence record per vertex and the bone list,
    // slot i naming Bones()[i]. Written as 0x121C with texture set 1 = set 0.
    bool IsSkinned() const { return !m_Bones.empty(); }
    std::vector<SkinInfluence>& Skin() { return m_Skin; }
    const std::vector<SkinInfluence>& Skin() const { return m_Skin; }
    std::vector<std::string>& Bones() { return m_Bones; }
    const std::vector<std::string>& Bones() const { return m_Bones; }

    // Texture set 0 is planar: world-size tiling of one repeat per uvScale mm.
    void SetUvScale(float uvScale) { m_UvScale = uvScale; }

    void Quad(Vec3 p0, Vec3 p1, Vec3 p2, Vec3 p3);
    void Box(Vec3 lo, Vec3 hi, unsigned skipFaces = 0);
    // A surface of revolution about the local Z axis through base: profile
    // of (radius, height) pairs from bottom to top; radius modulated by
    // ripple(angle) when given.
    void Lathe(Vec3 base, const std::vector<std::pair<float, float>>& profile, int segments,
               const std::function<float(float)>& ripple = nullptr, Vec3 scale = {1, 1, 1});
    // A flat polygon (in the local XZ plane, counter-clockwise seen from -Y)
    // extruded from y0 to y1.
    void Extrude(const std::vector<std::pair<float, float>>& outline, float y0, float y1, Vec3 offset);
    void Triangle(const Vertex& a, const Vertex& b, const Vertex& c);
    // Begin / end a solid for the clearance check.
    void BeginPart() { m_PartStart = int(m_Vertices.size()); }
    void EndPart() { m_Parts.emplace_back(m_PartStart, int(m_Vertices.size())); }

    int AddVertex(const Vertex& v);
    void AddTriangle(int a, int b, int c);

private:
    Vertex Planar(Vec3 p, Vec3 n) const;

    std::string m_Material;
    bool m_LightMapped;
    float m_UvScale = 1000.0f;
    std::vector<Vertex> m_Vertices;
    std::vector<uint16_t> m_Indices;
    std::vector<int> m_Quads;
    std::vector<std::pair<int, int>> m_Parts;
    int m_PartStart = 0;
    std::vector<SkinInfluence> m_Skin;
    std::vector<std::string> m_Bones;
};

// The FVF code of a mesh and its vertex records.
int VertexFormat(const CMesh& mesh);
ScenePack::CVertexWriter WriteVertices(const CMesh& mesh);
} // namespace Assets
