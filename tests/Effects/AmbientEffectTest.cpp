// Ambient passes of per-light materials and the stages without a technique:
// the map list that chooses the ambient effect, the textures and states of an
// ambient pass, and the once-only message and vertex-colour stages of a
// material that never found an effect.
#include "Engine/Effects/Material.h"
#include "Engine/Graphics/DeviceManager.h"
#include "Engine/Graphics/MapKinds.h"
#include "Storage/Scene.pb.h"
#include "support/DdsWriter.h"
#include "support/LogCapture.h"
#include "RecordedManagerTest.h"

#include <memory>
#include <string>
#include <vector>

namespace
{
// The tests give a material its maps, by setting slots directly or from a record with images, and
// then let its effect search by name template and map list. Results are read from the technique,
// the captured log, and the states seen through the manager, the recorder and the device. On the
// record route the images are added before the material is built, because its constructor receives
// them together with the record. TearDown undoes what would outlast a test: the name provider and
// the bound textures.
class AmbientEffectTest : public RecordedManagerTest
{
protected:
    void TearDown() override
    {
        // The provider is not a member of the fixture, so one left set would name objects in later
        // tests too.
        SetDrawnObjectNameProvider(nullptr);
        RecordedManagerTest::TearDown();
        if (!m_Manager)
            return;
        // A Direct3D 9 device holds a reference to each bound texture, so clearing the stages lets
        // go of textures from this test.
        for (DWORD stage = 0; stage < 8; ++stage)
            m_Device->SetTexture(stage, nullptr);
    }

    // A solid 4x4 image of that colour under that name.
    void AddImage(const std::string& name, uint32_t colour)
    {
        const std::vector<uint8_t> dds = TestImages::MakeDds(TestImages::DdsFormat::A8R8G8B8, 4, 4, 1, {colour});
        // Each record has its own heap allocation, so its address stays the same when the vector
        // grows.
        m_ImageRecords.emplace_back(new ScenePack::TextureImage());
        m_ImageRecords.back()->set_name(name);
        // The iterator pair copies every byte, including the zero bytes that a C string would stop
        // at.
        m_ImageRecords.back()->set_data(std::string(dds.begin(), dds.end()));
        // The map only borrows the record. Adding a name twice points the entry at the newer
        // record while the older one stays alive.
        m_Images[name] = m_ImageRecords.back().get();
    }

    static void AddMap(ScenePack::Material& record, const std::string& id, const std::string& texture)
    {
        ScenePack::TextureMap* map = record.add_texturemap();
        map->set_typename_(id);
        map->set_texcoordchannel(0);
        map->add_texture(texture);
    }

