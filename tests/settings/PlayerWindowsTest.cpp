// The search for the player's render window and the settings-reload message,
// over windows this test makes (and one that another process makes). The
// callbacks are also driven one window at a time, in a chosen order, to pin
// when the walk stops.
#include "settings/PlayerWindows.h"
#include "support/ChildProcess.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// One reload message as it arrived. Keeping the window lets a test tell delivery to the render
// window from delivery to some other window of the test.
struct Received
{
    HWND window;
    WPARAM wParam;
    LPARAM lParam;
};
// Shared by every window of the test classes, since a window procedure has no access to the
// fixture. SetUp empties it before each test.
std::vector<Received> g_Received;
UINT g_ReloadMessage = 0;

// Only the registered reload message is recorded; everything else gets default handling, so the
// windows are created and destroyed normally.
LRESULT CALLBACK RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == g_ReloadMessage)
    {
        g_Received.push_back({window, wParam, lParam});
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

void RegisterTestClass(const char* name)
{
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = &RecordingProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = name;
    RegisterClassA(&windowClass);
}

// Posted messages wait in this thread's queue until they are dispatched, so a test must call this
// before it looks at g_Received. PeekMessageA returns at once when the queue is empty, so the loop
// cannot hang when nothing was posted.
void Pump()
{
    MSG message = {};
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageA(&message);
}

class PlayerWindows : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Windows gives the same number to every caller that registers the same string, so this
        // matches the sender's message without sharing a constant.
        g_ReloadMessage = RegisterWindowMessageA("BrindlecorReloadRegInfoMessage");
        // The list view class has to be registered by the common controls library before
        // MakeShellView can create a window of it.
        INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_LISTVIEW_CLASSES};
        InitCommonControlsEx(&controls);
        RegisterTestClass("Direct3D Window");
        RegisterTestClass("SHELLDLL_DefView");
        RegisterTestClass("Thornwick test top");
    }

    void SetUp() override { g_Received.clear(); }

    void TearDown() override
    {
        // Newest first, so children go before their parents. The IsWindow check skips handles
        // already gone, such as a child destroyed along with its parent inside a test.
        for (auto it = m_Windows.rbegin(); it != m_Windows.rend(); ++it)
        {
            if (IsWindow(*it))
                DestroyWindow(*it);
        }
        Pump();
    }

    // Hidden windows: the walk sees them all the same.
    HWND Make(const char* className, HWND parent = nullptr)
    {
        // Without a parent the window is a popup and therefore top-level, which is what a walk
        // over the top windows and a broadcast reach.
        HWND window = CreateWindowExA(0, className, "", parent ? WS_CHILD : WS_POPUP, 0, 0, 50, 50, parent, nullptr,
                                      GetModuleHandleA(nullptr), nullptr);
        EXPECT_NE(window, nullptr) << className;
        m_Windows.push_back(window);
        return window;
    }

    // A desktop-like window: a shell view holding the icon list.
    HWND MakeShellView(HWND parent, HWND* iconList)
    {
        HWND view = Make("SHELLDLL_DefView", parent);
        *iconList = Make(WC_LISTVIEWA, view);
        return view;
    }

    // Puts the children in this sibling order (the order of the walk).
    static void Order(const std::vector<HWND>& children)
    {
        // Each child in turn goes below all the others, so the last one listed ends lowest: for
        // {a, b, c} the order from the top is a, b, c.
        for (HWND child : children)
            SetWindowPos(child, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        for (size_t i = 1; i < children.size(); ++i)
            ASSERT_EQ(GetWindow(children[i - 1], GW_HWNDNEXT), children[i]);
    }

    std::vector<HWND> m_Windows;
};

// Owns the three handles a walk fills in. Search() hands out pointers to these members, so the
// object must stay in place for as long as the returned search is used.
struct Results
{
    HWND shellView = nullptr;
    HWND iconList = nullptr;
    HWND renderWindow = nullptr;
    PlayerWindowSearch Search() { return {&shellView, &iconList, &renderWindow}; }
};
} // namespace

