// Scene-pack record checks.
#include "Engine/Scene/ScenePackCheck.h"

#include "Engine/Utils/FormatString.h"
#include "Engine/Utils/Log.h"
#include "Engine/Storage/ScenePackFormat.h"

#include <cstdint>
#include <vector>

namespace ScenePack
{
namespace
{
// Drops the materials and objects of a parsed scene whose counts, sizes or indices do not agree
// with their data. RemoveInvalidRecords runs Filter over the materials, then the objects.
// CheckGeomObject sends the meshes of each frame to CheckMesh, which passes blended formats on to
// CheckBlendData. A check stops at its first fault and returns false with a reason;
// CheckGeomObject adds the frame and mesh to it, and Filter logs it. The later steps rely on the
// earlier ones, so their order matters.
const int kMaxTextureSets = 8;
const int kMaxBones = 255; // slots are kept in 8 bits and 255 marks "no bone"
const size_t kPositionNormalBytes = 24;

// Returns false in every case, so a check can set its reason and leave in one statement.
bool Fail(std::string& reason, const std::string& text)
{
    reason = text;
    return false;
}

bool CheckBlendData(const Mesh& mesh, size_t vertexSize, std::string& reason)
{
    int bones = mesh.bone_size();
    // With at most 255 bones the highest slot is 254, so a real slot never equals the "no bone"
    // mark.
    if (bones > kMaxBones)
        return Fail(reason, FormatString("%d bones", bones));
    // As many bones as slots, all in range and none repeated, means that each slot from 0 to bones
    // - 1 is filled exactly once.
    std::vector<bool> used(static_cast<size_t>(bones), false);
    for (const Bone& bone : mesh.bone())
    {
        if (bone.index() < 0 || bone.index() >= bones)
            return Fail(reason, FormatString("bone slot %d outside 0..%d", bone.index(), bones - 1));
        if (used[static_cast<size_t>(bone.index())])
            return Fail(reason, FormatString("bone slot %d used twice", bone.index()));
        used[static_cast<size_t>(bone.index())] = true;
    }
    // The four index bytes follow the position and three weights.
    const size_t indexOffset = 12 + 12;
    const std::string& vertices = mesh.vertices();
    for (size_t offset = 0; offset + vertexSize <= vertices.size(); offset += vertexSize)
    {
        for (size_t i = 0; i < 4; ++i)
        {
            // The cast keeps bytes of 128 and above positive where char is signed; otherwise 255
            // would read as -1.
            uint8_t slot = static_cast<uint8_t>(vertices[offset + indexOffset + i]);
            // With 20 bones, slots 0 to 19 and 255 pass, while 20 to 254 are refused.
            if (slot != 255 && slot >= bones)
                return Fail(reason, FormatString("vertex %u names bone slot %u of %d",
                                                 static_cast<unsigned>(offset / vertexSize), slot, bones));
        }
    }
    return true;
}
} // namespace

bool CheckMesh(const Mesh& mesh, std::string& reason)
{
    int vertexSize = GetPackVertexSize(mesh.vertexformat());
    // A size of 0 must stop here: it would match an empty vertex string below, and the vertex loop
    // in CheckBlendData would never advance.
    if (vertexSize == 0)
        return Fail(reason, FormatString("unknown vertex format 0x%X", static_cast<unsigned>(mesh.vertexformat())));
    if (mesh.numvertices() < 0)
        return Fail(reason, FormatString("%d vertices", mesh.numvertices()));
    // The product is taken in 64 bits so that it cannot wrap: 134217728 vertices of 32 bytes make
    // 2^32, which 32 bits would hold as 0 and so match an empty string.
    uint64_t vertexBytes = static_cast<uint64_t>(mesh.numvertices()) * static_cast<uint64_t>(vertexSize);
    if (vertexBytes != mesh.vertices().size())
        return Fail(reason, FormatString("%u vertex bytes for %d vertices of %d bytes",
                                         static_cast<unsigned>(mesh.vertices().size()), mesh.numvertices(),
                                         vertexSize));
    // A count that is not a multiple of 3 is read as its whole triangles.
    if (mesh.numindices() < 0)
        return Fail(reason, FormatString("%d indices", mesh.numindices()));
    // Indices are 16 bits wide, so 36 of them need exactly 72 bytes.
    uint64_t indexBytes = static_cast<uint64_t>(mesh.numindices()) * 2;
    if (indexBytes != mesh.indices().size())
        return Fail(reason, FormatString("%u index bytes for %d indices",
                                         static_cast<unsigned>(mesh.indices().size()), mesh.numindices()));
    const std::string& indices = mesh.indices();
    for (size_t i = 0; i + 1 < indices.size(); i += 2)
    {
        // The low byte comes first: 0x34 0x12 gives 0x1234, or 4660. The uint8_t casts prevent
        // sign extension of either byte.
        unsigned index = static_cast<uint8_t>(indices[i]) | static_cast<unsigned>(static_cast<uint8_t>(indices[i + 1])) << 8;
        // The count is known not to be negative here, so the cast keeps its value. A mesh without
        // vertices passes only if it has no indices either.
        if (index >= static_cast<unsigned>(mesh.numvertices()))
            return Fail(reason, FormatString("index %u of %d vertices", index, mesh.numvertices()));
    }
    if (mesh.vertexformat() & kFvfBlendBits)
        return CheckBlendData(mesh, static_cast<size_t>(vertexSize), reason);
    return true;
}

bool CheckGeomObject(const GeomObject& object, std::string& reason)
{
    const int frames = object.meshframe_size();
    for (int f = 0; f < frames; ++f)
    {
        const MeshFrame& frame = object.meshframe(f);
        // Equal times on neighbouring frames are accepted; only a step backwards is refused.
        if (f > 0 && frame.time() < object.meshframe(f - 1).time())
            return Fail(reason, FormatString("mesh frame %d goes back in time", f));
        for (int m = 0; m < frame.mesh_size(); ++m)
        {
            // The new text is formatted in full before Fail overwrites reason, so the mesh's own
            // reason can be part of it.
            if (!CheckMesh(frame.mesh(m), reason))
                return Fail(reason, FormatString("frame %d mesh %d: %s", f, m, reason.c_str()));
        }
    }
    // An object with no frame or a single one is not animated, so the layout rules below do not
    // apply to it.
    if (frames < 2)
        return true;

    // Vertex animation takes position and normal from the first 24 bytes of
    // each record of every frame, mesh by mesh.
    const MeshFrame& first = object.meshframe(0);
    for (int m = 0; m < first.mesh_size(); ++m)
    {
        int format = first.mesh(m).vertexformat();
        // Blended formats are refused because their weights take bytes 12 to 23, where the
        // animation expects the normal.
        if ((format & kFvfBlendBits) || !(format & kFvfNormal) ||
            static_cast<size_t>(GetPackVertexSize(format)) < kPositionNormalBytes)
            return Fail(reason, FormatString("animated mesh %d without position and normal first", m));
    }
    for (int f = 1; f < frames; ++f)
    {
        const MeshFrame& frame = object.meshframe(f);
        // Equal mesh counts must be established first, since the loop below uses m to index the
        // first frame too.
        if (frame.mesh_size() != first.mesh_size())
            return Fail(reason, FormatString("mesh frame %d has %d meshes, the first %d", f, frame.mesh_size(),
                                             first.mesh_size()));
        for (int m = 0; m < frame.mesh_size(); ++m)
        {
            // Both meshes have passed CheckMesh, so the same count and format also mean vertex
            // data of the same length. Indices may differ between frames.
            if (frame.mesh(m).numvertices() != first.mesh(m).numvertices() ||
                frame.mesh(m).vertexformat() != first.mesh(m).vertexformat())
                return Fail(reason, FormatString("mesh frame %d mesh %d differs from the first frame", f, m));
        }
    }
    return true;
}

bool CheckMaterial(const Material& material, std::string& reason)
{
    for (int i = 0; i < material.texturemap_size(); ++i)
    {
        const TextureMap& map = material.texturemap(i);
        // Valid texture sets are 0 to 7. A width or height of 0 passes the test below; only
        // negative ones fail.
        if (map.texcoordchannel() < 0 || map.texcoordchannel() >= kMaxTextureSets)
            return Fail(reason, FormatString("texture map %d reads texture set %d", i, map.texcoordchannel()));
        if (map.width() < 0 || map.height() < 0)
            return Fail(reason, FormatString("texture map %d is %d x %d", i, map.width(), map.height()));
    }
    return true;
}

namespace
{
// Keeps the records that pass, in their order; logs and drops the others.
template <class Record, class Check, class NameOf>
int Filter(google::protobuf::RepeatedPtrField<Record>& records, const char* kind, const char* fileName, Check check,
           NameOf nameOf)
{
    int removed = 0;
    // Slots below kept hold passed records, and those from kept up to i hold rejected ones. For
    // good A, bad B, good C, the swap at i = 2 with kept = 1 gives A, C, B, and the loop at the
    // end removes B.
    int kept = 0;
    for (int i = 0; i < records.size(); ++i)
    {
        std::string reason;
        if (check(records.Get(i), reason))
        {
            if (kept != i)
                records.SwapElements(kept, i);
            ++kept;
            continue;
        }
        // Record i is still in its own place here, because only a later passing record can swap it
        // away; the name logged is therefore the right one.
        LogPrintf(g_Log, "Error: scene file %s, %s \"%s\" rejected: %s\n", fileName, kind,
                  nameOf(records.Get(i)).c_str(), reason.c_str());
        ++removed;
    }
    while (records.size() > kept)
        records.RemoveLast();
    return removed;
}
} // namespace

// Returns how many records were dropped from both lists. Records behind a dropped one move to
// lower indices, and an object is not checked against the materials that were removed.
int RemoveInvalidRecords(Scene& scene, const char* fileName)
{
    // The name goes to a %s in the log, which must not be given a null pointer.
    if (!fileName)
        fileName = "";
    int removed = 0;
    removed += Filter(
        *scene.mutable_material(), "material", fileName, CheckMaterial,
        [](const Material& m) -> const std::string& { return m.name(); });
    removed += Filter(
        *scene.mutable_geomobject(), "object", fileName, CheckGeomObject,
        [](const GeomObject& o) -> const std::string& { return o.object().name(); });
    return removed;
}
} // namespace ScenePack
