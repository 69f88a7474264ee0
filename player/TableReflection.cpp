// The table's blurred mirror image, the bump materials with their tunable
// highlights and the shared environment cube of the bump-environment
// materials.
#include "TableReflection.h"

#include "ThornwickApp.h"

#include "ObjectMatching.h"
#include "Engine/Effects/Effect.h"
#include "Engine/Effects/Material.h"
#include "Engine/Graphics/BlurRender.h"
#include "Engine/Graphics/DXUtilDraw.h"
#include "Engine/Graphics/EnvironmentMap.h"
#include "Engine/Scene/Camera.h"
#include "Engine/Scene/GeomObject.h"
#include "Engine/Scene/Mesh.h"
#include "Engine/Scene/ReflectedObject.h"
#include "Engine/Scene/Scene.h"
#include "Engine/Utils/RenderQueue.h"
#include "Engine/Utils/TuningControl.h"

#include <regex>
#include <set>

namespace
{
const char* const kTableName = "Table01";
// Passes of the reflection blur carry a fixed number of copies.
const int kReflectionBlurSteps = 8;

// The blurred texture as the only texture of the material's projection map.
void SetProjectionTexture(Material* material, IDirect3DTexture9* texture)
{
    Map* projection = material->GetMap(MS_Projection);
    if (!projection)
        return;
    projection->ClearTextures();
    if (texture)
        projection->AddTexture(texture);
}
} // namespace

void SetMaterialEffectVector(Material* material, const std::string& name, float x, float y, float z, float w)
{
    if (!material)
        return;
    if (material->IsDirty())
        material->UpdateEffect();
    Technique* technique = material->GetTechnique();
    if (technique && technique->GetVariables().count(name) != 0)
        technique->SetVariableVector(name, x, y, z, w);
}

void SetMaterialEffectValue(Material* material, const std::string& name, float v)
{
    SetMaterialEffectVector(material, name, v, v, v, v);
}

// --- Environment cube and bump materials ------------------------------------------------

void CThornwickApp::InitEnvironmentMaps(std::vector<Scene*>& scenes)
{
    if (m_pEnvironmentCube)
        m_pEnvironmentCube->Release();
    m_pEnvironmentCube = DXUtil::LoadCubeTexture("Environment.dds");

    static const std::regex environmentName("[Bb]ump_.*env_.*");
    for (Scene* scene : scenes)
    {
        if (!scene)
            continue;
        for (unsigned i = 0; i < scene->GetMaterialCount(); ++i)
        {
            Material* material = scene->GetMaterialByIndex(i);
            if (!material || material->IsMapPresent(MS_Environment) ||
                !std::regex_match(material->GetName(), environmentName))
                continue;
            if (auto* environment = dynamic_cast<EnvironmentMap*>(material->GetMap(MS_Environment)))
                environment->SetCubeTexture(m_pEnvironmentCube);
            material->SetMapPresent(MS_Environment, true);
        }
    }
    if (m_bBumpMaterials)
        InitBumpMaterials(scenes);
}

void CThornwickApp::InitBumpMaterials(std::vector<Scene*>& scenes)
{
    static const std::regex bumpName("[bB]ump_(.*?)_.*");
    std::set<Material*> seen;
    for (Scene* scene : scenes)
    {
        if (!scene)
            continue;
        for (unsigned i = 0; i < scene->GetMaterialCount(); ++i)
        {
            Material* material = scene->GetMaterialByIndex(i);
            if (!material || !seen.insert(material).second)
                continue;
            const std::string name = material->GetName();
            std::smatch match;
            if (!std::regex_match(name, match, bumpName) || !material->IsMapPresent(MS_Bump))
                continue;
            material->SetEffectNameTemplate("Basic.*2\\.0");
            const std::string prefix = "Effects." + match[1].str();
            m_TuningControl.GetValue(prefix + ".BumpSpecularPow", 20.0f);
            m_TuningControl.GetValue(prefix + ".BumpSpecularLevel", 1.0f);
            m_TuningControl.AddChangeHandler(prefix + ".BumpSpecularPow", [material](float v)
                                             { SetMaterialEffectValue(material, "SpecularPower", v); });
            m_TuningControl.AddChangeHandler(prefix + ".BumpSpecularLevel", [material](float v)
                                             { SetMaterialEffectValue(material, "SpecularLevel", v); });
        }
    }
}

// --- Table reflection ---------------------------------------------------------------------

