// Mesh construction from pack records, pooled buffers and their vertex-cache
// optimisation, welded normals, copies and clones, vertex conversion and frame
// blending; SoftwareMesh frame vertex sets.
#include "Engine/Scene/Mesh.h"

#include "Engine/Graphics/DeviceManager.h"
#include "Engine/Utils/FormatString.h"
#include "Engine/Utils/Log.h"
#include "Engine/Utils/MathUtil.h"
#include "Engine/Effects/Material.h"
#include "Engine/Utils/Platform.h"
#include "Engine/Scene/Scene.h"
#include "Engine/Scene/SceneConvert.h"
#include "Storage/Scene.pb.h"

#include <d3dx9mesh.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <tuple>

namespace
{
// Builds drawable meshes from pack records and keeps their vertex data, pooled buffers, material
// and box in step. Construction checks the record, splits off skin weights, optionally reorders
// faces and vertices, creates the buffers and then picks the plain or welded vertex set. The order
// matters, since the split changes the vertex format and size that later steps use. Copies and box
// queries read the mesh's own data, while BlendFrames and SelectVertexSet write into the vertex
// buffer. The counters and switches below are shared by all meshes.
bool g_OptimizationEnabled = true;
uint32_t g_TrianglesDrawn = 0;
uint32_t g_DrawCalls = 0;
float g_DebugVectorLength = 0.01f;

// 0x4 and 0x8 together form D3DFVF_XYZB4, but 0x4 alone also occurs in D3DFVF_XYZRHW and
// D3DFVF_XYZB1. A hit on this mask therefore only says that the layout needs a closer look, which
// CheckRecord does with the full position mask.
const DWORD kBlendBits = D3DFVF_LASTBETA_UBYTE4 | 0x8 | 0x4; // 0x100C
const uint32_t kMaxFloat = 0x7F7FFFFF;                       // 3.4028235e38

float MaxFloat()
{
    return BitsFloat(kMaxFloat);
}

D3DXVECTOR3 ReadVector(const uint8_t* bytes)
{
    D3DXVECTOR3 v;
    std::memcpy(&v, bytes, sizeof(v));
    return v;
}

void WriteVector(uint8_t* bytes, const D3DXVECTOR3& v)
{
    std::memcpy(bytes, &v, sizeof(v));
}

// Vertices are welded by their position scaled by 10000 and truncated.
typedef std::tuple<int32_t, int32_t, int32_t> PositionKey;

PositionKey KeyOf(const D3DXVECTOR3& p)
{
    // 1.00004 and 1.00009 both give 10000 and weld, while 0.99996 gives 9999 and does not,
    // although it lies closer to the first. Truncation goes towards zero, so the cell around zero
    // is twice as wide as the others.
    return PositionKey(static_cast<int32_t>(p.x * 10000.0f), static_cast<int32_t>(p.y * 10000.0f),
                       static_cast<int32_t>(p.z * 10000.0f));
}

// Whether the record's counts and lengths agree, so that nothing built from
// it reads past its data. On failure, why.
bool CheckRecord(const ScenePack::Mesh& record, uint32_t vertexSize, std::string& reason)
{
    const DWORD fvf = static_cast<DWORD>(record.vertexformat());
    // Negative counts must go first: the casts to unsigned types below would turn them into huge
    // values.
    if (record.numvertices() < 0 || record.numindices() < 0)
    {
        reason = "negative count";
        return false;
    }
    if (vertexSize == 0)
    {
        reason = FormatString("unknown vertex format 0x%X", static_cast<unsigned>(fvf));
        return false;
    }
    // The split reads a position, three weights and a DWORD of bone indices.
    if ((fvf & kBlendBits) && ((fvf & D3DFVF_POSITION_MASK) != D3DFVF_XYZB4 || !(fvf & D3DFVF_LASTBETA_UBYTE4)))
    {
        reason = FormatString("unsupported blend layout 0x%X", static_cast<unsigned>(fvf));
        return false;
    }
    // The product is taken in 64 bits, so a large count cannot wrap round to a small size that
    // happens to match.
    const uint64_t vertexBytes = static_cast<uint64_t>(record.numvertices()) * vertexSize;
    if (record.vertices().size() != vertexBytes)
    {
        reason = FormatString("%u vertex bytes for %d vertices of %u bytes",
                              static_cast<unsigned>(record.vertices().size()), record.numvertices(), vertexSize);
        return false;
    }
    if (record.indices().size() != static_cast<uint64_t>(record.numindices()) * 2)
    {
        reason = FormatString("%u index bytes for %d indices", static_cast<unsigned>(record.indices().size()),
                              record.numindices());
        return false;
    }
    const std::string& indices = record.indices();
    for (size_t i = 0; i + 1 < indices.size(); i += 2)
    {
        // Indices are stored low byte first: 0x34 0x12 reads as 0x1234. The casts to uint8_t keep
        // bytes of 0x80 and above from being sign-extended.
        const unsigned index = static_cast<uint8_t>(indices[i]) | (static_cast<uint8_t>(indices[i + 1]) << 8);
        if (index >= static_cast<unsigned>(record.numvertices()))
        {
            reason = FormatString("index %u out of %d vertices", index, record.numvertices());
            return false;
        }
    }
    return true;
}

// A face or vertex remap that is a permutation (D3DX may mark unused vertices
// with 0xFFFFFFFF, which must never become a read or write position).
bool IsPermutation(const std::vector<DWORD>& remap)
{
    std::vector<bool> seen(remap.size(), false);
    for (DWORD target : remap)
    {
        // The range test comes first, so seen is not read past its end. {2, 0, 1} passes; {0, 0,
        // 1} fails on the repeat and {0, 3, 1} on the range. An empty remap passes.
        if (target >= remap.size() || seen[target])
            return false;
        seen[target] = true;
    }
    return true;
}
} // namespace

