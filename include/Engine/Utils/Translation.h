// The translation table: every text shown to the user is looked up by its
// English text and comes back in the current language's code page.
#pragma once
#include <windows.h>

#include <list>
#include <memory>
#include <string>
#include <vector>

class TiXmlDocument;
class TiXmlElement;

class CLanguages
{
public:
    // Loads the table at once (from the file when it exists, else from the
    // program's RCDATA resource) and selects "en".
    CLanguages(const char* fileName, unsigned short resourceId);
    ~CLanguages();
    CLanguages(const CLanguages&) = delete;
    CLanguages& operator=(const CLanguages&) = delete;

    void Load(const char* fileName, unsigned short resourceId);

    bool SelectLanguage(const std::string& tag);
    bool SelectTextBlock(const std::string& tag);
    std::string GetLanguageTag() const;
    std::string GetLanguageName() const;
    unsigned GetCodepage() const;

    // The result is the translation in the current code page (true), or the
    // text itself (false).
    bool Translate(const std::string& text, std::string& result) const;
    // Translates the caption of the window and of its direct children.
    void TranslateWindow(HWND window) const;
    // Lookups by the UTF-8 tag as written in the table; "translate me!" when missing.
    std::wstring TranslateWide(const std::string& tag) const;
    std::string TranslateToCodepage(const std::string& tag) const;

private:
    std::list<std::unique_ptr<TiXmlDocument>> m_Documents;
    std::vector<TiXmlElement*> m_Languages;
    std::vector<TiXmlElement*> m_TextBlocks;
    TiXmlElement* m_CurrentLanguage = nullptr;
    TiXmlElement* m_CurrentTextBlock = nullptr;
};

// The program's table, built before the entry point (see Globals.cpp).
extern CLanguages g_Languages;
// The RCDATA id of the table: 111 in the scene player. A program whose table
// sits elsewhere defines its own (the settings program uses 11).
extern const unsigned short g_LanguagesResourceId;

// The translation through g_Languages, or the text unchanged.
std::string TranslateString(const std::string& text);

// Conversions; the results are as long as the text needs.
std::string AnsiToUtf8(const std::string& text);
std::string Utf8ToCodepage(const std::string& text, unsigned codepage);
