// The DirectSound volume mappings that volume displays and settings share, the
// program-wide sound list, and sounds over the built-in and a stand-in output.
#include "Engine/Sound/SoundObject.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "Engine/Sound/AudioOutput.h"
#include "Engine/Sound/DirectSound.h"
#include "Sound/FakeAudioOutput.h"

TEST(VolumeToPercentTest, MapsHundredthsOfADecibelToRoundedPercent)
{
    struct Case
    {
        long volume;
        int percent;
    };
    const Case cases[] = {
        {-10000, 0}, // silence, although the curve would give 1
        {-9999, 1},  {0, 100}, {-5000, 10}, {-2500, 32}, {-1505, 50}, {-1500, 50}, {-100, 95}, {-1, 100},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VolumeToPercent(c.volume), c.percent) << c.volume;
}

TEST(PercentToVolumeTest, MapsPercentToRoundedHundredthsOfADecibel)
{
    struct Case
    {
        int percent;
        int volume;
    };
    const Case cases[] = {
        {0, -10000}, {1, -10000}, {2, -8495}, {10, -5000}, {50, -1505}, {75, -625}, {80, -485}, {100, 0},
        {-5, -10000}, // no logarithm of a negative level
    };
    for (const Case& c : cases)
        EXPECT_EQ(PercentToVolume(c.percent), c.volume) << c.percent;
    // Volumes are read back as the levels they were set from.
    for (int percent = 2; percent <= 100; ++percent)
        EXPECT_EQ(VolumeToPercent(PercentToVolume(percent)), percent) << percent;
}

namespace
{
bool Listed(const SoundObject* sound)
{
    const std::vector<SoundObject*>& list = GetSoundObjects();
    return std::find(list.begin(), list.end(), sound) != list.end();
}

class SoundObjectTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_Output = new FakeAudioOutput;
        SetAudioOutput(m_Output);
    }
    // The sounds go before the output that owns their buffers.
    void TearDown() override
    {
        m_First.reset();
        m_Second.reset();
        SetAudioOutput(nullptr);
    }

    FakeAudioOutput* m_Output = nullptr;
    std::unique_ptr<SoundObject> m_First;
    std::unique_ptr<SoundObject> m_Second;
};
} // namespace

TEST_F(SoundObjectTest, DestroyedSoundsLeaveTheProgramWideListAndReleaseTheirBuffers)
{
    const size_t before = GetSoundObjects().size();
    m_First.reset(new SoundObject);
    m_Second.reset(new SoundObject);
    ASSERT_EQ(GetSoundObjects().size(), before + 2);
    EXPECT_EQ(GetSoundObjects()[before], m_First.get());
    EXPECT_EQ(GetSoundObjects()[before + 1], m_Second.get());

    ASSERT_EQ(m_First->Create(0, "a.ogg", 1, true, false), S_OK);
    FakeSoundBuffer* buffer = m_Output->created.at(0).buffer;
    Fake3DBuffer* buffer3D = m_Output->created.at(0).buffer3D;
    ASSERT_NE(buffer3D, nullptr);
    const SoundObject* first = m_First.get();
    m_First.reset();

    EXPECT_FALSE(Listed(first));
    EXPECT_TRUE(Listed(m_Second.get()));
    EXPECT_EQ(GetSoundObjects().size(), before + 1);
    EXPECT_EQ(buffer->references, 0);
    EXPECT_EQ(buffer3D->references, 0);
    // Nothing walks a freed sound.
    ToggleMuteAllSounds();
    EXPECT_TRUE(m_Second->IsMuted());
}

TEST_F(SoundObjectTest, CreateNamesTheSoundAndHandsItsArgumentsToTheOutput)
{
    m_First.reset(new SoundObject);
    ASSERT_EQ(m_First->Create(7, "", 0, false, true), S_OK);
    ASSERT_EQ(m_Output->created.size(), 1u);
    const FakeAudioOutput::Created& made = m_Output->created[0];
    EXPECT_EQ(made.name, "Sound id 7");
    EXPECT_EQ(m_First->GetName(), "Sound id 7");
    EXPECT_EQ(made.readerKind, 0);
    EXPECT_FALSE(made.is3D);
    EXPECT_TRUE(made.frequencyControl);
    EXPECT_EQ(m_First->GetBuffer(), made.buffer);
    EXPECT_EQ(m_First->Get3DBuffer(), nullptr);
}

TEST_F(SoundObjectTest, MuteKeepsTheBufferSilentUntilUnmutedWithTheLastLevel)
{
    m_First.reset(new SoundObject);
    m_Second.reset(new SoundObject); // never gets a buffer
    ASSERT_EQ(m_First->Create(0, "a.ogg", 1, true, false), S_OK);
    FakeSoundBuffer* buffer = m_Output->created.at(0).buffer;
    ASSERT_EQ(m_First->SetVolume(80), S_OK);

    ToggleMuteAllSounds();
    EXPECT_TRUE(m_First->IsMuted());
    EXPECT_TRUE(m_Second->IsMuted());
    EXPECT_EQ(buffer->volume, -10000);
    m_First->SetVolume(50);
    EXPECT_EQ(buffer->volume, -10000);

    ToggleMuteAllSounds();
    EXPECT_FALSE(m_First->IsMuted());
    EXPECT_FALSE(m_Second->IsMuted());
    EXPECT_EQ(buffer->volume, -1505);
}

TEST_F(SoundObjectTest, PlayBufferPlaysOnceOrLoopsAndFailsWithoutBuffer)
{
    m_First.reset(new SoundObject);
    EXPECT_EQ(m_First->PlayBuffer(false), E_FAIL);
    ASSERT_EQ(m_First->Create(0, "a.ogg", 1, false, false), S_OK);
    FakeSoundBuffer* buffer = m_Output->created.at(0).buffer;
    EXPECT_EQ(m_First->PlayBuffer(false), S_OK);
    EXPECT_EQ(m_First->PlayBuffer(true), S_OK);
    EXPECT_EQ(buffer->calls, (std::vector<std::string>{"Play 0", "Play 1"}));
}

TEST(BuiltInAudioOutputTest, HasNoDeviceSoSoundsStayWithoutBuffer)
{
    SetAudioOutput(nullptr);
    EXPECT_LT(InitDirectSound(nullptr), 0);
    SoundObject sound;
    EXPECT_LT(sound.Create(0, "a.wav", 0, true, false), 0);
    EXPECT_EQ(sound.GetBuffer(), nullptr);
    EXPECT_EQ(sound.Get3DBuffer(), nullptr);
    // The level is kept for a buffer that never comes; playing fails quietly.
    EXPECT_EQ(sound.SetVolume(40), S_OK);
    EXPECT_EQ(sound.PlayBuffer(false), E_FAIL);
}
