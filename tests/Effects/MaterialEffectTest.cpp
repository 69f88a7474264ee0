// A material's effect instance over the fixture effects in this program's
// resources: the slot table, maps loaded from pack records, the map-name list
// that selects an effect, technique and pass set-up on the device, per-light
// pass counts, and meta effects generated for the material's values with the
// shared cache, a channel change and the dump switch.
#include "Engine/Effects/EffectLuaState.h"
#include "Engine/Effects/Material.h"
#include "Engine/Graphics/DeviceManager.h"
#include "Engine/Graphics/EnvironmentMap.h"
#include "Engine/Graphics/MapKinds.h"
#include "Engine/Storage/MainStorage.h"
#include "Storage/Scene.pb.h"
#include "support/DdsWriter.h"
#include "support/LogCapture.h"
#include "RecordedManagerTest.h"

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
// Tests either build a pack record with Record and AddMap and turn it into a material through
// Load, or start from a default Material and set its slots by hand. PresentSlots and TechniqueName
// then reduce the material to values that are easy to compare.
class MaterialEffectTest : public RecordedManagerTest
{
protected:
    // The manager and device are still used after the base class has finished, so the base
    // TearDown has to leave both members usable. A null manager means there is nothing to reset.
    void TearDown() override
    {
        RecordedManagerTest::TearDown();
        if (!m_Manager)
            return;
        // Pass counts depend on the enabled lights, and the per-light test ends with lights 0 and
        // 5 still on. A light left on would multiply the passes of a later per-light technique on
        // the same manager.
        for (DWORD light = 0; light < CDeviceManager::LightCount; ++light)
            m_Manager->LightEnable(light, FALSE);
        m_Device->SetPixelShader(nullptr);
        for (DWORD stage = 0; stage < 8; ++stage)
            m_Device->SetTexture(stage, nullptr);
    }

    // A pack material with the given maps; images named in them come from
    // m_Images.
    ScenePack::Material& Record(const std::string& name)
    {
        // Records are held by pointer so that the returned reference stays valid when the vector
        // grows.
        m_Records.emplace_back(new ScenePack::Material());
        ScenePack::Material& record = *m_Records.back();
        record.set_name(name);
        for (ScenePack::Color* colour :
             {record.mutable_diffuse(), record.mutable_ambient(), record.mutable_specular(), record.mutable_emissive()})
        {
            colour->set_r(1);
            colour->set_g(1);
            colour->set_b(1);
            colour->set_a(1);
        }
        record.set_power(0);
        record.set_twosided(true);
        return record;
    }

    // An addressModes of 0 leaves the field unset in the record instead of storing a zero, so the
    // default case also covers records that lack the field.
    static void AddMap(ScenePack::Material& record, const std::string& id, int addressModes = 0,
                       const std::string& texture = "solid.dds")
    {
        ScenePack::TextureMap* map = record.add_texturemap();
        map->set_typename_(id);
        map->set_texcoordchannel(0);
        if (addressModes)
            map->set_addressmodes(addressModes);
        map->add_texture(texture);
    }

    // Built on first use and then kept. The returned map points at m_Image, so both belong to the
    // fixture and live as long as the test.
    const TextureImageMap& Images()
    {
        if (m_Images.empty())
        {
            const std::vector<uint8_t> dds =
                TestImages::MakeDds(TestImages::DdsFormat::A8R8G8B8, 4, 4, 1, {0x80FF8040});
            m_Image.set_name("solid.dds");
            m_Image.set_data(std::string(dds.begin(), dds.end()));
            m_Images["solid.dds"] = &m_Image;
        }
        return m_Images;
    }

    // Loads with a null texture cache; the cast gives the null its pointer type.
    std::unique_ptr<Material> Load(const ScenePack::Material& record)
    {
        return std::unique_ptr<Material>(new Material(record, Images(), static_cast<Map::CTextureCache*>(nullptr)));
    }

    // Walks the slots from 0 upwards, so expected lists must be written in ascending slot order,
    // whatever order the record named its maps in.
    static std::vector<unsigned> PresentSlots(const Material& material)
    {
        std::vector<unsigned> slots;
        for (unsigned slot = 0; slot < MS_Count; ++slot)
        {
            if (material.IsMapPresent(slot))
                slots.push_back(slot);
        }
        return slots;
    }

