// Mesh: one drawable piece of a GeomObject (the vertices and triangles of one
// scene-pack mesh record, its material and its pooled buffers), shared between
// an object and its clones by reference count; and SoftwareMesh, the vertex
// set of one frame of a vertex animation.
#pragma once
#include "Engine/Graphics/BufferManager.h"
#include "Engine/Scene/MeshMender.h"
#include "Engine/Utils/RefCounter.h"

#include <d3d9.h>
#include <d3dx9math.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ScenePack
{
class Mesh;
}

class Scene;
class GeomObject;
class Material;
class Technique;
class COccluderManager;
class Object;
class EffectVariable;

// The name of a mesh's owner, used in log lines and buffer names; "" without
// an owner. Defined with GeomObject.
std::string GetMeshOwnerName(const GeomObject* owner);

// Position and normal of one vertex of an animation frame.
struct SoftwareVertex
{
    D3DXVECTOR3 position;
    D3DXVECTOR3 normal;
};

class SoftwareMesh : public RefCounter
{
public:
    // The first 24 bytes of every vertex of the record (a record too short
    // for its vertex count gives as many vertices as it holds, logged).
    explicit SoftwareMesh(const ScenePack::Mesh& record);

    const std::vector<SoftwareVertex>& GetVertices() const { return m_Vertices; }

private:
    std::vector<SoftwareVertex> m_Vertices;
};

// Blend data split off a skinned vertex: three weights and four bone-index
// bytes (255 = no bone).
struct SkinWeight
{
    float weights[3];
    uint8_t bones[4];
};
static_assert(sizeof(SkinWeight) == 16, "skin records are 16 bytes");

struct MeshBone
{
    std::string name;
    uint8_t index;
};

class Mesh : public RefCounter
{
public:
    typedef std::vector<uint8_t> VertexData;
    typedef std::vector<uint16_t> IndexData;

    Mesh(const ScenePack::Mesh& record, Scene* scene, GeomObject* owner, unsigned index, bool singleFrame);
    // Shares vertex and index data, buffers and material with the source.
    Mesh(const Mesh& other) = default;
    Mesh& operator=(const Mesh& other) = default;
    ~Mesh() override;

    // A copy that owns its vertex data and vertex buffer (filled from the
    // source's buffer as it is now); indices stay shared.
    Mesh* Clone() const;

    // False when the record was rejected (bad counts or lengths): the mesh is
    // then empty and has no buffers.
    bool IsValid() const { return m_Valid; }

    Material* GetMaterial() const { return m_Material; }
    void SetMaterial(Material* material);

    uint16_t GetVertexCount() const { return static_cast<uint16_t>(m_VertexCount); }
    uint32_t GetFullVertexCount() const { return m_VertexCount; }
    uint32_t GetFaceCount() const { return m_FaceCount; }
    uint32_t GetIndexCount() const { return m_FaceCount * 3; }
    uint32_t GetFVF() const { return m_FVF; }
    uint32_t GetVertexSize() const { return m_VertexSize; }
    bool IsTransparent() const { return m_Transparent; }
    uint16_t GetIndex(uint32_t position) const { return (*m_IndexData)[position]; }
    unsigned GetBoneCount() const { return static_cast<unsigned>(m_Bones.size()); }
    const MeshBone& GetBone(unsigned position) const { return m_Bones[position]; }
    uint8_t GetBoneIndex(unsigned position) const { return m_Bones[position].index; }
    IDirect3DVertexBuffer9* GetVertexBuffer() const;

    const VertexData& GetVertexData() const { return *m_VertexData; }
    const IndexData& GetIndexData() const { return *m_IndexData; }
    const std::vector<SkinWeight>& GetSkinWeights() const { return m_SkinWeights; }
    bool HasSkinWeights() const { return !m_SkinWeights.empty(); }
    const std::shared_ptr<CManagedVertexBuffer>& GetManagedVertexBuffer() const { return m_VertexBuffer; }
    const std::shared_ptr<CManagedIndexBuffer>& GetManagedIndexBuffer() const { return m_IndexBuffer; }
    const std::vector<D3DXVECTOR3>& GetBoxCorners() const { return m_BoxCorners; }
    const D3DXVECTOR3& GetBoxMin() const { return m_BoxMin; }
    const D3DXVECTOR3& GetBoxMax() const { return m_BoxMax; }
    bool IsWeldedSetLoaded() const { return m_WeldedSetLoaded; }
    bool UsesWeldedNormals() const { return m_WeldedNormals; }
    const VertexData& GetWeldedVertexData() const { return m_WeldedVertexData; }
    DWORD GetDefaultBufferUsage() const;