// ---------------------------------------------------------------------------
// SoftwareMesh

SoftwareMesh::SoftwareMesh(const ScenePack::Mesh& record)
{
    const UINT stride = D3DXGetFVFVertexSize(static_cast<DWORD>(record.vertexformat()));
    const int count = std::max(record.numvertices(), 0);
    const std::string& bytes = record.vertices();
    // An unknown format has size 0 and ends here too. The vertex list then stays empty, and
    // BlendFrames with this frame writes nothing.
    if (stride < sizeof(SoftwareVertex))
    {
        LogPrintf(g_Log, "ERROR: frame vertices of format 0x%X have no position and normal\n",
                  static_cast<unsigned>(record.vertexformat()));
        return;
    }
    m_Vertices.reserve(count);
    for (int i = 0; i < count; ++i)
    {
        const size_t offset = static_cast<size_t>(i) * stride;
        // Only the part that is read has to fit, not the whole stride. A short record keeps the
        // vertices before the break, in record order.
        if (offset + sizeof(SoftwareVertex) > bytes.size())
        {
            LogPrintf(g_Log, "ERROR: frame vertex record holds %d of %d vertices\n", i, count);
            break;
        }
        SoftwareVertex vertex;
        std::memcpy(&vertex, bytes.data() + offset, sizeof(vertex));
        m_Vertices.push_back(vertex);
    }
}

// ---------------------------------------------------------------------------
// Construction

Mesh::Mesh(const ScenePack::Mesh& record, Scene* scene, GeomObject* owner, unsigned index, bool singleFrame)
    : m_VertexData(std::make_shared<VertexData>()),
      m_IndexData(std::make_shared<IndexData>()),
      m_Owner(owner),
      m_IndexInOwner(index),
      m_Scene(scene)
{
    D3DXMatrixIdentity(&m_CachedMatrix);
    // Must be set before FillBuffers, which passes it to SelectVertexSet once the buffers exist.
    m_WeldedNormals = scene && scene->MatchesMeshNamePattern(GetMeshOwnerName(owner));
    m_Valid = FillBuffers(record, scene, singleFrame);
    ComputeBoundingBox();
}

Mesh::~Mesh() = default;

