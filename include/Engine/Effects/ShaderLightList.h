// What the effect binding reads of the scene graph above it: the lights that
// hold the device light slots this frame (the device manager's current light
// list), and where the current camera stands.
#pragma once
#include <d3d9.h>

#include "Engine/Graphics/LightList.h"

// The device manager's current light list, or null until the scene's light
// manager hands out the light slots.
const ShaderLightList* GetCurrentShaderLightList();

// Fills the current camera's world position; false when no camera is current.
// The scene installs the reader when a camera becomes current; until then
// there is no camera.
typedef bool (*EyePositionSource)(D3DVECTOR& position);
void SetEyePositionSource(EyePositionSource source);
bool GetCurrentEyePosition(D3DVECTOR& position);