    // GetTechnique brings a dirty effect up to date first, so calling this after a change also
    // triggers the new selection. The text "(none)" stands for a null technique and keeps a failed
    // comparison readable.
    static std::string TechniqueName(Material& material)
    {
        Technique* technique = material.GetTechnique();
        return technique ? technique->GetName() : "(none)";
    }

    std::vector<std::unique_ptr<ScenePack::Material>> m_Records;
    ScenePack::TextureImage m_Image;
    // Image name to image, without ownership. A name that is missing here, such as none.dds, acts
    // as a texture the pack does not contain.
    TextureImageMap m_Images;
};

TEST_F(MaterialEffectTest, SlotTableNamesElevenMapsWithSlotSevenAsDiffuse)
{
    Material material;
    const MaterialEffect& effect = material.GetEffect();
    // Indexed by slot number, so the order matters: entries 0 and 7 are both "Diffuse". If
    // MS_Count grows, a name must be added here, or the last entries become null pointers.
    const char* const names[MS_Count] = {"Diffuse",          "Diffuse2",   "Diffuse3", "Bump",
                                         "Environment",      "Alpha",      "Light",    "Diffuse",
                                         "EnvironmentAlpha", "Projection", "Specular"};
    for (unsigned slot = 0; slot < MS_Count; ++slot)
    {
        EXPECT_EQ(effect.GetSlot(slot).name, names[slot]) << "slot " << slot;
        EXPECT_EQ(effect.GetSlot(slot).map, material.GetMap(slot)) << "slot " << slot;
        EXPECT_FALSE(effect.GetSlot(slot).present) << "slot " << slot;
    }
    EXPECT_EQ(material.GetMap(MS_DiffuseAlpha)->GetType(), MapSlotDiffuseAlpha);
    EXPECT_EQ(material.GetMap(MS_Alpha)->GetType(), 5);
    // The environment alpha map sits in slot 8 but reports 5, so GetType cannot be used to find
    // the slot a map came from.
    EXPECT_EQ(material.GetMap(MS_EnvironmentAlpha)->GetType(), 5) << "both alpha maps report slot 5";
    EXPECT_NE(dynamic_cast<EnvironmentMap*>(material.GetMap(MS_Specular)), nullptr);
    const ProjectionMap* projection = dynamic_cast<ProjectionMap*>(material.GetMap(MS_Projection));
    ASSERT_NE(projection, nullptr);
    EXPECT_EQ(projection->GetProjectionWidth(), 1024.0f);
    EXPECT_EQ(projection->GetProjectionHeight(), 768.0f);
    EXPECT_EQ(static_cast<DiffuseMap*>(material.GetMap(MS_Bump))->GetAlphaFactor(), 255);
    EXPECT_EQ(effect.GetEffectNameTemplate(), "Basic.*");
    EXPECT_EQ(effect.GetAmbientEffectNameTemplate(), "Basic.*");
}

