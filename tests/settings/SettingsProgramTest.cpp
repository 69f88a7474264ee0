// The built settings program, started with its command lines: the run mode
// against a stand-in player in a folder whose path has blanks, its two error
// boxes (read and closed here), the nothing and password modes, and the
// preview window made inside a window of this test.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Both names contain blanks, so a command line holding such a path needs quotes around it; Program
// and Quoted add them.
const char* const kPlayerName = "Thornwick 3D Screensaver.exe";
const char* const kProgramName = "Thornwick 3D Screensaver.scr";
const char* const kProductKey = "Software\\Brindlecor\\Thornwick 3D Screensaver";
// Only the common start of two key names: SetUp appends "_is1" for one and " and Animated
// Wallpaper_is1" for the other.
const char* const kUninstallKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Thornwick 3D Screensaver";

// The folder of the running test executable, with its closing backslash, so callers append a file
// name directly: "C:\out\tests.exe" gives "C:\out\". Without a backslash, npos + 1 wraps to 0 and
// the result is empty.
std::string TestFolder()
{
    char module[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, module, MAX_PATH);
    std::string folder = module;
    return folder.substr(0, folder.find_last_of('\\') + 1);
}

// True for folders as well as files; the preview test relies on that to see whether its first
// folder was already made.
bool Exists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A file that can't be opened gives an empty list, so callers check the number of lines before
// they index into it. Binary mode leaves a carriage return in the line, where a comparison would
// show it.
std::vector<std::string> ReadLines(const std::string& path)
{
    std::vector<std::string> lines;
    std::ifstream file(path, std::ios::binary);
    for (std::string line; std::getline(file, line);)
        lines.push_back(line);
    return lines;
}

