// Mesh drawing: the pass loop over the material's effect, the per-mesh frustum
// and occluder tests, ray tests and the debug display.
#include "Engine/Scene/Mesh.h"

#include "Engine/Scene/Camera.h"
#include "Engine/Graphics/DebugInfo.h"
#include "Engine/Graphics/DeviceManager.h"
#include "Engine/Graphics/DeviceStateDump.h"
#include "Engine/Effects/Effect.h"
#include "Engine/Scene/Frustum.h"
#include "Engine/Scene/GeomObject.h"
#include "Engine/Utils/FormatString.h"
#include "Engine/Utils/Log.h"
#include "Engine/Utils/MathUtil.h"
#include "Engine/Effects/Material.h"
#include "Engine/Scene/Occluder.h"

#include <cfloat>
#include <cmath>
#include <cstring>

namespace
{
// Draws a mesh once per material pass and answers whether its box is in view, whether an occluder
// hides it and where a ray meets its triangles. Each pass saves state, binds streams, lets the
// material set up its effect, applies the mesh's own cull mode and then draws. The two box tests
// share one plane helper but read it in opposite ways: a single plane can reject a box from view,
// while hiding it takes all five planes of one volume. The occlusion test reads the world
// transform from the device, so that must be set beforehand.
const UINT kTangentStride = 32;

// Box corners under the world transform of the last occlusion test.
D3DXVECTOR3 s_OccluderCorners[8];

// True when no corner has a positive plane value, so a corner exactly on the plane counts as
// outside. With a count of zero the loop finds nothing to object to and the result is true.
bool CornersOutsidePlane(const D3DXVECTOR3* corners, size_t count, const D3DXPLANE& plane)
{
    for (size_t i = 0; i < count; ++i)
    {
        // A NaN value counts as outside.
        if (PlaneValue(plane, corners[i]) > 0)
            return false;
    }
    return true;
}
} // namespace

// --- Drawing ---------------------------------------------------------------------

void Mesh::Render(IDirect3DDevice9* device)
{
    CDeviceManager* dm = CDeviceManager::Instance();
    if (!device || !m_VertexBuffer || !m_IndexBuffer)
        return;

    // Without a material (or with its use switched off) one pass draws with
    // whatever state is current.
    Material* material = m_UseMaterial ? m_Material : nullptr;
    int passCount = 1;
    if (material)
    {
        // The effect is brought up to date before the pass count and technique are read, so that
        // both describe the updated effect.
        if (material->IsDirty())
            material->UpdateEffect();
        passCount = material->GetPassCount();
        if (passCount < 0)
            return;
        Technique* technique = material->GetTechnique();
        // The name comparison runs just when the technique pointer changes; other draws reuse the
        // stored m_OmniPass.
        if (technique && technique != m_LastTechnique)
        {
            m_LastTechnique = technique;
            m_OmniPass = technique->GetName() == "OmniPass";
        }
    }
    // The vertex set is chosen before any buffer is bound below. It is also chosen for a pass
    // count of zero, but not for a negative one, which has already returned.
    SelectVertexSet(m_WeldedNormals && m_OmniPass);
    if (passCount <= 0)
        return;

    for (int pass = 0; pass < passCount; ++pass)
    {
        // Nothing between this push and the pop at the end of the loop leaves the pass early. Keep
        // it so, or the state stack becomes unbalanced.
        dm->PushStates();

        // Streams a pass does not use are cleared so that a tangent or bone
        // stream of the previous mesh never reaches this draw.
        UINT nextStream = 1;
        // This asks m_Material rather than the local pointer, so the tangent stream is bound even
        // while m_UseMaterial is off.
        if (m_Material && m_Material->NeedsTangents())
        {
            if (!GetCurrentTangentBuffer())
                PrepareTangents();
            const std::shared_ptr<CManagedVertexBuffer>& tangents = GetCurrentTangentBuffer();
            if (tangents)
                device->SetStreamSource(1, tangents->GetBuffer(), tangents->GetOffset(), kTangentStride);
            else
                device->SetStreamSource(1, nullptr, 0, kTangentStride);
            // Stream 1 stays reserved for tangents even when no buffer could be made, so bone data
            // starts at stream 2 for such a material and at stream 1 otherwise.
            nextStream = 2;
        }
        else
        {
            device->SetStreamSource(1, nullptr, 0, 0);
        }
        if (m_HardwareSkinning && m_BoneInfoBuffer)
            nextStream = UploadBoneMatrices(device, nextStream);
        else
            device->SetStreamSource(nextStream, nullptr, 0, 0);

        if (m_FixedFunctionVertices)
        {
            // Fixed-function setup comes before the material's pass, which can then still install
            // a vertex shader of its own.
            device->SetFVF(m_FVF);
            device->SetVertexShader(nullptr);
        }

        // The material's pass: its colours, alpha reference and cull mode,
        // its variables and the effect pass (nothing without a chosen effect;
        // an effect that asks to be chosen again is re-marked there).
        if (material)
        {
            // Checked again in each pass because the effect can be marked for renewal during the
            // loop. The number of passes was fixed before the loop and does not follow such an
            // update.
            if (material->IsDirty())
                material->UpdateEffect();
            material->BeginPass(device, pass);
        }

        // Zero means the mesh has no cull mode of its own; Direct3D's cull values start at 1.
        // Placed after BeginPass so that the mesh's choice wins over the material's.
        if (m_CullMode != 0 && dm->GetRenderState(D3DRS_CULLMODE) != static_cast<DWORD>(m_CullMode))
            dm->SetRenderState(D3DRS_CULLMODE, m_CullMode);

        // The dump runs after the pass state is set but before the indices and stream 0 are bound.
        // An owner called Door, mesh 2, pass 0 gives the folder Door_Mesh02_Pass00.
        if (m_DumpPasses)
        {
            const std::string owner = GetMeshOwnerName(m_Owner);
            LogPrintf(g_Log, "Out render information %u mesh of %s object\n", m_IndexInOwner, owner.c_str());
            const std::string folder =
                FormatString("%s_Mesh%02u_Pass%02u", owner.c_str(), m_IndexInOwner, (unsigned)pass);
            DumpDeviceState(folder);
            WriteInfo(folder.c_str());
        }

        device->SetIndices(m_IndexBuffer->GetBuffer());
        device->SetStreamSource(0, m_VertexBuffer->GetBuffer(), m_VertexBuffer->GetOffset(), m_VertexSize);
        const UINT startIndex = m_IndexBuffer->GetStartElement();
        // When the clip plane update reports true, a single triangle is drawn first and the update
        // is repeated before the full draw. That extra triangle is not counted in the statistics.
        if (dm->UpdateClipPlane())
        {
            device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, m_VertexCount, startIndex, 1);
            dm->UpdateClipPlane();
        }
        device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, m_VertexCount, startIndex, m_FaceCount);
        AddDrawStatistics(m_FaceCount, 1);

        dm->PopStates();
    }
}

