// The static-object octree: collecting and measuring the static objects,
// building the nodes, the per-frame frustum cull and the debug output.
#include "Engine/Scene/Octree.h"

#include "Engine/Scene/Camera.h"
#include "Engine/Graphics/DebugInfo.h"
#include "Engine/Utils/FormatString.h"
#include "Engine/Scene/Frustum.h"
#include "Engine/Scene/GeomObject.h"
#include "Engine/Utils/Log.h"
#include "Engine/Scene/Mesh.h"
#include "Engine/Scene/Scene.h"

#include <algorithm>
#include <cfloat>

namespace
{
// Keeps one record with a bounding box per static object, sorts the records into a tree of boxes
// and sets the octree-culled flag on objects whose node is outside the view frustum.
// COctreeManager::Build collects the objects, then Rebuild measures them and builds the nodes;
// Cull can then run with the current camera's planes. The manager owns the records, while nodes
// hold plain pointers to them, so a record has to leave the tree before it is deleted. A node
// lists the records that fit wholly in its box, and its children pick theirs from that list.
const float kHuge = 3.4028235e38f;

// The comparisons include equality, so a box flush with a face counts as inside. A box from 4 to 6
// in a parent split at 5 fits neither half and stays listed in the parent alone.
bool BoxInside(const TOctreeObject& record, const D3DXVECTOR3& boxMax, const D3DXVECTOR3& boxMin)
{
    return record.boxMax.x <= boxMax.x && record.boxMax.y <= boxMax.y && record.boxMax.z <= boxMax.z &&
           record.boxMin.x >= boxMin.x && record.boxMin.y >= boxMin.y && record.boxMin.z >= boxMin.z;
}

// The eight corners of a box in the order the cull and the debug drawing use.
void FillCorners(std::vector<D3DXVECTOR3>& corners, const D3DXVECTOR3& mx, const D3DXVECTOR3& mn)
{
    // A node can be built again, and CullAgainst relies on exactly eight corners for its
    // fully-inside total.
    corners.clear();
    corners.push_back(D3DXVECTOR3(mn.x, mn.y, mn.z));
    corners.push_back(D3DXVECTOR3(mx.x, mx.y, mx.z));
    corners.push_back(D3DXVECTOR3(mn.x, mn.y, mx.z));
    corners.push_back(D3DXVECTOR3(mn.x, mx.y, mx.z));
    corners.push_back(D3DXVECTOR3(mx.x, mn.y, mx.z));
    corners.push_back(D3DXVECTOR3(mx.x, mn.y, mn.z));
    corners.push_back(D3DXVECTOR3(mx.x, mx.y, mn.z));
    corners.push_back(D3DXVECTOR3(mn.x, mx.y, mn.z));
}

void DrawBox(const D3DXVECTOR3& mx, const D3DXVECTOR3& mn, const D3DXVECTOR4& color)
{
    // Corners 0 to 3 run round the low z face and 4 to 7 round the high z face in the same order.
    // The edge table is therefore two rings plus four links from n to n + 4.
    const D3DXVECTOR3 c[8] = {D3DXVECTOR3(mn.x, mn.y, mn.z), D3DXVECTOR3(mx.x, mn.y, mn.z),
                              D3DXVECTOR3(mx.x, mx.y, mn.z), D3DXVECTOR3(mn.x, mx.y, mn.z),
                              D3DXVECTOR3(mn.x, mn.y, mx.z), D3DXVECTOR3(mx.x, mn.y, mx.z),
                              D3DXVECTOR3(mx.x, mx.y, mx.z), D3DXVECTOR3(mn.x, mx.y, mx.z)};
    static const int kEdges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                      {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    CDebugInfo* debug = CDebugInfo::Instance();
    for (const auto& edge : kEdges)
        debug->AddLine(c[edge[0]], c[edge[1]], color);
}
} // namespace

// --- COctreeNode --------------------------------------------------------------

COctreeNode::COctreeNode() : m_BoxMax(0, 0, 0), m_BoxMin(0, 0, 0)
{
    m_Corners.reserve(8);
}

COctreeNode::~COctreeNode()
{
    DeleteChildren();
}

// Deleting a child runs its destructor, which deletes its own children in turn. The records stay,
// since they belong to the manager.
void COctreeNode::DeleteChildren()
{
    for (COctreeNode* child : m_Children)
        delete child;
    m_Children.clear();
}

void COctreeNode::SetBox(const D3DXVECTOR3& boxMax, const D3DXVECTOR3& boxMin)
{
    m_BoxMax = boxMax;
    m_BoxMin = boxMin;
}

// A null parent marks the root, which takes every record and fits its box round them. Any other
// node needs SetBox first, because it filters the given list by the box it already has.
void COctreeNode::Build(const std::vector<TOctreeObject*>& objects, int kind, COctreeNode* parent, int depth)
{
    DeleteChildren();
    m_Objects.clear();
    if (parent == nullptr)
    {
        m_Objects = objects;
        // Starting from an inverted box lets the first record replace both limits. Starting from
        // zero would pull the origin into the box.
        m_BoxMax = D3DXVECTOR3(-kHuge, -kHuge, -kHuge);
        m_BoxMin = D3DXVECTOR3(kHuge, kHuge, kHuge);
        for (const TOctreeObject* record : m_Objects)
        {
            D3DXVec3Maximize(&m_BoxMax, &m_BoxMax, &record->boxMax);
            D3DXVec3Minimize(&m_BoxMin, &m_BoxMin, &record->boxMin);
        }
    }
    else
    {
        for (TOctreeObject* record : objects)
        {
            if (BoxInside(*record, m_BoxMax, m_BoxMin))
                m_Objects.push_back(record);
        }
    }
    FillCorners(m_Corners, m_BoxMax, m_BoxMin);

    // Depth counts the levels still to add, and splitting does not stop at empty nodes. An octree
    // of depth 2 has 1 + 8 + 64 = 73 nodes, whatever the number of objects.
    if (depth <= 0)
        return;
    const int childCount = kind == KindOctree ? 8 : (kind == KindQuadtree ? 4 : 0);
    for (int i = 0; i < childCount; ++i)
    {
        COctreeNode* child = new COctreeNode;
        m_Children.push_back(child);
        D3DXVECTOR3 boxMax, boxMin;
        GetChildBox(kind, i, boxMax, boxMin);
        child->SetBox(boxMax, boxMin);
        child->Build(m_Objects, kind, this, depth - 1);
    }
}

void COctreeNode::GetChildBox(int kind, int child, D3DXVECTOR3& boxMax, D3DXVECTOR3& boxMin) const
{
    const D3DXVECTOR3 c = (m_BoxMax + m_BoxMin) * 0.5f;
    // Children 0, 2, 4, 6 take the low x half; 2, 3, 6, 7 the low y half;
    // 4 to 7 the low z half (the quadtree keeps the full z range).
    const bool highX = (child & 1) != 0;
    // The y and z bits work the other way round from x: a clear bit means the high half. In a box
    // from 0 to 10 on each axis, octree child 5 (binary 101) gets x 5 to 10, y 5 to 10 and z 0 to
    // 5.
    const bool highY = (child & 2) == 0;
    const bool highZ = (child & 4) == 0;
    boxMin.x = highX ? c.x : m_BoxMin.x;
    boxMax.x = highX ? m_BoxMax.x : c.x;
    boxMin.y = highY ? c.y : m_BoxMin.y;
    boxMax.y = highY ? m_BoxMax.y : c.y;
    if (kind == KindOctree)
    {
        boxMin.z = highZ ? c.z : m_BoxMin.z;
        boxMax.z = highZ ? m_BoxMax.z : c.z;
    }
    else
    {
        boxMin.z = m_BoxMin.z;
        boxMax.z = m_BoxMax.z;
    }
}

void COctreeNode::Cull()
{
    CullAgainst(Camera::GetCurrentFrustumPlanes());
}

// A node wholly inside or wholly outside settles the flag for its whole list and ends the descent.
// A node that straddles the frustum changes no flag itself and passes the test to its children, so
// records that fit no child keep the flag they had on entry.
void COctreeNode::CullAgainst(const D3DXPLANE* planes)
{
    // Children draw their records from this list, so an empty node has nothing below it to flag
    // either.
    if (m_Objects.empty())
        return;
    m_Visible = !m_Corners.empty();
    m_FullyInside = false;
    int inside = 0;
    for (int p = 0; p < Camera::PlaneCount && m_Visible; ++p)
    {
        int insideThisPlane = 0;
        for (const D3DXVECTOR3& corner : m_Corners)
        {
            if (PlaneValue(planes[p], corner) > 0.0f)
                ++insideThisPlane;
        }
        // One plane with no corner in front of it is enough to reject the box. The test is
        // conservative: a box outside the frustum near an edge can still have corners in front of
        // each plane and pass as visible.
        if (insideThisPlane == 0)
            m_Visible = false;
        inside += insideThisPlane;
    }
    // Each corner adds one per plane it is in front of, so the full total means that no corner
    // fails any plane. A single miss leaves it short and the node counts as straddling.
    if (m_Visible && inside == 8 * Camera::PlaneCount)
        m_FullyInside = true;

    if (m_FullyInside || !m_Visible)
    {
        // The list also holds whatever the descendants hold, so there is no need to visit them.
        for (TOctreeObject* record : m_Objects)
            record->object->SetOctreeCulled(!m_Visible);
        return;
    }
    for (COctreeNode* child : m_Children)
        child->CullAgainst(planes);
}

// A record can be listed at several levels, so the whole subtree is searched. Node boxes keep
// their size until the next Build, and the record itself is not deleted.
void COctreeNode::RemoveObject(const TOctreeObject* record)
{
    m_Objects.erase(std::remove(m_Objects.begin(), m_Objects.end(), record), m_Objects.end());
    for (COctreeNode* child : m_Children)
        child->RemoveObject(record);
}

void COctreeNode::DrawDebug() const
{
    if (m_Children.empty() && m_Objects.empty())
        DrawBox(m_BoxMax, m_BoxMin, D3DXVECTOR4(1, 0, 0, 1));
    for (const COctreeNode* child : m_Children)
        child->DrawDebug();
}

// --- COctreeManager -----------------------------------------------------------

COctreeManager::COctreeManager(Scene* scene) : m_Scene(scene), m_Root(new COctreeNode) {}

COctreeManager::~COctreeManager()
{
    // The nodes still point to these records, but their destructor does not read them, so the tree
    // can go last.
    for (TOctreeObject* record : m_Objects)
        delete record;
    m_Objects.clear();
    m_Excluded.clear();
    delete m_Root;
}

// Keeps m_Objects at one record per object. Remove depends on that, as it stops at the first
// match.
bool COctreeManager::HasRecord(const GeomObject* object) const
{
    for (const TOctreeObject* record : m_Objects)
    {
        if (record->object == object)
            return true;
    }
    return false;
}

void COctreeManager::Measure(TOctreeObject& record) const
{
    if (record.object->GetNumMeshes() == 0)
    {
        LogPrintf(g_Log,
                  "Error while updating bounding points for static object %s, object doesn't contain meshes.\n",
                  record.object->GetName().c_str());
        // The zero box still takes part in the root's fit, so the root box then reaches to the
        // origin.
        record.boxMax = D3DXVECTOR3(0, 0, 0);
        record.boxMin = D3DXVECTOR3(0, 0, 0);
        return;
    }
    record.object->GetBoundingBoxMax(&record.boxMax, false);
    record.object->GetBoundingBoxMin(&record.boxMin, false);
}

void COctreeManager::Build(int kind, int depth)
{
    std::vector<GeomObject*> boneObjects;
    Scene::ObjectMap& objects = m_Scene->GetObjects();
    for (Scene::RegexObjectIterator it(objects, Scene::RegexObjectIterator::GeomObjectsOnly); it != objects.end(); ++it)
    {
        GeomObject* object = it.GetGeomObject();
        object->SetOctreeManager(this);
        if (object->GetNumMeshes() == 0 || object->IsBillboard())
            continue;
        // An object with a boned mesh gets no record here. The scene objects that its bones name
        // are gathered too, once each, to be made dynamic after the loop.
        bool hasBones = false;
        for (unsigned m = 0; m < object->GetNumMeshes(); ++m)
        {
            const Mesh* mesh = object->GetMesh(m);
            for (unsigned b = 0; b < mesh->GetBoneCount(); ++b)
            {
                hasBones = true;
                Object* bone = m_Scene->GetObject(mesh->GetBone(b).name, Object::TypeObject);
                if (bone != nullptr && bone->GetType() == Object::TypeGeomObject &&
                    std::find(boneObjects.begin(), boneObjects.end(), bone) == boneObjects.end())
                    boneObjects.push_back(static_cast<GeomObject*>(bone));
            }
        }
        // This is where the exclusion list is read, so exclusions must be added before Build. A
        // later one does not drop a record that exists.
        if (hasBones || std::find(m_Excluded.begin(), m_Excluded.end(), object) != m_Excluded.end())
            continue;
        object->SetStatic(true);
        // A second Build finds the records of the first and keeps them.
        if (!HasRecord(object))
            m_Objects.push_back(new TOctreeObject{object, D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 0)});
    }
    // Done after the loop because an object used as a bone may come up later in the iteration and
    // be set static there.
    for (GeomObject* bone : boneObjects)
        bone->SetDynamic();
    // An object stays static only when its ancestors below the root are.
    if (GeomObject* root = m_Scene->GetRoot())
    {
        const std::vector<Object*> topLevel = root->GetChildren();
        for (Object* child : topLevel)
        {
            if (!child->IsStatic())
                child->SetDynamic();
        }
    }
    Rebuild(kind, depth);
}

