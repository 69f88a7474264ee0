// Effect values of a material, as the tuning handlers of the table
// reflection and the bump materials set them.
#pragma once
#include <string>

class Material;

// Brings a material marked for a new effect choice up to date, then sets the
// float4 variable of its effect; a material without an effect, or an effect
// without that variable, is left alone.
void SetMaterialEffectVector(Material* material, const std::string& name, float x, float y, float z, float w);
// The same with (v, v, v, v).
void SetMaterialEffectValue(Material* material, const std::string& name, float v);
