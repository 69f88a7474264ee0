// The screensaver's shutdown: the order of its stages and releases, what is
// gone afterwards, the frame-rate summary, the two settings the hot keys
// changed, and a second run that finds everything released.
#include "Engine/D3DApplication/ScreensaverApp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Engine/Effects/Effect.h"
#include "Engine/Graphics/BufferManager.h"
#include "Engine/Graphics/DeviceManager.h"
#include "Engine/Graphics/DeviceObject.h"
#include "Engine/Sound/DirectSound.h"
#include "Engine/Sound/MusicPlayer.h"
#include "Engine/Storage/MainStorage.h"
#include "Engine/Utils/Log.h"
#include "Engine/Utils/Registry.h"
#include "support/D3DTestDevice.h"
#include "support/LogCapture.h"
#include "Sound/DirectSoundWrapper.h"

namespace
{
// The last part repeats the title ShutdownApp sets on its Identity, and the read and delete
// helpers both use this path, so a change to one needs the same change to the other.
const char* const kProductKey = "Software\\Brindlecor\\ScrZ 3D Screensaver";

// The scene and frame methods are stubs that succeed. The two overrides that log bracketed markers
// let the order test place the product's release and the deletion of the sounds among the
// framework's own log lines.
class ShutdownApp : public CScreensaverApp
{
public:
    ShutdownApp() : CScreensaverApp("")
    {
        Identity().SetShortName("ScrZ");
        Identity().SetScreensaverTitle("ScrZ 3D Screensaver");
        Identity().SetProductId("scrz");
        Overlay().SetFrameRateLocked(false);
        // The window title as Create sets it.
        Window().SetTitle("ScrZ 3D Screensaver");
    }
    HRESULT UpdateFrame() override { return 0; }
    HRESULT LoadScene() override { return 0; }
    HRESULT RenderScene() override { return 0; }
    void ReleaseProductResources() override { LogPrintf(g_Log, "[product released]\n"); }
    // The marker goes out before the base class runs, so it precedes whatever the real deletion
    // logs. The base call must stay: the tests check that the list entries and the music player
    // are gone.
    void DeleteSounds() override
    {
        LogPrintf(g_Log, "[deleting sounds]\n");
        CScreensaverApp::DeleteSounds();
    }
};

class RecordingScene : public Scene
{
public:
    using Scene::Scene;
    ~RecordingScene() override { LogPrintf(g_Log, "[scene destroyed]\n"); }
};

// The test passes this object to nothing, so its marker can appear only if constructing the
// CDeviceObject base is enough for the shutdown to reach it.
class RecordingDeviceObject : public CDeviceObject
{
public:
    void InvalidateDeviceObjects() override { LogPrintf(g_Log, "[device object invalidated]\n"); }
};

class NullObserver : public EffectUpdateObserver
{
public:
    void OnEffectUpdate(const EffectWeakPtr&) override {}
};

// GetHandleInformation fails for a value that is not an open handle of this process; the flags
// themselves are not used. Windows can give a closed handle's value out again, so ask before
// opening anything new.
bool IsOpen(HANDLE handle)
{
    DWORD flags = 0;
    return GetHandleInformation(handle, &flags) != FALSE;
}

// The positions of the markers in the text, each after the one before; the
// first that is missing or out of order is named in *why.
bool InOrder(const std::string& text, const std::vector<std::string>& markers, std::string* why)
{
    size_t at = 0;
    for (const std::string& marker : markers)
    {
        const size_t found = text.find(marker, at);
        if (found == std::string::npos)
        {
            *why = "\"" + marker + "\" missing or out of order in:\n" + text;
            return false;
        }
        // Moving past the whole match is what enforces the order. With the text "A\nB\n" and the
        // markers "B\n", "A\n", the first is found at 2, the search goes on from 4, and "A\n" is
        // reported although it is in the text.
        at = found + marker.size();
    }
    return true;
}

std::string ReadProductValue(const char* name)
{
    // This text comes back when the value was never stored, which keeps a missing value distinct
    // from a stored "2: 0".
    std::string value = "<none>";
    ReadRegistryString(HKEY_LOCAL_MACHINE, kProductKey, name, value, true);
    return value;
}

void DeleteProductKey()
{
    // The result is ignored because the key may not exist yet. RegDeleteKeyExA removes a key
    // together with its values but refuses one that has subkeys.
    RegDeleteKeyExA(HKEY_LOCAL_MACHINE, kProductKey, KEY_WOW64_64KEY, 0);
}
} // namespace

