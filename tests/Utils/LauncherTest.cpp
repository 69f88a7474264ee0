// The launcher starts programs through the shell or CreateProcess, and on the
// secure desktop asks the maker's helper library in the system folder first
// (a stand-in of ours with the same export here); its starts are counted
// where it asks the system for them.
#include "Engine/Utils/Launcher.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <shellapi.h>
#include <cstring>
#include <string>

namespace
{
// The fixture changes ScreenSaverIsSecure under this key in the current user's real settings,
// which is why it saves the value first and puts it back afterwards.
const char kDesktopKey[] = "Control Panel\\Desktop";

// --- counting the launcher's starts -------------------------------------------------

// The launcher is linked into this program, so its calls of ShellExecuteA and
// CreateProcessA go through this program's import slots. Pointing those slots
// at counting wrappers shows every start as it is asked for, and its absence
// as soon as the launcher has returned, without waiting for a child.
int g_ShellStarts = 0;
int g_ProcessStarts = 0;
// What the slots held before StartCounter replaced them. The wrappers must forward through these
// pointers: a call by name from here would go through the replaced slot and land in the wrapper
// again, without end.
decltype(&ShellExecuteA) g_RealShellExecute = nullptr;
decltype(&CreateProcessA) g_RealCreateProcess = nullptr;

HINSTANCE WINAPI CountingShellExecute(HWND window, LPCSTR operation, LPCSTR file, LPCSTR parameters,
                                      LPCSTR directory, INT show)
{
    // Counted before forwarding, so a start that the system refuses counts as well.
    ++g_ShellStarts;
    return g_RealShellExecute(window, operation, file, parameters, directory, show);
}

WINBOOL WINAPI CountingCreateProcess(LPCSTR application, LPSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                                     LPSECURITY_ATTRIBUTES threadAttributes, WINBOOL inheritHandles, DWORD flags,
                                     LPVOID environment, LPCSTR directory, LPSTARTUPINFOA startup,
                                     LPPROCESS_INFORMATION process)
{
    ++g_ProcessStarts;
    return g_RealCreateProcess(application, commandLine, processAttributes, threadAttributes, inheritHandles, flags,
                               environment, directory, startup, process);
}

// The import slot of dll!function in this program, or null.
void** ImportSlot(const char* dll, const char* function)
{
    // The headers give positions as offsets from the load address of the program, so each one is
    // added to base before use.
    BYTE* base = reinterpret_cast<BYTE*>(GetModuleHandleA(nullptr));
    const IMAGE_NT_HEADERS* nt =
        reinterpret_cast<const IMAGE_NT_HEADERS*>(base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (!imports.VirtualAddress)
        return nullptr;
    // A descriptor with a zero Name ends the array.
    for (auto* d = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); d->Name; ++d)
    {
        // Without OriginalFirstThunk there are no names left to search, because the loader
        // overwrites the FirstThunk array with function addresses.
        if (_stricmp(reinterpret_cast<const char*>(base + d->Name), dll) != 0 || !d->OriginalFirstThunk)
            continue;
        // Two parallel arrays: entry i of the first names the function whose address stands in
        // entry i of the second, so both pointers advance together.
        auto* name = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->OriginalFirstThunk);
        auto* slot = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk);
        for (; name->u1.AddressOfData; ++name, ++slot)
        {
            // An import by ordinal carries a number in place of a name offset, and following it as
            // an offset would read unrelated memory.
            if (IMAGE_SNAP_BY_ORDINAL(name->u1.Ordinal))
                continue;
            auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + name->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(byName->Name), function) == 0)
                return reinterpret_cast<void**>(&slot->u1.Function);
        }
    }
    return nullptr;
}

// Puts value into an import slot and returns the earlier content, which the caller needs both for
// forwarding and for restoring.
void* Swap(void** slot, void* value)
{
    // The page holding the slots may be read-only, so it is made writable for the one store and
    // then given its earlier protection again.
    DWORD protection = 0;
    VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &protection);
    void* old = *slot;
    *slot = value;
    VirtualProtect(slot, sizeof *slot, protection, &protection);
    return old;
}

