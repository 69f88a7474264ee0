// The tuning editor drawn on the device through the text cache: its boxes lie
// behind its texts, and its lines are spaced by the cache's font.
#include "Engine/Graphics/TuningEditorCanvas.h"

#include <gtest/gtest.h>
#include <vector>

#include "Engine/Graphics/CachedText.h"
#include "Engine/Graphics/DeviceManager.h"
#include "Engine/Graphics/Font.h"
#include "support/D3DTestDevice.h"
#include "support/FontTestData.h"
#include "support/ReferenceImage.h"

namespace
{
// Passes everything on and remembers the boxes, so the test knows where to look.
class BoxRecorder : public TuningControl::CEditorCanvas
{
public:
    // The wrapped canvas is held by reference, so it has to outlive the recorder.
    explicit BoxRecorder(TuningControl::CEditorCanvas& inner) : m_Inner(inner) {}
    int AddText(const std::string& text, float x, float y, const TuningControl::EditorColour& colour,
                float scale) override
    {
        return m_Inner.AddText(text, x, y, colour, scale);
    }
    void DrawRect(int left, int top, int right, int bottom, const TuningControl::EditorColour& colour) override
    {
        // Only the edges are kept, in drawing order; the colour is passed on but not recorded.
        m_Boxes.push_back({left, top, right, bottom});
        m_Inner.DrawRect(left, top, right, bottom, colour);
    }
    int GetLineHeight() const override { return m_Inner.GetLineHeight(); }

    TuningControl::CEditorCanvas& m_Inner;
    std::vector<RECT> m_Boxes;
};

TuningControl::EditorColour Colour(float r, float g, float b)
{
    TuningControl::EditorColour c;
    c.r = r;
    c.g = g;
    c.b = b;
    return c;
}

bool Inside(const RECT& box, UINT x, UINT y)
{
    // The right and bottom edges are exclusive, so a box from 4 to 10 covers the pixels 4 to 9.
    // The casts to LONG matter for a box that starts off the picture: compared as unsigned, a left
    // edge of -3 would become a huge number and no pixel would count as inside.
    return static_cast<LONG>(x) >= box.left && static_cast<LONG>(x) < box.right && static_cast<LONG>(y) >= box.top &&
           static_cast<LONG>(y) < box.bottom;
}
} // namespace

class TuningEditorCanvasTest : public DeviceTest
{
protected:
    static void SetUpTestSuite()
    {
        if (!D3DTest::Device())
            return;
        CDeviceManager::Instance()->SetDevice(D3DTest::Device());
        s_Font = new Font();
        s_Font->LoadFromFile(FontTestData::FontPath("NewFont.fnt").c_str());
    }
    static void TearDownTestSuite()
    {
        delete s_Font;
        s_Font = nullptr;
    }
    void SetUp() override
    {
        DeviceTest::SetUp();
        ASSERT_NE(s_Font->m_pTexture, nullptr);
        m_Text.SetFont(s_Font);
    }

    static Font* s_Font;
    CachedText m_Text;
};
Font* TuningEditorCanvasTest::s_Font = nullptr;

TEST_F(TuningEditorCanvasTest, LineHeightComesFromTheTextCacheFont)
{
    CTuningEditorCanvas canvas(m_Text);
    EXPECT_EQ(canvas.GetLineHeight(), s_Font->m_LineHeight);
    // Rules out a font whose height loaded as 0, with which the equality above would prove
    // nothing.
    ASSERT_GT(canvas.GetLineHeight(), 0);
    CachedText noFont;
    EXPECT_EQ(CTuningEditorCanvas(noFont).GetLineHeight(), 0);
}

TEST_F(TuningEditorCanvasTest, BoxesLieBehindTheTextsThatFillThem)
{
    TuningControl tuning;
    *tuning.GetValuePtr("Camera.Speed") = 1.5f;
    // Called only for its effect: asking for the value creates it, which gives Camera a second
    // line beside Speed.
    tuning.GetValuePtr("Camera.Count");
    *tuning.GetValuePtr("Tuning.EnableDraw") = 1.0f;
    tuning.GetRoot().SetExpanded(true);
    tuning.RestoreCursor({"Camera", "Speed"}, 0);
    tuning.OnKeyDown('I'); // details closed keep the line inside the back buffer

    TuningControl::EditorLook look;
    // White texts on a pure blue background let one channel answer each question. Blue stays near
    // 255 inside a box whether or not a text covers the pixel, while red rises only with text. A
    // half-covered edge pixel, about (128, 128, 255), counts neither as text nor as box, but it is
    // no hole either.
    look.m_Branch = look.m_Leaf = look.m_Value = look.m_Details = look.m_Path = Colour(1, 1, 1);
    look.m_Background = Colour(0, 0, 1);
    look.m_BackgroundEnabled = true;
    look.m_MarginX = 3;
    look.m_MarginY = 5;
    look.m_IndentStep = 10;
    look.m_TextScale = 0.4f;
    look.m_PosX = 4;
    look.m_PosY = 120;
    look.m_VisibleDistance = 1;

    ASSERT_EQ(m_Device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, D3DCOLOR_XRGB(0, 0, 0), 1.0f, 0), D3D_OK);
    ASSERT_EQ(m_Device->BeginScene(), D3D_OK);
    CTuningEditorCanvas canvas(m_Text);
    BoxRecorder recorder(canvas);
    tuning.DrawEditorLines(recorder, look);
    // The texts reach the back buffer here, after DrawEditorLines has drawn the boxes, and this
    // has to happen before EndScene.
    m_Text.Render();
    m_Text.Clear();
    m_Device->EndScene();

    IDirect3DSurface9* backBuffer = nullptr;
    ASSERT_EQ(m_Device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer), D3D_OK);
    const D3DTest::Image image = D3DTest::ReadRenderTarget(backBuffer);
    // GetBackBuffer added a reference. The pixels are already copied into the image, and a
    // reference left open would make a later device Reset fail.
    backBuffer->Release();
    ASSERT_EQ(image.width, 256u);

    // Header, then name box and whole-line box of each of Camera's lines.
    ASSERT_EQ(recorder.m_Boxes.size(), 1u + 1u + 2u + 2u);
    size_t textPixels = 0, boxPixels = 0, strayText = 0, holes = 0;
    for (UINT y = 0; y < image.height; ++y)
    {
        for (UINT x = 0; x < image.width; ++x)
        {
            const D3DCOLOR c = image.At(x, y);
            // D3DCOLOR is packed as ARGB, so red is in bits 16 to 23 and blue in bits 0 to 7.
            const int red = (c >> 16) & 0xFF, blue = c & 0xFF;
            bool inBox = false;
            for (const RECT& box : recorder.m_Boxes)
                inBox = inBox || Inside(box, x, y);
            if (!inBox)
            {
                // The comparison yields 0 or 1, so each stray pixel is counted once even when both
                // channels are bright.
                strayText += red > 64 || blue > 64;
                continue;
            }
            // A box is blue; a text over it turns it towards white. Black
            // would mean a box missing, blue with no white anywhere a box
            // drawn over the texts.
            holes += blue < 200;
            textPixels += red > 200;
            boxPixels += red < 20 && blue > 230;
        }
    }
    // Both minimums are needed beside the zero counts: boxes drawn over the texts would leave no
    // holes and no stray text, and only the missing text pixels would give them away.
    EXPECT_GT(textPixels, 50u);
    EXPECT_GT(boxPixels, 50u);
    EXPECT_EQ(holes, 0u);
    EXPECT_EQ(strayText, 0u) << "every text lies inside a box";
}
