// GeomObject: construction from scene packs and clones, vertex animation,
// per-object render states and lights, boxes, picking and screen rectangles.
#include "Engine/Scene/GeomObject.h"

#include "Engine/Scene/Camera.h"
#include "Engine/Graphics/DXUtilDraw.h"
#include "Engine/Graphics/DebugInfo.h"
#include "Engine/Graphics/DeviceManager.h"
#include "Engine/Scene/Frustum.h"
#include "Engine/Scene/GeomObjectPart.h"
#include "Engine/Scene/GeometryHelpers.h"
#include "Engine/Scene/Light.h"
#include "Engine/Effects/Material.h"
#include "Engine/Scene/Mesh.h"
#include "Engine/Scene/Octree.h"
#include "Engine/Scene/Scene.h"
#include "Engine/Utils/MathUtil.h"
#include "Storage/Scene.pb.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <deque>

namespace
{
// The largest finite float. Boxes start inverted, with low at +kHuge and high at -kHuge, so the
// first real corner replaces both.
const float kHuge = 3.4028235e38f;
const float kTinyPositive = 1.17549435e-38f;

// RenderMesh sets this and does not reset it after the draw, so it names the last object that got
// that far. The destructor clears it.
GeomObject* s_pObjectBeingDrawn = nullptr;
float s_DebugAxisLength = 30.0f;

GeomObject* ToGeomObject(Object* object)
{
    return object && object->GetType() == Object::TypeGeomObject ? static_cast<GeomObject*>(object) : nullptr;
}

// With Direct3D's row vectors, rows 0 to 2 of a world matrix are the object's axes and row 3 is
// its position.
D3DXVECTOR3 Row(const D3DXMATRIX& m, int row)
{
    return D3DXVECTOR3(m.m[row][0], m.m[row][1], m.m[row][2]);
}

// The box around an object's own meshes under the matrix.
void MeshesBox(const GeomObject& object, const D3DXMATRIX& matrix, D3DXVECTOR3* low, D3DXVECTOR3* high)
{
    *low = D3DXVECTOR3(kHuge, kHuge, kHuge);
    *high = D3DXVECTOR3(-kHuge, -kHuge, -kHuge);
    for (unsigned i = 0; i < object.GetNumMeshes(); ++i)
    {
        D3DXVECTOR3 meshLow, meshHigh;
        object.GetMesh(i)->GetBoundingBoxMin(&meshLow, matrix);
        object.GetMesh(i)->GetBoundingBoxMax(&meshHigh, matrix);
        D3DXVec3Minimize(low, low, &meshLow);
        D3DXVec3Maximize(high, high, &meshHigh);
    }
}

// One corner of the world box around the meshes and, when recursive, the
// boxes of the child objects: the least or the greatest of every coordinate.
D3DXVECTOR3* WorldBoxCorner(GeomObject& object, D3DXVECTOR3* out, bool recursive, bool greatest)
{
    // Starting at the opposite extreme lets an object without meshes leave its parent's box
    // unchanged.
    const float start = greatest ? -kHuge : kHuge;
    *out = D3DXVECTOR3(start, start, start);
    auto take = [out, greatest](const D3DXVECTOR3& corner) {
        if (greatest)
            D3DXVec3Maximize(out, out, &corner);
        else
            D3DXVec3Minimize(out, out, &corner);
    };
    for (unsigned i = 0; i < object.GetNumMeshes(); ++i)
    {
        D3DXVECTOR3 corner;
        if (greatest)
            object.GetMesh(i)->GetBoundingBoxMax(&corner, object.GetWorldMatrix());
        else
            object.GetMesh(i)->GetBoundingBoxMin(&corner, object.GetWorldMatrix());
        take(corner);
    }
    if (recursive)
    {
        // A child of another type is passed over together with everything below it. The boxes of
        // the others are already in world space, so they can be joined directly.
        for (Object* child : object.GetChildren())
        {
            if (GeomObject* geom = ToGeomObject(child))
            {
                D3DXVECTOR3 corner;
                take(*WorldBoxCorner(*geom, &corner, true, greatest));
            }
        }
    }
    return out;
}
} // namespace

GeomObject* GetObjectBeingDrawn()
{
    return s_pObjectBeingDrawn;
}

std::string GetMeshOwnerName(const GeomObject* owner)
{
    return owner ? owner->GetName() : std::string();
}

// --- MeshAnimation -------------------------------------------------------------

MeshAnimation::MeshAnimation() : m_Clock(1.0f, GetGlobalTimer()->GetTime(), GetGlobalTimer()) {}

