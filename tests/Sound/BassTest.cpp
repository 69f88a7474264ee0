// The music player's BASS binding against stand-ins of the library: a missing
// library, missing entry points, a failing initialisation and plug-ins,
// streams from a resource, from a file and the fall-back to the track's
// kind, the stream operations, and the shared mute.
#include "Engine/Sound/MusicPlayer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Engine/Sound/DirectSound.h"
#include "Engine/Sound/OggStream.h"
#include "support/D3DTestDevice.h"
#include "support/LogCapture.h"

namespace
{
typedef void(WINAPI* ResetFn)();
typedef void(WINAPI* SetFn)(const char* key, long long value);
typedef const char*(WINAPI* CallsFn)();

// Frees every reference to the loaded "bass.dll" (a player that could not use
// it keeps it loaded), so the next player loads the next variant.
void UnloadBass()
{
    for (int i = 0; i < 16; ++i)
    {
        HMODULE module = GetModuleHandleA("bass.dll");
        if (!module)
            return;
        FreeLibrary(module);
    }
}

// The player loads "bass.dll" only from its program's folder; this program
// has that folder to itself (the build puts it there alone).
std::string ProgramFolderLibrary()
{
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    const std::string program = path;
    return program.substr(0, program.find_last_of('\\') + 1) + "bass.dll";
}

std::string VariantFolder(const char* folder)
{
    return std::string(BASS_STANDIN_DIR) + "\\" + folder;
}

class BassTest : public testing::Test
{
protected:
    void TearDown() override
    {
        UnloadBass();
        DeleteFileA(ProgramFolderLibrary().c_str());
    }

    // The variant's "bass.dll" is put beside the program, where the player
    // looks; the stand-in is loaded first to set it up.
    void UseVariant(const char* folder)
    {
        UnloadBass();
        const std::string library = ProgramFolderLibrary();
        DeleteFileA(library.c_str());
        if (std::string(folder) == "none")
            return;
        const std::string variant = VariantFolder(folder) + "\\bass.dll";
        ASSERT_TRUE(CopyFileA(variant.c_str(), library.c_str(), FALSE)) << variant;
        m_StandIn = LoadLibraryA(library.c_str());
        ASSERT_NE(m_StandIn, nullptr) << library;
        m_Reset = reinterpret_cast<ResetFn>(reinterpret_cast<void*>(GetProcAddress(m_StandIn, "StandIn_Reset")));
        m_Set = reinterpret_cast<SetFn>(reinterpret_cast<void*>(GetProcAddress(m_StandIn, "StandIn_Set")));
        m_Calls = reinterpret_cast<CallsFn>(reinterpret_cast<void*>(GetProcAddress(m_StandIn, "StandIn_Calls")));
        ASSERT_TRUE(m_Reset && m_Set && m_Calls);
        m_Reset();
    }
    std::string Calls() const { return m_Calls ? m_Calls() : ""; }

    HMODULE m_StandIn = nullptr;
    ResetFn m_Reset = nullptr;
    SetFn m_Set = nullptr;
    CallsFn m_Calls = nullptr;
};
} // namespace

