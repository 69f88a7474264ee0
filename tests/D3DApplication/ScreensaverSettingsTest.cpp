// The screensaver application's settings: the framework defaults, their load
// from the product key of Wine's registry, and the texture filters, fixed
// render states and mip levels that ApplyTextureSettings derives from settings
// and caps (on Wine's device and over made-up caps).
#include <windows.h>

#include <gtest/gtest.h>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Engine/D3DApplication/ScreensaverApp.h"
#include "Engine/Graphics/DeviceManager.h"
#include "Engine/Graphics/MapKinds.h"
#include "Engine/Utils/Registry.h"
#include "SettingsTestApp.h"
#include "support/D3DTestDevice.h"
#include "support/LogCapture.h"
#include "support/RecordingDevice.h"

namespace
{
// This program's own product, so its key is no other test program's.
const char* const kTitle = "SettingsTest 3D Screensaver";
// The tests write under this key and LoadSettings reads from it, so it has to be the path the
// application forms from its title. Both sides therefore take the title from kTitle.
const std::string kProductKey = std::string("Software\\Brindlecor\\") + kTitle;

class TestApp : public SettingsTestApp
{
public:
    TestApp() : SettingsTestApp("/s", kTitle) {}
};

// Stored text starts with a type tag: in these tests "2: 35" is an integer, "1: 1" a float and "3:
// 70" text. The ASSERT leaves only this helper when the write fails; the calling test is marked
// failed but runs on.
void Store(const std::string& name, const std::string& text)
{
    ASSERT_EQ(WriteRegistryString(HKEY_LOCAL_MACHINE, kProductKey.c_str(), name.c_str(), text, true), 0) << name;
}

// Removes a single value and leaves the key itself, so a following load still finds the product
// key and does not take the missing-key path.
void Erase(const std::string& name)
{
    HKEY key = nullptr;
    // KEY_WOW64_64KEY names the 64-bit registry view, which a 32-bit process would otherwise not
    // reach under HKEY_LOCAL_MACHINE\Software. The open does not create the key, so a Store has to
    // come first.
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kProductKey.c_str(), 0, KEY_SET_VALUE | KEY_WOW64_64KEY, &key),
              ERROR_SUCCESS);
    RegDeleteValueA(key, name.c_str());
    RegCloseKey(key);
}

// Each test starts with no product key and a new application object, so neither stored values nor
// the memory of lines already logged pass from one test to the next.
class SettingsLoadTest : public testing::Test
{
protected:
    // Deleting before the test as well clears what an aborted run left behind. The result is
    // ignored because a key that does not exist is the normal case here.
    void SetUp() override { RegDeleteTreeA(HKEY_LOCAL_MACHINE, kProductKey.c_str()); }
    void TearDown() override { RegDeleteTreeA(HKEY_LOCAL_MACHINE, kProductKey.c_str()); }

    TestApp m_App;
};

// The defaults the framework sets by itself, all integers. Names such as CurMonitor and
// GraphicsQuality are absent on purpose: the tests rely on the framework giving them no default.
const struct
{
    const char* name;
    int value;
} kDefaults[] = {
    {"EnableMultiMonitorMode", 1},  {"ShowBlackScreens", 1},       {"ShowFPS", 0},
    {"GammaControl", 50},           {"DisableOnMouseActivate", 1}, {"SoundsVolumePercentage", 100},
    {"MusicVolumePercentage", 100}, {"DisableSound", 0},           {"DisableMusic", 0},
    {"MonitorAspectRatio", 4},      {"WidescreenMode", 0},         {"HighQualityTextures", 1},
};
} // namespace

// --- Defaults and load ---------------------------------------------------------------------

