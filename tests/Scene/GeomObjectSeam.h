// Test-only switches of the stand-ins in GeomObjectSeam.cpp.
#pragma once

class Object;

namespace GeomObjectSeam
{
// Whether materials report an ambient effect of their own (they do not by
// default, which keeps light range culling off for meshes with a material).
void SetMaterialsHaveAmbientEffect(bool has);
// Objects handed to Scene::AddObject since the last call.
int TakeAddedObjectCount();
} // namespace GeomObjectSeam