TEST_F(PlayerWindows, TopLevelRenderWindowStopsTheWalkOnlyOnceTheIconsAreKnown)
{
    HWND render = Make("Direct3D Window");
    Results results;
    PlayerWindowSearch search = results.Search();
    // TRUE tells the enumeration to go on, FALSE ends it. Here the shell view and the icon list
    // are still null, so finding the render window is not enough to stop.
    EXPECT_EQ(EnumTopWindowProc(render, reinterpret_cast<LPARAM>(&search)), TRUE);
    EXPECT_EQ(results.renderWindow, render);

    HWND other = Make("Direct3D Window");
    EXPECT_EQ(EnumTopWindowProc(other, reinterpret_cast<LPARAM>(&search)), TRUE);
    EXPECT_EQ(results.renderWindow, other) << "a later match replaces an earlier one";

    HWND desktop = Make("Thornwick test top");
    HWND iconList = nullptr;
    HWND view = MakeShellView(desktop, &iconList);
    // The desktop window matches nothing itself; its children supply the shell view and the icon
    // list. The render window found earlier stays in place and completes the set.
    EXPECT_EQ(EnumTopWindowProc(desktop, reinterpret_cast<LPARAM>(&search)), FALSE) << "all three are known";
    EXPECT_EQ(results.shellView, view);
    EXPECT_EQ(results.iconList, iconList);
    EXPECT_EQ(results.renderWindow, other);

    // The same windows in the opposite order: now the render window is the last piece, and it is
    // the one that ends the walk.
    Results iconsFirst;
    PlayerWindowSearch second = iconsFirst.Search();
    EXPECT_EQ(EnumTopWindowProc(desktop, reinterpret_cast<LPARAM>(&second)), TRUE) << "no render window yet";
    EXPECT_EQ(EnumTopWindowProc(render, reinterpret_cast<LPARAM>(&second)), FALSE);
    EXPECT_EQ(iconsFirst.renderWindow, render);
}

