// Consistency checks of parsed scene-pack records: every count, length and
// reference inside a record is checked before a loader trusts it, so a record
// cut short by a truncated or corrupt file is rejected instead of read past
// its data. What the constructors read safely and repair (missing or short
// key frames, key times out of order, an unusable camera projection) is left
// to them: lights and cameras have nothing to reject.
#pragma once
#include "Storage/Scene.pb.h"

#include <string>

namespace ScenePack
{
// Each check returns true when the record may be used; otherwise false with
// a short reason for the log. Missing required fields read as their defaults
// and are no reason on their own.

// A vertex format the reader knows, vertex bytes = count x record size,
// index bytes = 2 x index count (any count: the mesh draws its whole
// triangles), every index below the vertex count; for skinned meshes a
// palette of slots 0..n-1 (n < 256), each once, and every blend index byte
// 255 or a slot of the palette.
bool CheckMesh(const Mesh& mesh, std::string& reason);
// Its meshes; mesh frames in ascending time; with vertex animation, every
// frame holds the same meshes (count, vertex count, format) and the records
// begin with position and normal.
bool CheckGeomObject(const GeomObject& object, std::string& reason);
// Texture maps read texture set 0 to 7 and have no negative size.
bool CheckMaterial(const Material& material, std::string& reason);

// Removes every record that fails its check from the pack, logging one line
// per record with the file name, and returns how many were removed.
int RemoveInvalidRecords(Scene& scene, const char* fileName);
} // namespace ScenePack
