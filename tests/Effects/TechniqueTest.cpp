// Techniques and effects: the variable table (declaration, look-up, setters,
// use per pass), copies that own their variables, serials, pass application,
// texture conditions, and the search for a technique the device can draw.
#include "Engine/Effects/Effect.h"
#include "Engine/Effects/EffectLuaState.h"
#include "Engine/Graphics/DeviceManager.h"
#include "support/D3DTestDevice.h"
#include "support/LogCapture.h"
#include "support/RecordingDevice.h"

#include <memory>
#include <string>
#include <vector>

namespace
{
// A pass that sets the texture factor from "Factor" and stage 0's texture
// from "Diffuse".
EffectPass FactorPass(Technique& technique, unsigned passIndex)
{
    // Declaring comes first because it records that this pass uses the name. GetVariable alone
    // would create the variable but leave it marked as unused.
    technique.DeclareVariable("Factor", passIndex);
    technique.DeclareVariable("Diffuse", passIndex);
    EffectPass pass;
    // The pass holds the shared variable, not its present value, so a value set on the technique
    // after AddPass still reaches the device when the pass is applied.
    pass.AddRenderState(D3DRS_TEXTUREFACTOR, 0, technique.GetVariable("Factor"));
    pass.AddTexture(0, technique.GetVariable("Diffuse"));
    return pass;
}
} // namespace

TEST(TechniqueTest, SettersNeedADeclaredVariableWhileGetVariableCreatesOne)
{
    Technique technique;
    technique.SetEffectName("Candle");
    LogCapture log;
    // Neither setter creates the missing entry: the two calls log one line each, which gives the
    // count of 2, and the table stays empty.
    technique.SetVariableVector("LightPosition", 1, 2, 3, 4);
    technique.SetVariableDWORD("LightPosition", 7);
    EXPECT_EQ(log.Count("Error: Can't find variable \"LightPosition\" in effect \"Candle\"\n"), 2u);
    EXPECT_TRUE(technique.GetVariables().empty());

    EffectVariablePtr created = technique.GetVariable("LightPosition");
    ASSERT_TRUE(created);
    EXPECT_EQ(created->GetKind(), TVUndefined);
    EXPECT_EQ(created->GetName(), "LightPosition");
    EXPECT_EQ(created->GetEffectName(), "Candle");
    // Existing and being used are separate: GetVariable adds the entry, but use comes from
    // DeclareVariable with a pass index.
    EXPECT_FALSE(technique.IsVariableUsed("LightPosition"));

    // Now it exists: the setter reaches it and logs nothing.
    log.Reset();
    technique.SetVariableVector("LightPosition", 1, 2, 3, 4);
    EXPECT_EQ(log.Text(), "");
    EXPECT_EQ(created->GetKind(), TVVector);
    // Index 2 is the third of the four components, so 3 shows that the order was kept.
    EXPECT_FLOAT_EQ(created->GetVector()[2], 3.0f);
    // The same shared variable every time.
    EXPECT_EQ(technique.GetVariable("LightPosition").get(), created.get());
}

TEST(TechniqueTest, DeclarationsRecordThePassesThatUseAVariableAndKeepTheFirstTuningNames)
{
    Technique technique;
    // The empty names for Z and W count as given. The second declaration below adds pass 2 to the
    // users but must not fill them with "Other.B" and "Other.A".
    technique.DeclareVariable("Diffuse", 0, "Fx.R", "Fx.G", "", "");
    technique.DeclareVariable("Diffuse", 2, "Other.R", "Other.G", "Other.B", "Other.A");
    technique.DeclareVariable("Specular", 1);

    EXPECT_TRUE(technique.IsVariableUsed("Diffuse"));
    EXPECT_TRUE(technique.IsVariableUsedInPass(0, "Diffuse"));
    EXPECT_FALSE(technique.IsVariableUsedInPass(1, "Diffuse"));
    EXPECT_TRUE(technique.IsVariableUsedInPass(2, "Diffuse"));
    EXPECT_TRUE(technique.IsVariableUsedInPass(1, "Specular"));
    EXPECT_FALSE(technique.IsVariableUsedInPass(0, "Missing"));

    // The entry is read through the table because the tuning names belong to the technique's
    // entry. A missing name would make at() throw and fail the test.
    const TechniqueVariable& entry = technique.GetVariables().at("Diffuse");
    EXPECT_EQ(entry.tuningX, "Fx.R");
    EXPECT_EQ(entry.tuningY, "Fx.G");
    EXPECT_EQ(entry.tuningZ, "");
    EXPECT_EQ(entry.tuningW, "");
}

