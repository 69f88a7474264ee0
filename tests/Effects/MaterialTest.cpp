// Materials over the fixture effects in this program's resources: defaults and
// pack records, the user data's colour mix (bad JSON and bad types included),
// what makes a material choose its effect again, the pass set-up on the
// device, copies, technique choice by name, reload notices, the dump and the
// library's life around a material's.
#include "Engine/Effects/EffectLuaState.h"
#include "Engine/Effects/Material.h"
#include "Engine/Graphics/DeviceManager.h"
#include "Engine/Storage/MainStorage.h"
#include "Storage/Scene.pb.h"
#include "support/LogCapture.h"
#include "RecordedManagerTest.h"

#include <memory>
#include <string>
#include <vector>

namespace
{
// Adds helpers to the recording device fixture: one builds a complete pack record, one loads a
// material from it and one looks up a material value. The recorder, manager and device that the
// tests below use come from the base class. The tests mostly follow one pattern: change a
// material, query it so that it makes its pending choice of effect and technique, then check the
// result or the recorded device calls.
class MaterialTest : public RecordedManagerTest
{
protected:
    // Fills the colours, the power and the two-sided flag, but leaves the alpha reference and the
    // metadata unset so that a test can cover both their absence and their presence. The flag is
    // false because a default material is two-sided, so a loader that ignored the field would be
    // noticed.
    static ScenePack::Material Record(const std::string& name)
    {
        ScenePack::Material record;
        record.set_name(name);
        // One row per colour in r, g, b, a order. The rows differ from one another, so colours
        // that were swapped on the way would fail the comparison.
        const float values[4][4] = {
            {0.1f, 0.2f, 0.3f, 0.4f}, {0.5f, 0.6f, 0.7f, 0.8f}, {0.9f, 1, 0, 1}, {0, 0, 1, 0.5f}};
        // The order must match the rows above. Each mutable call creates the sub-message inside
        // the record and returns a pointer that the record owns.
        ScenePack::Color* colours[4] = {record.mutable_diffuse(), record.mutable_ambient(), record.mutable_specular(),
                                        record.mutable_emissive()};
        for (int i = 0; i < 4; ++i)
        {
            colours[i]->set_r(values[i][0]);
            colours[i]->set_g(values[i][1]);
            colours[i]->set_b(values[i][2]);
            colours[i]->set_a(values[i][3]);
        }
        record.set_power(12.5f);
        record.set_twosided(false);
        return record;
    }

    // Loads with an empty texture image map and no texture cache, so what the tests see comes from
    // the record's own fields.
    static std::unique_ptr<Material> Load(const ScenePack::Material& record)
    {
        return std::unique_ptr<Material>(
            new Material(record, TextureImageMap(), static_cast<Map::CTextureCache*>(nullptr)));
    }

