// The user's desktop kept under the user's maker key while the wallpaper
// output's key picture and colour are on it: written before the first change,
// removed by the orderly restore, left alone while its run lives, and put
// back at the next start after a run that was killed before its restore, only
// where the desktop still shows the run's own; damaged records and the
// earlier build's records under HKLM; a second start of the output in one
// run. The desktop here is made up (values of a scratch registry key, shared
// with the child process that plays the killed run), so nothing is announced
// to other programs.
#include "Engine/D3DApplication/D3DApplication.h"
#include "Engine/D3DApplication/DesktopRenderer.h"
#include "Engine/WallpaperShell/KeptDesktop.h"
#include "Engine/D3DApplication/WallpaperSettings.h"
#include "Engine/WallpaperShell/WallpaperShell.h"
#include "Engine/Graphics/DeviceManager.h"

#include "KeptDesktopFakes.h"
#include "WallpaperFakes.h"
#include "support/ChildProcess.h"
#include "support/D3DTestDevice.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

namespace
{

struct Desktop
{
    std::string picture;
    COLORREF color;
    std::string style;
};
// The picture as the made-up desktop holds it, at any length.
Desktop Now()
{
    return {Read(HKEY_CURRENT_USER, "MadeUpDesktop", "Wallpaper"), MadeUpDesktop::GetColor(),
            GetDesktopWallpaperStyle()};
}

// What a record that cannot be trusted leaves: no picture, no style, the
// default (black) colour.
const Desktop kCleared = {"", RGB(0, 0, 0), ""};
const Desktop kUser = {kUserPicture, kUserColor, "0"};

// The desktop as a killed run leaves it.
void ShowKeyDesktop()
{
    MadeUpDesktop::SetWallpaper(kKeyPicture);
    MadeUpDesktop::SetColor(kDesktopColorKey);
    SetDesktopWallpaperStyle("2");
}

class KeyingRenderer final : public DesktopRenderer
{
public:
    HRESULT Present(const void*, UINT) override { return 0; }
    HRESULT SetColorKey(DWORD) override { return 0; }
};

// A wallpaper run up to its key picture and colour on the desktop.
void StartRun(WallpaperSettings& run, KeyingRenderer& renderer)
{
    run.m_strKeyWallpaper = kKeyPicture;
    run.m_pCurrentRenderer = &renderer;
    run.m_nMode = 1;
    run.m_bKeying = true;
    run.SaveDesktopState();
    run.SetKeyWallpaper();
    run.ApplyColorKey();
}

// Runs this program again as a wallpaper run that is killed once its key
// desktop is up; returns its exit code.
DWORD RunKilledWallpaper()
{
    char program[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, program, MAX_PATH);
    std::string commandLine = std::string("\"") + program +
                              "\" --gtest_filter=KeptDesktopChild.KilledWallpaperRun --scratch-owner=" +
                              std::to_string(GetCurrentProcessId());
    // Far above the few seconds a start takes, below the program's own limit.
    return ChildProcess(commandLine).WaitOrEnd(120000);
}

// A record as the run writes it, of a run that has ended.
const char* const kEndedOwner = "4000000001";
void WriteSoundRecord(HKEY root)
{
    WriteKept(root, "Owner", kEndedOwner);
    WriteKept(root, "Wallpaper", kUserPicture);
    WriteKept(root, "WallpaperStyle", "0");
    WriteKept(root, "BackgroundColor", std::to_string(kUserColor));
    WriteKept(root, "KeyWallpaper", kKeyPicture);
}

std::string Dword(DWORD value)
{
    return std::string(reinterpret_cast<const char*>(&value), sizeof(value));
}

size_t Lines(const std::string& text)
{
    size_t lines = 0;
    for (char c : text)
        lines += c == '\n';
    return lines;
}
} // namespace

// The body of the killed run; skipped in the test program's own run.
TEST(KeptDesktopChild, KilledWallpaperRun)
{
    const std::string owner = CommandLineArgument("scratch-owner");
    if (owner.empty())
        GTEST_SKIP() << "runs only as a child of the tests below";
    ScratchRegistry registry(static_cast<DWORD>(std::stoul(owner)), false);
    MadeUpDesktop desktop;
    KeyingRenderer renderer;
    WallpaperSettings run;
    StartRun(run, renderer);
    // Killed: no restore, no destructor, no clean-up of any kind.
    TerminateProcess(GetCurrentProcess(), 3);
}