TEST_F(MaterialEffectTest, PackRecordsFillTheirSlotsAndChooseTheEffectOfThatMapSet)
{
    // An empty effect means the choice of effect is not checked for that case. An empty log means
    // that no unknown-id message may appear.
    struct Case
    {
        const char* what;
        std::vector<std::pair<const char*, int>> maps; // id, address-mode bits
        std::vector<unsigned> present;
        const char* effect;
        const char* log;
    };
    // The address-mode value decides where a separate alpha map goes. Diffuse with 2 followed by
    // Alpha ends up as slot 7 alone, while Diffuse with 1 keeps slots 0 and 5 apart. Specular and
    // Projection have slots in the table, yet as record ids they are reported as unknown.
    const Case cases[] = {
        {"diffuse and light", {{"Light", 0}, {"Diffuse", 0}}, {MS_Diffuse, MS_Light}, "BasicDiffuseLight", ""},
        {"alpha into a diffuse map with bit value 2",
         {{"Diffuse", 2}, {"Alpha", 0}},
         {MS_DiffuseAlpha},
         "BasicDiffuse",
         ""},
        {"alpha beside a diffuse map without the bit", {{"Diffuse", 1}, {"Alpha", 0}}, {MS_Diffuse, MS_Alpha}, "", ""},
        {"diffuse with alpha", {{"DiffuseAlpha", 0}}, {MS_DiffuseAlpha}, "BasicDiffuse", ""},
        {"specular", {{"Specular", 0}}, {}, "BasicEmpty", "ERROR: material Pack, unknown map id Specular\n"},
        {"projection", {{"Projection", 0}}, {}, "BasicEmpty", "ERROR: material Pack, unknown map id Projection\n"},
        {"unknown id", {{"Gloss", 0}}, {}, "BasicEmpty", "ERROR: material Pack, unknown map id Gloss\n"},
        {"a map without its image", {{"Light", 0}}, {}, "BasicEmpty", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ScenePack::Material& record = Record("Pack");
        // The missing image is chosen by comparing the case title, so that title must be changed
        // here and in the table together.
        for (const auto& map : c.maps)
            AddMap(record, map.first, map.second,
                   std::string(c.what) == "a map without its image" ? "none.dds" : "solid.dds");
        // Capture starts before the load because the unknown-id messages are written while the
        // material is being constructed.
        LogCapture log;
        std::unique_ptr<Material> material = Load(record);
        EXPECT_EQ(PresentSlots(*material), c.present);
        if (*c.log)
            EXPECT_EQ(log.Count(c.log), 1u) << log.Text();
        else
            EXPECT_FALSE(log.Contains("unknown map id")) << log.Text();
        if (*c.effect)
        {
            material->UpdateEffect();
            EXPECT_EQ(material->GetEffect().GetName(), c.effect);
        }
    }
}

TEST_F(MaterialEffectTest, AnEnvironmentCubeCountsAsPresentAndCopiesShareIt)
{
    // Six colours, one for each face of the cube. The test needs its own image list because
    // Images() holds just the flat texture.
    const std::vector<uint8_t> cube =
        TestImages::MakeCubeDds(4, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFF00FFFF, 0xFFFF00FF});
    ScenePack::TextureImage image;
    image.set_name("sky.dds");
    image.set_data(std::string(cube.begin(), cube.end()));
    const TextureImageMap images = {{"sky.dds", &image}};
    ScenePack::Material& record = Record("Chrome");
    AddMap(record, "Environment", 0, "sky.dds");
    Material material(record, images, static_cast<Map::CTextureCache*>(nullptr));

    Map* environment = material.GetMap(MS_Environment);
    ASSERT_NE(environment->GetCurrentTexture(), nullptr) << "the cube loaded";
    // The texture count stays 0 although a texture is set, so presence cannot be judged from the
    // count alone.
    EXPECT_EQ(environment->GetTextureCount(), 0u) << "a cube is not a frame";
    EXPECT_EQ(PresentSlots(material), std::vector<unsigned>{MS_Environment});

    // The copy gets a map object of its own, but that map refers to the same texture as the
    // original.
    Material copy(material, "Chrome_copy");
    EXPECT_NE(copy.GetMap(MS_Environment), environment);
    EXPECT_EQ(copy.GetMap(MS_Environment)->GetCurrentTexture(), environment->GetCurrentTexture());
    EXPECT_TRUE(copy.IsMapPresent(MS_Environment));
}

TEST_F(MaterialEffectTest, DisabledMapKindsAreSkippedWithoutAMessage)
{
    ScenePack::Material& record = Record("Filtered");
    AddMap(record, "Diffuse");
    AddMap(record, "Light");
    AddMap(record, "Specular");
    // The filter is static and so applies to materials in general. It is switched back on straight
    // after the load, before the checks, so that later loads are not filtered.
    MaterialEffect::SetMapKindEnabled(MS_Light, false);
    MaterialEffect::SetMapKindEnabled(MS_Specular, false);
    LogCapture log;
    // Specular would normally be logged as an unknown id. Its silence here shows that the filter
    // is consulted before the id is rejected.
    std::unique_ptr<Material> material = Load(record);
    MaterialEffect::SetMapKindEnabled(MS_Light, true);
    MaterialEffect::SetMapKindEnabled(MS_Specular, true);
    EXPECT_EQ(PresentSlots(*material), std::vector<unsigned>{MS_Diffuse});
    EXPECT_EQ(material->GetMap(MS_Light)->GetTextureCount(), 0u);
    EXPECT_FALSE(log.Contains("unknown map id")) << log.Text();
    EXPECT_TRUE(MaterialEffect::IsMapKindEnabled(MS_Light));
    // 42 lies far beyond the eleven slots; a kind without a filter entry counts as enabled.
    EXPECT_TRUE(MaterialEffect::IsMapKindEnabled(42)) << "a kind the filter never heard of loads";
}

