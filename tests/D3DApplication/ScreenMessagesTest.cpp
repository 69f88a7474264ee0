// The on-screen message list: waiting, fading in and out, removal, and where
// the black and the coloured copy of a message go.
#include "Engine/D3DApplication/ScreenMessages.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Engine/Graphics/CachedText.h"
#include "Engine/Graphics/DeviceManager.h"
#include "Engine/Graphics/Font.h"
#include "support/D3DTestDevice.h"
#include "support/FontTestData.h"

namespace
{
// The list follows the global clock; in testing mode that clock is set by
// hand, so every time below is exact.
class ScreenMessagesTest : public DeviceTest
{
protected:
    static void SetUpTestSuite()
    {
        SetTestingMode();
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
        GetGlobalTimer()->SetTime(0.0f);
        m_List.reset(new CScreenMessages());
        m_Text.SetFont(s_Font);
    }

    // Draws the list at that global time into a fresh batch and builds it.
    void DrawAt(float seconds)
    {
        GetGlobalTimer()->SetTime(seconds);
        m_Text.Clear();
        m_List->Draw(m_Text);
        m_Text.Render();
    }
    const CachedText::TVertex& Quad(unsigned quad) { return m_Text.GetVertices()[4 * quad]; }

    static Font* s_Font;
    std::unique_ptr<CScreenMessages> m_List;
    CachedText m_Text;
};
Font* ScreenMessagesTest::s_Font = nullptr;

TEST_F(ScreenMessagesTest, TheProcessListStartsWithItsInitialValues)
{
    CScreenMessages* list = CScreenMessages::Instance();
    EXPECT_EQ(list, CScreenMessages::Instance());
    EXPECT_EQ(list->m_fFadeInTime, 0.25f);
    EXPECT_EQ(list->m_fFadeOutTime, 0.25f);
    EXPECT_EQ(list->m_fShadowOffsetX, 0.8f);
    EXPECT_EQ(list->m_fShadowOffsetY, 0.9f);
    EXPECT_TRUE(list->m_Messages.empty());
}

TEST_F(ScreenMessagesTest, DelayedMessageWaitsFadesInStaysFadesOutAndGoes)
{
    GetGlobalTimer()->SetTime(10.0f);
    m_List->Add("H", 100.0f, 50.0f, D3DXCOLOR(1.0f, 0.5f, 0.25f, 0.8f), 1.0f, 1.0f, 2.0f);
    ASSERT_EQ(m_List->m_Messages.size(), 1u);
    EXPECT_EQ(m_List->m_Messages[0].startTime, 11.0f);
    EXPECT_EQ(m_List->m_Messages[0].currentAlpha, 0);

    struct Case
    {
        float sinceAdd;
        bool drawn;
        int alpha; // of both copies when drawn
        size_t left;
    } cases[] = {
        {0.5f, false, 0, 1},    // waiting for its delay
        {1.0f, false, 0, 1},    // elapsed exactly 0 is not shown yet
        {1.125f, true, 102, 1}, // half way into the fade-in: 0.8 x 0.5
        {1.25f, true, 204, 1},  // fully in
        {2.0f, true, 204, 1},   //
        {2.75f, true, 204, 1},  // the fade-out has not begun
        {2.875f, true, 102, 1}, // half way out
        {3.0f, false, 0, 1},    // elapsed equals the duration: neither drawn nor dropped
        {3.0625f, false, 0, 0}, // expired: dropped at this draw
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE("seconds after Add: " + std::to_string(c.sinceAdd));
        DrawAt(10.0f + c.sinceAdd);
        ASSERT_EQ(m_List->m_Messages.size(), c.left);
        EXPECT_EQ(m_Text.GetTotalCharacters(), c.drawn ? 2u : 0u);
        if (!c.drawn)
            continue;
        EXPECT_EQ(m_List->m_Messages[0].currentAlpha, c.alpha);
        ASSERT_EQ(m_Text.GetQuadCount(), 2u);
        EXPECT_EQ(Quad(0).color >> 24, static_cast<DWORD>(c.alpha)) << "black copy";
        EXPECT_EQ(Quad(1).color >> 24, static_cast<DWORD>(c.alpha)) << "coloured copy";
    }
}

TEST_F(ScreenMessagesTest, MessageShorterThanBothFadesGetsBothFactors)
{
    m_List->Add("H", 100.0f, 50.0f, D3DXCOLOR(1.0f, 1.0f, 1.0f, 1.0f), 1.0f, 0.0f, 0.375f);
    // 0.1875 s in: fade-in 0.75, and 0.1875 s before the end: fade-out 0.75.
    DrawAt(0.1875f);
    ASSERT_EQ(m_List->m_Messages.size(), 1u);
    EXPECT_EQ(m_List->m_Messages[0].currentAlpha, static_cast<int>(0.5625f * 255.0f));
}

TEST_F(ScreenMessagesTest, EmptyListAddsNothing)
{
    DrawAt(5.0f);
    EXPECT_EQ(m_Text.GetTotalCharacters(), 0u);
}

TEST_F(ScreenMessagesTest, ExpiredMessagesLeaveTheOthersInTheirOrder)
{
    const D3DXCOLOR white(1.0f, 1.0f, 1.0f, 1.0f);
    m_List->Add("A", 0.0f, 0.0f, white, 1.0f, 0.0f, 4.0f);
    m_List->Add("B", 0.0f, 0.0f, white, 1.0f, 0.0f, 1.0f);
    m_List->Add("C", 0.0f, 0.0f, white, 1.0f, 0.0f, 1.5f);
    m_List->Add("D", 0.0f, 0.0f, white, 1.0f, 0.0f, 3.0f);
    DrawAt(2.0f);
    ASSERT_EQ(m_List->m_Messages.size(), 2u);
    EXPECT_EQ(m_List->m_Messages[0].text, "A");
    EXPECT_EQ(m_List->m_Messages[1].text, "D");
}

TEST_F(ScreenMessagesTest, ShadowOffsetMovesOnlyTheColouredCopy)
{
    m_List->Add("H", 100.0f, 50.0f, D3DXCOLOR(1.0f, 0.5f, 0.0f, 1.0f), 1.0f, 0.0f, 10.0f);
    DrawAt(1.0f);
    ASSERT_EQ(m_Text.GetQuadCount(), 2u);
    const float blackX = Quad(0).x, blackY = Quad(0).y;
    EXPECT_EQ(Quad(0).color, 0xFF000000u) << "the black copy comes first";
    EXPECT_EQ(Quad(1).color, Font::PackColor(1.0f, 0.5f, 0.0f, 1.0f));
    // Default offsets (0.8, 0.9) put the coloured copy one pixel up and left.
    EXPECT_EQ(Quad(1).x, blackX - 1.0f);
    EXPECT_EQ(Quad(1).y, blackY - 1.0f);

    m_List->m_fShadowOffsetX = 5.0f;
    m_List->m_fShadowOffsetY = -7.0f;
    DrawAt(1.5f);
    ASSERT_EQ(m_Text.GetQuadCount(), 2u);
    EXPECT_EQ(Quad(0).x, blackX);
    EXPECT_EQ(Quad(0).y, blackY);
    EXPECT_EQ(Quad(1).x, blackX - 5.0f);
    EXPECT_EQ(Quad(1).y, blackY + 7.0f);
}
} // namespace