// --- Frustum and occluder tests ------------------------------------------------------

bool Mesh::IsInsidePlanes(const D3DXPLANE* planes, const D3DXMATRIX& world) const
{
    // A mesh without a box must be answered here: with zero corners the plane helper would return
    // true and the mesh would be culled.
    if (m_BoxCorners.empty())
        return true;
    D3DXVECTOR3 corners[8];
    const size_t count = std::min<size_t>(m_BoxCorners.size(), 8);
    for (size_t i = 0; i < count; ++i)
        D3DXVec3TransformCoord(&corners[i], &m_BoxCorners[i], &world);
    // Outside when every corner lies on or behind one plane.
    for (int p = 0; p < Camera::PlaneCount; ++p)
    {
        // The test is conservative. A box beyond a corner of the frustum may not lie wholly behind
        // any one plane, and it is then still reported as inside.
        if (CornersOutsidePlane(corners, count, planes[p]))
            return false;
    }
    return true;
}

bool Mesh::IsVisible(bool update)
{
    // Without an update the caller gets the last computed answer, whatever the camera has done
    // since.
    if (!update)
        return m_CachedVisible;
    const D3DXPLANE* planes = Camera::GetCurrentFrustumPlanes();
    const D3DMATRIX* world = CDeviceManager::Instance()->GetTransform(D3DTS_WORLD);
    if (!planes || !world)
        return m_CachedVisible;
    // The cached answer holds while the frustum planes and the device's world matrix are bitwise
    // unchanged.
    if (m_VisibilityCached && std::memcmp(planes, m_CachedPlanes, sizeof(m_CachedPlanes)) == 0 &&
        std::memcmp(world, &m_CachedMatrix, sizeof(m_CachedMatrix)) == 0)
        return m_CachedVisible;

    std::memcpy(m_CachedPlanes, planes, sizeof(m_CachedPlanes));
    m_CachedMatrix = D3DXMATRIX(*world);
    m_VisibilityCached = true;
    // The box is tested under the owner's matrix when there is an owner. The device matrix is the
    // cache key and otherwise the fallback.
    const D3DXMATRIX ownerWorld = m_Owner ? m_Owner->GetWorldMatrix() : m_CachedMatrix;
    m_CachedVisible = IsInsidePlanes(m_CachedPlanes, ownerWorld);
    return m_CachedVisible;
}

bool Mesh::IsVisible()
{
    // Dropping the cache flag forces a new test even if planes and matrix are unchanged. If either
    // is unavailable, the previous answer is still returned.
    m_VisibilityCached = false;
    return IsVisible(true);
}