// Turns the clock's time into a pair of frames, frameIndex and the one after it, and the weight of
// the second. While nothing plays, only frameIndex is written, so callers must set blend and time
// beforehand.
void MeshAnimation::GetFrame(unsigned* frameIndex, float* blend, float* time)
{
    *frameIndex = 0;
    if (!m_Playing)
        return;

    const float c = static_cast<float>(m_Clock.GetTime());
    // With a duration of 2 and the clock at 5, r is 1 and two loops are complete. A loop count of
    // 2 would therefore end the animation here, while -1 lets it run without end.
    float r = std::fmod(c, m_Duration);
    if (m_LoopCount != -1 && std::floor(c / m_Duration) >= static_cast<float>(m_LoopCount))
    {
        // This call still delivers the closing pose, at the start or the end of the range. Later
        // calls leave at the m_Playing test above.
        m_Playing = false;
        r = m_ReturnToStart ? 0.0f : m_Duration;
    }
    const float t = r + m_Start;
    if (time)
        *time = t;

    unsigned index = 0;
    float factor = 0;
    const size_t n = m_FrameTimes.size();
    if (n >= 2)
    {
        const std::vector<float>& T = m_FrameTimes;
        // Equal first and last times make the guess infinite or NaN, which
        // no integer holds: it is truncated only where it fits, and any guess
        // outside (-1, n) means frame 0 as a negative or too large one does.
        const float guess = (t - T[0]) * static_cast<float>(n - 1) / (T[n - 1] - T[0]);
        const unsigned g = guess > -1.0f && guess < static_cast<float>(n)
                               ? static_cast<unsigned>(static_cast<int>(guess))
                               : static_cast<unsigned>(n);
        if (g >= n)
        {
            // Before the first frame or past the last: frame 0.
        }
        else if (g == n - 1)
        {
            // The last frame is given as the last pair with full weight on its second frame, so
            // frameIndex + 1 still names a frame. UpdateAnimation reads both.
            index = static_cast<unsigned>(n - 2);
            factor = 1.0f;
        }
        else
        {
            // The guess assumes evenly spaced frames, and the search corrects it in one direction.
            // With times 0, 1, 5, 6 and t = 2 the guess is 1, and the pair from 1 to 5 fits at
            // once with factor 0.25.
            int k = static_cast<int>(g);
            const int step = T[k] <= t ? 1 : -1;
            // If the guessed frame lies after t, the pair has to begin earlier. With times 0, 4,
            // 5, 6 and t = 3 the guess is 1, so the search starts at 0 and finds factor 0.75.
            if (T[k] > t)
                --k;
            while (k >= 0 && k < static_cast<int>(n) - 1)
            {
                if (T[k] <= t && t <= T[k + 1])
                {
                    index = static_cast<unsigned>(k);
                    // Two frames at one time: the earlier one, unblended.
                    const float span = T[k + 1] - T[k];
                    factor = span > 0.0f ? (t - T[k]) / span : 0.0f;
                    break;
                }
                // If the search leaves the list without a match, frame 0 with factor 0 stays in
                // place. The frame times have to ascend for the search to work.
                k += step;
            }
        }
    }
    *frameIndex = index;
    if (blend)
        *blend = factor;
}

// --- Construction ----------------------------------------------------------------

GeomObject::GeomObject(const std::string& name) : Object(name) {}

// The first frame supplies the meshes that are drawn. With two or more frames, each frame, the
// first included, also supplies software meshes, from which UpdateAnimation blends the drawn ones.
GeomObject::GeomObject(const ScenePack::GeomObject& record, Scene* scene)
    : Object(record.has_object() ? record.object() : ScenePack::ObjectProperties::default_instance())
{
    const int n = record.meshframe_size();
    if (n >= 2)
        m_Frames.resize(n);

    for (int k = 0; k < n; ++k)
    {
        const ScenePack::MeshFrame& frame = record.meshframe(k);
        // The record holds milliseconds and the animation works in seconds, so 1500 becomes 1.5.
        const float time = static_cast<float>(frame.time()) * 0.001f;
        // The mesh count of a frame is a 16-bit number.
        const unsigned meshCount = static_cast<uint16_t>(frame.mesh_size());
        if (k == 0)
        {
            m_Meshes.clear();
            m_Meshes.reserve(meshCount);
            for (unsigned i = 0; i < meshCount; ++i)
                m_Meshes.push_back(CountedRef<Mesh>(new Mesh(frame.mesh(i), scene, this, i, n == 1)));
        }
        if (n >= 2)
        {
            // The time list and m_Frames are filled in step, so an index found by GetFrame names
            // the same frame in m_Frames.
            m_MeshAnimation.AddFrameTime(time);
            MeshFrame& target = m_Frames[k];
            target.time = time;
            target.meshes.reserve(meshCount);
            for (unsigned i = 0; i < meshCount; ++i)
                target.meshes.push_back(CountedRef<SoftwareMesh>(new SoftwareMesh(frame.mesh(i))));
        }
    }
    // Has to come after the meshes are made, because it joins their boxes.
    ComputeLocalBoundingBox();
}

// Copies the settings and the mesh list, then replaces every mesh in that list with a copy of its
// own. The frames are copied as counted references, so both objects share the same software
// meshes.
GeomObject::GeomObject(const GeomObject& source, const std::string& name, bool cloneVertices)
    : Object(source, name), CObjectInformation(source), RenderQueueObject(source), m_Meshes(source.m_Meshes),
      m_ExcludedLights(source.m_ExcludedLights), m_HasExcludedLights(source.m_HasExcludedLights),
      m_MeshAnimation(source.m_MeshAnimation), m_Frames(source.m_Frames), m_Visible(source.m_Visible),
      m_AmbientColor(source.m_AmbientColor), m_CustomAmbient(source.m_CustomAmbient), m_ZWrite(source.m_ZWrite),
      m_DepthBias(source.m_DepthBias), m_DepthBiasSet(source.m_DepthBiasSet), m_SrcBlend(source.m_SrcBlend),
      m_DestBlend(source.m_DestBlend), m_FogColor(source.m_FogColor), m_AlphaTest(source.m_AlphaTest),
      m_AlphaBlendSet(source.m_AlphaBlendSet), m_AlphaBlend(source.m_AlphaBlend), m_FogEnableSet(source.m_FogEnableSet),
      m_FogEnable(source.m_FogEnable), m_PreviousAnimationTime(source.m_PreviousAnimationTime),
      m_AnimationEvents(source.m_AnimationEvents), m_DebugDisplay(source.m_DebugDisplay),
      m_Occludable(source.m_Occludable), m_OctreeManager(source.m_OctreeManager),
      m_OctreeCullable(source.m_OctreeCullable), m_OctreeCulled(source.m_OctreeCulled),
      m_LocalBoxMin(source.m_LocalBoxMin), m_LocalBoxMax(source.m_LocalBoxMax),
      m_LightRangeCulling(source.m_LightRangeCulling), m_FogDensitySet(source.m_FogDensitySet),
      m_FogDensity(source.m_FogDensity), m_CustomRenderStates(source.m_CustomRenderStates)
{
    // The Object copy starts without children and modifiers; parts are made
    // anew on demand.
    for (unsigned i = 0; i < m_Meshes.size(); ++i)
    {
        Mesh* copy = cloneVertices ? source.m_Meshes[i]->Clone() : new Mesh(*source.m_Meshes[i]);
        // Without this the copied mesh would not be tied to the new object and its index there.
        copy->SetOwner(this, i);
        m_Meshes[i] = CountedRef<Mesh>(copy);
    }
}

