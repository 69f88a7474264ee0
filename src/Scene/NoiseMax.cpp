// Vertex noise and vertex jitter: both rewrite the positions in the meshes'
// system-memory vertex copies, which the pools upload again at the next draw.
#include "Engine/Scene/Noise.h"

#include "Engine/Scene/Camera.h"
#include "Engine/Scene/GeomObject.h"
#include "Engine/Utils/MathUtil.h"
#include "Engine/Scene/Mesh.h"
#include "Engine/Scene/PerlinNoise.h"

#include <algorithm>
#include <cmath>

namespace
{
// Start value for the searches for the largest distance: the first vertex replaces it, and a mesh
// without vertices keeps it, which the "largest > 0" tests catch.
const float kLowest = -3.4028235e38f;

// Pointers to the position (the first three floats) of every vertex of the
// mesh's pooled vertex copy, as many as the copy really holds.
std::vector<float*> CollectPositions(Mesh& mesh, const std::shared_ptr<CManagedVertexBuffer>& buffer)
{
    std::vector<float*> positions;
    const uint32_t stride = mesh.GetVertexSize();
    // Without a buffer, or with vertices too small for three floats, the list stays empty and the
    // callers' loops do nothing.
    if (!buffer || stride < 3 * sizeof(float))
        return positions;
    // The smaller count wins, so no pointer runs past the copy: 320 bytes at a stride of 32 allow
    // 10 vertices, even if the mesh names more.
    const uint32_t count = std::min<uint32_t>(mesh.GetFullVertexCount(), buffer->GetSize() / stride);
    uint8_t* data = static_cast<uint8_t*>(buffer->GetData(false));
    positions.reserve(count);
    for (uint32_t v = 0; v < count; ++v)
        positions.push_back(reinterpret_cast<float*>(data + static_cast<size_t>(v) * stride));
    // The pointers lead straight into the buffer's memory, so the callers store the buffer beside
    // them.
    return positions;
}

// Zero counts as positive. The jitter relies on this for its first step, when the target is still
// 0.
float Sign(float v)
{
    return v < 0 ? -1.0f : 1.0f;
}

// The jitter's clock, shared by every jitter of the program.
CTimer* JitterClock()
{
    // Created on the first call and kept until the program ends.
    static CLocalTimer* clock = new CLocalTimer(1.0f, 0.0, GetGlobalTimer());
    return clock;
}
} // namespace

// --- MaxNoiseModifier ------------------------------------------------------------------

MaxNoiseModifier::MaxNoiseModifier() : m_Clock(1.0f, 0.0, GetGlobalTimer()) {}

// Scale, speed and strength are read afresh by Apply and need no rebuild. The falloff decides the
// weights stored in the records, so changing it clears m_Built.
void MaxNoiseModifier::SetParameters(float scale, float speed, float phaseOffset, const D3DXVECTOR3& strength,
                                     bool distanceFalloff)
{
    if (phaseOffset != m_PhaseOffset || distanceFalloff != m_DistanceFalloff)
        m_Built = false;
    m_Scale = scale;
    m_Speed = speed;
    m_PhaseOffset = phaseOffset;
    m_Strength = strength;
    m_DistanceFalloff = distanceFalloff;
}

void MaxNoiseModifier::SetPhase(float phaseOffset)
{
    m_PhaseOffset = phaseOffset;
    m_Built = false;
}

void MaxNoiseModifier::SetFalloff(bool distanceFalloff)
{
    m_DistanceFalloff = distanceFalloff;
    m_Built = false;
}

// Full strength up to fadeNear, none from fadeFar on. With 10 and 30, an object at distance 15
// gets (30 - 15) / 20 = 0.75.
void MaxNoiseModifier::SetCameraFade(bool on, float fadeNear, float fadeFar)
{
    m_CameraFade = on;
    m_FadeNear = fadeNear;
    m_FadeFar = fadeFar;
}

// Apply adds speed times velocity once per run that gets past its early returns; the frame time
// does not enter.
void MaxNoiseModifier::SetDrift(const D3DXVECTOR3& velocity, float speed)
{
    m_DriftVelocity = velocity;
    m_DriftSpeed = speed;
}

