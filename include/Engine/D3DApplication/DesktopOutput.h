// The wallpaper mode's output to the desktop: how the render window sits on
// the desktop (a child of the desktop's window, layered or not), and the
// render-to-desktop output with its textures, shader and the keeper of the
// user's desktop settings. The application makes the objects and hands them
// over; this part releases them: a replaced one when its successor comes,
// the textures and shader in ReleaseTargets (while the device is still
// there), and whatever is left when the part ends.
#pragma once
#include <windows.h>
#include <d3d9.h>

#include <memory>

class CManagedTexture;
class WallpaperSettings;

class DesktopOutput
{
public:
    DesktopOutput();
    ~DesktopOutput();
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
    // The keeper of the user's desktop settings with the current renderer.
    // Setting one deletes the one held before.
    WallpaperSettings* GetRenderer() const { return m_pDesktopRenderer.get(); }
    void SetRenderer(std::unique_ptr<WallpaperSettings> renderer);
    // The scene's target, the system-memory copy and the YUV target with its
    // shader. Each setter takes the object (for the interfaces, the caller's
    // reference) and releases the one held before.
    CManagedTexture* GetTexture() const { return m_pDesktopTexture.get(); }
    void SetTexture(std::unique_ptr<CManagedTexture> texture);
    IDirect3DTexture9* GetLockableTexture() const { return m_pDesktopLockableTexture; }
    void SetLockableTexture(IDirect3DTexture9* texture);
    CManagedTexture* GetYuvTexture() const { return m_pDesktopYuvTexture.get(); }
    void SetYuvTexture(std::unique_ptr<CManagedTexture> texture);
    IDirect3DPixelShader9* GetYuvShader() const { return m_pDesktopYuvShader; }
    void SetYuvShader(IDirect3DPixelShader9* shader);
    // Lets go of the three textures and the shader; the renderer stays, since
    // it still puts the user's desktop back after the device has gone.
    void ReleaseTargets();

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
    std::unique_ptr<CManagedTexture> m_pDesktopTexture;
    std::unique_ptr<WallpaperSettings> m_pDesktopRenderer;
    HWND m_hDesktopParent = nullptr;
    bool m_bDesktopErrorReported = false;
    IDirect3DTexture9* m_pDesktopLockableTexture = nullptr;
    std::unique_ptr<CManagedTexture> m_pDesktopYuvTexture;
    IDirect3DPixelShader9* m_pDesktopYuvShader = nullptr;
    bool m_bDesktopColorKeyApplied = false;
    bool m_bDesktopFirstFrameSeen = false;
};
