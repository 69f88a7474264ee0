// Tangent frames of a mesh: mending on first need, the rebuilt vertex and index
// buffers, the tangent buffer, and the cache files that can replace the mending.
#include "Engine/Scene/Mesh.h"

#include "Engine/Effects/Material.h"
#include "Engine/Scene/MeshMender.h"
#include "Engine/Storage/DiskStorage.h"
#include "Engine/Storage/MainStorage.h"
#include "Engine/Utils/Log.h"

#include <windows.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

namespace
{
const DWORD kTangentKey = 0xA0200; // D3DFVF_TEX2 with two sets of four floats: one 32-byte record
const UINT kTangentRecordSize = 32;

// Governs loading in PrepareTangents; SaveTangents writes its files whatever this says.
bool g_TangentCacheEnabled = false;

// Opened once, then searched before the program's resources for the rest of
// the process.
Storage::CDiskStorage* CacheStorage()
{
    // Main storage is given the bare pointer and goes on searching through it, so the object has
    // to outlive this call.
    static std::unique_ptr<Storage::CDiskStorage> storage;
    if (!storage)
    {
        storage.reset(new Storage::CDiskStorage());
        storage->SetRoot("Tangents");
        Storage::GetMainStorage()->AddStorage(storage.get(), true);
    }
    return storage.get();
}

// Opens through the main storage and hands the file back when it goes out of scope.
class CacheFile
{
public:
    explicit CacheFile(const std::string& name) : m_File(Storage::GetMainStorage()->Open(name.c_str())) {}
    ~CacheFile()
    {
        if (m_File)
            Storage::GetMainStorage()->Close(m_File);
    }
    // A copy would close the same file a second time when it is destroyed.
    CacheFile(const CacheFile&) = delete;
    CacheFile& operator=(const CacheFile&) = delete;

    Storage::IStorageFile* operator->() const { return m_File; }
    explicit operator bool() const { return m_File != nullptr; }
    bool ReadValues(std::vector<uint32_t>& values, uint32_t count)
    {
        // Allocates before it reads, so the caller must first hold the count against the file
        // size, as LoadTangents does. A short read gives false; a count of zero succeeds without
        // reading.
        values.resize(count);
        const uint32_t bytes = count * static_cast<uint32_t>(sizeof(uint32_t));
        return count == 0 || m_File->Read(values.data(), bytes) == bytes;
    }

private:
    Storage::IStorageFile* m_File;
};

// Writes the count and then the values, the form LoadTangents expects. A mapping of 4 and 6
// indices take 4 + 16 + 4 + 24 = 48 bytes.
void WriteValues(FILE* file, const std::vector<uint32_t>& values)
{
    const uint32_t count = static_cast<uint32_t>(values.size());
    std::fwrite(&count, sizeof(count), 1, file);
    if (count)
        std::fwrite(values.data(), sizeof(uint32_t), count, file);
}
} // namespace

void Mesh::SetTangentCacheEnabled(bool enabled)
{
    g_TangentCacheEnabled = enabled;
}

bool Mesh::IsTangentCacheEnabled()
{
    return g_TangentCacheEnabled;
}

std::string Mesh::GetTangentFileName(bool welded, bool mapping) const
{
    // Formatted into a string: owner names have no length limit.
    const char* extension = mapping ? (welded ? ".mends" : ".mend") : (welded ? ".tbns" : ".tbn");
    // For an owner named Box and mesh 2, the welded mapping is Box2.mends and the plain tangent
    // records are Box2.tbn.
    return GetMeshOwnerName(m_Owner) + std::to_string(m_IndexInOwner) + extension;
}

// Tries the cache first and mends when that fails. After a successful load BuildTangents still has
// to rebuild the vertex and index buffers; it just skips the mender and the tangent buffer.
void Mesh::PrepareTangents()
{
    const bool loaded = g_TangentCacheEnabled && LoadTangents(m_WeldedNormals);
    BuildTangents(m_WeldedNormals, loaded);
}

// Can be called repeatedly: a mesh that has its buffer does nothing, and one that was refused or
// failed to mend returns early through m_TangentsBuilt.
void Mesh::EnsureTangents()
{
    if (!GetCurrentTangentBuffer() && m_Material && m_Material->NeedsTangents())
        PrepareTangents();
}

// --- Building ------------------------------------------------------------------------

uint32_t Mesh::GetBumpChannel() const
{
    if (m_Material)
    {
        if (Map* bump = m_Material->GetMap(MS_Bump))
            return bump->GetTexCoordIndex();
    }
    return 0;
}