TEST_F(MaterialEffectTest, PresentSlotsFormTheMapListInSlotOrderWithSlotSevenAsDiffuse)
{
    Material material;
    material.SetName("Listed");
    // Presence is set directly, without loading a texture. The slots are set in the order 6, 7, 0
    // on purpose, so the message below can only read Diffuse Light Diffuse if the list is built by
    // slot number.
    material.SetMapPresent(MS_Light, true);
    material.SetMapPresent(MS_DiffuseAlpha, true);
    material.SetMapPresent(MS_Diffuse, true);
    // A template that matches no effect makes the selection fail, and the failure message exposes
    // the map-name list.
    material.SetEffectNameTemplate("Nothing.*");
    LogCapture log;
    // Asking for the pass count is what runs the selection, so the message appears during this
    // call.
    EXPECT_EQ(material.GetPassCount(), 0);
    EXPECT_EQ(log.Count("Listed: FAILED to find suitable effect \"Nothing.*\" with maps: Diffuse Light Diffuse\n"), 1u)
        << log.Text();

    // Diffuse twice fits a two-entry condition that holds Diffuse and anything.
    material.SetMapPresent(MS_Light, false);
    material.SetEffectNameTemplate("Basic.*");
    EXPECT_EQ(material.GetPassCount(), 1);
    EXPECT_EQ(material.GetEffect().GetName(), "BasicDiffuseLight");
}

TEST_F(MaterialEffectTest, AnEffectWithoutTechniquesLeavesTheMaterialWithoutPasses)
{
    Material material;
    // A bump map alone selects BasicBump, so here an effect is found but no technique in it can be
    // used. That differs from the case where no effect matches.
    material.SetMapPresent(MS_Bump, true);
    LogCapture log;
    EXPECT_EQ(material.GetPassCount(), 0);
    EXPECT_EQ(material.GetTechnique(), nullptr);
    // Both queries above needed a technique, yet the message is logged once between them.
    EXPECT_EQ(log.Count("Can't find valid technique in selected effect BasicBump\n"), 1u) << log.Text();
    EXPECT_FALSE(material.GetEffect().IsReady());
    EXPECT_EQ(material.BeginPass(m_Recorder.get(), 0), E_FAIL);
}

TEST_F(MaterialEffectTest, SelectingATechniqueAppliesEveryPassOnceAndLeavesNoStateBehind)
{
    Material material;
    material.SetMapPresent(MS_Diffuse, true);
    const DWORD factorBefore = m_Manager->GetRenderState(D3DRS_TEXTUREFACTOR);
    const DWORD colorOpBefore = m_Manager->GetTextureStageState(0, D3DTSS_COLOROP);
    const unsigned levelBefore = m_Manager->GetStateLevel();
    // Drops the calls made so far, so the counts below cover just what UpdateEffect sends to the
    // device.
    m_Recorder->ClearCalls();
    material.UpdateEffect();

    ASSERT_TRUE(material.GetEffect().IsReady());
    EXPECT_EQ(material.GetTechnique()->GetName(), "Textured") << "the first technique";
    EXPECT_EQ(material.GetPassCount(), 2);
    // The technique has two passes, and each of the two values looked for is expected once.
    // Applying the passes a second time during selection would raise a count to 2. Writes that
    // restore the old values are left out because the value is compared too.
    size_t factorWrites = 0, colorOpWrites = 0;
    for (const RecordedCall& call : m_Recorder->Calls())
    {
        if (call.name == "SetRenderState" && call.args[0] == D3DRS_TEXTUREFACTOR && call.args[1] == 0x12345678)
            ++factorWrites;
        if (call.name == "SetTextureStageState" && call.args[0] == 0 && call.args[1] == D3DTSS_COLOROP &&
            call.args[2] == D3DTOP_SELECTARG1)
            ++colorOpWrites;
    }
    EXPECT_EQ(factorWrites, 1u) << m_Recorder->Names();
    EXPECT_EQ(colorOpWrites, 1u) << m_Recorder->Names();
    // An equal level means that the states saved during selection were also popped again.
    EXPECT_EQ(m_Manager->GetStateLevel(), levelBefore);
    EXPECT_EQ(m_Manager->GetRenderState(D3DRS_TEXTUREFACTOR), factorBefore);
    EXPECT_EQ(m_Manager->GetTextureStageState(0, D3DTSS_COLOROP), colorOpBefore);
    // Read from the device itself, because the manager's own record could match while the device
    // still held the pass value.
    DWORD onDevice = 0;
    m_Device->GetRenderState(D3DRS_TEXTUREFACTOR, &onDevice);
    EXPECT_EQ(onDevice, factorBefore) << "the device got the old value back";
}

