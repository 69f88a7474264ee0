// Light sources of a scene and the manager that hands the enabled lights the
// eight light slots of the device, once per frame.
#pragma once
#include <d3d9.h>
#include <d3dx9math.h>

#include <string>
#include <vector>

#include "Engine/Effects/ShaderLightList.h"
#include "Engine/Scene/Object.h"
#include "Engine/Utils/LifeToken.h"

class CDeviceManager;
class CLightManager;

namespace ScenePack
{
class Light;
}

class Light : public Object
{
public:
    // A light of a scene-pack record; it starts disabled with device index 0.
    explicit Light(const ScenePack::Light& record);
    // Leaves the lists of every light manager that still holds it.
    ~Light() override;

    int GetType() override { return TypeLight; }
    // A disabled light does not move: its world matrix and description keep
    // their last values.
    void UpdateTransform(const D3DXMATRIX& parentWorld) override;

    void Enable() { m_Enabled = true; }
    void Disable() { m_Enabled = false; }
    bool IsEnabled() const { return m_Enabled; }

    // Switches the light's device slot on or off for the objects it must not
    // light; does nothing for a disabled light or one without a slot.
    void SetDeviceLightEnabled(bool enable);

    void SetDiffuse(const D3DCOLORVALUE& colour) { m_Light.Diffuse = colour; }
    void SetDiffuse(float r, float g, float b) { m_Light.Diffuse = D3DCOLORVALUE{r, g, b, 1.0f}; }
    void SetSpecular(const D3DCOLORVALUE& colour) { m_Light.Specular = colour; }
    void SetSpecular(float r, float g, float b) { m_Light.Specular = D3DCOLORVALUE{r, g, b, 1.0f}; }
    void SetAttenuation(float constant, float linear, float quadratic)
    {
        m_Light.Attenuation0 = constant;
        m_Light.Attenuation1 = linear;
        m_Light.Attenuation2 = quadratic;
    }
    void SetRange(float range) { m_Light.Range = range; }
    void SetShaderRange(float range) { m_ShaderRange = range; }
    float GetShaderRange() const { return m_ShaderRange; }
    void SetShaderAttenuationSmooth(float smooth) { m_ShaderAttenuationSmooth = smooth; }
    float GetShaderAttenuationSmooth() const { return m_ShaderAttenuationSmooth; }
    D3DVECTOR GetDirection() const { return m_Light.Direction; }

    // Exact, case-sensitive comparison with the excluded object names.
    bool IsObjectExcluded(const std::string& name) const;
    const std::vector<std::string>& GetExcludedObjects() const { return m_ExcludedObjects; }

    void SetDevice(IDirect3DDevice9* device) { m_Device = device; }
    IDirect3DDevice9* GetDevice() const { return m_Device; }
    void SetDeviceIndex(int index) { m_DeviceIndex = index; }
    int GetDeviceIndex() const { return m_DeviceIndex; }

    D3DLIGHT9& GetDescription() { return m_Light; }
    const D3DLIGHT9& GetDescription() const { return m_Light; }

    // Ends with the light: callbacks bound through it then do nothing.
    const CLifeToken& GetLifeToken() const { return m_LifeToken; }

private:
    friend class CLightManager;

    D3DLIGHT9 m_Light;
    bool m_Enabled = false;
    int m_DeviceIndex = 0;
    IDirect3DDevice9* m_Device = nullptr;
    std::vector<std::string> m_ExcludedObjects;
    CDeviceManager* m_DeviceManager;
    float m_ShaderAttenuationSmooth = 0;
    float m_ShaderRange = 0;
    // The managers whose lists hold this light (a scene may hand its lights
    // to a manager it does not own); each forgets the light when it goes.
    std::vector<CLightManager*> m_Managers;
    CLifeToken m_LifeToken;
};

// Gives the first eight enabled lights of its list the device light slots,
// every frame. The lights are not owned. The effect binding reads the lights
// of the last Apply through the shader light list.
class CLightManager final : public ShaderLightList
{
public:
    CLightManager();
    // The device manager forgets it as the current light list, and its
    // lights forget it.
    ~CLightManager();
    CLightManager(const CLightManager&) = delete;
    CLightManager& operator=(const CLightManager&) = delete;

    // Appends the light; with reassign, AssignIndexes.
    void AddLight(Light* light, bool reassign);
    // Enabled lights get 0, 1, 2, ... in list order; disabled ones -1.
    void AssignIndexes();
    // Once per frame: switches every used device slot off, then describes and
    // switches on a slot for each of the first eight enabled lights.
    void Apply();

    const std::vector<Light*>& GetLights() const { return m_Lights; }
    // The lights that got a slot in the last Apply, in slot order.
    const std::vector<Light*>& GetEnabledLights() const { return m_EnabledLights; }

    unsigned GetShaderLightCount() const override { return static_cast<unsigned>(m_EnabledLights.size()); }
    void GetShaderLight(unsigned index, ShaderLight& light) const override;

private:
    friend class Light;
    // Every occurrence of a light that is being destroyed leaves both lists.
    void RemoveLight(Light* light);

    std::vector<Light*> m_Lights;
    std::vector<Light*> m_EnabledLights;
    CDeviceManager* m_DeviceManager;
};