void MaxNoiseModifier::Rebuild(Object& object)
{
    // The cast relies on the type check at the top of Apply, which is the caller.
    GeomObject& geom = static_cast<GeomObject&>(object);
    m_Built = true;
    m_Records.clear();
    // The pointers are gathered once; a later rebuild renews the records alone.
    if (!m_PointersCollected)
    {
        // The vertices are rewritten every frame from now on.
        m_PointersCollected = true;
        const unsigned meshCount = geom.GetNumMeshes();
        m_Vertices.assign(meshCount, std::vector<float*>());
        m_Buffers.assign(meshCount, nullptr);
        for (unsigned i = 0; i < meshCount; ++i)
        {
            Mesh* mesh = geom.GetMesh(i);
            // A skipped mesh keeps a null buffer and an empty list, so the indices still match the
            // mesh numbers. Apply passes over null buffers.
            if (!mesh || !mesh->GetManagedVertexBuffer())
                continue;
            mesh->SetBufferUsage(mesh->GetManagedVertexBuffer()->GetUsage() | D3DUSAGE_DYNAMIC);
            // Asked for again after the usage change, so that the pointers belong to the buffer
            // the mesh holds from then on.
            m_Buffers[i] = mesh->GetManagedVertexBuffer();
            m_Vertices[i] = CollectPositions(*mesh, m_Buffers[i]);
        }
    }

    m_Records.resize(m_Vertices.size());
    for (size_t i = 0; i < m_Vertices.size(); ++i)
    {
        std::vector<VertexRecord>& records = m_Records[i];
        records.reserve(m_Vertices[i].size());
        float largest = kLowest;
        for (const float* p : m_Vertices[i])
        {
            // The position found in the vertex copy now becomes the base that Apply displaces.
            VertexRecord record = {p[0], p[1], p[2], 0, 1.0f};
            if (m_DistanceFalloff)
            {
                record.distance = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
                largest = std::max(largest, record.distance);
            }
            records.push_back(record);
        }
        if (!m_DistanceFalloff)
            continue;
        for (VertexRecord& record : records)
        {
            // A mesh whose vertices all sit on the origin has nothing to scale by.
            const float ratio = largest > 0 ? record.distance / largest : 0.0f;
            // Squaring keeps the middle calm: with the farthest vertex at 10, one at distance 5
            // has ratio 0.5 and weight 0.25.
            record.weight = ratio * ratio;
        }
    }
}

void MaxNoiseModifier::Apply(Object& object)
{
    if (object.GetType() != Object::TypeGeomObject)
        return;
    if (!m_Built)
        Rebuild(object);

    const float t = static_cast<float>(m_Clock.GetTime());
    // The clock has not moved, as on a second call in the same frame: the vertices keep their last
    // values and the phase does not advance.
    if (std::fabs(m_LastTime - t) < kFloatEpsilon)
        return;
    // Summed up frame by frame, so a new speed changes the pace from here on without a jump in the
    // phase.
    m_Phase += static_cast<float>(m_Clock.GetFrameTime()) * m_Speed;
    m_LastTime = t;

    float fade = 1.0f;
    if (m_CameraFade)
    {
        Camera* camera = GetNoiseModifierCamera();
        if (!camera)
            return;
        const D3DXVECTOR3 offset = *object.GetWorldPosition() - *camera->GetWorldPosition();
        const float d = D3DXVec3Length(&offset);
        // At fadeFar and beyond, the return leaves the vertices as last written. Equal near and
        // far values cannot reach the division, since d would have to be both above and below
        // them.
        if (d > m_FadeNear)
        {
            if (d < m_FadeFar)
                fade = (m_FadeFar - d) / (m_FadeFar - m_FadeNear);
            else
                return;
        }
    }

    m_NoiseOffset += m_DriftSpeed * m_DriftVelocity;

    const float phase = m_Phase + m_PhaseOffset;
    for (size_t i = 0; i < m_Vertices.size(); ++i)
    {
        if (!m_Buffers[i])
            continue;
        m_Buffers[i]->GetData(true); // upload again at the next draw
        const std::vector<VertexRecord>& records = m_Records[i];
        const std::vector<float*>& positions = m_Vertices[i];
        for (size_t v = 0; v < records.size(); ++v)
        {
            // Displacement starts from the recorded position and not from the current one, so it
            // does not pile up over the frames.
            const VertexRecord& r = records[v];
            const float k = (m_DistanceFalloff ? r.weight : 1.0f) * fade;
            const float x = m_Scale * r.x + m_NoiseOffset.x;
            const float y = m_Scale * r.y + m_NoiseOffset.y;
            const float z = m_Scale * r.z + m_NoiseOffset.z;
            float* p = positions[v];
            p[0] = PerlinNoise(y, z, phase) * m_Strength.x * k + r.x;
            p[1] = PerlinNoise(x, z, phase) * m_Strength.y * k + r.y;
            p[2] = PerlinNoise(x, y, phase) * m_Strength.z * k + r.z;
        }
    }
}

