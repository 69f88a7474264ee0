// The scene's hooks for the effect binding: its light list and its camera.
// Kept apart from the binding so that the scene's lights and cameras link
// without the material code.
#include "Engine/Effects/ShaderLightList.h"

#include "Engine/Graphics/DeviceManager.h"

namespace
{
ShaderLightListCast g_LightListCast = nullptr;
EyePositionSource g_EyePositionSource = nullptr;
} // namespace

void SetShaderLightListCast(ShaderLightListCast cast)
{
    g_LightListCast = cast;
}

const ShaderLightList* GetCurrentShaderLightList()
{
    const CLightManager* manager = CDeviceManager::Instance()->GetCurrentLightManager();
    return manager && g_LightListCast ? g_LightListCast(manager) : nullptr;
}

void SetEyePositionSource(EyePositionSource source)
{
    g_EyePositionSource = source;
}

bool GetCurrentEyePosition(D3DVECTOR& position)
{
    return g_EyePositionSource && g_EyePositionSource(position);
}
