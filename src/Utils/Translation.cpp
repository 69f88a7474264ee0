// The translation table read from the program's XML resource, and the code
// page conversions it needs.
#include "Engine/Utils/Translation.h"

#include "Engine/Utils/Log.h"

#include <tinyxml.h>

#include <cctype>
#include <cstdlib>

// --- Conversions ---------------------------------------------------------------
// Each call sizes its own buffers from the text, so long texts convert whole
// and callers on different threads share nothing.

namespace
{
// The first conversion call only measures and the second fills the string. The size is passed
// explicitly, so no terminator is counted or written. A failed measurement gives an empty string.
std::wstring ToWide(const std::string& text, unsigned codepage)
{
    // The Windows call reports a length of zero as an error, so empty text is answered here.
    if (text.empty())
        return std::wstring();
    int length = MultiByteToWideChar(codepage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (length <= 0)
        return std::wstring();
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(codepage, 0, text.data(), static_cast<int>(text.size()), &wide[0], length);
    return wide;
}

std::string FromWide(const std::wstring& wide, unsigned codepage)
{
    if (wide.empty())
        return std::string();
    // The last two arguments must stay null, because the call rejects them for UTF-8.
    int length = WideCharToMultiByte(codepage, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                     nullptr, nullptr);
    if (length <= 0)
        return std::string();
    std::string text(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(codepage, 0, wide.data(), static_cast<int>(wide.size()), &text[0], length, nullptr,
                        nullptr);
    return text;
}

// An attribute as a string, or null when the element lacks it.
const std::string* GetAttribute(const TiXmlElement* element, const char* name)
{
    // The returned pointer refers to the string inside the element, so it is good only while the
    // document lives.
    return element ? element->Attribute(std::string(name)) : nullptr;
}

bool AttributeEquals(const TiXmlElement* element, const char* name, const std::string& value)
{
    const std::string* attribute = GetAttribute(element, name);
    // A missing attribute matches nothing, not even an empty value.
    return attribute != nullptr && *attribute == value;
}
} // namespace

std::string AnsiToUtf8(const std::string& text)
{
    return FromWide(ToWide(text, CP_ACP), CP_UTF8);
}

std::string Utf8ToCodepage(const std::string& text, unsigned codepage)
{
    // Code page 0 is CP_ACP, so a language for which GetCodepage gives 0 is converted to the
    // system's ANSI page.
    return FromWide(ToWide(text, CP_UTF8), codepage);
}

// --- Table ---------------------------------------------------------------------

CLanguages::CLanguages(const char* fileName, unsigned short resourceId)
{
    // The selection searches the list that Load fills, so the order matters. Without an "en" entry
    // the language chosen by Load stays current.
    Load(fileName, resourceId);
    SelectLanguage("en");
}

CLanguages::~CLanguages() = default;

// A readable file takes precedence over the embedded resource. Both selections are cleared first,
// so an early return leaves nothing selected and Translate fails. The lists are appended to, not
// emptied.
void CLanguages::Load(const char* fileName, unsigned short resourceId)
{
    std::unique_ptr<TiXmlDocument> document(new TiXmlDocument("Languages.xml"));
    m_CurrentLanguage = nullptr;
    m_CurrentTextBlock = nullptr;

    bool fromFile = fileName && *fileName && GetFileAttributesA(fileName) != INVALID_FILE_ATTRIBUTES &&
                    document->LoadFile(fileName);
    if (!fromFile)
    {
        // A file that exists but fails to parse also ends here, and a new document drops what that
        // attempt left behind.
        document.reset(new TiXmlDocument("Languages.xml"));
        HMODULE module = GetModuleHandleA(nullptr);
        HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(resourceId), MAKEINTRESOURCEA(10)); // RT_RCDATA
        DWORD size = found ? SizeofResource(module, found) : 0;
        if (size == 0)
            return;
        HGLOBAL loaded = LoadResource(module, found);
        const char* bytes = loaded ? static_cast<const char*>(LockResource(loaded)) : nullptr;
        if (!bytes)
            return;
        // Resource data has a size but no promised terminator, while Parse reads up to a zero; the
        // copy supplies one.
        std::string text(bytes, size);
        FreeResource(loaded);
        document->Parse(text.c_str());
        if (document->Error())
            return;
    }

    TiXmlElement* root = document->FirstChildElement("Root");
    TiXmlElement* languages = root ? root->FirstChildElement("Languages") : nullptr;
    TiXmlElement* language = languages ? languages->FirstChildElement("Language") : nullptr;
    // Nothing has been added to the lists yet, so the document can be freed on return without
    // leaving pointers into it.
    if (!language)
        return;

    for (; language; language = language->NextSiblingElement("Language"))
        m_Languages.push_back(language);
    m_CurrentLanguage = m_Languages.front();
    for (TiXmlElement* block = root->FirstChildElement("TextBlock"); block;
         block = block->NextSiblingElement("TextBlock"))
        m_TextBlocks.push_back(block);
    m_CurrentTextBlock = m_TextBlocks.empty() ? nullptr : m_TextBlocks.front();
    // The lists hold bare pointers into this document, so it must be kept as long as they are.
    // Moving the unique_ptr leaves the tree at its address.
    m_Documents.push_back(std::move(document));
}

// The first entry with the tag wins, and an unknown tag leaves the current language in place.
bool CLanguages::SelectLanguage(const std::string& tag)
{
    for (TiXmlElement* language : m_Languages)
    {
        if (AttributeEquals(language, "Tag", tag))
        {
            m_CurrentLanguage = language;
            return true;
        }
    }
    return false;
}

bool CLanguages::SelectTextBlock(const std::string& tag)
{
    for (TiXmlElement* block : m_TextBlocks)
    {
        if (AttributeEquals(block, "Tag", tag))
        {
            m_CurrentTextBlock = block;
            return true;
        }
    }
    return false;
}

std::string CLanguages::GetLanguageTag() const
{
    const std::string* tag = GetAttribute(m_CurrentLanguage, "Tag");
    return tag ? *tag : std::string();
}

std::string CLanguages::GetLanguageName() const
{
    const std::string* name = GetAttribute(m_CurrentLanguage, "Name");
    return name ? *name : std::string();
}

unsigned CLanguages::GetCodepage() const
{
    const std::string* codepage = GetAttribute(m_CurrentLanguage, "Codepage");
    // The first character must be a digit: "1251" gives 1251, while "-1" or "utf8" gives 0. The
    // cast is needed because isdigit is undefined for negative char values.
    if (!codepage || codepage->empty() || !std::isdigit(static_cast<unsigned char>((*codepage)[0])))
        return 0;
    return static_cast<unsigned>(std::strtoul(codepage->c_str(), nullptr, 10));
}

// The first Var whose Tag equals the text decides, and later ones with the same tag are not tried.
// Only a text without any Var is logged; a Var lacking the language fails silently.
bool CLanguages::Translate(const std::string& text, std::string& result) const
{
    // Set before any test, so each failure hands the caller the original text.
    result = text;
    if (!m_CurrentLanguage || !m_CurrentTextBlock)
        return false;

    // The caller's text is in the ANSI code page, whereas the tags are compared as UTF-8.
    const std::string key = AnsiToUtf8(text);
    const std::string language = GetLanguageTag();
    for (const TiXmlElement* var = m_CurrentTextBlock->FirstChildElement("Var"); var;
         var = var->NextSiblingElement("Var"))
    {
        if (!AttributeEquals(var, "Tag", key))
            continue;
        // The last String of the language counts.
        const std::string* translation = nullptr;
        bool hasString = false;
        for (const TiXmlElement* string = var->FirstChildElement("String"); string;
             string = string->NextSiblingElement("String"))
        {
            if (AttributeEquals(string, "Lang", language))
            {
                hasString = true;
                // A last String without Text resets this to null, so the lookup fails even if an
                // earlier one had a text.
                translation = GetAttribute(string, "Text");
            }
        }
        if (!hasString || !translation)
            return false;
        result = Utf8ToCodepage(*translation, GetCodepage());
        return true;
    }
    LogPrintf(g_Log, "Can't translate string \"%s\"\n", text.c_str());
    return false;
}

// Handles the window and its direct children; controls nested deeper are not visited.
void CLanguages::TranslateWindow(HWND window) const
{
    auto translateCaption = [this](HWND handle) {
        int length = GetWindowTextLengthA(handle);
        // The extra character is room for the terminator and also keeps the buffer non-empty for a
        // window without a caption.
        std::string caption(static_cast<size_t>(length > 0 ? length : 0) + 1, '\0');
        int copied = GetWindowTextA(handle, &caption[0], static_cast<int>(caption.size()));
        // Drops the terminator and unused space, which would otherwise be part of the lookup key.
        caption.resize(static_cast<size_t>(copied > 0 ? copied : 0));
        std::string translated;
        if (Translate(caption, translated))
            SetWindowTextA(handle, translated.c_str());
    };
    translateCaption(window);
    for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        translateCaption(child);
}

// The tag is compared as given, so it must already be UTF-8, unlike the text passed to Translate.
// Here the first String of the language is used, and a Var without one does not end the search.
std::wstring CLanguages::TranslateWide(const std::string& tag) const
{
    if (m_CurrentLanguage && m_CurrentTextBlock)
    {
        const std::string language = GetLanguageTag();
        for (const TiXmlElement* var = m_CurrentTextBlock->FirstChildElement("Var"); var;
             var = var->NextSiblingElement("Var"))
        {
            if (!AttributeEquals(var, "Tag", tag))
                continue;
            for (const TiXmlElement* string = var->FirstChildElement("String"); string;
                 string = string->NextSiblingElement("String"))
            {
                if (AttributeEquals(string, "Lang", language))
                {
                    const std::string* text = GetAttribute(string, "Text");
                    // A String lacking Text gives an empty result, not the placeholder below.
                    return text ? ToWide(*text, CP_UTF8) : std::wstring();
                }
            }
        }
    }
    return L"translate me!";
}

std::string CLanguages::TranslateToCodepage(const std::string& tag) const
{
    std::wstring wide = TranslateWide(tag);
    if (wide.empty())
        return std::string();
    // With no current language the placeholder arrives here and is converted to code page 0.
    return FromWide(wide, GetCodepage());
}

std::string TranslateString(const std::string& text)
{
    std::string result;
    return g_Languages.Translate(text, result) ? result : text;
}
