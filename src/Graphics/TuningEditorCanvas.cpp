// The tuning editor's drawing over the text cache and the font's filled rectangle.
#include "Engine/Graphics/TuningEditorCanvas.h"
#include "Engine/Graphics/CachedText.h"
#include "Engine/Graphics/Font.h"

// Forwards the editor's text to the text cache and its rectangles straight to the font code,
// splitting each colour into its four channels.
int CTuningEditorCanvas::AddText(const std::string& text, float x, float y, const TuningControl::EditorColour& colour,
                                 float scale)
{
    return m_Text.AddText(text, x, y, colour.r, colour.g, colour.b, colour.a, scale);
}

void CTuningEditorCanvas::DrawRect(int left, int top, int right, int bottom, const TuningControl::EditorColour& colour)
{
    Font::DrawRect(m_pDevice, left, top, right, bottom, colour.r, colour.g, colour.b, colour.a);
}

int CTuningEditorCanvas::GetLineHeight() const
{
    // The text cache may have no font; the height is then 0, so callers must not divide by it.
    const Font* font = m_Text.GetFont();
    return font ? font->m_LineHeight : 0;
}