class ShutdownTest : public DeviceTest
{
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        DeleteProductKey();
    }
    void TearDown() override
    {
        // A test that shut everything down has already cleared these pointers; one that stopped at
        // a failed ASSERT may not have. The release comes before Uninstall so that the wrappers
        // are still in place for it.
        if (g_pDS || g_pDSBPrimary || g_pDSListener)
            ReleaseDirectSound();
        DirectSoundWrapper::Uninstall();
        DeleteProductKey();
    }
};

TEST_F(ShutdownTest, StagesReleaseInOrderAndLeaveNothingBehind)
{
    // The wrapper has to be installed before InitDirectSound, or the device would not show up in
    // plan.devices, where its release is checked later.
    DirectSoundWrapper::Plan& plan = DirectSoundWrapper::Install();
    ASSERT_EQ(InitDirectSound(D3DTest::Window()), S_OK);
    ShutdownApp app;
    app.m_pMainScene = new RecordingScene(m_Device);
    app.CreateSound("tick.ogg", false, false);
    app.CreateSound("bell.ogg", true, false);
    app.Audio().SetMusicPlayer(new CMusicPlayer);
    std::shared_ptr<CManagedVertexBuffer> vertices =
        CVertexBufferManager::Instance()->CreateBuffer(64, D3DFVF_XYZ, 0, D3DPOOL_DEFAULT, false, "test");
    std::shared_ptr<CManagedIndexBuffer> indices =
        CIndexBufferManager::Instance()->CreateBuffer(12, D3DFMT_INDEX16, 0, D3DPOOL_DEFAULT, false, "test");
    // Weak pointers do not keep the pools alive, so expired() after the shutdown tells whether the
    // managers really let go of them.
    std::weak_ptr<CVertexBufferManager::TBufferInfo> vertexPool = CVertexBufferManager::Instance()->GetPools().front();
    std::weak_ptr<CIndexBufferManager::TBufferInfo> indexPool = CIndexBufferManager::Instance()->GetPools().front();
    NullObserver observer;
    RecordingDeviceObject deviceObject;
    // The handle values stay in this array because the getters return null after the shutdown, and
    // each value is still needed to ask Windows whether it was closed.
    HANDLE events[3] = {CreateEventA(nullptr, FALSE, FALSE, nullptr), CreateEventA(nullptr, FALSE, FALSE, nullptr),
                        CreateEventA(nullptr, FALSE, FALSE, nullptr)};
    app.Wallpaper().SetWakeEvent(events[0]);
    app.Wallpaper().SetPauseEvent(events[1]);
    app.Wallpaper().SetDesktopChangeEvent(events[2]);
    HKEY openedKey = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software", 0, KEY_NOTIFY, &openedKey), ERROR_SUCCESS);
    app.Wallpaper().SetDesktopKey(openedKey);
    const HKEY desktopKey = app.Wallpaper().GetDesktopKey();

    // Capturing starts only now, so the log holds the shutdown's lines and none from the set-up.
    LogCapture log;
    EXPECT_EQ(app.DeleteResources(), 0);

    std::string why;
    EXPECT_TRUE(InOrder(log.Messages(),
                        {"Deleting resources...\n", "[product released]\n", "Delete m_pMainScene\n",
                         "[scene destroyed]\n", "Delete sounds\n", "[deleting sounds]\n", "Releasing DirectSound\n",
                         "Releasing managers\n", "[device object invalidated]\n", "Deleting resources completed\n"},
                        &why))
        << why;
    EXPECT_FALSE(log.Contains("Average FPS")) << "no frame was drawn";

    EXPECT_EQ(app.m_pMainScene, nullptr);
    EXPECT_EQ(app.Audio().GetMusicPlayer(), nullptr);
    EXPECT_EQ(g_pDS, nullptr);
    EXPECT_EQ(g_pDSListener, nullptr);
    ASSERT_EQ(plan.devices.size(), 1u);
    EXPECT_TRUE(plan.devices[0]->Released()) << "DirectSound kept";
    // Deleted sounds leave null entries and the list is not shortened, so indexes stay valid but
    // code that walks the list must expect null.
    ASSERT_EQ(app.Audio().SoundList().size(), 2u) << "the list keeps its length";
    EXPECT_EQ(app.Audio().SoundList()[0], nullptr);
    EXPECT_EQ(app.Audio().SoundList()[1], nullptr);
    EXPECT_TRUE(vertexPool.expired()) << "vertex-buffer manager kept";
    EXPECT_TRUE(indexPool.expired()) << "index-buffer manager kept";
    // The manager is asked for after the shutdown while the observer is still alive, so its
    // absence from the list cannot come from its own destruction.
    const std::vector<EffectUpdateObserver*>& observers =
        EffectManager::Instance(Storage::GetMainStorage())->GetObservers();
    EXPECT_EQ(std::find(observers.begin(), observers.end(), &observer), observers.end()) << "effect library kept";
    // The title has nothing to free: it still captions a message box after
    // the shutdown.
    EXPECT_STREQ(app.Window().GetTitle(), "ScrZ 3D Screensaver");
    EXPECT_EQ(app.Wallpaper().GetWakeEvent(), nullptr);
    EXPECT_EQ(app.Wallpaper().GetPauseEvent(), nullptr);
    EXPECT_EQ(app.Wallpaper().GetDesktopChangeEvent(), nullptr);
    EXPECT_EQ(app.Wallpaper().GetDesktopKey(), nullptr);
    for (HANDLE event : events)
        EXPECT_FALSE(IsOpen(event));
    // The call doubles as the test: it reports an invalid handle only if the shutdown has already
    // closed the key.
    EXPECT_EQ(RegCloseKey(desktopKey), ERROR_INVALID_HANDLE) << "desktop key left open";

    // A second run finds everything released: the stage lines again, no
    // scene, sound, music player or handle to let go of.
    log.Reset();
    EXPECT_EQ(app.DeleteResources(), 0);
    EXPECT_TRUE(InOrder(log.Messages(),
                        {"Deleting resources...\n", "[product released]\n", "Delete m_pMainScene\n", "Delete sounds\n",
                         "Releasing DirectSound\n", "Releasing managers\n", "[device object invalidated]\n",
                         "Deleting resources completed\n"},
                        &why))
        << why;
    EXPECT_FALSE(log.Contains("[scene destroyed]"));
    EXPECT_EQ(app.Audio().SoundList().size(), 2u);
    app.DeleteSounds();
    EXPECT_EQ(app.Audio().SoundList()[0], nullptr);
    EXPECT_EQ(app.Audio().GetMusicPlayer(), nullptr);
}

