// The wallpaper mode's output to the desktop: how the render window sits on
// the desktop (a child of the desktop's window, layered or not), and the
// render-to-desktop output with its textures, shader and the keeper of the
// user's desktop settings. The application makes and releases what it holds.
#pragma once
#include <windows.h>
#include <d3d9.h>

class CManagedTexture;
class WallpaperSettings;

class DesktopOutput
{
public:
    DesktopOutput() = default;
    DesktopOutput(const DesktopOutput&) = delete;
    DesktopOutput& operator=(const DesktopOutput&) = delete;

    // --- The render window on the desktop ---
    // A child of the desktop's window (the shell's worker or program manager).
    bool IsChildWindow() const { return m_bDesktopChildWindow; }
    void SetChildWindow(bool child) { m_bDesktopChildWindow = child; }
    bool IsLayeredWindow() const { return m_bLayeredWindow; }
    void SetLayeredWindow(bool layered) { m_bLayeredWindow = layered; }
    HWND GetParentWindow() const { return m_hDesktopParent; }
    void SetParentWindow(HWND parent) { m_hDesktopParent = parent; }

    // --- The output ---
    // Frames reach the desktop (a child window, or the render-to-desktop output).
    bool IsReady() const { return m_bDesktopOutputReady; }
    void SetReady(bool ready) { m_bDesktopOutputReady = ready; }
    // The keeper of the user's desktop settings with the current renderer (owned).
    WallpaperSettings* GetRenderer() const { return m_pDesktopRenderer; }
    void SetRenderer(WallpaperSettings* renderer) { m_pDesktopRenderer = renderer; }
    // The scene's target, the system-memory copy and the YUV target with its
    // shader (owned).
    CManagedTexture* GetTexture() const { return m_pDesktopTexture; }
    void SetTexture(CManagedTexture* texture) { m_pDesktopTexture = texture; }
    IDirect3DTexture9* GetLockableTexture() const { return m_pDesktopLockableTexture; }
    void SetLockableTexture(IDirect3DTexture9* texture) { m_pDesktopLockableTexture = texture; }
    CManagedTexture* GetYuvTexture() const { return m_pDesktopYuvTexture; }
    void SetYuvTexture(CManagedTexture* texture) { m_pDesktopYuvTexture = texture; }
    IDirect3DPixelShader9* GetYuvShader() const { return m_pDesktopYuvShader; }
    void SetYuvShader(IDirect3DPixelShader9* shader) { m_pDesktopYuvShader = shader; }

    // "Wallpaper render error: " is logged once per run.
    bool IsErrorReported() const { return m_bDesktopErrorReported; }
    void SetErrorReported(bool reported) { m_bDesktopErrorReported = reported; }
    // The colour key waits for the second frame.
    bool IsColorKeyApplied() const { return m_bDesktopColorKeyApplied; }
    void SetColorKeyApplied(bool applied) { m_bDesktopColorKeyApplied = applied; }
    bool IsFirstFrameSeen() const { return m_bDesktopFirstFrameSeen; }
    void SetFirstFrameSeen(bool seen) { m_bDesktopFirstFrameSeen = seen; }

private:
    bool m_bDesktopOutputReady = false;
    bool m_bDesktopChildWindow = false;
    bool m_bLayeredWindow = false;
    CManagedTexture* m_pDesktopTexture = nullptr;
    WallpaperSettings* m_pDesktopRenderer = nullptr;
    HWND m_hDesktopParent = nullptr;
    bool m_bDesktopErrorReported = false;
    IDirect3DTexture9* m_pDesktopLockableTexture = nullptr;
    CManagedTexture* m_pDesktopYuvTexture = nullptr;
    IDirect3DPixelShader9* m_pDesktopYuvShader = nullptr;
    bool m_bDesktopColorKeyApplied = false;
    bool m_bDesktopFirstFrameSeen = false;
};