bool Mesh::FillBuffers(const ScenePack::Mesh& record, Scene* scene, bool singleFrame)
{
    const std::string ownerName = GetMeshOwnerName(m_Owner);
    m_FVF = static_cast<uint32_t>(record.vertexformat());
    if (m_FVF & D3DFVF_DIFFUSE)
        LogPrintf(g_Log, "Object %s[%u] have vertex color.\n", ownerName.c_str(), m_IndexInOwner);
    m_VertexSize = D3DXGetFVFVertexSize(m_FVF);

    std::string reason;
    const bool valid = CheckRecord(record, m_VertexSize, reason);
    m_Valid = valid; // read while the buffers are built
    if (valid)
    {
        if (record.numvertices() > 65535)
            LogPrintf(g_Log, "ERROR: Object %s contain more than 65535 vertices\n", ownerName.c_str());

        m_VertexCount = static_cast<uint32_t>(record.numvertices());
        m_VertexData->assign(record.vertices().begin(), record.vertices().end());
        // Has to run before CreateBuffers: it replaces the data, format and vertex size, and the
        // weights it fills in rule out reordering below.
        if (m_FVF & kBlendBits)
            SplitBlendWeights();

        // Ten indices give three faces; the tenth stays in the data but belongs to no face.
        m_FaceCount = static_cast<uint32_t>(record.numindices()) / 3;
        const std::string& indices = record.indices();
        m_IndexData->resize(indices.size() / 2);
        for (size_t i = 0; i < m_IndexData->size(); ++i)
            (*m_IndexData)[i] = static_cast<uint16_t>(static_cast<uint8_t>(indices[2 * i]) |
                                                      (static_cast<uint8_t>(indices[2 * i + 1]) << 8));

        // Reordering is limited to meshes whose vertex order nothing else depends on. Skin weights
        // lie in a separate array indexed by vertex, and BlendFrames pairs frame vertex i with
        // mesh vertex i, so moving vertices would break either match.
        CreateBuffers(m_SkinWeights.empty() && singleFrame && g_OptimizationEnabled);
        SelectVertexSet(m_WeldedNormals);
    }
    else
    {
        LogPrintf(g_Log, "ERROR: Object %s[%u] has a bad mesh record (%s); the mesh is left empty\n",
                  ownerName.c_str(), m_IndexInOwner, reason.c_str());
    }

    // Material: the scene's of that name, else a default one named after it.
    Material* material = scene ? scene->GetMaterial(record.materialname()) : nullptr;
    if (material)
    {
        if (material->IsMapPresent(MS_Light))
        {
            // A mesh with a single set of texture coordinates has no second set for the light map,
            // so the map is pointed at set 0. This changes the map itself, and so affects
            // everything that uses it.
            VertexLayout layout;
            DecodeFvf(layout, m_FVF);
            Map* lightMap = material->GetMap(MS_Light);
            if (layout.texCoordCount == 1 && lightMap)
                lightMap->SetTexCoordIndex(0);
        }
    }
    else
    {
        // m_Material is a plain pointer; this member keeps the default material alive behind it.
        m_OwnDefaultMaterial = std::make_shared<Material>();
        m_OwnDefaultMaterial->SetName(record.materialname());
        material = m_OwnDefaultMaterial.get();
    }
    m_Material = material;
    m_Transparent = material->HasAlpha();

    // Bones are kept only when weights were split off. Their indices are cut to one byte, the
    // width of the four indices packed in each vertex's blend DWORD.
    if (valid && !m_SkinWeights.empty())
    {
        for (const ScenePack::Bone& bone : record.bone())
            m_Bones.push_back(MeshBone{bone.name(), static_cast<uint8_t>(bone.index() & 0xFF)});
    }
    return valid;
}

void Mesh::SplitBlendWeights()
{
    if (!(m_FVF & kBlendBits))
        return;
    const DWORD newFvf = (m_FVF & ~kBlendBits) | D3DFVF_XYZ;
    const UINT newSize = D3DXGetFVFVertexSize(newFvf);
    const UINT oldSize = m_VertexSize;
    // Position, three weights and the index DWORD; anything shorter is not a
    // blend layout we know (the record check rejects it at construction).
    if (oldSize < 28 || newSize != oldSize - 16)
    {
        LogPrintf(g_Log, "ERROR: Object %s[%u]: cannot split blend data of format 0x%X\n",
                  GetMeshOwnerName(m_Owner).c_str(), m_IndexInOwner, m_FVF);
        return;
    }
    // The old data must outlive the loop, so the member is replaced only at the end, together with
    // format and size. For a vertex with normal and one pair of texture coordinates, oldSize is 48
    // and newSize 32: bytes 0 to 11 stay, 12 to 27 become the skin weight, and 28 to 47 move to
    // offset 12.
    const VertexData& source = *m_VertexData;
    auto split = std::make_shared<VertexData>(static_cast<size_t>(m_VertexCount) * newSize);
    m_SkinWeights.resize(m_VertexCount);
    for (uint32_t i = 0; i < m_VertexCount; ++i)
    {
        const uint8_t* from = source.data() + static_cast<size_t>(i) * oldSize;
        uint8_t* to = split->data() + static_cast<size_t>(i) * newSize;
        std::memcpy(to, from, 12);
        std::memcpy(to + 12, from + 28, oldSize - 28);
        std::memcpy(&m_SkinWeights[i], from + 12, sizeof(SkinWeight));
    }
    m_VertexData = split;
    m_FVF = newFvf;
    m_VertexSize = newSize;
}