TEST_F(SettingsLoadTest, DefaultsOverwriteTheirNamesAsIntegersAndLeaveOthers)
{
    // Text under every default name makes both the type and the value wrong beforehand. Defaults
    // that only filled in missing names would leave the text in place and fail the type check
    // below.
    for (const auto& d : kDefaults)
        m_App.m_Settings.Get(d.name) = CSettingsValue("stale text");
    // This name has no default, so its 3 must come through SetDefaultSettings unchanged.
    m_App.m_Settings.Get("CurMonitor") = CSettingsValue(3);

    m_App.SetDefaultSettings();

    for (const auto& d : kDefaults)
    {
        SCOPED_TRACE(d.name);
        const CSettingsValue& value = m_App.m_Settings.Get(d.name);
        EXPECT_EQ(value.GetType(), CSettingsValue::Int);
        EXPECT_EQ(value.GetInt(), d.value);
    }
    EXPECT_EQ(m_App.m_Settings.Get("CurMonitor").GetInt(), 3);
    // The framework offers no quality of its own; a default for it comes from the product, which
    // the autodetection test sets through productQuality.
    EXPECT_FALSE(m_App.m_Settings.HasValue("GraphicsQuality", CSettingsValue::Int));
}

// SetUp has already deleted the key, so the load finds nothing to merge. That is not an error to
// the caller: the result is still 0 and the defaults set beforehand remain in use.
TEST_F(SettingsLoadTest, MissingProductKeyWarnsAndKeepsTheDefaults)
{
    LogCapture log;
    EXPECT_EQ(m_App.LoadSettings(), 0);

    EXPECT_TRUE(log.Contains("Reading m_Settings\n")) << log.Text();
    EXPECT_TRUE(log.Contains("Warning: Can't load m_Settings!\n")) << log.Text();
    for (const auto& d : kDefaults)
        EXPECT_EQ(m_App.m_Settings.Get(d.name).GetInt(), d.value) << d.name;
}

TEST_F(SettingsLoadTest, StoredValuesReplaceDefaultsAndReadAsIntegersOnlyWhenIntegers)
{
    // A stored value replaces the default together with its type. GammaControl starts as the
    // integer 50; after "3: 70" is loaded it holds text, and GetInt gives 0, neither 50 nor 70.
    const struct
    {
        const char* name;
        const char* stored;
        int asInt;
    } cases[] = {
        {"DisableOnMouseActivate", "2: 0", 0},
        {"SoundsVolumePercentage", "2: 35", 35},
        {"ShowFPS", "1: 1", 0},       // a float never counts as on
        {"GammaControl", "3: 70", 0}, // nor does text
        {"CurMonitor", "2: 1", 1},    // no default of the framework's
        {"EnableAntialiasing", "1: 1.0", 0},
    };
    for (const auto& c : cases)
        Store(c.name, c.stored);

    LogCapture log;
    EXPECT_EQ(m_App.LoadSettings(), 0);

    EXPECT_FALSE(log.Contains("Warning")) << log.Text();
    for (const auto& c : cases)
        EXPECT_EQ(m_App.m_Settings.Get(c.name).GetInt(), c.asInt) << c.name << " stored as " << c.stored;
    // A name with nothing stored keeps its default, which shows that the load merges into the
    // defaults and does not replace the whole set.
    EXPECT_EQ(m_App.m_Settings.Get("MusicVolumePercentage").GetInt(), 100);
}

// A value no slider of the settings dialog offers is used at the slider's
// nearest end, with one line each; values without such a control stay.
TEST_F(SettingsLoadTest, ValuesBeyondTheDialogsSlidersAreUsedAtTheNearestEndWithOneLineEach)
{
    // Where stored and used differ, a line is expected; where they are equal, none is. The first
    // five rows are pulled to 0 or 100, the last four pass through however large they are.
    const struct
    {
        const char* name;
        int stored;
        int used;
    } cases[] = {
        {"CameraRockingPercentage", 99999, 100}, {"SoundsVolumePercentage", 1000, 100},
        {"GammaControl", 100000, 100},           {"MusicVolumePercentage", -5, 0},
        {"GraphicsQuality", -1, 0},
        // No slider: as read.
        {"CurMonitor", 7, 7},                    {"ModeWidth", 99999, 99999},
        {"MonitorAspectRatio", 7, 7},            {"AntialiasingQualityLevel", 40, 40},
    };
    for (const auto& c : cases)
        Store(c.name, "2: " + std::to_string(c.stored));

    LogCapture log;
    m_App.LoadSettings();

    size_t clamped = 0;
    for (const auto& c : cases)
    {
        EXPECT_EQ(m_App.m_Settings.Get(c.name).GetInt(), c.used) << c.name;
        const std::string line = std::string("Setting ") + c.name + ": " + std::to_string(c.stored) +
                                 " is out of range, using " + std::to_string(c.used) + "\n";
        EXPECT_EQ(log.Count(line), c.used != c.stored ? 1u : 0u) << c.name << "\n" << log.Text();
        // Adds one for each row whose value was changed, five in all.
        clamped += c.used != c.stored;
    }
    // The total catches lines the loop cannot see, such as one for a setting without a slider that
    // names some other replacement value.
    EXPECT_EQ(log.Count("is out of range"), clamped);
}

