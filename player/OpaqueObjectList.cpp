// Choosing the main scene's opaque objects.
#include "OpaqueObjectList.h"

#include <vector>

#include "Engine/Effects/Material.h"
#include "Engine/Scene/GeomObject.h"
#include "Engine/Scene/Mesh.h"
#include "Engine/Scene/Scene.h"

// Moves objects from the scene into lists of its own, which Render then draws. The first mesh
// alone decides: if its material has no alpha, all the object's parts go along, whatever its other
// meshes use. Build appends and doesn't clear what an earlier call gathered.
void OpaqueObjectList::Build(Scene& scene)
{
    // Holds this call's objects only, since m_Objects may already contain objects that have left
    // the scene.
    std::vector<GeomObject*> opaque;
    for (Scene::RegexObjectIterator it(scene.GetObjects(), Scene::RegexObjectIterator::GeomObjectsOnly); it.IsValid();
         ++it)
    {
        GeomObject* object = it.GetGeomObject();
        if (object->GetNumMeshes() == 0 || !object->GetMesh(0))
            continue;
        const Material* material = object->GetMesh(0)->GetMaterial();
        if (!material || material->HasAlpha())
            continue;
        for (unsigned part = 0; part < object->GetPartCount(); ++part)
            m_Parts.push_back(object->GetPart(part));
        m_Objects.push_back(object);
        opaque.push_back(object);
    }
    // Removed after the walk: removing changes the map it runs over.
    for (GeomObject* object : opaque)
        scene.RemoveObject(object);
}