    void SetCulledPerMesh(bool culled) { m_CulledPerMesh = culled; }
    bool IsCulledPerMesh() const { return m_CulledPerMesh; }
    // Stores the negation: a mesh that asks for a vertex shader does not use
    // the fixed-function vertex format.
    void SetUseVertexShader(bool useVertexShader) { m_FixedFunctionVertices = !useVertexShader; }
    bool UsesFixedFunctionVertices() const { return m_FixedFunctionVertices; }
    void SetUseMaterial(bool useMaterial) { m_UseMaterial = useMaterial; }
    bool UsesMaterial() const { return m_UseMaterial; }
    void SetDumpPasses(bool dump) { m_DumpPasses = dump; }
    void SetCullMode(D3DCULL cullMode) { m_CullMode = cullMode; }
    D3DCULL GetCullMode() const { return m_CullMode; }
    void SetOwner(GeomObject* owner, unsigned index)
    {
        m_Owner = owner;
        m_IndexInOwner = index;
    }
    GeomObject* GetOwner() const { return m_Owner; }
    unsigned GetIndexInOwner() const { return m_IndexInOwner; }
    void SetOccluderManager(COccluderManager* occluders) { m_Occluders = occluders; }
    COccluderManager* GetOccluderManager() const { return m_Occluders; }
    Scene* GetScene() const { return m_Scene; }

    // Componentwise extremes of the positions transformed by the matrix.
    D3DXVECTOR3* GetBoundingBoxMin(D3DXVECTOR3* out, const D3DXMATRIX& matrix) const;
    D3DXVECTOR3* GetBoundingBoxMax(D3DXVECTOR3* out, const D3DXMATRIX& matrix) const;

    // The vertices in another vertex format (0 or the mesh's own: a plain
    // copy of at most byteCount bytes). The caller provides room for vertex
    // count x output vertex size bytes; nothing is written past byteCount.
    void CopyVertices(void* out, uint32_t byteCount, uint32_t fvf) const;
    // Into a locked Direct3D buffer of the caller.
    bool CopyVerticesToBuffer(IDirect3DVertexBuffer9* buffer, uint32_t fvf) const;
    bool CopyIndicesToBuffer(IDirect3DIndexBuffer9* buffer) const;
    // At most byteCount bytes of indices.
    void CopyIndices(void* out, uint32_t byteCount) const;
    void ReleaseBuffers();
    // Splits blend data off the vertex data again (construction step).
    void SplitBlendWeights();

    void SetBufferUsage(DWORD usage);
    // Blended positions and normals of two frames into the vertex buffer.
    void BlendFrames(float weight, const SoftwareMesh& first, const SoftwareMesh& second);
    void SelectVertexSet(bool welded);

    // Orders meshes by the Direct3D vertex buffer that holds their vertices.
    static bool CompareByVertexBuffer(const Mesh* a, const Mesh* b);

    // Program-wide switches and counters.
    static void SetOptimizationEnabled(bool enabled);
    static bool IsOptimizationEnabled();
    static uint32_t GetTrianglesDrawn();
    static uint32_t GetDrawCalls();
    static void ResetTrianglesDrawn();
    static void ResetDrawCalls();
    static void AddDrawStatistics(uint32_t triangles, uint32_t calls);
    static float GetDebugVectorLength();
    static void SetDebugVectorLength(float length);

private:
    bool FillBuffers(const ScenePack::Mesh& record, Scene* scene, bool singleFrame);
    void CreateBuffers(bool optimise);
    // False, logged once, for a layout without a normal at bytes 12 to 23.
    bool BuildWeldedNormals();
    // Position (three floats) at byte 0 and normal at byte 12, the layout
    // that welding, frame blending and tangent building write and read.
    bool HasNormalAtTwelve() const;
    void ComputeBoundingBox();
    std::string GetBufferName(const char* suffix) const;

