// The table's blurred mirror image, and the effect values of a material as
// the tuning handlers of the table reflection and the bump materials set them.
#pragma once
#include <d3dx9.h>

#include <memory>
#include <string>
#include <vector>

#include "Engine/Graphics/BlurRender.h"
#include "Engine/Graphics/RenderToTexture.h"

class Material;
class RenderQueueObjectPart;
class Scene;
class TuningControl;

// The mirror image of the objects over the table, drawn into a render target,
// blurred, and shown by the table material's projection map.
class TableReflection
{
public:
    // The render target, the table's material with its effect and tuning,
    // the mirror plane through the table, the parts of the listed objects
    // and the blur with its tuning. A scene without "Table01" leaves the
    // material null and the reflection is never drawn.
    void Init(IDirect3DDevice9* device, TuningControl& tuning, Scene* mainScene);
    // One frame: the listed parts through the mirrored camera of the main
    // scene, then the blur into the table's projection map.
    void Render(Scene* mainScene);

    const CRenderToTexture& GetTarget() const { return m_Target; }
    CRandomBlur* GetBlur() const { return m_pBlur.get(); }
    // Owned by the blur.
    IDirect3DTexture9* GetBlurredTexture() const { return m_pBlurred; }
    const std::vector<RenderQueueObjectPart*>& GetParts() const { return m_Parts; }
    // Not owned: the table's scene holds it.
    Material* GetTableMaterial() const { return m_pTableMaterial; }
    const D3DXPLANE& GetPlane() const { return m_Plane; }

private:
    IDirect3DTexture9* m_pBlurred = nullptr;
    CRenderToTexture m_Target;
    std::unique_ptr<CRandomBlur> m_pBlur;
    std::vector<RenderQueueObjectPart*> m_Parts;
    Material* m_pTableMaterial = nullptr;
    D3DXPLANE m_Plane{0, 0, 0, 0};
};

// Brings a material marked for a new effect choice up to date, then sets the
// float4 variable of its effect; a material without an effect, or an effect
// without that variable, is left alone.
void SetMaterialEffectVector(Material* material, const std::string& name, float x, float y, float z, float w);
// The same with (v, v, v, v).
void SetMaterialEffectValue(Material* material, const std::string& name, float v);