std::string Mesh::GetBufferName(const char* suffix) const
{
    return GetMeshOwnerName(m_Owner) + FormatString(suffix, m_IndexInOwner);
}

DWORD Mesh::GetDefaultBufferUsage() const
{
    // A usage set through SetBufferUsage wins, even when it is 0. Otherwise skinned meshes get a
    // dynamic buffer and the rest a static one.
    if (m_CustomUsageSet)
        return m_CustomUsage;
    return m_SkinWeights.empty() ? 0 : D3DUSAGE_DYNAMIC;
}

void Mesh::CreateBuffers(bool optimise)
{
    const std::string ownerName = GetMeshOwnerName(m_Owner);
    const std::string name = GetBufferName("_mesh%02u");
    IndexData& indices = *m_IndexData;
    VertexData& vertices = *m_VertexData;

    // The remap tables of one mesh at a time (the main thread builds every
    // mesh), kept between meshes so a load does not allocate them per mesh.
    static std::vector<DWORD> s_Remap;
    static IndexData s_Faces;

    // The data is reordered in place first; the buffers are then made over
    // it, so the pools upload from the mesh's own data without a second copy.
    // Nothing to reorder without faces; indices past the last whole face are
    // carried along unchanged.
    bool facesOptimised = false;
    if (optimise && m_FaceCount > 0)
    {
        // The table is resized, not cleared: the D3DX call fills all of it, and on failure it is
        // not used.
        s_Remap.resize(m_FaceCount);
        HRESULT hr = D3DXOptimizeFaces(indices.data(), m_FaceCount, m_VertexCount, FALSE, s_Remap.data());
        if (SUCCEEDED(hr) && !IsPermutation(s_Remap))
            hr = E_FAIL;
        if (FAILED(hr))
        {
            LogPrintf(g_Log, "FAILED to optimize mesh (parent object %s) index buffer: %s\n", ownerName.c_str(),
                      GetD3DErrorName(hr));
        }
        else
        {
            facesOptimised = true;
            // The old faces are copied out first because the loop overwrites them in place. Here
            // the table names the source: with {2, 0, 1}, new face 0 is old face 2, new face 1 is
            // old face 0 and new face 2 is old face 1.
            s_Faces.assign(indices.begin(), indices.begin() + static_cast<size_t>(m_FaceCount) * 3);
            for (uint32_t i = 0; i < m_FaceCount; ++i)
                std::memcpy(indices.data() + 3 * i, s_Faces.data() + 3 * s_Remap[i], 3 * sizeof(uint16_t));
        }
    }

    // Vertex remapping rewrites the indices as 16-bit values, which cannot
    // address a mesh of more vertices than that.
    if (facesOptimised && m_VertexCount <= 65535)
    {
        HRESULT hr;
        // Wine 8's D3DXOptimizeVertices is a stub that aborts the process, so
        // there the vertices keep their order, as after a failed call: the
        // faces are still reordered and data and buffers stay equal.
        if (Platform::IsRunningUnderWine())
            hr = E_NOTIMPL;
        else
        {
            // The face remap has been applied by now, so its table can be reused. The vertex pass
            // works on the indices in their new face order.
            s_Remap.resize(m_VertexCount);
            hr = D3DXOptimizeVertices(indices.data(), m_FaceCount, m_VertexCount, FALSE, s_Remap.data());
            if (SUCCEEDED(hr) && !IsPermutation(s_Remap))
                hr = E_FAIL;
        }
        if (FAILED(hr))
        {
            LogPrintf(g_Log, "FAILED to optimize mesh (parent object %s) vertex buffer: %s\n", ownerName.c_str(),
                      GetD3DErrorName(hr));
        }
        else
        {
            // This table names the destination, the reverse of the face table: with {2, 0, 1}, old
            // vertex 0 moves to position 2, and every index 0 becomes 2. Data and indices must
            // change together, or faces would point at the wrong vertices.
            VertexData reordered(vertices.size());
            for (uint32_t i = 0; i < m_VertexCount; ++i)
                std::memcpy(reordered.data() + static_cast<size_t>(s_Remap[i]) * m_VertexSize,
                            vertices.data() + static_cast<size_t>(i) * m_VertexSize, m_VertexSize);
            // The contents are swapped within the same VertexData object, so m_VertexData goes on
            // pointing at the current vertices.
            vertices.swap(reordered);
            for (uint16_t& index : indices)
                index = static_cast<uint16_t>(s_Remap[index] & 0xFFFF);
        }
    }

    // The pointer handed over addresses the index array but shares ownership of the whole
    // IndexData, so the array outlives the mesh if the buffer does. From here on the vector must
    // not be resized, as that could move the array away from under the pointer.
    m_IndexBuffer = CIndexBufferManager::Instance()->CreateBuffer(
        static_cast<UINT>(indices.size() * sizeof(uint16_t)), D3DFMT_INDEX16, D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT,
        false, name, std::shared_ptr<const void>(m_IndexData, indices.data()));
    m_VertexBuffer = CVertexBufferManager::Instance()->CreateBuffer(
        m_VertexSize * m_VertexCount, m_FVF, GetDefaultBufferUsage() | D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, false,
        name, std::shared_ptr<const void>(m_VertexData, vertices.data()));
}

