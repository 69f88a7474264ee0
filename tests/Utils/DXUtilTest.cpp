// DXUtil general routines: the stoppable clock, gamma mappings and the ramp,
// registry values, string conversion and diagnostics.
#include "Engine/Utils/DXUtil.h"

#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <string>

#include "support/D3DTestDevice.h"
#include "support/RecordingDevice.h"

namespace
{
// Seconds on the performance counter, the real time the clock is checked against.
double CounterSeconds()
{
    LARGE_INTEGER count, frequency;
    QueryPerformanceCounter(&count);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(count.QuadPart) / static_cast<double>(frequency.QuadPart);
}
} // namespace

TEST(DXUtilTimerTest, StoppedClockStandsStillAndResumesFromItsValue)
{
    // Runs: waited for until it shows 25 ms (bounded), not for a fixed sleep.
    DXUtil::Timer(DXUtil::TimerCommand::Start);
    float running = 0.0f;
    for (const ULONGLONG deadline = GetTickCount64() + 5000;
         (running = DXUtil::Timer(DXUtil::TimerCommand::GetApplicationTime)) < 0.025f && GetTickCount64() < deadline;)
        Sleep(1);
    EXPECT_GE(running, 0.025f);
    EXPECT_LT(running, 5.0f);

    // Stands still while real time passes.
    EXPECT_EQ(DXUtil::Timer(DXUtil::TimerCommand::Stop), 0.0f);
    const float stopped = DXUtil::Timer(DXUtil::TimerCommand::GetApplicationTime);
    const double stoppedAt = CounterSeconds();
    while (CounterSeconds() - stoppedAt < 0.06)
        Sleep(1);
    EXPECT_EQ(DXUtil::Timer(DXUtil::TimerCommand::GetApplicationTime), stopped);

    // Resumes from its value: it may only have counted the time between the
    // restart and the reading, never the 60 ms or more while it stood.
    const double restartFrom = CounterSeconds();
    EXPECT_EQ(DXUtil::Timer(DXUtil::TimerCommand::Start), 0.0f);
    const float resumed = DXUtil::Timer(DXUtil::TimerCommand::GetApplicationTime);
    const double restartTo = CounterSeconds();
    EXPECT_GE(resumed, stopped);
    EXPECT_LE(resumed - stopped, restartTo - restartFrom + 1e-4);

    EXPECT_EQ(DXUtil::Timer(static_cast<DXUtil::TimerCommand>(3)), -1.0f);
    EXPECT_EQ(DXUtil::Timer(static_cast<DXUtil::TimerCommand>(0)), -1.0f);
}

// --- gamma ---------------------------------------------------------------------------

TEST(DXUtilGammaTest, MappingsTruncateTowardZero)
{
    struct Case
    {
        WORD entry;
        double factor;
        int scale, power;
    } cases[] = {
        {0, 0.8, 0, 0},
        {65535, 1.0, 65535, 65535},
        {1000, 0.8, 800, int(65535.0 * std::pow(1000 * 1.5259021896696422e-05, 1 / 0.8))},
        {32768, 2.0, 65536, int(65535.0 * std::sqrt(32768 * 1.5259021896696422e-05))},
        {12345, 1.5, 18517, int(65535.0 * std::pow(12345 * 1.5259021896696422e-05, 1 / 1.5))},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(DXUtil::GammaScale(c.entry, c.factor), c.scale) << c.entry;
        EXPECT_EQ(DXUtil::GammaPower(c.entry, c.factor), c.power) << c.entry;
    }
}

namespace
{
// The device's ramp is the display's, which Wine's windowed swap chains
// neither hand out nor change; this device answers a fixed ramp and keeps
// what is set.
class GammaDevice : public RecordingDevice
{
public:
    explicit GammaDevice(IDirect3DDevice9* device) : RecordingDevice(device)
    {
        for (int i = 0; i < 256; ++i)
        {
            m_Device.red[i] = static_cast<WORD>(i * 257);
            m_Device.green[i] = static_cast<WORD>(i * 3);
            m_Device.blue[i] = static_cast<WORD>(255 - i);
        }
    }
    void STDMETHODCALLTYPE SetGammaRamp(UINT swapChain, DWORD flags, const D3DGAMMARAMP* ramp) override
    {
        m_SetSwapChain = swapChain;
        m_SetFlags = flags;
        m_Set = *ramp;
        ++m_SetCount;
    }
    void STDMETHODCALLTYPE GetGammaRamp(UINT, D3DGAMMARAMP* ramp) override
    {
        *ramp = m_Device;
        ++m_GetCount;
    }
    D3DGAMMARAMP m_Device;
    D3DGAMMARAMP m_Set = {};
    UINT m_SetSwapChain = 99;
    DWORD m_SetFlags = 99;
    int m_SetCount = 0;
    int m_GetCount = 0;
};

class DXUtilGammaRampTest : public DeviceTest
{
};
} // namespace

