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
#include "Engine/Utils/RegularExpression.h"
#include "Engine/Utils/RenderQueue.h"
#include "Engine/Utils/TuningControl.h"

#include <set>

namespace
{
// Used both to find the table and to keep it out of its own reflection.
const char* const kTableName = "Table01";
// Passes of the reflection blur carry a fixed number of copies.
const int kReflectionBlurSteps = 8;

// The blurred texture as the only texture of the material's projection map.
void SetProjectionTexture(Material* material, IDirect3DTexture9* texture)
{
    Map* projection = material->GetMap(MS_Projection);
    if (!projection)
        return;
    // This runs again with each rendered reflection; without clearing first, the map would gather
    // one more texture each time. A null texture leaves the map empty.
    projection->ClearTextures();
    if (texture)
        projection->AddTexture(texture);
}
} // namespace

// Sets a variable on the material's current technique. A null material, a material without a
// technique or a variable the technique does not have is passed over silently, so a handler can
// call this whatever effect is in use.
void SetMaterialEffectVector(Material* material, const std::string& name, float x, float y, float z, float w)
{
    if (!material)
        return;
    // Pending changes to the material are brought into its effect first, so that the technique
    // asked for below belongs to the current settings.
    if (material->IsDirty())
        material->UpdateEffect();
    Technique* technique = material->GetTechnique();
    if (technique && technique->GetVariables().count(name) != 0)
        technique->SetVariableVector(name, x, y, z, w);
}

void SetMaterialEffectValue(Material* material, const std::string& name, float v)
{
    // The value fills all four components, so the result does not depend on which one the effect
    // reads.
    SetMaterialEffectVector(material, name, v, v, v, v);
}

// --- Environment cube and bump materials ------------------------------------------------

void CThornwickApp::InitEnvironmentMaps(std::vector<Scene*>& scenes)
{
    // Gives up the reference held from an earlier call before the pointer is overwritten.
    if (m_pEnvironmentCube)
        m_pEnvironmentCube->Release();
    m_pEnvironmentCube = DXUtil::LoadCubeTexture("Environment.dds");

    // Matches names such as "Bump_gold_env_01". Being static, the expression is built once and
    // reused by later calls.
    static const CRegularExpression environmentName("[Bb]ump_.*env_.*");
    for (Scene* scene : scenes)
    {
        if (!scene)
            continue;
        for (unsigned i = 0; i < scene->GetMaterialCount(); ++i)
        {
            Material* material = scene->GetMaterialByIndex(i);
            // A material that already has an environment map present keeps it; only the others
            // whose names match get the shared cube.
            if (!material || material->IsMapPresent(MS_Environment) || !environmentName.Matches(material->GetName()))
                continue;
            if (auto* environment = dynamic_cast<EnvironmentMap*>(material->GetMap(MS_Environment)))
                environment->SetCubeTexture(m_pEnvironmentCube);
            material->SetMapPresent(MS_Environment, true);
        }
    }
    if (m_Features.HasBumpMaterials())
        InitBumpMaterials(scenes);
}

void CThornwickApp::InitBumpMaterials(std::vector<Scene*>& scenes)
{
    // The group is lazy and stops at the first underscore that follows: "Bump_gold_env_01" yields
    // "gold", where a greedy group would take "gold_env". Materials with the same middle part
    // share one pair of tuning values.
    static const CRegularExpression bumpName("[bB]ump_(.*?)_.*");
    // The same material can turn up more than once across the scenes; the set keeps it from
    // getting its handlers twice.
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
            std::vector<std::string> match;
            if (!bumpName.Matches(name, match) || !material->IsMapPresent(MS_Bump))
                continue;
            material->SetEffectNameTemplate("Basic.*2\\.0");
            const std::string prefix = "Effects." + match[1];
            // Both values are asked for with their defaults before the handlers that depend on
            // them are added.
            m_TuningControl.GetValue(prefix + ".BumpSpecularPow", 20.0f);
            m_TuningControl.GetValue(prefix + ".BumpSpecularLevel", 1.0f);
            // The handler keeps a bare pointer, so the material must live as long as the tuning
            // control can call it.
            m_TuningControl.AddChangeHandler(prefix + ".BumpSpecularPow", [material](float v)
                                             { SetMaterialEffectValue(material, "SpecularPower", v); });
            m_TuningControl.AddChangeHandler(prefix + ".BumpSpecularLevel", [material](float v)
                                             { SetMaterialEffectValue(material, "SpecularLevel", v); });
        }
    }
}

