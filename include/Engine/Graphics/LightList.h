// The lights that hold the device's light slots this frame, as what draws
// reads them. The scene's light manager implements the list and makes itself
// the device manager's current one when it hands out the slots, so the layers
// below the scene read its lights without knowing the scene.
#pragma once
#include <d3d9.h>

// One light of the list as shader variables see it.
struct ShaderLight
{
    D3DLIGHT9 light;        // the description the light gives the device
    float worldPosition[4]; // the position row of the light's world matrix
    float range;            // shader range R
    float smooth;           // shader attenuation smoothness S
};

// List position i is device light slot i.
class ShaderLightList
{
public:
    virtual unsigned GetShaderLightCount() const = 0;
    virtual void GetShaderLight(unsigned index, ShaderLight& light) const = 0;

protected:
    ~ShaderLightList() = default;
};
