// The translation table from this program's RCDATA resources (see
// TranslationTest.rc): lookups, code pages, selections, load failures and
// the translation of a real window's captions.
#include "Engine/Utils/Translation.h"

#include "Engine/Utils/Log.h"
#include "support/LogCapture.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

namespace
{
const unsigned short kTable = 111;
const unsigned short kBroken = 112;
const unsigned short kNoLanguages = 113;
const unsigned short kEmpty = 114;

// "Выход" in code page 1251, "Schließen" and "Geräusche" in 1252.
const std::string kExitRu = "\xC2\xFB\xF5\xEE\xE4";
const std::string kCloseDe = "Schlie\xDF" "en";
const std::string kSoundsDe = "Ger\xE4usche\nund Musik";

// Runs a lookup and tells what it wrote to the program log.
struct Lookup
{
    bool found;
    std::string result;
    std::string logged;
};

Lookup Translate(const CLanguages& table, const std::string& text)
{
    LogCapture log;
    Lookup lookup;
    lookup.found = table.Translate(text, lookup.result);
    lookup.logged = log.Text();
    return lookup;
}
} // namespace

TEST(Translation, ProgramTableStartsWithEnglishAndTheFirstBlock)
{
    EXPECT_EQ(g_Languages.GetLanguageTag(), "en");
    EXPECT_EQ(g_Languages.GetLanguageName(), "English");
    EXPECT_EQ(g_Languages.GetCodepage(), 1252u);
    EXPECT_EQ(TranslateString("Settings"), "Settings");
    EXPECT_EQ(TranslateString("Exit"), "Exit") << "Exit lives only in the second block";
    EXPECT_NE(g_Log.GetText().find("Can't translate string \"Exit\"\n"), std::string::npos);
}

TEST(Translation, TranslatesIntoTheCodepageOfTheLanguage)
{
    struct Case
    {
        const char* language;
        const char* block;
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {"ru", "Screensaver", "Exit", kExitRu},
        {"de", "Screensaver", "Exit", "Beenden"},
        {"de", "Screensaver Settings Dialog", "Close", kCloseDe},
        {"fr", "Screensaver Settings Dialog", "Settings", "Param\xE8tres"},
        // The last String of the language counts; character references are texts.
        {"de", "Screensaver", "Sounds\nand music", kSoundsDe},
        // The first Var of a Tag wins.
        {"de", "Screensaver Settings Dialog", "Settings", "Einstellungen"},
        // Format strings are keys as written.
        {"ru", "Screensaver Settings Dialog", "Loading... %.1i%%",
         "\xC7\xE0\xE3\xF0\xF3\xE7\xEA\xE0... %.1i%%"},
    };
    CLanguages table("", kTable);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.language) + " " + c.text);
        ASSERT_TRUE(table.SelectLanguage(c.language));
        ASSERT_TRUE(table.SelectTextBlock(c.block));
        Lookup lookup = Translate(table, c.text);
        EXPECT_TRUE(lookup.found);
        EXPECT_EQ(lookup.result, c.expected);
        EXPECT_EQ(lookup.logged, "");
    }
    EXPECT_EQ(table.GetCodepage(), 1251u);
}

TEST(Translation, TextsWithoutAnEntryComeBackUnchanged)
{
    struct Case
    {
        const char* text;
        bool logged;
    };
    const Case cases[] = {
        {"exit", true},          // letter case counts
        {"Exit ", true},         // so does a trailing blank
        {"Settings", true},      // a Tag of the other block only
        {"Only English", false}, // first Var has no String for the language
    };
    CLanguages table("", kTable);
    ASSERT_TRUE(table.SelectLanguage("ru"));
    ASSERT_TRUE(table.SelectTextBlock("Screensaver"));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        if (std::string(c.text) == "Only English")
        {
            ASSERT_TRUE(table.SelectTextBlock("Screensaver Settings Dialog"));
        }
        Lookup lookup = Translate(table, c.text);
        EXPECT_FALSE(lookup.found);
        EXPECT_EQ(lookup.result, c.text);
        EXPECT_EQ(lookup.logged.find("Can't translate string \"" + std::string(c.text) + "\"\n") !=
                      std::string::npos,
                  c.logged);
    }

    // A text far longer than any message buffer comes back whole.
    const std::string longText(10000, 'x');
    Lookup longLookup = Translate(table, longText);
    EXPECT_FALSE(longLookup.found);
    EXPECT_EQ(longLookup.result, longText);

    // The empty text meets the empty Var that ends each block: no log line.
    Lookup empty = Translate(table, "");
    EXPECT_TRUE(empty.found);
    EXPECT_EQ(empty.result, "");
    EXPECT_EQ(empty.logged, "");
}