GeomObject::~GeomObject()
{
    // Keeps GetObjectBeingDrawn from handing out a pointer to a destroyed object.
    if (s_pObjectBeingDrawn == this)
        s_pObjectBeingDrawn = nullptr;
    // The parts were made with a pointer to this object and draw its meshes by index, so they go
    // first and the meshes last.
    m_Parts.clear();
    m_AnimationEvents.clear();
    m_Frames.clear();
    m_MeshAnimation.m_FrameTimes.clear();
    m_ExcludedLights.clear();
    m_Meshes.clear();
}

// Copies the object, gives the copy its own materials, then optionally attaches it and repeats
// this for the children. With attach false neither a parent nor the scene learns of the copy, and
// the returned pointer is the way to reach it.
GeomObject* GeomObject::Clone(const std::string& suffix, Scene* scene, Object* newParent, bool cloneVertices,
                              bool attach, bool recursive)
{
    GeomObject* clone = new GeomObject(*this, GetName() + suffix, cloneVertices);

    for (unsigned i = 0; i < clone->GetNumMeshes(); ++i)
    {
        Mesh* mesh = clone->GetMesh(i);
        Material* source = mesh->GetMaterial();
        // A mesh without material keeps none: there is no name to copy it under.
        if (!source || !scene)
            continue;
        // Copied materials are shared by name. With suffix "_2", the first mesh using "wood"
        // creates "wood_2", and a second mesh using "wood" finds that one in the scene. An
        // existing material of that name is used as it is.
        const std::string name = source->GetName() + suffix;
        Material* material = scene->GetMaterial(name);
        if (!material)
        {
            material = new Material(*source, name);
            scene->SetMaterial(name, material);
        }
        mesh->SetMaterial(material);
    }

    if (attach)
    {
        // Without a new parent the copy becomes a sibling of the original. The recursive calls
        // below pass the copy as parent, which rebuilds the tree under it.
        Object* parent = newParent ? newParent : GetParent();
        if (parent)
            parent->AddChild(clone);
    }
    if (recursive)
    {
        // Walks a copy of the list, so that changes to the tree during the recursive calls cannot
        // invalidate the loop.
        const std::vector<Object*> children = GetChildren();
        for (Object* child : children)
        {
            if (GeomObject* geom = ToGeomObject(child))
                geom->Clone(suffix, scene, clone, cloneVertices, attach, recursive);
        }
    }
    if (scene && attach)
        scene->AddObject(clone);
    return clone;
}

// The box is in the object's own space and leaves out the children. DisableLightsOutOfReach tests
// lights against it and DrawDebug draws it.
void GeomObject::ComputeLocalBoundingBox()
{
    // Each mesh keeps the box around its own positions from its construction,
    // so the vertices are not walked a second time.
    m_LocalBoxMin = D3DXVECTOR3(kHuge, kHuge, kHuge);
    m_LocalBoxMax = D3DXVECTOR3(-kHuge, -kHuge, -kHuge);
    for (const CountedRef<Mesh>& mesh : m_Meshes)
    {
        D3DXVec3Minimize(&m_LocalBoxMin, &m_LocalBoxMin, &mesh->GetBoxMin());
        D3DXVec3Maximize(&m_LocalBoxMax, &m_LocalBoxMax, &mesh->GetBoxMax());
    }
}

// --- Object ------------------------------------------------------------------------

bool GeomObject::IsTransparent()
{
    if (m_Meshes.empty())
        return false;
    // The material of the first mesh decides for the whole object. Without meshes or without that
    // material the object counts as opaque.
    Material* material = m_Meshes[0]->GetMaterial();
    return material && material->HasAlpha();
}

const D3DXVECTOR3* GeomObject::GetWorldPosition()
{
    // _41, _42 and _43 lie next to each other, so the translation can be read as a vector. The
    // pointer aims into m_World and follows later changes of the matrix.
    return reinterpret_cast<const D3DXVECTOR3*>(&m_World._41);
}

void GeomObject::SetDynamic()
{
    // Takes the object out of the octree before it is marked as moving. The call then goes down
    // the whole subtree, whatever the type of the children.
    if (m_OctreeManager)
        m_OctreeManager->Remove(this);
    m_Static = false;
    for (Object* child : m_Children)
        child->SetDynamic();
}

// --- Object information ------------------------------------------------------------

uint32_t GeomObject::GetVertexCount()
{
    uint32_t total = 0;
    for (const CountedRef<Mesh>& mesh : m_Meshes)
        total += mesh->GetVertexCount();
    return total;
}

uint32_t GeomObject::GetFaceCount()
{
    uint32_t total = 0;
    for (const CountedRef<Mesh>& mesh : m_Meshes)
        total += mesh->GetFaceCount();
    return total;
}