// Counts starts for as long as it lives.
class StartCounter
{
public:
    // Finds both slots before replacing either. A slot that was not found stays null and is left
    // alone, which Installed() then reports.
    StartCounter()
        : m_Shell(ImportSlot("shell32.dll", "ShellExecuteA")), m_Process(ImportSlot("kernel32.dll", "CreateProcessA"))
    {
        g_ShellStarts = g_ProcessStarts = 0;
        if (m_Shell)
            g_RealShellExecute = reinterpret_cast<decltype(&ShellExecuteA)>(
                Swap(m_Shell, reinterpret_cast<void*>(&CountingShellExecute)));
        if (m_Process)
            g_RealCreateProcess = reinterpret_cast<decltype(&CreateProcessA)>(
                Swap(m_Process, reinterpret_cast<void*>(&CountingCreateProcess)));
    }
    ~StartCounter()
    {
        if (m_Shell)
            Swap(m_Shell, reinterpret_cast<void*>(g_RealShellExecute));
        if (m_Process)
            Swap(m_Process, reinterpret_cast<void*>(g_RealCreateProcess));
    }
    // The destructor of a copy would put the real functions back while the original was still
    // counting.
    StartCounter(const StartCounter&) = delete;
    StartCounter& operator=(const StartCounter&) = delete;

    bool Installed() const { return m_Shell && m_Process; }
    int Shell() const { return g_ShellStarts; }
    int Process() const { return g_ProcessStarts; }
    void Reset() { g_ShellStarts = g_ProcessStarts = 0; }

private:
    void** m_Shell;
    void** m_Process;
};

// --- the fixture -----------------------------------------------------------------

std::string Env(const char* name)
{
    char value[1024] = {};
    // The call returns the length without the terminator on success, 0 for a variable that is not
    // set, and the needed size when the buffer is too small. Unset and oversized values therefore
    // both come back as an empty string.
    DWORD n = GetEnvironmentVariableA(name, value, sizeof value);
    return n > 0 && n < sizeof value ? std::string(value, n) : std::string();
}

// Gives each test a known state: no record of a helper call, a scratch folder and a fresh start
// counter. Afterwards it removes the helper copy and restores the desktop setting.
class LauncherTest : public testing::Test
{
protected:
    void SetUp() override
    {
        char system[MAX_PATH] = {};
        GetSystemDirectoryA(system, MAX_PATH);
        m_HelperPath = std::string(system) + "\\Kestrix.dll";
        m_Cmd = std::string(system) + "\\cmd.exe";
        m_Dir = TestPaths::Scratch("Launcher");

        char saved[64] = {};
        DWORD size = sizeof saved;
        // Remembers whether the value could be read at all, so that TearDown deletes a value the
        // test introduced instead of leaving an empty one.
        m_HadSecure = RegGetValueA(HKEY_CURRENT_USER, kDesktopKey, "ScreenSaverIsSecure", RRF_RT_REG_SZ, nullptr,
                                   saved, &size) == ERROR_SUCCESS;
        m_SavedSecure = m_HadSecure ? saved : "";
        // A record left by an earlier test would look like a helper call in this one.
        for (const char* name : {"KESTRIX_FILE", "KESTRIX_PARAMETERS", "KESTRIX_USE_SHELL", "KESTRIX_RESULT"})
            SetEnvironmentVariableA(name, nullptr);
        // With a slot missing its count would stay 0, and the checks that nothing was started
        // would pass without proving anything.
        ASSERT_TRUE(m_Starts.Installed()) << "the launcher's imports are not in this program's import table";
    }

    void TearDown() override
    {
        DeleteFileA(m_HelperPath.c_str());
        if (m_HadSecure)
            SetSecure(m_SavedSecure.c_str());
        else
            RegDeleteKeyValueA(HKEY_CURRENT_USER, kDesktopKey, "ScreenSaverIsSecure");
    }

    void SetSecure(const char* value)
    {
        // The size of a REG_SZ value includes the terminating null, hence the + 1.
        ASSERT_EQ(RegSetKeyValueA(HKEY_CURRENT_USER, kDesktopKey, "ScreenSaverIsSecure", REG_SZ, value,
                                  static_cast<DWORD>(strlen(value) + 1)),
                  ERROR_SUCCESS);
    }

    void InstallHelper(const char* result)
    {
        ASSERT_TRUE(CopyFileA(KESTRIX_STANDIN_PATH, m_HelperPath.c_str(), FALSE)) << GetLastError();
        SetEnvironmentVariableA("KESTRIX_RESULT", result);
    }

    // Parameters that make cmd.exe leave a marker file of its own behind.
    std::string MarkerCommand(bool withProgramName)
    {
        // Static, so the number runs on across tests and a marker from an earlier launch cannot
        // satisfy MarkerAppears(). With the program name, the first command is: cmd.exe /c echo
        // started>"<m_Dir>\started1.txt".
        static int launches = 0;
        m_Marker = m_Dir + "\\started" + std::to_string(++launches) + ".txt";
        return std::string(withProgramName ? "cmd.exe " : "") + "/c echo started>\"" + m_Marker + "\"";
    }