// The settings are loaded at start, again in the display-mode step and at
// every reload message: each out-of-range value is logged once, and again
// only after its stored value has changed.
TEST_F(SettingsLoadTest, OutOfRangeLinesAreWrittenOnceForEachStoredValue)
{
    // All rows run on the same application object, because what it remembers from one load to the
    // next is what is tested. The order of the rows matters: the last expects 200 to be logged
    // again after 40 came between, so the object has to remember the latest stored value and not
    // every value it ever reported.
    const struct
    {
        const char* what;
        int gamma;  // stored GammaControl before this load
        int sounds; // stored SoundsVolumePercentage
        std::vector<std::string> lines;
    } loads[] = {
        {"start", 100000, -5,
         {"Setting SoundsVolumePercentage: -5 is out of range, using 0\n",
          "Setting GammaControl: 100000 is out of range, using 100\n"}},
        {"display-mode step: nothing changed", 100000, -5, {}},
        {"gamma changed, still out of range", 200, -5, {"Setting GammaControl: 200 is out of range, using 100\n"}},
        {"the same again", 200, -5, {}},
        {"gamma brought into range", 40, -5, {}},
        {"gamma out of range again at its old value", 200, -5,
         {"Setting GammaControl: 200 is out of range, using 100\n"}},
    };
    for (const auto& load : loads)
    {
        SCOPED_TRACE(load.what);
        Store("GammaControl", "2: " + std::to_string(load.gamma));
        Store("SoundsVolumePercentage", "2: " + std::to_string(load.sounds));
        // A new capture for each load, so the counts below cover that load alone.
        LogCapture log;
        EXPECT_EQ(m_App.LoadSettings(), 0);
        // Checked as a total because the rows with an empty list have no line to look for and must
        // still fail if one is written.
        EXPECT_EQ(log.Count("is out of range"), load.lines.size()) << log.Text();
        for (const std::string& line : load.lines)
            EXPECT_EQ(log.Count(line), 1u) << line << log.Text();
        // The limit applies on every load, also on those that log nothing: 100000 and 200 are both
        // used as 100, while 40 stays 40.
        EXPECT_EQ(m_App.m_Settings.Get("GammaControl").GetInt(), std::min(load.gamma, 100));
        EXPECT_EQ(m_App.m_Settings.Get("SoundsVolumePercentage").GetInt(), 0);
    }
}

// A load sets the defaults first and then merges what is stored, without emptying the settings in
// between. ShowFPS therefore falls back to its default 0, while CurMonitor, which has no default,
// keeps the 1 of the earlier load.
TEST_F(SettingsLoadTest, ReloadKeepsAValueGoneFromTheRegistryUnlessADefaultCoversIt)
{
    Store("CurMonitor", "2: 1");
    Store("ShowFPS", "2: 1");
    m_App.LoadSettings();
    // Makes sure the stored 1 was really in use, since otherwise the 0 at the end would prove
    // nothing.
    ASSERT_EQ(m_App.m_Settings.Get("ShowFPS").GetInt(), 1);

    Erase("CurMonitor");
    Erase("ShowFPS");
    m_App.LoadSettings();

    EXPECT_EQ(m_App.m_Settings.Get("CurMonitor").GetInt(), 1);
    EXPECT_EQ(m_App.m_Settings.Get("ShowFPS").GetInt(), 0);
}