// Sends a ray from the eye through the pixel and stops at the first mesh in list order that it
// hits, which need not be the nearest. IntersectRay is the method that compares distances.
bool GeomObject::PickAtScreenPoint(unsigned x, unsigned y, float* distance)
{
    CDeviceManager* dm = CDeviceManager::Instance();
    IDirect3DDevice9* device = dm->GetDevice();
    if (!device)
        return false;
    // A viewport without width or height would make the divisions below fail.
    D3DVIEWPORT9 viewport;
    if (FAILED(device->GetViewport(&viewport)) || viewport.Width == 0 || viewport.Height == 0)
        return false;

    // The ray uses the view and projection currently held by the device manager, so these must
    // belong to the picture that the pixel refers to.
    const D3DXMATRIX view(*dm->GetTransform(D3DTS_VIEW));
    const D3DXMATRIX projection(*dm->GetTransform(D3DTS_PROJECTION));
    D3DXMATRIX viewProjection = view * projection, inverse, inverseView;
    if (!D3DXMatrixInverse(&inverse, nullptr, &viewProjection) || !D3DXMatrixInverse(&inverseView, nullptr, &view))
        return false;

    // Depth 2 lies past the far plane, which a perspective projection maps
    // behind the eye: E - P then points into the picture.
    const D3DXVECTOR3 screen(static_cast<float>(x) / viewport.Width * 2.0f - 1.0f,
                             1.0f - static_cast<float>(y) / viewport.Height * 2.0f, 2.0f);
    D3DXVECTOR3 p, e;
    const D3DXVECTOR3 origin(0, 0, 0);
    // The transform divides by w, which takes the point back to world space. In a viewport 800
    // wide, pixel x = 200 enters as -0.5, and y = 0 enters as 1 because pixel rows run downwards.
    D3DXVec3TransformCoord(&p, &screen, &inverse);
    // The eye is the origin of view space, so the inverse view matrix gives its world position.
    D3DXVec3TransformCoord(&e, &origin, &inverseView);
    const D3DXVECTOR3 direction = e - p;

    for (const CountedRef<Mesh>& mesh : m_Meshes)
    {
        if (mesh->IsCulledPerMesh() && !mesh->IsVisible(false))
            continue;
        D3DXVECTOR3 hit;
        if (!mesh->IntersectRay(&hit, e, direction, m_World))
            continue;
        if (distance)
        {
            // P lies behind the eye, so a hit in front points away from it and gets a positive
            // distance. With the eye at 0, P at z = -5 and the hit at z = 10, the dot product is
            // -50 and the distance +10.
            const D3DXVECTOR3 toHit = hit - e, toP = p - e;
            const float length = D3DXVec3Length(&toHit);
            *distance = D3DXVec3Dot(&toHit, &toP) >= 0 ? -length : length;
        }
        return true;
    }
    return false;
}

// Returns false just for an index past the end. A mesh without material still returns true, with
// its counts and format filled in and the material fields left at their defaults.
bool GeomObject::GetInformationMesh(unsigned index, ObjectMeshInformation& out)
{
    if (index >= m_Meshes.size())
        return false;
    Mesh* mesh = m_Meshes[index].Get();
    out = ObjectMeshInformation();
    out.faceCount = mesh->GetFaceCount();
    out.vertexCount = mesh->GetVertexCount();
    out.fvf = mesh->GetFVF();
    out.hasSkinStream = mesh->HasBoneInfoBuffer();
    Material* material = mesh->GetMaterial();
    if (!material)
        return true;
    out.hasMaterial = true;
    out.needsTangents = material->NeedsTangents();
    out.materialName = material->GetName();
    // Sets one bit for each slot that has both the flag and a map: slots 0 and 3 give 1 + 8 = 9.
    for (unsigned slot = 0; slot < MS_Count; ++slot)
    {
        if (material->IsMapPresent(slot) && material->GetMap(slot))
            out.mapSlots |= 1u << slot;
    }
    out.effectName = material->GetEffect().GetName();
    const D3DMATERIAL9& colours = material->GetD3DMaterial();
    out.ambient = colours.Ambient;
    out.diffuse = colours.Diffuse;
    out.specular = colours.Specular;
    out.hasMetadata = !material->GetUserData().is_null();
    if (out.hasMetadata)
        out.metadata = material->GetUserData().dump();
    return true;
}

// --- Render queue --------------------------------------------------------------------

RenderQueueObjectPart* GeomObject::GetPart(unsigned index)
{
    // An index past the meshes gets no part, so the loop below cannot create parts without a mesh.
    if (index >= GetNumMeshes())
        return nullptr;
    // Parts are made in index order, so part i always draws mesh i.
    while (m_Parts.size() <= index)
        m_Parts.push_back(std::make_shared<GeomObjectPart>(this, static_cast<unsigned>(m_Parts.size())));
    // The list holds shared pointers, so a part stays where it is when the list grows, and the raw
    // pointer remains valid until the list is cleared.
    return m_Parts[index].get();
}

// --- Meshes and bounds ------------------------------------------------------------------

void GeomObject::RemoveMesh(Mesh* mesh)
{
    for (auto it = m_Meshes.begin(); it != m_Meshes.end(); ++it)
    {
        if (it->Get() == mesh)
        {
            // The erase invalidates the iterator, so the method must leave at once. Later meshes
            // move down by one index.
            m_Meshes.erase(it);
            return;
        }
    }
}

void GeomObject::ReplaceMaterial(Material* newMaterial, Material* oldMaterial)
{
    for (const CountedRef<Mesh>& mesh : m_Meshes)
    {
        // Materials are compared by pointer, not by name. A null oldMaterial matches the meshes
        // that have no material.
        if (mesh->GetMaterial() == oldMaterial)
            mesh->SetMaterial(newMaterial);
    }
}

D3DXVECTOR3* GeomObject::GetBoundingBoxMin(D3DXVECTOR3* out, bool recursive)
{
    return WorldBoxCorner(*this, out, recursive, false);
}

D3DXVECTOR3* GeomObject::GetBoundingBoxMax(D3DXVECTOR3* out, bool recursive)
{
    return WorldBoxCorner(*this, out, recursive, true);
}

D3DXVECTOR3* GeomObject::GetLocalBoundingBoxMin(D3DXVECTOR3* out) const
{
    *out = m_LocalBoxMin;
    return out;
}

D3DXVECTOR3* GeomObject::GetLocalBoundingBoxMax(D3DXVECTOR3* out) const
{
    *out = m_LocalBoxMax;
    return out;
}

// Joins the mesh boxes afresh under the identity matrix, so the object's own position and scale
// play no part. Without meshes the box stays inverted and the result is no usable size, so the
// object needs at least one mesh.
D3DXVECTOR3 GeomObject::GetLocalBoundingBoxSize() const
{
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    D3DXVECTOR3 low, high;
    MeshesBox(*this, identity, &low, &high);
    return high - low;
}

// Tests every mesh and keeps the hit nearest to the origin. The output is written only when
// something was hit.
bool GeomObject::IntersectRay(D3DXVECTOR3* out, const D3DXVECTOR3& origin, const D3DXVECTOR3& direction)
{
    bool found = false;
    float best = 0;
    D3DXVECTOR3 bestPoint;
    for (const CountedRef<Mesh>& mesh : m_Meshes)
    {
        D3DXVECTOR3 hit;
        if (!mesh->IntersectRay(&hit, origin, direction, m_World))
            continue;
        const D3DXVECTOR3 offset = hit - origin;
        const float distance = D3DXVec3Length(&offset);
        if (!found || distance < best)
        {
            found = true;
            best = distance;
            bestPoint = hit;
        }
    }
    if (found)
        *out = bestPoint;
    return found;
}