// Runs the test thread's messages while waiting: the preview's child window
// sends its parent messages, which this thread must answer.
template <typename Predicate>
bool PumpUntil(Predicate done, DWORD milliseconds)
{
    // The elapsed time is an unsigned difference, which stays right when the tick count wraps:
    // from 0xFFFFFFF0 to 0x10 gives 32.
    const DWORD start = GetTickCount();
    for (;;)
    {
        MSG message = {};
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
        {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        // Tested after the queue is emptied and before the time limit, so a condition that comes
        // true in the last round still counts, and even a wait of 0 tests it once.
        if (done())
            return true;
        if (GetTickCount() - start > milliseconds)
            return false;
        // Sleeps until a message arrives, but at most 20 ms: a new file or an ended process
        // doesn't wake this thread, so the condition has to be polled.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
}

// Owns one started process and its two handles. Declared inside a test body, it is gone before
// TearDown deletes the program's file.
class Program
{
public:
    Program(const std::string& program, const std::string& arguments, const std::string& folder,
            const char* environment = nullptr)
    {
        // CreateProcessA gets no separate program name and takes it from this line, so the quotes
        // keep a path with blanks in one piece. The string is a local copy because the call wants
        // a writable buffer.
        std::string commandLine = "\"" + program + "\"" + (arguments.empty() ? "" : " " + arguments);
        STARTUPINFOA startup = {};
        startup.cb = sizeof(startup);
        m_Started = CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0,
                                   const_cast<char*>(environment), folder.c_str(), &startup, &m_Info) != FALSE;
    }
    // Ends a process that a failed assertion left running; for one that has already ended, the
    // kill changes nothing. The wait is needed because TerminateProcess returns before the process
    // is gone, and until then its file can't be deleted.
    ~Program()
    {
        if (!m_Started)
            return;
        TerminateProcess(m_Info.hProcess, 99);
        WaitForSingleObject(m_Info.hProcess, 10000);
        CloseHandle(m_Info.hThread);
        CloseHandle(m_Info.hProcess);
    }
    // A copy would close the same handles a second time.
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    bool Started() const { return m_Started; }
    DWORD Id() const { return m_Info.dwProcessId; }
    // A wait of zero only asks for the state: a process handle is signalled once the process has
    // ended, so a timeout means it still runs.
    bool Running() const { return m_Started && WaitForSingleObject(m_Info.hProcess, 0) == WAIT_TIMEOUT; }
    // The exit code, or ~0u when the process still runs after the wait.
    DWORD Wait(DWORD milliseconds) const
    {
        DWORD code = ~0u;
        // Pumps messages instead of blocking on the handle, because the process may be sending
        // messages to a window of this thread and could not end before they are answered.
        if (m_Started && PumpUntil([&] { return !Running(); }, milliseconds))
            GetExitCodeProcess(m_Info.hProcess, &code);
        return code;
    }

private:
    bool m_Started = false;
    PROCESS_INFORMATION m_Info = {};
};

// A message box of the given process: its caption and the text of its label.
struct Box
{
    HWND window = nullptr;
    std::string caption;
    std::string text;
};

// Looks once and doesn't wait, so callers repeat it through PumpUntil. A null window in the result
// means that no box is up yet.
Box FindBox(DWORD processId)
{
    // The callbacks must be lambdas without captures to convert to function pointers, so the
    // wanted id and the result travel together through the LPARAM.
    struct Search
    {
        DWORD processId;
        Box box;
    } search = {processId, {}};
    EnumWindows(
        [](HWND window, LPARAM context) -> BOOL {
            Search& s = *reinterpret_cast<Search*>(context);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            char className[64] = {};
            GetClassNameA(window, className, sizeof(className));
            // "#32770" is the system's dialog class, shared by message boxes and the settings
            // dialog, so this finds both. Hidden windows are passed over.
            if (owner != s.processId || std::string(className) != "#32770" || !IsWindowVisible(window))
                return TRUE;
            s.box.window = window;
            char text[512] = {};
            GetWindowTextA(window, text, sizeof(text));
            s.box.caption = text;
            EnumChildWindows(
                window,
                [](HWND child, LPARAM boxContext) -> BOOL {
                    char childClass[64] = {};
                    GetClassNameA(child, childClass, sizeof(childClass));
                    char childText[512] = {};
                    GetWindowTextA(child, childText, sizeof(childText));
                    // Labels without text, such as the one that holds a message box's icon, are
                    // skipped. With several labels the last one that has text wins, which is
                    // enough for a message box with a single text.
                    if (std::string(childClass) == "Static" && childText[0])
                        reinterpret_cast<Box*>(boxContext)->text = childText;
                    return TRUE;
                },
                reinterpret_cast<LPARAM>(&s.box));
            // FALSE stops the enumeration, so the first matching window is the one reported.
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.box;
}

// Removes a registry value for the time of a test and puts it back.
class AbsentValue
{
public:
    AbsentValue(const std::string& subKey, const char* name) : m_SubKey(subKey), m_Name(name)
    {
        char value[2048] = {};
        DWORD size = sizeof(value);
        // Remembers whether there was a value to read, so that the destructor doesn't create one
        // where none existed.
        m_Had = RegGetValueA(HKEY_LOCAL_MACHINE, subKey.c_str(), name, RRF_RT_REG_SZ, nullptr, value, &size) ==
                ERROR_SUCCESS;
        m_Value = value;
        RegDeleteKeyValueA(HKEY_LOCAL_MACHINE, subKey.c_str(), name);
    }
    ~AbsentValue()
    {
        // The size written includes the closing zero, as the registry expects for REG_SZ.
        if (m_Had)
            RegSetKeyValueA(HKEY_LOCAL_MACHINE, m_SubKey.c_str(), m_Name.c_str(), REG_SZ, m_Value.c_str(),
                            static_cast<DWORD>(m_Value.size() + 1));
    }
    AbsentValue(const AbsentValue&) = delete;
    AbsentValue& operator=(const AbsentValue&) = delete;

private:
    std::string m_SubKey;
    std::string m_Name;
    std::string m_Value;
    bool m_Had = false;
};

// Scratch folders with blanks in their paths, each holding a copy of the
// settings program, and no installer values, so that the player is found
// beside the program or nowhere.
class SettingsProgram : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char temp[MAX_PATH] = {};
        GetTempPathA(MAX_PATH, temp);
        // The process id keeps test processes that run at the same time out of each other's
        // folders.
        m_Root = std::string(temp) + "Thornwick settings " + std::to_string(GetCurrentProcessId());
        CreateDirectoryA(m_Root.c_str(), nullptr);
        m_Absent.emplace_back(new AbsentValue(kProductKey, "AppPath"));
        m_Absent.emplace_back(new AbsentValue(std::string(kUninstallKey) + "_is1", "InstallLocation"));
        m_Absent.emplace_back(new AbsentValue(std::string(kUninstallKey) + " and Animated Wallpaper_is1",
                                              "InstallLocation"));
    }

    void TearDown() override
    {
        // Backwards, because a folder is recorded before the files copied into it and can only be
        // removed once it is empty.
        for (auto it = m_Made.rbegin(); it != m_Made.rend(); ++it)
        {
            // DeleteFileA fails on a folder, which then goes to RemoveDirectoryA. For a recorded
            // path that was never created both calls fail and nothing happens.
            if (!DeleteFileA(it->c_str()))
                RemoveDirectoryA(it->c_str());
        }
        RemoveDirectoryA(m_Root.c_str());
        // Destroying the guards writes the removed registry values back.
        m_Absent.clear();
    }

    // A folder with the settings program (built as given) and, when asked,
    // the stand-in player.
    std::string Folder(const std::string& name, bool withPlayer, const char* program = THORNWICK_SETTINGS_PROGRAM)
    {
        // Returned without a closing backslash, unlike TestFolder's result, so callers put one
        // before a file name.
        const std::string folder = m_Root + "\\" + name;
        CreateDirectoryA(folder.c_str(), nullptr);
        m_Made.push_back(folder);
        Copy(program, folder + "\\" + kProgramName);
        if (withPlayer)
            Copy(TestFolder() + "ScenePlayerStub.exe", folder + "\\" + kPlayerName);
        return folder;
    }

    void Copy(const std::string& from, const std::string& to)
    {
        // The ASSERT macros return from the function they stand in and need it to be void, which
        // is why copying is a method of its own. Only a copy that succeeded is recorded for
        // removal.
        ASSERT_TRUE(CopyFileA(from.c_str(), to.c_str(), FALSE)) << from;
        m_Made.push_back(to);
    }

    // For paths that something other than Copy creates. Tests record a file before the program can
    // write it, so it is removed even when an assertion ends the test early.
    void Made(const std::string& path) { m_Made.push_back(path); }

    std::string m_Root;
    // In order of creation; TearDown depends on that.
    std::vector<std::string> m_Made;
    // Held by pointer because the guards can't be copied or moved, as a growing vector would
    // require.
    std::vector<std::unique_ptr<AbsentValue>> m_Absent;
};

std::string Quoted(const std::string& path)
{
    return "\"" + path + "\"";
}
} // namespace