// ---------------------------------------------------------------------------
// Queries and simple setters

void Mesh::SetMaterial(Material* material)
{
    // Null clears the material but leaves m_Transparent at its last value.
    m_Material = material;
    if (material)
        m_Transparent = material->HasAlpha();
}

IDirect3DVertexBuffer9* Mesh::GetVertexBuffer() const
{
    return m_VertexBuffer ? m_VertexBuffer->GetBuffer() : nullptr;
}

namespace
{
// The positions under the matrix, a block at a time through one library call
// each (a call per vertex costs more than the box itself), each block handed
// to take.
template <typename Take>
void ForTransformedPositions(const uint8_t* data, uint32_t count, uint32_t stride, const D3DXMATRIX& matrix,
                             Take take)
{
    // The block lives on the stack and the last one may be short: 600 vertices are handled as 256,
    // 256 and 88. Positions must lie at the start of each vertex, since the stride steps from one
    // vertex start to the next.
    const uint32_t kBlock = 256;
    D3DXVECTOR3 block[kBlock];
    for (uint32_t first = 0; first < count; first += kBlock)
    {
        const uint32_t n = std::min(kBlock, count - first);
        D3DXVec3TransformCoordArray(block, sizeof(D3DXVECTOR3),
                                    reinterpret_cast<const D3DXVECTOR3*>(data + static_cast<size_t>(first) * stride),
                                    stride, &matrix, n);
        for (uint32_t i = 0; i < n; ++i)
            take(block[i]);
    }
}
} // namespace

void Mesh::ComputeBoundingBox()
{
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    // Both corners from one pass over the positions: the transform costs
    // more than the comparisons.
    const float big = MaxFloat();
    // The corners start inverted so that the first vertex replaces both. A mesh without vertices
    // keeps this inverted box, with min above max.
    m_BoxMin = D3DXVECTOR3(big, big, big);
    m_BoxMax = D3DXVECTOR3(-big, -big, -big);
    ForTransformedPositions(m_VertexData->data(), m_VertexCount, m_VertexSize, identity,
                            [this](const D3DXVECTOR3& t) {
                                D3DXVec3Minimize(&m_BoxMin, &m_BoxMin, &t);
                                D3DXVec3Maximize(&m_BoxMax, &m_BoxMax, &t);
                            });
    const D3DXVECTOR3& a = m_BoxMin;
    const D3DXVECTOR3& b = m_BoxMax;
    // Corner 0 is the minimum and corner 1 the maximum; 2 to 7 are the mixed ones. For a box from
    // 0 to 1, corner 2 is (0, 0, 1) and corner 7 is (0, 1, 0). All are in mesh space.
    m_BoxCorners = {D3DXVECTOR3(a.x, a.y, a.z), D3DXVECTOR3(b.x, b.y, b.z), D3DXVECTOR3(a.x, a.y, b.z),
                    D3DXVECTOR3(a.x, b.y, b.z), D3DXVECTOR3(b.x, a.y, b.z), D3DXVECTOR3(b.x, a.y, a.z),
                    D3DXVECTOR3(b.x, b.y, a.z), D3DXVECTOR3(a.x, b.y, a.z)};
}

D3DXVECTOR3* Mesh::GetBoundingBoxMin(D3DXVECTOR3* out, const D3DXMATRIX& matrix) const
{
    const float big = MaxFloat();
    *out = D3DXVECTOR3(big, big, big);
    // Every vertex is transformed rather than the eight stored corners, which gives a tight box
    // under rotation at a cost that grows with the vertex count. Without vertices the result stays
    // at the largest float.
    ForTransformedPositions(m_VertexData->data(), m_VertexCount, m_VertexSize, matrix,
                            [out](const D3DXVECTOR3& t) { D3DXVec3Minimize(out, out, &t); });
    return out;
}