TEST_F(DXUtilGammaRampTest, EveryCallMapsFromTheRampSavedByTheFirst)
{
    GammaDevice device(m_Device);
    // Saved once: the device's entries shifted left by 8 bits within 16.
    auto saved = [&](const WORD* channel, int i) { return static_cast<WORD>(channel[i] << 8); };

    DXUtil::SetGammaRamp(&device, DXUtil::GammaScale, 0.8);
    DXUtil::SetGammaRamp(&device, DXUtil::GammaScale, 1.0);
    EXPECT_EQ(device.m_GetCount, 1);
    EXPECT_EQ(device.m_SetCount, 2);
    EXPECT_EQ(device.m_SetSwapChain, 0u);
    EXPECT_EQ(device.m_SetFlags, DWORD(D3DSGR_NO_CALIBRATION));
    for (int i = 0; i < 256; ++i)
    {
        // 1.0 gives the saved ramp back, not 0.8 of the earlier result.
        EXPECT_EQ(device.m_Set.red[i], saved(device.m_Device.red, i)) << i;
        EXPECT_EQ(device.m_Set.green[i], saved(device.m_Device.green, i)) << i;
        EXPECT_EQ(device.m_Set.blue[i], saved(device.m_Device.blue, i)) << i;
    }

    DXUtil::SetGammaRamp(&device, DXUtil::GammaScale, 0.5);
    for (int i = 0; i < 256; ++i)
    {
        // Entries 0 and 1 keep their saved values whatever the factor.
        const WORD expected = i < 2 ? saved(device.m_Device.blue, i) : WORD(saved(device.m_Device.blue, i) / 2);
        EXPECT_EQ(device.m_Set.blue[i], expected) << i;
    }
    EXPECT_EQ(device.m_GetCount, 1);
}

// --- registry and strings ----------------------------------------------------------------

TEST(DXUtilRegistryTest, ValuesRoundTripAndMissingOnesGiveTheDefaults)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\ThornwickTests\\DXUtil", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);

    EXPECT_EQ(DXUtil::WriteRegString(key, "Text", "hello"), S_OK);
    char buffer[16] = {};
    EXPECT_EQ(DXUtil::ReadRegString(key, "Text", buffer, sizeof buffer, "none"), S_OK);
    EXPECT_STREQ(buffer, "hello");
    DWORD type = 0, size = 0;
    RegQueryValueExA(key, "Text", nullptr, &type, nullptr, &size);
    EXPECT_EQ(type, DWORD(REG_SZ));
    EXPECT_EQ(size, 6u); // with the terminating zero
    EXPECT_EQ(DXUtil::ReadRegString(key, "Missing", buffer, sizeof buffer, "fallback"), S_OK);
    EXPECT_STREQ(buffer, "fallback");
    // A default longer than the buffer is cut to fit.
    char small[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(DXUtil::ReadRegString(key, "Missing", small, sizeof small, "toolong"), S_OK);
    EXPECT_STREQ(small, "too");

    EXPECT_EQ(DXUtil::WriteRegDword(key, "Number", 0xCAFE), S_OK);
    DWORD number = 0;
    EXPECT_EQ(DXUtil::ReadRegDword(key, "Number", &number, 7), S_OK);
    EXPECT_EQ(number, 0xCAFEu);
    EXPECT_EQ(DXUtil::ReadRegDword(key, "Missing", &number, 7), S_OK);
    EXPECT_EQ(number, 7u);

    const GUID guid = {0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};
    const GUID fallback = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    EXPECT_EQ(DXUtil::WriteRegGuid(key, "Guid", guid), S_OK);
    GUID read = {};
    EXPECT_EQ(DXUtil::ReadRegGuid(key, "Guid", &read, fallback), S_OK);
    EXPECT_TRUE(IsEqualGUID(read, guid));
    EXPECT_EQ(DXUtil::ReadRegGuid(key, "Missing", &read, fallback), S_OK);
    EXPECT_TRUE(IsEqualGUID(read, fallback));

    RegCloseKey(key);
    RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\ThornwickTests\\DXUtil");
    // A closed key cannot be written.
    EXPECT_EQ(DXUtil::WriteRegDword(key, "Number", 1), E_FAIL);
}

TEST(DXUtilStringTest, ConversionsStopAtTheCapacityAndAlwaysTerminate)
{
    WCHAR wide[8];
    DXUtil::AnsiToWide(wide, "abc", -1);
    EXPECT_EQ(std::wstring(wide), L"abc");
    for (WCHAR& c : wide)
        c = L'#';
    DXUtil::AnsiToWide(wide, "abcdefghij", 5);
    EXPECT_EQ(std::wstring(wide), L"abcd");
    DXUtil::AnsiToWide(nullptr, "abc", 5); // nothing happens
    DXUtil::AnsiToWide(wide, nullptr, 5);

    char ansi[8];
    DXUtil::WideToAnsi(ansi, L"xyz", -1);
    EXPECT_STREQ(ansi, "xyz");
    DXUtil::WideToAnsi(ansi, L"abcdefghij", 3);
    EXPECT_STREQ(ansi, "ab");

    char copy[8] = {};
    DXUtil::CopyAnsi(copy, "hello", -1);
    EXPECT_STREQ(copy, "hello");
    DXUtil::CopyAnsi(copy, "HEL", 3);
    EXPECT_STREQ(copy, "HELlo");
}

TEST(DXUtilDebugTest, DebugOutReturnsTheResultCode)
{
    EXPECT_EQ(DXUtil::DebugOut(__FILE__, __LINE__, E_FAIL, "failure"), E_FAIL);
    EXPECT_EQ(DXUtil::DebugOut(__FILE__, __LINE__, S_OK, "note"), S_OK);
    const unsigned long long a = DXUtil::ReadTimeStamp();
    EXPECT_GT(DXUtil::ReadTimeStamp(), a);
}

// --- fog -----------------------------------------------------------------------------