// --- Run mode ------------------------------------------------------------------------

TEST_F(SettingsProgram, RunStartsThePlayerBesideItAndEndsWithIt)
{
    const std::string folder = Folder("with player", true);
    const std::string record = folder + "\\player started.txt";
    Made(record);
    // Manual reset and not yet signalled: once set it stays set, so the player sees it whenever it
    // looks. The name lets another process open the same event.
    HANDLE quit = CreateEventA(nullptr, TRUE, FALSE, "Thornwick test player quit");
    ASSERT_NE(quit, nullptr);

    for (bool killed : {false, true})
    {
        SCOPED_TRACE(killed ? "player killed" : "player ends");
        // The first round leaves the event set; without the reset the second player could end by
        // itself before it is killed.
        ResetEvent(quit);
        // With the first round's record still there, the wait below would succeed at once and the
        // test would read the old process id.
        DeleteFileA(record.c_str());
        // Started in the root folder, not in the program's own, so finding the player can't depend
        // on the current directory and the folder check below means something.
        Program program(folder + "\\" + kProgramName, "/s", m_Root);
        ASSERT_TRUE(program.Started());
        ASSERT_TRUE(PumpUntil([&] { return Exists(record); }, 15000)) << "the player was not started";
        const std::vector<std::string> lines = ReadLines(record);
        // The three lines are the player's command line, its working folder and its process id.
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[0], Quoted(folder + "\\" + kPlayerName)) << "the quoted path and nothing else";
        EXPECT_EQ(lines[1], folder) << "started in the folder where it was found";
        EXPECT_TRUE(program.Running()) << "waits for the player";

        if (killed)
        {
            HANDLE player = OpenProcess(PROCESS_TERMINATE, FALSE, std::stoul(lines[2]));
            ASSERT_NE(player, nullptr);
            // Exit code 5 differs from the 0 expected below, so the test also shows that the
            // player's code isn't handed on.
            TerminateProcess(player, 5);
            CloseHandle(player);
        }
        else
        {
            SetEvent(quit);
        }
        EXPECT_EQ(program.Wait(15000), 0u);
    }
    CloseHandle(quit);
}