TEST(KeptDesktopTest, ALiveRunKeepsItsCopyUntilItsOrderlyRestoreRemovesIt)
{
    ScratchRegistry registry(GetCurrentProcessId(), true);
    MadeUpDesktop desktop;
    MadeUpDesktop::SetUser();
    KeyingRenderer renderer;
    WallpaperSettings run;
    run.m_strKeyWallpaper = kKeyPicture;
    run.m_pCurrentRenderer = &renderer;
    run.m_nMode = 1;
    run.m_bKeying = true;

    run.SaveDesktopState();
    EXPECT_FALSE(KeptRecordExists(HKEY_CURRENT_USER)) << "nothing replaced yet";
    // Wallpaper stopped and started again from the tray: each start keeps a copy.
    for (int start = 0; start < 2; ++start)
    {
        SCOPED_TRACE(start);
        run.SetKeyWallpaper();
        EXPECT_EQ(Read(HKEY_CURRENT_USER, kKeptKey, "Wallpaper"), kUserPicture);
        EXPECT_EQ(Read(HKEY_CURRENT_USER, kKeptKey, "WallpaperStyle"), "0");
        EXPECT_EQ(Read(HKEY_CURRENT_USER, kKeptKey, "BackgroundColor"), std::to_string(kUserColor));
        EXPECT_EQ(Read(HKEY_CURRENT_USER, kKeptKey, "KeyWallpaper"), kKeyPicture);
        EXPECT_EQ(Read(HKEY_CURRENT_USER, kKeptKey, "Owner"), std::to_string(GetCurrentProcessId()));
        EXPECT_FALSE(KeptRecordExists(HKEY_LOCAL_MACHINE)) << "the user's own, not the machine's";
        run.ApplyColorKey();
        EXPECT_EQ(Now().picture, kKeyPicture);
        EXPECT_EQ(Now().color, kDesktopColorKey);

        // The settings program opened while the wallpaper shows leaves it be.
        LogCapture log;
        EXPECT_FALSE(PutBackLeftDesktop(kKeyPicture));
        EXPECT_EQ(Now().picture, kKeyPicture);
        EXPECT_EQ(Now().color, kDesktopColorKey);
        EXPECT_EQ(log.Text(), "");

        EXPECT_EQ(run.RestoreDesktopState(), 0);
        EXPECT_EQ(Now().picture, kUserPicture);
        EXPECT_EQ(Now().color, kUserColor);
        EXPECT_EQ(Now().style, "0");
        EXPECT_FALSE(KeptRecordExists(HKEY_CURRENT_USER));
    }
}

