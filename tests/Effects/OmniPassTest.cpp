// The per-light technique "OmniPass" over the recording wrapper: the pass
// order (ambient passes, then the technique's passes once per enabled light),
// the light of each pass, depth writes and depth bias, the light values of a
// pass, a technique without passes of its own, and names that only resemble
// the technique's.
#include "Engine/Effects/Material.h"
#include "Engine/Graphics/DeviceManager.h"
#include "support/LogCapture.h"
#include "RecordedManagerTest.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Seed for states and records. A field that still holds it after a pass means that the pass did
// not write that state.
const DWORD kUnwritten = 0xDEADBEEF;

// Render states carry floats as their bit pattern, so the bytes are copied without conversion:
// -0.25f gives 0xBE800000.
DWORD Bits(float value)
{
    DWORD bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// What one drawn pass left on the device.
struct PassRecord
{
    DWORD factor = kUnwritten; // the texture factor names the pass that ran
    // -1 stands for a pass whose light was not read, such as an ambient pass.
    int light = -1;
    DWORD zWrite = kUnwritten;
    DWORD depthBias = kUnwritten;

    // Lets EXPECT_EQ compare whole vectors of records, so a difference in order, number or content
    // of the passes fails.
    bool operator==(const PassRecord& o) const
    {
        return factor == o.factor && light == o.light && zWrite == o.zWrite && depthBias == o.depthBias;
    }
};

// The states print in hex, but the light in decimal so that -1 stays readable. The stream is left
// in decimal for what follows.
std::ostream& operator<<(std::ostream& out, const PassRecord& r)
{
    return out << std::hex << "{factor 0x" << r.factor << ", light " << std::dec << r.light << ", zwrite 0x" << std::hex
               << r.zWrite << ", bias 0x" << r.depthBias << std::dec << "}";
}

// Sets nothing but the texture factor, so depth writes and bias seen in a record come from the
// per-light code and not from the pass.
EffectPass FactorPass(DWORD factor)
{
    EffectPass pass;
    pass.AddRenderState(D3DRS_TEXTUREFACTOR, factor);
    return pass;
}

// The recorded device manager and a known multipass depth bias.
class OmniPassTest : public RecordedManagerTest
{
protected:
    void SetUp() override
    {
        RecordedManagerTest::SetUp();
        // The bias is static and outlives the test, so the old value is kept before it is
        // overwritten and TearDown puts it back.
        m_SavedBias = MaterialEffect::GetMultipassDepthBias();
        MaterialEffect::SetMultipassDepthBias(kBias);
    }

    void TearDown() override
    {
        RecordedManagerTest::TearDown();
        // Without a manager the setup did not get far enough to save the bias; writing the initial
        // 0 back would spoil later tests.
        if (!m_Manager)
            return;
        MaterialEffect::SetMultipassDepthBias(m_SavedBias);
        for (DWORD light = 0; light < CDeviceManager::LightCount; ++light)
            m_Manager->LightEnable(light, FALSE);
    }

    // Point lights whose x position is 100 + the slot, so that the light
    // variables of a pass tell which light it drew with.
    void EnableLights(const std::vector<DWORD>& slots)
    {
        for (DWORD slot : slots)
        {
            D3DLIGHT9 light = {};
            light.Type = D3DLIGHT_POINT;
            light.Diffuse = {1, 1, 1, 1};
            light.Position = {100.0f + slot, 0, 0};
            light.Range = 50;
            light.Attenuation0 = 1;
            // A linear part above 0 keeps the light range values finite; the test of a light
            // without it shows the other case.
            light.Attenuation1 = 0.5f;
            m_Manager->SetLight(slot, &light);
            m_Manager->LightEnable(slot, TRUE);
        }
    }

    // A material whose per-light technique has passes with texture factors
    // 1, 2, ... and whose ambient technique has passes 0xA0, 0xA1, ...
    static void Shape(Material& material, unsigned ambientPasses, unsigned techniquePasses)
    {
        // The technique is fetched and checked first, because the effect must be selected before
        // its passes can be replaced. A failed ASSERT here leaves this helper only, not the
        // calling test.
        Technique* technique = material.GetTechnique();
        ASSERT_NE(technique, nullptr);
        ASSERT_TRUE(material.IsOmniPass());
        technique->Clear();
        // Named again after the clear, so that the rebuilt technique still bears the per-light
        // name.
        technique->SetName("OmniPass");
        for (unsigned i = 0; i < techniquePasses; ++i)
            technique->AddPass(FactorPass(1 + i));
        // Ambient factors start at 0xA0, well above the technique's 1, 2 and so on; DrawAllPasses
        // tells the two kinds apart by that border.
        Technique& ambient = material.GetEffect().GetAmbientTechnique();
        ambient.Clear();
        for (unsigned i = 0; i < ambientPasses; ++i)
            ambient.AddPass(FactorPass(0xA0 + i));
    }

    // Draws every pass as the mesh code does (one pushed level each), with
    // values in the cache that make every write of the pass reach the device.
    std::vector<PassRecord> DrawAllPasses(Material& material, const EffectVariablePtr& lightPosition = nullptr)
    {
        std::vector<PassRecord> records;
        const int count = material.GetPassCount();
        for (int pass = 0; pass < count; ++pass)
        {
            m_Manager->PushStates();
            m_Manager->SetRenderState(D3DRS_TEXTUREFACTOR, kUnwritten);
            m_Manager->SetRenderState(D3DRS_ZWRITEENABLE, kUnwritten);
            m_Manager->SetRenderState(D3DRS_DEPTHBIAS, kUnwritten);
            // Cleared after the seeding, so the three seed writes are not taken for writes of the
            // pass.
            m_Recorder->ClearCalls();
            EXPECT_EQ(material.BeginPass(m_Recorder.get(), pass), 0);
            PassRecord record;
            // Where a state is written more than once, the last write stays in the record, as it
            // would on the device.
            for (const RecordedCall& call : m_Recorder->CallsOf("SetRenderState"))
            {
                if (call.args[0] == D3DRS_TEXTUREFACTOR)
                    record.factor = call.args[1];
                else if (call.args[0] == D3DRS_ZWRITEENABLE)
                    record.zWrite = call.args[1];
                else if (call.args[0] == D3DRS_DEPTHBIAS)
                    record.depthBias = call.args[1];
            }
            // Ambient passes keep the light values of earlier passes.
            if (lightPosition && record.factor < 0xA0)
                record.light = static_cast<int>(lightPosition->GetVector()[0]) - 100;
            records.push_back(record);
            m_Manager->PopStates();
        }
        return records;
    }

    // Differs from the default of 0.001, so a record that shows it proves that the tuned value was
    // used.
    static constexpr float kBias = -0.25f;
    float m_SavedBias = 0;
};

// Checks the value that SetUp saved before setting its own, which holds as long as each test of
// the program puts the bias back.
TEST_F(OmniPassTest, TheDepthBiasIsAThousandthUntilTheTuningSetsIt)
{
    EXPECT_EQ(m_SavedBias, 0.001f);
}

// The pass count is ambient passes plus technique passes times lights: 1 + 2 x 3 = 7 in the second
// case. The first pass drawn writes depth without a bias, whichever kind it is; the later ones
// write no depth and carry the bias.
TEST_F(OmniPassTest, AmbientPassesComeFirstThenTheTechniquePassesOncePerEnabledLight)
{
    const DWORD biased = Bits(kBias);
    struct Case
    {
        const char* what;
        unsigned ambientPasses, techniquePasses;
        std::vector<DWORD> lights;
        // Each expected record lists factor, light slot, depth write and depth bias.
        std::vector<PassRecord> passes;
    };
    const Case cases[] = {
        {"no enabled light: the ambient passes only", 1, 2, {}, {{0xA0, -1, TRUE, 0}}},
        {"three lights in slots 0, 2 and 5",
         1,
         2,
         {0, 2, 5},
         {{0xA0, -1, TRUE, 0},
          {1, 0, FALSE, biased},
          {2, 0, FALSE, biased},
          {1, 2, FALSE, biased},
          {2, 2, FALSE, biased},
          {1, 5, FALSE, biased},
          {2, 5, FALSE, biased}}},
        {"no ambient passes: the first light's first pass writes depth",
         0,
         2,
         {3, 6},
         {{1, 3, TRUE, 0}, {2, 3, FALSE, biased}, {1, 6, FALSE, biased}, {2, 6, FALSE, biased}}},
        {"two ambient passes before one pass per light",
         2,
         1,
         {1},
         {{0xA0, -1, TRUE, 0}, {0xA1, -1, FALSE, biased}, {1, 1, FALSE, biased}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Material material;
        material.SetMapPresent(MS_Light, true);
        ASSERT_NE(material.GetTechnique(), nullptr);
        // The variable the material writes, whatever becomes of the table.
        const EffectVariablePtr position = material.GetTechnique()->GetVariable("LightPosition");
        Shape(material, c.ambientPasses, c.techniquePasses);
        EnableLights(c.lights);
        LogCapture log;
        EXPECT_EQ(DrawAllPasses(material, position), c.passes);
        EXPECT_FALSE(log.Contains("FAILED")) << log.Text();
        for (DWORD slot : c.lights)
            m_Manager->LightEnable(slot, FALSE);
    }
}

// The first three range values are the constant, linear and quadratic attenuation; with a linear
// part of 0 the fourth becomes positive infinity.
TEST_F(OmniPassTest, ALightWithoutLinearAttenuationGivesAnInfiniteRangeValue)
{
    Material material;
    material.SetMapPresent(MS_Light, true);
    material.SetAmbientEffectNameTemplate("NoAmbient");
    ASSERT_NE(material.GetTechnique(), nullptr);
    D3DLIGHT9 light = {};
    light.Type = D3DLIGHT_POINT;
    light.Diffuse = {1, 1, 1, 1};
    light.Range = 50;
    light.Attenuation0 = 1;
    light.Attenuation2 = 0.25f;
    m_Manager->SetLight(3, &light);
    m_Manager->LightEnable(3, TRUE);
    // No ambient pass and two technique passes for the one light, so pass 0 is already a light
    // pass and fills the light variables.
    ASSERT_EQ(material.GetPassCount(), 2);
    m_Manager->PushStates();
    EXPECT_EQ(material.BeginPass(m_Recorder.get(), 0), 0);
    m_Manager->PopStates();
    const float* values = material.GetTechnique()->GetVariable("LightRangeValues")->GetVector();
    EXPECT_EQ(values[0], 1.0f);
    EXPECT_EQ(values[1], 0.0f);
    EXPECT_EQ(values[2], 0.25f);
    EXPECT_TRUE(std::isinf(values[3]) && values[3] > 0) << values[3];
}

// With two passes per light, pass 4 has ordinal 4 / 2 = 2 and takes the third enabled light, slot
// 5. Pass 6 has ordinal 3, for which no light is enabled, and gives -1.
TEST_F(OmniPassTest, OtherTechniquesTakeTheEnabledLightOfOrdinalPassOverPassCount)
{
    Material material;
    material.SetMapPresent(MS_Diffuse, true);
    ASSERT_NE(material.GetTechnique(), nullptr);
    ASSERT_FALSE(material.IsOmniPass());
    ASSERT_EQ(material.GetTechnique()->GetPassCount(), 2u);
    EnableLights({0, 2, 5});
    MaterialEffect& effect = material.GetEffect();
    const int expected[] = {0, 0, 2, 2, 5, 5, -1};
    for (int pass = 0; pass < 7; ++pass)
    {
        EXPECT_EQ(effect.GetLightIndexForPass(pass), expected[pass]) << "pass " << pass;
        EXPECT_EQ(effect.GetTechniquePassIndex(pass), pass) << "the pass itself";
    }
}

// One ambient pass plus 0 x 2 light passes leaves a count of 1. Pass 0 maps to the ambient pass,
// and the passes after it map to neither a light nor a technique pass.
TEST_F(OmniPassTest, ATechniqueWithoutPassesOfItsOwnLightsNothing)
{
    Material material;
    material.SetName("Hollow");
    material.SetMapPresent(MS_Light, true);
    Shape(material, 1, 0);
    EnableLights({0, 4});
    MaterialEffect& effect = material.GetEffect();
    for (int pass : {0, 1, 2})
    {
        EXPECT_EQ(effect.GetLightIndexForPass(pass), -1) << "pass " << pass;
        EXPECT_EQ(effect.GetTechniquePassIndex(pass), pass == 0 ? 0 : -1) << "pass " << pass;
    }
    EXPECT_EQ(DrawAllPasses(material), (std::vector<PassRecord>{{0xA0, -1, TRUE, 0}})) << "A + 0 x L";

    // A light pass begun anyway (the lights changed after the count) finds
    // no light and applies no pass of the technique.
    LogCapture log;
    m_Manager->PushStates();
    m_Recorder->ClearCalls();
    // Called directly, since a loop over the pass count would stop before pass 1.
    effect.BeginOmniPass(1);
    m_Manager->PopStates();
    EXPECT_EQ(log.Count("FAILED to setup advanced lighting technique: can't find any light source for material "
                        "Hollow.\n"),
              1u)
        << log.Text();
    for (const RecordedCall& call : m_Recorder->CallsOf("SetRenderState"))
        EXPECT_NE(call.args[0], static_cast<DWORD>(D3DRS_TEXTUREFACTOR)) << "no pass was applied";
}

TEST_F(OmniPassTest, NamesThatOnlyResembleTheTechniqueDrawTheirPassesOnce)
{
    // Three enabled lights would triple the pass count if one of these names were taken for the
    // per-light technique.
    EnableLights({0, 1, 2});
    for (const char* effectName : {"OmniCaseLower", "OmniCaseLonger"})
    {
        SCOPED_TRACE(effectName);
        Material material;
        material.SetEffectNameTemplate(effectName);
        Technique* technique = material.GetTechnique();
        ASSERT_NE(technique, nullptr);
        EXPECT_FALSE(material.IsOmniPass());
        EXPECT_EQ(material.GetPassCount(), static_cast<int>(technique->GetPassCount()));
        const std::vector<PassRecord> passes = DrawAllPasses(material);
        ASSERT_FALSE(passes.empty());
        EXPECT_EQ(passes[0].factor, 1u);
        // The seed still stands in the record, so no depth state was written during the pass.
        for (const PassRecord& pass : passes)
            EXPECT_EQ(pass.zWrite, kUnwritten) << "no depth states of the per-light passes";
    }
}
} // namespace
