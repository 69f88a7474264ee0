// The font manager: a font and a cached text for the scene's on-screen
// inspector texts, and the registry of inspectable scene objects.
#pragma once
#include <vector>

#include "Engine/CachedText.h"
#include "Engine/Font.h"

class Camera;
class Object;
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

    // The selected object (what the controlled camera orbits), or null.
    GeomObject* GetSelectedObject() const;
    // The registry entry of the selection, or null.
    CObjectInformation* GetSelectedInformation() const { return m_pSelected; }
    // Clears the six low debug-display bits of the previous selection, selects
    // the object (null clears the selection) and sets those bits on it.
    void SelectObject(GeomObject* object);
    // The same by registry entry.
    void SelectInformation(CObjectInformation* info);
    // Command 0 picks at viewport pixel (x, y), repeated clicks on one spot
    // cycling through the objects under it; command 1 switches the selected
    // object's visibility; other commands do nothing.
    void HandleObjectClick(int command, int x, int y);
    // Prints the selected object's information to the debug console.
    void DrawObjectPanel();
    // A null camera is ignored.
    void SetPanelCamera(Camera* camera);
    Camera* GetPanelCamera() const { return m_pPanelCamera; }
    int GetLastPickIndex() const { return m_LastPickIndex; }

private:
    void PickAt(int x, int y);
    void SwitchSelectedVisibility();
    CObjectInformation* FindInformation(const Object* object) const;

    FontManager();
    ~FontManager() = default;
    FontManager(const FontManager&) = delete;
    FontManager& operator=(const FontManager&) = delete;

    Font m_Font;
    CachedText m_CachedText;
    std::vector<CObjectInformation*> m_Information;
    CObjectInformation* m_pSelected = nullptr;
    int m_LastPickIndex = -1;
    int m_LastClickX = 0;
    int m_LastClickY = 0;
    Camera* m_pPanelCamera = nullptr;
};