TEST(KeptDesktopTest, AKilledRunHasOnlyWhatStillShowsItsOwnPutBackAtTheNextStart)
{
    struct Case
    {
        const char* name;
        const char* userPicture; // chosen by the user after the kill; null: none
        const char* userStyle;   // likewise
        COLORREF userColor;      // likewise; 0: none
        Desktop expected;
    };
    const char* const dunes = "C:\\Users\\me\\Dunes.bmp";
    const Case cases[] = {
        {"untouched since", nullptr, nullptr, 0, kUser},
        {"another picture chosen", dunes, "10", 0, {dunes, kUserColor, "10"}},
        {"a stretched picture chosen", dunes, "2", 0, {dunes, kUserColor, "2"}},
        {"another style chosen", nullptr, "6", 0, {kUserPicture, kUserColor, "6"}},
        {"another colour chosen", nullptr, nullptr, RGB(9, 8, 7), {kUserPicture, RGB(9, 8, 7), "0"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ScratchRegistry registry(GetCurrentProcessId(), true);
        MadeUpDesktop desktop;
        MadeUpDesktop::SetUser();
        ASSERT_EQ(RunKilledWallpaper(), 3u);
        EXPECT_EQ(Now().picture, kKeyPicture) << "the killed run's key desktop";
        EXPECT_EQ(Now().color, kDesktopColorKey);
        EXPECT_EQ(Now().style, "2");
        EXPECT_EQ(Read(HKEY_CURRENT_USER, kKeptKey, "Wallpaper"), kUserPicture);
        if (c.userStyle)
            SetDesktopWallpaperStyle(c.userStyle);
        if (c.userPicture)
            MadeUpDesktop::SetWallpaper(c.userPicture);
        if (c.userColor)
            MadeUpDesktop::SetColor(c.userColor);

        LogCapture log;
        EXPECT_TRUE(PutBackLeftDesktop(kKeyPicture));
        EXPECT_EQ(Now().picture, c.expected.picture);
        EXPECT_EQ(Now().color, c.expected.color);
        EXPECT_EQ(Now().style, c.expected.style);
        EXPECT_FALSE(KeptRecordExists(HKEY_CURRENT_USER));
        EXPECT_EQ(log.Count("Putting back the desktop that wallpaper run "), 1u);
        EXPECT_TRUE(log.Contains(std::string("left: \"") + kUserPicture + "\"\n"));
        EXPECT_FALSE(PutBackLeftDesktop(kKeyPicture)) << "put back once";
    }
}

// Every value is checked before anything of a record is used; one that fails
// leaves the record unused, but the program's own key picture, style and
// colour still come off. The record goes whole either way, under HKCU as
// under HKLM, where the earlier build kept it.
TEST(KeptDesktopTest, ADamagedRecordIsNotUsedButTheKeyDesktopStillComesOff)
{
    const std::string longPath = "C:\\" + std::string(MAX_PATH - 3, 'p');
    const std::string huge(100000, '7');
    struct Case
    {
        const char* name;
        const char* value; // null: a subkey under the record
        DWORD type;        // 0: the value removed
        std::string data;
        Desktop expected;
    };
    auto sz = [](const std::string& text) { return std::string(text.c_str(), text.size() + 1); };
    const Case cases[] = {
        {"sound", "Owner", REG_SZ, sz(kEndedOwner), kUser},
        {"a subkey", nullptr, 0, "", kUser},
        {"picture of MAX_PATH characters", "Wallpaper", REG_SZ, sz(longPath), {longPath, kUserColor, "0"}},
        {"picture of one more", "Wallpaper", REG_SZ, sz(longPath + "x"), kCleared},
        {"picture of 100,000 characters", "Wallpaper", REG_SZ, sz(huge), kCleared},
        {"picture without its NUL", "Wallpaper", REG_SZ, "C:\\a.bmp", {"C:\\a.bmp", kUserColor, "0"}},
        {"picture as REG_EXPAND_SZ", "Wallpaper", REG_EXPAND_SZ, sz(kUserPicture), kCleared},
        {"picture as DWORD", "Wallpaper", REG_DWORD, Dword(5), kCleared},
        {"picture missing", "Wallpaper", 0, "", kCleared},
        {"no picture", "Wallpaper", REG_SZ, sz(""), {"", kUserColor, "0"}},
        {"style empty", "WallpaperStyle", REG_SZ, sz(""), {kUserPicture, kUserColor, ""}},
        {"style 22", "WallpaperStyle", REG_SZ, sz("22"), {kUserPicture, kUserColor, "22"}},
        {"style 3", "WallpaperStyle", REG_SZ, sz("3"), kCleared},
        {"style of 100,000 characters", "WallpaperStyle", REG_SZ, sz(huge), kCleared},
        {"style as DWORD", "WallpaperStyle", REG_DWORD, Dword(2), kCleared},
        {"style missing", "WallpaperStyle", 0, "", kCleared},
        {"colour white", "BackgroundColor", REG_SZ, sz("16777215"), {kUserPicture, RGB(255, 255, 255), "0"}},
        {"colour above white", "BackgroundColor", REG_SZ, sz("16777216"), kCleared},
        {"colour of 20 digits", "BackgroundColor", REG_SZ, sz("99999999999999999999"), kCleared},
        {"colour negative", "BackgroundColor", REG_SZ, sz("-1"), kCleared},
        {"colour not a number", "BackgroundColor", REG_SZ, sz("12a"), kCleared},
        {"colour empty", "BackgroundColor", REG_SZ, sz(""), kCleared},
        {"colour as DWORD", "BackgroundColor", REG_DWORD, Dword(kUserColor), kCleared},
        {"key picture as REG_EXPAND_SZ", "KeyWallpaper", REG_EXPAND_SZ, sz(kKeyPicture), kCleared},
        {"key picture of 100,000 characters", "KeyWallpaper", REG_SZ, sz(huge), kCleared},
        {"key picture of another name", "KeyWallpaper", REG_SZ, sz(kUserPicture), kCleared},
        {"key picture missing", "KeyWallpaper", 0, "", kCleared},
        {"owner not a number", "Owner", REG_SZ, sz("abc"), kCleared},
        {"owner as DWORD", "Owner", REG_DWORD, Dword(4000000001u), kCleared},
        {"owner missing", "Owner", 0, "", kCleared},
    };
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE})
    {
        for (const Case& c : cases)
        {
            SCOPED_TRACE(std::string(root == HKEY_CURRENT_USER ? "HKCU: " : "HKLM: ") + c.name);
            ScratchRegistry registry(GetCurrentProcessId(), true);
            MadeUpDesktop desktop;
            ShowKeyDesktop();
            WriteSoundRecord(root);
            if (c.value && c.type == 0)
                RegDeleteKeyValueA(root, kKeptKey, c.value);
            else if (c.value)
                WriteKept(root, c.value, c.type, c.data);
            else
            {
                // A value in a subkey's subkey.
                HKEY sub = nullptr;
                RegCreateKeyExA(root, (std::string(kKeptKey) + "\\Later\\Deeper").c_str(), 0, nullptr, 0,
                                KEY_ALL_ACCESS, nullptr, &sub, nullptr);
                RegSetValueExA(sub, "x", 0, REG_SZ, reinterpret_cast<const BYTE*>("x"), 2);
                RegCloseKey(sub);
            }

            LogCapture log;
            EXPECT_TRUE(PutBackLeftDesktop(kKeyPicture));
            EXPECT_EQ(Now().picture, c.expected.picture);
            EXPECT_EQ(Now().color, c.expected.color);
            EXPECT_EQ(Now().style, c.expected.style);
            EXPECT_FALSE(KeptRecordExists(root)) << "removed whole";
            const std::string text = log.Messages();
            EXPECT_EQ(Lines(text), 1u) << text.substr(0, 400);
            EXPECT_LT(text.size(), 120u + MAX_PATH) << text.substr(0, 400);
            EXPECT_FALSE(PutBackLeftDesktop(kKeyPicture)) << "dealt with once";
        }
    }
}