    bool MarkerAppears() const
    {
        // The child writes its file some time after the launch call has returned, so this polls,
        // for about 200 x 50 ms = 10 seconds at most.
        for (int i = 0; i < 200; ++i)
        {
            if (GetFileAttributesA(m_Marker.c_str()) != INVALID_FILE_ATTRIBUTES)
                return true;
            Sleep(50);
        }
        return false;
    }

    std::string m_HelperPath, m_Cmd, m_Dir, m_Marker, m_SavedSecure;
    bool m_HadSecure = false;
    // As a member it replaces the slots before SetUp runs and restores them after TearDown.
    StartCounter m_Starts;
};
} // namespace

TEST_F(LauncherTest, StartsProgramsThroughTheShellOrAsAProcess)
{
    SetSecure("0");
    struct Case
    {
        bool useShell;
    } cases[] = {{true}, {false}};
    for (const Case& c : cases)
    {
        // CreateProcess takes the parameters as the whole command line, the
        // shell as the arguments after the program.
        std::string parameters = MarkerCommand(!c.useShell);
        // Without this the shell start of the first case would still be counted in the second,
        // which expects 0.
        m_Starts.Reset();
        EXPECT_TRUE(LaunchUrlOrProgram(m_Cmd.c_str(), parameters.c_str(), c.useShell)) << c.useShell;
        EXPECT_EQ(m_Starts.Shell(), c.useShell ? 1 : 0) << c.useShell;
        EXPECT_EQ(m_Starts.Process(), c.useShell ? 0 : 1) << c.useShell;
        EXPECT_TRUE(MarkerAppears()) << c.useShell;
    }
}

TEST_F(LauncherTest, MissingProgramsFailOnBothPaths)
{
    SetSecure("0");
    std::string missing = m_Dir + "\\no-such-program.exe";
    EXPECT_FALSE(LaunchUrlOrProgram(missing.c_str(), "", true));
    EXPECT_FALSE(LaunchUrlOrProgram(missing.c_str(), "", false));
}

TEST_F(LauncherTest, SecureDesktopHandsTheLaunchToTheHelperLibrary)
{
    SetSecure("1");
    InstallHelper("1");
    std::string parameters = MarkerCommand(true);
    EXPECT_TRUE(LaunchUrlOrProgram(m_Cmd.c_str(), parameters.c_str(), true));
    EXPECT_EQ(Env("KESTRIX_FILE"), m_Cmd);
    EXPECT_EQ(Env("KESTRIX_PARAMETERS"), parameters);
    EXPECT_EQ(Env("KESTRIX_USE_SHELL"), "1");
    // The helper did the launch: the launcher started nothing itself.
    EXPECT_EQ(m_Starts.Shell(), 0);
    EXPECT_EQ(m_Starts.Process(), 0);
    // The library is unloaded again after the call.
    EXPECT_EQ(GetModuleHandleA(m_HelperPath.c_str()), nullptr);
}

TEST_F(LauncherTest, FallsBackWhenTheHelperFailsIsMissingOrTheDesktopIsNotSecure)
{
    struct Case
    {
        const char* secure;
        const char* helperResult; // nullptr: no helper installed
        // In order: the helper is asked but reports failure, the helper is absent, the desktop is
        // not secure, and "11" shows that a value merely beginning with 1 does not count as
        // secure.
        bool helperCalled;
    } cases[] = {{"1", "0", true}, {"1", nullptr, false}, {"0", "1", false}, {"11", "1", false}};
    for (const Case& c : cases)
    {
        SetSecure(c.secure);
        // Removes the copy from the case before, since the second case needs the helper to be
        // absent.
        DeleteFileA(m_HelperPath.c_str());
        if (c.helperResult)
            InstallHelper(c.helperResult);
        // Otherwise the record from the first case would make the second look as if the helper had
        // been called.
        SetEnvironmentVariableA("KESTRIX_FILE", nullptr);
        std::string parameters = MarkerCommand(true);
        m_Starts.Reset();
        EXPECT_TRUE(LaunchUrlOrProgram(m_Cmd.c_str(), parameters.c_str(), false)) << c.secure;
        EXPECT_EQ(m_Starts.Process(), 1) << c.secure;
        EXPECT_EQ(m_Starts.Shell(), 0) << c.secure;
        EXPECT_TRUE(MarkerAppears()) << c.secure;
        EXPECT_EQ(!Env("KESTRIX_FILE").empty(), c.helperCalled) << c.secure;
    }
}
