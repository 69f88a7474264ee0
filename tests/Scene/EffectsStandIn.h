// Test knobs of EffectsStandIn.cpp, the material and effect definitions that
// scene tests link while the effect library has none of its own.
#pragma once

namespace EffectsStandIn
{
// Materials alive now (the defaults that meshes make included), so a test can
// see who frees them.
int LiveMaterials();

// Whether materials report an ambient technique. They do not by default,
// which keeps light range culling off for meshes with a material.
void SetMaterialsHaveAmbientEffect(bool has);
} // namespace EffectsStandIn
