// The font manager: a font and a cached text for the scene's on-screen
// inspector texts, and the registry of inspectable scene objects.
#pragma once
#include <vector>

#include "Engine/CachedText.h"
#include "Engine/Font.h"

class Camera;
class CObjectInformation;
class GeomObject;

class FontManager
{
public:
    // The manager, created on first use with the font of "NewFont.fnt".
    static FontManager* Instance();
    // Deletes the manager (the next Instance creates a new one).
    static void Destroy();

    Font& GetFont() { return m_Font; }
    CachedText& GetCachedText() { return m_CachedText; }

    // The inspector's registry: every inspectable object in creation order.
    void AddObjectInformation(CObjectInformation* info);
    // Removes the first occurrence; later entries move up.
    void RemoveObjectInformation(CObjectInformation* info);
    const std::vector<CObjectInformation*>& GetObjectInformationList() const { return m_Information; }

    GeomObject* GetSelectedObject() const { return m_pSelected; }
    // A null camera is ignored.
    void SetPanelCamera(Camera* camera);
    Camera* GetPanelCamera() const { return m_pPanelCamera; }
    int GetLastPickIndex() const { return m_LastPickIndex; }

private:
    FontManager();
    ~FontManager() = default;
    FontManager(const FontManager&) = delete;
    FontManager& operator=(const FontManager&) = delete;

    Font m_Font;
    CachedText m_CachedText;
    std::vector<CObjectInformation*> m_Information;
    GeomObject* m_pSelected = nullptr;
    int m_LastPickIndex = -1;
    int m_LastClickX = 0;
    int m_LastClickY = 0;
    Camera* m_pPanelCamera = nullptr;
};