TEST_F(SettingsLoadTest, AutodetectedQualityIsLoggedOnlyForAnIntegerDefaultBeforeTheStoredValue)
{
    const struct
    {
        const char* name;
        CSettingsValue productDefault;
        const char* line; // null: no autodetected line at all
    } cases[] = {
        {"integer", CSettingsValue(3), "Autodetected graphics quality: 3\n"},
        {"zero", CSettingsValue(0), "Autodetected graphics quality: 0\n"},
        {"float", CSettingsValue(3.0f), nullptr},
        {"text", CSettingsValue("3"), nullptr},
        {"none", CSettingsValue(), nullptr},
    };
    // The stored choice of the settings program is loaded after the line.
    Store("GraphicsQuality", "2: 1");
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new object for each case, because settings outlast a load: the integer 1 loaded in one
        // case would still be there in the next and could pass for a product default.
        TestApp app;
        app.productQuality = c.productDefault;
        LogCapture log;
        app.LoadSettings();
        if (c.line)
            EXPECT_EQ(log.Count(c.line), 1u) << log.Text();
        else
            EXPECT_FALSE(log.Contains("Autodetected")) << log.Text();
        // The stored choice wins in every case, whatever type the product default had.
        EXPECT_EQ(app.m_Settings.Get("GraphicsQuality").GetInt(), 1);
    }
}

// --- Texture settings ------------------------------------------------------------------------

