// Where the settings program looks for the scene player, and the folder the
// player starts in. HKEY_LOCAL_MACHINE is redirected to a scratch key of this
// process, so the installer's values are the test's own.
#include "settings/ScenePlayerLaunch.h"
#include "settings/SettingsMessageBox.h"
#include "support/ChildProcess.h"

#include <gtest/gtest.h>
#include <shlobj.h>
#include <windows.h>

#include <string>
#include <vector>

namespace
{
const char* const kProductKey = "Software\\Brindlecor\\Thornwick 3D Screensaver";
const char* const kUninstall1 = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Thornwick 3D Screensaver_is1";
const char* const kUninstall2 =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Thornwick 3D Screensaver and Animated Wallpaper_is1";

// The values index m_Folders, and their order is the order in which the search is expected to try
// the places. The first test walks from Beside to PlaceCount, so moving an entry changes what it
// asserts, and a new place belongs before PlaceCount.
enum Place
{
    Beside,
    AppPath,
    Uninstall1,
    Uninstall2,
    ProgramFiles,
    Current,
    PlaceCount
};

// Leaves an empty file, because only the presence of the name matters to the search. A failed
// ASSERT in a helper like this one returns from the helper alone; the test that called it runs on.
void WriteFile(const std::string& path)
{
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
    CloseHandle(file);
}

// Creates the key when it is missing, so a test can set one value without preparing the others.
void SetMachineString(const char* subKey, const char* name, const std::string& value)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, subKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // The size counts the terminating NUL, as REG_SZ data must. An empty string is therefore
    // stored as one byte, and the value exists.
    RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>(value.size() + 1));
    RegCloseKey(key);
}

// A missing key or value is accepted silently, since the state wanted afterwards is only that the
// value is gone.
void DeleteMachineValue(const char* subKey, const char* name)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, subKey, 0, KEY_WRITE, &key) == ERROR_SUCCESS)
    {
        RegDeleteValueA(key, name);
        RegCloseKey(key);
    }
}

// HKEY_LOCAL_MACHINE of this process points into a scratch key, and every
// place of the search has a scratch folder (with blanks in its path).
class ScenePlayerSearch : public ::testing::Test
{
protected:
    // Redirects the registry first, then prepares the folders, and changes the current folder
    // last, once the folder to switch to exists. The process id in every scratch name keeps test
    // processes that run at the same time apart.
    void SetUp() override
    {
        const std::string pid = std::to_string(GetCurrentProcessId());
        m_ScratchKey = "Software\\ThornwickTests\\PlayerSearch " + pid;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, m_ScratchKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                  &m_Machine, nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegOverridePredefKey(HKEY_LOCAL_MACHINE, m_Machine), ERROR_SUCCESS);

        // Beside and ProgramFiles are real folders rather than scratch ones, so the file name has
        // to be unique to this process to avoid matching or overwriting anything there.
        m_Name = "Player search " + pid + ".exe";
        char temp[MAX_PATH] = {};
        GetTempPathA(MAX_PATH, temp);
        // GetTempPathA returns a path that ends in a backslash, so none is added here.
        m_Root = std::string(temp) + "Player search " + pid;
        CreateDirectoryA(m_Root.c_str(), nullptr);

        char module[MAX_PATH] = {};
        GetModuleFileNameA(nullptr, module, MAX_PATH);
        m_Folders[Beside] = module;
        // Cuts at the last backslash and drops it: "C:\build\tests.exe" becomes "C:\build". All
        // entries of m_Folders are kept without a closing backslash, which PathAt relies on.
        m_Folders[Beside].resize(m_Folders[Beside].find_last_of('\\'));
        // Lined up with the values of Place. The two blank names belong to Beside and
        // ProgramFiles, which the loop below leaves out because their folders are not under
        // m_Root.
        const char* const names[] = {"", "app path", "uninstall one", "uninstall two", "", "current folder"};
        for (int place : {AppPath, Uninstall1, Uninstall2, Current})
        {
            m_Folders[place] = m_Root + "\\" + names[place];
            CreateDirectoryA(m_Folders[place].c_str(), nullptr);
        }
        char programFiles[MAX_PATH] = {};
        ASSERT_TRUE(SHGetSpecialFolderPathA(nullptr, programFiles, CSIDL_PROGRAM_FILES, FALSE));
        m_Folders[ProgramFiles] = std::string(programFiles) + "\\Thornwick 3D Screensaver";
        // True only if this call made the folder. If it was already there CreateDirectoryA fails,
        // and TearDown must leave the folder alone.
        m_CreatedProgramFolder = CreateDirectoryA(m_Folders[ProgramFiles].c_str(), nullptr) != FALSE;