bool Mesh::IsOccluded(IDirect3DDevice9* device)
{
    // Cleared first, so that every early return leaves the member in step with the returned false.
    m_Occluded = false;
    if (!m_Occluders || (m_Owner && !m_Owner->IsOccludable()) || !device)
        return false;
    const std::vector<COccluderManager::OccluderVolume>& volumes = m_Occluders->GetVolumes();
    if (volumes.empty())
        return false;

    D3DXMATRIX world;
    if (FAILED(device->GetTransform(D3DTS_WORLD, &world)))
        return false;
    const size_t count = std::min<size_t>(m_BoxCorners.size(), 8);
    // The corners go into one array shared by all meshes, so each test that gets this far
    // overwrites those of the one before, and two tests must not run at the same time.
    for (size_t i = 0; i < count; ++i)
        D3DXVec3TransformCoord(&s_OccluderCorners[i], &m_BoxCorners[i], &world);

    for (const COccluderManager::OccluderVolume& volume : volumes)
    {
        // One volume must hold the whole box. The plane loop stops at the first plane with a
        // corner in front of it, and two volumes that each cover half the box do not add up to a
        // hit.
        bool inside = true;
        for (int p = 0; p < 5 && inside; ++p)
            inside = CornersOutsidePlane(s_OccluderCorners, count, volume.planes[p]);
        if (inside)
        {
            m_Occluded = true;
            break;
        }
    }
    return m_Occluded;
}

// --- Ray tests ---------------------------------------------------------------------------

bool Mesh::IntersectRay(D3DXVECTOR3* out, uint32_t* face, const D3DXVECTOR3& origin, const D3DXVECTOR3& direction,
                        const D3DXMATRIX& world)
{
    // The outputs are written on a hit and left untouched otherwise. The position is read from the
    // first twelve bytes of a vertex, hence the size check.
    if (!m_VertexBuffer || m_VertexSize < sizeof(D3DXVECTOR3))
        return false;
    // Positions come from the buffer, which holds blended or skinned vertices.
    const uint8_t* vertices = static_cast<const uint8_t*>(m_VertexBuffer->GetData(false));
    // Indices are checked against the vertices that really fit in the buffer, not just against the
    // stated count.
    const uint32_t available = std::min<uint32_t>(m_VertexCount, m_VertexBuffer->GetSize() / m_VertexSize);
    const IndexData& indices = *m_IndexData;

    auto position = [&](uint16_t index)
    {
        D3DXVECTOR3 local, transformed;
        // The vertex is copied out of raw bytes, so the stride need not suit float alignment. The
        // transform then brings it into the space in which the ray must be given.
        std::memcpy(&local, vertices + static_cast<size_t>(index) * m_VertexSize, sizeof(local));
        D3DXVec3TransformCoord(&transformed, &local, &world);
        return transformed;
    };

    bool found = false;
    float best = FLT_MAX;
    D3DXVECTOR3 bestPoint;
    uint32_t bestFace = 0;
    const uint32_t faces = std::min<uint32_t>(m_FaceCount, static_cast<uint32_t>(indices.size() / 3));
    for (uint32_t f = 0; f < faces; ++f)
    {
        const uint16_t i0 = indices[f * 3], i1 = indices[f * 3 + 1], i2 = indices[f * 3 + 2];
        if (i0 >= available || i1 >= available || i2 >= available)
            continue;
        const D3DXVECTOR3 a = position(i0), b = position(i1), c = position(i2);
        const D3DXVECTOR3 e1 = b - a, e2 = c - a;
        D3DXVECTOR3 p, q;
        // Solves for the hit in barycentric form. For a (0,0,0), b (1,0,0), c (0,1,0), origin
        // (0.25,0.25,-1) and direction (0,0,1), det is -1, u and v are 0.25 and t is 1, so the hit
        // is (0.25,0.25,0). Both signs of det pass, so triangles are hit from either side; near
        // zero the ray runs parallel to the triangle.
        D3DXVec3Cross(&p, &direction, &e2);
        const float det = D3DXVec3Dot(&e1, &p);
        if (std::fabs(det) < kFloatEpsilon)
            continue;
        const D3DXVECTOR3 s = origin - a;
        const float u = D3DXVec3Dot(&s, &p) / det;
        if (u < 0 || u > 1)
            continue;
        D3DXVec3Cross(&q, &s, &e1);
        const float v = D3DXVec3Dot(&direction, &q) / det;
        if (v < 0 || u + v > 1)
            continue;
        // The sign of t is not tested: the whole line counts.
        const float t = D3DXVec3Dot(&e2, &q) / det;
        const D3DXVECTOR3 hit = origin + direction * t;
        const D3DXVECTOR3 offset = hit - origin;
        // Measured as a length, so the direction need not be normalised. A hit at t = -1 beats one
        // at t = 3.
        const float distance = D3DXVec3Length(&offset);
        // The strict comparison keeps the lower face number when two faces are equally far, as on
        // a shared edge.
        if (distance < best)
        {
            best = distance;
            bestPoint = hit;
            bestFace = f;
            found = true;
        }
    }
    if (found)
    {
        *out = bestPoint;
        if (face)
            *face = bestFace;
    }
    return found;
}