// Finds the rectangle around the world box of the object's own meshes, without children. Corners
// inside the frustum are projected directly. Edges with an end outside are cut at the four side
// planes, and those crossing points are projected too.
void GeomObject::GetScreenRect(Camera* camera, float* minX, float* minY, float* maxX, float* maxY)
{
    *minX = *minY = kHuge;
    *maxX = *maxY = kTinyPositive;

    // Without a camera, a device or a viewport the rectangle stays inverted, with its minimum
    // above its maximum.
    IDirect3DDevice9* device = CDeviceManager::Instance()->GetDevice();
    D3DVIEWPORT9 viewport;
    if (!camera || !device || FAILED(device->GetViewport(&viewport)))
        return;
    const float width = static_cast<float>(viewport.Width), height = static_cast<float>(viewport.Height);
    const D3DXMATRIX m = *camera->GetViewMatrix() * *camera->GetProjectionMatrix();

    D3DXVECTOR3 low, high;
    GetBoundingBoxMin(&low, false);
    GetBoundingBoxMax(&high, false);

    // Planes from the columns of M: left, right, top, bottom, near, far.
    auto column = [&m](int c) { return D3DXPLANE(m.m[0][c], m.m[1][c], m.m[2][c], m.m[3][c]); };
    const D3DXPLANE c1 = column(0), c2 = column(1), c3 = column(2), c4 = column(3);
    auto add = [](const D3DXPLANE& a, const D3DXPLANE& b)
    { return D3DXPLANE(a.a + b.a, a.b + b.b, a.c + b.c, a.d + b.d); };
    auto sub = [](const D3DXPLANE& a, const D3DXPLANE& b)
    { return D3DXPLANE(a.a - b.a, a.b - b.b, a.c - b.c, a.d - b.d); };
    const D3DXPLANE planes[6] = {add(c4, c1), sub(c4, c1), sub(c4, c2), add(c4, c2), c3, sub(c4, c3)};
    const int kNear = 4;

    const D3DXVECTOR3 corners[8] = {
        D3DXVECTOR3(low.x, low.y, low.z),    D3DXVECTOR3(low.x, high.y, low.z),  D3DXVECTOR3(high.x, high.y, low.z),
        D3DXVECTOR3(high.x, low.y, low.z),   D3DXVECTOR3(low.x, low.y, high.z),  D3DXVECTOR3(low.x, high.y, high.z),
        D3DXVECTOR3(high.x, high.y, high.z), D3DXVECTOR3(high.x, low.y, high.z),
    };
    // Each pair joins two corners that differ in one coordinate, which gives each of the box's
    // twelve edges once.
    static const int kEdges[12][2] = {{0, 1}, {0, 3}, {0, 4}, {1, 2}, {1, 5}, {2, 3},
                                      {2, 6}, {3, 7}, {4, 5}, {4, 7}, {5, 6}, {6, 7}};

    // Projects a point in front of the camera; a point with w <= 0 has no
    // place on the screen and is left out.
    auto project = [&](const D3DXVECTOR3& point, bool clamp)
    {
        D3DXVECTOR4 clip;
        D3DXVec3Transform(&clip, &point, &m);
        if (!(clip.w > 0))
            return;
        // Maps -1..1 to pixels, with y turned round because rows run downwards. At 800 by 600,
        // clip.x / clip.w = 0.5 gives 600, and the same value for y gives 150.
        float sx = (clip.x / clip.w + 1.0f) * 0.5f * width;
        float sy = (0.5f - clip.y / clip.w * 0.5f) * height;
        // A crossing point lies on one side plane but may be beyond the others, since planes reach
        // past the frustum, so it is pulled back to the viewport.
        if (clamp)
        {
            sx = std::min(std::max(sx, static_cast<float>(viewport.X)), static_cast<float>(viewport.X) + width);
            sy = std::min(std::max(sy, static_cast<float>(viewport.Y)), static_cast<float>(viewport.Y) + height);
        }
        *minX = std::min(*minX, sx);
        *minY = std::min(*minY, sy);
        *maxX = std::max(*maxX, sx);
        *maxY = std::max(*maxY, sy);
    };

    bool inside[8];
    bool anyOutside = false;
    for (int i = 0; i < 8; ++i)
    {
        inside[i] = true;
        for (const D3DXPLANE& plane : planes)
        {
            // A corner exactly on a plane counts as inside.
            if (PlaneValue(plane, corners[i]) < 0)
            {
                inside[i] = false;
                break;
            }
        }
        if (inside[i])
            project(corners[i], false);
        else
            anyOutside = true;
    }
    // With all corners inside, their projections already bound the whole box.
    if (!anyOutside)
        return;

    for (const auto& edge : kEdges)
    {
        // The frustum is convex, so an edge with both ends inside never leaves it, and its ends
        // have already been projected.
        if (inside[edge[0]] && inside[edge[1]])
            continue;
        const D3DXVECTOR3& a = corners[edge[0]];
        const D3DXVECTOR3& b = corners[edge[1]];
        for (int p = 0; p < 4; ++p)
        {
            const float va = PlaneValue(planes[p], a);
            const float difference = va - PlaneValue(planes[p], b);
            // An edge parallel to the plane has nearly equal values at both ends, and the division
            // below would fail or give a useless point.
            if (std::fabs(difference) <= kFloatEpsilon)
                continue;
            // With 3 at one end and -1 at the other, t = 3 / 4 and the crossing lies three
            // quarters along the edge. A t outside 0..1 means the plane meets the line beyond the
            // edge.
            const float t = va / difference;
            if (t < 0 || t > 1)
                continue;
            const D3DXVECTOR3 point = a + (b - a) * t;
            // The side planes also continue behind the camera, so crossings on or behind the near
            // plane are dropped.
            if (PlaneValue(planes[kNear], point) > 0)
                project(point, true);
        }
    }
}

