// The main scene's opaque geometry objects: taken out of the scene's own
// queue and drawn by the product's frame, sorted, before the units and the
// room.
#pragma once
#include <list>

#include "Engine/Utils/RenderQueue.h"

class GeomObject;
class Scene;

class OpaqueObjectList
{
public:
    // Moves every geometry object of the scene whose first mesh has a
    // material without alpha, with all its parts, from the scene to the list;
    // objects without meshes stay in the scene.
    void Build(Scene& scene);
    // Prepares the parts, sorts them and draws them in that order.
    void Render() { UpdateSorted(m_Parts); }

    const std::list<GeomObject*>& GetObjects() const { return m_Objects; }
    const RenderQueue& GetParts() const { return m_Parts; }
    // Parts drawn in place of the ones the scene gave.
    void SetParts(const RenderQueue& parts) { m_Parts = parts; }

private:
    std::list<GeomObject*> m_Objects;
    RenderQueue m_Parts;
};
