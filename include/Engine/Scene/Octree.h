// The static-object octree of a scene: the scene's static GeomObjects sorted
// into an octree or quadtree of world boxes, culled against the current
// camera's frustum once per frame so whole groups are skipped at once.
#pragma once
#include <d3dx9math.h>

#include <string>
#include <vector>

class Scene;
class Object;
class GeomObject;

// One static object in the tree with its world box.
struct TOctreeObject
{
    GeomObject* object; // not owned
    D3DXVECTOR3 boxMax;
    D3DXVECTOR3 boxMin;
};

class COctreeNode
{
public:
    enum TreeKind
    {
        KindOctree = 1,  // eight children
        KindQuadtree = 2 // four children, split in x and y only
    };

    COctreeNode();
    ~COctreeNode();
    COctreeNode(const COctreeNode&) = delete;
    COctreeNode& operator=(const COctreeNode&) = delete;

    // Without a parent the node takes all records and their union box; with
    // one, the parent's records that lie wholly inside the box set before.
    void Build(const std::vector<TOctreeObject*>& objects, int kind, COctreeNode* parent, int depth);
    // Writes the culled flags of the node's objects against the current
    // camera's frustum planes.
    void Cull();
    // Takes the record out of this node and every descendant.
    void RemoveObject(const TOctreeObject* record);
    void GetChildBox(int kind, int child, D3DXVECTOR3& boxMax, D3DXVECTOR3& boxMin) const;
    void DrawDebug() const;
    void DeleteChildren();

    const std::vector<COctreeNode*>& GetChildren() const { return m_Children; }
    const std::vector<TOctreeObject*>& GetObjects() const { return m_Objects; }
    const std::vector<D3DXVECTOR3>& GetCorners() const { return m_Corners; }
    const D3DXVECTOR3& GetBoxMax() const { return m_BoxMax; }
    const D3DXVECTOR3& GetBoxMin() const { return m_BoxMin; }
    void SetBox(const D3DXVECTOR3& boxMax, const D3DXVECTOR3& boxMin);
    bool IsVisible() const { return m_Visible; }
    bool IsFullyInside() const { return m_FullyInside; }

private:
    void CullAgainst(const D3DXPLANE* planes);

    std::vector<COctreeNode*> m_Children;   // owned
    std::vector<TOctreeObject*> m_Objects;  // not owned
    std::vector<D3DXVECTOR3> m_Corners;
    D3DXVECTOR3 m_BoxMax;
    D3DXVECTOR3 m_BoxMin;
    bool m_Visible = true;
    bool m_FullyInside = false;
};

class COctreeManager
{
public:
    explicit COctreeManager(Scene* scene);
    ~COctreeManager();
    COctreeManager(const COctreeManager&) = delete;
    COctreeManager& operator=(const COctreeManager&) = delete;

    // Collects the scene's static objects, measures them and builds the tree.
    void Build(int kind, int depth);
    // Re-measures the records and rebuilds the tree without collecting.
    void Rebuild(int kind, int depth);
    // Adds one GeomObject as static (other types are ignored); it enters
    // the nodes at the next Build or Rebuild.
    void AddStaticObject(Object* object);
    void Cull();
    void Remove(GeomObject* object);
    void Remove(Object* object);
    void AddExcludedStaticObject(const std::string& name);
    void AddExcludedStaticObject(GeomObject* object);
    void SetEnabled(bool enabled);
    bool IsEnabled() const { return m_Enabled; }
    int GetCulledCount() const;
    void SetMeshCulling(bool culled);
    void DrawDebug() const;
    void DumpStaticObjects() const;

    const std::vector<TOctreeObject*>& GetObjects() const { return m_Objects; }
    const std::vector<GeomObject*>& GetExcludedObjects() const { return m_Excluded; }
    COctreeNode* GetRoot() const { return m_Root; }
    // Clears the culled flag of every object in the tree.
    void ClearCulled();

private:
    void Measure(TOctreeObject& record) const;
    bool HasRecord(const GeomObject* object) const;

    Scene* m_Scene; // not owned
    std::vector<TOctreeObject*> m_Objects; // owned
    std::vector<GeomObject*> m_Excluded;   // not owned
    COctreeNode* m_Root;                   // owned
    bool m_Enabled = true;
};