TEST(Translation, UnknownSelectionsKeepThePreviousChoice)
{
    CLanguages table("", kTable);
    ASSERT_TRUE(table.SelectLanguage("de"));
    EXPECT_FALSE(table.SelectLanguage("it"));
    EXPECT_FALSE(table.SelectLanguage("DE"));
    EXPECT_EQ(table.GetLanguageTag(), "de");
    EXPECT_EQ(table.GetLanguageName(), "Deutsch");

    EXPECT_FALSE(table.SelectTextBlock("Nothing"));
    EXPECT_EQ(Translate(table, "Close").result, kCloseDe) << "still the first block";
}

TEST(Translation, TablesThatFailToLoadTranslateNothingAndLogNothing)
{
    for (unsigned short id : {kBroken, kNoLanguages, kEmpty, static_cast<unsigned short>(999)})
    {
        SCOPED_TRACE(id);
        CLanguages table("", id);
        EXPECT_EQ(table.GetLanguageTag(), "");
        EXPECT_EQ(table.GetCodepage(), 0u);
        EXPECT_FALSE(table.SelectLanguage("en"));
        Lookup lookup = Translate(table, "Exit");
        EXPECT_FALSE(lookup.found);
        EXPECT_EQ(lookup.result, "Exit");
        EXPECT_EQ(lookup.logged, "");
        EXPECT_EQ(table.TranslateWide("Exit"), L"translate me!");
    }
}

TEST(Translation, AnExistingFileComesBeforeTheResource)
{
    CLanguages fromFile(TestPaths::Data("Translation\\FileTable.xml").c_str(), kTable);
    EXPECT_EQ(fromFile.GetLanguageTag(), "de") << "no en in the file: its first language stays";
    EXPECT_EQ(Translate(fromFile, "Exit").result, "Ende");

    CLanguages missingFile(TestPaths::Data("Translation\\Missing.xml").c_str(), kTable);
    EXPECT_EQ(missingFile.GetLanguageTag(), "en");
    EXPECT_TRUE(missingFile.SelectLanguage("ru"));
}

TEST(Translation, WideLookupsUseTheTagAsWritten)
{
    CLanguages table("", kTable);
    ASSERT_TRUE(table.SelectLanguage("ru"));
    ASSERT_TRUE(table.SelectTextBlock("Screensaver"));
    EXPECT_EQ(table.TranslateWide("Exit"), L"\u0412\u044b\u0445\u043e\u0434");
    EXPECT_EQ(table.TranslateToCodepage("Exit"), kExitRu);
    EXPECT_EQ(table.TranslateWide("Missing"), L"translate me!");

    // A Var without the language lets the walk go on to a later Var of the same Tag.
    ASSERT_TRUE(table.SelectTextBlock("Screensaver Settings Dialog"));
    EXPECT_EQ(table.TranslateToCodepage("Only English"),
              "\xD2\xEE\xEB\xFC\xEA\xEE \xE0\xED\xE3\xEB\xE8\xE9\xF1\xEA\xE8\xE9");
    EXPECT_EQ(table.TranslateToCodepage(""), "") << "an empty translation gives an empty string";
}