// A record whose run still lives is its run's, damaged or not: left whole
// with the desktop as it is, until that run has ended. The record's marker is
// in the namespace of every logon session; the earlier build's marker had no
// prefix.
TEST(KeptDesktopTest, ARecordWhoseRunLivesIsLeftToIt)
{
    struct Case
    {
        HKEY root;
        const char* marker;
        bool damaged;
    };
    const Case cases[] = {
        {HKEY_CURRENT_USER, "Global\\Brindlecor kept desktop 4000000002", false},
        {HKEY_CURRENT_USER, "Global\\Brindlecor kept desktop 4000000002", true},
        {HKEY_LOCAL_MACHINE, "Brindlecor kept desktop 4000000002", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.marker) + (c.damaged ? ", damaged" : ""));
        ScratchRegistry registry(GetCurrentProcessId(), true);
        MadeUpDesktop desktop;
        ShowKeyDesktop();
        WriteSoundRecord(c.root);
        WriteKept(c.root, "Owner", "4000000002");
        if (c.damaged)
            WriteKept(c.root, "Wallpaper", REG_DWORD, Dword(5));
        HANDLE marker = CreateMutexA(nullptr, FALSE, c.marker);
        ASSERT_NE(marker, nullptr);

        LogCapture log;
        EXPECT_FALSE(PutBackLeftDesktop(kKeyPicture));
        EXPECT_EQ(Now().picture, kKeyPicture);
        EXPECT_EQ(Now().color, kDesktopColorKey);
        EXPECT_EQ(Now().style, "2");
        EXPECT_TRUE(KeptRecordExists(c.root));
        EXPECT_EQ(log.Text(), "");

        CloseHandle(marker); // the run has ended
        EXPECT_TRUE(PutBackLeftDesktop(kKeyPicture));
        const Desktop expected = c.damaged ? kCleared : kUser;
        EXPECT_EQ(Now().picture, expected.picture);
        EXPECT_EQ(Now().color, expected.color);
        EXPECT_EQ(Now().style, expected.style);
        EXPECT_FALSE(KeptRecordExists(c.root));
    }
}