// --- Table reflection ---------------------------------------------------------------------

void TableReflection::Init(IDirect3DDevice9* device, TuningControl& tuning, Scene* mainScene)
{
    const int width = static_cast<int>(*tuning.GetValue("Table.ReflectionTexture.Width", 512.0f));
    const int height = static_cast<int>(*tuning.GetValue("Table.ReflectionTexture.Height", 512.0f));
    // A negative size is raised to 0 before the conversion, since as an unsigned number it would
    // become enormous.
    const HRESULT hr = m_Target.Init(device, true, static_cast<UINT>(width < 0 ? 0 : width),
                                               static_cast<UINT>(height < 0 ? 0 : height));
    // If the target failed or there is no main scene, the table material stays null, and Render
    // then returns at once.
    if (SUCCEEDED(hr) && mainScene)
    {
        GeomObject* table = mainScene->GetGeomObject(kTableName);
        if (table && table->GetNumMeshes() > 0 && table->GetMesh(0))
            m_pTableMaterial = table->GetMesh(0)->GetMaterial();
        if (m_pTableMaterial)
        {
            Material* material = m_pTableMaterial;
            if (IDirect3DTexture9* texture = m_Target.GetTexture())
            {
                if (Map* projection = material->GetMap(MS_Projection))
                    projection->AddTexture(texture);
            }
            material->SetMapPresent(MS_Projection, true);
            material->SetEffectNameTemplate("DiffuseBumpLightReflection20");
            material->SetMapPresent(MS_EnvironmentAlpha, false);

            const std::string p = "Table.MaterialProperties.";
            // The first four values travel together as x, y, z and w of "MtlProperties", so their
            // order in the handler matters: with the defaults the vector is (20, 0.2, 1, 5).
            tuning.GetValue(p + "SpecularPower", 20.0f);
            tuning.GetValue(p + "SpecularLevel", 0.2f);
            tuning.GetValue(p + "DiffuseLevel", 1.0f);
            tuning.GetValue(p + "FresnelPower", 5.0f);
            tuning.GetValue(p + "ReflectionStrength", 0.2f);
            tuning.AddChangeHandler(p + "SpecularPower", p + "SpecularLevel", p + "DiffuseLevel",
                                             p + "FresnelPower", [material](float a, float b, float c, float d)
                                             { SetMaterialEffectVector(material, "MtlProperties", a, b, c, d); });
            tuning.AddChangeHandler(p + "ReflectionStrength", [material](float v)
                                             { SetMaterialEffectValue(material, "ReflectionStrength", v); });

            // The mirror plane is level, facing up the z axis through the table's world position:
            // at z = 750 it is (0, 0, 1, -750). It is worked out once here, so moving the table
            // later would not move the mirror.
            const D3DXVECTOR3 normal(0.0f, 0.0f, 1.0f);
            D3DXPlaneFromPointNormal(&m_Plane, table->GetWorldPosition(), &normal);
        }

        std::list<GeomObject*> reflected;
        FindObjectsByListFile(reflected, "reflected_objects.txt", mainScene);
        for (GeomObject* object : reflected)
        {
            if (object->GetName() == kTableName)
                continue; // the table never mirrors itself
            // Reflected objects live until the process ends: their parts
            // stay in the reflection list for the whole run.
            CReflectedObject* reflection = new CReflectedObject(object);
            AppendItems(m_Parts, reflection);
        }
    }

    // The handler below sets the blur from these at once.
    tuning.GetValue("Table.ReflectionSmooth.IterNum", 2.0f);
    tuning.GetValue("Table.ReflectionSmooth.Disp", 0.007f);
    const int blurSize = static_cast<int>(*tuning.GetValue("Table.ReflectionSmooth.TextureSize", 512.0f));
    // The blur is made even without a usable target, with a null source, because the handler below
    // needs an object to set.
    IDirect3DTexture9* source = m_Target.IsInitialised() ? m_Target.GetTexture() : nullptr;
    m_pBlur.reset(new CRandomBlur(device, source, blurSize, blurSize, nullptr, false));
    // The handler holds this bare pointer while m_pBlur owns the object, so the blur must not be
    // replaced or freed while the handler can still be called.
    CRandomBlur* blur = m_pBlur.get();
    tuning.AddChangeHandler("Table.ReflectionSmooth.IterNum", "Table.ReflectionSmooth.Disp",
                                     [blur](float iterations, float disp)
                                     { blur->SetBlurParams(static_cast<int>(iterations), kReflectionBlurSteps, disp); });

    if (m_pTableMaterial)
    {
        // Renders the blur once now, so the table already has the blurred texture in place of the
        // raw target texture added above.
        m_pBlurred = blur->Render();
        SetProjectionTexture(m_pTableMaterial, m_pBlurred);
    }
}

