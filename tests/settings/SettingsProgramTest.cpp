// The built settings program, started with its command lines: the run mode
// against a stand-in player in a folder whose path has blanks, its two error
// boxes (read and closed here), the nothing and password modes, and the
// preview painted into a window of this test.
#include <gtest/gtest.h>
#include <objbase.h>
#include <ocidl.h>
#include <olectl.h>
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace
{
const char* const kPlayerName = "Thornwick 3D Screensaver.exe";
const char* const kProgramName = "Thornwick 3D Screensaver.scr";
const char* const kProductKey = "Software\\Brindlecor\\Thornwick 3D Screensaver";
const char* const kUninstallKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Thornwick 3D Screensaver";

std::string TestFolder()
{
    char module[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, module, MAX_PATH);
    std::string folder = module;
    return folder.substr(0, folder.find_last_of('\\') + 1);
}

bool Exists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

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
    const DWORD start = GetTickCount();
    for (;;)
    {
        MSG message = {};
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
        {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        if (done())
            return true;
        if (GetTickCount() - start > milliseconds)
            return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
}

class Program
{
public:
    Program(const std::string& program, const std::string& arguments, const std::string& folder,
            const char* environment = nullptr)
    {
        std::string commandLine = "\"" + program + "\"" + (arguments.empty() ? "" : " " + arguments);
        STARTUPINFOA startup = {};
        startup.cb = sizeof(startup);
        m_Started = CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0,
                                   const_cast<char*>(environment), folder.c_str(), &startup, &m_Info) != FALSE;
    }
    ~Program()
    {
        if (!m_Started)
            return;
        TerminateProcess(m_Info.hProcess, 99);
        WaitForSingleObject(m_Info.hProcess, 10000);
        CloseHandle(m_Info.hThread);
        CloseHandle(m_Info.hProcess);
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    bool Started() const { return m_Started; }
    DWORD Id() const { return m_Info.dwProcessId; }
    bool Running() const { return m_Started && WaitForSingleObject(m_Info.hProcess, 0) == WAIT_TIMEOUT; }
    // The exit code, or ~0u when the process still runs after the wait.
    DWORD Wait(DWORD milliseconds) const
    {
        DWORD code = ~0u;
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

Box FindBox(DWORD processId)
{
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
                    if (std::string(childClass) == "Static" && childText[0])
                        reinterpret_cast<Box*>(boxContext)->text = childText;
                    return TRUE;
                },
                reinterpret_cast<LPARAM>(&s.box));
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
        m_Had = RegGetValueA(HKEY_LOCAL_MACHINE, subKey.c_str(), name, RRF_RT_REG_SZ, nullptr, value, &size) ==
                ERROR_SUCCESS;
        m_Value = value;
        RegDeleteKeyValueA(HKEY_LOCAL_MACHINE, subKey.c_str(), name);
    }
    ~AbsentValue()
    {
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
        m_Root = std::string(temp) + "Thornwick settings " + std::to_string(GetCurrentProcessId());
        CreateDirectoryA(m_Root.c_str(), nullptr);
        m_Absent.emplace_back(new AbsentValue(kProductKey, "AppPath"));
        m_Absent.emplace_back(new AbsentValue(std::string(kUninstallKey) + "_is1", "InstallLocation"));
        m_Absent.emplace_back(new AbsentValue(std::string(kUninstallKey) + " and Animated Wallpaper_is1",
                                              "InstallLocation"));
    }

    void TearDown() override
    {
        for (auto it = m_Made.rbegin(); it != m_Made.rend(); ++it)
        {
            if (!DeleteFileA(it->c_str()))
                RemoveDirectoryA(it->c_str());
        }
        RemoveDirectoryA(m_Root.c_str());
        m_Absent.clear();
    }

    // A folder with the settings program (built as given) and, when asked,
    // the stand-in player.
    std::string Folder(const std::string& name, bool withPlayer, const char* program = THORNWICK_SETTINGS_PROGRAM)
    {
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
        ASSERT_TRUE(CopyFileA(from.c_str(), to.c_str(), FALSE)) << from;
        m_Made.push_back(to);
    }

    void Made(const std::string& path) { m_Made.push_back(path); }

    std::string m_Root;
    std::vector<std::string> m_Made;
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
    HANDLE quit = CreateEventA(nullptr, TRUE, FALSE, "Thornwick test player quit");
    ASSERT_NE(quit, nullptr);

    for (bool killed : {false, true})
    {
        SCOPED_TRACE(killed ? "player killed" : "player ends");
        ResetEvent(quit);
        DeleteFileA(record.c_str());
        Program program(folder + "\\" + kProgramName, "/s", m_Root);
        ASSERT_TRUE(program.Started());
        ASSERT_TRUE(PumpUntil([&] { return Exists(record); }, 15000)) << "the player was not started";
        const std::vector<std::string> lines = ReadLines(record);
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[0], Quoted(folder + "\\" + kPlayerName)) << "the quoted path and nothing else";
        EXPECT_EQ(lines[1], folder) << "started in the folder where it was found";
        EXPECT_TRUE(program.Running()) << "waits for the player";

        if (killed)
        {
            HANDLE player = OpenProcess(PROCESS_TERMINATE, FALSE, std::stoul(lines[2]));
            ASSERT_NE(player, nullptr);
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
    ASSERT_TRUE(PumpUntil([&] { return (box = FindBox(program.Id())).window != nullptr; }, 15000));
    EXPECT_EQ(box.caption, "Error!");
    EXPECT_EQ(box.text, "Can't find the main file! Please reinstall screensaver.");
    PostMessageA(box.window, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(program.Wait(15000), 0u);
}

TEST_F(SettingsProgram, PlayerThatCannotStartShowsTheSystemErrorCode)
{
    const std::string folder = Folder("player folder", false);
    const std::string fakePlayer = folder + "\\" + kPlayerName;
    ASSERT_TRUE(CreateDirectoryA(fakePlayer.c_str(), nullptr));
    Made(fakePlayer);

    // The code the system gives for starting that folder.
    std::string commandLine = Quoted(fakePlayer);
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info = {};
    ASSERT_FALSE(CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(),
                                &startup, &info));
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

TEST_F(SettingsProgram, NothingModeEndsAtOnceWithoutThePlayer)
{
    const std::string folder = Folder("nothing", true);
    for (const char* arguments : {"/t", "/T", "-t 12"})
    {
        SCOPED_TRACE(arguments);
        Program program(folder + "\\" + kProgramName, arguments, folder);
        EXPECT_EQ(program.Wait(10000), 0u);
    }
    EXPECT_FALSE(Exists(folder + "\\player started.txt"));
}

TEST_F(SettingsProgram, PasswordModeCallsThePasswordChangeWithTheOwner)
{
    const std::string folder = Folder("password", false);
    Copy(TestFolder() + "MprStandIn.dll", folder + "\\MPR.DLL");
    const std::string record = folder + "\\password change.txt";
    Made(record);

    // The stand-in beside the program is taken for the system's library.
    std::string environment;
    for (const char* entry = GetEnvironmentStringsA(); *entry; entry += std::strlen(entry) + 1)
    {
        if (_strnicmp(entry, "WINEDLLOVERRIDES=", 17) != 0)
            environment.append(entry).push_back('\0');
    }
    environment.append("WINEDLLOVERRIDES=mpr=n;mscoree,mshtml=").push_back('\0');
    environment.push_back('\0');

    Program program(folder + "\\" + kProgramName, "/a 4711", folder, environment.c_str());
    EXPECT_EQ(program.Wait(10000), 0u);
    const std::vector<std::string> lines = ReadLines(record);
    ASSERT_EQ(lines.size(), 1u) << "PwdChangePasswordA was not called";
    EXPECT_EQ(lines[0], "SCRSAVE 4711 0 0");
}

// --- Preview -------------------------------------------------------------------------

namespace
{
const int kPreviewWidth = 152;
const int kPreviewHeight = 112;

// Pixels as 0x00RRGGBB, top row first.
struct Picture
{
    int width = 0;
    int height = 0;
    std::vector<unsigned> pixels;
    unsigned At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// Draws into a 32-bit DIB section of the given size.
template <typename Draw>
Picture Capture(int width, int height, Draw draw)
{
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HDC memory = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    draw(memory);
    GdiFlush();
    Picture picture;
    picture.width = width;
    picture.height = height;
    const unsigned* p = static_cast<const unsigned*>(bits);
    for (int i = 0; i < width * height; ++i)
        picture.pixels.push_back(p[i] & 0xFFFFFFu);
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    return picture;
}

// What the screen shows of a window's client area: the preview is another
// program's child, drawn over this program's window.
Picture ScreenOfClient(HWND window)
{
    POINT origin = {0, 0};
    ClientToScreen(window, &origin);
    return Capture(kPreviewWidth, kPreviewHeight, [&](HDC memory) {
        HDC screen = GetDC(nullptr);
        BitBlt(memory, 0, 0, kPreviewWidth, kPreviewHeight, screen, origin.x, origin.y, SRCCOPY);
        ReleaseDC(nullptr, screen);
    });
}

// The built JPEG decoded at its own size.
Picture DecodedPreview()
{
    Picture result;
    std::ifstream file(THORNWICK_PREVIEW_PICTURE, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (bytes.empty())
        return result;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    memcpy(GlobalLock(block), bytes.data(), bytes.size());
    GlobalUnlock(block);
    IStream* stream = nullptr;
    CreateStreamOnHGlobal(block, TRUE, &stream);
    IPicture* picture = nullptr;
    if (SUCCEEDED(OleLoadPicture(stream, static_cast<LONG>(bytes.size()), FALSE, IID_IPicture,
                                 reinterpret_cast<void**>(&picture))))
    {
        OLE_XSIZE_HIMETRIC width = 0;
        OLE_YSIZE_HIMETRIC height = 0;
        picture->get_Width(&width);
        picture->get_Height(&height);
        HBITMAP handle = nullptr;
        picture->get_Handle(reinterpret_cast<OLE_HANDLE*>(&handle));
        BITMAP info = {};
        GetObjectA(handle, sizeof(info), &info);
        result = Capture(info.bmWidth, info.bmHeight, [&](HDC memory) {
            HDC source = CreateCompatibleDC(nullptr);
            HGDIOBJ old = SelectObject(source, handle);
            BitBlt(memory, 0, 0, info.bmWidth, info.bmHeight, source, 0, 0, SRCCOPY);
            SelectObject(source, old);
            DeleteDC(source);
        });
        picture->Release();
    }
    stream->Release();
    return result;
}

// Box-filtered scaling of the decoded picture to the preview's size: what
// "stretched to exactly that size" looks like, made without the program's
// own drawing path.
Picture Scaled(const Picture& source, int width, int height)
{
    Picture result;
    result.width = width;
    result.height = height;
    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            const int x0 = x * source.width / width, x1 = std::max(x0 + 1, (x + 1) * source.width / width);
            const int y0 = y * source.height / height, y1 = std::max(y0 + 1, (y + 1) * source.height / height);
            unsigned sum[3] = {};
            for (int sy = y0; sy < y1; ++sy)
                for (int sx = x0; sx < x1; ++sx)
                    for (int c = 0; c < 3; ++c)
                        sum[c] += (source.At(sx, sy) >> (8 * c)) & 0xFF;
            const unsigned n = static_cast<unsigned>((x1 - x0) * (y1 - y0));
            result.pixels.push_back((sum[0] / n) | ((sum[1] / n) << 8) | ((sum[2] / n) << 16));
        }
    }
    return result;
}

Picture Cropped(const Picture& source, int width, int height)
{
    Picture result;
    result.width = width;
    result.height = height;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            result.pixels.push_back(source.At(x, y));
    return result;
}

// Mean absolute difference per channel, 0..255.
double MeanDifference(const Picture& a, const Picture& b)
{
    double sum = 0.0;
    for (size_t i = 0; i < a.pixels.size(); ++i)
        for (int c = 0; c < 3; ++c)
            sum += std::abs(static_cast<int>((a.pixels[i] >> (8 * c)) & 0xFF) -
                            static_cast<int>((b.pixels[i] >> (8 * c)) & 0xFF));
    return sum / (3.0 * a.pixels.size());
}

// A host window of this test whose client area is the preview area of
// Windows' screensaver page, kept above other windows for the screen read.
class HostWindow
{
public:
    HostWindow()
    {
        WNDCLASSA windowClass = {};
        windowClass.lpfnWndProc = &DefWindowProcA;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
        windowClass.lpszClassName = "Thornwick preview host";
        RegisterClassA(&windowClass);
        RECT rect = {0, 0, kPreviewWidth, kPreviewHeight};
        AdjustWindowRectEx(&rect, WS_POPUP | WS_VISIBLE, FALSE, WS_EX_TOPMOST);
        m_Window = CreateWindowExA(WS_EX_TOPMOST, windowClass.lpszClassName, "", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN,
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
    std::string Argument() const { return "/p " + std::to_string(HandleToULong(m_Window)); }
    HWND Child() const { return GetWindow(m_Window, GW_CHILD); }
    void Destroy()
    {
        DestroyWindow(m_Window);
        m_Window = nullptr;
    }

private:
    HWND m_Window = nullptr;
};
} // namespace

TEST_F(SettingsProgram, PreviewStretchesThePictureOverTheHostUntilTheHostGoes)
{
    const Picture decoded = DecodedPreview();
    ASSERT_GT(decoded.width, kPreviewWidth) << THORNWICK_PREVIEW_PICTURE;
    const Picture expected = Scaled(decoded, kPreviewWidth, kPreviewHeight);
    // The tolerance: Wine's stretching and the box filter differ by about
    // a pixel at edges. An unstretched picture or the background lie far
    // outside it (checked below, so the comparison can fail).
    const double tolerance = 12.0;
    ASSERT_GT(MeanDifference(expected, Cropped(decoded, kPreviewWidth, kPreviewHeight)), 2 * tolerance);

    const std::string folder = Folder("preview", false);
    HostWindow host;
    ASSERT_NE(host.Handle(), nullptr);
    Program program(folder + "\\" + kProgramName, host.Argument(), folder);
    ASSERT_TRUE(program.Started());
    ASSERT_TRUE(PumpUntil([&] { return host.Child() != nullptr; }, 15000)) << "no preview window";
    HWND child = host.Child();
    DWORD owner = 0;
    GetWindowThreadProcessId(child, &owner);
    EXPECT_EQ(owner, program.Id());

    double difference = 1e9;
    PumpUntil(
        [&] {
            difference = MeanDifference(ScreenOfClient(host.Handle()), expected);
            return difference < tolerance;
        },
        10000);
    EXPECT_LT(difference, tolerance) << "mean difference per channel";

    // A later size change of the host leaves the preview's rectangle.
    SetWindowPos(host.Handle(), nullptr, 0, 0, 300, 260, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    PumpUntil([] { return false; }, 200);
    RECT rect = {};
    GetWindowRect(child, &rect);
    EXPECT_EQ(rect.right - rect.left, kPreviewWidth);
    EXPECT_EQ(rect.bottom - rect.top, kPreviewHeight);

    host.Destroy();
    EXPECT_EQ(program.Wait(15000), 0u);
}

TEST_F(SettingsProgram, PreviewWithoutPictureShowsTheBackgroundAndEnds)
{
    const std::string folder = Folder("preview without picture", false, THORNWICK_SETTINGS_PROGRAM_NO_PREVIEW);
    HostWindow host;
    Program program(folder + "\\" + kProgramName, host.Argument(), folder);
    ASSERT_TRUE(program.Started());
    ASSERT_TRUE(PumpUntil([&] { return host.Child() != nullptr; }, 15000)) << "no preview window";

    const COLORREF background = GetSysColor(COLOR_WINDOW);
    const unsigned expected = (GetRValue(background) << 16) | (GetGValue(background) << 8) | GetBValue(background);
    size_t others = 0;
    PumpUntil(
        [&] {
            const Picture shown = ScreenOfClient(host.Handle());
            others = 0;
            for (unsigned pixel : shown.pixels)
                others += pixel != expected;
            return others == 0;
        },
        10000);
    EXPECT_EQ(others, 0u) << "pixels other than the window colour";

    host.Destroy();
    EXPECT_EQ(program.Wait(15000), 0u);
}

TEST_F(SettingsProgram, PreviewWithoutWindowEndsAtOnce)
{
    const std::string folder = Folder("preview alone", false);
    Program program(folder + "\\" + kProgramName, "/p", folder);
    EXPECT_EQ(program.Wait(10000), 0u);
}
