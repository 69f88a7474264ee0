// Bones and skinning: the mesh's hardware path (bone stream, bind pose and the
// "BoneMatrices" palette) and the software path (SkeletalAnimationModifierSSE).
#include "Engine/Scene/SkeletalAnimationModifierSSE.h"

#include "Engine/Effects/Effect.h"
#include "Engine/Effects/Material.h"
#include "Engine/Scene/GeomObject.h"
#include "Engine/Scene/Mesh.h"
#include "Engine/Scene/Scene.h"
#include "Engine/Utils/FormatString.h"
#include "Engine/Utils/Log.h"

#include <xmmintrin.h>

#include <algorithm>
#include <cstring>

namespace
{
// Fills an index byte of a skin record whose slot is empty. Both paths test for it before the byte
// is used to pick a palette entry.
const uint8_t kNoBone = 255;
const DWORD kBoneInfoFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE; // three floats and the index DWORD
// Twelve bytes of weights and four index bytes. BindBones copies a whole SkinWeight and then
// advances by this stride, so the two sizes must agree.
const UINT kBoneInfoStride = 16;
const DWORD kSkinnedFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX3;
// Position 12, normal 12 and three sets of two floats at 8 bytes each: 12 + 12 + 24 = 48. It has
// to change together with kSkinnedFvf.
const UINT kSkinnedVertexSize = 48;
// Two vectors of four floats, the tangent at byte 0 and the binormal at byte 16.
const UINT kTangentRecordSize = 32;
// When the modifier's clock shows less than this, Apply keeps the vertices of the previous blend
// instead of computing them again.
const double kMinSkinningStep = 1.1920928955078125e-07;

// One switch for all modifiers in the process; Apply tests it before it binds or changes anything.
bool s_SoftwareSkinningEnabled = true;

// The first key frame of the object times those of its ancestors up to the
// root: where the object stands in the rest pose.
D3DXMATRIX RestWorld(Object* object)
{
    D3DXMATRIX result;
    D3DXMatrixIdentity(&result);
    for (Object* o = object; o; o = o->GetParent())
    {
        // The record lives in a buffer that the next call overwrites.
        const D3DXMATRIX frame = o->GetFirstMatrixFrame()->matrix;
        // With row vectors the object's own frame must stay on the left: for an object with one
        // parent the result is frame(object) * frame(parent). Swapping the operands would apply
        // the parent first. A null object leaves the identity.
        D3DXMatrixMultiply(&result, &result, &frame);
    }
    return result;
}

// The default constructor of D3DXMATRIX leaves its elements unset, so lists that must start at
// zero are filled from here.
D3DXMATRIX ZeroMatrix()
{
    return D3DXMATRIX(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
}

} // namespace

// ---------------------------------------------------------------------------
// Mesh: the hardware path

void Mesh::SetEnableHardwareSkinning(bool enable)
{
    // Turning the path off clears just the flag. The bone stream and bind pose stay, so turning it
    // on again finds them ready.
    m_HardwareSkinning = enable;
    if (!enable)
        return;
    if (HasSkinWeights() && !m_BoneInfoBuffer)
    {
        BindBones();
        // The bind pose is left for the first UploadBoneMatrices, which looks the bone objects up
        // by name and so needs them in the scene by then.
        m_BindPoseComputed = false;
    }
    m_CulledPerMesh = false;
}

// Fills a stream that runs parallel to the vertex buffer: record i belongs to vertex i. Code that
// reorders or splits the vertices must bring m_SkinWeights into the same order and call this
// again, as BuildTangents does.
void Mesh::BindBones()
{
    const UINT size = static_cast<UINT>(kBoneInfoStride * m_SkinWeights.size());
    m_BoneInfoBuffer =
        CVertexBufferManager::Instance()->CreateBuffer(size, kBoneInfoFvf, 0, D3DPOOL_DEFAULT, false, "BoneInfo");
    uint8_t* data = m_BoneInfoBuffer ? static_cast<uint8_t*>(m_BoneInfoBuffer->GetData(true)) : nullptr;
    if (!data || m_BoneInfoBuffer->GetSize() < size)
        return;
    // The shader blends all four slots: a missing bone must weigh nothing and
    // still index a real palette entry.
    for (const SkinWeight& in : m_SkinWeights)
    {
        // For example, bones {5, 255, 255, 255} with first weight 1 are written as bones {5, 0, 0,
        // 0} and weights {1, 0, 0}, whatever the empty slots held. The record in m_SkinWeights
        // keeps its 255s, which the software path still needs to see.
        SkinWeight out;
        for (int k = 0; k < 3; ++k)
            out.weights[k] = in.bones[k] == kNoBone ? 0.0f : in.weights[k];
        for (int k = 0; k < 4; ++k)
            out.bones[k] = in.bones[k] == kNoBone ? 0 : in.bones[k];
        std::memcpy(data, &out, sizeof out);
        data += kBoneInfoStride;
    }
}

// Computes for each bone the matrix that takes a vertex from the mesh's own space into the bone's
// space at rest: ownerRest * inverse(boneRest). Multiplied by the bone's world matrix in
// UploadBoneMatrices, it gives ownerRest again while the bone stands at rest, so an unmoved
// skeleton leaves the mesh where its object rests.
void Mesh::ComputeBindPose()
{
    const size_t count = m_Bones.size();
    // Both lists get their full size and neutral values first, because the loop skips bones it
    // can't use and their entries are still read when the palette is built.
    m_BoneObjects.assign(count, nullptr);
    m_BindOffsets.assign(count, ZeroMatrix());
    const D3DXMATRIX ownerRest = RestWorld(m_Owner);
    for (const MeshBone& bone : m_Bones)
    {
        // A pack mesh numbers its bones 0..n-1 (the record check drops any
        // other); a mesh built otherwise must still not index past the lists.
        if (bone.index >= count)
        {
            LogPrintf(g_Log, "Error: bone %s with index %i is outside the bone list of mesh %u of object %s!\n",
                      bone.name.c_str(), static_cast<int>(bone.index), m_IndexInOwner,
                      GetMeshOwnerName(m_Owner).c_str());
            continue;
        }
        Object* object = m_Scene ? m_Scene->GetObject(bone.name) : nullptr;
        if (!object)
        {
            // Blended with a zero matrix, as the software path does.
            LogPrintf(g_Log, "Error: can't find bone object %s\n", bone.name.c_str());
            continue;
        }
        m_BoneObjects[bone.index] = object;
        // Taken from first key frames and not from the current world matrix, so the offset doesn't
        // depend on how far the animation has run when the first upload happens.
        const D3DXMATRIX boneRest = RestWorld(object);
        D3DXMATRIX inverse;
        D3DXMatrixInverse(&inverse, nullptr, &boneRest);
        D3DXMatrixMultiply(&m_BindOffsets[bone.index], &ownerRest, &inverse);
    }
    // Set even when bones were missing. Otherwise the search by name and its log lines would be
    // repeated on each upload; a change of bone names clears the flag again.
    m_BindPoseComputed = true;
}

// Sends the palette to the effect and binds the bone stream at the given stream number. The result
// is the next free stream: the number plus one when the bone stream was bound, the same number
// when there is no variable or no bone buffer.
UINT Mesh::UploadBoneMatrices(IDirect3DDevice9* device, UINT stream)
{
    if (!m_BindPoseComputed)
        ComputeBindPose();

    // The variable is held weakly and found again when the material changes or the effect that
    // owned it is gone. A technique without the variable leaves the handle empty, which also
    // counts as expired, so the search then runs on each call.
    if (m_Material != m_BoundMaterial || m_BoneMatrixVariable.expired())
    {
        m_BoundMaterial = m_Material;
        m_BoneMatrixVariable.reset();
        if (m_Material)
        {
            // Updating can replace the technique, so it has to come before the lookup; a variable
            // taken from the earlier one could expire at once.
            if (m_Material->IsDirty())
                m_Material->UpdateEffect();
            // Looked up, not created: a technique without the variable gets
            // neither palette nor bone stream.
            if (Technique* technique = m_Material->GetTechnique())
            {
                const Technique::VariableTable& table = technique->GetVariables();
                const Technique::VariableTable::const_iterator found = table.find("BoneMatrices");
                if (found != table.end())
                    m_BoneMatrixVariable = found->second.variable;
            }
        }
    }

    // The strong reference keeps the variable alive until the palette has been handed over.
    const EffectVariablePtr variable = m_BoneMatrixVariable.lock();
    if (!variable || !m_BoneInfoBuffer)
        return stream;

    // Three columns of each bone's matrix: the shader transforms with three
    // dot products per vertex.
    m_BonePalette.resize(3 * m_BoneObjects.size());
    for (size_t i = 0; i < m_BoneObjects.size(); ++i)
    {
        // Starts at zero because a bone without an object skips the multiplication, and its three
        // palette entries must still be written.
        D3DXMATRIX m = ZeroMatrix();
        if (m_BoneObjects[i])
            D3DXMatrixMultiply(&m, &m_BindOffsets[i], &m_BoneObjects[i]->GetWorldMatrix());
        // Entry 3 * i + c holds column c, so bone 2 fills entries 6 to 8. The translation, row 3
        // of the matrix, lands in the fourth component, where a dot product with (x, y, z, 1)
        // picks it up. The fourth column isn't sent: for an affine matrix it is the constant 0, 0,
        // 0, 1.
        for (int c = 0; c < 3; ++c)
            m_BonePalette[3 * i + c] = D3DXVECTOR4(m.m[0][c], m.m[1][c], m.m[2][c], m.m[3][c]);
    }
    // The pointer is null for an empty palette, since taking element 0 of an empty vector is
    // undefined.
    variable->SetVectorArray(m_BonePalette.empty() ? nullptr : &m_BonePalette[0].x,
                             static_cast<uint32_t>(m_BonePalette.size()));
    device->SetStreamSource(stream, m_BoneInfoBuffer->GetBuffer(), m_BoneInfoBuffer->GetOffset(), kBoneInfoStride);
    return stream + 1;
}

void Mesh::AddBoneNameSuffix(const std::string& suffix)
{
    for (MeshBone& bone : m_Bones)
        bone.name += suffix;
    // The bone objects were looked up under the former names, so the next upload has to search the
    // scene again.
    m_BindPoseComputed = false;
}

void Mesh::RenameBone(const std::string& oldName, const std::string& newName)
{
    for (MeshBone& bone : m_Bones)
    {
        if (bone.name == oldName)
        {
            // The search ends at the first match, so a second bone with the same name would keep
            // it. When nothing matches, the bind pose is still computed again, which costs time
            // but gives the same lookup.
            bone.name = newName;
            break;
        }
    }
    m_BindPoseComputed = false;
}

// Swaps the buffer, its format and the copy in system memory as one step, so that they describe
// the same layout. The vertex count, indices and skin records stay as they are, so the new buffer
// must hold the same vertices in the same order.
void Mesh::ReplaceVertexBuffer(const std::shared_ptr<CManagedVertexBuffer>& buffer, uint32_t fvf,
                               uint32_t vertexSize)
{
    m_VertexBuffer = buffer;
    m_FVF = fvf;
    m_VertexSize = vertexSize;
    const uint8_t* data = buffer ? static_cast<const uint8_t*>(buffer->GetData(false)) : nullptr;
    // A fresh block instead of writing into the present one, which copies of this mesh may share
    // while their own buffers still use the old layout. A null buffer leaves the new block empty.
    m_VertexData = std::make_shared<VertexData>();
    if (data)
        m_VertexData->assign(data, data + buffer->GetSize());
    // The welded set was built in the old layout: it is made again from the
    // new data when it is next asked for.
    m_WeldedVertexData.clear();
    m_WeldedSetBuilt = false;
    m_WeldedSetLoaded = false;
}

// ---------------------------------------------------------------------------
// The FVF layout the software path reads

SkinVertexLayout SkinVertexLayout::FromFvf(uint32_t fvf)
{
    // Derives the byte offsets from the fixed order in which an FVF vertex stores its elements:
    // position, normal, diffuse, specular, texture sets. An absent element takes no room, and its
    // offset equals that of the next one, so the has flags must be checked before an offset is
    // used.
    SkinVertexLayout layout;
    layout.vertexSize = D3DXGetFVFVertexSize(fvf);
    layout.hasPosition = (fvf & D3DFVF_XYZ) != 0;
    layout.hasNormal = (fvf & D3DFVF_NORMAL) != 0;
    layout.hasDiffuse = (fvf & D3DFVF_DIFFUSE) != 0;
    layout.hasSpecular = (fvf & D3DFVF_SPECULAR) != 0;
    // Bits 8 to 11 hold the number of sets. The cap at eight matches the loops below, since the
    // four bits could encode up to 15.
    layout.texCoordCount = std::min<uint32_t>((fvf >> 8) & 0xF, 8);
    // Each set has a two-bit size code starting at bit 16. Code 0 means two floats, which is why a
    // plain D3DFVF_TEX2 needs no size bits at all.
    static const uint32_t kFloats[4] = {2, 3, 4, 1};
    for (uint32_t k = 0; k < 8; ++k)
        layout.texCoordFloats[k] = kFloats[(fvf >> (16 + 2 * k)) & 3];
    layout.normalOffset = layout.hasPosition ? 12 : 0;
    layout.diffuseOffset = layout.normalOffset + (layout.hasNormal ? 12 : 0);
    layout.specularOffset = layout.diffuseOffset + (layout.hasDiffuse ? 4 : 0);
    // For position, normal and two plain sets the sets start at 24 and 32. With a diffuse colour
    // in between, normalOffset is 12, diffuseOffset 24, and the first set moves to 28.
    uint32_t offset = layout.specularOffset + (layout.hasSpecular ? 4 : 0);
    for (uint32_t k = 0; k < 8; ++k)
    {
        // Offsets are worked out for all eight sets, present or not; texCoordCount tells the
        // caller how many of them mean anything.
        layout.texCoordOffsets[k] = offset;
        offset += layout.texCoordFloats[k] * 4;
    }
    return layout;
}

// ---------------------------------------------------------------------------
// SkeletalAnimationModifierSSE

void SkeletalAnimationModifierSSE::SetSoftwareSkinningEnabled(bool enabled)
{
    s_SoftwareSkinningEnabled = enabled;
}

bool SkeletalAnimationModifierSSE::IsSoftwareSkinningEnabled()
{
    return s_SoftwareSkinningEnabled;
}

// Both bone arrays get their full kMaxBones entries here and are not resized later. Bind and Apply
// can therefore address them directly by bone index, as long as Bind keeps out indices at or above
// the limit.
SkeletalAnimationModifierSSE::SkeletalAnimationModifierSSE(Scene* scene, int)
    : m_Bones(kMaxBones, BoneRecord{ZeroMatrix(), nullptr}), m_Palette(kMaxBones, PaletteMatrix{ZeroMatrix()}),
      m_Scene(scene), m_Clock(1.0f, GetGlobalTimer()->GetTime(), GetGlobalTimer())
{
}

SkeletalAnimationModifierSSE::~SkeletalAnimationModifierSSE() = default;

// Takes the present pose as the bind pose. Vertices are stored in world space and each bone stores
// the inverse of its current world matrix, so the palette is the identity until a bone moves.
// Calling it again discards the earlier records.
void SkeletalAnimationModifierSSE::Bind(GeomObject* object)
{
    // Without this reset a second bind would find the slots still taken and reject the bones as
    // duplicates.
    for (BoneRecord& bone : m_Bones)
        bone = BoneRecord{ZeroMatrix(), nullptr};
    // Set before the outcome is known: an object with nothing to skin would otherwise be bound
    // again, with its log lines, on each Apply.
    m_Bound = true;
    m_Meshes.clear();

    for (unsigned k = 0; k < object->GetNumMeshes(); ++k)
        BindMesh(object, object->GetMesh(k), k);

    if (object->GetNumMeshes() == 0)
        return;
    // All meshes of the object are blended with one palette, filled from the first mesh's bones.
    // The index bytes in the other meshes' skin records are therefore read against this list too.
    const Mesh* first = object->GetMesh(0);
    for (unsigned b = 0; b < first->GetBoneCount(); ++b)
    {
        const MeshBone& bone = first->GetBone(b);
        Object* boneObject = m_Scene ? m_Scene->GetObject(bone.name) : nullptr;
        if (!boneObject)
        {
            LogPrintf(g_Log, "Error: can't find bone object %s\n", bone.name.c_str());
            continue;
        }
        // A bone that is geometry itself serves here to drive vertices, so it is hidden and
        // doesn't show through the skin.
        if (boneObject->GetType() == Object::TypeGeomObject)
            static_cast<GeomObject*>(boneObject)->SetVisible(false, false);
        const int index = bone.index;
        // 255 means "no bone" in the skin records; the arrays end below it.
        if (index >= kMaxBones)
        {
            LogPrintf(g_Log, "Error: bone %s has the reserved index %i!\n", boneObject->GetName().c_str(), index);
            continue;
        }
        // The first bone to claim an index keeps it; a later one is logged and ignored, so its
        // matrix has no effect.
        if (m_Bones[index].object)
        {
            LogPrintf(g_Log, "Error: bone %s with index %i is already present!\n", boneObject->GetName().c_str(),
                      index);
            continue;
        }
        // This is the highest index plus one, not the number of bones: indices 0 and 7 give 8, and
        // Apply skips the empty entries between them.
        m_BoneCount = std::max(m_BoneCount, index + 1);
        D3DXMATRIX inverse;
        D3DXMatrixInverse(&inverse, nullptr, &boneObject->GetWorldMatrix());
        m_Bones[index] = BoneRecord{inverse, boneObject};
    }
}

namespace
{
typedef SkeletalAnimationModifierSSE::SourceRecord SourceRecord;
typedef SkeletalAnimationModifierSSE::TangentSource TangentSource;

// A material that reads tangents gets them before the mesh's vertices are
// taken, so the tangent stream is there to be skinned too.
void PrepareTangentsForMaterial(Mesh& mesh)
{
    if (mesh.HasTangentBuffers())
        return;
    Material* material = mesh.GetMaterial();
    if (!material)
        return;
    if (material->IsDirty())
        material->UpdateEffect();
    if (material->NeedsTangents())
        mesh.PrepareTangents();
}

// A mesh refused here gets no record in m_Meshes, so Apply leaves its vertex buffer alone.
bool HasBonesAndWeights(const GeomObject& object, const Mesh& mesh, unsigned position)
{
    if (mesh.GetBoneCount() == 0)
    {
        LogPrintf(g_Log, "Error: mesh %u of object %s doesn't contain bones!\n", position, object.GetName().c_str());
        return false;
    }
    if (!mesh.HasSkinWeights())
    {
        LogPrintf(g_Log, "Error: mesh %u of object %s doesn't contain bone weights!\n", position,
                  object.GetName().c_str());
        return false;
    }
    return true;
}

// The mesh's vertices and tangents as the binding reads them.
struct SkinInput
{
    uint32_t count = 0;
    SkinVertexLayout layout;
    const uint8_t* vertices = nullptr;
    const uint8_t* tangents = nullptr; // null: no tangents to skin
};

// False when the vertices cannot be read: everything read later must lie
// inside what the mesh holds.
bool ReadSkinInput(Mesh& mesh, SkinInput& input)
{
    input.count = mesh.GetVertexCount();
    const std::shared_ptr<CManagedVertexBuffer> vertexBuffer = mesh.GetManagedVertexBuffer();
    // The layout is read from the buffer's own key, so it describes the bytes that are about to be
    // read. Without a buffer the key is 0, a layout with no position, which the check below
    // refuses.
    input.layout = SkinVertexLayout::FromFvf(vertexBuffer ? vertexBuffer->GetKey() : 0);
    input.vertices = vertexBuffer ? static_cast<const uint8_t*>(vertexBuffer->GetData(false)) : nullptr;
    const std::shared_ptr<CManagedVertexBuffer> tangentBuffer = mesh.GetCurrentTangentBuffer();
    input.tangents = tangentBuffer ? static_cast<const uint8_t*>(tangentBuffer->GetData(false)) : nullptr;
    // The pointer test has to come first, since a non-null pointer implies there is a buffer to
    // ask for its size. The product is formed in size_t: 100 vertices of 32 bytes need 3200 bytes,
    // and also 100 skin records.
    if (!input.vertices || !input.layout.hasPosition ||
        vertexBuffer->GetSize() < static_cast<size_t>(input.count) * input.layout.vertexSize ||
        mesh.GetSkinWeights().size() < input.count)
        return false;
    // Tangents that don't cover all the vertices are dropped and the mesh is skinned without them;
    // the bind itself doesn't fail.
    if (input.tangents && tangentBuffer->GetSize() < static_cast<size_t>(input.count) * kTangentRecordSize)
        input.tangents = nullptr;
    return true;
}

// Influences without a bone go to the back, each weight with its index: the
// blend reads only the first influence-count slots, so those always name a
// real palette entry. The weights are then scaled to sum to one.
void SortAndNormaliseInfluences(const SkinWeight& skin, SourceRecord& source)
{
    // The record stores three weights and the fourth is what remains to one: 0.5, 0.25 and 0.125
    // leave 0.125.
    const float w[4] = {skin.weights[0], skin.weights[1], skin.weights[2],
                        1.0f - (skin.weights[0] + skin.weights[1] + skin.weights[2])};
    // Example: bones {255, 4, 255, 9} with weights {0.1, 0.6, 0.1, 0.2} become bones {4, 9, 255,
    // 255}, weights {0.6, 0.2, 0.1, 0.1} and an influence count of 2. The blend then adds up 0.8
    // of weight, and SkinOne divides the position by that sum.
    uint32_t used = 0;
    for (int k = 0; k < 4; ++k)
    {
        if (skin.bones[k] != kNoBone)
        {
            source.weights[used] = w[k];
            source.bones[used] = skin.bones[k];
            ++used;
        }
    }
    source.influenceCount = used;
    for (int k = 0, free = static_cast<int>(used); k < 4; ++k)
    {
        if (skin.bones[k] == kNoBone)
        {
            source.weights[free] = w[k];
            source.bones[free] = kNoBone;
            ++free;
        }
    }
    const __m128 weights = _mm_loadu_ps(source.weights);
    // Adds across the register in two steps: the first swaps neighbours and leaves a+b, a+b, c+d,
    // c+d, the second swaps the halves, so all four lanes hold the full sum.
    __m128 sum = _mm_add_ps(weights, _mm_shuffle_ps(weights, weights, _MM_SHUFFLE(2, 3, 0, 1)));
    sum = _mm_add_ps(sum, _mm_shuffle_ps(sum, sum, _MM_SHUFFLE(1, 0, 3, 2)));
    __m128 r = _mm_rcp_ps(sum);
    // The reciprocal instruction is only an approximation, and one Newton step, 2r - r * r * sum,
    // sharpens it. For a sum of 1 and an estimate of 0.9998 the result is 0.99999996.
    r = _mm_sub_ps(_mm_add_ps(r, r), _mm_mul_ps(_mm_mul_ps(r, r), sum));
    _mm_storeu_ps(source.weights, _mm_mul_ps(weights, r));
}

uint32_t TexCoordBytes(const SkinVertexLayout& layout, uint32_t set)
{
    // At most two floats, because a set's slot in the source record is 8 bytes wide. A one-float
    // set copies 4 bytes and leaves the rest of its slot zero.
    return std::min<uint32_t>(layout.texCoordFloats[set], 2) * 4;
}

// One vertex's source record in world space, with its bind-time position,
// normal and set 0.
SourceRecord MakeSourceRecord(const uint8_t* vertex, const SkinVertexLayout& layout, const D3DXMATRIX& world,
                              const D3DXMATRIX& normalMatrix, const SkinWeight& skin)
{
    SourceRecord source;
    // Clearing the whole record gives defined values to what may not be written below: the normal,
    // the texture set and the second float of a one-float set.
    std::memset(&source, 0, sizeof source);
    D3DXVECTOR3 position, normal(0, 0, 0);
    std::memcpy(&position, vertex, 12);
    if (layout.hasNormal)
        std::memcpy(&normal, vertex + layout.normalOffset, 12);
    D3DXVECTOR3 p;
    D3DXVec3TransformCoord(&p, &position, &world);
    source.position[0] = p.x;
    source.position[1] = p.y;
    source.position[2] = p.z;
    // SkinOne multiplies the blended translation row by this component, so it must be one for the
    // vertex to move with its bones.
    source.position[3] = 1.0f;
    D3DXVECTOR3 n;
    D3DXVec3TransformNormal(&n, &normal, &normalMatrix);
    source.normal[0] = n.x;
    source.normal[1] = n.y;
    source.normal[2] = n.z;
    SortAndNormaliseInfluences(skin, source);
    if (layout.texCoordCount > 0)
        std::memcpy(source.texCoord0, vertex + layout.texCoordOffsets[0], TexCoordBytes(layout, 0));
    return source;
}

// Reads one stored record of eight floats, with the binormal starting at the fifth. The fourth
// float of each vector is not read, and the blend later uses three components of each as well.
TangentSource TransformTangentRecord(const float* t, const D3DXMATRIX& normalMatrix)
{
    D3DXVECTOR3 tangent(t[0], t[1], t[2]), binormal(t[4], t[5], t[6]), tt, bb;
    D3DXVec3TransformNormal(&tt, &tangent, &normalMatrix);
    D3DXVec3TransformNormal(&bb, &binormal, &normalMatrix);
    return TangentSource{{tt.x, tt.y, tt.z, 0.0f}, {bb.x, bb.y, bb.z, 0.0f}};
}

// The hardware path's vertex buffer for a mesh with two coordinate sets:
// bind-pose position, normal and both sets, zero-filled; null data when it
// could not be made.
std::shared_ptr<CManagedVertexBuffer> CreateSkinnedBuffer(Mesh& mesh, uint32_t count, uint8_t*& data)
{
    // Dynamic and write-only, since Apply rewrites the vertices each time it blends.
    std::shared_ptr<CManagedVertexBuffer> skinned = CVertexBufferManager::Instance()->CreateBuffer(
        count * kSkinnedVertexSize, kSkinnedFvf, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, false,
        GetMeshOwnerName(mesh.GetOwner()) + FormatString("mesh%02u_skeletal", mesh.GetIndexInOwner()));
    data = skinned ? static_cast<uint8_t*>(skinned->GetData(true)) : nullptr;
    if (data)
        std::memset(data, 0, skinned->GetSize());
    return skinned;
}

// Writes the vertex in the mesh's own space: position at 0, normal at 12, the two sets at 24 and
// 32. Bytes 40 to 47, the third set, keep the zeros of the cleared buffer.
void WriteSkinnedVertex(uint8_t* to, const uint8_t* vertex, const SkinVertexLayout& layout)
{
    D3DXVECTOR3 normal(0, 0, 0);
    if (layout.hasNormal)
        std::memcpy(&normal, vertex + layout.normalOffset, 12);
    std::memcpy(to, vertex, 12);
    std::memcpy(to + 12, &normal, 12);
    std::memcpy(to + 24, vertex + layout.texCoordOffsets[0], TexCoordBytes(layout, 0));
    std::memcpy(to + 32, vertex + layout.texCoordOffsets[1], TexCoordBytes(layout, 1));
}
} // namespace

void SkeletalAnimationModifierSSE::BindMesh(GeomObject* object, Mesh* mesh, unsigned position)
{
    // This has to precede reading the input, because building tangents replaces the vertex buffer
    // and can change the vertex count and the order of the skin records.
    PrepareTangentsForMaterial(*mesh);
    if (!HasBonesAndWeights(*object, *mesh, position))
        return;
    SkinInput input;
    if (!ReadSkinInput(*mesh, input))
    {
        LogPrintf(g_Log, "Error: mesh %u of object %s has no vertices to skin!\n", position,
                  object->GetName().c_str());
        return;
    }
    const SkinVertexLayout& layout = input.layout;

    m_HasNormals = (mesh->GetFVF() & D3DFVF_NORMAL) != 0;
    const D3DXMATRIX& world = object->GetWorldMatrix();
    // Normals need the inverse transpose to stay perpendicular under uneven scale: a world matrix
    // that doubles x halves a normal's x. Transposing moves the inverse's translation into the
    // fourth column, which D3DXVec3TransformNormal leaves out of its result.
    D3DXMATRIX normalMatrix;
    D3DXMatrixInverse(&normalMatrix, nullptr, &world);
    D3DXMatrixTranspose(&normalMatrix, &normalMatrix);

    MeshRecord record;
    record.mesh = mesh;
    // The 64-byte record has room for one texture set; two or more need another 16 bytes for sets
    // 1 and 2.
    record.stride = layout.texCoordCount < 2 ? 64 : 80;
    record.source.assign(static_cast<size_t>(input.count) * record.stride / sizeof(Float4), Float4{});
    if (input.tangents)
        record.tangents.assign(input.count, TangentSource{});

    std::shared_ptr<CManagedVertexBuffer> skinned;
    uint8_t* skinnedData = nullptr;
    // A two-set vertex is too short for the 48 bytes that the blend writes for an 80-byte record.
    // The replacement format declares three sets, so binding the mesh again doesn't make another
    // buffer.
    if (layout.texCoordCount == 2)
        skinned = CreateSkinnedBuffer(*mesh, input.count, skinnedData);

    uint8_t* out = reinterpret_cast<uint8_t*>(record.source.data());
    for (uint32_t j = 0; j < input.count; ++j, out += record.stride)
    {
        const uint8_t* vertex = input.vertices + static_cast<size_t>(j) * layout.vertexSize;
        const SourceRecord source = MakeSourceRecord(vertex, layout, world, normalMatrix, mesh->GetSkinWeights()[j]);
        std::memcpy(out, &source, sizeof source);
        // Sets 1 and 2 go side by side at 64 and 72 so that SkinOne can copy them as one block of
        // 16 bytes. With two sets the last 8 bytes stay zero.
        if (layout.texCoordCount > 1)
            std::memcpy(out + 64, vertex + layout.texCoordOffsets[1], TexCoordBytes(layout, 1));
        if (layout.texCoordCount > 2)
            std::memcpy(out + 72, vertex + layout.texCoordOffsets[2], TexCoordBytes(layout, 2));
        if (input.tangents)
            record.tangents[j] = TransformTangentRecord(
                reinterpret_cast<const float*>(input.tangents + static_cast<size_t>(j) * kTangentRecordSize),
                normalMatrix);
        if (skinnedData)
            WriteSkinnedVertex(skinnedData + static_cast<size_t>(j) * kSkinnedVertexSize, vertex, layout);
    }

    // The swap waits until the loop is done, because input.vertices points into the old buffer and
    // the mesh may be its last holder.
    if (skinnedData)
        mesh->ReplaceVertexBuffer(skinned, kSkinnedFvf, kSkinnedVertexSize);
    m_Meshes.push_back(std::move(record));
}

void SkeletalAnimationModifierSSE::Apply(Object& object)
{
    if (!s_SoftwareSkinningEnabled || object.GetType() != Object::TypeGeomObject)
        return;
    GeomObject& geom = static_cast<GeomObject&>(object);

    if (m_Bound)
    {
        // The tangent builder may have split vertices since the last bind.
        for (const MeshRecord& record : m_Meshes)
        {
            if (record.GetVertexCount() != record.mesh->GetVertexCount())
            {
                Bind(&geom);
                // Bind has cleared and refilled m_Meshes, so the loop's iterators are no longer
                // valid and it must be left at once.
                break;
            }
        }
    }
    else
    {
        Bind(&geom);
    }
    // A disabled modifier is still bound, so enabling it later blends from the pose it was bound
    // in.
    if (!m_Enabled)
        return;

    // The skinned vertices are already in world space.
    D3DXMatrixIdentity(&object.GetWorldMatrix());
    if (object.IsStatic())
        object.SetDynamic();

    if (m_Clock.GetTime() < kMinSkinningStep)
        return;
    // Restarting the clock makes the next test measure the time since this blend. The world matrix
    // was set before that test, so it is the identity even when a blend is skipped.
    m_Clock.SetTime(0);

    for (int i = 0; i < m_BoneCount; ++i)
    {
        // Takes a vertex from its bind-time world position into the bone's space and out again
        // with the bone's present matrix. If a bone was bound at x = 5 and now stands at x = 8, a
        // vertex bound at 6 goes to 1 and then to 9.
        if (m_Bones[i].object)
            D3DXMatrixMultiply(&m_Palette[i].m, &m_Bones[i].inverseBind, &m_Bones[i].object->GetWorldMatrix());
    }

    const D3DXMATRIX* palette = &m_Palette[0].m;
    for (const MeshRecord& record : m_Meshes)
    {
        Mesh* mesh = record.mesh;
        const std::shared_ptr<CManagedVertexBuffer>& buffer = mesh->GetManagedVertexBuffer();
        const uint32_t count = record.GetVertexCount();
        // A 64-byte record writes position, normal and one set, 32 bytes; an 80-byte record adds
        // 16 more, 48 in all. A mesh still in a plain two-set layout has 40-byte vertices and is
        // passed over.
        const uint32_t vertexSize = mesh->GetVertexSize();
        // The output layout must hold what the blend writes.
        if (!buffer || vertexSize < (record.stride == 80 ? 48u : 32u) ||
            buffer->GetSize() < static_cast<size_t>(count) * vertexSize)
            continue;
        uint8_t* data = static_cast<uint8_t*>(buffer->GetData(true));
        if (!data)
            continue;
        const uint8_t* source = reinterpret_cast<const uint8_t*>(record.source.data());
        const std::shared_ptr<CManagedVertexBuffer>& tangentBuffer = mesh->GetCurrentTangentBuffer();
        if (!record.tangents.empty() && tangentBuffer &&
            tangentBuffer->GetSize() >= static_cast<size_t>(count) * kTangentRecordSize)
        {
            SkinVerticesWithTangents(count, source, record.stride, data, vertexSize, palette, record.tangents.data(),
                                     static_cast<uint8_t*>(tangentBuffer->GetData(true)));
        }
        else
        {
            SkinVertices(count, source, record.stride, data, vertexSize, palette);
        }
    }
}

// ---------------------------------------------------------------------------
// The per-vertex arithmetic

namespace
{
// A blended matrix by rows: r0 to r2 carry rotation and scale, r3 the translation. SkinOne hands
// it back so that the tangents of the same vertex can use it without a second blend.
struct BlendRows
{
    __m128 r0, r1, r2, r3;
};

// The weighted sum of the palette rows of the record's influences. A record
// without any bone keeps its bind-time place (identity rows).
inline BlendRows Blend(const uint8_t* record, const D3DXMATRIX* palette)
{
    BlendRows rows;
    uint32_t count;
    // The offsets used here, weights at 32, count at 56 and index bytes at 60, repeat the layout
    // of SourceRecord; a change there must be carried over by hand.
    std::memcpy(&count, record + 56, 4);
    const uint8_t* bones = record + 60;
    if (count == 0)
    {
        rows.r0 = _mm_setr_ps(1, 0, 0, 0);
        rows.r1 = _mm_setr_ps(0, 1, 0, 0);
        rows.r2 = _mm_setr_ps(0, 0, 1, 0);
        rows.r3 = _mm_setr_ps(0, 0, 0, 1);
        return rows;
    }
    rows.r0 = rows.r1 = rows.r2 = rows.r3 = _mm_setzero_ps();
    const float* weights = reinterpret_cast<const float*>(record + 32);
    // Besides the count, the loop is held to the four slots a record has, and an index outside the
    // palette adds nothing.
    for (uint32_t j = 0; j < count && j < 4; ++j)
    {
        if (bones[j] >= SkeletalAnimationModifierSSE::kMaxBones)
            continue;
        const float* m = &palette[bones[j]]._11;
        const __m128 w = _mm_set1_ps(weights[j]);
        // Each row is the weighted sum of the bones' rows. Weights 0.75 and 0.25 on two bones
        // translated to x = 4 and x = 8 give r3 = (5, 0, 0, 1).
        rows.r0 = _mm_add_ps(rows.r0, _mm_mul_ps(w, _mm_loadu_ps(m)));
        rows.r1 = _mm_add_ps(rows.r1, _mm_mul_ps(w, _mm_loadu_ps(m + 4)));
        rows.r2 = _mm_add_ps(rows.r2, _mm_mul_ps(w, _mm_loadu_ps(m + 8)));
        rows.r3 = _mm_add_ps(rows.r3, _mm_mul_ps(w, _mm_loadu_ps(m + 12)));
    }
    return rows;
}

// Multiplies a row vector by the first three rows and leaves the translation out, which is what
// directions need; for positions SkinOne adds r3 itself.
inline __m128 Transform3(const float* v, const BlendRows& rows)
{
    __m128 r = _mm_mul_ps(_mm_set1_ps(v[0]), rows.r0);
    r = _mm_add_ps(r, _mm_mul_ps(_mm_set1_ps(v[1]), rows.r1));
    return _mm_add_ps(r, _mm_mul_ps(_mm_set1_ps(v[2]), rows.r2));
}

inline void SkinOne(const uint8_t* record, uint32_t stride, uint8_t* out, const D3DXMATRIX* palette,
                    BlendRows& rows)
{
    rows = Blend(record, palette);
    const float* position = reinterpret_cast<const float*>(record);
    __m128 p = _mm_add_ps(Transform3(position, rows), _mm_mul_ps(_mm_set1_ps(position[3]), rows.r3));
    // The fourth component of R3 is the weight sum.
    p = _mm_div_ps(p, _mm_shuffle_ps(rows.r3, rows.r3, _MM_SHUFFLE(3, 3, 3, 3)));
    const __m128 n = Transform3(reinterpret_cast<const float*>(record + 16), rows);
    // _mm_store_ps needs a 16-byte aligned target, which an address inside the vertex buffer need
    // not be. Going through this array also lets exactly 12 bytes of each vector be written,
    // without spilling into the next field.
    alignas(16) float values[8];
    _mm_store_ps(values, p);
    _mm_store_ps(values + 4, n);
    std::memcpy(out, values, 12);
    std::memcpy(out + 12, values + 4, 12);
    std::memcpy(out + 24, record + 48, 8);
    if (stride == 80)
        std::memcpy(out + 32, record + 64, 16);
}
} // namespace

void SkeletalAnimationModifierSSE::SkinVertices(uint32_t count, const uint8_t* source, uint32_t stride,
                                                uint8_t* out, uint32_t vertexSize, const D3DXMATRIX* palette)
{
    BlendRows rows;
    for (uint32_t v = 0; v < count; ++v, source += stride, out += vertexSize)
    {
        // The next record is fetched ahead of use, except after the last vertex, where there is
        // none. The non-temporal hint suits data that is read once per blend.
        if (v + 1 < count)
            _mm_prefetch(reinterpret_cast<const char*>(source + stride), _MM_HINT_NTA);
        SkinOne(source, stride, out, palette, rows);
    }
}

void SkeletalAnimationModifierSSE::SkinVerticesWithTangents(uint32_t count, const uint8_t* source,
                                                            uint32_t stride, uint8_t* out, uint32_t vertexSize,
                                                            const D3DXMATRIX* palette, const TangentSource* tangents,
                                                            uint8_t* tangentsOut)
{
    BlendRows rows;
    for (uint32_t v = 0; v < count; ++v, source += stride, out += vertexSize, tangentsOut += kTangentRecordSize)
    {
        if (v + 1 < count)
            _mm_prefetch(reinterpret_cast<const char*>(source + stride), _MM_HINT_NTA);
        // Must run before the tangent lines below, since it fills the rows they use.
        SkinOne(source, stride, out, palette, rows);
        const __m128 t = Transform3(tangents[v].tangent, rows);
        const __m128 b = Transform3(tangents[v].binormal, rows);
        // Unaligned stores, because the locked buffer's address and its 32-byte steps give no
        // promise of 16-byte alignment.
        _mm_storeu_ps(reinterpret_cast<float*>(tangentsOut), t);
        _mm_storeu_ps(reinterpret_cast<float*>(tangentsOut + 16), b);
    }
}