    std::shared_ptr<VertexData> m_VertexData;
    VertexData m_WeldedVertexData;
    bool m_WeldedSetBuilt = false;
    uint32_t m_VertexCount = 0;
    std::shared_ptr<IndexData> m_IndexData;
    uint32_t m_FaceCount = 0;
    Material* m_Material = nullptr; // not owned
    Technique* m_LastTechnique = nullptr;
    bool m_OmniPass = false;
    uint32_t m_FVF = 0;
    std::vector<SkinWeight> m_SkinWeights;
    bool m_Transparent = false;
    std::shared_ptr<CManagedVertexBuffer> m_VertexBuffer;
    uint32_t m_VertexSize = 0;
    std::shared_ptr<CManagedIndexBuffer> m_IndexBuffer;
    D3DCULL m_CullMode = static_cast<D3DCULL>(0);
    D3DXVECTOR3 m_BoxMin;
    D3DXVECTOR3 m_BoxMax;
    std::vector<D3DXVECTOR3> m_BoxCorners;
    D3DXPLANE m_CachedPlanes[6];
    bool m_CachedVisible = true;
    D3DXMATRIX m_CachedMatrix;
    bool m_VisibilityCached = false;
    bool m_CulledPerMesh = true;
    bool m_FixedFunctionVertices = true;
    bool m_UseMaterial = true;
    std::vector<MeshBone> m_Bones;
    bool m_DumpPasses = false;
    GeomObject* m_Owner; // not owned
    unsigned m_IndexInOwner;
    bool m_WeldedSetLoaded = false;
    COccluderManager* m_Occluders = nullptr;
    bool m_Occluded = false;
    bool m_CustomUsageSet = false;
    DWORD m_CustomUsage = 0;
    Scene* m_Scene; // not owned
    bool m_WeldedNormals = false;
    // A default material made for a missing pack material; the mesh and its
    // copies keep it alive.
    std::shared_ptr<Material> m_OwnDefaultMaterial;
    bool m_Valid = false;
    bool m_WeldRefusalLogged = false;

    // ------------------------------------------------------------------------
    // Drawing, culling and ray tests (MeshDraw.cpp), and the tangent-frame and
    // skinning hooks that the draw uses (PrepareTangents, BindBones and
    // UploadBoneMatrices are defined with the tangent builder and the skinning).
public:
    // Draws every pass of the material (one pass with the current state
    // without a material).
    void Render(IDirect3DDevice9* device);
    // With update, the frustum test of the box under the owner's world matrix
    // against the current camera's planes (cached while planes and the cached
    // world transform stay the same); without, the last result.
    bool IsVisible(bool update);
    // The same test run anew, whatever the cache holds (the cache is refreshed).
    bool IsVisible();
    // The same corner rule against six given planes, without the cache.
    bool IsInsidePlanes(const D3DXPLANE* planes, const D3DXMATRIX& world) const;
    // The box against the scene's occlusion volumes under the device's world
    // transform; the result is also kept.
    bool IsOccluded(IDirect3DDevice9* device);
    bool WasOccluded() const { return m_Occluded; }
    // The line through origin along direction against every triangle under
    // the world matrix; the hit nearest to the origin (also behind it). The
    // outs stay as they were without a hit.
    bool IntersectRay(D3DXVECTOR3* out, uint32_t* face, const D3DXVECTOR3& origin, const D3DXVECTOR3& direction,
                      const D3DXMATRIX& world);
    bool IntersectRay(D3DXVECTOR3* out, const D3DXVECTOR3& origin, const D3DXVECTOR3& direction,
                      const D3DXMATRIX& world);
    // Wireframe and normal/tangent lines through the debug overlay.
    void DrawDebug();

    void PrepareTangents();
    void BindBones();
    // Sets the bone stream and the palette; returns the next free stream.
    UINT UploadBoneMatrices(IDirect3DDevice9* device, UINT stream);
    const std::shared_ptr<CManagedVertexBuffer>& GetCurrentTangentBuffer() const
    {
        return m_WeldedNormals ? m_WeldedTangentBuffer : m_TangentBuffer;
    }
    void SetHardwareSkinningFlag(bool enable) { m_HardwareSkinning = enable; }
    bool IsHardwareSkinningEnabled() const { return m_HardwareSkinning; }
    bool HasBoneInfoBuffer() const { return m_BoneInfoBuffer != nullptr; }

private:
    std::shared_ptr<CManagedVertexBuffer> m_TangentBuffer;
    std::shared_ptr<CManagedVertexBuffer> m_WeldedTangentBuffer;
    std::shared_ptr<CManagedVertexBuffer> m_BoneInfoBuffer;
    bool m_HardwareSkinning = false;