TEST(Translation, ConversionsHandleCyrillicGermanAndLongTexts)
{
    const std::string cyrillicUtf8 = "\xD0\x92\xD1\x8B\xD1\x85\xD0\xBE\xD0\xB4"; // Выход
    const std::string germanUtf8 = "Schlie\xC3\x9F" "en";
    EXPECT_EQ(Utf8ToCodepage(cyrillicUtf8, 1251), kExitRu);
    EXPECT_EQ(Utf8ToCodepage(germanUtf8, 1252), kCloseDe);
    EXPECT_EQ(Utf8ToCodepage("", 1251), "");

    // Far beyond any fixed buffer: whole results.
    std::string longCyrillic;
    std::string longExpected;
    for (int i = 0; i < 3000; ++i)
    {
        longCyrillic += cyrillicUtf8;
        longExpected += kExitRu;
    }
    EXPECT_EQ(Utf8ToCodepage(longCyrillic, 1251), longExpected);
    const std::string longAscii(20000, 'a');
    EXPECT_EQ(AnsiToUtf8(longAscii), longAscii);

    // Through the system code page and back.
    if (GetACP() == 1252)
    {
        EXPECT_EQ(AnsiToUtf8(kCloseDe), germanUtf8);
    }
    else if (GetACP() == 1251)
    {
        EXPECT_EQ(AnsiToUtf8(kExitRu), cyrillicUtf8);
    }
}

// A real top-level window with child controls and one grandchild; needs the
// test run's display.
class TranslationWindowTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_Window = Create("STATIC", "Settings", WS_OVERLAPPEDWINDOW, nullptr);
        ASSERT_NE(m_Window, nullptr) << "no display for windows";
        m_Close = Create("BUTTON", "Close", WS_CHILD | WS_VISIBLE, m_Window);
        m_Unknown = Create("STATIC", "No entry here", WS_CHILD | WS_VISIBLE, m_Window);
        m_Group = Create("STATIC", "Music volume", WS_CHILD | WS_VISIBLE, m_Window);
        m_Grandchild = Create("BUTTON", "Close", WS_CHILD | WS_VISIBLE, m_Group);
        ASSERT_TRUE(m_Close && m_Unknown && m_Group && m_Grandchild);
    }
    void TearDown() override
    {
        if (m_Window)
            DestroyWindow(m_Window);
    }

    static HWND Create(const char* windowClass, const char* caption, DWORD style, HWND parent)
    {
        return CreateWindowExA(0, windowClass, caption, style, 0, 0, 200, 40, parent, nullptr,
                               GetModuleHandleA(nullptr), nullptr);
    }
    static std::string Caption(HWND handle)
    {
        char text[256] = {};
        GetWindowTextA(handle, text, sizeof(text));
        return text;
    }

    HWND m_Window = nullptr;
    HWND m_Close = nullptr;
    HWND m_Unknown = nullptr;
    HWND m_Group = nullptr;
    HWND m_Grandchild = nullptr;
};

TEST_F(TranslationWindowTest, TranslatesTheWindowAndItsDirectChildrenOnly)
{
    CLanguages table("", kTable);
    ASSERT_TRUE(table.SelectLanguage("de"));
    table.TranslateWindow(m_Window);

    EXPECT_EQ(Caption(m_Window), "Einstellungen");
    EXPECT_EQ(Caption(m_Close), kCloseDe);
    EXPECT_EQ(Caption(m_Unknown), "No entry here");
    EXPECT_EQ(Caption(m_Group), "Musiklautst\xE4rke");
    EXPECT_EQ(Caption(m_Grandchild), "Close") << "children of children are not visited";

    // A caption longer than the usual caption buffers is read whole and left alone.
    const std::string longCaption(3000, 'c');
    SetWindowTextA(m_Unknown, longCaption.c_str());
    table.TranslateWindow(m_Window);
    EXPECT_EQ(GetWindowTextLengthA(m_Unknown), 3000);
    EXPECT_EQ(Caption(m_Window), "Einstellungen");
}
