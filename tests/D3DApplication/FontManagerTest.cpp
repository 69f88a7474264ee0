// The font manager: its font comes from "NewFont.fnt" in the current folder
// only, never from the program's resources.
#include "Engine/D3DApplication/FontManager.h"

#include <gtest/gtest.h>

#include "Engine/Graphics/DeviceManager.h"
#include "Engine/Scene/ObjectInfo.h"
#include "support/FontTestData.h"
#include "support/D3DTestDevice.h"
#include "support/TestPaths.h"

using namespace FontTestData;

namespace
{
// Counts the glyphs marked present rather than the slots, so a font that loaded nothing gives 0.
int PresentCount(const Font& font)
{
    int n = 0;
    for (const FontGlyph& g : font.m_Glyphs)
        n += g.Present ? 1 : 0;
    return n;
}

class FontManagerTest : public DeviceTest
{
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        // Needs m_Device, so the base set-up has to run first.
        CDeviceManager::Instance()->SetDevice(m_Device);
    }
};
} // namespace

TEST_F(FontManagerTest, ReadsNewFontFromTheCurrentFolderOnly)
{
    {
        CurrentFolder folder(FontDir());
        // Drops an instance left by an earlier test, so that the next Instance() call creates one
        // while this folder is current.
        FontManager::Destroy();
        FontManager* manager = FontManager::Instance();
        EXPECT_EQ(FontManager::Instance(), manager);
        EXPECT_EQ(manager->GetFont().m_LineHeight, ReadMetrics("NewFont").lineHeight);
        EXPECT_EQ(PresentCount(manager->GetFont()), 159);
        // A single letter's width is just its advance, so the floats can be compared exactly.
        EXPECT_EQ(manager->GetCachedText().MeasureText("A"), (float)ReadMetrics("NewFont").glyphs['A'].advance);
        EXPECT_TRUE(CObjectInformation::GetRegistry().empty());
        EXPECT_EQ(manager->GetSelectedObject(), nullptr);
        EXPECT_EQ(manager->GetPanelCamera(), nullptr);
        EXPECT_EQ(manager->GetLastPickIndex(), -1);
    }
    {
        // This program carries a NEWFONT.FNT resource; the manager must not use it.
        CurrentFolder folder(TestPaths::Scratch("FontManagerEmpty"));
        // Without this the instance from the first block would live on, and the count would be 159
        // instead of 0.
        FontManager::Destroy();
        EXPECT_EQ(PresentCount(FontManager::Instance()->GetFont()), 0);
        EXPECT_EQ(FontManager::Instance()->GetFont().m_pTexture, nullptr);
    }
    // Keeps the manager with the empty font from reaching later tests.
    FontManager::Destroy();
}