// --- Vertex jitter ---------------------------------------------------------------------

VertexJitterParameters::VertexJitterParameters(float highX, float highY, float highZ, float slow, float fast)
{
    // The three axes share one speed range, and the extents run from 0 to the given height. A
    // height of 0 or less switches its axis off.
    const float highs[3] = {highX, highY, highZ};
    for (int axis = 0; axis < 3; ++axis)
    {
        enabled[axis] = highs[axis] > 0;
        lowExtent[axis] = 0;
        highExtent[axis] = highs[axis];
        lowSpeed[axis] = slow;
        highSpeed[axis] = fast;
    }
}

void VertexJitter::Apply(Object& object)
{
    if (object.GetType() != Object::TypeGeomObject)
        return;
    GeomObject& geom = static_cast<GeomObject&>(object);

    // The first call records the rest positions and weights: the distance from centre divided by
    // the mesh's largest, so 1 for the farthest vertex.
    if (!m_Started)
    {
        m_Started = true;
        const D3DXMATRIX& local = object.GetLocalMatrix();
        const D3DXVECTOR3 centre(local._41, local._42, local._43);
        const unsigned meshCount = geom.GetNumMeshes();
        m_Vertices.assign(meshCount, std::vector<VertexState>());
        m_Buffers.assign(meshCount, nullptr);
        for (unsigned i = 0; i < meshCount; ++i)
        {
            Mesh* mesh = geom.GetMesh(i);
            if (!mesh || !mesh->GetManagedVertexBuffer())
                continue;
            m_Buffers[i] = mesh->GetManagedVertexBuffer();
            float largest = kLowest;
            for (float* p : CollectPositions(*mesh, m_Buffers[i]))
            {
                // Target 0, last time 0 and speed 1 make the first step overshoot: at 16 ms the
                // coordinate is 16 past its goal, gets set back to rest, and a real target is
                // drawn.
                VertexState state = {p, {p[0], p[1], p[2]}, 0, {0, 0, 0}, {0, 0, 0}, {1.0f, 1.0f, 1.0f}};
                const D3DXVECTOR3 offset = D3DXVECTOR3(p[0], p[1], p[2]) - centre;
                state.weight = D3DXVec3Length(&offset); // the distance until all are known
                largest = std::max(largest, state.weight);
                m_Vertices[i].push_back(state);
            }
            for (VertexState& state : m_Vertices[i])
                state.weight = largest > 0 ? state.weight / largest : 0.0f;
        }
    }

    // Whole milliseconds, so the speeds are distances per millisecond.
    const int ms = static_cast<int>(JitterClock()->GetTime() * 1000.0);
    for (size_t i = 0; i < m_Vertices.size(); ++i)
    {
        if (!m_Buffers[i])
            continue;
        m_Buffers[i]->GetData(true);
        for (VertexState& state : m_Vertices[i])
        {
            for (int axis = 0; axis < 3; ++axis)
            {
                if (!m_Parameters.enabled[axis])
                    continue;
                float& coordinate = state.position[axis];
                float& target = state.target[axis];
                coordinate += static_cast<float>(ms - state.lastMs[axis]) * Sign(target) * state.speed[axis];
                state.lastMs[axis] = ms;
                const float goal = state.rest[axis] + target;
                // The goal is still ahead while both signs agree. With rest 5 and target 2 the
                // goal is 7; at 7.3 the difference is -0.3, so the vertex has passed it.
                if (Sign(goal - coordinate) == Sign(target))
                    continue;
                // Passed the target: stop there and head the other way.
                coordinate = goal;
                const float direction = target < 0 ? 1.0f : -1.0f;
                const float low = m_Parameters.lowExtent[axis], high = m_Parameters.highExtent[axis];
                // The new target lies on the other side of the rest position. A vertex of weight 0
                // gets target 0 and speed 0 and stays at rest.
                target = (RandomFloat(0, 1) * (high - low) + low) * direction * state.weight;
                const float slow = m_Parameters.lowSpeed[axis], fast = m_Parameters.highSpeed[axis];
                // Scaled by the same weight as the target, so vertices near the centre move less
                // far but not more hurriedly.
                state.speed[axis] = (RandomFloat(0, 1) * (fast - slow) + slow) * state.weight;
            }
        }
    }
}