    // --- Tangent frames ---
    // Built once per mesh, at the first draw that needs them (MeshTangents.cpp),
    // from the mender or from the cache files in the folder "Tangents".
    // Mending may split vertices: the vertex and index buffers are rebuilt in
    // the mended order, while the index data keeps the pack's triangles.
public:
    // Builds the mended buffers and, unless loaded from the cache, the frames.
    void BuildTangents(bool welded, bool loaded);
    // Reads the cache files of this mesh (owner name, index in owner,
    // ".mend"/".tbn", or ".mends"/".tbns" for the welded set) into the
    // mapping, the mended indices and the tangent buffer. A missing, short or
    // inconsistent file gives false and changes nothing.
    bool LoadTangents(bool welded);
    // Writes the cache files of the current mending into "Tangents".
    void SaveTangents(bool welded);
    // Prepares the frames when the material needs them and none exist.
    void EnsureTangents();
    // "MeshInfo.txt" in the folder: the material's effect and technique
    // (MeshInfo.cpp).
    void WriteInfo(const char* folder);
    bool AreTangentsBuilt() const { return m_TangentsBuilt; }
    // For every vertex after mending, the vertex before mending it was made from.
    const std::vector<uint32_t>& GetVertexMapping() const { return m_VertexMapping; }
    const std::vector<uint32_t>& GetMendedIndices() const { return m_MendedIndices; }

    // Program-wide: off by default, and the player keeps it off.
    static void SetTangentCacheEnabled(bool enabled);
    static bool IsTangentCacheEnabled();

private:
    // The texture-coordinate channel of the material's bump map; the mender
    // reads bytes 24 to 31 for channel 0 and bytes 32 to 39 for any other.
    uint32_t GetBumpChannel() const;
    // Whether the layout holds what the mender reads: the normal at byte 12
    // and, at those bytes, two floats of texture coordinates. Otherwise
    // false, logged once per mesh.
    bool CanBuildTangents();
    void FillMenderVertices(std::vector<MeshMender::VertexRecord>& vertices, bool welded) const;
    // Record i of every vertex set becomes old record mapping[i].
    void RemapVertexData();
    std::string GetTangentFileName(bool welded, bool mapping) const;

    bool m_TangentsBuilt = false;
    bool m_TangentRefusalLogged = false;
    std::vector<uint32_t> m_VertexMapping;
    std::vector<uint32_t> m_MendedIndices;

    // --- Bones and skinning ---
    // (MeshSkinning.cpp) The hardware path: a bone stream beside the vertices
    // and a palette of three float4 columns per bone for the vertex shader.
public:
    // On: builds the bone stream once (a new bind pose follows) and stops the
    // per-mesh culls, since a deformed mesh leaves its rest-pose box. Off
    // changes nothing else.
    void SetEnableHardwareSkinning(bool enable);
    // Mesh-to-bone offsets of the rest pose (the first key frames), whatever
    // pose the objects are in now.
    void ComputeBindPose();
    void AddBoneNameSuffix(const std::string& suffix);
    void RenameBone(const std::string& oldName, const std::string& newName);
    bool IsBindPoseComputed() const { return m_BindPoseComputed; }
    bool HasTangentBuffers() const { return m_TangentBuffer || m_WeldedTangentBuffer; }
    const std::shared_ptr<CManagedVertexBuffer>& GetBoneInfoBuffer() const { return m_BoneInfoBuffer; }
    // Indexed by bone index; valid once the bind pose is computed.
    const std::vector<D3DXMATRIX>& GetBindOffsets() const { return m_BindOffsets; }
    const std::vector<Object*>& GetBoneObjects() const { return m_BoneObjects; }
    const std::vector<D3DXVECTOR4>& GetBonePalette() const { return m_BonePalette; }
    // The software skinning gives a two-set mesh a buffer of its own in the
    // skinned layout; the vertex data becomes a copy of that buffer's data.
    void ReplaceVertexBuffer(const std::shared_ptr<CManagedVertexBuffer>& buffer, uint32_t fvf, uint32_t vertexSize);

private:
    std::vector<D3DXMATRIX> m_BindOffsets;
    std::vector<Object*> m_BoneObjects; // not owned
    std::vector<D3DXVECTOR4> m_BonePalette;
    Material* m_BoundMaterial = nullptr; // not owned
    std::weak_ptr<EffectVariable> m_BoneMatrixVariable;
    bool m_BindPoseComputed = false;
};
