// Software skinning: an object modifier that rewrites the vertex buffers of a
// skinned GeomObject from its bones' world matrices after every transform
// update, with four-wide SSE arithmetic.
#pragma once
#include "Engine/Scene/Object.h"

#include <d3dx9math.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class GeomObject;
class Mesh;
class Scene;

// Where the parts of one vertex of an FVF code lie, as the skinning reads them.
struct SkinVertexLayout
{
    uint32_t vertexSize = 0;
    bool hasPosition = false;
    bool hasNormal = false;
    bool hasDiffuse = false;
    bool hasSpecular = false;
    uint32_t texCoordCount = 0;
    uint32_t texCoordFloats[8] = {};
    uint32_t normalOffset = 0;
    uint32_t diffuseOffset = 0;
    uint32_t specularOffset = 0;
    uint32_t texCoordOffsets[8] = {};

    static SkinVertexLayout FromFvf(uint32_t fvf);
};

class SkeletalAnimationModifierSSE final : public ObjectModifier
{
public:
    static const int kMaxBones = 255;

    // 16-byte aligned float4 groups: the source records and tangent sources
    // are read with unaligned loads anyway, but kept aligned for the cache.
    struct alignas(16) Float4
    {
        float v[4];
    };

    // One bind-time vertex in world space: position (w = 1), normal (w = 0),
    // the four normalised weights, set 0, the influence count and the four
    // index bytes; 80-byte records add sets 1 and 2.
    struct SourceRecord
    {
        float position[4];
        float normal[4];
        float weights[4];
        float texCoord0[2];
        uint32_t influenceCount;
        uint8_t bones[4];
    };
    static_assert(sizeof(SourceRecord) == 64, "source records are 64 bytes (80 with two more sets)");

    // Tangent and binormal, four floats each.
    struct TangentSource
    {
        float tangent[4];
        float binormal[4];
    };
    static_assert(sizeof(TangentSource) == 32, "tangent records are 32 bytes");

    struct MeshRecord
    {
        Mesh* mesh = nullptr; // not owned
        std::vector<Float4> source;
        std::vector<TangentSource> tangents;
        uint32_t stride = 64;

        uint32_t GetVertexCount() const
        {
            return static_cast<uint32_t>(source.size() * sizeof(Float4) / stride);
        }
        const SourceRecord& GetRecord(uint32_t vertex) const
        {
            return *reinterpret_cast<const SourceRecord*>(reinterpret_cast<const uint8_t*>(source.data()) +
                                                          static_cast<size_t>(vertex) * stride);
        }
    };

    struct alignas(16) PaletteMatrix
    {
        D3DXMATRIX m;
    };

    struct BoneRecord
    {
        D3DXMATRIX inverseBind;
        Object* object; // not owned; null: a free slot
    };

    // The second argument plays no part.
    SkeletalAnimationModifierSSE(Scene* scene, int unused);
    ~SkeletalAnimationModifierSSE();
    SkeletalAnimationModifierSSE(const SkeletalAnimationModifierSSE&) = delete;
    SkeletalAnimationModifierSSE& operator=(const SkeletalAnimationModifierSSE&) = delete;

    void Apply(Object& object) override;
    std::string GetName() override { return "SkeletalAnimationModifierSSE"; }

    void Bind(GeomObject* object);
    void SetEnabled(bool enabled) { m_Enabled = enabled; }
    bool IsEnabled() const { return m_Enabled; }
    bool IsBound() const { return m_Bound; }
    int GetBoneCount() const { return m_BoneCount; }
    const BoneRecord& GetBoneRecord(int index) const { return m_Bones[index]; }
    const D3DXMATRIX& GetPaletteEntry(int index) const { return m_Palette[index].m; }
    size_t GetMeshRecordCount() const { return m_Meshes.size(); }
    const MeshRecord& GetMeshRecord(size_t index) const { return m_Meshes[index]; }
    CLocalTimer& GetClock() { return m_Clock; }

    // Per vertex: blends the palette matrices of its influences and writes
    // position, normal and the texture coordinates into the output vertex.
    static void SkinVertices(uint32_t count, const uint8_t* source, uint32_t stride, uint8_t* out,
                             uint32_t vertexSize, const D3DXMATRIX* palette);
    // The same, and tangent and binormal as one 32-byte record per vertex.
    static void SkinVerticesWithTangents(uint32_t count, const uint8_t* source, uint32_t stride, uint8_t* out,
                                         uint32_t vertexSize, const D3DXMATRIX* palette,
                                         const TangentSource* tangents, uint8_t* tangentsOut);

    // Program-wide: when off no modifier does anything.
    static void SetSoftwareSkinningEnabled(bool enabled);
    static bool IsSoftwareSkinningEnabled();

private:
    void BindMesh(GeomObject* object, Mesh* mesh, unsigned position);

    std::vector<MeshRecord> m_Meshes;
    std::vector<BoneRecord> m_Bones;  // exactly kMaxBones
    std::vector<PaletteMatrix> m_Palette; // exactly kMaxBones
    int m_BoneCount = 0;
    bool m_Bound = false;
    Scene* m_Scene; // not owned
    bool m_Enabled = true;
    bool m_HasNormals = true;
    CLocalTimer m_Clock;
};
