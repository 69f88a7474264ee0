// The object inspector's view of a scene object: name, counts, position,
// picking and visibility. Constructing an object with this interface enters
// it in the font manager's registry; destroying it takes it out again.
#pragma once
#include <d3d9.h>
#include <d3dx9math.h>

#include <string>
#include <vector>

class GeomObject;
class Object;

// What the information panel prints about one mesh of an inspected object.
struct ObjectMeshInformation
{
    unsigned faceCount = 0;
    unsigned vertexCount = 0;
    DWORD fvf = 0;
    // The material's technique needs tangent frames.
    bool needsTangents = false;
    // The mesh has its skinning stream.
    bool hasSkinStream = false;
    bool hasMaterial = false;
    std::string materialName;
    // Bit i set: the material's map slot i holds a map (slots 0..10).
    unsigned mapSlots = 0;
    std::string effectName;
    D3DCOLORVALUE ambient = {0, 0, 0, 0};
    D3DCOLORVALUE diffuse = {0, 0, 0, 0};
    D3DCOLORVALUE specular = {0, 0, 0, 0};
    bool hasMetadata = false;
    // The material's user data as compact JSON text.
    std::string metadata;
};

class CObjectInformation
{
public:
    CObjectInformation();
    // A copy is a new object: it registers itself as well.
    CObjectInformation(const CObjectInformation& source);
    CObjectInformation& operator=(const CObjectInformation&) { return *this; }
    virtual ~CObjectInformation();

    virtual const std::string& GetName() const = 0;
    // Sums over the object's meshes.
    virtual unsigned GetVertexCount() = 0;
    virtual unsigned GetFaceCount() = 0;
    // The translation of the world matrix.
    virtual const D3DXVECTOR3* GetWorldPosition() = 0;
    // True when the ray from the camera through the viewport pixel (x, y) hits
    // a mesh of the object; the distance (may be null) is negative for a hit
    // behind the camera.
    virtual bool PickAtScreenPoint(unsigned x, unsigned y, float* distance) = 0;
    virtual bool IsVisible() = 0;

    // Inspector hooks that the geometric object provides (it returns itself,
    // its scene node, its visible flag and debug-display bits, and one record
    // per mesh); the defaults describe an object without any of these.
    virtual GeomObject* AsGeomObject() { return nullptr; }
    // The scene node (parent, animation time, children).
    virtual Object* GetInspectedObject() { return nullptr; }
    virtual void SetVisible(bool /*visible*/, bool /*recursive*/) {}
    virtual unsigned GetDebugDisplay() { return 0; }
    virtual void SetDebugDisplay(unsigned /*bits*/) {}
    virtual unsigned GetInformationMeshCount() { return 0; }
    // False when there is no such mesh.
    virtual bool GetInformationMesh(unsigned /*index*/, ObjectMeshInformation& /*out*/) { return false; }

    bool IsPickable() const { return m_Pickable; }
    void SetPickable(bool pickable) { m_Pickable = pickable; }

    // The registry of inspectable objects, in creation order: every object
    // enters it when constructed and leaves it when destroyed.
    static const std::vector<CObjectInformation*>& GetRegistry();
    // The registry entry whose scene node is the object, or null.
    static CObjectInformation* Find(const Object* object);

    // The selection (what the inspector panel shows and the controlled
    // camera orbits): the registry entry, or null.
    static CObjectInformation* GetSelected();
    // The selected entry as a geometric object, or null.
    static GeomObject* GetSelectedObject();
    // Clears the six low debug-display bits of the previous selection,
    // selects the entry (null clears the selection) and sets those bits on it.
    static void Select(CObjectInformation* info);
    // The same by geometric object; an object without an entry clears it.
    static void SelectObject(GeomObject* object);

private:
    void Register();

    bool m_Pickable = true;
};

// "S: " and the names of the vertex elements of a flexible vertex format, then
// the tangent stream and the skinning stream when the mesh has them.
std::string DescribeVertexFormat(DWORD fvf, bool needsTangents, bool hasSkinStream);
inline std::string DescribeVertexFormat(const ObjectMeshInformation& mesh)
{
    return DescribeVertexFormat(mesh.fvf, mesh.needsTangents, mesh.hasSkinStream);
}
// "%.2f %.2f %.2f %.2f".
std::string FormatColourRow(float r, float g, float b, float a);
inline std::string FormatColourRow(const D3DCOLORVALUE& c)
{
    return FormatColourRow(c.r, c.g, c.b, c.a);
}
