// The wallpaper output's objects: each held once and released here, when it
// is replaced, when the targets are let go and when the output ends.
#include "Engine/D3DApplication/DesktopOutput.h"
#include "Engine/D3DApplication/WallpaperSettings.h"

#include "Engine/Graphics/ManagedTexture.h"

namespace
{
// Takes the caller's reference to the new interface and releases the one
// held before (the same interface handed again keeps one reference).
template <typename T> void Replace(T*& held, T* replacement)
{
    T* previous = held;
    held = replacement;
    if (previous)
        previous->Release();
}
} // namespace

DesktopOutput::DesktopOutput() = default;

DesktopOutput::~DesktopOutput()
{
    // The textures and shader before the renderer, as ReleaseTargets and the
    // application's end do it.
    ReleaseTargets();
    m_pDesktopRenderer.reset();
}

void DesktopOutput::SetRenderer(std::unique_ptr<WallpaperSettings> renderer)
{
    m_pDesktopRenderer = std::move(renderer);
}

void DesktopOutput::SetTexture(std::unique_ptr<CManagedTexture> texture)
{
    m_pDesktopTexture = std::move(texture);
}

void DesktopOutput::SetLockableTexture(IDirect3DTexture9* texture)
{
    Replace(m_pDesktopLockableTexture, texture);
}

void DesktopOutput::SetYuvTexture(std::unique_ptr<CManagedTexture> texture)
{
    m_pDesktopYuvTexture = std::move(texture);
}

void DesktopOutput::SetYuvShader(IDirect3DPixelShader9* shader)
{
    Replace(m_pDesktopYuvShader, shader);
}

void DesktopOutput::ReleaseTargets()
{
    m_pDesktopTexture.reset();
    m_pDesktopYuvTexture.reset();
    Replace(m_pDesktopLockableTexture, static_cast<IDirect3DTexture9*>(nullptr));
    Replace(m_pDesktopYuvShader, static_cast<IDirect3DPixelShader9*>(nullptr));
}