bool Mesh::CanBuildTangents()
{
    const uint32_t channel = GetBumpChannel();
    // Floats in texture-coordinate set k: D3DFVF_TEXCOORDSIZEn codes 0..3
    // stand for 2, 3, 4 and 1.
    auto floatsInSet = [this](unsigned k)
    {
        static const unsigned kFloats[4] = {2, 3, 4, 1};
        return kFloats[(m_FVF >> (16 + 2 * k)) & 3];
    };
    const unsigned sets = (m_FVF & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    // Set 0 starts at byte 24 only with nothing between normal and sets.
    bool holds = HasNormalAtTwelve() && !(m_FVF & (D3DFVF_PSIZE | D3DFVF_DIFFUSE | D3DFVF_SPECULAR));
    // A channel other than 0 is read from set 1 at byte 32. That place holds only if set 0 is
    // exactly two floats, 24 + 8 = 32, hence the equality in the second case.
    if (channel == 0)
        holds = holds && sets >= 1 && floatsInSet(0) >= 2;
    else
        holds = holds && sets >= 2 && floatsInSet(0) == 2 && floatsInSet(1) >= 2;
    // The flag keeps this to one message per mesh, as both LoadTangents and BuildTangents ask.
    if (!holds && !m_TangentRefusalLogged)
    {
        LogPrintf(g_Log,
                  "ERROR: Object %s[%u]: vertex format 0x%X lacks the normal or the texture coordinates of "
                  "channel %u that tangent frames are built from; it draws without them\n",
                  GetMeshOwnerName(m_Owner).c_str(), m_IndexInOwner, m_FVF, channel);
        m_TangentRefusalLogged = true;
    }
    return holds;
}

void Mesh::FillMenderVertices(std::vector<MeshMender::VertexRecord>& vertices, bool welded) const
{
    const uint32_t texCoordOffset = GetBumpChannel() != 0 ? 32 : 24;
    const VertexData& source = welded ? m_WeldedVertexData : *m_VertexData;
    for (size_t j = 0; j < vertices.size(); ++j)
    {
        // Before a fresh mending the mapping is empty and record j is vertex j. After a load it
        // names the source vertex for each record, and several records may share one.
        const size_t from = m_VertexMapping.empty() ? j : m_VertexMapping[j];
        const uint8_t* bytes = source.data() + from * m_VertexSize;
        MeshMender::VertexRecord& v = vertices[j];
        std::memcpy(&v.position, bytes, 12);
        std::memcpy(&v.normal, bytes + 12, 12);
        const float length = std::sqrt(v.normal.x * v.normal.x + v.normal.y * v.normal.y + v.normal.z * v.normal.z);
        // Written as a negated comparison so that a NaN length is caught as well as a zero one.
        // Just the mender's copy gets the substitute; the vertex data keeps its own normal.
        if (!(length > 1.1920929e-7f))
            v.normal = MeshMender::Vector3{0, 0, 1};
        std::memcpy(&v.s, bytes + texCoordOffset, 4);
        std::memcpy(&v.t, bytes + texCoordOffset + 4, 4);
    }
}

// Puts the copies in system memory into the order of the rebuilt buffers. A mapping {0, 1, 2, 1}
// yields four vertices, the last a duplicate of vertex 1. The welded set must follow too, since
// the same indices serve both.
void Mesh::RemapVertexData()
{
    auto remap = [this](const VertexData& old)
    {
        VertexData out(m_VertexMapping.size() * m_VertexSize);
        for (size_t i = 0; i < m_VertexMapping.size(); ++i)
            std::memcpy(out.data() + i * m_VertexSize,
                        old.data() + static_cast<size_t>(m_VertexMapping[i]) * m_VertexSize, m_VertexSize);
        return out;
    };
    // A new vector: copies of this mesh share the old one and keep their own
    // buffers in the old order.
    m_VertexData = std::make_shared<VertexData>(remap(*m_VertexData));
    if (!m_WeldedVertexData.empty())
        m_WeldedVertexData = remap(m_WeldedVertexData);
}

// Runs once per mesh: it gets the mapping and indices from the mender or from LoadTangents,
// rebuilds the vertex, bone and index buffers from them, and then reorders the system copies. A
// second run would apply the mapping to vertices that are already in the new order.
void Mesh::BuildTangents(bool welded, bool loaded)
{
    if (m_TangentsBuilt)
        return;
    // A rejected record has no vertices and no buffers to rebuild; a layout
    // without the mender's inputs draws without a tangent stream.
    if (!m_Valid || !m_VertexBuffer || !m_IndexBuffer || !CanBuildTangents())
    {
        m_TangentsBuilt = true;
        return;
    }
    if (welded && !m_WeldedSetBuilt)
        BuildWeldedNormals();

    std::vector<MeshMender::VertexRecord> vertices(loaded ? m_VertexMapping.size() : m_VertexCount,
                                                   MeshMender::VertexRecord());
    if (!loaded)
    {
        // Whole triangles only: indices past the last face describe nothing.
        m_MendedIndices.assign(m_IndexData->begin(), m_IndexData->begin() + static_cast<size_t>(m_FaceCount) * 3);
        // Must be empty before FillMenderVertices, which would otherwise pick the vertices through
        // an old mapping.
        m_VertexMapping.clear();
    }
    FillMenderVertices(vertices, welded);
    if (!loaded)
    {
        MeshMender mender;
        if (!mender.BuildFrames(vertices, m_MendedIndices, m_VertexMapping))
        {
            // A failed mending leaves the original buffers in place, so the mesh still draws;
            // empty lists also keep SaveTangents from writing anything.
            m_MendedIndices.clear();
            m_VertexMapping.clear();
            m_TangentsBuilt = true;
            return;
        }
    }
    // The mender may have split vertices, so the count comes from its list, and the mapping must
    // have one entry for each of them.
    const uint32_t newCount = static_cast<uint32_t>(vertices.size());
    const std::string name = GetBufferName("_mesh%02u");

    // The vertex buffer in the mended order, skin records following their vertices.
    std::vector<SkinWeight> skin;
    if (!m_SkinWeights.empty())
    {
        skin.resize(newCount);
        for (uint32_t i = 0; i < newCount; ++i)
            skin[i] = m_SkinWeights[m_VertexMapping[i]];
    }
    // A reference to data still in the old order. It is valid for the copy below but not after
    // RemapVertexData, which replaces what it refers to.
    const VertexData& source = welded ? m_WeldedVertexData : *m_VertexData;
    m_VertexBuffer = CVertexBufferManager::Instance()->CreateBuffer(
        m_VertexSize * newCount, m_FVF, GetDefaultBufferUsage() | D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, false, name);
    uint8_t* vertexOut = static_cast<uint8_t*>(m_VertexBuffer->GetData(true));
    for (uint32_t i = 0; i < newCount; ++i)
        std::memcpy(vertexOut + static_cast<size_t>(i) * m_VertexSize,
                    source.data() + static_cast<size_t>(m_VertexMapping[i]) * m_VertexSize, m_VertexSize);
    m_WeldedSetLoaded = welded;
    if (!skin.empty())
    {
        // The reordered records have to be in place first, because BindBones builds the bone
        // stream from m_SkinWeights.
        m_SkinWeights = skin;
        BindBones();
        m_BindPoseComputed = false;
    }

    m_IndexBuffer =
        CIndexBufferManager::Instance()->CreateBuffer(static_cast<UINT>(m_MendedIndices.size() * sizeof(uint16_t)),
                                                      D3DFMT_INDEX16, D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, false, name);
    uint16_t* indexOut = static_cast<uint16_t*>(m_IndexBuffer->GetData(true));
    for (size_t k = 0; k < m_MendedIndices.size(); ++k)
        indexOut[k] = static_cast<uint16_t>(m_MendedIndices[k] & 0xFFFF);

    RemapVertexData();
    m_VertexCount = newCount;
    m_FaceCount = static_cast<uint32_t>(m_MendedIndices.size() / 3);

    // After a load the tangent buffer is already filled, and the vertex records here hold no
    // frames to write.
    if (!loaded)
    {
        std::shared_ptr<CManagedVertexBuffer>& tangents = welded ? m_WeldedTangentBuffer : m_TangentBuffer;
        tangents = CVertexBufferManager::Instance()->CreateBuffer(kTangentRecordSize * newCount, kTangentKey,
                                                                  GetDefaultBufferUsage() | D3DUSAGE_WRITEONLY,
                                                                  D3DPOOL_DEFAULT, false, name);
        float* out = static_cast<float*>(tangents->GetData(true));
        for (const MeshMender::VertexRecord& v : vertices)
        {
            const float record[8] = {v.tangent.x,  v.tangent.y,  v.tangent.z,  1.0f,
                                     v.binormal.x, v.binormal.y, v.binormal.z, v.binormalW};
            std::memcpy(out, record, sizeof(record));
            out += 8;
        }
    }
    m_TangentsBuilt = true;
}

// --- The cache -----------------------------------------------------------------------

bool Mesh::LoadTangents(bool welded)
{
    // The mapping names the pack's vertices, which a finished mending has
    // replaced.
    if (m_TangentsBuilt || !m_Valid || !CanBuildTangents())
        return false;
    // The cache folder has to be registered with main storage before the two files are opened
    // through it.
    CacheStorage();

    CacheFile mappingFile(GetTangentFileName(welded, true));
    if (!mappingFile)
        return false;
    CacheFile tangentFile(GetTangentFileName(welded, false));
    if (!tangentFile)
        return false;

    // Everything is read and checked before anything changes: a short or
    // inconsistent pair is treated as missing.
    const uint64_t mappingSize = mappingFile->GetSize();
    uint32_t n = 0, m = 0;
    // The count is held against the file size before anything is allocated for it. The 64-bit
    // factor matters: in 32 bits a count of 0x40000000 times 4 would wrap to 0 and pass.
    if (mappingSize < 8 || mappingFile->Read(&n, 4) != 4 || mappingSize < 8 + 4ull * n)
        return false;
    std::vector<uint32_t> mapping, indices;
    if (!mappingFile.ReadValues(mapping, n) || mappingFile->Read(&m, 4) != 4 ||
        mappingSize != 8 + 4ull * n + 4ull * m || m % 3 != 0 || !mappingFile.ReadValues(indices, m))
        return false;
    // Mapping entries pick source vertices of the present mesh, while indices pick entries of the
    // mapping. Hence the two limits, m_VertexCount here and n below; BuildTangents uses the
    // mapping as offsets without checking again.
    for (uint32_t from : mapping)
        if (from >= m_VertexCount)
            return false;
    for (uint32_t index : indices)
        if (index >= n)
            return false;
    const uint64_t tangentBytes = static_cast<uint64_t>(kTangentRecordSize) * n;
    if (tangentFile->GetSize() != tangentBytes)
        return false;
    std::vector<uint8_t> records(static_cast<size_t>(tangentBytes));
    if (tangentBytes && tangentFile->Read(records.data(), static_cast<uint32_t>(tangentBytes)) != tangentBytes)
        return false;

    // From here on the mesh changes. The caller must go on to BuildTangents with loaded set, or
    // the lists and tangent buffer would not match the vertex buffer.
    m_VertexMapping.swap(mapping);
    m_MendedIndices.swap(indices);
    std::shared_ptr<CManagedVertexBuffer>& tangents = welded ? m_WeldedTangentBuffer : m_TangentBuffer;
    tangents = CVertexBufferManager::Instance()->CreateBuffer(static_cast<UINT>(tangentBytes), kTangentKey,
                                                              GetDefaultBufferUsage() | D3DUSAGE_WRITEONLY,
                                                              D3DPOOL_DEFAULT, false, GetBufferName("_mesh%02u"));
    if (tangentBytes)
        std::memcpy(tangents->GetData(true), records.data(), records.size());
    return true;
}

void Mesh::SaveTangents(bool welded)
{
    // Both lists are empty until a mending or a load has succeeded, so there is nothing to save
    // before that.
    if (m_MendedIndices.empty() || m_VertexMapping.empty())
        return;
    // The result is ignored: the call fails when the folder is already there, and if it could not
    // be made the opens below fail and write nothing.
    CreateDirectoryA("Tangents", nullptr);

    if (FILE* file = std::fopen(("Tangents\\" + GetTangentFileName(welded, true)).c_str(), "wb"))
    {
        // Mapping first, indices second: the file has no tags, so LoadTangents relies on this
        // order.
        WriteValues(file, m_VertexMapping);
        WriteValues(file, m_MendedIndices);
        std::fclose(file);
    }

    // Only a whole set of records: a shorter file would not load again.
    const std::shared_ptr<CManagedVertexBuffer>& tangents = welded ? m_WeldedTangentBuffer : m_TangentBuffer;
    // After BuildTangents the vertex count is the mended one, equal to the number of mapping
    // entries, which is the size LoadTangents demands of this file.
    const size_t bytes = static_cast<size_t>(m_VertexCount) * kTangentRecordSize;
    if (!tangents || tangents->GetSize() < bytes)
        return;
    if (FILE* file = std::fopen(("Tangents\\" + GetTangentFileName(welded, false)).c_str(), "wb"))
    {
        if (bytes)
            std::fwrite(tangents->GetData(false), 1, bytes, file);
        std::fclose(file);
    }
}