        char current[MAX_PATH] = {};
        GetCurrentDirectoryA(MAX_PATH, current);
        m_OldCurrent = current;
        ASSERT_TRUE(SetCurrentDirectoryA(m_Folders[Current].c_str()));
    }

    // Goes back to the old current folder first, because Windows refuses to remove a folder that
    // is the current one of a process. Files go before folders, and subfolders before m_Root,
    // because RemoveDirectoryA takes empty folders only.
    void TearDown() override
    {
        SetCurrentDirectoryA(m_OldCurrent.c_str());
        for (const std::string& file : m_Files)
            DeleteFileA(file.c_str());
        for (int place : {Current, Uninstall2, Uninstall1, AppPath})
            RemoveDirectoryA(m_Folders[place].c_str());
        RemoveDirectoryA(m_Root.c_str());
        if (m_CreatedProgramFolder)
            RemoveDirectoryA(m_Folders[ProgramFiles].c_str());
        // The redirection ends before its key is closed and the scratch tree deleted, so
        // HKEY_LOCAL_MACHINE does not point at a key that is going away.
        RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
        RegCloseKey(m_Machine);
        RegDeleteTreeA(HKEY_CURRENT_USER, m_ScratchKey.c_str());
    }

    // Joins with exactly one backslash, which is also the form the search is expected to return.
    std::string PathAt(int place) const { return m_Folders[place] + "\\" + m_Name; }

    // Remembers the path so that TearDown deletes the file even when an assertion ends the test
    // early. A test may delete it sooner; the second DeleteFileA then just fails.
    void PutPlayer(const std::string& path)
    {
        WriteFile(path);
        m_Files.push_back(path);
    }

    // The installer's three values name their scratch folders.
    void RegisterFolders()
    {
        SetMachineString(kProductKey, "AppPath", m_Folders[AppPath]);
        SetMachineString(kUninstall1, "InstallLocation", m_Folders[Uninstall1]);
        SetMachineString(kUninstall2, "InstallLocation", m_Folders[Uninstall2]);
    }

    HKEY m_Machine = nullptr;
    std::string m_ScratchKey;
    std::string m_Name;
    std::string m_Root;
    std::string m_Folders[PlaceCount];
    std::string m_OldCurrent;
    std::vector<std::string> m_Files;
    bool m_CreatedProgramFolder = false;
};
} // namespace

TEST_F(ScenePlayerSearch, TakesTheFirstPlaceThatHoldsThePlayer)
{
    RegisterFolders();
    // Each round removes the winner of the one before, so every place wins once.
    for (int place = Beside; place < PlaceCount; ++place)
        PutPlayer(PathAt(place));
    // All six players exist in round 0, so Beside must win; with that one deleted AppPath must
    // win, and so on down to Current. After the last round no place is left, and the result must
    // be an empty string.
    for (int place = Beside; place < PlaceCount; ++place)
    {
        SCOPED_TRACE(place);
        EXPECT_EQ(GetScenePlayerPath(m_Name), PathAt(place));
        DeleteFileA(PathAt(place).c_str());
    }
    EXPECT_EQ(GetScenePlayerPath(m_Name), "");
}

TEST_F(ScenePlayerSearch, FolderNamedLikeThePlayerCounts)
{
    RegisterFolders();
    // The search only asks whether the name exists, so a directory is returned like a file.
    const std::string folder = PathAt(Uninstall2);
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
    EXPECT_EQ(GetScenePlayerPath(m_Name), folder);
    // This folder is not in m_Files, and while it exists TearDown could not remove the scratch
    // folder around it.
    RemoveDirectoryA(folder.c_str());
}