bool GeomObject::IsInFrustum()
{
    CDeviceManager* dm = CDeviceManager::Instance();
    if (IDirect3DDevice9* device = dm->GetDevice())
        device->SetTransform(D3DTS_WORLD, &m_World);
    dm->SetTransform(D3DTS_WORLD, &m_World);
    bool visible = false;
    // The call stands before the ||, so every mesh runs its own test. The other way round, the
    // first visible mesh would keep the later ones from being tested.
    for (const CountedRef<Mesh>& mesh : m_Meshes)
        visible = mesh->IsVisible(true) || visible;
    return visible;
}

// --- Vertex animation ------------------------------------------------------------------

void GeomObject::StartMeshAnimation(uint32_t fromMs, uint32_t toMs, int32_t offsetMs, float speed, int32_t loopCount,
                                    bool returnToStart)
{
    // Blending needs two frames, and the range must not be empty or reversed. The checks leave a
    // running animation as it was.
    if (m_MeshAnimation.GetFrameTimeCount() < 2 || fromMs >= toMs)
        return;
    const float from = static_cast<float>(fromMs) * 0.001f;
    const float to = static_cast<float>(toMs) * 0.001f;
    // Different millisecond values can become the same float: 16777216 and 16777217 do. The
    // duration would then be zero, and GetFrame divides by it.
    if (from != to)
    {
        m_MeshAnimation.m_LoopCount = loopCount;
        m_MeshAnimation.m_Start = from;
        m_MeshAnimation.m_Duration = to - from;
        m_MeshAnimation.m_Clock.SetSpeed(speed);
        m_MeshAnimation.m_ReturnToStart = returnToStart;
        m_MeshAnimation.m_Playing = true;
        // The offset counts from the start of the range, because GetFrame adds m_Start. A range
        // from 1000 with an offset of 500 begins at 1.5 seconds.
        m_MeshAnimation.m_Clock.SetTime(static_cast<float>(offsetMs) * 0.001f);
    }
    // UpdateAnimation skips static objects, so the object has to become dynamic for the animation
    // to run.
    if (IsStatic())
        SetDynamic();
    for (const CountedRef<Mesh>& mesh : m_Meshes)
    {
        // Vertex animation rewrites the vertices again and again, so the buffers are asked to be
        // dynamic. The other usage bits are kept.
        const std::shared_ptr<CManagedVertexBuffer>& buffer = mesh->GetManagedVertexBuffer();
        if (buffer)
            mesh->SetBufferUsage(buffer->GetUsage() | D3DUSAGE_DYNAMIC);
    }
}

// The time is on the same scale as the frame times, not relative to the start of the range being
// played.
void GeomObject::AddAnimationEvent(float timeSeconds, const MeshAnimationCallback& callback)
{
    m_AnimationEvents.push_back(MeshAnimationEvent{timeSeconds, callback, nullptr});
}

// Gives milliseconds with the fraction cut off, and 0 when there are no frames.
int GeomObject::GetFirstFrameTime() const
{
    return m_Frames.empty() ? 0 : static_cast<int>(m_Frames.front().time * 1000.0f);
}

int GeomObject::GetLastFrameTime() const
{
    return m_Frames.empty() ? 0 : static_cast<int>(m_Frames.back().time * 1000.0f);
}

void GeomObject::AddMeshFrame(uint32_t timeMs, const std::vector<CountedRef<SoftwareMesh>>& meshes)
{
    m_Frames.push_back(MeshFrame{static_cast<float>(timeMs) * 0.001f, meshes});
}

// Advances the animation in three steps: find the frame pair, fire the events passed since the
// last call, then blend the drawn meshes from the pair.
void GeomObject::UpdateAnimation()
{
    if (IsStatic() || !m_MeshAnimation.IsPlaying())
        return;

    unsigned index = 0;
    float blend = 0, t = 0;
    // This call may end the animation. The closing pose is still blended below, and events up to
    // it still fire.
    m_MeshAnimation.GetFrame(&index, &blend, &t);

    const float p = m_PreviousAnimationTime;
    const float s = m_MeshAnimation.m_Start, d = m_MeshAnimation.m_Duration;
    for (const MeshAnimationEvent& event : m_AnimationEvents)
    {
        const float e = event.time;
        // Events outside the range being played are ignored, though they stay in the list for
        // other ranges.
        if (e < s || e > s + d)
            continue;
        // The interval leaves out the previous time and includes the current one, so an event at
        // 1.0 fires on the step from 0.9 to 1.1 and not again on the next step forward.
        const bool forward = p < t && p < e && e <= t;
        // A time below the previous one means that the loop began again. In a range of 0 to 2, a
        // step from 1.8 to 0.1 fires events at 1.9 and 0.05 but not one at 1.0.
        const bool wrapped = t < p && (e > p || e <= t);
        if ((forward || wrapped || e == t) && event.callback)
            event.callback(event.userValue, *this, t);
    }
    // Stored only after the events, because they are compared with the time of the previous call.
    m_PreviousAnimationTime = t;

    // Both frames of the pair must exist, and the sum also covers an object without frames.
    if (index + 1 >= m_Frames.size())
        return;
    const MeshFrame& first = m_Frames[index];
    const MeshFrame& second = m_Frames[index + 1];
    // The object and the two frames may hold different numbers of meshes, so only those present in
    // all three are blended.
    const size_t count = std::min({m_Meshes.size(), first.meshes.size(), second.meshes.size()});
    for (size_t i = 0; i < count; ++i)
        m_Meshes[i]->BlendFrames(blend, *first.meshes[i], *second.meshes[i]);
}

// --- Drawing ------------------------------------------------------------------------------