// Measuring comes first, since the root's fit and the children's filter both read the record
// boxes. The root node is reused and drops its old children as it builds.
void COctreeManager::Rebuild(int kind, int depth)
{
    for (TOctreeObject* record : m_Objects)
        Measure(*record);
    m_Root->Build(m_Objects, kind, nullptr, depth);
}

// The record joins the manager's list but not the tree. Until the next Rebuild, Cull just clears
// the object's flag and never sets it.
void COctreeManager::AddStaticObject(Object* object)
{
    if (object == nullptr || object->GetType() != Object::TypeGeomObject)
        return;
    GeomObject* geom = static_cast<GeomObject*>(object);
    geom->SetOctreeManager(this);
    geom->SetStatic(true);
    if (HasRecord(geom))
        return;
    TOctreeObject* record = new TOctreeObject{geom, D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 0)};
    Measure(*record);
    m_Objects.push_back(record);
}

void COctreeManager::ClearCulled()
{
    for (TOctreeObject* record : m_Objects)
        record->object->SetOctreeCulled(false);
}

void COctreeManager::Cull()
{
    if (m_Objects.empty() || !m_Enabled)
        return;
    // Nodes that straddle the frustum leave flags alone, so without this reset an object culled in
    // the last frame could stay hidden after coming into view.
    ClearCulled();
    m_Root->Cull();
}

