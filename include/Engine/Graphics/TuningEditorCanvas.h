// What the on-screen tuning editor draws with in the running program: its
// texts go into a text cache, its boxes straight to the device.
#pragma once
#include <windows.h>
#include <d3d9.h>
#include <string>

#include "Engine/Utils/TuningControl.h"

class CachedText;

class CTuningEditorCanvas : public TuningControl::CEditorCanvas
{
public:
    // A null device draws the boxes on the device manager's device.
    explicit CTuningEditorCanvas(CachedText& text, IDirect3DDevice9* device = nullptr) : m_Text(text), m_pDevice(device)
    {
    }

    int AddText(const std::string& text, float x, float y, const TuningControl::EditorColour& colour,
                float scale) override;
    void DrawRect(int left, int top, int right, int bottom, const TuningControl::EditorColour& colour) override;
    // 0 while the text cache has no font.
    int GetLineHeight() const override;

private:
    CachedText& m_Text;
    IDirect3DDevice9* m_pDevice;
};