TEST_F(MaterialEffectTest, PerLightTechniquesDrawTheirPassesOncePerEnabledLight)
{
    Material material;
    material.SetMapPresent(MS_Light, true);
    // No ambient effect here, so the passes are P x L.
    material.SetAmbientEffectNameTemplate("NoAmbient");
    ASSERT_NE(material.GetTechnique(), nullptr);
    EXPECT_TRUE(material.IsOmniPass());
    // The technique has two passes, so the count is 2 x 0 = 0 here, 2 x 3 = 6 with lights 0, 2 and
    // 5 on, and 2 x 2 = 4 once light 2 is off.
    EXPECT_EQ(material.GetPassCount(), 0) << "no light enabled";
    for (DWORD light : {0u, 2u, 5u})
        m_Manager->LightEnable(light, TRUE);
    EXPECT_EQ(material.GetPassCount(), 6);
    m_Manager->LightEnable(2, FALSE);
    EXPECT_EQ(material.GetPassCount(), 4) << "the count follows the lights at each call";

    // Lights 0 and 5 are still on here, so a technique that multiplied by lights would report 4.
    Material plain;
    plain.SetMapPresent(MS_Diffuse, true);
    EXPECT_EQ(plain.GetPassCount(), 2) << "other techniques ignore the lights";
    EXPECT_FALSE(plain.IsOmniPass());
}

// --- Meta effects -------------------------------------------------------------------

TEST_F(MaterialEffectTest, MaterialsWithEqualValuesShareOneCompiledEffect)
{
    EffectManager* library = EffectManager::Instance(Storage::GetMainStorage());
    Material first;
    first.SetMapPresent(MS_Diffuse, true);
    first.SetEffectNameTemplate("Meta.*");
    EXPECT_EQ(TechniqueName(first), "Tint0") << "a value the material never set reads 0";
    first.SetVariable("Tint", 7);
    EXPECT_TRUE(first.IsDirty()) << "a value the blocks read changes the effect";
    EXPECT_EQ(TechniqueName(first), "Tint7");

    const std::string fileName = first.GetEffect().GetFileName();
    EXPECT_EQ(fileName, "TINT.XML");
    // A compiled effect is found by its file name together with the values its blocks read, so
    // Tint 7 and Tint 8 are separate entries.
    Effect* cached = library->FindCompiledEffect(fileName, {{"Tint", 7}});
    ASSERT_NE(cached, nullptr);
    // Marked, so that a material that takes the cached copy shows it.
    cached->GetTechnique(0).SetName("Tint7FromCache");

    Material second;
    second.SetMapPresent(MS_Diffuse, true);
    second.SetEffectNameTemplate("Meta.*");
    EXPECT_EQ(TechniqueName(second), "Tint0");
    // Opened after the second material has already generated Tint0, so the block runs counted
    // below belong to the change to 7.
    LogCapture log;
    second.SetVariable("Tint", 7);
    EXPECT_EQ(TechniqueName(second), "Tint7FromCache");
    // Each material runs the blocks itself: once to learn that they read
    // "Tint", once more with it.
    EXPECT_EQ(log.Count("TINT.XML(0) - tint block ran"), 2u) << log.Text();
    EXPECT_EQ(library->FindCompiledEffect(fileName, {{"Tint", 7}}), cached) << "still one entry";

    // A new value on one material marks that material alone as dirty, even though both came from
    // the same cache entry.
    second.SetVariable("Tint", 8);
    EXPECT_TRUE(second.IsDirty());
    EXPECT_FALSE(first.IsDirty());
    EXPECT_EQ(TechniqueName(second), "Tint8");
    EXPECT_NE(library->FindCompiledEffect(fileName, {{"Tint", 8}}), nullptr);
    // The cached entry was renamed to Tint7FromCache, yet the first material still shows the old
    // name, so it works on its own copy and not on the cached object.
    EXPECT_EQ(TechniqueName(first), "Tint7");
}