TEST(TechniqueTest, ACopyOwnsItsVariablesAndItsPassesReadThem)
{
    Technique source;
    source.SetName("Simple");
    source.SetEffectName("Candle");
    // The argument is evaluated before AddPass runs, so both variables are declared by the time
    // the pass is stored. Index 0 has to match the place the pass then gets.
    source.AddPass(FactorPass(source, 0));
    source.DeclareVariable("Bones", 0, "Tune.X");
    // The capacity differs from the count on purpose: room for 4 vectors, of which 2 are set, so
    // the copy must carry both numbers.
    source.GetVariable("Bones")->SetCapacity(4);
    // Eight floats make two vectors of four. The variables keep this address rather than the
    // values, as the pointer check below shows, so the array has to stay alive while either
    // technique may read it.
    const float rows[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    source.SetVariableVectorArray("Bones", rows, 2);
    source.SetVariableDWORD("Factor", 0x11223344);

    Technique copy(source);
    EXPECT_EQ(copy.GetName(), "Simple");
    EXPECT_EQ(copy.GetEffectName(), "Candle");
    EXPECT_EQ(copy.GetPassCount(), 1u);
    EXPECT_TRUE(copy.IsVariableUsedInPass(0, "Diffuse"));
    EXPECT_EQ(copy.GetVariables().at("Bones").tuningX, "Tune.X");

    // New objects with the same values...
    ASSERT_NE(copy.GetVariable("Factor").get(), source.GetVariable("Factor").get());
    EXPECT_EQ(copy.GetVariable("Factor")->GetValue(), 0x11223344u);
    EXPECT_EQ(copy.GetVariable("Bones")->GetCapacity(), 4u);
    // ...whose arrays still point at the memory the source was given.
    EXPECT_EQ(copy.GetVariable("Bones")->GetVectorArray(), rows);
    EXPECT_EQ(copy.GetVariable("Bones")->GetVectorArrayCount(), 2u);

    // The copied pass reads the copy's variables.
    EXPECT_EQ(copy.GetPass(0).GetRenderStates().at(0).variable.get(), copy.GetVariable("Factor").get());
    // If the copy took over the pass as it stands, the pass would still point at the source's
    // variables, and setting the copy's Diffuse would not change what the copy draws.
    EXPECT_EQ(copy.GetPass(0).GetTextures().at(0).variable.get(), copy.GetVariable("Diffuse").get());
    EXPECT_EQ(source.GetPass(0).GetTextures().at(0).variable.get(), source.GetVariable("Diffuse").get());

    // Setting the copy leaves the source alone.
    IDirect3DBaseTexture9* fakeTexture = reinterpret_cast<IDirect3DBaseTexture9*>(0x1000);
    // The address 0x1000 is no real texture. It serves for pointer comparison, so neither the
    // setter nor the clean-up may call through it.
    copy.SetVariableTexture("Diffuse", fakeTexture);
    EXPECT_EQ(copy.GetVariable("Diffuse")->GetTexture(), fakeTexture);
    EXPECT_EQ(source.GetVariable("Diffuse")->GetTexture(), nullptr);

    // Assignment does the same, over a technique that had passes of its own.
    Technique assigned;
    // Two passes against the source's one: an assignment that appended would end with three, and
    // one that overwrote in place would leave two.
    assigned.AddPass(EffectPass());
    assigned.AddPass(EffectPass());
    // Stale is declared for pass 1, which the source does not have, so both the variable table and
    // the record of use must be replaced.
    assigned.DeclareVariable("Stale", 1);
    assigned = source;
    EXPECT_EQ(assigned.GetPassCount(), 1u);
    EXPECT_FALSE(assigned.IsVariableUsed("Stale"));
    // The table is searched directly, because asking GetVariable for the name would create it.
    EXPECT_EQ(assigned.GetVariables().count("Stale"), 0u);
    EXPECT_EQ(assigned.GetPass(0).GetRenderStates().at(0).variable.get(), assigned.GetVariable("Factor").get());
    EXPECT_NE(assigned.GetVariable("Factor").get(), source.GetVariable("Factor").get());
}

TEST(TechniqueTest, EveryConstructionCopyAndClearTakesANewSerial)
{
    Technique first;
    Technique second;
    EXPECT_GT(first.GetSerial(), 0);
    // The serials are consecutive, so this holds only while no other Technique is constructed
    // between these two.
    EXPECT_EQ(second.GetSerial(), first.GetSerial() + 1);
    Technique copy(second);
    EXPECT_EQ(copy.GetSerial(), second.GetSerial() + 1);
    // Assignment takes a serial of its own instead of the one from the right-hand side. If second
    // has 6, copy was built with 7 and now holds 8, whatever first has.
    copy = first;
    EXPECT_EQ(copy.GetSerial(), second.GetSerial() + 2);
    const int32_t beforeClear = copy.GetSerial();
    copy = copy; // self-assignment changes nothing
    EXPECT_EQ(copy.GetSerial(), beforeClear);
    copy.Clear();
    EXPECT_EQ(copy.GetSerial(), beforeClear + 1);
}

TEST(TechniqueTest, ClearEmptiesNamePassesAndTablesButKeepsEffectNameAndCallback)
{
    Technique technique;
    technique.SetName("OmniPass");
    technique.SetEffectName("Candle");
    technique.AddPass(FactorPass(technique, 0));
    int calls = 0;
    technique.SetPassCallback([&calls](Technique&) { ++calls; });
    technique.Clear();
    EXPECT_EQ(technique.GetName(), "");
    EXPECT_EQ(technique.GetPassCount(), 0u);
    EXPECT_TRUE(technique.GetVariables().empty());
    EXPECT_FALSE(technique.IsVariableUsed("Factor"));
    EXPECT_EQ(technique.GetEffectName(), "Candle");
    // After Clear there is no pass 0, so the index is out of range and nothing is applied, but the
    // callback still runs. The counter thus shows that the callback outlived Clear, without a
    // device.
    technique.ApplyPass(0);
    EXPECT_EQ(calls, 1);
}

TEST(TechniqueTest, SetEffectNameRenamesEveryVariableAndAddTechniqueUsesTheEffectName)
{
    Technique technique;
    // The variables are created while the technique has no effect name, so they start with an
    // empty one and have to be renamed when the technique joins the effect.
    technique.AddPass(FactorPass(technique, 0));
    Effect effect;
    effect.SetName("Hearth");
    // The effect stores a copy and gives its own name to that copy, so SetName has to come before
    // this call for the name to be there.
    effect.AddTechnique(technique);
    ASSERT_EQ(effect.GetTechniqueCount(), 1u);
    Technique& added = effect.GetTechnique(0);
    EXPECT_EQ(added.GetEffectName(), "Hearth");
    EXPECT_EQ(added.GetVariable("Factor")->GetEffectName(), "Hearth");
    // The technique handed in is left as it was.
    EXPECT_EQ(technique.GetEffectName(), "");
    EXPECT_EQ(technique.GetVariable("Factor")->GetEffectName(), "");
}

TEST(TechniqueTest, DumpVariablesWritesOneLinePerVariable)
{
    Technique technique;
    technique.DeclareVariable("Factor", 0);
    technique.SetVariableDWORD("Factor", 5);
    // The capture starts after the set-up, so the text searched below comes from the dump.
    LogCapture log;
    technique.DumpVariables();
    const std::string text = log.Text();
    EXPECT_NE(text.find("Variables========================= \n"), std::string::npos) << text;
    EXPECT_NE(text.find(">>> Factor >>>"), std::string::npos) << text;
    EXPECT_NE(text.find("================================== \n"), std::string::npos) << text;
}

TEST(EffectTest, MatchesTexturesComparesTheConditionAsASet)
{
    Effect effect;
    effect.AddConditionTexture("Diffuse");
    // The second argument is not part of the condition: the cases below match on "Bump", and
    // GetConditionTextures returns no "Normal".
    effect.AddConditionTexture("Bump", "Normal");

    // The lists cover a changed order, one name too many, one too few and a wrong case.
    // {"Diffuse", "Diffuse"} has the right length and holds no foreign name, yet fails because
    // Bump is missing, so neither a count nor a one-way search is enough.
    struct Case
    {
        std::vector<std::string> maps;
        bool matches;
    } const cases[] = {
        {{"Diffuse", "Bump"}, true},
        {{"Bump", "Diffuse"}, true},
        {{"Bump", "Diffuse", "Light"}, false},
        {{"Diffuse"}, false},
        {{"diffuse", "bump"}, false}, // exact case
        {{"Diffuse", "Diffuse"}, false},
        {{}, false},
    };
    for (const Case& c : cases)
    {
        std::string names;
        for (const std::string& m : c.maps)
            names += m + " ";
        EXPECT_EQ(effect.MatchesTextures(c.maps), c.matches) << names;
    }

    std::vector<std::string> condition{"first"};
    // The names are appended in the order they were added, and what the vector already held stays
    // in front.
    effect.GetConditionTextures(condition);
    EXPECT_EQ(condition, (std::vector<std::string>{"first", "Diffuse", "Bump"}));

    // No condition fits only an empty map list.
    Effect plain;
    EXPECT_TRUE(plain.MatchesTextures({}));
    EXPECT_FALSE(plain.MatchesTextures({"Diffuse"}));
}

TEST(EffectTest, CopiesCarryEverythingButShareNoMetaText)
{
    Effect source;
    source.SetName("Hearth");
    source.SetFileName("HEARTH.XML");
    source.AddConditionTexture("Diffuse");
    Technique technique;
    technique.AddPass(FactorPass(technique, 0));
    source.AddTechnique(technique);
    const std::string text = "<Effect><lua>print(1)</lua></Effect>";
    source.GetMetaText().SetText(text.data(), text.size());

    Effect copy(source);
    EXPECT_EQ(copy.GetName(), "Hearth");
    EXPECT_EQ(copy.GetFileName(), "HEARTH.XML");
    EXPECT_TRUE(copy.MatchesTextures({"Diffuse"}));
    ASSERT_EQ(copy.GetTechniqueCount(), 1u);
    EXPECT_NE(copy.GetTechnique(0).GetVariable("Factor").get(), source.GetTechnique(0).GetVariable("Factor").get());
    // Each effect has a meta text object of its own. The copy receives the text, not the object,
    // so a later SetText on one side cannot show on the other.
    EXPECT_NE(&copy.GetMetaText(), &source.GetMetaText());
    EXPECT_EQ(copy.GetMetaText().GetSourceText(), text);

    // Changing the copy's text leaves the source's alone, also after assignment.
    copy.GetMetaText().SetText("x", 1);
    EXPECT_EQ(source.GetMetaText().GetSourceText(), text);
    Effect assigned;
    // The address is taken before the assignment to show that the text is copied into the existing
    // object. A reference obtained earlier from GetMetaText therefore stays good.
    CLuaMetaText* assignedText = &assigned.GetMetaText();
    assigned = source;
    EXPECT_EQ(&assigned.GetMetaText(), assignedText);
    EXPECT_EQ(assigned.GetMetaText().GetSourceText(), text);
    EXPECT_EQ(assigned.GetTechniqueCount(), 1u);
}

// --- passes on the device -------------------------------------------------------------

// A recording device whose ValidateDevice refuses while any stage-0 colour
// operation of SELECTARG2 is set, so that a pass can be made undrawable.
class RefusingDevice : public RecordingDevice
{
public:
    using RecordingDevice::RecordingDevice;
    HRESULT STDMETHODCALLTYPE ValidateDevice(DWORD* passes) override
    {
        // The base class runs first so that a refused validation is recorded too. The tests count
        // these calls to see how many passes were tried.
        HRESULT hr = RecordingDevice::ValidateDevice(passes);
        DWORD op = 0;
        // Asking the wrapped device directly keeps this query out of the recorded calls and reads
        // the state the applied pass has left.
        Real()->GetTextureStageState(0, D3DTSS_COLOROP, &op);
        return op == D3DTOP_SELECTARG2 ? D3DERR_UNSUPPORTEDCOLOROPERATION : hr;
    }
};

// Puts the refusing recorder between the device manager and the test device, with a known colour
// operation on stage 0 that tests can look for afterwards.
class TechniqueDeviceTest : public DeviceTest
{
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        m_Recorder.reset(new RefusingDevice(m_Device));
        m_Manager = CDeviceManager::Instance();
        m_Manager->SetDevice(m_Recorder.get());
        // Opens a save level so that TearDown can undo the set-up state and whatever a test sets
        // on top of it.
        m_Manager->PushStates();
        m_Manager->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        // Drops the calls made by the set-up itself, so each test starts counting from zero.
        m_Recorder->ClearCalls();
    }
    void TearDown() override
    {
        // TearDown can also run after a set-up that stopped early. Without a manager there is no
        // level to pop.
        if (!m_Manager)
            return;
        // The level is popped while the manager still uses the recorder. The manager then gets the
        // plain device back before the fixture destroys the recorder, which would otherwise leave
        // it with a dangling pointer.
        m_Manager->PopStates();
        m_Device->SetTexture(0, nullptr);
        m_Manager->SetDevice(m_Device);
    }

    // Builds one pass per operation in the list, with fixed values in place of variables. An empty
    // list gives a technique without passes.
    static Technique Colour(const char* name, std::vector<DWORD> ops)
    {
        Technique technique;
        technique.SetName(name);
        for (DWORD op : ops)
        {
            EffectPass pass;
            pass.AddTextureStageState(0, D3DTSS_COLOROP, op);
            technique.AddPass(pass);
        }
        return technique;
    }

    std::unique_ptr<RefusingDevice> m_Recorder;
    CDeviceManager* m_Manager = nullptr;
};