TEST_F(ShutdownTest, FrameRateSummaryOnlyAfterDrawnFrames)
{
    const struct
    {
        const char* name;
        int frames;
        float localClock;
        bool summary;
    } cases[] = {
        {"1200 frames", 1200, 70.0f, true},
        {"no frame", 0, 70.0f, false},
        {"clock not past the first frame", 1200, 10.0f, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ShutdownApp app;
        FrameOverlay::Statistics stats;
        stats.frames = c.frames;
        stats.startTime = 10.0f;
        stats.lowestFPS = 12.5f;
        stats.highestFPS = 31.0f;
        app.Overlay().SetStatistics(stats);
        app.m_LocalClock.SetTime(c.localClock);
        // The timer reads 70 in all rows while the local clock varies, so the last row passes only
        // if the summary is decided by the local clock.
        app.m_pAppTimer->SetTime(70.0f);

        LogCapture log;
        app.DeleteResources();

        // The rfind calls below start at position 0 and can match only there, which makes them
        // tests of how the text begins: nothing may be logged ahead of the summary or, without
        // one, ahead of the first stage line.
        const std::string text = log.Messages();
        if (c.summary)
        {
            // An empty line before and after.
            EXPECT_EQ(text.rfind("\nAverage FPS: 20.0 (lowest: 12.5, highest: 31.0)\n\nDeleting resources...\n", 0), 0u)
                << text;
        }
        else
        {
            EXPECT_EQ(text.rfind("Deleting resources...\n", 0), 0u) << text;
        }
    }
}

TEST_F(ShutdownTest, HotKeySettingsAreStoredOnlyWhenTheKeysWerePressed)
{
    const struct
    {
        const char* name;
        int fPresses;
        int wPresses;
        const char* showFps;
        const char* widescreen;
    } cases[] = {
        {"F twice", 2, 0, "2: 0", "<none>"},   {"F once", 1, 0, "2: 1", "<none>"},
        {"W once", 0, 1, "<none>", "2: 1"},    {"W twice and F once", 1, 2, "2: 1", "2: 0"},
        {"neither", 0, 0, "<none>", "<none>"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        DeleteProductKey();
        ShutdownApp app;
        // The key code travels in a pointer-sized argument; going through intptr_t widens the
        // character before it becomes a pointer.
        for (int i = 0; i < c.fPresses; ++i)
            EXPECT_TRUE(app.OnHotKey(reinterpret_cast<void*>(static_cast<intptr_t>('F'))));
        for (int i = 0; i < c.wPresses; ++i)
            EXPECT_TRUE(app.OnHotKey(reinterpret_cast<void*>(static_cast<intptr_t>('W'))));

        app.DeleteResources();

        EXPECT_EQ(ReadProductValue("ShowFPS"), c.showFps);
        EXPECT_EQ(ReadProductValue("WidescreenMode"), c.widescreen);
    }
}