void TableReflection::Render(Scene* mainScene)
{
    if (!m_Target.IsInitialised() || !m_pTableMaterial || !m_pBlur)
        return;
    // A main scene without a camera has nothing to mirror this frame: the
    // table keeps the last image.
    Camera* camera = mainScene ? mainScene->GetCamera() : nullptr;
    // EndRender is reached only after a successful BeginRender. If beginning fails, the camera is
    // left untouched and the blur below runs on the texture as it is.
    if (camera && SUCCEEDED(m_Target.BeginRender(true)))
    {
        // The plane and the flag must both be set before the camera is applied, so that the parts
        // are drawn from the mirrored view.
        camera->SetMirrorPlane(m_Plane);
        camera->m_Mirrored = true;
        D3DXMATRIX* projection = camera->GetProjectionMatrix();
        const D3DXMATRIX saved = *projection;
        D3DXMATRIX scaling;
        // Multiplied in after the projection, this shrinks x and y towards the centre: a point at
        // the screen's edge, 1.0, lands at 0.9. The image thus takes in about 1.11 times the
        // normal view and has a margin around it. Depth is unchanged.
        D3DXMatrixScaling(&scaling, 0.9f, 0.9f, 1.0f);
        *projection = saved * scaling;
        camera->Apply();

        // Draws the reflected parts while the target, the mirrored camera and the shrunken
        // projection are all in force.
        UpdateSorted(m_Parts);

        *projection = saved;
        // The projection was changed inside the camera itself, so both it and the flag are put
        // back before the camera is applied again; otherwise later drawing would use the mirrored
        // view.
        camera->m_Mirrored = false;
        camera->Apply();
        m_Target.EndRender();
    }
    IDirect3DTexture9* texture = m_Target.GetTexture(); // re-created after a device reset
    m_pBlur->SetSource(texture);
    m_pBlurred = m_pBlur->Render();
    // The map is filled anew from this frame's result, since neither texture pointer is assumed to
    // last from one frame to the next.
    SetProjectionTexture(m_pTableMaterial, m_pBlurred);
}

void CThornwickApp::InitTableReflection()
{
    m_TableReflection.Init(Device().GetDevice(), m_TuningControl, m_pMainScene);
}

void CThornwickApp::RenderTableReflection()
{
    m_TableReflection.Render(m_pMainScene);
}
