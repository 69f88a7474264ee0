// What the effect binding reads of the scene graph above it: the lights that
// the scene's light manager handed the device slots this frame, and where the
// current camera stands.
#pragma once
#include <d3d9.h>

class CLightManager;

// One light of the list as shader variables see it.
struct ShaderLight
{
    D3DLIGHT9 light;        // the description the light gives the device
    float worldPosition[4]; // the position row of the light's world matrix
    float range;            // shader range R
    float smooth;           // shader attenuation smoothness S
};

// List position i is device light slot i. The scene's CLightManager
// implements it.
class ShaderLightList
{
public:
    virtual unsigned GetShaderLightCount() const = 0;
    virtual void GetShaderLight(unsigned index, ShaderLight& light) const = 0;

protected:
    ~ShaderLightList() = default;
};

// The device manager keeps its current light manager as an opaque
// CLightManager*, and the effects layer cannot see that class; the scene,
// where it is complete, installs the conversion to the list when it hands out
// the light slots, and installs the camera reader when a camera becomes
// current. Until then there is no light list and no camera.
typedef const ShaderLightList* (*ShaderLightListCast)(const CLightManager* manager);
void SetShaderLightListCast(ShaderLightListCast cast);
// The list of the device manager's current light manager, or null.
const ShaderLightList* GetCurrentShaderLightList();

// Fills the current camera's world position; false when no camera is current.
typedef bool (*EyePositionSource)(D3DVECTOR& position);
void SetEyePositionSource(EyePositionSource source);
bool GetCurrentEyePosition(D3DVECTOR& position);