namespace
{
// Answers GetDeviceCaps with made-up caps once they are set.
class CapsDevice : public RecordingDevice
{
public:
    using RecordingDevice::RecordingDevice;
    // Until SetCaps is called this passes on to the real device, so a test that needs Wine's own
    // caps simply never calls it.
    HRESULT STDMETHODCALLTYPE GetDeviceCaps(D3DCAPS9* caps) override
    {
        if (!m_UseMadeUp)
            return RecordingDevice::GetDeviceCaps(caps);
        *caps = m_Caps;
        return D3D_OK;
    }
    void SetCaps(const D3DCAPS9& caps)
    {
        m_Caps = caps;
        m_UseMadeUp = true;
    }

private:
    D3DCAPS9 m_Caps = {};
    bool m_UseMadeUp = false;
};

// Not a filter any path chooses: shows that a state was left alone.
const DWORD kUntouched = D3DTEXF_GAUSSIANQUAD;

// Runs ApplyTextureSettings against a state cache of the test's own. A state goes from the
// application to m_States, from there to m_Recorder when the cache sends it, and on to the shared
// m_Device, so a test can look at the cache, the calls or the device.
class TextureSettingsTest : public DeviceTest
{
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it has to be asked
        // for here before the device is used.
        if (HasFatalFailure())
            return;
        // The mip levels are one object shared by the whole program, which GetTextureMipLevels
        // hands out by reference. This copy is what TearDown puts back.
        m_Saved = GetTextureMipLevels();
        m_Recorder.reset(new CapsDevice(m_Device));
        m_States.SetDevice(m_Recorder.get());
        m_App.reset(new TestApp());
        m_App->m_pDeviceManager = &m_States;
        // Defaults only, with no load, so nothing in the registry can influence the filters.
        m_App->SetDefaultSettings();
    }
    void TearDown() override
    {
        GetTextureMipLevels() = m_Saved;
        // The shared device keeps no filter of these tests.
        for (DWORD s = 0; s < 8; ++s)
        {
            // Set on the device directly, past the cache, which ends with the test. Point, point
            // and none are Direct3D's initial filters.
            m_Device->SetSamplerState(s, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
            m_Device->SetSamplerState(s, D3DSAMP_MINFILTER, D3DTEXF_POINT);
            m_Device->SetSamplerState(s, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
        }
    }

    // Made-up caps: the given filter and texture caps over Wine's own.
    void UseCaps(DWORD filterCaps, DWORD textureCaps, DWORD deviceId)
    {
        // Starting from the real caps keeps every other field plausible, so only the two fields
        // replaced here differ from Wine's device.
        D3DCAPS9 caps = {};
        m_Device->GetDeviceCaps(&caps);
        caps.TextureFilterCaps = filterCaps;
        caps.TextureCaps = textureCaps;
        m_Recorder->SetCaps(caps);
        // The adapter's id does not come from the caps but from the display list, so it has to be
        // set separately.
        m_App->Displays().Adapter(0).Identifier.DeviceId = deviceId;
    }

    // Has to run before each ApplyTextureSettings whose result is checked; otherwise a filter left
    // by the previous case would look like one chosen now.
    void MarkFiltersUntouched()
    {
        for (DWORD s = 0; s < 8; ++s)
            for (D3DSAMPLERSTATETYPE t : {D3DSAMP_MAGFILTER, D3DSAMP_MINFILTER, D3DSAMP_MIPFILTER})
                m_States.SetSamplerState(s, t, kUntouched);
    }

    // The cached filter of every stage, when all eight agree; else a marker.
    DWORD StageFilter(D3DSAMPLERSTATETYPE type) const
    {
        // All stages are expected to get the same filter. 0xDEAD equals no filter in the case
        // table, so a single stage that differs makes the comparison fail.
        const DWORD first = m_States.GetSamplerState(0, type);
        for (DWORD s = 1; s < 8; ++s)
            if (m_States.GetSamplerState(s, type) != first)
                return 0xDEAD;
        return first;
    }

    // The order of these members matters on destruction, which runs backwards: the application
    // goes before the cache it points to, and the cache before the recorder it sends to.
    std::unique_ptr<CapsDevice> m_Recorder;
    CDeviceManager m_States;
    std::unique_ptr<TestApp> m_App;
    TextureMipLevels m_Saved;
};

const DWORD kMag = D3DPTFILTERCAPS_MAGFANISOTROPIC | D3DPTFILTERCAPS_MAGFLINEAR | D3DPTFILTERCAPS_MAGFPOINT;
const DWORD kMin = D3DPTFILTERCAPS_MINFANISOTROPIC | D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MINFPOINT;
const DWORD kMip = D3DPTFILTERCAPS_MIPFLINEAR | D3DPTFILTERCAPS_MIPFPOINT;
// Without any mip bits, so the mip filter stays untouched unless a case adds kMip or one of its
// bits.
const DWORD kLinearOnly = D3DPTFILTERCAPS_MAGFLINEAR | D3DPTFILTERCAPS_MINFLINEAR;
const DWORD kPointOnly = D3DPTFILTERCAPS_MAGFPOINT | D3DPTFILTERCAPS_MINFPOINT;
} // namespace

// SetCaps is not called, so the filters are derived from Wine's real caps, and the test is skipped
// where those lack what it expects.
TEST_F(TextureSettingsTest, WineDeviceGetsAnisotropicFiltersAndTheLinearMipFilter)
{
    D3DCAPS9 caps = {};
    ASSERT_EQ(m_Device->GetDeviceCaps(&caps), D3D_OK);
    if (!(caps.TextureFilterCaps & D3DPTFILTERCAPS_MAGFANISOTROPIC) ||
        !(caps.TextureFilterCaps & D3DPTFILTERCAPS_MINFANISOTROPIC) ||
        !(caps.TextureFilterCaps & D3DPTFILTERCAPS_MIPFLINEAR) || !(caps.TextureCaps & D3DPTEXTURECAPS_MIPMAP))
        GTEST_SKIP() << "this device reports no anisotropic or linear mip filtering";
    // An id that is not refused; a refused one would get the point mip filter even though the caps
    // offer linear.
    m_App->Displays().Adapter(0).Identifier.DeviceId = 0x1234;

    m_App->ApplyTextureSettings();

    // Read back from the device itself: the states must have reached it.
    for (DWORD s = 0; s < 8; ++s)
    {
        DWORD mag = 0, min = 0, mip = 0;
        m_Device->GetSamplerState(s, D3DSAMP_MAGFILTER, &mag);
        m_Device->GetSamplerState(s, D3DSAMP_MINFILTER, &min);
        m_Device->GetSamplerState(s, D3DSAMP_MIPFILTER, &mip);
        EXPECT_EQ(mag, static_cast<DWORD>(D3DTEXF_ANISOTROPIC)) << "stage " << s;
        EXPECT_EQ(min, static_cast<DWORD>(D3DTEXF_ANISOTROPIC)) << "stage " << s;
        EXPECT_EQ(mip, static_cast<DWORD>(D3DTEXF_LINEAR)) << "stage " << s;
    }
}

// Magnification and minification are chosen separately, the best the caps allow in the order
// anisotropic, linear, point; with no matching cap the state is left alone. The mip filter also
// needs the mipmap texture cap. A refused adapter passes over linear: with kMip it gets point, and
// with the linear bit alone its mip filter stays untouched.
TEST_F(TextureSettingsTest, FiltersFollowSettingCapsAndAdapter)
{
    const DWORD mipmap = D3DPTEXTURECAPS_MIPMAP;
    const struct
    {
        const char* name;
        int disableAnisotropic; // -1 stands for "not stored"
        DWORD filterCaps;
        DWORD textureCaps;
        DWORD deviceId;
        DWORD mag, min, mip;
    } cases[] = {
        {"all caps", -1, kMag | kMin | kMip, mipmap, 0x1234, D3DTEXF_ANISOTROPIC, D3DTEXF_ANISOTROPIC, D3DTEXF_LINEAR},
        {"anisotropic disabled", 1, kMag | kMin | kMip, mipmap, 0x1234, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_LINEAR},
        {"any non-zero disables", -7, kMag | kMin, 0, 0, D3DTEXF_LINEAR, D3DTEXF_LINEAR, kUntouched},
        {"zero allows", 0, kMag | kMin, 0, 0, D3DTEXF_ANISOTROPIC, D3DTEXF_ANISOTROPIC, kUntouched},
        {"linear only", -1, kLinearOnly, 0, 0, D3DTEXF_LINEAR, D3DTEXF_LINEAR, kUntouched},
        {"point only", -1, kPointOnly, 0, 0, D3DTEXF_POINT, D3DTEXF_POINT, kUntouched},
        {"magnification only", -1, D3DPTFILTERCAPS_MAGFANISOTROPIC, 0, 0, D3DTEXF_ANISOTROPIC, kUntouched, kUntouched},
        {"no filter caps", -1, 0, mipmap, 0, kUntouched, kUntouched, kUntouched},
        {"point mip only", -1, kPointOnly | D3DPTFILTERCAPS_MIPFPOINT, mipmap, 0, D3DTEXF_POINT, D3DTEXF_POINT,
         D3DTEXF_POINT},
        {"refused adapter 0x2D", -1, kLinearOnly | kMip, mipmap, 0x2D, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_POINT},
        {"refused adapter 0xA0", -1, kLinearOnly | kMip, mipmap, 0xA0, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_POINT},
        {"refused adapter without point mip", -1, kLinearOnly | D3DPTFILTERCAPS_MIPFLINEAR, mipmap, 0x20,
         D3DTEXF_LINEAR, D3DTEXF_LINEAR, kUntouched},
        {"neighbour of a refused id", -1, kLinearOnly | kMip, mipmap, 0x2E, D3DTEXF_LINEAR, D3DTEXF_LINEAR,
         D3DTEXF_LINEAR},
        {"no mipmap cap", -1, kMag | kMin | kMip, 0, 0x1234, D3DTEXF_ANISOTROPIC, D3DTEXF_ANISOTROPIC, kUntouched},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // An empty value is written for "not stored", which also removes what the previous case
        // set. Because -1 is taken for this, the case for negative settings uses -7.
        if (c.disableAnisotropic == -1)
            m_App->m_Settings.Get("DisableAnisotropicFiltering") = CSettingsValue();
        else
            m_App->m_Settings.Get("DisableAnisotropicFiltering") = CSettingsValue(c.disableAnisotropic);
        UseCaps(c.filterCaps, c.textureCaps, c.deviceId);
        MarkFiltersUntouched();

        m_App->ApplyTextureSettings();

        // Read from the cache, where MarkFiltersUntouched put its marker, so a filter nobody set
        // comes back as kUntouched.
        EXPECT_EQ(StageFilter(D3DSAMP_MAGFILTER), c.mag);
        EXPECT_EQ(StageFilter(D3DSAMP_MINFILTER), c.min);
        EXPECT_EQ(StageFilter(D3DSAMP_MIPFILTER), c.mip);
    }
}

TEST_F(TextureSettingsTest, FifteenFixedRenderStatesGoThroughTheCacheInOrder)
{
    const struct
    {
        D3DRENDERSTATETYPE state;
        DWORD value;
        DWORD other; // differs from value, so the cache must send it
    } expected[] = {
        {D3DRS_NORMALIZENORMALS, TRUE, FALSE},
        {D3DRS_DITHERENABLE, FALSE, TRUE},
        {D3DRS_SPECULARENABLE, FALSE, TRUE},
        {D3DRS_ZENABLE, D3DZB_TRUE, D3DZB_FALSE},
        {D3DRS_LIGHTING, TRUE, FALSE},
        {D3DRS_SHADEMODE, D3DSHADE_GOURAUD, D3DSHADE_FLAT},
        {D3DRS_ALPHABLENDENABLE, TRUE, FALSE},
        {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA, D3DBLEND_ONE},
        {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA, D3DBLEND_ZERO},
        {D3DRS_FOGENABLE, FALSE, TRUE},
        {D3DRS_COLORVERTEX, TRUE, FALSE},
        {D3DRS_RANGEFOGENABLE, TRUE, FALSE},
        {D3DRS_ALPHATESTENABLE, TRUE, FALSE},
        {D3DRS_ALPHAFUNC, D3DCMP_GREATER, D3DCMP_ALWAYS},
        {D3DRS_ALPHAREF, 0, 0x80},
    };
    UseCaps(kLinearOnly, 0, 0);
    // The cache passes on only changes. Giving each state a different value first forces all
    // fifteen to be sent, whatever the cache held before.
    for (const auto& e : expected)
        m_States.SetRenderState(e.state, e.other);
    // Drops the calls made by the preparation above, so that only those of ApplyTextureSettings
    // are counted.
    m_Recorder->ClearCalls();

    m_App->ApplyTextureSettings();

    const std::vector<RecordedCall> sent = m_Recorder->CallsOf("SetRenderState");
    // Fatal, because the loop uses the position of each call as an index into expected; an extra
    // call would read past its end.
    ASSERT_EQ(sent.size(), sizeof(expected) / sizeof(expected[0])) << m_Recorder->Names();
    for (size_t i = 0; i < sent.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(sent[i].args[0], static_cast<DWORD>(expected[i].state));
        EXPECT_EQ(sent[i].args[1], expected[i].value);
        EXPECT_EQ(m_States.GetRenderState(expected[i].state), expected[i].value);
    }

    // After a reset the cache holds these already: a second run sends nothing.
    m_Recorder->ClearCalls();
    // Nothing has changed since the first run, so neither render states nor filters may reach the
    // device.
    m_App->ApplyTextureSettings();
    EXPECT_EQ(m_Recorder->Count("SetRenderState"), 0u) << m_Recorder->Names();
    EXPECT_EQ(m_Recorder->Count("SetSamplerState"), 0u) << m_Recorder->Names();
}

TEST_F(TextureSettingsTest, MipMapNumberSetsTheMipLevelsOfTheFourMapKinds)
{
    const struct
    {
        const char* name;
        float stored; // negative: not in the tuning tree
        UINT levels;
    } cases[] = {
        {"truncated", 2.7f, 2},
        {"whole", 5.0f, 5},
        {"below one", 0.9f, 0},
        {"missing", -1.0f, 0},
    };
    UseCaps(kLinearOnly, 0, 0);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new application has an empty place for MipMapNumber. ApplyTextureSettings creates the
        // leaf, so with a shared object the "missing" case could not start without it.
        TestApp app;
        app.m_pDeviceManager = &m_States;
        if (c.stored >= 0.0f)
        {
            app.m_TuningControl.GetLeaf("MipMapNumber")->GetValue(0).m_Current = c.stored;
        }
        else
        {
            ASSERT_FALSE(app.m_TuningControl.Exists("MipMapNumber"));
        }
        // Clears the levels the previous case wrote to the shared object, so they cannot be taken
        // for this case's result.
        GetTextureMipLevels() = TextureMipLevels();

        app.ApplyTextureSettings();

        const TextureMipLevels& levels = GetTextureMipLevels();
        // The number is cut, not rounded: 2.7 gives 2 levels and 0.9 gives 0. A missing number
        // also counts as 0.
        EXPECT_EQ(levels.diffuse, c.levels);
        EXPECT_EQ(levels.diffuseAlpha, c.levels);
        EXPECT_EQ(levels.light, c.levels);
        EXPECT_EQ(levels.alpha, c.levels);
        // Holds for the "missing" case too: reading the number adds the leaf to the tuning tree
        // and marks its value as accessed.
        ASSERT_TRUE(app.m_TuningControl.Exists("MipMapNumber"));
        EXPECT_TRUE(app.m_TuningControl.GetLeaf("MipMapNumber")->GetValue(0).m_Accessed);
    }
}