void GeomObject::RenderMesh(IDirect3DDevice9* device, unsigned meshIndex)
{
    CDeviceManager* dm = CDeviceManager::Instance();
    if (m_Meshes.empty() || !m_Visible || (m_OctreeCulled && m_OctreeCullable) || meshIndex >= m_Meshes.size())
    {
        // An object that is hidden or culled can still show its debug drawing, within its own pair
        // of pushed and popped states.
        if (m_DebugDisplay)
        {
            dm->PushStates();
            dm->SetTransform(D3DTS_WORLD, &m_World);
            DrawDebug(meshIndex);
            dm->PopStates();
        }
        return;
    }

    s_pObjectBeingDrawn = this;
    dm->SetTransform(D3DTS_WORLD, &m_World);

    Mesh* mesh = m_Meshes[meshIndex].Get();
    if (mesh->IsCulledPerMesh())
    {
        // These exits come before PushStates, so no pushed states are left behind.
        if (!mesh->IsVisible(true))
            return;
        if (mesh->IsOccluded(device))
            return;
    }

    // The states set for this object last until PopStates. The lights switched off for it are
    // turned on again separately, before that call.
    dm->PushStates();
    ApplyRenderStates(dm);
    std::vector<Light*> switchedOff;
    DisableLightsOutOfReach(switchedOff);
    mesh->Render(device);
    if (m_DebugDisplay)
        DrawDebug(meshIndex);
    // A light comes back only if it is still enabled itself, has a valid slot and that slot is
    // off. The last test also makes a light listed twice harmless.
    for (Light* light : switchedOff)
    {
        const int index = light->GetDeviceIndex();
        if (light->IsEnabled() && index >= 0 && index < CDeviceManager::LightCount &&
            !dm->IsLightEnabled(static_cast<DWORD>(index)))
            dm->LightEnable(static_cast<DWORD>(index), TRUE);
    }
    dm->PopStates();
}

void GeomObject::ApplyRenderStates(CDeviceManager* dm)
{
    // Depth writing is set for every object. The states below are touched only when the object has
    // a value of its own, and otherwise keep what was set before.
    dm->SetRenderState(D3DRS_ZWRITEENABLE, m_ZWrite);
    if (m_CustomAmbient)
        dm->SetRenderState(D3DRS_AMBIENT, m_AmbientColor);
    if (m_SrcBlend.set)
        dm->SetRenderState(D3DRS_SRCBLEND, m_SrcBlend.value);
    if (m_DestBlend.set)
        dm->SetRenderState(D3DRS_DESTBLEND, m_DestBlend.value);
    if (m_FogColor.set)
        dm->SetRenderState(D3DRS_FOGCOLOR, m_FogColor.value);
    if (m_AlphaTest.set)
        dm->SetRenderState(D3DRS_ALPHATESTENABLE, m_AlphaTest.value);
    if (m_FogEnableSet)
        dm->SetRenderState(D3DRS_FOGENABLE, m_FogEnable ? TRUE : FALSE);
    // Render states are passed as a DWORD, and Direct3D reads this one as the bits of a float, so
    // 1.0 has to go in as 0x3F800000 and not as 1.
    if (m_DepthBiasSet)
        dm->SetRenderState(D3DRS_DEPTHBIAS, FloatBits(m_DepthBias));
    if (m_AlphaBlendSet)
        dm->SetRenderState(D3DRS_ALPHABLENDENABLE, m_AlphaBlend ? TRUE : FALSE);
    if (m_FogDensitySet)
        dm->SetRenderState(D3DRS_FOGDENSITY, FloatBits(m_FogDensity));
    // Applied last, so a custom entry overrides the named settings above.
    for (const auto& entry : m_CustomRenderStates)
        dm->SetRenderState(entry.first, entry.second);
}

void GeomObject::SwitchLightOff(Light* light, std::vector<Light*>& switchedOff)
{
    // The light is noted before its slot is checked, so RenderMesh sees it even if it has no valid
    // slot. The light's own enabled flag is not changed here.
    switchedOff.push_back(light);
    const int index = light->GetDeviceIndex();
    CDeviceManager* dm = CDeviceManager::Instance();
    if (index >= 0 && index < CDeviceManager::LightCount && dm->IsLightEnabled(static_cast<DWORD>(index)))
        dm->LightEnable(static_cast<DWORD>(index), FALSE);
}

// Switches off the excluded lights first, then those whose range does not reach the object's box.
// A light can be caught by both steps and listed twice.
void GeomObject::DisableLightsOutOfReach(std::vector<Light*>& switchedOff)
{
    if (m_HasExcludedLights)
    {
        for (Light* light : m_ExcludedLights)
        {
            if (light && light->IsEnabled())
                SwitchLightOff(light, switchedOff);
        }
    }

    if (!m_LightRangeCulling)
        return;
    // Lights are culled by range only when every material draws an ambient
    // pass of its own (an ambient technique with at least one pass; the
    // technique is empty unless a per-light technique filled it); a mesh
    // without material does not stand in the way.
    for (const CountedRef<Mesh>& mesh : m_Meshes)
    {
        Material* material = mesh->GetMaterial();
        if (!material)
            continue;
        Technique* ambient = material->GetAmbientTechnique();
        if (!ambient || ambient->GetPassCount() == 0)
            return;
    }
    // The slots' owner is the scene's light manager whenever the scene draws.
    const CLightManager* manager =
        dynamic_cast<const CLightManager*>(CDeviceManager::Instance()->GetCurrentLightManager());
    // The cast gives null when the current owner is of another type, and then no light is culled
    // by range.
    if (!manager)
        return;
    for (Light* light : manager->GetLights())
    {
        if (!light || !light->IsEnabled())
            continue;
        // The box is passed in the object's own space together with the world matrix, while the
        // light's position is in world space.
        if (!LightTouchesBox(m_LocalBoxMin, m_LocalBoxMax, light->GetShaderRange(), m_World,
                             *light->GetWorldPosition()))
            SwitchLightOff(light, switchedOff);
    }
}