void COctreeManager::Remove(GeomObject* object)
{
    for (std::vector<TOctreeObject*>::iterator it = m_Objects.begin(); it != m_Objects.end(); ++it)
    {
        if ((*it)->object != object)
            continue;
        TOctreeObject* record = *it;
        // The nodes must let go of the record before it is freed, or the next cull would follow a
        // dangling pointer.
        m_Root->RemoveObject(record);
        m_Objects.erase(it);
        delete record;
        // With its record gone, no later Cull or ClearCulled reaches the object, so a set flag
        // would stay.
        object->SetOctreeCulled(false);
        return;
    }
}

void COctreeManager::Remove(Object* object)
{
    if (object != nullptr && object->GetType() == Object::TypeGeomObject)
        Remove(static_cast<GeomObject*>(object));
}

// An unknown name is logged and otherwise ignored. The list is only searched by pointer, so adding
// the same object twice does no harm.
void COctreeManager::AddExcludedStaticObject(const std::string& name)
{
    GeomObject* object = m_Scene->GetGeomObject(name);
    if (object == nullptr)
    {
        LogPrintf(g_Log, "Error at function COctreeManager::AddExcludedStaticObject no object with name %s\n",
                  name.c_str());
        return;
    }
    m_Excluded.push_back(object);
}

