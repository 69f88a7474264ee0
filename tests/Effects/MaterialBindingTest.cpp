// What a material writes into its technique's variables before a pass, over
// the fixture effects in this program's resources: standard values from the
// device-state cache, the camera and the light list, light arrays, map
// variables of static and animated maps, and the normalization cube map.
#include "Engine/Effects/Material.h"
#include "Engine/Effects/ShaderLightList.h"
#include "Engine/Graphics/DeviceManager.h"
#include "Engine/Graphics/MapKinds.h"
#include "Storage/Scene.pb.h"
#include "support/DdsWriter.h"
#include "support/LogCapture.h"
#include "RecordedManagerTest.h"

#include <d3dx9.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace
{
// A light list of the test's own, standing where the scene's light manager
// would: the device manager holds it as its current light manager.
class TestLightList final : public ShaderLightList
{
public:
    unsigned GetShaderLightCount() const override { return static_cast<unsigned>(lights.size()); }
    // The index is used unchecked, so a caller has to stay below the count given above.
    void GetShaderLight(unsigned index, ShaderLight& light) const override { light = lights[index]; }

    std::vector<ShaderLight> lights;
};

// The position is stored twice, in the device light and as worldPosition with w = 1, so a test can
// tell which one a variable was filled from by its fourth component. Range and smooth go only into
// the list's own fields; the device light's Range and Ambient stay zero.
ShaderLight MakeLight(float x, float y, float z, float range, float smooth)
{
    ShaderLight light = {};
    light.light.Type = D3DLIGHT_POINT;
    light.light.Position = D3DVECTOR{x, y, z};
    light.light.Direction = D3DVECTOR{0, 0, 1};
    light.light.Diffuse = D3DCOLORVALUE{1, 1, 1, 1};
    light.light.Specular = D3DCOLORVALUE{0.2f, 0.4f, 0.6f, 1.0f};
    light.light.Attenuation0 = 1;
    light.light.Attenuation1 = 0.5f;
    light.light.Attenuation2 = 0.25f;
    light.worldPosition[0] = x;
    light.worldPosition[1] = y;
    light.worldPosition[2] = z;
    light.worldPosition[3] = 1;
    light.range = range;
    light.smooth = smooth;
    return light;
}

// TestEye is handed over by address as a plain function and cannot carry data of its own, so the
// position it reports lives at namespace scope.
D3DVECTOR g_Eye = {4, 5, 6};
bool TestEye(D3DVECTOR& position)
{
    position = g_Eye;
    return true;
}

// Render states are passed as DWORDs, and the float ones expect the bits of the float, not its
// rounded value: 0.25f becomes 0x3E800000, where a cast would give 0.
DWORD FloatBits(float value)
{
    DWORD bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

std::vector<float> Vector(const EffectVariable& variable)
{
    // Four floats are read straight through the pointer, so the variable must already hold a
    // vector. Tests for variables that were not written check the kind instead.
    return std::vector<float>(variable.GetVector(), variable.GetVector() + 4);
}

std::vector<float> Rows(const EffectVariable& variable)
{
    const float* rows = variable.GetVectorArray();
    // An array that was never written has a null pointer and gives an empty list; otherwise there
    // are four floats per row, so three lights give twelve.
    return rows ? std::vector<float>(rows, rows + 4 * variable.GetVectorArrayCount()) : std::vector<float>();
}

D3DXMATRIX Matrix(const EffectVariable& variable)
{
    return D3DXMATRIX(*variable.GetMatrix());
}

std::string Text(const std::vector<float>& values)
{
    std::string text;
    for (float value : values)
        text += (text.empty() ? "" : ", ") + std::to_string(value);
    return "(" + text + ")";
}

// Equal within a relative 1e-5 (infinities and FLT_MAX exactly).
testing::AssertionResult FloatsNear(const std::vector<float>& actual, const std::vector<float>& expected)
{
    bool same = actual.size() == expected.size();
    for (size_t i = 0; same && i < actual.size(); ++i)
        same = actual[i] == expected[i] ||
               std::fabs(actual[i] - expected[i]) <= 1e-5f * std::max(1.0f, std::fabs(expected[i]));
    if (same)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << Text(actual) << " instead of " << Text(expected);
}

// Compares the sixteen elements in storage order. Here the limit is absolute and does not grow
// with the size of the element.
bool MatricesNear(const D3DXMATRIX& a, const D3DXMATRIX& b)
{
    for (int i = 0; i < 16; ++i)
    {
        if (std::fabs(static_cast<const float*>(a)[i] - static_cast<const float*>(b)[i]) > 1e-5f)
            return false;
    }
    return true;
}
} // namespace

// The recorded device manager with identity transforms; no light list and no
// camera until a test installs them.
class MaterialBindingTest : public RecordedManagerTest
{
protected:
    void SetUp() override
    {
        RecordedManagerTest::SetUp();
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        for (D3DTRANSFORMSTATETYPE type : {D3DTS_WORLD, D3DTS_VIEW, D3DTS_PROJECTION})
            m_Manager->SetTransform(type, &identity);
    }

    void TearDown() override
    {
        RecordedManagerTest::TearDown();
        if (!m_Manager)
            return;
        // The light list is a member of the fixture and ends with it, so its address must not stay
        // with the manager. The camera source is cleared for a similar reason: it would give later
        // tests an eye position they did not ask for.
        m_Manager->SetCurrentLightManager(nullptr);
        SetEyePositionSource(nullptr);
        // The single light variables take the first enabled light of the cache, so a light left on
        // in a low slot would take the place of the one a later test enables.
        for (DWORD light = 0; light < CDeviceManager::LightCount; ++light)
            m_Manager->LightEnable(light, FALSE);
        // A Direct3D 9 device holds a reference to each texture that is set, which would keep this
        // test's textures alive.
        for (DWORD stage = 0; stage < 8; ++stage)
            m_Device->SetTexture(stage, nullptr);
    }

    // A material of the pack's kind with the given maps (id, image), the
    // specular colour (0.5, 0.5, 0.5, 1) and the effect whose name is given.
    std::unique_ptr<Material> Load(const std::string& effect,
                                   const std::vector<std::pair<const char*, const char*>>& maps = {{"Diffuse",
                                                                                                     "red.dds"}})
    {
        // The material is given a bare pointer to its record, so the fixture owns the records.
        // Each is allocated on its own, and its address stays the same when the vector grows.
        m_Records.emplace_back(new ScenePack::Material());
        ScenePack::Material& record = *m_Records.back();
        record.set_name(effect + "Material");
        for (ScenePack::Color* colour : {record.mutable_diffuse(), record.mutable_ambient(), record.mutable_emissive()})
        {
            // White leaves these three colours neutral in products with a light colour. The
            // specular colour is set to one half below so that a missing factor shows.
            colour->set_r(1);
            colour->set_g(1);
            colour->set_b(1);
            colour->set_a(1);
        }
        ScenePack::Color* specular = record.mutable_specular();
        specular->set_r(0.5f);
        specular->set_g(0.5f);
        specular->set_b(0.5f);
        specular->set_a(1);
        for (const auto& map : maps)
        {
            ScenePack::TextureMap* entry = record.add_texturemap();
            entry->set_typename_(map.first);
            entry->set_texcoordchannel(0);
            entry->add_texture(map.second);
        }
        std::unique_ptr<Material> material(new Material(record, Images(), static_cast<Map::CTextureCache*>(nullptr)));
        material->SetEffectNameTemplate(effect);
        return material;
    }

    // Builds the two images on the first call and returns the same map afterwards. Its entries are
    // pointers into m_ImageRecords, whose separately allocated records stay in place as more are
    // added. The colours differ so that each map gets a texture of its own.
    const TextureImageMap& Images()
    {
        if (m_Images.empty())
        {
            const std::pair<const char*, D3DCOLOR> colours[] = {{"red.dds", 0xFFFF0000}, {"blue.dds", 0xFF0000FF}};
            for (const auto& colour : colours)
            {
                const std::vector<uint8_t> dds =
                    TestImages::MakeDds(TestImages::DdsFormat::A8R8G8B8, 4, 4, 1, {colour.second});
                m_ImageRecords.emplace_back(new ScenePack::TextureImage());
                m_ImageRecords.back()->set_name(colour.first);
                m_ImageRecords.back()->set_data(std::string(dds.begin(), dds.end()));
                m_Images[colour.first] = m_ImageRecords.back().get();
            }
        }
        return m_Images;
    }

    // Runs pass 0 of the material, which feeds the variables first.
    void Pass(Material& material) { ASSERT_EQ(material.BeginPass(m_Recorder.get(), 0), 0); }

    static EffectVariable& Variable(Material& material, const std::string& name)
    {
        // Both the technique and the variable are dereferenced unchecked, so the material must
        // have a usable technique and the name must be one it can supply.
        return *material.GetTechnique()->GetVariable(name);
    }

    void UseLights(const std::vector<ShaderLight>& lights)
    {
        // The lights are copied into the fixture's own list, so callers may pass temporaries; a
        // second call replaces the contents while the manager keeps the same address.
        m_Lights.lights = lights;
        m_Manager->SetCurrentLightManager(&m_Lights);
    }

    TestLightList m_Lights;
    std::vector<std::unique_ptr<ScenePack::Material>> m_Records;
    std::vector<std::unique_ptr<ScenePack::TextureImage>> m_ImageRecords;
    TextureImageMap m_Images;
};

// --- standard variables ----------------------------------------------------------------

TEST_F(MaterialBindingTest, OnlyNamesThePassesUseGetBinders)
{
    std::unique_ptr<Material> material = Load("BindWorld");
    ASSERT_NE(material->GetTechnique(), nullptr);
    const MaterialEffect::StandardBinderList& binders = material->GetEffect().GetStandardBinders();
    // Checked with ASSERT because the lines below index the first entry. The effect uses the world
    // matrix alone, so one binder is left out of the whole standard table.
    ASSERT_EQ(binders.size(), 1u);
    EXPECT_EQ(binders[0].id, 3);
    EXPECT_EQ(binders[0].variable, material->GetTechnique()->GetVariable("WorldMatrix"));
    EXPECT_EQ(material->GetTechnique()->GetVariables().count("ViewMatrix"), 0u) << "no variable made for it";
}

TEST_F(MaterialBindingTest, MatricesAreTransposedAndInverseTransposeNamesHoldThePlainInverse)
{
    std::unique_ptr<Material> material = Load("BindStandard");
    D3DXMATRIX projection;
    D3DXMatrixPerspectiveFovLH(&projection, 0.8f, 1.5f, 1.0f, 100.0f);
    // Set after the material was loaded, so the expected product can only come out if the pass
    // reads the transforms when it runs.
    m_Manager->SetTransform(D3DTS_PROJECTION, &projection);

    struct Case
    {
        const char* what;
        D3DXVECTOR3 translation;
    };
    // The moved world first, so that the identity case overwrites a value
    // that is not the variables' initial identity.
    const Case cases[] = {{"moved world", D3DXVECTOR3(1, 2, 3)}, {"identity world and view", D3DXVECTOR3(0, 0, 0)}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        D3DXMATRIX world;
        D3DXMatrixTranslation(&world, c.translation.x, c.translation.y, c.translation.z);
        m_Manager->SetTransform(D3DTS_WORLD, &world);
        Pass(*material);

        // The view is the identity and drops out of the product. Vectors are rows in D3DX, so the
        // product is transposed into the layout the shader constants take.
        D3DXMATRIX product = world * projection, expected, inverse;
        D3DXMatrixTranspose(&expected, &product);
        EXPECT_TRUE(MatricesNear(Matrix(Variable(*material, "WorldViewProjectionMatrix")), expected));
        // An inverse transpose that is transposed once more for the shader is the plain inverse
        // again. For the move by (1, 2, 3) that is a move by (-1, -2, -3), still in the last row.
        D3DXMatrixInverse(&inverse, nullptr, &world);
        EXPECT_TRUE(MatricesNear(Matrix(Variable(*material, "InverseTransposeWorldMatrix")), inverse));
    }
    // With identities the product is the projection itself.
    D3DXMATRIX transposed, identity;
    D3DXMatrixTranspose(&transposed, &projection);
    D3DXMatrixIdentity(&identity);
    EXPECT_TRUE(MatricesNear(Matrix(Variable(*material, "WorldViewProjectionMatrix")), transposed));
    EXPECT_TRUE(MatricesNear(Matrix(Variable(*material, "InverseTransposeWorldMatrix")), identity));
}

TEST_F(MaterialBindingTest, EyePositionComesFromTheCurrentCameraOrIsZero)
{
    std::unique_ptr<Material> material = Load("BindStandard");
    SetEyePositionSource(&TestEye);
    Pass(*material);
    EXPECT_TRUE(FloatsNear(Vector(Variable(*material, "EyePosition")), std::vector<float>{4, 5, 6, 0}));
    // The second pass has to write zeros; leaving the variable alone would keep the (4, 5, 6, 0)
    // of the first.
    SetEyePositionSource(nullptr);
    Pass(*material);
    EXPECT_TRUE(FloatsNear(Vector(Variable(*material, "EyePosition")), std::vector<float>{0, 0, 0, 0}));
}

TEST_F(MaterialBindingTest, FogAndAmbientComeFromTheStateCache)
{
    std::unique_ptr<Material> material = Load("BindStandard");
    m_Manager->SetRenderState(D3DRS_FOGCOLOR, 0x80FF4000);
    m_Manager->SetRenderState(D3DRS_FOGDENSITY, FloatBits(0.25f));
    m_Manager->SetRenderState(D3DRS_FOGSTART, FloatBits(10.0f));
    m_Manager->SetRenderState(D3DRS_FOGEND, FloatBits(50.0f));
    m_Manager->SetRenderState(D3DRS_AMBIENT, 0x00204080);
    // Forgets the calls made so far, so that the count below covers the pass alone.
    m_Recorder->ClearCalls();
    Pass(*material);
    EXPECT_EQ(m_Recorder->Count("GetRenderState"), 0u) << "read from the cache, never from the device";

    // The colour is packed as alpha, red, green, blue: 0x80FF4000 gives alpha 128, red 255, green
    // 64 and blue 0, which the vector holds in the order red, green, blue, alpha.
    EXPECT_TRUE(FloatsNear(Vector(Variable(*material, "FogColor")), std::vector<float>{1, 64 / 255.0f, 0, 128 / 255.0f}));
    EXPECT_TRUE(FloatsNear(Vector(Variable(*material, "FogDensity")), std::vector<float>{0.25f, 0.25f, 0.25f, 0.25f}));
    // The first number is 1 / (end - start) = 1 / (50 - 10) and the second is the end itself, so a
    // shader gets the linear fog factor as (end - distance) times the first.
    EXPECT_TRUE(FloatsNear(Vector(Variable(*material, "FogLinearParameters")), std::vector<float>{1 / 40.0f, 50, 0, 0}));
    EXPECT_EQ(Variable(*material, "Ambient").GetValue(), 0x00204080u);
    EXPECT_TRUE(FloatsNear(Vector(Variable(*material, "AmbientColor")), std::vector<float>{32 / 255.0f, 64 / 255.0f, 128 / 255.0f, 0}));
}

TEST_F(MaterialBindingTest, TextureFactorTakesTheAlphaFactorOfTheFirstPresentDiffuseKind)
{
    std::unique_ptr<Material> diffuse = Load("BindStandard");
    // The factor fills the top byte of the variable, so 0x40 becomes 0x40000000 and the colour
    // bytes stay zero.
    static_cast<DiffuseMap*>(diffuse->GetMap(MS_Diffuse))->SetAlphaFactor(0x40);
    Pass(*diffuse);
    EXPECT_EQ(Variable(*diffuse, "TextureFactor").GetValue(), 0x40000000u);

    // Without slot 0 the projection map gives it (its slot is set present by
    // hand: pack records do not fill it).
    std::unique_ptr<Material> projected = Load("BindProjection", {});
    projected->SetMapPresent(MS_Projection, true);
    static_cast<DiffuseMap*>(projected->GetMap(MS_Projection))->SetAlphaFactor(0x80);
    // A different value from the projection map's, so that the result shows which of the two slots
    // was read.
    static_cast<DiffuseMap*>(projected->GetMap(MS_DiffuseAlpha))->SetAlphaFactor(0x10);
    ASSERT_NE(projected->GetTechnique(), nullptr);
    Pass(*projected);
    EXPECT_EQ(Variable(*projected, "TextureFactor").GetValue(), 0x80000000u);
}

// --- lights ---------------------------------------------------------------------------------

TEST_F(MaterialBindingTest, SingleLightFormsReadTheLightCacheAndTheSlotsLight)
{
    std::unique_ptr<Material> material = Load("BindStandard");
    D3DLIGHT9 light = MakeLight(7, 8, 9, 0, 0).light;
    // Slot 2 rather than 0, with the slots below it off: the light has to be found by being
    // enabled, not by its number.
    m_Manager->SetLight(2, &light);
    m_Manager->LightEnable(2, TRUE);
    Pass(*material);

    EXPECT_TRUE(FloatsNear(Vector(Variable(*material, "LightPosition")), std::vector<float>{7, 8, 9, 0}));
    // 3.3 x (material specular (0.5, 0.5, 0.5, 1) x light specular).
    EXPECT_TRUE(FloatsNear(Vector(Variable(*material, "LightMaterialSpecular")),
                           std::vector<float>{3.3f * 0.1f, 3.3f * 0.2f, 3.3f * 0.3f, 3.3f}));
    EXPECT_EQ(Variable(*material, "LightRange").GetKind(), TVUndefined) << "no light list";
    EXPECT_EQ(Variable(*material, "ShaderLightParameters").GetKind(), TVUndefined) << "no light list";

    // Selecting the technique computes the values for light slot 0, the
    // first light of the list: R = 10, S = 2.
    UseLights({MakeLight(1, 2, 3, 10, 2)});
    std::unique_ptr<Material> listed = Load("BindStandard");
    // No pass is run for this material. Asking for the technique is enough to fill the values of
    // the list's first light, which is why the list had to be installed before the material was
    // loaded.
    ASSERT_NE(listed->GetTechnique(), nullptr);
    EXPECT_TRUE(FloatsNear(Vector(Variable(*listed, "LightRange")), std::vector<float>{10, 10, 10, 10}));
    // With R = 10 and S = 2 the first two numbers are -1/10 and -1/2, and the last two are 6 and
    // its reciprocal.
    EXPECT_TRUE(FloatsNear(Vector(Variable(*listed, "ShaderLightParameters")),
                           std::vector<float>{-0.1f, -0.5f, 6, 1 / 6.0f}));
}

TEST_F(MaterialBindingTest, LightArraysFollowTheListAndTheirCapacities)
{
    std::unique_ptr<Material> material = Load("BindArrays");
    ASSERT_NE(material->GetTechnique(), nullptr);
    // Installed after the technique was selected, so the arrays must be filled from the list by
    // the pass. Ranges and positions differ per light, which shows a wrong order of rows; the
    // third light has no place in the smallest array.
    UseLights({MakeLight(1, 2, 3, 10, 2), MakeLight(4, 5, 6, 20, 0), MakeLight(7, 8, 9, 30, 5)});
    LogCapture log;
    Pass(*material);

    // Capacity 4, three lights: the fourth row is far away.
    EXPECT_TRUE(FloatsNear(Rows(Variable(*material, "LightPosition")), std::vector<float>{1, 2, 3, 1, 4, 5, 6, 1, 7, 8, 9, 1, FLT_MAX, FLT_MAX, FLT_MAX, 0}));
    // Capacity 2, three lights: clamped, with the "too big" line.
    EXPECT_EQ(Variable(*material, "LightRangeValues").GetVectorArrayCount(), 2u);
    EXPECT_TRUE(FloatsNear(Rows(Variable(*material, "LightRangeValues")), std::vector<float>{1, 0.5f, 0.25f, 0.08f, 1, 0.5f, 0.25f, 0.08f}));
    EXPECT_EQ(log.Count("Error: constant float4 vector array too big (3 > 2)"), 1u) << log.Text();
    // No factor 3.3 in the array form.
    EXPECT_TRUE(FloatsNear(Rows(Variable(*material, "LightMaterialSpecular")),
                           std::vector<float>{0.1f, 0.2f, 0.3f, 1, 0.1f, 0.2f, 0.3f, 1, 0.1f, 0.2f, 0.3f, 1}));
    // Spare rows are filled differently per variable: here the fourth row is all zeros, whereas an
    // unused position is put at FLT_MAX.
    EXPECT_TRUE(FloatsNear(Rows(Variable(*material, "LightRange")), std::vector<float>{10, 10, 10, 0, 20, 20, 20, 0, 30, 30, 30, 0, 0, 0, 0, 0}));
    // S = 0 gives infinities, as plain float arithmetic does.
    const std::vector<float> parameters = Rows(Variable(*material, "ShaderLightParameters"));
    // Three rows of four numbers. The size is asserted because the lines below read by position
    // without a check.
    ASSERT_EQ(parameters.size(), 12u);
    EXPECT_TRUE(FloatsNear(std::vector<float>(parameters.begin(), parameters.begin() + 4), std::vector<float>{-0.1f, -0.5f, 6, 1 / 6.0f}));
    // Index 5 is the second number of the second row, the place that holds -1/S; the light there
    // has S = 0.
    EXPECT_TRUE(std::isinf(parameters[5]) && parameters[5] < 0);
}

TEST_F(MaterialBindingTest, TwoLightsInAnArrayOfFourLeaveTwoFarRows)
{
    std::unique_ptr<Material> material = Load("BindArrays");
    UseLights({MakeLight(1, 2, 3, 10, 2), MakeLight(4, 5, 6, 20, 4)});
    Pass(*material);
    // The count is the array's capacity, not the number of lights, so a shader that loops over all
    // four rows finds defined values in each.
    EXPECT_EQ(Variable(*material, "LightPosition").GetVectorArrayCount(), 4u);
    EXPECT_TRUE(FloatsNear(Rows(Variable(*material, "LightPosition")), std::vector<float>{1, 2, 3, 1, 4, 5, 6, 1, FLT_MAX, FLT_MAX, FLT_MAX, 0, FLT_MAX, FLT_MAX,
                                              FLT_MAX, 0}));
}

TEST_F(MaterialBindingTest, ArrayFormsStayUnwrittenWithoutALightList)
{
    std::unique_ptr<Material> material = Load("BindArrays");
    D3DLIGHT9 light = MakeLight(7, 8, 9, 0, 0).light;
    m_Manager->SetLight(0, &light);
    // A device light is switched on to show that the array forms do not fall back to the light
    // cache, as the single form of LightPosition does.
    m_Manager->LightEnable(0, TRUE);
    Pass(*material);
    for (const char* name :
         {"LightPosition", "LightRangeValues", "LightMaterialSpecular", "LightRange", "ShaderLightParameters"})
    {
        SCOPED_TRACE(name);
        const EffectVariable& variable = Variable(*material, name);
        // The kind is already that of an array although nothing was written, so the kind alone
        // does not tell whether there is data: the pointer and the count do.
        EXPECT_EQ(variable.GetKind(), TVVectorArray);
        EXPECT_EQ(variable.GetVectorArray(), nullptr);
        EXPECT_EQ(variable.GetVectorArrayCount(), 0u);
    }
}

// --- map variables ----------------------------------------------------------------------------

TEST_F(MaterialBindingTest, StaticMapsWriteOnChangeAndAnimatedMapsEveryPass)
{
    std::unique_ptr<Material> material = Load("BindMaps", {{"Diffuse", "red.dds"}, {"DiffuseAlpha", "blue.dds"}});
    ASSERT_NE(material->GetTechnique(), nullptr);
    Map* diffuse = material->GetMap(MS_Diffuse);
    Map* diffuseAlpha = material->GetMap(MS_DiffuseAlpha);
    // Both maps feed this one variable, so its value shows which slot wrote last.
    EffectVariable& texture = Variable(*material, "Diffuse");
    EffectVariable& address = Variable(*material, "DiffuseAddressU");
    // Binding writes both slots with force: slot 7 last.
    EXPECT_EQ(texture.GetTexture(), diffuseAlpha->GetCurrentTexture());
    EXPECT_NE(diffuse->GetCurrentTexture(), diffuseAlpha->GetCurrentTexture());

    // Unchanged static maps write nothing.
    texture.SetTexture(nullptr);
    Pass(*material);
    EXPECT_EQ(texture.GetTexture(), nullptr);

    // A change of slot 0 alone: slot 0 writes, slot 7 stays silent.
    diffuse->SetAddressModes(D3DTADDRESS_CLAMP, D3DTADDRESS_WRAP);
    Pass(*material);
    EXPECT_EQ(texture.GetTexture(), diffuse->GetCurrentTexture());
    EXPECT_EQ(address.GetValue(), static_cast<uint32_t>(D3DTADDRESS_CLAMP));
    texture.SetTexture(nullptr);
    Pass(*material);
    EXPECT_EQ(texture.GetTexture(), nullptr) << "the change was consumed";

    // An animated map writes every pass.
    material->SetMapFrameRate(10, MS_DiffuseAlpha);
    for (int pass = 0; pass < 2; ++pass)
    {
        texture.SetTexture(nullptr);
        Pass(*material);
        EXPECT_EQ(texture.GetTexture(), diffuseAlpha->GetCurrentTexture()) << "pass " << pass;
    }
}

// --- the normalization cube map -------------------------------------------------------------

TEST_F(MaterialBindingTest, NormalizationCubeIsCreatedOnceFilledAndCounted)
{
    std::unique_ptr<Material> first = Load("BindCube");
    std::unique_ptr<Material> second = Load("BindCube");
    // Taken after both materials are loaded, so that the differences below cover only what the two
    // passes add.
    const UINT loaded = m_Manager->GetLoadedTextureMemory();
    const UINT total = m_Manager->GetTotalVideoMemory();
    Pass(*first);
    Pass(*second);

    EXPECT_EQ(m_Recorder->Count("CreateCubeTexture"), 1u);
    const std::vector<RecordedCall> creations = m_Recorder->CallsOf("CreateCubeTexture");
    ASSERT_EQ(creations.size(), 1u);
    // In order: edge length, levels, usage, format and pool. A managed texture is restored by
    // Direct3D after a device reset, so the one cube can go on serving.
    EXPECT_EQ(creations[0].args, (std::vector<DWORD>{256, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED}));
    // Six faces of 256 x 256 texels with 4 bytes each: 6 x 65536 x 4 = 1572864.
    EXPECT_EQ(m_Manager->GetLoadedTextureMemory() - loaded, 1572864u);
    EXPECT_EQ(m_Manager->GetTotalVideoMemory() - total, 1572864u);

    IDirect3DBaseTexture9* texture = Variable(*first, "NormalizationCubeMap").GetTexture();
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(Variable(*second, "NormalizationCubeMap").GetTexture(), texture) << "one cube for every material";
    ASSERT_EQ(texture->GetType(), D3DRTYPE_CUBETEXTURE);
    IDirect3DCubeTexture9* cube = static_cast<IDirect3DCubeTexture9*>(texture);

    struct Texel
    {
        D3DCUBEMAP_FACES face;
        UINT x, y;
        uint32_t rgb;
    };
    // Directions by hand: +X at the centre is (1, 0, 0); -Z at the centre is
    // (0, 0, -1); +Y at the corner (0, 0) is (-1, 1, -1) / sqrt(3).
    const uint8_t corner0 = static_cast<uint8_t>((-1 / std::sqrt(3.0f) * 0.5f + 0.5f) * 255 + 0.5f);
    const uint8_t corner1 = static_cast<uint8_t>((1 / std::sqrt(3.0f) * 0.5f + 0.5f) * 255 + 0.5f);
    const Texel texels[] = {
        {D3DCUBEMAP_FACE_POSITIVE_X, 128, 128, 0xFF8080},
        {D3DCUBEMAP_FACE_NEGATIVE_Z, 128, 128, 0x808000},
        {D3DCUBEMAP_FACE_POSITIVE_Y, 0, 0, static_cast<uint32_t>(corner0) << 16 | corner1 << 8 | corner0},
    };
    for (const Texel& t : texels)
    {
        SCOPED_TRACE(t.face);
        D3DLOCKED_RECT locked;
        ASSERT_EQ(cube->LockRect(t.face, 0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        // Pitch is in bytes and may exceed the width of a row, so the row is reached with a byte
        // pointer and only then indexed in texels. The value is copied out before the unlock,
        // after which the pointer is no longer valid.
        const uint32_t texel =
            reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(locked.pBits) + t.y * locked.Pitch)[t.x];
        cube->UnlockRect(t.face, 0);
        // The format leaves the top byte unused, so only the three colour bytes are compared.
        EXPECT_EQ(texel & 0xFFFFFF, t.rgb) << std::hex << texel;
    }
}

// --- every standard id --------------------------------------------------------------------
// After the cube test: the cube is made once per program, and that test
// counts its creation.

// Every id of the standard table bound by its name and holding what that id
// stands for, with world, view and projection all different and not
// symmetric, so that a value taken from the wrong source or the wrong row
// shows.
TEST_F(MaterialBindingTest, EveryStandardIdIsBoundByItsNameAndHoldsItsValue)
{
    D3DXMATRIX world, view, projection, turn, move;
    D3DXMatrixRotationYawPitchRoll(&turn, 0.3f, 0.2f, 0.1f);
    D3DXMatrixTranslation(&move, 1, 2, 3);
    world = turn * move;
    // The view's eye differs from the one TestEye reports in the sign of y. The expected
    // EyePosition of (4, 5, 6) therefore shows that the value comes from the camera source and not
    // from the view matrix.
    const D3DXVECTOR3 eye(4, -5, 6), at(0, 1, 0), up(0, 0, 1);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&projection, 0.8f, 1.5f, 1.0f, 100.0f);
    m_Manager->SetTransform(D3DTS_WORLD, &world);
    m_Manager->SetTransform(D3DTS_VIEW, &view);
    m_Manager->SetTransform(D3DTS_PROJECTION, &projection);
    SetEyePositionSource(&TestEye);
    m_Manager->SetRenderState(D3DRS_FOGCOLOR, 0x80FF4000);
    m_Manager->SetRenderState(D3DRS_FOGDENSITY, FloatBits(0.25f));
    m_Manager->SetRenderState(D3DRS_FOGSTART, FloatBits(10.0f));
    m_Manager->SetRenderState(D3DRS_FOGEND, FloatBits(50.0f));
    m_Manager->SetRenderState(D3DRS_AMBIENT, 0x00204080);
    m_Manager->SetRenderState(D3DRS_DEPTHBIAS, FloatBits(0.125f));
    m_Manager->SetRenderState(D3DRS_CLIPPLANEENABLE, 1);
    const float plane[4] = {0.5f, -0.25f, 2, 7};
    ASSERT_EQ(m_Device->SetClipPlane(0, plane), D3D_OK);
    // The light cache's first enabled light (slot 2) gives the single light
    // colours; the light list's first light is the pass's light.
    ShaderLight cached = MakeLight(7, 8, 9, 0, 0);
    cached.light.Ambient = D3DCOLORVALUE{0.1f, 0.2f, 0.3f, 1};
    cached.light.Diffuse = D3DCOLORVALUE{0.7f, 0.6f, 0.5f, 1};
    m_Manager->SetLight(2, &cached.light);
    m_Manager->LightEnable(2, TRUE);
    ShaderLight listed = MakeLight(1, 2, 3, 10, 2);
    listed.light.Direction = D3DVECTOR{0.6f, 0, 0.8f};
    UseLights({listed});

    std::unique_ptr<Material> material = Load("BindEvery");
    ASSERT_NE(material->GetTechnique(), nullptr);
    static_cast<DiffuseMap*>(material->GetMap(MS_Diffuse))->SetAlphaFactor(0x40);
    Pass(*material);
    const float plainClip[4] = {0, 0, 0, 0};
    // TearDown does not touch clip planes, so the plane is put back to zero here, once the pass
    // has read it.
    m_Device->SetClipPlane(0, plainClip);

    D3DMATERIAL9 colours;
    // The expected light colours are computed from the material the pass left on the device, not
    // from the record.
    ASSERT_EQ(m_Device->GetMaterial(&colours), D3D_OK);
    auto transposed = [](const D3DXMATRIX& m)
    {
        D3DXMATRIX t;
        D3DXMatrixTranspose(&t, &m);
        return t;
    };
    auto inverse = [](const D3DXMATRIX& m)
    {
        D3DXMATRIX i;
        D3DXMatrixInverse(&i, nullptr, &m);
        return i;
    };
    const float ambientR = 32 / 255.0f, ambientG = 64 / 255.0f, ambientB = 128 / 255.0f;
    // Read after the pass, so the Time row holds only as long as the timer's value does not move
    // on in between.
    const float time = static_cast<float>(material->GetEffect().GetTimer()->GetTime());

    // One expected variable. The kind decides which of the last three fields counts; the helpers
    // below fill that one and leave the others without meaning.
    struct Row
    {
        int id;
        const char* name;
        TVariableKind kind;
        D3DXMATRIX matrix;         // TVMatrix
        std::vector<float> vector; // TVVector
        uint32_t value;            // TVDWORD
    };
    auto matrix = [](int id, const char* name, const D3DXMATRIX& m) { return Row{id, name, TVMatrix, m, {}, 0}; };
    auto vector = [](int id, const char* name, std::vector<float> v)
    { return Row{id, name, TVVector, D3DXMATRIX(), std::move(v), 0}; };
    auto dword = [](int id, const char* name, uint32_t v) { return Row{id, name, TVDWORD, D3DXMATRIX(), {}, v}; };
    const D3DCOLORVALUE &ma = colours.Ambient, &md = colours.Diffuse, &ms = colours.Specular;
    const D3DLIGHT9& l = cached.light;
    // The numbers are the ids of the standard table, in which 19 has no row. The inverse transpose
    // matrices 7, 16 and 18 appear as plain inverses, while InverseWorldMatrix is transposed.
    // LightMaterialAmbient adds the ambient render state to the light's ambient before
    // multiplying: red is the material's red x (0.1 + 32/255).
    const Row rows[] = {
        matrix(0, "WorldViewProjectionMatrix", transposed(world * view * projection)),
        matrix(1, "ViewProjectionMatrix", transposed(view * projection)),
        matrix(2, "WorldViewMatrix", transposed(world * view)),
        matrix(3, "WorldMatrix", transposed(world)),
        matrix(4, "InverseWorldMatrix", transposed(inverse(world))),
        vector(5, "EyePosition", {4, 5, 6, 0}),
        dword(6, "TextureFactor", 0x40000000),
        matrix(7, "InverseTransposeWorldMatrix", inverse(world)),
        {8, "NormalizationCubeMap", TVTexture, D3DXMATRIX(), {}, 0},
        vector(9, "LightPosition", {7, 8, 9, 0}),
        vector(10, "LightRangeValues", {1, 0.5f, 0.25f, 0.04f / 0.5f}),
        vector(11, "LightMaterialAmbient",
               {ma.r * (l.Ambient.r + ambientR), ma.g * (l.Ambient.g + ambientG), ma.b * (l.Ambient.b + ambientB), 0}),
        vector(12, "LightMaterialDiffuse", {md.r * 0.7f, md.g * 0.6f, md.b * 0.5f, 1}),
        vector(13, "LightMaterialSpecular", {3.3f * ms.r * 0.2f, 3.3f * ms.g * 0.4f, 3.3f * ms.b * 0.6f, 3.3f * ms.a}),
        vector(14, "MaterialDiffuse", {md.r, md.g, md.b, md.a}),
        dword(15, "EnvironmentType", 2),
        matrix(16, "InverseTransposeWorldViewMatrix", inverse(world * view)),
        dword(17, "SpecularType", 2),
        matrix(18, "InverseTransposeViewMatrix", inverse(view)),
        vector(20, "FogColor", {1, 64 / 255.0f, 0, 128 / 255.0f}),
        vector(21, "FogDensity", {0.25f, 0.25f, 0.25f, 0.25f}),
        vector(22, "FogLinearParameters", {1 / 40.0f, 50, 0, 0}),
        dword(23, "Ambient", 0x00204080),
        vector(24, "AmbientColor", {ambientR, ambientG, ambientB, 0}),
        vector(25, "LightRange", {10, 10, 10, 10}),
        vector(26, "LightDirection", {0.6f, 0, 0.8f, 0}),
        vector(27, "ShaderLightParameters", {-0.1f, -0.5f, 6, 1 / 6.0f}),
        vector(28, "Time", {time, time, time, time}),
        matrix(29, "ProjectionMatrix", transposed(projection)),
        matrix(30, "ViewMatrix", transposed(view)),
        vector(31, "DepthBias", {0.125f, 0, 0, 0}),
        vector(32, "ClipPlane", {0.5f, -0.25f, 2, 7}),
    };

    // One binder per id, on the technique's variable of the id's name.
    const MaterialEffect::StandardBinderList& binders = material->GetEffect().GetStandardBinders();
    // Each row's variable is looked up below, so equal sizes mean that no binder exists beyond the
    // listed ones. A standard variable added to the effect needs a row here.
    EXPECT_EQ(binders.size(), std::size(rows));
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        const EffectVariable& variable = Variable(*material, row.name);
        const auto bound = std::find_if(binders.begin(), binders.end(),
                                        [&](const auto& binder) { return binder.variable.get() == &variable; });
        ASSERT_NE(bound, binders.end());
        EXPECT_EQ(bound->id, row.id);
        // Asserted before the switch because the helpers read through the pointer belonging to
        // that kind without checking it.
        ASSERT_EQ(variable.GetKind(), row.kind);
        switch (row.kind)
        {
        case TVMatrix:
            EXPECT_TRUE(MatricesNear(Matrix(variable), row.matrix));
            break;
        case TVVector:
            EXPECT_TRUE(FloatsNear(Vector(variable), row.vector));
            break;
        case TVDWORD:
            EXPECT_EQ(variable.GetValue(), row.value);
            break;
        // Reached by the cube map row alone, which has no expected value. The texture's presence
        // and type are enough here, since its texels are checked in the cube test.
        default:
            ASSERT_NE(variable.GetTexture(), nullptr);
            EXPECT_EQ(variable.GetTexture()->GetType(), D3DRTYPE_CUBETEXTURE);
            break;
        }
    }
}