void GeomObject::DrawDebug(unsigned meshIndex)
{
    CDebugInfo* debug = CDebugInfo::Instance();
    const D3DXVECTOR3 position = Row(m_World, 3);

    if ((m_DebugDisplay & DebugMeshLines) && meshIndex < m_Meshes.size())
        m_Meshes[meshIndex]->DrawDebug();

    if (m_DebugDisplay & DebugAxes)
    {
        static const D3DXVECTOR4 colours[3] = {D3DXVECTOR4(1, 0, 0, 1), D3DXVECTOR4(0, 1, 0, 1),
                                               D3DXVECTOR4(0, 0, 1, 1)};
        for (int axis = 0; axis < 3; ++axis)
        {
            D3DXVECTOR3 direction = Row(m_World, axis);
            // Normalized so that the object's scale does not change the length of the drawn axis.
            D3DXVec3Normalize(&direction, &direction);
            debug->AddLine(position, position + direction * s_DebugAxisLength, colours[axis]);
        }
    }

    // RenderMesh calls this for each mesh, and the test for index 0 keeps the name from being
    // written several times.
    if ((m_DebugDisplay & (DebugName | DebugNamePinned)) && meshIndex == 0)
    {
        IDirect3DDevice9* device = CDeviceManager::Instance()->GetDevice();
        D3DVIEWPORT9 viewport;
        if (device && SUCCEEDED(device->GetViewport(&viewport)))
        {
            D3DXVECTOR3 screen;
            DXUtil::ProjectToScreen(&screen, &position);
            const float right = static_cast<float>(viewport.Width), bottom = static_cast<float>(viewport.Height);
            const bool onScreen = screen.x >= 0 && screen.x <= right && screen.y >= 0 && screen.y <= bottom;
            // DebugName writes at the object's place while that is on the screen. DebugNamePinned
            // takes over when it is not, and writes at the nearest edge.
            if (screen.z > 0 && onScreen && (m_DebugDisplay & DebugName))
            {
                debug->DrawText(static_cast<unsigned>(screen.x), static_cast<unsigned>(screen.y), GetName(),
                                D3DXVECTOR4(1, 1, 1, 1), false);
            }
            else if (screen.z > 0 && !onScreen && (m_DebugDisplay & DebugNamePinned))
            {
                const float x = std::min(std::max(screen.x, 0.0f), right);
                const float y = std::min(std::max(screen.y, 0.0f), bottom);
                const float textWidth = static_cast<float>(debug->MeasureText(GetName()));
                // With x = 790, a text 50 wide and a viewport of 800, the end would be at 840, so
                // the alignment switches to 1.
                const float alignX = x + textWidth > right ? 1.0f : 0.0f;
                const float alignY = y >= bottom ? 1.0f : 0.0f;
                debug->DrawAlignedText(static_cast<unsigned>(x), static_cast<unsigned>(y), alignX, alignY, GetName(),
                                       D3DXVECTOR4(1.0f, 0.7f, 0.7f, 1.0f), false);
            }
        }
    }

    if (m_DebugDisplay & DebugBox)
    {
        const D3DXVECTOR3& a = m_LocalBoxMin;
        const D3DXVECTOR3& b = m_LocalBoxMax;
        const D3DXVECTOR3 local[8] = {
            D3DXVECTOR3(a.x, a.y, a.z), D3DXVECTOR3(b.x, a.y, a.z), D3DXVECTOR3(b.x, b.y, a.z),
            D3DXVECTOR3(a.x, b.y, a.z), D3DXVECTOR3(a.x, a.y, b.z), D3DXVECTOR3(b.x, a.y, b.z),
            D3DXVECTOR3(b.x, b.y, b.z), D3DXVECTOR3(a.x, b.y, b.z),
        };
        // All eight corners are transformed one by one, so the drawn box turns with the object,
        // unlike the axis-aligned world box from GetBoundingBoxMin and GetBoundingBoxMax.
        D3DXVECTOR3 world[8];
        for (int i = 0; i < 8; ++i)
            D3DXVec3TransformCoord(&world[i], &local[i], &m_World);
        static const int kEdges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {0, 4}, {1, 5},
                                          {2, 6}, {3, 7}, {4, 5}, {5, 6}, {6, 7}, {7, 4}};
        for (const auto& edge : kEdges)
            debug->AddLine(world[edge[0]], world[edge[1]], D3DXVECTOR4(1, 1, 1, 1));
    }
}

void GeomObject::SetDebugAxisLength(float length)
{
    // The length is shared by all objects.
    s_DebugAxisLength = length;
}

// --- Flags ------------------------------------------------------------------------------------

void GeomObject::SetVisible(bool visible, bool recursive)
{
    m_Visible = visible;
    if (!recursive)
        return;
    // The recursion stops at children of other types, so objects below them keep their setting.
    for (Object* child : m_Children)
    {
        if (GeomObject* geom = ToGeomObject(child))
            geom->SetVisible(visible, true);
    }
}

void GeomObject::EnableAmbient(bool enable, bool recursive)
{
    m_CustomAmbient = enable;
    if (!recursive)
        return;
    // Walks the whole subtree level by level. Unlike SetVisible, it also passes through objects of
    // other types and reaches what lies below them.
    std::deque<Object*> pending(1, this);
    while (!pending.empty())
    {
        Object* object = pending.front();
        pending.pop_front();
        // Called without recursion, because the queue already brings up every descendant.
        if (GeomObject* geom = ToGeomObject(object))
            geom->EnableAmbient(enable, false);
        pending.insert(pending.end(), object->GetChildren().begin(), object->GetChildren().end());
    }
}

void GeomObject::SetEnableHardwareSkinning(bool enable)
{
    for (const CountedRef<Mesh>& mesh : m_Meshes)
        mesh->SetEnableHardwareSkinning(enable);
}

// An object without meshes also returns true.
bool GeomObject::AreAllMeshesHardwareSkinned() const
{
    for (const CountedRef<Mesh>& mesh : m_Meshes)
    {
        if (!mesh->IsHardwareSkinningEnabled())
            return false;
    }
    return true;
}

void GeomObject::ExcludeLight(Light* light)
{
    // Keeps the bare pointer, so the light has to outlive its entry here. DisableLightsOutOfReach
    // reads it at every draw and skips null entries.
    m_ExcludedLights.push_back(light);
    m_HasExcludedLights = true;
}
