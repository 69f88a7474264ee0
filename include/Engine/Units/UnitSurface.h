// The navigation surface of the walking people: the ground object they walk
// on and the navigation grid built over it, loaded from the surface file or
// generated with vertical rays, and the position queries of units and paths.
#pragma once
#include "Engine/Units/GeometryHash.h"
#include "Engine/Units/RegularNet.h"

#include <d3dx9math.h>

#include <string>

class GeomObject;

class CUnitSurface
{
public:
    CUnitSurface() = default;
    CUnitSurface(const CUnitSurface&) = delete;
    CUnitSurface& operator=(const CUnitSurface&) = delete;

    // Fills the grid from the surface file made for this ground object; false
    // (the surface as it was) when the file is missing or rejected.
    bool Load(const std::string& fileName, GeomObject* groundObject);
    // Builds the grid with widthCount x heightCount cells over the object's
    // bounding box, one downward ray per lattice point; false only for a null
    // object.
    bool Generate(GeomObject* object, int widthCount, int heightCount);

    // The node of the position's cell or of a slot around it; null when none,
    // or while not initialised.
    RegularNet::TNode* GetNodeAtPosition(float x, float y);
    // The ground height at (x, y) over the cell's two triangles; false when a
    // corner of the cell is missing. True, position untouched, while not
    // initialised.
    bool GetSurfacePosition(float x, float y, D3DXVECTOR3* position);
    // Whether (x, y) may be walked on: on a complete cell (the height is then
    // filled in), or within cell size X + cell size Y of the node nearest to
    // the position as passed in. True while not initialised.
    bool IsValidSurfacePosition(float x, float y, D3DXVECTOR3* position);

    // The start value with mesh 0's vertex positions folded in; (0, 0, 0) for
    // two or more meshes; the start value for no object or no meshes.
    static GeometryHash ComputeGeometryHash(GeomObject* object);

    RegularNet& GetNet() { return m_Net; }
    GeomObject* GetSourceObject() const { return m_SourceObject; }
    bool IsInitialised() const { return m_Initialised; }

private:
    GeomObject* m_SourceObject = nullptr; // not owned
    bool m_Initialised = false;
    RegularNet m_Net;
};