TEST_F(BassTest, TheBindingTakesTheLibraryOnlyWithEveryRequiredEntryPoint)
{
    struct Case
    {
        const char* folder;
        const char* setting; // set to 1 in the stand-in, or null
        bool useBass;
        const char* log; // the whole log of the construction
    };
    const Case cases[] = {
        {"none", nullptr, false, "Loading bass library FAILED!\n"},
        {"no_version", nullptr, false, ""},
        {"no_channel_play", nullptr, false, "Can't use bass library 2040f00\n"},
        {"no_plugin_load", nullptr, true, "Using bass library 2040f00\nBass: no BASS_PluginLoad function found!\n"},
        {"complete", "initFails", false, "Using bass library 2040f00\nBass init FAILED with error: 7!\n"},
        // Without the error query the code reads -1.
        {"no_error_code", "initFails", false, "Using bass library 2040f00\nBass init FAILED with error: -1!\n"},
        {"complete", nullptr, true, "Using bass library 2040f00\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.folder) + (c.setting ? " " : "") + (c.setting ? c.setting : ""));
        UseVariant(c.folder);
        if (m_Set)
        {
            m_Set("error", 7);
            if (c.setting)
                m_Set(c.setting, 1);
        }
        LogCapture log;
        {
            CMusicPlayer player;
            EXPECT_EQ(player.IsUsingBass(), c.useBass);
            EXPECT_EQ(log.Messages(), c.log);
            if (std::string(c.folder) == "complete" && c.useBass)
            {
                EXPECT_NE(Calls().find("BASS_Init -1 44100 0 0000000000000000 0000000000000000\n"), std::string::npos)
                    << Calls();
            }
        }
        // Only a library in use is released with the player.
        if (c.useBass)
        {
            EXPECT_NE(Calls().find("BASS_Free\n"), std::string::npos);
        }
        m_Calls = nullptr;
        m_Set = nullptr;
    }
}

// A complete library in the current folder, in a folder added to the
// library search or on PATH is not the program's: the player never loads it.
TEST_F(BassTest, ALibraryOutsideTheProgramsFolderIsNeverLoaded)
{
    UseVariant("none");
    const std::string elsewhere = VariantFolder("complete");
    char oldFolder[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, oldFolder);
    std::string oldPath(32767, '\0');
    oldPath.resize(GetEnvironmentVariableA("PATH", &oldPath[0], static_cast<DWORD>(oldPath.size())));

    struct Case
    {
        const char* where;
        std::function<void()> place, undo;
    };
    const Case cases[] = {
        {"current folder", [&] { SetCurrentDirectoryA(elsewhere.c_str()); }, [&] { SetCurrentDirectoryA(oldFolder); }},
        {"library search folder", [&] { SetDllDirectoryA(elsewhere.c_str()); }, [] { SetDllDirectoryA(nullptr); }},
        {"PATH", [&] { SetEnvironmentVariableA("PATH", (elsewhere + ";" + oldPath).c_str()); },
         [&] { SetEnvironmentVariableA("PATH", oldPath.c_str()); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.where);
        c.place();
        LogCapture log;
        {
            CMusicPlayer player;
            EXPECT_FALSE(player.IsUsingBass());
            EXPECT_EQ(GetModuleHandleA("bass.dll"), nullptr);
        }
        EXPECT_EQ(log.Messages(), "Loading bass library FAILED!\n");
        c.undo();
        UnloadBass();
    }
}

TEST_F(BassTest, EveryPluginIsTriedAndEachFailureLogged)
{
    UseVariant("complete");
    m_Set("pluginFails", 0x5); // basswma and bassflac
    m_Set("error", 2);
    LogCapture log;
    CMusicPlayer player;
    EXPECT_TRUE(player.IsUsingBass());
    EXPECT_EQ(log.Messages(), "Using bass library 2040f00\n"
                              "Bass: FAILED to load basswma.dll with error: 2!\n"
                              "Bass: FAILED to load bassflac.dll with error: 2!\n");
    const std::string calls = Calls();
    const size_t wma = calls.find("BASS_PluginLoad basswma.dll 0\n");
    const size_t midi = calls.find("BASS_PluginLoad bassmidi.dll 0\n");
    const size_t flac = calls.find("BASS_PluginLoad bassflac.dll 0\n");
    const size_t aac = calls.find("BASS_PluginLoad bass_aac.dll 0\n");
    ASSERT_NE(aac, std::string::npos) << calls;
    EXPECT_TRUE(wma < midi && midi < flac && flac < aac) << calls;
}

TEST_F(BassTest, TracksAreStreamsFromTheResourceOrElseTheFile)
{
    UseVariant("complete");
    CMusicPlayer player;
    ASSERT_TRUE(player.IsUsingBass());
    const HRSRC resource = FindResourceA(nullptr, "MONO.OGG", MAKEINTRESOURCEA(10));
    ASSERT_NE(resource, nullptr);
    const DWORD size = SizeofResource(nullptr, resource);

    m_Reset();
    ASSERT_TRUE(player.AddTrack(TrackInfo{"mono.ogg", 0, 1, 0, 100}));
    EXPECT_EQ(Calls(), "BASS_StreamCreateFile memory 0 " + std::to_string(size) + " 0 OggS\n" + "BASS_SetConfig 5 0\n");
    EXPECT_EQ(player.GetTrack(0)->bassStream, 0x100u);

    // A name that is no resource is opened as a file; a resource number
    // still opens the name.
    m_Reset();
    ASSERT_TRUE(player.AddTrack(TrackInfo{"C:\\music\\song.mp3", 0, 2, 0, 60}));
    EXPECT_EQ(Calls(), "BASS_StreamCreateFile file C:\\music\\song.mp3 0 0 0\nBASS_SetConfig 5 0\n");
    m_Reset();
    ASSERT_TRUE(player.AddTrack(TrackInfo{"numbered.ogg", 999, 1, 0, 100}));
    EXPECT_EQ(Calls(), "BASS_StreamCreateFile file numbered.ogg 0 0 0\nBASS_SetConfig 5 0\n");
    EXPECT_EQ(player.GetTrackCount(), 3);

    // The stream operations of a track.
    CMusicTrack& track = *player.GetTrack(0);
    m_Reset();
    m_Set("active", 1);
    m_Set("position", 352800);
    m_Set("length", 529200);
    EXPECT_TRUE(track.Play(true));
    EXPECT_TRUE(track.IsPlaying());
    EXPECT_FLOAT_EQ(track.GetPosition(), 2.0f);
    EXPECT_FLOAT_EQ(track.GetDuration(), 3.0f);
    track.SetVolume(50);
    EXPECT_TRUE(track.Stop());
    EXPECT_EQ(Calls(), "BASS_ChannelFlags 100 4 4\nBASS_ChannelPlay 100 1\n"
                       "BASS_ChannelGetPosition 100 0\nBASS_ChannelGetLength 100 0\n"
                       "BASS_SetConfig 5 5000\nBASS_ChannelStop 100\n");
    m_Set("position", -1); // all ones: no position
    m_Set("active", 3);    // paused
    EXPECT_EQ(track.GetPosition(), 0.0f);
    EXPECT_FALSE(track.IsPlaying());
    track.Play(false);
    EXPECT_NE(Calls().find("BASS_ChannelFlags 100 0 4\n"), std::string::npos);
}

TEST_F(BassTest, TwoStreamsShareOneMuteThatGivesBackTheVolumeBefore)
{
    UseVariant("complete");
    CMusicPlayer player;
    ASSERT_TRUE(player.AddTrack(TrackInfo{"a.ogg", 0, 1, 0, 100}));
    ASSERT_TRUE(player.AddTrack(TrackInfo{"b.ogg", 0, 1, 0, 100}));
    player.GetTrack(1)->SetVolume(70);
    m_Reset();
    // The stand-in's volume was reset to full; the player's last value was 70 %.
    player.GetTrack(1)->SetVolume(70);
    player.ToggleMute();
    EXPECT_EQ(Calls(), "BASS_SetConfig 5 7000\nBASS_GetConfig 5\nBASS_SetConfig 5 0\n");
    // A volume set while muted is kept for the unmute.
    player.GetTrack(0)->SetVolume(40);
    player.ToggleMute();
    EXPECT_EQ(Calls(), "BASS_SetConfig 5 7000\nBASS_GetConfig 5\nBASS_SetConfig 5 0\nBASS_SetConfig 5 4000\n");
    m_Reset();
    player.ToggleMute();
    player.ToggleMute();
    EXPECT_EQ(Calls(), "BASS_GetConfig 5\nBASS_SetConfig 5 0\nBASS_SetConfig 5 10000\n");
}

TEST_F(BassTest, ATrackThatNoStreamOpensTakesTheBackEndOfItsKind)
{
    ASSERT_EQ(InitDirectSound(D3DTest::Window()), S_OK);
    UseVariant("complete");
    m_Set("memoryFails", 1);
    m_Set("fileFails", 1);
    m_Set("error", 2);
    {
        CMusicPlayer player;
        LogCapture log;
        ASSERT_TRUE(player.AddTrack(TrackInfo{"MONO.OGG", 0, 1, 0, 100}));
        EXPECT_EQ(log.Count("BASS_StreamCreateFile FAILED with error: 2!\n"), 1u);
        CMusicTrack& track = *player.GetTrack(0);
        EXPECT_EQ(track.bassStream, 0u);
        ASSERT_NE(track.oggStream, nullptr);
        EXPECT_EQ(track.bassVolume, nullptr);
        // Neither a resource nor a file: nothing is added.
        EXPECT_FALSE(player.AddTrack(TrackInfo{"missing.ogg", 0, 1, 0, 100}));
        EXPECT_EQ(player.GetTrackCount(), 1);
    }
    ReleaseDirectSound();
}