TEST_F(TechniqueDeviceTest, ApplyPassRunsTheCallbackAndAppliesOnlyPassesInRange)
{
    Technique technique;
    technique.AddPass(FactorPass(technique, 0));
    technique.SetVariableDWORD("Factor", 0x80402010);
    std::vector<int32_t> seen;
    technique.SetPassCallback([&seen](Technique& t) { seen.push_back(t.GetSerial()); });

    // With a single pass, -1 and 1 are the nearest indices on either side of the valid 0.
    for (int outside : {-1, 1})
    {
        m_Recorder->ClearCalls();
        technique.ApplyPass(outside);
        EXPECT_EQ(m_Recorder->Calls().size(), 0u) << outside << ": " << m_Recorder->Names();
    }
    // The callback ran for both outside indices although no device call followed, so it comes
    // before the range check.
    EXPECT_EQ(seen.size(), 2u);

    technique.ApplyPass(0);
    EXPECT_EQ(seen.size(), 3u);
    DWORD factor = 0;
    // Read from the wrapped device to show that the value set after AddPass arrived there.
    m_Device->GetRenderState(D3DRS_TEXTUREFACTOR, &factor);
    EXPECT_EQ(factor, 0x80402010u);

    // An empty callback removes it.
    technique.SetPassCallback(Technique::PassCallback());
    technique.ApplyPass(-1);
    EXPECT_EQ(seen.size(), 3u);
}