TEST_F(MaterialEffectTest, AChannelChangeAfterGenerationMakesTheMaterialGenerateAgain)
{
    Material material;
    material.SetMapPresent(MS_Diffuse, true);
    material.SetMapPresent(MS_Light, true);
    material.SetEffectNameTemplate("Meta.*");
    EXPECT_EQ(TechniqueName(material), "Channel0");

    // The change is made on the map, which does not tell the material, so the dirty flag stays
    // clear for now.
    material.GetMap(MS_Diffuse)->SetTexCoordIndex(1);
    EXPECT_FALSE(material.IsDirty()) << "seen only when a pass begins";
    // BeginPass notices that the channel differs from the one used for generation and marks the
    // material dirty, but still succeeds. The next GetTechnique call then generates the Channel1
    // effect.
    EXPECT_EQ(material.BeginPass(m_Recorder.get(), 0), 0);
    EXPECT_TRUE(material.IsDirty());
    EXPECT_EQ(TechniqueName(material), "Channel1");
    // The channel now matches the regenerated effect, so this second pass must not mark it dirty
    // again; otherwise the effect would be rebuilt for each pass.
    EXPECT_EQ(material.BeginPass(m_Recorder.get(), 0), 0);
    EXPECT_FALSE(material.IsDirty()) << "an unchanged channel keeps the effect";
}

TEST_F(MaterialEffectTest, GeneratedTextsReachTheDiskOnlyBehindTheDumpSwitch)
{
    char folder[MAX_PATH] = {};
    ASSERT_NE(GetCurrentDirectoryA(MAX_PATH, folder), 0u);
    const std::string dumpFolder = std::string(folder) + "\\CompiledMetaEffects";
    const std::string dumpFile = dumpFolder + "\\MatDiffMix_Plain.xml";
    // The folder must be absent at the start, or the check on the quiet material could not tell an
    // old dump from a new one. This is why the test stops here instead of carrying on.
    ASSERT_EQ(GetFileAttributesA(dumpFolder.c_str()), INVALID_FILE_ATTRIBUTES) << "left over from an earlier run";

    Material quiet;
    quiet.SetEffectNameTemplate("MatDiffMix.*");
    EXPECT_EQ(TechniqueName(quiet), "Mix0_0");
    EXPECT_EQ(GetFileAttributesA(dumpFolder.c_str()), INVALID_FILE_ATTRIBUTES);

    // The switch is static, so it is on just around the one generation. It has to be set before
    // TechniqueName, since that call produces the text, and it is cleared before the file is
    // examined.
    MaterialEffect::SetDumpCompiledMetaEffects(true);
    Material dumped;
    dumped.SetEffectNameTemplate("MatDiffMix.*");
    // A value of 4 yields Mix4_0, where the quiet material had Mix0_0, so the dumped text can be
    // told apart from the earlier one.
    dumped.SetVariable("MatDiffMixType", 4);
    EXPECT_EQ(TechniqueName(dumped), "Mix4_0");
    MaterialEffect::SetDumpCompiledMetaEffects(false);
    std::string written;
    // Binary mode keeps line endings as they are on disk, so the comparison is byte for byte. If
    // the file does not exist, the string stays empty and the checks below fail with a clear
    // message.
    if (FILE* file = fopen(dumpFile.c_str(), "rb"))
    {
        char buffer[4096];
        for (size_t n; (n = fread(buffer, 1, sizeof buffer, file)) > 0;)
            written.append(buffer, n);
        fclose(file);
    }
    EXPECT_EQ(written, dumped.GetEffect().GetMetaText().GetProducedText());
    EXPECT_NE(written.find("<Name>Mix4_0</Name>"), std::string::npos) << written;
    // The file goes first because RemoveDirectoryA removes just empty folders. A folder left
    // behind would stop the next run at the check near the top.
    DeleteFileA(dumpFile.c_str());
    RemoveDirectoryA(dumpFolder.c_str());
}
} // namespace
