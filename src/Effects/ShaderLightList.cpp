// The scene's hooks for the effect binding: its light list and its camera.
// Kept apart from the binding so that the scene's lights and cameras link
// without the material code.
#include "Engine/Effects/ShaderLightList.h"

#include "Engine/Graphics/DeviceManager.h"

namespace
{
EyePositionSource g_EyePositionSource = nullptr;
} // namespace

const ShaderLightList* GetCurrentShaderLightList()
{
    return CDeviceManager::Instance()->GetCurrentLightManager();
}

void SetEyePositionSource(EyePositionSource source)
{
    g_EyePositionSource = source;
}

bool GetCurrentEyePosition(D3DVECTOR& position)
{
    return g_EyePositionSource && g_EyePositionSource(position);
}
