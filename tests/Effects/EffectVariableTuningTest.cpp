// Tuning-bound effect variables: the parameters that a technique's variable
// table names per component, the handlers registered under the prefix, and
// what a change writes into a technique's or a material's variable.
#include "Engine/Effects/Material.h"
#include "Engine/Graphics/DeviceManager.h"
#include "Engine/Utils/TuningControl.h"
#include "support/D3DTestDevice.h"

#include <array>
#include <memory>
#include <new>
#include <string>

namespace
{
std::array<float, 4> VectorOf(const EffectVariablePtr& variable)
{
    const float* v = variable->GetVector();
    return {v[0], v[1], v[2], v[3]};
}

size_t ParameterCount(TuningControl& tuning)
{
    return tuning.GetRoot().Branches().size() + tuning.GetRoot().Leaves().size();
}

TEST(EffectVariableTuningTest, ParamsNameEveryComponentAndParamWOverridesOne)
{
    struct Case
    {
        const char* what;
        const char* x;
        const char* y;
        const char* z;
        const char* w;
        std::array<float, 4> afterShine; // after "P.Shine" becomes 2
        std::array<float, 4> afterFade;  // then "P.Fade" becomes 5
    };
    const Case cases[] = {
        {"Params Shine", "Shine", "Shine", "Shine", "Shine", {2, 2, 2, 2}, {2, 2, 2, 2}},
        {"Params Shine, ParamW Fade", "Shine", "Shine", "Shine", "Fade", {2, 2, 2, 0.5f}, {2, 2, 2, 5}},
        {"ParamY Shine alone", "", "Shine", "", "", {0, 2, 0, 0}, {0, 2, 0, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Technique technique;
        technique.DeclareVariable("Gloss", 0, c.x, c.y, c.z, c.w);
        TuningControl tuning;
        *tuning.GetValue("P.Shine", 0) = 0.25f;
        *tuning.GetValue("P.Fade", 0) = 0.5f;
        BindTechniqueVariableTuning(&technique, &tuning, "P.");
        const EffectVariablePtr gloss = technique.GetVariable("Gloss");
        EXPECT_EQ(gloss->GetKind(), TVVector) << "binding writes the current values at once";
        EXPECT_EQ(VectorOf(gloss)[1], 0.25f);

        tuning.OnValueEdited("P.Shine", 2);
        EXPECT_EQ(VectorOf(gloss), c.afterShine);
        tuning.OnValueEdited("P.Fade", 5);
        EXPECT_EQ(VectorOf(gloss), c.afterFade);
        EXPECT_FALSE(tuning.Exists("Shine")) << "only under the prefix";
    }
}

TEST(EffectVariableTuningTest, ATechniqueWithoutTuningNamesRegistersNothing)
{
    Technique technique;
    technique.DeclareVariable("Gloss", 0);
    technique.DeclareVariable("Tint", 1);
    TuningControl tuning;
    const size_t before = ParameterCount(tuning);
    BindTechniqueVariableTuning(&technique, &tuning, "P.");
    EXPECT_EQ(ParameterCount(tuning), before);
    EXPECT_EQ(technique.GetVariable("Gloss")->GetKind(), TVUndefined);
}

TEST(EffectVariableTuningTest, OnlyUsedVectorVariablesChange)
{
    D3DMATRIX twos = {};
    for (int i = 0; i < 4; ++i)
        twos.m[i][i] = 2;
    Technique technique;
    technique.DeclareVariable("Frame", 0, "Shine");
    technique.GetVariable("Frame")->SetMatrix(twos);
    technique.DeclareVariable("Level", 0, "Shine");
    technique.GetVariable("Level")->SetDWORD(7);
    technique.GetVariable("Loose"); // in the table, read by no pass

    TuningControl tuning;
    BindTechniqueVariableTuning(&technique, &tuning, "P.");
    tuning.OnValueEdited("P.Shine", 3);
    SetTechniqueVariableComponent(&technique, "Loose", 0, 3);

    const EffectVariablePtr frame = technique.GetVariable("Frame");
    EXPECT_EQ(frame->GetKind(), TVMatrix);
    EXPECT_EQ(frame->GetMatrix()->m[0][0], 2.0f);
    EXPECT_EQ(frame->GetMatrix()->m[0][1], 0.0f);
    EXPECT_EQ(technique.GetVariable("Level")->GetKind(), TVDWORD);
    EXPECT_EQ(technique.GetVariable("Level")->GetValue(), 7u);
    EXPECT_EQ(technique.GetVariable("Loose")->GetKind(), TVUndefined);
}

// The material form needs the effect library, which materials reach through
// the device manager's device.
class MaterialTuningTest : public DeviceTest
{
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        CDeviceManager::Instance()->SetDevice(m_Device);
    }
};

TEST_F(MaterialTuningTest, AMaterialsHandlersWriteIntoTheTechniqueItDrawsWithNow)
{
    Material material;
    material.SetEffectNameTemplate("TunedShine");
    TuningControl tuning;
    *tuning.GetValue("Materials.Disc.Gloss", 0) = 0.5f;
    material.BindTuning(&tuning, "Materials.Disc.");
    ASSERT_NE(material.GetTechnique(), nullptr);
    EXPECT_TRUE(tuning.Exists("Materials.Disc.Fade"));
    EXPECT_EQ(VectorOf(material.GetTechnique()->GetVariable("Shine")), (std::array<float, 4>{0.5f, 0.5f, 0.5f, 0}));

    // A new choice gives the material a fresh copy of the technique; the
    // next change brings the effect up to date first and lands in it.
    material.SetEffectNameTemplate("TunedShine");
    ASSERT_TRUE(material.IsDirty());
    tuning.OnValueEdited("Materials.Disc.Fade", 4);
    EXPECT_FALSE(material.IsDirty());
    EXPECT_EQ(VectorOf(material.GetTechnique()->GetVariable("Shine")), (std::array<float, 4>{0, 0, 0, 4}));

    Material lost;
    lost.SetEffectNameTemplate("Nothing");
    SetMaterialVariableComponent(&lost, "Shine", 0, 1);
    EXPECT_EQ(lost.GetTechnique(), nullptr) << "a material without a technique is left alone";
}

// The tuning tree keeps its handlers after a material or technique is gone.
// Each target is built in storage of the test's own, destroyed, and a new
// object of the same kind is built in its place, as the heap would reuse the
// block: the old handlers must not reach the newcomer.
TEST_F(MaterialTuningTest, HandlersOfADestroyedMaterialOrTechniqueWriteNothing)
{
    TuningControl tuning;
    {
        struct alignas(Material) Slot
        {
            unsigned char bytes[sizeof(Material)];
        };
        std::unique_ptr<Slot> slot(new Slot);
        Material* first = ::new (slot.get()) Material();
        first->SetEffectNameTemplate("TunedShine");
        first->BindTuning(&tuning, "Materials.Disc.");
        ASSERT_NE(first->GetTechnique(), nullptr);
        first->~Material();

        Material* second = ::new (slot.get()) Material();
        second->SetEffectNameTemplate("TunedShine");
        ASSERT_NE(second->GetTechnique(), nullptr);
        const std::array<float, 4> before = VectorOf(second->GetTechnique()->GetVariable("Shine"));
        *tuning.GetValue("Materials.Disc.Gloss", 0) = 3;
        tuning.OnValueEdited("Materials.Disc.Fade", 4);
        tuning.FireAllHandlers();
        EXPECT_EQ(VectorOf(second->GetTechnique()->GetVariable("Shine")), before);
        second->~Material();
    }
    {
        struct alignas(Technique) Slot
        {
            unsigned char bytes[sizeof(Technique)];
        };
        std::unique_ptr<Slot> slot(new Slot);
        Technique* first = ::new (slot.get()) Technique();
        first->DeclareVariable("Gloss", 0, "Shine");
        BindTechniqueVariableTuning(first, &tuning, "P.");
        ASSERT_EQ(first->GetVariable("Gloss")->GetKind(), TVVector);
        first->~Technique();

        Technique* second = ::new (slot.get()) Technique();
        second->DeclareVariable("Gloss", 0);
        tuning.OnValueEdited("P.Shine", 2);
        EXPECT_EQ(second->GetVariable("Gloss")->GetKind(), TVUndefined);
        second->~Technique();
    }
}
} // namespace