bool Mesh::IntersectRay(D3DXVECTOR3* out, const D3DXVECTOR3& origin, const D3DXVECTOR3& direction,
                        const D3DXMATRIX& world)
{
    return IntersectRay(out, nullptr, origin, direction, world);
}

// --- Debug display --------------------------------------------------------------------------

void Mesh::DrawDebug()
{
    CDeviceManager* dm = CDeviceManager::Instance();
    IDirect3DDevice9* device = dm->GetDevice();
    if (!device || !m_VertexBuffer || !m_IndexBuffer || m_VertexSize == 0)
        return;

    dm->PushStates();
    device->SetIndices(m_IndexBuffer->GetBuffer());
    // The stream starts at byte 0 here and the buffer offset goes into the draw as a base vertex,
    // so the offset must be a multiple of the vertex size: 640 bytes at size 32 gives base vertex
    // 20.
    device->SetStreamSource(0, m_VertexBuffer->GetBuffer(), 0, m_VertexSize);
    device->SetFVF(m_FVF);
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    dm->SetRenderState(D3DRS_FILLMODE, D3DFILL_WIREFRAME);
    dm->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
    dm->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFFFFFFFF);
    // Colour and alpha both come from the texture factor, which makes the wireframe opaque white
    // whatever textures are bound. Disabling stage 1 ends the blending chain.
    dm->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dm->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
    dm->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    dm->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
    dm->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    dm->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, static_cast<INT>(m_VertexBuffer->GetOffset() / m_VertexSize), 0,
                                 m_VertexCount, m_IndexBuffer->GetStartElement(), m_FaceCount);
    AddDrawStatistics(m_FaceCount, 0);

    const uint8_t* vertices = static_cast<const uint8_t*>(m_VertexBuffer->GetData(false));
    const uint32_t available =
        m_VertexSize ? std::min<uint32_t>(m_VertexCount, m_VertexBuffer->GetSize() / m_VertexSize) : 0;
    // The lines need a position and a normal at the start of each vertex, six floats or 24 bytes.
    if (vertices && available && m_VertexSize >= 24)
    {
        D3DXMATRIX world, normalMatrix;
        if (m_Owner)
            world = m_Owner->GetWorldMatrix();
        else
            D3DXMatrixIdentity(&world);
        // Normals need the inverse transpose to stay perpendicular under uneven scaling. A matrix
        // that cannot be inverted falls back to identity, which leaves the directions in local
        // space.
        if (D3DXMatrixInverse(&normalMatrix, nullptr, &world))
            D3DXMatrixTranspose(&normalMatrix, &normalMatrix);
        else
            D3DXMatrixIdentity(&normalMatrix);

        const float length = GetDebugVectorLength();
        CDebugInfo* debug = CDebugInfo::Instance();
        const std::shared_ptr<CManagedVertexBuffer>& tangents = GetCurrentTangentBuffer();
        // The tangent buffer is used just when it covers every vertex drawn here; otherwise the
        // normals appear alone.
        const float* frames = tangents && tangents->GetSize() >= available * kTangentStride
                                  ? static_cast<const float*>(tangents->GetData(false))
                                  : nullptr;
        auto line = [&](const D3DXVECTOR3& from, const float* localDirection, const D3DXVECTOR4& colour)
        {
            D3DXVECTOR3 direction(localDirection[0], localDirection[1], localDirection[2]);
            // The result is not normalised again, so the owner's scale shows in the line length: a
            // uniform scale of 2 halves it.
            D3DXVec3TransformNormal(&direction, &direction, &normalMatrix);
            debug->AddLine(from, from + direction * length, colour);
        };
        for (uint32_t i = 0; i < available; ++i)
        {
            float record[6];
            std::memcpy(record, vertices + static_cast<size_t>(i) * m_VertexSize, sizeof(record));
            D3DXVECTOR3 position(record[0], record[1], record[2]);
            D3DXVec3TransformCoord(&position, &position, &world);
            line(position, record + 3, D3DXVECTOR4(1, 0, 0, 1));
            if (frames)
            {
                // A tangent record is eight floats, the stride of 32 bytes, with the second vector
                // four floats in. Normals are red, the first vector green and the second blue.
                line(position, frames + i * 8, D3DXVECTOR4(0, 1, 0, 1));
                line(position, frames + i * 8 + 4, D3DXVECTOR4(0, 0, 1, 1));
            }
        }
    }
    dm->PopStates();
}
