// The listener as it reaches the audio output: the program-wide position and
// the caller's vectors in DirectSound's axes.
#include "Engine/Sound/DirectSound.h"

#include <gtest/gtest.h>

#include "Sound/FakeAudioOutput.h"

namespace
{
void ExpectVector(const D3DVECTOR& actual, float x, float y, float z)
{
    EXPECT_FLOAT_EQ(actual.x, x);
    EXPECT_FLOAT_EQ(actual.y, y);
    EXPECT_FLOAT_EQ(actual.z, z);
}
} // namespace

TEST(ListenerTest, ParametersExchangeYAndZOfPositionAndVectorsWithZeroVelocity)
{
    FakeAudioOutput* output = new FakeAudioOutput;
    SetAudioOutput(output);
    SetListenerPosition(D3DVECTOR{1, 2, 3});
    SetListenerParameters(D3DVECTOR{4, 5, 6}, D3DVECTOR{7, 8, 9}, 0.5f);

    ASSERT_EQ(output->listeners.size(), 1u);
    const FakeAudioOutput::Listener& listener = output->listeners[0];
    ExpectVector(listener.position, 1, 3, 2);
    ExpectVector(listener.velocity, 0, 0, 0);
    ExpectVector(listener.front, 4, 6, 5);
    ExpectVector(listener.top, 7, 9, 8);
    EXPECT_FLOAT_EQ(listener.dopplerFactor, 0.5f);
    // The stored position stays in scene axes.
    ExpectVector(GetListenerPosition(), 1, 2, 3);
    SetAudioOutput(nullptr);
}