    // Declared before m_Images, so the records are destroyed after the map that points to them.
    std::vector<std::unique_ptr<ScenePack::TextureImage>> m_ImageRecords;
    TextureImageMap m_Images;
};

// Each case searches twice with the same maps: once for a name that does not exist, to read the
// map list from the failure line, and once with a template that the fixtures' effects can match.
TEST_F(AmbientEffectTest, TheAmbientMapListCountsBumpAndEnvironmentAlphaOnlyWithAnEnvironment)
{
    struct Case
    {
        std::vector<unsigned> slots;
        // Starts with a space because the failure line puts one before each name, directly after
        // "maps:".
        const char* maps;  // as the failure line lists them
        // Empty when no effect fits: the technique then still has the empty name it started with.
        const char* found; // with the fixtures' ambient template
    };
    // The first case drops Bump and EnvironmentAlpha for want of an Environment, leaving Diffuse
    // alone. In the third, DiffuseAlpha is listed as Diffuse. In the last, Diffuse2 and Alpha are
    // not listed either, so only Light remains.
    const Case cases[] = {
        {{MS_Diffuse, MS_Bump, MS_EnvironmentAlpha}, " Diffuse", "AmbientDiffuse"},
        {{MS_Diffuse, MS_Light, MS_Environment, MS_Bump, MS_EnvironmentAlpha},
         " Diffuse Light Environment Bump EnvironmentAlpha",
         "AmbientFull"},
        {{MS_DiffuseAlpha, MS_Environment, MS_EnvironmentAlpha}, " Diffuse Environment EnvironmentAlpha", ""},
        {{MS_Light, MS_Bump, MS_Diffuse2, MS_Alpha}, " Light", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.maps);
        Material material;
        material.SetName("Glaze");
        for (unsigned slot : c.slots)
            material.SetMapPresent(slot, true);
        MaterialEffect& effect = material.GetEffect();

        // The failing search has to come first: after a successful one the old technique would be
        // kept and the pass count below would not be 0.
        effect.SetAmbientEffectNameTemplate("Nothing");
        LogCapture log;
        effect.SelectAmbientEffect();
        EXPECT_EQ(log.Count(std::string("Glaze: FAILED to find suitable ambient effect \"Nothing\" with maps:") +
                            c.maps + "\n"),
                  1u)
            << log.Text();
        EXPECT_EQ(effect.GetAmbientTechnique().GetPassCount(), 0u);

        effect.SetAmbientEffectNameTemplate("Ambient.*");
        effect.SelectAmbientEffect();
        EXPECT_EQ(effect.GetAmbientTechnique().GetEffectName(), c.found);
    }
}

TEST_F(AmbientEffectTest, ANotFoundAmbientEffectKeepsTheTechniqueTakenBefore)
{
    Material material;
    material.SetMapPresent(MS_Diffuse, true);
    MaterialEffect& effect = material.GetEffect();
    effect.SetAmbientEffectNameTemplate("Ambient.*");
    effect.SelectAmbientEffect();
    // The two passes are the starting point; without them the checks after the failed search would
    // prove nothing.
    ASSERT_EQ(effect.GetAmbientTechnique().GetPassCount(), 2u);
    effect.SetAmbientEffectNameTemplate("Nothing");
    effect.SelectAmbientEffect();
    EXPECT_EQ(effect.GetAmbientTechnique().GetName(), "Ambient");
    EXPECT_EQ(effect.GetAmbientTechnique().GetPassCount(), 2u);
}

TEST_F(AmbientEffectTest, AnAmbientPassTakesTheDiffuseAlphaTextureAndEndsWithTheFactorUnlit)
{
    AddImage("wood.dds", 0xFF806040);
    AddImage("leaf.dds", 0x8040C040);
    ScenePack::Material record;
    record.set_name("Leafy");
    AddMap(record, "Diffuse", "wood.dds");
    AddMap(record, "DiffuseAlpha", "leaf.dds");
    Material material(record, m_Images, static_cast<Map::CTextureCache*>(nullptr));
    ASSERT_TRUE(material.IsMapPresent(MS_Diffuse));
    ASSERT_TRUE(material.IsMapPresent(MS_DiffuseAlpha));
    IDirect3DBaseTexture9* leaf = material.GetMap(MS_DiffuseAlpha)->GetCurrentTexture();
    ASSERT_NE(leaf, nullptr);
    // The two maps need different textures, or the check in pass 0 could not tell which of them
    // was used.
    ASSERT_NE(leaf, material.GetMap(MS_Diffuse)->GetCurrentTexture());

    MaterialEffect& effect = material.GetEffect();
    effect.SetAmbientEffectNameTemplate("AmbientDiffuse");
    effect.SelectAmbientEffect();
    Technique& ambient = effect.GetAmbientTechnique();
    ASSERT_EQ(ambient.GetPassCount(), 2u);

    // Set before the states are pushed, so it holds for both passes. Pass 0 must hand exactly this
    // value on as the texture factor.
    m_Manager->SetRenderState(D3DRS_AMBIENT, 0x00336699);
    for (int pass = 0; pass < 2; ++pass)
    {
        SCOPED_TRACE(pass);
        // Each pass runs between a push and a pop, so pass 1 does not pass its checks on states
        // left over from pass 0.
        m_Manager->PushStates();
        m_Recorder->ClearCalls();
        effect.BeginAmbientPass(m_Manager, pass);
        EXPECT_EQ(m_Manager->GetTextureStageState(0, D3DTSS_COLORARG2), static_cast<DWORD>(D3DTA_TFACTOR));
        EXPECT_EQ(m_Manager->GetRenderState(D3DRS_LIGHTING), static_cast<DWORD>(FALSE));
        if (pass == 0)
        {
            EXPECT_EQ(ambient.GetVariable("Diffuse")->GetTexture(), leaf) << "even with slot 0 present";
            EXPECT_EQ(m_Manager->GetRenderState(D3DRS_TEXTUREFACTOR), 0x00336699u) << "the ambient colour";
            IDirect3DBaseTexture9* onStage = nullptr;
            // GetTexture adds a reference to what it returns, hence the Release below; an empty
            // stage gives null.
            m_Device->GetTexture(0, &onStage);
            EXPECT_EQ(onStage, leaf) << "the pass put it on stage 0";
            if (onStage)
                onStage->Release();
        }
        m_Manager->PopStates();
    }
}

TEST_F(AmbientEffectTest, AMaterialThatNeverFoundAnEffectSaysSoOnceAndDrawsTheVertexColour)
{
    struct Case
    {
        const char* what;
        DrawnObjectNameProvider provider;
        // The start of the expected line. It is the drawn object's name, not the material's name
        // "Lost"; with no object the line begins with the colon.
        const char* name;
    };
    const Case cases[] = {
        {"while an object is drawn", [] { return std::string("Crate.01"); }, "Crate.01"},
        {"outside a draw", [] { return std::string(); }, ""},
        {"without a provider", nullptr, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        SetDrawnObjectNameProvider(c.provider);
        Material material;
        material.SetName("Lost");
        material.SetMapPresent(MS_Diffuse3, true);
        material.SetMapPresent(MS_Light, true);
        // This runs before the log capture starts, so only what BeginPass writes is counted below.
        ASSERT_EQ(material.GetPassCount(), 0) << "no effect fits";

        m_Manager->PushStates();
        // Other values first, so that every stage write reaches the device.
        for (DWORD stage : {0u, 1u})
        {
            // 0x77 differs from every value expected below.
            for (D3DTEXTURESTAGESTATETYPE state : {D3DTSS_COLORARG1, D3DTSS_COLOROP, D3DTSS_ALPHAARG1, D3DTSS_ALPHAOP})
                m_Manager->SetTextureStageState(stage, state, 0x77);
        }
        LogCapture log;
        // Drops the eight preparing writes, four states on each of two stages, from the record.
        m_Recorder->ClearCalls();
        material.GetEffect().BeginPass(0);
        std::vector<std::vector<DWORD>> stages;
        for (const RecordedCall& call : m_Recorder->CallsOf("SetTextureStageState"))
            stages.push_back(call.args);
        // The order counts as well as the values. Stage 1 gets only its two operations, since a
        // disabled stage does not use its arguments.
        const std::vector<std::vector<DWORD>> expected = {
            {0, D3DTSS_COLORARG1, D3DTA_DIFFUSE}, {0, D3DTSS_COLOROP, D3DTOP_SELECTARG1},
            {0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE}, {0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1},
            {1, D3DTSS_COLOROP, D3DTOP_DISABLE},  {1, D3DTSS_ALPHAOP, D3DTOP_DISABLE}};
        EXPECT_EQ(stages, expected) << m_Recorder->Names();
        // The second call comes after the stage writes were collected; it is there to show that
        // the message is not repeated.
        material.GetEffect().BeginPass(0);
        m_Manager->PopStates();

        const std::string line =
            std::string(c.name) + ": FAILED to find suitable effect \"Basic.*\" with maps: Diffuse3 Light\n";
        EXPECT_EQ(log.Count(line), 1u) << log.Text();
        // Counting the bare word also catches a second failure line with another prefix or map
        // list.
        EXPECT_EQ(log.Count("FAILED"), 1u) << log.Text();
    }
}
} // namespace
