// Light sources and the device light slots.
#include "Engine/Scene/Light.h"

#include <algorithm>
#include <cstring>

#include "Engine/Graphics/DeviceManager.h"
#include "Engine/Scene/SceneConvert.h"
#include "Storage/Scene.pb.h"

// Carries lights from pack records to the fixed set of device light slots. A Light turns its
// record into a D3DLIGHT9 and refreshes position and direction whenever its transform updates. A
// CLightManager lists lights it does not own; Apply makes it the current manager, hands the slots
// to its enabled lights in list order and remembers them for GetShaderLight. Light and manager
// point at each other, so each destructor removes itself from the other side.
Light::Light(const ScenePack::Light& record)
    : Object(record.object()), m_DeviceManager(CDeviceManager::Instance())
{
    std::memset(&m_Light, 0, sizeof(m_Light));
    ToColorValue(m_Light.Diffuse, record.diffuse());
    ToColorValue(m_Light.Specular, record.specular());
    ToColorValue(m_Light.Ambient, record.ambient());

    switch (record.type())
    {
    case ScenePack::Light::POINT:
    case ScenePack::Light::SPOT:
        m_Light.Type = record.type() == ScenePack::Light::POINT ? D3DLIGHT_POINT : D3DLIGHT_SPOT;
        m_Light.Attenuation0 = record.attenconst();
        m_Light.Attenuation1 = record.attenlinear();
        m_Light.Attenuation2 = record.attenquad();
        m_Light.Range = record.range();
        m_ShaderRange = record.range();
        if (record.type() == ScenePack::Light::SPOT)
        {
            m_Light.Falloff = record.falloff();
            m_Light.Theta = record.theta();
            m_Light.Phi = record.phi();
        }
        break;
    case ScenePack::Light::DIRECTIONAL:
        m_Light.Type = D3DLIGHT_DIRECTIONAL;
        break;
    default:
        break;
    }

    // The name count is a 16-bit number in the pack format.
    const int count = std::min(record.excludedobject_size(), 65535);
    m_ExcludedObjects.reserve(count);
    for (int i = 0; i < count; ++i)
        m_ExcludedObjects.push_back(record.excludedobject(i));
}

Light::~Light()
{
    // RemoveLight changes only the manager's lists and leaves m_Managers alone, so this loop's
    // iterators stay valid.
    for (CLightManager* manager : m_Managers)
        manager->RemoveLight(this);
}

void Light::UpdateTransform(const D3DXMATRIX& parentWorld)
{
    // A disabled light returns before the base update, so its world matrix and description keep
    // their last values until it is enabled and updated again.
    if (!m_Enabled)
        return;
    Object::UpdateTransform(parentWorld);
    m_Light.Position = D3DVECTOR{m_World._41, m_World._42, m_World._43};
    // The light shines along its local -Z axis.
    m_Light.Direction = D3DVECTOR{-m_World._31, -m_World._32, -m_World._33};
}

void Light::SetDeviceLightEnabled(bool enable)
{
    // The index can be -1 for a light without a slot, and AssignIndexes can number past the last
    // slot, so both ends are checked before the device is called.
    if (m_Enabled && m_DeviceIndex >= 0 && m_DeviceIndex < CDeviceManager::LightCount)
        m_DeviceManager->LightEnable(static_cast<DWORD>(m_DeviceIndex), enable ? TRUE : FALSE);
}

bool Light::IsObjectExcluded(const std::string& name) const
{
    return std::find(m_ExcludedObjects.begin(), m_ExcludedObjects.end(), name) != m_ExcludedObjects.end();
}

CLightManager::CLightManager() : m_DeviceManager(CDeviceManager::Instance()) {}

CLightManager::~CLightManager()
{
    // Effects read the current list when they update; a list that is gone
    // must not be read by the next scene's first update.
    if (m_DeviceManager && m_DeviceManager->GetCurrentLightManager() == this)
        m_DeviceManager->SetCurrentLightManager(nullptr);
    // Each light forgets this manager; otherwise the light's destructor would later call
    // RemoveLight on a destroyed object.
    for (Light* light : m_Lights)
    {
        std::vector<CLightManager*>& managers = light->m_Managers;
        managers.erase(std::remove(managers.begin(), managers.end(), this), managers.end());
    }
}

void CLightManager::AddLight(Light* light, bool reassign)
{
    m_Lights.push_back(light);
    std::vector<CLightManager*>& managers = light->m_Managers;
    // A light added twice stands twice in m_Lights but names this manager once. RemoveLight erases
    // every copy.
    if (std::find(managers.begin(), managers.end(), this) == managers.end())
        managers.push_back(this);
    if (reassign)
        AssignIndexes();
}

void CLightManager::RemoveLight(Light* light)
{
    m_Lights.erase(std::remove(m_Lights.begin(), m_Lights.end(), light), m_Lights.end());
    m_EnabledLights.erase(std::remove(m_EnabledLights.begin(), m_EnabledLights.end(), light), m_EnabledLights.end());
}

void CLightManager::AssignIndexes()
{
    int next = 0;
    // Enabled lights are numbered without gaps: enabled, disabled, enabled gives 0, -1, 1. There
    // is no upper limit here; Apply stops at the slot count.
    for (Light* light : m_Lights)
        light->SetDeviceIndex(light->IsEnabled() ? next++ : -1);
}

void CLightManager::Apply()
{
    m_DeviceManager->SetCurrentLightManager(this);
    // Every slot is switched off first, so lights of the previous manager do not stay lit in slots
    // this one leaves unused.
    for (DWORD slot = 0; slot < CDeviceManager::LightCount; ++slot)
    {
        if (m_DeviceManager->IsLightEnabled(slot))
            m_DeviceManager->LightEnable(slot, FALSE);
    }
    m_EnabledLights.clear();

    DWORD slot = 0;
    for (Light* light : m_Lights)
    {
        if (slot >= CDeviceManager::LightCount)
            break;
        if (!light->IsEnabled())
            continue;
        // The slot number equals the light's position in m_EnabledLights, because both advance
        // together. GetShaderLight relies on this.
        light->SetDeviceIndex(static_cast<int>(slot));
        D3DLIGHT9& description = light->GetDescription();
        const D3DXVECTOR3* position = light->GetWorldPosition();
        description.Position = D3DVECTOR{position->x, position->y, position->z};
        // A failing call leaves the slot record as it was; the slot still counts.
        m_DeviceManager->SetLight(slot, &description);
        if (!m_DeviceManager->IsLightEnabled(slot))
            m_DeviceManager->LightEnable(slot, TRUE);
        m_EnabledLights.push_back(light);
        ++slot;
    }
}

void CLightManager::GetShaderLight(unsigned index, ShaderLight& out) const
{
    // The list is filled by Apply, so that must have run, and the index must be below the number
    // of lights it enabled; it is not checked here.
    const Light& light = *m_EnabledLights[index];
    const D3DXMATRIX& world = light.GetWorldMatrix();
    out.light = light.GetDescription();
    out.worldPosition[0] = world._41;
    out.worldPosition[1] = world._42;
    out.worldPosition[2] = world._43;
    out.worldPosition[3] = world._44;
    out.range = light.GetShaderRange();
    out.smooth = light.GetShaderAttenuationSmooth();
}