TEST_F(TechniqueDeviceTest, FindValidTechniqueTakesTheFirstTechniqueEveryPassOfWhichValidates)
{
    struct Case
    {
        const char* what;
        std::vector<Technique> techniques;
        const char* expected; // null: none valid
        // The count shows where the search stopped. In the second case A passes once and is
        // refused once, then B passes twice, which makes 4. In the first case A's single pass
        // settles it, and B is never tried.
        size_t validations;
    };
    const Case cases[] = {
        {"first valid", {Colour("A", {D3DTOP_MODULATE}), Colour("B", {D3DTOP_MODULATE})}, "A", 1},
        {"second pass refused",
         {Colour("A", {D3DTOP_MODULATE, D3DTOP_SELECTARG2}), Colour("B", {D3DTOP_MODULATE, D3DTOP_ADD})},
         "B",
         4},
        {"no passes is valid unvalidated", {Colour("Empty", {}), Colour("B", {D3DTOP_MODULATE})}, "Empty", 0},
        {"none valid", {Colour("A", {D3DTOP_SELECTARG2}), Colour("B", {D3DTOP_SELECTARG2})}, nullptr, 2},
    };
    for (const Case& c : cases)
    {
        Effect effect;
        effect.SetName("Hearth");
        for (const Technique& t : c.techniques)
            effect.AddTechnique(t);
        m_Recorder->ClearCalls();
        LogCapture log;
        Technique& found = effect.FindValidTechnique();
        EXPECT_EQ(m_Recorder->Count("ValidateDevice"), c.validations) << c.what;
        if (c.expected)
        {
            EXPECT_EQ(found.GetName(), c.expected) << c.what;
            // Techniques named B stand second in the table and the other expected ones first, so
            // the letter gives the index. Comparing addresses shows that the effect's own
            // technique is returned, not a copy.
            EXPECT_EQ(&found, &effect.GetTechnique(c.expected[0] == 'B' ? 1 : 0)) << c.what;
            EXPECT_EQ(log.Text(), "") << c.what;
        }
        else
        {
            // The search returns a reference and so cannot return null. Failure shows as a
            // technique without passes together with one log line.
            EXPECT_EQ(found.GetPassCount(), 0u) << c.what;
            EXPECT_EQ(log.Count("Error: Can't find valid technique in effect Hearth\n"), 1u) << c.what;
            // One shared empty technique.
            EXPECT_EQ(&effect.FindValidTechnique(), &found) << c.what;
        }
        // Every pass was tried inside a save level of its own.
        DWORD op = 0;
        // A level left open would show here: in the second case B's last pass would leave
        // D3DTOP_ADD in place of the fixture's D3DTOP_MODULATE.
        m_Device->GetTextureStageState(0, D3DTSS_COLOROP, &op);
        EXPECT_EQ(op, static_cast<DWORD>(D3DTOP_MODULATE)) << c.what;
    }
}
