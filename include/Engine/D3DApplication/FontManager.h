// The font manager: a font and a cached text for the scene's on-screen
// inspector texts, and the inspector's mouse commands and panel over the
// registry of inspectable scene objects (CObjectInformation).
#pragma once
#include <vector>

#include "Engine/Graphics/CachedText.h"
#include "Engine/Graphics/Font.h"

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

    // The selection of the object registry (see CObjectInformation).
    GeomObject* GetSelectedObject() const;
    CObjectInformation* GetSelectedInformation() const;
    void SelectObject(GeomObject* object);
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

    FontManager();
    ~FontManager() = default;
    FontManager(const FontManager&) = delete;
    FontManager& operator=(const FontManager&) = delete;

    Font m_Font;
    CachedText m_CachedText;
    int m_LastPickIndex = -1;
    int m_LastClickX = 0;
    int m_LastClickY = 0;
    Camera* m_pPanelCamera = nullptr;
};