    // Returns -1 for a name that has no entry. Zero could not serve for that, because 0 is a real
    // mix index in the cases below. The lookup uses find, so asking for a name does not add it.
    static int32_t Value(const Material& material, const std::string& name)
    {
        const auto found = material.GetVariables().find(name);
        return found == material.GetVariables().end() ? -1 : found->second.value;
    }
};

// Compares exactly, without a tolerance. This works because the expected numbers are written as
// the same float literals that went in, and no arithmetic is expected in between.
bool SameColour(const D3DCOLORVALUE& c, float r, float g, float b, float a)
{
    return c.r == r && c.g == g && c.b == b && c.a == a;
}

// Runs first in this program, before any test gives the device manager a
// device: a scene may load (and tune) its materials before it has one.
TEST(MaterialWithoutDeviceTest, ChoosesItsEffectAndTechniqueWithoutApplyingPasses)
{
    // The device manager is shared by the whole program, so this guards the precondition: in a
    // shuffled run an earlier test could have set a device, and the checks below would then prove
    // nothing.
    ASSERT_EQ(CDeviceManager::Instance()->GetDevice(), nullptr);
    Material material;
    material.SetMapPresent(MS_Diffuse, true);
    // The query itself makes the pending choice, with no UpdateEffect call before it. A diffuse
    // map leads to the technique Textured, which has two passes.
    EXPECT_EQ(material.GetPassCount(), 2);
    ASSERT_NE(material.GetTechnique(), nullptr);
    EXPECT_EQ(material.GetTechnique()->GetName(), "Textured");
    EXPECT_EQ(material.GetEffect().GetDevice(), nullptr);
}

TEST_F(MaterialTest, DefaultsAndPackRecordsGiveColoursFlagsAndName)
{
    Material plain;
    // This is a reference into the material, not a copy, so it must not outlive the material.
    const D3DMATERIAL9& d = plain.GetD3DMaterial();
    EXPECT_TRUE(SameColour(d.Diffuse, 1, 1, 1, 1));
    EXPECT_TRUE(SameColour(d.Ambient, 1, 1, 1, 1));
    EXPECT_TRUE(SameColour(d.Specular, 0, 0, 0, 0));
    EXPECT_TRUE(SameColour(d.Emissive, 0, 0, 0, 0));
    EXPECT_EQ(d.Power, 0.0f);
    EXPECT_EQ(plain.GetName(), "");
    EXPECT_TRUE(plain.IsTwoSided());
    EXPECT_EQ(plain.GetAlphaRef(), 0);
    // A new material starts dirty and chooses at its first query. The getters called above do not
    // trigger that choice, or the flag would be clear by now.
    EXPECT_TRUE(plain.IsDirty());
    EXPECT_TRUE(plain.GetUserData().is_null());
    EXPECT_EQ(plain.GetEffectNameTemplate(), "Basic.*");
    EXPECT_EQ(plain.GetPresentMapMask(), 0u);

    ScenePack::Material record = Record("Brass");
    std::unique_ptr<Material> brass = Load(record);
    const D3DMATERIAL9& m = brass->GetD3DMaterial();
    EXPECT_EQ(brass->GetName(), "Brass");
    EXPECT_TRUE(SameColour(m.Diffuse, 0.1f, 0.2f, 0.3f, 0.4f));
    EXPECT_TRUE(SameColour(m.Ambient, 0.5f, 0.6f, 0.7f, 0.8f));
    EXPECT_TRUE(SameColour(m.Specular, 0.9f, 1, 0, 1));
    EXPECT_TRUE(SameColour(m.Emissive, 0, 0, 1, 0.5f));
    EXPECT_EQ(m.Power, 12.5f);
    EXPECT_FALSE(brass->IsTwoSided());
    EXPECT_EQ(brass->GetAlphaRef(), 0) << "no alphaRef in the record";
    EXPECT_TRUE(brass->IsDirty());

    // The same record is loaded a second time with both fields changed. 40 and true differ from
    // what the first material got, so both must have been read from the record.
    record.set_alpharef(40);
    record.set_twosided(true);
    std::unique_ptr<Material> screen = Load(record);
    EXPECT_EQ(screen->GetAlphaRef(), 40);
    EXPECT_TRUE(screen->IsTwoSided());
}

// The colour mix of the user data, including user data that nlohmann json
// would throw on: the load goes on, with the failure logged.
TEST_F(MaterialTest, UserDataColourMixSetsTheMixValuesAndTemplate)
{
    // One row gives the metadata text and all that should follow from it. The null flag separates
    // user data that is absent or unreadable from user data that parsed but holds no colour mix.
    struct Case
    {
        const char* metadata; // null: no metadata
        bool userDataNull;
        const char* effectTemplate;
        // Both are -1 when the metadata names no mix mode, because the material then gets neither
        // value.
        int32_t type, index; // -1: no such value
        const char* log;     // expected once; "" for none of the error lines
        // Joins the two values in its name: SCREEN is type 5, so with index 2 the technique is
        // Mix5_2. It shows that the values reached the effect and not just the material's table.
        const char* technique;
    };
    // The presence of diffuseMixMode in an object switches the template. Modes are MULTIPLY 1,
    // OVERLAY 2, ADD 3, COLOR 4 and SCREEN 5, matched with case; an unknown name or a number is
    // logged and falls back to 1. The index defaults to 0, true counts as 1, 2.9 is cut to 2, and
    // a string or an array gives 0 without a message. An array that merely contains the key's name
    // is no mix.
    const Case cases[] = {
        {nullptr, true, "Basic.*", -1, -1, "", "Plain"},
        {"{\"color\": 3}", false, "Basic.*", -1, -1, "", "Plain"},
        {"{\"diffuseMixMode\": \"SCREEN\", \"diffuseMixIndex\": 2}", false, "MatDiffMix.*", 5, 2, "", "Mix5_2"},
        {"{\"diffuseMixMode\": \"OVERLAY\"}", false, "MatDiffMix.*", 2, 0, "", "Mix2_0"},
        {"{\"diffuseMixMode\": \"BLUR\", \"diffuseMixIndex\": 3}", false, "MatDiffMix.*", 1, 3,
         "Error: Unknown color mix mode: BLUR in material Mixed.\n", "Mix1_3"},
        {"{\"diffuseMixMode\": \"screen\"}", false, "MatDiffMix.*", 1, 0,
         "Error: Unknown color mix mode: screen in material Mixed.\n", "Mix1_0"},
        {"{\"diffuseMixMode\": 5}", false, "MatDiffMix.*", 1, 0,
         "Error: Unknown color mix mode: 5 in material Mixed.\n", "Mix1_0"},
        {"{\"diffuseMixMode\": \"ADD\", \"diffuseMixIndex\": true}", false, "MatDiffMix.*", 3, 1, "", "Mix3_1"},
        {"{\"diffuseMixMode\": \"ADD\", \"diffuseMixIndex\": 2.9}", false, "MatDiffMix.*", 3, 2, "", "Mix3_2"},
        {"{\"diffuseMixMode\": \"COLOR\", \"diffuseMixIndex\": \"2\"}", false, "MatDiffMix.*", 4, 0, "", "Mix4_0"},
        {"{\"diffuseMixMode\": \"MULTIPLY\", \"diffuseMixIndex\": [1]}", false, "MatDiffMix.*", 1, 0, "", "Mix1_0"},
        {"{\"diffuseMixMode\": ", true, "Basic.*", -1, -1,
         "Error: user data of material \"Mixed\" is not valid JSON, ignored\n", "Plain"},
        {"[\"diffuseMixMode\"]", false, "Basic.*", -1, -1, "", "Plain"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.metadata ? c.metadata : "(no metadata)");
        ScenePack::Material record = Record("Mixed");
        if (c.metadata)
            record.set_metadata(c.metadata);
        // Must exist before the load, since the errors are written while the record is read. A new
        // capture per case starts the count at zero.
        LogCapture log;
        std::unique_ptr<Material> material = Load(record);
        EXPECT_EQ(material->GetUserData().is_null(), c.userDataNull);
        // Asks for the technique first, so the template and the values below are read after the
        // material has made its choice.
        Technique* technique = material->GetTechnique();
        ASSERT_NE(technique, nullptr);
        EXPECT_EQ(technique->GetName(), c.technique);
        EXPECT_EQ(material->GetEffectNameTemplate(), c.effectTemplate);
        EXPECT_EQ(Value(*material, "MatDiffMixType"), c.type);
        EXPECT_EQ(Value(*material, "MatDiffMixIndex"), c.index);
        // Cases with an expected line want it exactly once. The others reject the word Error
        // anywhere in the log, which also catches messages this table does not list.
        if (*c.log)
            EXPECT_EQ(log.Count(c.log), 1u) << log.Text();
        else
            EXPECT_FALSE(log.Contains("Error")) << log.Text();
    }
}

TEST_F(MaterialTest, OnlyRealChangesMakeTheMaterialChooseAgain)
{
    Material material;
    material.SetMapPresent(MS_Diffuse, true);
    // Settles the first choice, which clears the dirty flag. Without this the checks below could
    // not tell a new change from the initial state.
    EXPECT_EQ(material.GetPassCount(), 2);
    ASSERT_FALSE(material.IsDirty());

    material.SetMapPresent(MS_Diffuse, true);
    material.SetMapPresent(MS_Light, false);
    EXPECT_FALSE(material.IsDirty()) << "the slots already had these values";
    material.SetVariable("Shade", 3);
    EXPECT_FALSE(material.IsDirty()) << "a value no meta effect reads";
    material.SetMapPresent(MS_Alpha, true);
    EXPECT_TRUE(material.IsDirty());
    EXPECT_TRUE(material.HasAlpha());
    // Each present map sets the bit at its slot number, so the mask combines slots without regard
    // to the order in which they were set.
    EXPECT_EQ(material.GetPresentMapMask(), (1u << MS_Diffuse) | (1u << MS_Alpha));
    // Clears the flag again so that the next check depends on the template call alone.
    material.UpdateEffect();
    // This is the template the material already has. Unlike maps and values, templates are not
    // compared with the old one.
    material.SetEffectNameTemplate("Basic.*");
    EXPECT_TRUE(material.IsDirty()) << "a template change always counts";
    material.UpdateEffect();
    material.SetAmbientEffectNameTemplate("Basic.*");
    EXPECT_TRUE(material.IsDirty());

    // A value that the selected meta effect reads, set twice to the same value.
    Material mixed;
    mixed.SetEffectNameTemplate("MatDiffMix.*");
    // Selecting the meta effect is what gives the mix values their meaning for this material, so
    // it has to happen before the SetVariable calls.
    ASSERT_NE(mixed.GetTechnique(), nullptr);
    mixed.SetVariable("MatDiffMixIndex", 0);
    EXPECT_FALSE(mixed.IsDirty()) << "the value it already had";
    mixed.SetVariable("MatDiffMixIndex", 6);
    EXPECT_TRUE(mixed.IsDirty());
    // The type was never set and reads as 0, and the index is 6, hence Mix0_6. The query also
    // clears the flag, which lets the last step show that setting 6 again changes nothing.
    EXPECT_EQ(mixed.GetTechnique()->GetName(), "Mix0_6");
    mixed.SetVariable("MatDiffMixIndex", 6);
    EXPECT_FALSE(mixed.IsDirty());
}

TEST_F(MaterialTest, WithoutAFittingEffectNothingIsDrawnAndEachUpdateLogsOnce)
{
    Material material;
    material.SetName("Lost");
    // No fixture effect matching the default template fits this map, so the choice fails.
    material.SetMapPresent(MS_Diffuse3, true);
    LogCapture log;
    EXPECT_EQ(material.GetPassCount(), 0);
    // The second query must not search again: a failed choice also counts as done until something
    // marks the material dirty, which keeps a material drawn every frame from filling the log.
    EXPECT_EQ(material.GetPassCount(), 0);
    EXPECT_EQ(material.GetTechnique(), nullptr);
    EXPECT_EQ(material.GetAmbientTechnique(), nullptr);
    // Drops what was recorded so far, so the empty list below shows that BeginPass fails before it
    // touches the device.
    m_Recorder->ClearCalls();
    EXPECT_EQ(material.BeginPass(m_Recorder.get(), 0), E_FAIL);
    EXPECT_TRUE(m_Recorder->Calls().empty()) << m_Recorder->Names();
    const std::string line = "Lost: FAILED to find suitable effect \"Basic.*\" with maps: Diffuse3\n";
    EXPECT_EQ(log.Count(line), 1u) << log.Text();
    // Setting the same template marks the material dirty, so the next query makes a second attempt
    // and logs a second line.
    material.SetEffectNameTemplate("Basic.*");
    EXPECT_EQ(material.GetPassCount(), 0);
    EXPECT_EQ(log.Count(line), 2u) << "one line per update";
}

TEST_F(MaterialTest, BeginPassSetsColoursAlphaReferenceAndCullModeBeforeThePass)
{
    for (bool twoSided : {true, false})
    {
        SCOPED_TRACE(twoSided ? "two-sided" : "one-sided");
        Material material;
        material.SetTwoSided(twoSided);
        material.SetAlphaRef(0x42);
        material.GetD3DMaterial().Power = 3.5f;
        // Also makes the choice of effect before recording starts, so the calls recorded later
        // belong to BeginPass.
        ASSERT_EQ(material.GetPassCount(), 1);
        // Saves the states before this test changes them. The PopStates at the end of the loop
        // body restores them, so the second round does not inherit values from the first.
        m_Manager->PushStates();
        // Other values in the cache first, so that every write reaches the device.
        m_Manager->SetRenderState(D3DRS_ALPHAREF, 0);
        // Starts from the opposite of the expected cull mode. The cache drops a write of a value
        // it already holds, and the expected call would then be missing from the list.
        m_Manager->SetRenderState(D3DRS_CULLMODE, twoSided ? D3DCULL_CCW : D3DCULL_NONE);
        m_Manager->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        m_Recorder->ClearCalls();
        EXPECT_EQ(material.BeginPass(m_Recorder.get(), 0), 0);
        // Keeps just the calls of interest, in the order recorded. A value written twice would
        // appear as an extra entry and fail the comparison.
        std::vector<std::string> order;
        for (const RecordedCall& call : m_Recorder->Calls())
        {
            if (call.name == "SetMaterial")
                order.push_back("SetMaterial");
            else if (call.name == "SetRenderState" && call.args[0] == D3DRS_ALPHAREF)
                order.push_back("AlphaRef " + std::to_string(call.args[1]));
            else if (call.name == "SetRenderState" && call.args[0] == D3DRS_CULLMODE)
                order.push_back("CullMode " + std::to_string(call.args[1]));
            else if (call.name == "SetTextureStageState" && call.args[0] == 0 && call.args[1] == D3DTSS_COLOROP)
                order.push_back("ColorOp " + std::to_string(call.args[2]));
        }
        // 0x42 is 66 in decimal. The colour operation comes from the pass itself and marks where
        // its states begin; the material's own values come before it, so a pass that sets the same
        // state has the last word.
        const std::vector<std::string> expected = {"SetMaterial", "AlphaRef 66",
                                                   "CullMode " + std::to_string(twoSided ? D3DCULL_NONE : D3DCULL_CCW),
                                                   "ColorOp " + std::to_string(D3DTOP_SELECTARG1)};
        EXPECT_EQ(order, expected) << m_Recorder->Names();
        // Reads the colours back from the device, because the recorded call name alone does not
        // show which values were passed.
        D3DMATERIAL9 onDevice = {};
        m_Device->GetMaterial(&onDevice);
        EXPECT_EQ(onDevice.Power, 3.5f);
        EXPECT_EQ(m_Manager->GetRenderState(D3DRS_ALPHAREF), 0x42u) << "through the state cache";
        EXPECT_EQ(m_Manager->GetRenderState(D3DRS_CULLMODE), static_cast<DWORD>(twoSided ? D3DCULL_NONE : D3DCULL_CCW));
        m_Manager->PopStates();
    }
}

TEST_F(MaterialTest, BeginPassWritesTheMaterialValuesIntoTheTechniqueVariables)
{
    Material material;
    material.SetMapPresent(MS_Diffuse, true);
    // The technique has to be chosen before the value is set, since a new choice of a plain effect
    // discards the material's values.
    ASSERT_NE(material.GetTechnique(), nullptr);
    material.SetVariable("Shade", 9);
    m_Manager->PushStates();
    // The pass start is the moment when the material's values are copied into the technique's
    // variables; SetVariable alone stores the value in the material.
    EXPECT_EQ(material.BeginPass(m_Recorder.get(), 0), 0);
    m_Manager->PopStates();
    EffectVariablePtr shade = material.GetTechnique()->GetVariable("Shade");
    ASSERT_NE(shade, nullptr);
    EXPECT_EQ(shade->GetValue(), 9u);
    ASSERT_EQ(material.GetVariables().count("Shade"), 1u);
    // Compares pointers: after the first pass the entry refers to the very variable that the
    // technique owns a share of.
    EXPECT_EQ(material.GetVariables().at("Shade").variable, shade) << "the entry keeps the technique's variable";

    // A plain effect keeps no values across a new choice.
    material.SetMapPresent(MS_Light, true);
    material.UpdateEffect();
    EXPECT_TRUE(material.GetVariables().empty());
}

TEST_F(MaterialTest, CopiesChooseTheirEffectAtOnceAndKeepMapsOfTheirOwn)
{
    Material source;
    source.SetName("Oak");
    source.SetMapPresent(MS_Diffuse, true);
    source.SetAlphaRef(7);
    source.SetTwoSided(false);
    // Gives the map a setting of its own, so the test can tell a copied map from a newly made one.
    source.GetMap(MS_Diffuse)->SetTexCoordIndex(2);

    Material copy(source, "Oak_simple");
    EXPECT_EQ(copy.GetEffect().GetName(), "BasicDiffuse") << "selected by the constructor";
    EXPECT_FALSE(copy.GetEffect().IsReady()) << "the technique comes with the first query";
    EXPECT_TRUE(copy.IsDirty());
    EXPECT_EQ(copy.GetName(), "Oak_simple");
    EXPECT_EQ(copy.GetAlphaRef(), 7);
    EXPECT_FALSE(copy.IsTwoSided());
    EXPECT_TRUE(copy.IsMapPresent(MS_Diffuse));
    // Different pointers mean that the copy has its own map object. Sharing one would let a change
    // in either material show in the other.
    ASSERT_NE(copy.GetMap(MS_Diffuse), source.GetMap(MS_Diffuse));
    // The copied effect must refer to the copy's map too, not to the source's, or it would keep
    // using the map of another material.
    EXPECT_EQ(copy.GetEffect().GetSlot(MS_Diffuse).map, copy.GetMap(MS_Diffuse));
    EXPECT_EQ(copy.GetMap(MS_Diffuse)->GetTexCoordIndex(), 2u);
    EXPECT_EQ(copy.GetPassCount(), 2);
    EXPECT_EQ(copy.GetTechnique()->GetName(), "Textured");

    // Switching a map off in the copy leaves the source alone.
    copy.SetMapPresent(MS_Diffuse, false);
    EXPECT_EQ(copy.GetTechnique()->GetName(), "Plain");
    EXPECT_TRUE(source.IsMapPresent(MS_Diffuse));
    // This is the first query on the source, made after the copy was changed, so its choice rests
    // on its own map still being present.
    EXPECT_EQ(source.GetTechnique()->GetName(), "Textured");
}

TEST_F(MaterialTest, TechniquesAreChosenByNameOnlyWhenTheNameChanges)
{
    Material none;
    EXPECT_FALSE(none.SetTechnique("Second")) << "no effect found yet";

    Material material;
    material.SetMapPresent(MS_Diffuse, true);
    ASSERT_EQ(material.GetTechnique()->GetName(), "Textured");
    // The result tells whether a switch took place, not whether the named technique is in use: a
    // missing name and the name already chosen both give false.
    EXPECT_FALSE(material.SetTechnique("Missing"));
    EXPECT_TRUE(material.SetTechnique("Second"));
    EXPECT_EQ(material.GetTechnique()->GetName(), "Second");
    EXPECT_FALSE(material.SetTechnique("Second")) << "the name chosen last";
    // Switching by name stays within the chosen effect, so it does not ask for a new choice.
    EXPECT_FALSE(material.IsDirty());
    EXPECT_TRUE(material.SetTechnique("Textured"));
}

TEST_F(MaterialTest, AReloadOfTheMaterialsEffectMakesItChooseAgain)
{
    Material material;
    material.SetMapPresent(MS_Diffuse, true);
    ASSERT_NE(material.GetTechnique(), nullptr);
    material.SetVariable("Shade", 1);
    m_Manager->PushStates();
    // Starting a pass binds the Shade entry to the technique's variable. The notices below need a
    // bound entry to show whether they drop it.
    material.BeginPass(m_Recorder.get(), 0);
    m_Manager->PopStates();
    ASSERT_NE(material.GetVariables().at("Shade").variable, nullptr);

    // Held by a shared pointer for the duration of the test, so the notice fails to apply because
    // of the name and not because the effect has expired.
    EffectPtr other = std::make_shared<Effect>();
    other->SetName("BasicDiffuseLight");
    material.OnEffectUpdate(other);
    material.OnEffectUpdate(EffectWeakPtr());
    EXPECT_FALSE(material.IsDirty()) << "another effect, or one that is gone";
    EXPECT_NE(material.GetVariables().at("Shade").variable, nullptr);

    // A new object with the name of the effect in use. The notice is matched by name, as a reload
    // may bring a different object.
    EffectPtr reloaded = std::make_shared<Effect>();
    reloaded->SetName("BasicDiffuse");
    material.OnEffectUpdate(reloaded);
    EXPECT_TRUE(material.IsDirty());
    // The entry itself survives, or at() would throw; just its link to the old technique's
    // variable is dropped.
    EXPECT_EQ(material.GetVariables().at("Shade").variable, nullptr);
}

TEST_F(MaterialTest, DumpListsThePresentMapIdsAlphabetically)
{
    Material material;
    material.SetName("Board");
    // Set in an order that is not alphabetical, so a list that followed the order of the calls
    // would fail.
    for (unsigned slot : {MS_Light, MS_DiffuseAlpha, MS_Bump, MS_EnvironmentAlpha})
        material.SetMapPresent(slot, true);
    LogCapture log;
    material.Dump();
    // The dump uses map ids, which can differ from the slot constants: MS_EnvironmentAlpha appears
    // as EnvAlpha and is sorted under that id.
    EXPECT_EQ(log.Count("Material: Board\nMaps: Bump, DiffuseAlpha, EnvAlpha, Light\n"), 1u) << log.Text();
}

TEST_F(MaterialTest, DestroyingAMaterialAfterTheLibraryWasDeletedCreatesItAgain)
{
    // Makes sure the library exists before the material and before the patterns are counted, so
    // the later growth can come just from a second library.
    EffectManager::Instance(Storage::GetMainStorage());
    Material* material = new Material();
    // Kept for comparison alone; it is not dereferenced after the delete.
    const void* address = material;
    const size_t patterns = CEffectLuaServices::Instance()->GetSearchPatterns().size();
    EffectManager::DeleteInstance();
    // The search patterns belong to the Lua services, which outlive the library, so deleting the
    // library removes none of them.
    EXPECT_EQ(CEffectLuaServices::Instance()->GetSearchPatterns().size(), patterns);
    // The destructor has to leave the observer list and asks for the library to do so, which
    // creates a new one when none exists.
    delete material;
    EXPECT_EQ(CEffectLuaServices::Instance()->GetSearchPatterns().size(), patterns + 2)
        << "a new library appended its search patterns";
    const std::vector<EffectUpdateObserver*>& observers =
        EffectManager::Instance(Storage::GetMainStorage())->GetObservers();
    for (const EffectUpdateObserver* observer : observers)
        EXPECT_NE(static_cast<const void*>(observer), address) << "the material left the new library's list";
}
} // namespace