D3DXVECTOR3* Mesh::GetBoundingBoxMax(D3DXVECTOR3* out, const D3DXMATRIX& matrix) const
{
    const float big = -MaxFloat();
    *out = D3DXVECTOR3(big, big, big);
    // The search starts from the lowest finite float, which is also what a mesh without vertices
    // returns.
    ForTransformedPositions(m_VertexData->data(), m_VertexCount, m_VertexSize, matrix,
                            [out](const D3DXVECTOR3& t) { D3DXVec3Maximize(out, out, &t); });
    return out;
}

// ---------------------------------------------------------------------------
// Welded normals

bool Mesh::HasNormalAtTwelve() const
{
    // A w or blend values after the position would move the normal.
    return (m_FVF & D3DFVF_POSITION_MASK) == D3DFVF_XYZ && (m_FVF & D3DFVF_NORMAL) != 0;
}

bool Mesh::BuildWeldedNormals()
{
    // Normals are read and written at byte 12, so other layouts are refused. The refusal is logged
    // once per mesh, although SelectVertexSet may ask again.
    if (!HasNormalAtTwelve())
    {
        // A rejected record has logged already.
        if (m_Valid && !m_WeldRefusalLogged)
            LogPrintf(g_Log,
                      "ERROR: Object %s[%u] has no normals to weld (vertex format 0x%X); it keeps its own vertices\n",
                      GetMeshOwnerName(m_Owner).c_str(), m_IndexInOwner, m_FVF);
        m_WeldRefusalLogged = true;
        return false;
    }
    // Works on a copy, so the original normals remain in m_VertexData for switching back.
    m_WeldedVertexData = *m_VertexData;
    uint8_t* data = m_WeldedVertexData.data();
    const IndexData& indices = *m_IndexData;

    // Groups vertices by position, so that those split for different texture coordinates or
    // normals still receive one common normal.
    std::map<PositionKey, std::vector<uint32_t>> vertices;
    for (uint32_t i = 0; i < m_VertexCount; ++i)
        vertices[KeyOf(ReadVector(data + static_cast<size_t>(i) * m_VertexSize))].push_back(i);

    std::map<PositionKey, std::vector<D3DXVECTOR3>> faceNormals;
    for (uint32_t face = 0; face < m_FaceCount; ++face)
    {
        const D3DXVECTOR3 p0 = ReadVector(data + static_cast<size_t>(indices[3 * face]) * m_VertexSize);
        const D3DXVECTOR3 p1 = ReadVector(data + static_cast<size_t>(indices[3 * face + 1]) * m_VertexSize);
        const D3DXVECTOR3 p2 = ReadVector(data + static_cast<size_t>(indices[3 * face + 2]) * m_VertexSize);
        // The order of the edges sets the side the normal points to: for (0,0,0), (1,0,0),
        // (0,1,0), e1 is (0,1,0), e2 is (1,0,0) and the cross product is (0,0,-1).
        const D3DXVECTOR3 e1 = p2 - p0;
        const D3DXVECTOR3 e2 = p1 - p0;
        D3DXVECTOR3 normal;
        D3DXVec3Cross(&normal, &e1, &e2);
        // Unit length makes each face count the same, whatever its area.
        D3DXVec3Normalize(&normal, &normal);
        faceNormals[KeyOf(p0)].push_back(normal);
        faceNormals[KeyOf(p1)].push_back(normal);
        faceNormals[KeyOf(p2)].push_back(normal);
    }

    for (const auto& entry : faceNormals)
    {
        // Faces with normals (1,0,0) and (0,1,0) at one position sum to (1,1,0), which becomes
        // about (0.707, 0.707, 0).
        D3DXVECTOR3 sum(0, 0, 0);
        for (const D3DXVECTOR3& n : entry.second)
            sum += n;
        D3DXVec3Normalize(&sum, &sum);
        // Reaches each vertex in the cell, even one that no face uses. Vertices in cells without
        // any face keep the normal they had.
        for (uint32_t vertex : vertices[entry.first])
            WriteVector(data + static_cast<size_t>(vertex) * m_VertexSize + 12, sum);
    }
    m_WeldedSetBuilt = true;
    return true;
}