// --- A second start of the output in one run -------------------------------------------------

// The output's set-up runs again in one run (a new device): the desktop then
// shows the first start's key picture, style and colour, which are not the
// user's. Wine has no overlay, so each set-up ends after saving the desktop;
// the test then plays the first start's frames that put the key on.
class KeptDesktopSecondStartTest : public DeviceTest
{
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        if (HasFatalFailure())
            return;
        // After the device: Direct3D's creation reads the real registry.
        m_Registry.reset(new ScratchRegistry(GetCurrentProcessId(), true));
        CDeviceManager::Instance()->SetDevice(m_Device);
        m_App.reset(new CD3DApplication(""));
        m_App->Device().SetDevice(m_Device);
        m_App->m_bWallpaperMode = true;
        m_App->Device().BackBufferDesc().Width = 64;
        m_App->Device().BackBufferDesc().Height = 64;
    }
    void TearDown() override
    {
        if (!m_App)
            return;
        m_App->ReleaseRenderToDesktop();
        if (m_App->Desktop().GetRenderer())
            m_App->Desktop().GetRenderer()->m_pCurrentRenderer = nullptr;
        m_App->Device().SetDevice(nullptr);
        m_App.reset();
        m_Registry.reset();
    }

    // The set-up, then the key put on as the output's frames do.
    WallpaperSettings& StartOutput()
    {
        m_App->InitRenderToDesktop();
        WallpaperSettings& settings = *m_App->Desktop().GetRenderer();
        settings.m_pCurrentRenderer = &m_Renderer;
        settings.m_nMode = 1;
        settings.SetKeyWallpaper();
        settings.ApplyColorKey();
        return settings;
    }

    std::unique_ptr<ScratchRegistry> m_Registry;
    FakeShell m_Shell;
    MadeUpDesktop m_Desktop;
    KeyingRenderer m_Renderer;
    std::unique_ptr<CD3DApplication> m_App;
};

TEST_F(KeptDesktopSecondStartTest, TheSecondStartKeepsTheUserDesktopOfTheFirst)
{
    MadeUpDesktop::SetUser();
    StartOutput();
    const std::string key = OwnKeyWallpaper();
    ASSERT_EQ(Now().picture, key);
    ASSERT_EQ(Now().color, kDesktopColorKey);

    WallpaperSettings& second = StartOutput();
    EXPECT_EQ(second.m_strSavedWallpaper, kUserPicture);
    EXPECT_EQ(second.m_strSavedStyle, "0");
    EXPECT_EQ(second.m_SavedBackgroundColor, kUserColor);
    EXPECT_EQ(Read(HKEY_CURRENT_USER, kKeptKey, "Wallpaper"), kUserPicture);
    EXPECT_EQ(Read(HKEY_CURRENT_USER, kKeptKey, "BackgroundColor"), std::to_string(kUserColor));

    EXPECT_EQ(second.RestoreDesktopState(), 0);
    EXPECT_EQ(Now().picture, kUserPicture);
    EXPECT_EQ(Now().color, kUserColor);
    EXPECT_EQ(Now().style, "0");
    EXPECT_FALSE(KeptRecordExists(HKEY_CURRENT_USER));
}

// Stopped from the tray between the starts, with a new picture chosen: the
// second start takes the desktop as it is.
TEST_F(KeptDesktopSecondStartTest, ADesktopTheUserChoseBetweenStartsIsTheUsers)
{
    MadeUpDesktop::SetUser();
    WallpaperSettings& first = StartOutput();
    first.RestoreDesktopState();
    MadeUpDesktop::SetWallpaper("C:\\Users\\me\\Dunes.bmp");
    MadeUpDesktop::SetColor(RGB(9, 8, 7));

    WallpaperSettings& second = StartOutput();
    EXPECT_EQ(second.m_strSavedWallpaper, "C:\\Users\\me\\Dunes.bmp");
    EXPECT_EQ(second.m_SavedBackgroundColor, RGB(9, 8, 7));
}