void CThornwickApp::InitTableReflection()
{
    const int width = static_cast<int>(*m_TuningControl.GetValue("Table.ReflectionTexture.Width", 512.0f));
    const int height = static_cast<int>(*m_TuningControl.GetValue("Table.ReflectionTexture.Height", 512.0f));
    const HRESULT hr = m_ReflectionTarget.Init(Device().GetDevice(), true, static_cast<UINT>(width < 0 ? 0 : width),
                                               static_cast<UINT>(height < 0 ? 0 : height));
    if (SUCCEEDED(hr) && m_pMainScene)
    {
        GeomObject* table = m_pMainScene->GetGeomObject(kTableName);
        if (table && table->GetNumMeshes() > 0 && table->GetMesh(0))
            m_pTableMaterial = table->GetMesh(0)->GetMaterial();
        if (m_pTableMaterial)
        {
            Material* material = m_pTableMaterial;
            if (IDirect3DTexture9* texture = m_ReflectionTarget.GetTexture())
            {
                if (Map* projection = material->GetMap(MS_Projection))
                    projection->AddTexture(texture);
            }
            material->SetMapPresent(MS_Projection, true);
            material->SetEffectNameTemplate("DiffuseBumpLightReflection20");
            material->SetMapPresent(MS_EnvironmentAlpha, false);

            const std::string p = "Table.MaterialProperties.";
            m_TuningControl.GetValue(p + "SpecularPower", 20.0f);
            m_TuningControl.GetValue(p + "SpecularLevel", 0.2f);
            m_TuningControl.GetValue(p + "DiffuseLevel", 1.0f);
            m_TuningControl.GetValue(p + "FresnelPower", 5.0f);
            m_TuningControl.GetValue(p + "ReflectionStrength", 0.2f);
            m_TuningControl.AddChangeHandler(p + "SpecularPower", p + "SpecularLevel", p + "DiffuseLevel",
                                             p + "FresnelPower", [material](float a, float b, float c, float d)
                                             { SetMaterialEffectVector(material, "MtlProperties", a, b, c, d); });
            m_TuningControl.AddChangeHandler(p + "ReflectionStrength", [material](float v)
                                             { SetMaterialEffectValue(material, "ReflectionStrength", v); });

            const D3DXVECTOR3 normal(0.0f, 0.0f, 1.0f);
            D3DXPlaneFromPointNormal(&m_ReflectionPlane, table->GetWorldPosition(), &normal);
        }

        std::list<GeomObject*> reflected;
        FindObjectsByListFile(reflected, "reflected_objects.txt", m_pMainScene);
        for (GeomObject* object : reflected)
        {
            if (object->GetName() == kTableName)
                continue; // the table never mirrors itself
            // Reflected objects live until the process ends: their parts
            // stay in the reflection list for the whole run.
            CReflectedObject* reflection = new CReflectedObject(object);
            AppendItems(m_ReflectionParts, reflection);
        }
    }

    // The handler below sets the blur from these at once.
    m_TuningControl.GetValue("Table.ReflectionSmooth.IterNum", 2.0f);
    m_TuningControl.GetValue("Table.ReflectionSmooth.Disp", 0.007f);
    const int blurSize = static_cast<int>(*m_TuningControl.GetValue("Table.ReflectionSmooth.TextureSize", 512.0f));
    IDirect3DTexture9* source = m_ReflectionTarget.IsInitialised() ? m_ReflectionTarget.GetTexture() : nullptr;
    m_pReflectionBlur.reset(new CRandomBlur(Device().GetDevice(), source, blurSize, blurSize, nullptr, false));
    CRandomBlur* blur = m_pReflectionBlur.get();
    m_TuningControl.AddChangeHandler("Table.ReflectionSmooth.IterNum", "Table.ReflectionSmooth.Disp",
                                     [blur](float iterations, float disp)
                                     { blur->SetBlurParams(static_cast<int>(iterations), kReflectionBlurSteps, disp); });

    if (m_pTableMaterial)
    {
        m_pBlurredReflection = blur->Render();
        SetProjectionTexture(m_pTableMaterial, m_pBlurredReflection);
    }
}

void CThornwickApp::RenderTableReflection()
{
    if (!m_ReflectionTarget.IsInitialised() || !m_pTableMaterial || !m_pReflectionBlur)
        return;
    // A main scene without a camera has nothing to mirror this frame: the
    // table keeps the last image.
    Camera* camera = m_pMainScene ? m_pMainScene->GetCamera() : nullptr;
    if (camera && SUCCEEDED(m_ReflectionTarget.BeginRender(true)))
    {
        camera->SetMirrorPlane(m_ReflectionPlane);
        camera->m_Mirrored = true;
        D3DXMATRIX* projection = camera->GetProjectionMatrix();
        const D3DXMATRIX saved = *projection;
        D3DXMATRIX scaling;
        D3DXMatrixScaling(&scaling, 0.9f, 0.9f, 1.0f);
        *projection = saved * scaling;
        camera->Apply();

        UpdateSorted(m_ReflectionParts);

        *projection = saved;
        camera->m_Mirrored = false;
        camera->Apply();
        m_ReflectionTarget.EndRender();
    }
    IDirect3DTexture9* texture = m_ReflectionTarget.GetTexture(); // re-created after a device reset
    m_pReflectionBlur->SetSource(texture);
    m_pBlurredReflection = m_pReflectionBlur->Render();
    SetProjectionTexture(m_pTableMaterial, m_pBlurredReflection);
}