void Mesh::SelectVertexSet(bool welded)
{
    if (welded == m_WeldedSetLoaded)
        return;
    // The welded set is built on first use and then kept. If it cannot be built, the loaded set
    // stays as it is.
    if (welded && !m_WeldedSetBuilt && !BuildWeldedNormals())
        return;
    const VertexData& source = welded ? m_WeldedVertexData : *m_VertexData;
    const size_t bytes = static_cast<size_t>(m_VertexSize) * m_VertexCount;
    // The flag changes only after the copy, so it tells what the buffer really holds. With no
    // buffer or too little data nothing happens, and a later call tries again.
    if (m_VertexBuffer && m_VertexBuffer->GetSize() >= bytes && source.size() >= bytes && bytes > 0)
    {
        std::memcpy(m_VertexBuffer->GetData(true), source.data(), bytes);
        m_WeldedSetLoaded = welded;
    }
}

// ---------------------------------------------------------------------------
// Clones, usage and frames

Mesh* Mesh::Clone() const
{
    Mesh* clone = new Mesh(*this);
    // The clone gets vertex data and a vertex buffer of its own, so changing its vertices leaves
    // this mesh alone. The caller owns the returned object.
    clone->m_VertexData = std::make_shared<VertexData>(*m_VertexData);
    if (m_VertexBuffer)
    {
        const UINT bytes = m_VertexSize * m_VertexCount;
        clone->m_VertexBuffer = CVertexBufferManager::Instance()->CreateBuffer(
            bytes, m_FVF, GetDefaultBufferUsage() | D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, false,
            GetBufferName("_mesh%02u_clone"));
        // Copies what the buffer holds now, not m_VertexData, so welded normals or a blended frame
        // carry over to the clone.
        const UINT copy = std::min(bytes, m_VertexBuffer->GetSize());
        if (copy)
            std::memcpy(clone->m_VertexBuffer->GetData(true), m_VertexBuffer->GetData(false), copy);
    }
    return clone;
}

void Mesh::SetBufferUsage(DWORD usage)
{
    if (m_VertexBuffer && m_VertexBuffer->GetUsage() != usage)
    {
        // Holds the old buffer while the member is replaced, since its size, key, pool and
        // contents are still needed for the new one.
        std::shared_ptr<CManagedVertexBuffer> old = m_VertexBuffer;
        m_VertexBuffer = CVertexBufferManager::Instance()->CreateBuffer(
            old->GetSize(), old->GetKey(), usage, old->GetPool(), old->IsOwnBuffer(), GetBufferName("_mesh%02u"));
        if (old->GetSize())
            std::memcpy(m_VertexBuffer->GetData(true), old->GetData(false), old->GetSize());
    }
    // Recorded even when the buffer is missing or already has this usage, so GetDefaultBufferUsage
    // returns it for buffers created later, including those of clones.
    m_CustomUsageSet = true;
    m_CustomUsage = usage;
}

void Mesh::BlendFrames(float weight, const SoftwareMesh& first, const SoftwareMesh& second)
{
    if (!m_VertexBuffer || m_VertexSize < sizeof(SoftwareVertex))
        return;
    // Frames with fewer vertices than the mesh blend only the vertices they have.
    const size_t count = std::min<size_t>(
        {m_VertexCount, first.GetVertices().size(), second.GetVertices().size(), m_VertexBuffer->GetSize() / m_VertexSize});
    uint8_t* out = static_cast<uint8_t*>(m_VertexBuffer->GetData(true));
    // Weight 0 gives the first frame and 1 the second; at 0.25, x values of 0 and 4 blend to 1.
    // The weight is not clamped.
    const float keep = 1.0f - weight;
    for (size_t i = 0; i < count; ++i)
    {
        const SoftwareVertex& a = first.GetVertices()[i];
        const SoftwareVertex& b = second.GetVertices()[i];
        uint8_t* vertex = out + i * m_VertexSize;
        // Only position and normal are overwritten; whatever follows in the vertex, such as
        // texture coordinates, stays as it was.
        WriteVector(vertex, keep * a.position + weight * b.position);
        WriteVector(vertex + 12, keep * a.normal + weight * b.normal);
    }
}

// ---------------------------------------------------------------------------
// Vertex and index copies