TEST_F(ScenePlayerSearch, AppPathEndingInBackslashGivesTwoBackslashes)
{
    // The search puts its own backslash after the stored folder without looking at how the folder
    // ends, so a stored "...\app path\" comes back as "...\app path\\name".
    SetMachineString(kProductKey, "AppPath", m_Folders[AppPath] + "\\");
    PutPlayer(PathAt(AppPath));
    const std::string found = GetScenePlayerPath(m_Name);
    EXPECT_EQ(found, m_Folders[AppPath] + "\\\\" + m_Name);
    // Windows reads the doubled backslash as one separator, so the path still leads to the file.
    EXPECT_NE(GetFileAttributesA(found.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(ScenePlayerSearch, EmptyValuesCountAsAbsent)
{
    // An empty value taken as a folder would name the drive's root, where a
    // player waits for that mistake.
    SetMachineString(kProductKey, "AppPath", "");
    SetMachineString(kUninstall1, "InstallLocation", "");
    SetMachineString(kUninstall2, "InstallLocation", "");
    // An empty folder plus a backslash plus the name gives "\name", which Windows looks up in the
    // root of the current drive. The first two characters of the current folder, such as "C:",
    // name that drive, so the decoy lies exactly where the mistake would look.
    const std::string root = m_Folders[Current].substr(0, 2) + "\\" + m_Name;
    PutPlayer(root);
    PutPlayer(PathAt(Current));
    EXPECT_EQ(GetScenePlayerPath(m_Name), PathAt(Current));
}

TEST_F(ScenePlayerSearch, WorkingFolderComesFromTheInstallerValuesElseThePath)
{
    // No file is created here: the working folder is worked out from the registry values and the
    // text of the path alone.
    const std::string player = m_Folders[Uninstall2] + "\\" + m_Name;
    EXPECT_EQ(GetScenePlayerWorkingFolder(player), m_Folders[Uninstall2] + "\\")
        << "without values: the folder of the path with its backslash";

    // The player lies in the folder of the second uninstall key, yet the changed value there must
    // not show up in the result.
    SetMachineString(kUninstall2, "InstallLocation", m_Folders[Uninstall2] + " ignored");
    EXPECT_EQ(GetScenePlayerWorkingFolder(player), m_Folders[Uninstall2] + "\\") << "the second key is not asked";

    SetMachineString(kUninstall1, "InstallLocation", m_Folders[Uninstall1] + "\\");
    EXPECT_EQ(GetScenePlayerWorkingFolder(player), m_Folders[Uninstall1] + "\\") << "used unchanged";

    // Now AppPath and the first uninstall key are both set, and AppPath has to win.
    SetMachineString(kProductKey, "AppPath", m_Folders[AppPath]);
    EXPECT_EQ(GetScenePlayerWorkingFolder(player), m_Folders[AppPath]);

    SetMachineString(kProductKey, "AppPath", "");
    EXPECT_EQ(GetScenePlayerWorkingFolder(player), m_Folders[Uninstall1] + "\\") << "an empty AppPath is absent";
    // With AppPath empty and the first key's value gone, the folder of the path is used again,
    // although the second key still holds its " ignored" value.
    DeleteMachineValue(kUninstall1, "InstallLocation");
    EXPECT_EQ(GetScenePlayerWorkingFolder(player), m_Folders[Uninstall2] + "\\");
}

namespace
{
// Text and caption are copied into strings, so they stay readable after the caller's buffers are
// gone.
struct ShownBox
{
    HWND owner;
    std::string text;
    std::string caption;
    UINT type;
};
// Global because the message box hook is a plain function pointer that carries no context.
std::vector<ShownBox> g_Boxes;

// Answers IDOK at once, so a failure message never stops the test to wait for a user.
int RecordBox(HWND owner, const char* text, const char* caption, UINT type)
{
    g_Boxes.push_back({owner, text, caption, type});
    return IDOK;
}
} // namespace

TEST_F(ScenePlayerSearch, LaunchFailuresShowErrorBoxesWithoutOwner)
{
    g_Boxes.clear();
    SettingsMessageBoxFunction previous = SetSettingsMessageBoxFunction(&RecordBox);
    // With a real player in one of the places, RunScenePlayer would start it instead of failing,
    // so the test ends here in that case.
    ASSERT_EQ(GetScenePlayerPath(kScenePlayerFileName), "") << "a player is installed on this machine";
    RunScenePlayer();

    // A folder of the player's name is found, and cannot be started.
    const std::string folder = m_Folders[Current] + "\\" + kScenePlayerFileName;
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
    // Starting the same quoted path here yields the system's own error code, and the expected text
    // is built from it instead of from a fixed number.
    const ChildProcess start("\"" + folder + "\"");
    ASSERT_FALSE(start.Started());
    const DWORD error = start.StartError();
    RunScenePlayer();
    RemoveDirectoryA(folder.c_str());
    SetSettingsMessageBoxFunction(previous);

    ASSERT_EQ(g_Boxes.size(), 2u);
    EXPECT_EQ(g_Boxes[0].text, "Can't find the main file! Please reinstall screensaver.");
    EXPECT_EQ(g_Boxes[1].text, "Can't start the screensaver! Error code: " + std::to_string(error) +
                                   ". Please try to restart your computer.");
    for (const ShownBox& box : g_Boxes)
    {
        EXPECT_EQ(box.owner, nullptr);
        EXPECT_EQ(box.caption, "Error!");
        EXPECT_EQ(box.type, static_cast<UINT>(MB_OK | MB_ICONERROR));
    }
}

TEST(ScenePlayerPath, FolderOfPathKeepsTheLastBackslash)
{
    // Everything up to and including the last backslash is kept. For "C:\player.exe" that matters:
    // "C:\" is the root, while "C:" would mean the current folder of that drive. A path without a
    // backslash has no folder and gives an empty string.
    EXPECT_EQ(GetFolderOfPath("C:\\Program Files\\Thornwick\\player.exe"), "C:\\Program Files\\Thornwick\\");
    EXPECT_EQ(GetFolderOfPath("C:\\player.exe"), "C:\\");
    EXPECT_EQ(GetFolderOfPath("player.exe"), "");
    EXPECT_EQ(GetFolderOfPath(""), "");
    EXPECT_EQ(GetFolderOfPath("C:\\folder\\"), "C:\\folder\\");
}
