// MeshMender: per-vertex tangent frames for bump mapping from an indexed
// triangle list, smoothed where neighbouring triangles agree and split into new
// vertices where they do not. Plain in-memory lists only; no Direct3D.
#pragma once
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

class MeshMender
{
public:
    struct Vector3
    {
        float x, y, z;
    };

    // One working vertex. The caller fills position, normal and s, t; tangent
    // and binormal are outputs. Vertices that a triangle references leave with
    // binormal w = 1; unreferenced ones keep the caller's value.
    struct VertexRecord
    {
        Vector3 position;
        Vector3 normal;
        float s, t;
        Vector3 tangent;
        Vector3 binormal;
        float binormalW;
    };

    struct TriangleRecord
    {
        uint32_t corners[3];
        Vector3 faceNormal; // read only by CanSmoothNormalsChecker; never filled here
        Vector3 tangent;    // unnormalised: its length weighs the triangle in group sums
        Vector3 binormal;
        bool visited;
        int32_t group;
        uint32_t ownNumber;
    };

    // Decides whether two triangles may share one smoothed vector.
    class CanSmoothChecker
    {
    public:
        virtual ~CanSmoothChecker() = default;
        virtual bool CanSmooth(const TriangleRecord& first, const TriangleRecord& second, float threshold) const = 0;
    };
    class CanSmoothTangentsChecker : public CanSmoothChecker
    {
    public:
        bool CanSmooth(const TriangleRecord& first, const TriangleRecord& second, float threshold) const override;
    };
    class CanSmoothBinormalsChecker : public CanSmoothChecker
    {
    public:
        bool CanSmooth(const TriangleRecord& first, const TriangleRecord& second, float threshold) const override;
    };
    class CanSmoothNormalsChecker : public CanSmoothChecker
    {
    public:
        bool CanSmooth(const TriangleRecord& first, const TriangleRecord& second, float threshold) const override;
    };

    // Mends in place: vertices split where needed are appended, the indices
    // are rewritten to them, and mapping is replaced by one entry per output
    // vertex naming the input vertex it descends from. Refuses (false, logged,
    // nothing changed) an index count that is not a multiple of three or an
    // index past the vertex list.
    bool BuildFrames(std::vector<VertexRecord>& vertices, std::vector<uint32_t>& indices,
                     std::vector<uint32_t>& mapping);

private:
    // Exact position key; +0 and -0 are one key.
    struct PositionKey
    {
        uint32_t bits[3];
        bool operator==(const PositionKey& other) const;
    };
    struct PositionHash
    {
        size_t operator()(const PositionKey& key) const;
    };
    static PositionKey KeyOf(const Vector3& position);

    enum Channel
    {
        Tangents,
        Binormals
    };

    void CollectTriangles(std::vector<VertexRecord>& vertices, const std::vector<uint32_t>& indices,
                          std::vector<uint32_t>& mapping);
    static void ComputeTriangleFrame(const VertexRecord& v0, const VertexRecord& v1, const VertexRecord& v2,
                                     Vector3& tangent, Vector3& binormal);
    void SmoothTangentsAt(const std::vector<uint32_t>& triangles, std::vector<VertexRecord>& vertices,
                          std::vector<uint32_t>& mapping, const PositionKey& position);
    void SmoothBinormalsAt(const std::vector<uint32_t>& triangles, std::vector<VertexRecord>& vertices,
                           std::vector<uint32_t>& mapping, const PositionKey& position);
    void SmoothAt(Channel channel, const std::vector<uint32_t>& triangles, std::vector<VertexRecord>& vertices,
                  std::vector<uint32_t>& mapping, const PositionKey& position);
    void GatherSmoothingGroup(uint32_t triangle, const std::vector<uint32_t>& triangles,
                              std::vector<std::vector<uint32_t>>& groups, const std::vector<VertexRecord>& vertices,
                              const CanSmoothChecker& checker, float threshold);
    bool ShareEdge(const TriangleRecord& p, const TriangleRecord& q, const std::vector<VertexRecord>& vertices) const;
    void RedirectCorners(uint32_t oldIndex, uint32_t newIndex, const std::vector<uint32_t>& triangles);
    static void FinishFrames(std::vector<VertexRecord>& vertices);

    float m_TangentThreshold = 0.0f;
    float m_BinormalThreshold = 0.0f;
    std::vector<TriangleRecord> m_Triangles;
    // Positions in order of first appearance (a fixed visiting order), with
    // the triangles that have a corner there; the hash finds an entry.
    std::vector<std::pair<PositionKey, std::vector<uint32_t>>> m_Positions;
    std::unordered_map<PositionKey, size_t, PositionHash> m_PositionTable;
    uint32_t m_InputVertexCount = 0;
};