TEST_F(SettingsProgram, RunWithoutPlayerShowsTheMissingFileBox)
{
    const std::string folder = Folder("without player", false);
    Program program(folder + "\\" + kProgramName, "/s", folder);
    ASSERT_TRUE(program.Started());
    Box box;
    // The condition stores each search result in box, so after success box holds the window,
    // caption and text that were found.
    ASSERT_TRUE(PumpUntil([&] { return (box = FindBox(program.Id())).window != nullptr; }, 15000));
    EXPECT_EQ(box.caption, "Error!");
    EXPECT_EQ(box.text, "Can't find the main file! Please reinstall screensaver.");
    // Posted, not sent, so the test doesn't wait inside the box's process. The command is the one
    // its OK button would give.
    PostMessageA(box.window, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(program.Wait(15000), 0u);
}

TEST_F(SettingsProgram, PlayerThatCannotStartShowsTheSystemErrorCode)
{
    const std::string folder = Folder("player folder", false);
    // A folder under the player's file name: the path exists, yet the system can't start it, which
    // leads to the second error box.
    const std::string fakePlayer = folder + "\\" + kPlayerName;
    ASSERT_TRUE(CreateDirectoryA(fakePlayer.c_str(), nullptr));
    Made(fakePlayer);

    // The code the system gives for starting that folder.
    std::string commandLine = Quoted(fakePlayer);
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info = {};
    // The test makes the same kind of start itself to learn the expected code, so no number is
    // fixed here and the check holds on each system it runs on.
    ASSERT_FALSE(CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(),
                                &startup, &info));
    // Read straight after the failed start, before another system call can replace the code.
    const DWORD error = GetLastError();
    ASSERT_NE(error, 0u);

    Program program(folder + "\\" + kProgramName, "/s", folder);
    ASSERT_TRUE(program.Started());
    Box box;
    ASSERT_TRUE(PumpUntil([&] { return (box = FindBox(program.Id())).window != nullptr; }, 15000));
    EXPECT_EQ(box.caption, "Error!");
    EXPECT_EQ(box.text, "Can't start the screensaver! Error code: " + std::to_string(error) +
                            ". Please try to restart your computer.");
    PostMessageA(box.window, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(program.Wait(15000), 0u);
}

// --- Nothing and password modes ------------------------------------------------------

// The nothing mode ends at once; the settings mode opens the settings dialog
// (an owner that is no window leaves nothing to open) and ends with it.
TEST_F(SettingsProgram, NothingAndSettingsModesEndWithoutThePlayer)
{
    // The player is copied in on purpose: only when it could have been started does the missing
    // record at the end prove anything.
    const std::string folder = Folder("nothing", true);
    for (const char* arguments : {"/t", "/T", "-t 12", "", "/c", "/c:1234"})
    {
        SCOPED_TRACE(arguments);
        Program program(folder + "\\" + kProgramName, arguments, folder);
        const std::string mode = arguments;
        // Only a start without arguments and a plain "/c" bring up the dialog. The other starts
        // must end without any input from the test.
        if (mode.empty() || mode == "/c")
        {
            Box box;
            ASSERT_TRUE(PumpUntil([&] { return (box = FindBox(program.Id())).window != nullptr; }, 30000));
            EXPECT_EQ(box.caption, "Thornwick 3D Screensaver 1.0 Configuration");
            PostMessageA(box.window, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        }
        // A start under Wine was once seen to take over ten seconds in a CI
        // run; the program itself ends at once in these modes.
        EXPECT_EQ(program.Wait(30000), 0u);
    }
    EXPECT_FALSE(Exists(folder + "\\player started.txt"));
}

namespace
{
// Every value of the product key, put back as it was when the test ends.
class ProductKeySnapshot
{
public:
    ProductKeySnapshot() { m_Values = Read(); }
    // Deletes the present string values first, so those the program added disappear too, and then
    // writes the saved ones. Read returns a finished list, so deleting doesn't disturb an
    // enumeration.
    ~ProductKeySnapshot()
    {
        for (const auto& value : Read())
            RegDeleteKeyValueA(HKEY_LOCAL_MACHINE, kProductKey, value.first.c_str());
        for (const auto& value : m_Values)
            RegSetKeyValueA(HKEY_LOCAL_MACHINE, kProductKey, value.first.c_str(), REG_SZ, value.second.c_str(),
                            static_cast<DWORD>(value.second.size() + 1));
    }
    // Returns the string values only, and an empty list when the key can't be opened. Static, so
    // the test can also read the key as the program left it.
    static std::vector<std::pair<std::string, std::string>> Read()
    {
        std::vector<std::pair<std::string, std::string>> values;
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kProductKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
            return values;
        for (DWORD i = 0;; ++i)
        {
            char name[256] = {};
            BYTE data[4096] = {};
            // The sizes are both input and output and must be set anew for each value. One byte
            // less than the zeroed buffer is offered, so the data always ends in a zero.
            DWORD nameSize = sizeof(name), dataSize = sizeof(data) - 1, type = 0;
            if (RegEnumValueA(key, i, name, &nameSize, nullptr, &type, data, &dataSize) != ERROR_SUCCESS)
                break;
            if (type == REG_SZ)
                values.emplace_back(name, reinterpret_cast<char*>(data));
        }
        RegCloseKey(key);
        return values;
    }

private:
    std::vector<std::pair<std::string, std::string>> m_Values;
};

UINT g_ReloadMessage = 0;
int g_Reloads = 0;
LRESULT CALLBACK PlayerWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The number is 0 until the message is registered, and 0 is also WM_NULL; the second condition
    // keeps such messages from being counted.
    if (message == g_ReloadMessage && message != 0)
    {
        ++g_Reloads;
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}
} // namespace

// The settings mode's dialog, driven from here: a slider moved and OK store
// the whole tree as integers and tell the player's window.
TEST_F(SettingsProgram, SettingsDialogSavesAndNotifiesThePlayer)
{
    // Taken before the two values are removed, so they come back as well when the test ends.
    ProductKeySnapshot snapshot;
    RegDeleteKeyValueA(HKEY_LOCAL_MACHINE, kProductKey, "GammaControl");
    RegDeleteKeyValueA(HKEY_LOCAL_MACHINE, kProductKey, "Language");
    // Registering the same string gives the same message number in each process of the session, so
    // the test can recognise what the program sends.
    g_ReloadMessage = RegisterWindowMessageA("BrindlecorReloadRegInfoMessage");
    g_Reloads = 0;
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = &PlayerWindowProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "Direct3D Window";
    RegisterClassA(&windowClass);
    HWND player = CreateWindowA("Direct3D Window", "player", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(player, nullptr);

    const std::string folder = Folder("dialog", false);
    Program program(folder + "\\" + kProgramName, "/c", folder);
    Box box;
    ASSERT_TRUE(PumpUntil([&] { return (box = FindBox(program.Id())).window != nullptr; }, 30000));
    EXPECT_EQ(box.caption, "Thornwick 3D Screensaver 1.0 Configuration");
    HWND gamma = GetDlgItem(box.window, 1043);
    ASSERT_NE(gamma, nullptr);
    // Setting the position by message moves the slider without telling the dialog. The WM_HSCROLL
    // that a user's drag would cause is therefore sent by hand, with the position 80 in its high
    // word.
    SendMessageA(gamma, 0x0400 + 5 /* TBM_SETPOS */, TRUE, 80);
    SendMessageA(box.window, WM_HSCROLL, MAKEWPARAM(5 /* TB_THUMBTRACK */, 80), reinterpret_cast<LPARAM>(gamma));
    char label[128] = {};
    GetDlgItemTextA(box.window, 1042, label, sizeof(label));
    EXPECT_STREQ(label, "Gamma control: 1.30");
    // Posted so that the test goes straight on to Wait, which pumps messages for the player window
    // while the dialog saves and closes.
    PostMessageA(box.window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(box.window, IDOK)));
    EXPECT_EQ(program.Wait(30000), 0u);
    // The notice may still be in the queue when the process has ended, so it gets some more
    // pumping before the count is checked.
    EXPECT_TRUE(PumpUntil([] { return g_Reloads > 0; }, 5000));
    EXPECT_EQ(g_Reloads, 1);
    DestroyWindow(player);

    std::string gammaValue;
    int integers = 0;
    for (const auto& value : ProductKeySnapshot::Read())
    {
        if (value.first == "GammaControl")
            gammaValue = value.second;
        // Counts values that start with "2: ", the form in which the slider's value is expected
        // below as "2: 80". A shorter string compares unequal and isn't counted.
        integers += value.second.compare(0, 3, "2: ") == 0;
    }
    EXPECT_EQ(gammaValue, "2: 80");
    EXPECT_GE(integers, 17);
}

// The desktop copy a wallpaper run keeps under the user's maker key (and the
// earlier build's under HKLM): one whose run has ended is dealt with at the
// settings program's start, one whose run still shows the wallpaper is left to
// it. The copies name a key picture the desktop does not show, so the start
// changes nothing on this desktop.
TEST_F(SettingsProgram, StartPutsBackTheDesktopOfAnEndedWallpaperRunOnly)
{
    const char* const keptKey = "Software\\Brindlecor\\KeptDesktop";
    std::string style;
    char styleText[16] = {};
    DWORD styleSize = sizeof(styleText);
    // The copies made below carry the style the desktop already has, so putting one back would not
    // alter it.
    if (RegGetValueA(HKEY_CURRENT_USER, "Control Panel\\Desktop", "WallpaperStyle", RRF_RT_REG_SZ, nullptr,
                     styleText, &styleSize) == ERROR_SUCCESS)
        style = styleText;
    if (style == "2" || GetSysColor(COLOR_BACKGROUND) == 0x100010)
        GTEST_SKIP() << "this desktop shows a wallpaper run's style or colour key; a put-back would announce changes";

    const std::string folder = Folder("kept desktop", false);
    // While a run keeps a copy it holds a mutex named after its process id, in
    // every logon session's namespace; the earlier build's name had no prefix.
    const std::string id = std::to_string(GetCurrentProcessId());
    // The mutexes carry this test's own process id, so copies with that owner count as belonging
    // to a live run. The handles stay open until all cases are done, since a mutex name vanishes
    // with its last handle.
    HANDLE liveRun = CreateMutexA(nullptr, FALSE, ("Global\\Brindlecor kept desktop " + id).c_str());
    HANDLE liveEarlierRun = CreateMutexA(nullptr, FALSE, ("Brindlecor kept desktop " + id).c_str());
    struct Case
    {
        const char* name;
        HKEY root;
        // The process id as text. No mutex is made here for 4000000003, so that owner stands for a
        // run that has ended.
        std::string owner;
        bool left;
    };
    const Case cases[] = {
        {"ended run", HKEY_CURRENT_USER, "4000000003", false},
        {"running run", HKEY_CURRENT_USER, id, true},
        {"ended run of the earlier build", HKEY_LOCAL_MACHINE, "4000000003", false},
        {"running run of the earlier build", HKEY_LOCAL_MACHINE, id, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(c.root, keptKey, 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &key,
                                  nullptr),
                  ERROR_SUCCESS);
        for (const auto& value : {std::make_pair("Wallpaper", std::string("C:\\nowhere\\Lake.bmp")),
                                  std::make_pair("WallpaperStyle", style),
                                  std::make_pair("BackgroundColor", std::string("66051")),
                                  std::make_pair("KeyWallpaper", std::string("C:\\nowhere\\Background.bmp")),
                                  std::make_pair("Owner", c.owner)})
            RegSetValueExA(key, value.first, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.second.c_str()),
                           static_cast<DWORD>(value.second.size() + 1));
        RegCloseKey(key);

        // The nothing mode is enough, since the copy is dealt with at the start whatever the mode,
        // and it needs no input.
        Program program(folder + "\\" + kProgramName, "/t", folder);
        EXPECT_EQ(program.Wait(30000), 0u);
        char owner[32] = {};
        DWORD size = sizeof(owner);
        // The Owner value serves as the sign: still readable means the copy was left, gone means
        // it was dealt with.
        const bool kept = RegGetValueA(c.root, keptKey, "Owner", RRF_RT_REG_SZ, nullptr, owner, &size) ==
                          ERROR_SUCCESS;
        EXPECT_EQ(kept, c.left);
        // Removes what is left of the copy, so the next case under the same root starts with a
        // fresh key.
        RegDeleteKeyExA(c.root, keptKey, KEY_WOW64_64KEY, 0);
    }
    CloseHandle(liveEarlierRun);
    CloseHandle(liveRun);
}

TEST_F(SettingsProgram, PasswordModeCallsThePasswordChangeWithTheOwner)
{
    const std::string folder = Folder("password", false);
    Copy(TestFolder() + "MprStandIn.dll", folder + "\\MPR.DLL");
    const std::string record = folder + "\\password change.txt";
    Made(record);

    // The stand-in beside the program stands for the system's library: Wine
    // prefers its built-in MPR unless the program's Wine settings ask for a
    // native one.
    const std::string overrides = std::string("Software\\Wine\\AppDefaults\\") + kProgramName + "\\DllOverrides";
    // The size 7 is the six letters of "native" and the closing zero.
    ASSERT_EQ(RegSetKeyValueA(HKEY_CURRENT_USER, overrides.c_str(), "mpr", REG_SZ, "native", 7), ERROR_SUCCESS);
    Program program(folder + "\\" + kProgramName, "/a 4711", folder);
    const DWORD code = program.Wait(10000);
    // Removed before the results are checked, so a failing assertion can't leave the setting
    // behind for later runs.
    RegDeleteTreeA(HKEY_CURRENT_USER, (std::string("Software\\Wine\\AppDefaults\\") + kProgramName).c_str());
    EXPECT_EQ(code, 0u);
    const std::vector<std::string> lines = ReadLines(record);
    ASSERT_EQ(lines.size(), 1u) << "PwdChangePasswordA was not called";
    // The 4711 from the command line must come through as the owner, in decimal.
    EXPECT_EQ(lines[0], "SCRSAVE 4711 0 0");
}

// --- Preview -------------------------------------------------------------------------

namespace
{
const int kPreviewWidth = 152;
const int kPreviewHeight = 112;

// A window of this test whose client area is the preview area of Windows'
// screensaver page.
class HostWindow
{
public:
    HostWindow()
    {
        WNDCLASSA windowClass = {};
        windowClass.lpfnWndProc = &DefWindowProcA;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.lpszClassName = "Thornwick preview host";
        RegisterClassA(&windowClass);
        // Starts as the wanted client area; AdjustWindowRect widens it by frame and caption. Left
        // and top become negative, so the window's size is right minus left and bottom minus top.
        RECT rect = {0, 0, kPreviewWidth, kPreviewHeight};
        AdjustWindowRect(&rect, WS_OVERLAPPEDWINDOW, FALSE);
        m_Window = CreateWindowExA(0, windowClass.lpszClassName, "Preview host", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                   40, 40, rect.right - rect.left, rect.bottom - rect.top, nullptr, nullptr,
                                   windowClass.hInstance, nullptr);
    }
    ~HostWindow()
    {
        if (m_Window && IsWindow(m_Window))
            DestroyWindow(m_Window);
    }
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    HWND Handle() const { return m_Window; }
    // The handle is passed as a decimal number. Window handles have only 32 significant bits, so
    // the shortened value still names the window in another process.
    std::string Argument() const { return "/p " + std::to_string(HandleToULong(m_Window)); }
    HWND Child() const { return GetWindow(m_Window, GW_CHILD); }
    // Lets a test close the host early. Clearing the handle keeps the destructor from destroying
    // the window again.
    void Destroy()
    {
        DestroyWindow(m_Window);
        m_Window = nullptr;
    }

private:
    HWND m_Window = nullptr;
};
} // namespace

// What the preview paints is checked in the preview window's own test: Wine
// does not show drawing of another process's child window on this display.
TEST_F(SettingsProgram, PreviewCoversTheHostUntilTheHostGoes)
{
    for (const char* program : {THORNWICK_SETTINGS_PROGRAM, THORNWICK_SETTINGS_PROGRAM_NO_PREVIEW})
    {
        SCOPED_TRACE(program);
        // The first round's folder stays until TearDown, so its presence tells the second round to
        // use another name.
        const std::string folder = Folder(Exists(m_Root + "\\preview") ? "preview 2" : "preview", false, program);
        // Declared before the preview process, so when an assertion leaves the round early the
        // process is ended first and the host goes last.
        HostWindow host;
        ASSERT_NE(host.Handle(), nullptr);
        RECT hostClient = {};
        GetClientRect(host.Handle(), &hostClient);
        ASSERT_EQ(hostClient.right, kPreviewWidth);
        ASSERT_EQ(hostClient.bottom, kPreviewHeight);

        Program preview(folder + "\\" + kProgramName, host.Argument(), folder);
        ASSERT_TRUE(preview.Started());
        ASSERT_TRUE(PumpUntil([&] { return host.Child() != nullptr && IsWindowVisible(host.Child()); }, 15000))
            << "no preview window";
        HWND child = host.Child();
        DWORD owner = 0;
        GetWindowThreadProcessId(child, &owner);
        // Shows that the child belongs to the started program and wasn't made by this test.
        EXPECT_EQ(owner, preview.Id());
        EXPECT_EQ(GetWindowLongA(child, GWL_STYLE) & (WS_CHILD | WS_VISIBLE), WS_CHILD | WS_VISIBLE);
        RECT rect = {};
        GetWindowRect(child, &rect);
        // Turns both corners from screen to host client coordinates, so a preview that covers the
        // host runs from 0, 0 to 152, 112.
        MapWindowPoints(nullptr, host.Handle(), reinterpret_cast<POINT*>(&rect), 2);
        EXPECT_EQ(rect.left, 0);
        EXPECT_EQ(rect.top, 0);
        EXPECT_EQ(rect.right, kPreviewWidth);
        EXPECT_EQ(rect.bottom, kPreviewHeight);

        // A later size change of the host leaves the preview's rectangle.
        SetWindowPos(host.Handle(), nullptr, 0, 0, 400, 300, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        // The condition is never true, so this simply pumps messages for about 200 ms and gives
        // the preview time to react to the new size before it is measured.
        PumpUntil([] { return false; }, 200);
        GetWindowRect(child, &rect);
        EXPECT_EQ(rect.right - rect.left, kPreviewWidth);
        EXPECT_EQ(rect.bottom - rect.top, kPreviewHeight);
        EXPECT_TRUE(preview.Running());

        // Destroying a window destroys its children too, so the preview loses its window and its
        // process must then end by itself with code 0.
        host.Destroy();
        EXPECT_EQ(preview.Wait(15000), 0u);
    }
}

// "/p" without a handle names no host, so the program must end with code 0 and not wait for a
// window.
TEST_F(SettingsProgram, PreviewWithoutWindowEndsAtOnce)
{
    const std::string folder = Folder("preview alone", false);
    Program program(folder + "\\" + kProgramName, "/p", folder);
    EXPECT_EQ(program.Wait(10000), 0u);
}
