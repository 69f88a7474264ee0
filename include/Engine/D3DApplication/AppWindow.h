// The application's render window and its geometry: the window frames go to,
// the window Direct3D takes as its focus, their rectangles, the size and
// style asked for and the title, and whether the device runs windowed.
#pragma once
#include <windows.h>

#include <string>
#include <utility>

class AppWindow
{
public:
    AppWindow() = default;
    AppWindow(const AppWindow&) = delete;
    AppWindow& operator=(const AppWindow&) = delete;

    // The window frames go to (not owned: the system destroys it).
    HWND GetRenderWindow() const { return m_hRenderWnd; }
    void SetRenderWindow(HWND wnd) { m_hRenderWnd = wnd; }
    // The window Direct3D watches for focus; in multi-head mode the main
    // monitor's window.
    HWND GetFocusWindow() const { return m_hFocusWnd; }
    void SetFocusWindow(HWND wnd) { m_hFocusWnd = wnd; }

    // Outer and client rectangles of the render window.
    RECT& Bounds() { return m_rcWindowBounds; }
    const RECT& Bounds() const { return m_rcWindowBounds; }
    RECT& ClientRect() { return m_rcWindowClient; }
    const RECT& ClientRect() const { return m_rcWindowClient; }
    // Where the render window was placed, in virtual-desktop coordinates.
    RECT& MonitorRect() { return m_rcMonitorWindow; }
    const RECT& MonitorRect() const { return m_rcMonitorWindow; }

    // Client size asked for a windowed window.
    int GetWidth() const { return m_nWindowWidth; }
    void SetWidth(int width) { m_nWindowWidth = width; }
    int GetHeight() const { return m_nWindowHeight; }
    void SetHeight(int height) { m_nWindowHeight = height; }
    DWORD GetStyle() const { return m_dwWindowStyle; }
    void SetStyle(DWORD style) { m_dwWindowStyle = style; }
    // Also the caption of the framework's message boxes; the screensaver
    // sets its own with the year notice. Valid until the next SetTitle.
    const char* GetTitle() const { return m_strWindowTitle.c_str(); }
    void SetTitle(std::string title) { m_strWindowTitle = std::move(title); }

    // The device runs in a window rather than full screen.
    BOOL IsWindowed() const { return m_bWindowedMode; }
    void SetWindowed(BOOL windowed) { m_bWindowedMode = windowed; }

private:
    HWND m_hRenderWnd = nullptr;
    HWND m_hFocusWnd = nullptr;
    RECT m_rcWindowBounds = {};
    RECT m_rcWindowClient = {};
    RECT m_rcMonitorWindow = {};
    int m_nWindowWidth = 400;
    int m_nWindowHeight = 300;
    DWORD m_dwWindowStyle = 0;
    std::string m_strWindowTitle = "D3D9 Application";
    BOOL m_bWindowedMode = FALSE;
};