TEST_F(PlayerWindows, ChildWalkStopsAtTheFirstRenderWindowOnceTheIconListIsKnown)
{
    struct Case
    {
        const char* name;
        std::vector<int> order; // 0: the shell view, 1 and 2: render windows
        int expectedRender;
        bool iconsFound;
    };
    // A render window replaces the one before it until the set is complete. With {1, 2, 0}, window
    // 2 replaces 1 and the icons then end the walk, leaving 2. With {1, 0, 2}, the icons complete
    // the set right after window 1, so 2 is never visited.
    const Case cases[] = {
        {"icons, then two render windows", {0, 1, 2}, 1, true},
        {"two render windows, no icons", {1, 2}, 2, false},
        {"render window, icons, render window", {1, 0, 2}, 1, true},
        {"two render windows, then icons", {1, 2, 0}, 2, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        HWND top = Make("Thornwick test top");
        HWND iconList = nullptr;
        std::vector<HWND> children;
        HWND made[3] = {};
        for (int which : c.order)
        {
            // Stored by its number in the case, not by its position, so made[c.expectedRender]
            // names the right window whatever the order.
            made[which] = which == 0 ? MakeShellView(top, &iconList) : Make("Direct3D Window", top);
            children.push_back(made[which]);
        }
        Order(children);

        Results results;
        PlayerWindowSearch search = results.Search();
        // The top window's callback passes on how the walk over its children ended: FALSE once all
        // three are found, TRUE when the icons are missing.
        EXPECT_EQ(EnumTopWindowProc(top, reinterpret_cast<LPARAM>(&search)), c.iconsFound ? FALSE : TRUE);
        EXPECT_EQ(results.renderWindow, made[c.expectedRender]);
        EXPECT_EQ(results.iconList, c.iconsFound ? iconList : nullptr);
        EXPECT_EQ(results.shellView, c.iconsFound ? made[0] : nullptr);
    }
}

TEST_F(PlayerWindows, IconListCountsOnlyInsideAShellView)
{
    HWND top = Make("Thornwick test top");
    HWND list = Make(WC_LISTVIEWA, top);
    HWND render = Make("Direct3D Window", top);
    Order({list, render});
    Results results;
    PlayerWindowSearch search = results.Search();
    // This list view sits directly under an ordinary window, so it is passed over. The render
    // window after it therefore still leaves the set incomplete and returns TRUE.
    EXPECT_EQ(EnumChildWindowProc(list, reinterpret_cast<LPARAM>(&search)), TRUE);
    EXPECT_EQ(results.iconList, nullptr);
    EXPECT_EQ(EnumChildWindowProc(render, reinterpret_cast<LPARAM>(&search)), TRUE);
    EXPECT_EQ(results.renderWindow, render);
    EXPECT_EQ(EnumChildWindowProc(top, reinterpret_cast<LPARAM>(&search)), TRUE) << "another class: go on";
}

TEST_F(PlayerWindows, ScreensaverWindowGetsTheMessage)
{
    // Top-level and of a recording class, so a broadcast would add a second entry to g_Received
    // and break the count below.
    HWND bystander = Make("Thornwick test top");
    HWND render = Make("Direct3D Window");
    // A value that is no real result, to show that FindPlayerWindows overwrites it, even with null
    // when there is no "Progman" window.
    HWND programManager = reinterpret_cast<HWND>(1);
    HWND shellView = nullptr;
    HWND iconList = nullptr;
    HWND renderWindow = nullptr;
    FindPlayerWindows(programManager, shellView, iconList, renderWindow);
    EXPECT_EQ(programManager, FindWindowA("Progman", nullptr));
    EXPECT_EQ(renderWindow, render);

    NotifySettingsChanged();
    Pump();
    ASSERT_EQ(g_Received.size(), 1u) << "posted to the render window alone, not broadcast";
    EXPECT_EQ(g_Received[0].window, render);
    EXPECT_EQ(g_Received[0].wParam, 0u);
    EXPECT_EQ(g_Received[0].lParam, 0);
    (void)bystander;
}

TEST_F(PlayerWindows, WallpaperWindowInsideTheDesktopGetsTheMessage)
{
    for (bool withShellView : {false, true})
    {
        SCOPED_TRACE(withShellView ? "with a shell view elsewhere" : "without a shell view");
        // SetUp runs once per test, not once per pass, so the first pass's message has to be
        // cleared here.
        g_Received.clear();
        HWND desktop = Make("Thornwick test top");
        HWND render = Make("Direct3D Window", desktop);
        if (withShellView)
        {
            HWND iconList = nullptr;
            MakeShellView(Make("Thornwick test top"), &iconList);
        }
        NotifySettingsChanged();
        Pump();
        ASSERT_EQ(g_Received.size(), 1u);
        EXPECT_EQ(g_Received[0].window, render);
        // Takes the render window with it, so the second pass cannot find the one from the first.
        DestroyWindow(desktop);
    }
}

TEST_F(PlayerWindows, WithoutRenderWindowOneBroadcastReachesTopLevelWindows)
{
    HWND listener = Make("Thornwick test top");
    // Would record a second message if the broadcast reached child windows too.
    HWND child = Make("Thornwick test top", listener);
    NotifySettingsChanged();
    Pump();
    ASSERT_EQ(g_Received.size(), 1u) << "top-level windows only, once";
    EXPECT_EQ(g_Received[0].window, listener);
    EXPECT_EQ(g_Received[0].wParam, 0u);
    EXPECT_EQ(g_Received[0].lParam, 0);
    (void)child;
}

TEST_F(PlayerWindows, RenderWindowOfAnotherProgramGetsTheMessage)
{
    std::string folder = ThisProgram();
    folder.resize(folder.find_last_of('\\') + 1);
    const std::string record = folder + "player window.txt";
    // The loop below takes the appearance of this file as the sign that the other program is
    // ready, so a leftover one would end the wait too soon.
    DeleteFileA(record.c_str());

    ChildProcess player("\"" + folder + "ScenePlayerStub.exe\" /window");
    ASSERT_TRUE(player.Started());
    // Up to 200 waits of 50 ms, about ten seconds.
    for (int i = 0; i < 200 && GetFileAttributesA(record.c_str()) == INVALID_FILE_ATTRIBUTES; ++i)
        Sleep(50);

    HWND programManager = nullptr;
    HWND shellView = nullptr;
    HWND iconList = nullptr;
    HWND renderWindow = nullptr;
    FindPlayerWindows(programManager, shellView, iconList, renderWindow);
    // Stays 0 if no render window was found, so the comparison with the player's id fails in that
    // case as well.
    DWORD owner = 0;
    GetWindowThreadProcessId(renderWindow, &owner);
    EXPECT_EQ(owner, player.Id());

    NotifySettingsChanged();
    // No Pump here: the message goes to the other process's queue, and its exit code reports what
    // arrived.
    const DWORD code = player.Wait(20000);
    EXPECT_FALSE(player.Running());
    EXPECT_EQ(code, 0u) << "2: other values than 0 and 0; 3: no message";
    DeleteFileA(record.c_str());
}
