// The font manager singleton.
#include "Engine/FontManager.h"

#include <algorithm>

namespace
{
FontManager* g_FontManager = nullptr;

// Deletes the manager at process exit when nothing destroyed it earlier.
struct FontManagerCleanup
{
    ~FontManagerCleanup() { FontManager::Destroy(); }
} g_FontManagerCleanup;
} // namespace

FontManager* FontManager::Instance()
{
    if (!g_FontManager)
        g_FontManager = new FontManager();
    return g_FontManager;
}

void FontManager::Destroy()
{
    delete g_FontManager;
    g_FontManager = nullptr;
}

FontManager::FontManager()
{
    // The file only: the program resources are not searched.
    m_Font.LoadFromFile("NewFont.fnt");
    m_CachedText.SetFont(&m_Font);
}

void FontManager::AddObjectInformation(CObjectInformation* info)
{
    m_Information.push_back(info);
}

void FontManager::RemoveObjectInformation(CObjectInformation* info)
{
    auto it = std::find(m_Information.begin(), m_Information.end(), info);
    if (it != m_Information.end())
        m_Information.erase(it);
}

void FontManager::SetPanelCamera(Camera* camera)
{
    if (camera)
        m_pPanelCamera = camera;
}