void COctreeManager::AddExcludedStaticObject(GeomObject* object)
{
    m_Excluded.push_back(object);
}

void COctreeManager::SetEnabled(bool enabled)
{
    // Cull returns early while disabled, so flags left from the last pass would keep objects
    // hidden.
    if (!enabled)
        ClearCulled();
    m_Enabled = enabled;
}

// Counts the flags as the last Cull, ClearCulled or Remove left them; it runs no test of its own.
int COctreeManager::GetCulledCount() const
{
    int count = 0;
    for (const TOctreeObject* record : m_Objects)
    {
        if (record->object->IsOctreeCulled())
            ++count;
    }
    return count;
}

// Reaches the meshes of objects that have a record now. An object added later keeps its own
// setting until this is called again.
void COctreeManager::SetMeshCulling(bool culled)
{
    for (TOctreeObject* record : m_Objects)
    {
        for (unsigned m = 0; m < record->object->GetNumMeshes(); ++m)
            record->object->GetMesh(m)->SetCulledPerMesh(culled);
    }
}

void COctreeManager::DrawDebug() const
{
    CDebugInfo* debug = CDebugInfo::Instance();
    const D3DXVECTOR4 white(1, 1, 1, 1);
    debug->DrawText(200, 100, FormatString("Total object count: %zu", m_Objects.size()), white, false);
    debug->DrawText(200, 120, FormatString("Cctree occluded count: %d", GetCulledCount()), white, false);
    // The tree contributes red boxes for childless nodes without records; the white boxes that
    // follow are the records' own.
    m_Root->DrawDebug();
    for (const TOctreeObject* record : m_Objects)
        DrawBox(record->boxMax, record->boxMin, white);
}

void COctreeManager::DumpStaticObjects() const
{
    LogPrintf(g_Log, "==================================================\n");
    LogPrintf(g_Log, "= Scene static objects (%d)\n", static_cast<int>(m_Objects.size()));
    int number = 1;
    for (const TOctreeObject* record : m_Objects)
        LogPrintf(g_Log, "(% 4i) Static object: \"%s\"\n", number++, record->object->GetName().c_str());
    LogPrintf(g_Log, "==================================================\n");
}