void Mesh::CopyVertices(void* out, uint32_t byteCount, uint32_t fvf) const
{
    const VertexData& data = *m_VertexData;
    // Format 0 asks for the mesh's own format. This path copies plain bytes: a short byteCount may
    // cut a vertex, and output beyond the mesh's data is left untouched.
    if (fvf == 0 || fvf == m_FVF)
    {
        std::memcpy(out, data.data(), std::min<size_t>(byteCount, data.size()));
        return;
    }
    // Parts the target format has but the mesh lacks therefore read as zero, and so does the whole
    // output when the format is unknown.
    std::memset(out, 0, byteCount);
    const UINT stride = D3DXGetFVFVertexSize(fvf);
    if (stride == 0)
        return;
    VertexLayout from;
    VertexLayout to;
    DecodeFvf(from, m_FVF);
    DecodeFvf(to, fvf);
    uint8_t* target = static_cast<uint8_t*>(out);
    // Only whole vertices that fit into byteCount are written.
    const uint32_t count = std::min<uint32_t>(m_VertexCount, byteCount / stride);
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint8_t* src = data.data() + static_cast<size_t>(i) * m_VertexSize;
        uint8_t* dst = target + static_cast<size_t>(i) * stride;
        std::memcpy(dst, src, 12);
        if (from.hasNormal && to.hasNormal)
            std::memcpy(dst + to.normalOffset, src + from.normalOffset, 12);
        if (from.hasDiffuse && to.hasDiffuse)
            std::memcpy(dst + to.diffuseOffset, src + from.diffuseOffset, 4);
        // Copies at most three sets, each taken as two floats, and only those present in both
        // formats.
        for (unsigned k = 0; k < 3; ++k)
        {
            if (from.texCoordCount > k && to.texCoordCount > k)
                std::memcpy(dst + to.texCoordOffset + 8 * k, src + from.texCoordOffset + 8 * k, 8);
        }
    }
}

bool Mesh::CopyVerticesToBuffer(IDirect3DVertexBuffer9* buffer, uint32_t fvf) const
{
    D3DVERTEXBUFFER_DESC desc;
    void* data = nullptr;
    // The description is fetched before the lock, so a failure there leaves nothing to unlock. Its
    // size limits the copy to what the buffer can take.
    if (!buffer || FAILED(buffer->GetDesc(&desc)) || FAILED(buffer->Lock(0, 0, &data, 0)))
        return false;
    CopyVertices(data, desc.Size, fvf);
    buffer->Unlock();
    return true;
}

bool Mesh::CopyIndicesToBuffer(IDirect3DIndexBuffer9* buffer) const
{
    D3DINDEXBUFFER_DESC desc;
    void* data = nullptr;
    if (!buffer || FAILED(buffer->GetDesc(&desc)) || FAILED(buffer->Lock(0, 0, &data, 0)))
        return false;
    CopyIndices(data, desc.Size);
    buffer->Unlock();
    return true;
}

void Mesh::CopyIndices(void* out, uint32_t byteCount) const
{
    const IndexData& indices = *m_IndexData;
    // byteCount is in bytes, not indices: 8 bytes take the first four 16-bit indices.
    std::memcpy(out, indices.data(), std::min<size_t>(byteCount, indices.size() * sizeof(uint16_t)));
}

void Mesh::ReleaseBuffers()
{
    // Gives up only the mesh's hold on the buffers. The vertex and index data stay, so copies and
    // box queries still work, while GetVertexBuffer returns null.
    m_VertexBuffer.reset();
    m_IndexBuffer.reset();
}

bool Mesh::CompareByVertexBuffer(const Mesh* a, const Mesh* b)
{
    // Orders by address, which only serves to bring meshes with the same buffer together when
    // sorting. Meshes without a buffer compare as equal.
    return a->GetVertexBuffer() < b->GetVertexBuffer();
}

// ---------------------------------------------------------------------------
// Program-wide values

void Mesh::SetOptimizationEnabled(bool enabled)
{
    // Read by FillBuffers during construction, so a change affects meshes built afterwards and not
    // existing ones.
    g_OptimizationEnabled = enabled;
}
bool Mesh::IsOptimizationEnabled()
{
    return g_OptimizationEnabled;
}
uint32_t Mesh::GetTrianglesDrawn()
{
    return g_TrianglesDrawn;
}
uint32_t Mesh::GetDrawCalls()
{
    return g_DrawCalls;
}
void Mesh::ResetTrianglesDrawn()
{
    g_TrianglesDrawn = 0;
}
void Mesh::ResetDrawCalls()
{
    g_DrawCalls = 0;
}
void Mesh::AddDrawStatistics(uint32_t triangles, uint32_t calls)
{
    // Both totals grow until their own reset function is called; resetting one leaves the other
    // running.
    g_TrianglesDrawn += triangles;
    g_DrawCalls += calls;
}
float Mesh::GetDebugVectorLength()
{
    return g_DebugVectorLength;
}
void Mesh::SetDebugVectorLength(float length)
{
    g_DebugVectorLength = length;
}
