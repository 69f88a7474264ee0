// The shipped translation table, which this program carries as its resource
// 111 (ShippedTranslationTest.rc.in): the shape of the document, every text
// the scene player looks up found in every language, the settings dialog's
// texts with their given translations, and the lookups made at start-up.
#include "Engine/Utils/Translation.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>
#include <tinyxml.h>
#include <windows.h>

#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace
{
// Used for the raw document as well as for each CLanguages built here, so both sides of a
// comparison come from the same resource.
const unsigned short kTableId = 111;
// Block tags are matched exactly, and their order matters: the settings block comes first, and the
// first block is the one selected at start-up.
const char* const kSettingsBlock = "Screensaver Settings Dialog";
const char* const kPlayerBlock = "Screensaver";

// Every text the scene player passes through its application's translation,
// byte for byte as the code passes it. The on-screen ones are drawn with the
// bitmap fonts, which hold glyphs for the code-page bytes 32..126 and
// 192..255 only.
struct PlayerText
{
    // The lookup key itself. Trailing blanks, line breaks and printf conversions belong to it;
    // text already formatted would not be found.
    const char* text;
    // Set for texts whose translations must also pass the glyph check on each byte.
    bool onScreen;
};
// Each row is demanded of the player block in every declared language, so a text added here needs
// its entry in the table too.
const PlayerText kPlayerTexts[] = {
    // Error boxes; the texts that end in a blank are followed by an address.
    {"Not enough memory.", false},
    {"Not enough video memory for selected mode.", false},
    {"This screensaver will now exit.", false},
    {"Could not find any compatible Direct3D devices.\nPlease refer to ", false},
    {"No hardware-accelerated Direct3D devices were found.\nPlease refer to ", false},
    {"Could not initialize wallpaper mode. Please write us at ", false},
    {"Can't find the resource file! Please reinstall screensaver.", false},
    {"Error!", false},
    // Hot-key help and the loading screen.
    {"- Help", true},
    {"- Widescreen emulation", true},
    {"- Show FPS", true},
    {"- Mute", true},
    {"- Take a screenshot to My Pictures", true},
    {"- Open settings", true},
    {"- Start/stop video recording", true},
    {"Loading... %.1i%%", true},
    // Tray menu and balloon.
    {"Start", false},
    {"Stop", false},
    {"Restart", false},
    {"Enable sounds", false},
    {"Enable music", false},
    {"Settings...", false},
    {"Run at Windows startup", false},
    {"Exit", false},
    {"Wallpaper has been stopped.", false},
};

// --- Code pages -------------------------------------------------------------------

std::wstring ToWide(const std::string& text, UINT codepage)
{
    // MultiByteToWideChar treats a length of zero as an error, so empty text is answered before
    // the call.
    if (text.empty())
        return std::wstring();
    // Called first without a buffer to count the wide characters. As the length is passed
    // explicitly, no terminator is counted or written.
    const int length = MultiByteToWideChar(codepage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    // A failed conversion reports 0 and ends as an empty string, which callers can tell from real
    // empty text only by looking at their input.
    std::wstring wide(static_cast<size_t>(length > 0 ? length : 0), L'\0');
    if (length > 0)
        MultiByteToWideChar(codepage, 0, text.data(), static_cast<int>(text.size()), &wide[0], length);
    return wide;
}

// The UTF-8 text in a single-byte code page; false when a character has no
// byte of its own there (no default character, no best-fit look-alike).
bool InCodepage(const std::string& utf8, UINT codepage, std::string& result)
{
    result.clear();
    const std::wstring wide = ToWide(utf8, CP_UTF8);
    // An empty wide string means either empty input, which converts trivially, or UTF-8 that could
    // not be converted, which is a failure.
    if (wide.empty())
        return utf8.empty();
    // Without best-fit mapping, a character missing from the code page becomes the default
    // character and sets this flag. "Русский" in 1252 sets it, so the answer is false.
    BOOL usedDefault = FALSE;
    const int length = WideCharToMultiByte(codepage, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()),
                                           nullptr, 0, nullptr, &usedDefault);
    if (length <= 0 || usedDefault)
        return false;
    result.assign(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(codepage, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()), &result[0], length,
                        nullptr, &usedDefault);
    // The way back must give the same characters, which also catches a byte that the code page
    // maps to something else.
    return !usedDefault && ToWide(result, codepage) == wide;
}

// --- The document as written --------------------------------------------------------
// Read with the XML library alone, so that its shape is checked apart from
// what the lookups make of it.

struct Language
{
    // All three are attributes as written, in UTF-8. The code page stays text until CodepageOf
    // turns it into a number.
    std::string tag;
    std::string codepage;
    std::string name;
};

struct Entry
{
    // Tells a missing Tag from an empty one. Both give an empty tag below, but the closing entry
    // of a block has Tag="" and is valid.
    bool hasTag;
    std::string tag;
    std::vector<std::pair<std::string, std::string>> strings; // Lang, Text
};

struct Block
{
    std::string tag;
    std::vector<Entry> entries;
};

struct Document
{
    // The unparsed document, kept because parsing loses the difference between a literal line
    // break and a character reference.
    std::string bytes;
    // Empty after a successful read. Otherwise the lists stay empty and loops over them would
    // check nothing, which is why tests assert on this or on the list sizes first.
    std::string error;
    std::string firstChild;
    std::vector<Language> languages;
    std::vector<Block> blocks;

    // The Text of the language in the first entry of the tag, or null.
    const std::string* Find(const std::string& block, const std::string& tag, const std::string& language) const
    {
        // The returned pointer refers to a string inside this document and is valid only as long
        // as the document is.
        for (const Block& b : blocks)
            for (const Entry& e : b.entries)
                if (b.tag == block && e.hasTag && e.tag == tag)
                {
                    for (const auto& s : e.strings)
                        if (s.first == language)
                            return &s.second;
                    // Stops at the first entry with the tag even if it lacks the language; a later
                    // entry with the same tag is not consulted.
                    return nullptr;
                }
        return nullptr;
    }
};

std::string Attribute(const TiXmlElement* element, const char* name)
{
    // TinyXML returns null for a missing attribute, and a std::string must not be built from null.
    const char* value = element->Attribute(name);
    return value ? value : "";
}

std::string ResourceBytes(unsigned short id)
{
    // A null name stands for the executable of the running process, so the table is read from the
    // test program itself.
    HMODULE module = GetModuleHandleA(nullptr);
    HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(10)); // RT_RCDATA
    HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
    const char* bytes = loaded ? static_cast<const char*>(LockResource(loaded)) : nullptr;
    // The length comes from SizeofResource, since resource data need not end in a zero. A resource
    // that is not found gives an empty string.
    return bytes ? std::string(bytes, SizeofResource(module, found)) : std::string();
}

Document ReadDocument()
{
    Document document;
    document.bytes = ResourceBytes(kTableId);
    TiXmlDocument xml;
    // Parse reads up to a terminating zero, which c_str supplies even though the resource bytes
    // may have none.
    xml.Parse(document.bytes.c_str());
    if (xml.Error())
    {
        // Copied into the document's own string, because the XML object is gone once this function
        // returns.
        document.error = xml.ErrorDesc();
        return document;
    }
    const TiXmlElement* root = xml.FirstChildElement("Root");
    if (!root)
    {
        document.error = "no Root";
        return document;
    }
    // Skips comments and other nodes that are not elements, so a comment ahead of the languages
    // does not affect the order check.
    const TiXmlElement* first = root->FirstChildElement();
    document.firstChild = first ? first->Value() : "";
    if (const TiXmlElement* languages = root->FirstChildElement("Languages"))
        for (const TiXmlElement* l = languages->FirstChildElement("Language"); l; l = l->NextSiblingElement("Language"))
            document.languages.push_back({Attribute(l, "Tag"), Attribute(l, "Codepage"), Attribute(l, "Name")});
    for (const TiXmlElement* b = root->FirstChildElement("TextBlock"); b; b = b->NextSiblingElement("TextBlock"))
    {
        Block block{Attribute(b, "Tag"), {}};
        for (const TiXmlElement* v = b->FirstChildElement("Var"); v; v = v->NextSiblingElement("Var"))
        {
            // hasTag has to come from the raw pointer, since Attribute already turns a missing tag
            // into an empty string.
            Entry entry{v->Attribute("Tag") != nullptr, Attribute(v, "Tag"), {}};
            // Kept as a list in document order, not as a map, so that a language given twice in
            // one entry stays visible to the tests.
            for (const TiXmlElement* s = v->FirstChildElement("String"); s; s = s->NextSiblingElement("String"))
                entry.strings.emplace_back(Attribute(s, "Lang"), Attribute(s, "Text"));
            block.entries.push_back(entry);
        }
        document.blocks.push_back(block);
    }
    return document;
}

const Document& Shipped()
{
    // Parsed on the first call and shared by the tests after that. Pointers returned by Find on it
    // therefore stay valid while tests run.
    static const Document document = ReadDocument();
    return document;
}

UINT CodepageOf(const std::string& language)
{
    for (const Language& l : Shipped().languages)
        if (l.tag == language)
            return static_cast<UINT>(std::stoul(l.codepage));
    // 0 marks an undeclared language. Callers must check for it before converting, because Windows
    // takes code page 0 as the system's default ANSI page and would convert without complaint.
    return 0;
}

// The printf conversions of a text, in order.
std::vector<std::string> Conversions(const std::string& text)
{
    // Matches flags, width, precision and a closing letter or percent sign. "Loading... %.1i%%"
    // gives "%.1i" and "%%". A blank counts as a flag, so a lone percent sign followed by a blank
    // and a letter is matched as well.
    static const std::regex conversion("%[-+ #0]*[0-9]*(\\.[0-9]+)?[a-zA-Z%]");
    std::vector<std::string> found;
    for (std::sregex_iterator it(text.begin(), text.end(), conversion), end; it != end; ++it)
        found.push_back(it->str());
    return found;
}

// The attribute values of the raw document that hold a line break as a
// character rather than as a reference; an XML reader may read such a break
// as a blank.
std::vector<std::string> ValuesWithLiteralLineBreaks(const std::string& bytes)
{
    std::vector<std::string> found;
    size_t at = 0;
    while ((at = bytes.find('<', at)) != std::string::npos)
    {
        if (bytes.compare(at, 4, "<!--") == 0)
        {
            // Comments are stepped over whole, as a single apostrophe in one would otherwise pair
            // up with a quote far behind it. An unclosed comment yields npos, which also ends the
            // outer search.
            at = bytes.find("-->", at);
            continue;
        }
        // Walks one tag up to its closing bracket. A bracket inside a quoted value does not end
        // it, because each value is jumped over as a whole.
        for (++at; at < bytes.size() && bytes[at] != '>'; ++at)
        {
            if (bytes[at] != '"' && bytes[at] != '\'')
                continue;
            // Searches for the same quote character that opened the value, so the apostrophe of
            // "Can't" does not end a value in double quotes.
            const size_t end = bytes.find(bytes[at], at + 1);
            // Without a closing quote the rest cannot be divided into values; what was found so
            // far is returned.
            if (end == std::string::npos)
                return found;
            const std::string value = bytes.substr(at + 1, end - at - 1);
            if (value.find_first_of("\r\n") != std::string::npos)
                found.push_back(value);
            // Moves to the closing quote, and the loop's increment steps past it. Otherwise that
            // quote would be taken for the start of another value.
            at = end;
        }
    }
    return found;
}

// A lookup and what it wrote to the program log.
struct Lookup
{
    // Kept beside the result because a failed lookup returns the text unchanged, just as a
    // successful English one does.
    bool found;
    std::string result;
    std::string logged;
};

Lookup Translate(const CLanguages& table, const std::string& text)
{
    // Must exist before the lookup to catch its message. A new capture for each call keeps the
    // messages of different lookups apart.
    LogCapture log;
    Lookup lookup;
    lookup.found = table.Translate(text, lookup.result);
    lookup.logged = log.Text();
    return lookup;
}
} // namespace

// --- Shape ---------------------------------------------------------------------------

TEST(ShippedTranslation, DeclaresTheFourLanguagesAndTheTwoBlocksInOrder)
{
    const Document& document = Shipped();
    // Checked before the parse error, so that a missing resource is reported as such and not as
    // broken XML.
    ASSERT_FALSE(document.bytes.empty()) << "resource 111 missing";
    ASSERT_EQ(document.error, "");
    EXPECT_EQ(document.firstChild, "Languages");

    // The order is part of the check, as entries are compared by index. Names are in UTF-8, like
    // the document.
    const Language expected[] = {
        {"ru", "1251", "Русский"}, {"en", "1252", "English"}, {"de", "1252", "Deutsch"}, {"fr", "1252", "Français"}};
    ASSERT_EQ(document.languages.size(), 4u);
    CLanguages table("", kTableId);
    // Checked before the loop selects anything. English is the second language listed, so the
    // starting language is not simply the first.
    EXPECT_EQ(table.GetLanguageTag(), "en") << "the table starts in English";
    for (size_t i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(expected[i].tag);
        EXPECT_EQ(document.languages[i].tag, expected[i].tag);
        EXPECT_EQ(document.languages[i].codepage, expected[i].codepage);
        EXPECT_EQ(document.languages[i].name, expected[i].name);
        ASSERT_TRUE(table.SelectLanguage(expected[i].tag));
        EXPECT_EQ(table.GetCodepage(), std::stoul(expected[i].codepage));
        // The name comes back as the document's UTF-8 bytes, unlike Translate, whose result is in
        // the language's code page.
        EXPECT_EQ(table.GetLanguageName(), expected[i].name);
    }

    ASSERT_EQ(document.blocks.size(), 2u);
    EXPECT_EQ(document.blocks[0].tag, kSettingsBlock);
    EXPECT_EQ(document.blocks[1].tag, kPlayerBlock);
    EXPECT_TRUE(table.SelectTextBlock(kSettingsBlock));
    EXPECT_TRUE(table.SelectTextBlock(kPlayerBlock));
}

TEST(ShippedTranslation, EveryEntryHasOneExactTextPerLanguage)
{
    const Document& document = Shipped();
    ASSERT_EQ(document.error, "");
    ASSERT_EQ(document.blocks.size(), 2u);
    for (const Block& block : document.blocks)
    {
        // New for each block, because a tag must be unique only within its block; "Enable sounds",
        // for one, is in both.
        std::set<std::string> tags;
        // Must stop the test here, since taking the last entry of an empty block further down
        // would be undefined.
        ASSERT_FALSE(block.entries.empty()) << block.tag;
        for (const Entry& entry : block.entries)
        {
            SCOPED_TRACE(block.tag + ": \"" + entry.tag + "\"");
            EXPECT_TRUE(entry.hasTag);
            EXPECT_TRUE(tags.insert(entry.tag).second) << "a second entry of a tag is never reached";

            std::map<std::string, int> perLanguage;
            for (const auto& string : entry.strings)
            {
                SCOPED_TRACE(string.first);
                ++perLanguage[string.first];
                const UINT codepage = CodepageOf(string.first);
                // An ASSERT, so that the conversion below never runs with 0, which Windows would
                // take as its default code page.
                ASSERT_NE(codepage, 0u) << "a language the document does not declare";
                std::string converted;
                EXPECT_TRUE(InCodepage(string.second, codepage, converted))
                    << "\"" << string.second << "\" has characters that code page " << codepage << " lacks";
                // A translation that drops or reorders a conversion breaks the
                // formatting that follows the lookup.
                EXPECT_EQ(Conversions(string.second), Conversions(entry.tag));
                // The code appends an address to a text that ends in a blank.
                if (!entry.tag.empty() && entry.tag.back() == ' ')
                {
                    EXPECT_TRUE(!string.second.empty() && string.second.back() == ' ');
                }
                // English texts equal their tags, so an English lookup returns its key and the tag
                // can stand for the English text in the comparisons above.
                if (string.first == "en")
                {
                    EXPECT_EQ(string.second, entry.tag);
                }
            }
            // Has to come before the loop below, whose operator[] adds a zero count for each
            // missing language and would bring the size up to the expected number.
            EXPECT_EQ(perLanguage.size(), document.languages.size());
            for (const Language& language : document.languages)
            {
                // 0 means that the translation is missing, 2 or more that the language is repeated
                // within the entry.
                EXPECT_EQ(perLanguage[language.tag], 1) << language.tag;
            }
        }

        // The closing entry: an empty text stays empty and is not reported.
        const Entry& last = block.entries.back();
        EXPECT_EQ(last.tag, "") << block.tag;
        for (const auto& string : last.strings)
        {
            EXPECT_EQ(string.second, "") << block.tag << " " << string.first;
        }
    }
}

// --- Lookups ---------------------------------------------------------------------------

TEST(ShippedTranslation, StartUpSelectionFindsTheStartUpBoxTexts)
{
    // The program's own table, as the start-up boxes of both programs find
    // it: English and the first block.
    EXPECT_EQ(g_Languages.GetLanguageTag(), "en");
    // The other tests in this file select languages and blocks on tables of their own, so the
    // program-wide table still has its start-up selection here. Changing it in a test would make
    // this one depend on the order of execution.
    for (const char* text : {"Can't find the resource file! Please reinstall screensaver.", "Error!",
                             "Can't find the main file! Please reinstall screensaver.",
                             "Can't start the screensaver! Error code: %u. Please try to restart your computer.", ""})
    {
        SCOPED_TRACE(text);
        LogCapture log;
        std::string result;
        EXPECT_TRUE(g_Languages.Translate(text, result));
        EXPECT_EQ(result, text);
        // The second way to the same lookup: TranslateString returns the text directly and gives
        // no sign of success, so the empty log below has to confirm it.
        EXPECT_EQ(TranslateString(text), text);
        EXPECT_EQ(log.Text(), "");
    }
    // A text of the player's block alone is not in the start-up block.
    LogCapture log;
    EXPECT_EQ(TranslateString("Wallpaper has been stopped."), "Wallpaper has been stopped.");
    // The text falls back to itself, so only this log line shows that the lookup failed.
    EXPECT_TRUE(log.Contains("Can't translate string \"Wallpaper has been stopped.\"\n"));
}

TEST(ShippedTranslation, PlayerTextsAreFoundInEveryLanguage)
{
    const Document& document = Shipped();
    // Guards the loop below: without any declared language it would run zero times and the test
    // would pass unchecked.
    ASSERT_EQ(document.languages.size(), 4u);
    for (const Language& language : document.languages)
    {
        SCOPED_TRACE(language.tag);
        const UINT codepage = CodepageOf(language.tag);
        // Built anew for each language, so that no selection carries over from the previous round.
        CLanguages table("", kTableId);
        ASSERT_TRUE(table.SelectLanguage(language.tag));
        ASSERT_TRUE(table.SelectTextBlock(kPlayerBlock));
        for (const PlayerText& text : kPlayerTexts)
        {
            SCOPED_TRACE(text.text);
            // The document is asked first, which separates a text missing from the table from one
            // that the lookup fails to find. The pointer is dereferenced below, hence the ASSERT.
            const std::string* written = document.Find(kPlayerBlock, text.text, language.tag);
            ASSERT_NE(written, nullptr);
            const Lookup lookup = Translate(table, text.text);
            EXPECT_TRUE(lookup.found);
            EXPECT_EQ(lookup.logged, "");
            // Back from the language's code page it is the document's text.
            EXPECT_EQ(ToWide(lookup.result, codepage), ToWide(*written, CP_UTF8));
            if (text.onScreen)
            {
                // unsigned char is needed because plain char may be signed, and the bytes from 192
                // up would then be negative and fail the range check.
                for (unsigned char c : lookup.result)
                {
                    // The French "é" is 233 and passes. The typographic apostrophe, 146 in code
                    // page 1252, and the Russian "ё", 184 in 1251, have no glyph, so such
                    // characters cannot be used in on-screen translations.
                    EXPECT_TRUE((c >= 32 && c <= 126) || c >= 192) << "no glyph for byte " << unsigned(c);
                }
            }
        }

        const Lookup empty = Translate(table, "");
        EXPECT_TRUE(empty.found);
        EXPECT_EQ(empty.result, "");
        EXPECT_EQ(empty.logged, "");

        // This text exists in the settings block. With the player block selected it must not be
        // found, which shows that a lookup stays within the selected block.
        const Lookup settingsOnly = Translate(table, "Gamma control: %.2f");
        EXPECT_FALSE(settingsOnly.found);
        EXPECT_EQ(settingsOnly.result, "Gamma control: %.2f");
        EXPECT_NE(settingsOnly.logged.find("Can't translate string \"Gamma control: %.2f\"\n"), std::string::npos);
    }
}

TEST(ShippedTranslation, ComposedStartUpMessagesFindTheirEntries)
{
    const Document& document = Shipped();
    ASSERT_EQ(document.error, "");
    // Written with a character reference, read back as a line break.
    const std::string compatible = "Could not find any compatible Direct3D devices.\nPlease refer to ";
    const std::string hardware = "No hardware-accelerated Direct3D devices were found.\nPlease refer to ";
    // Finds the entry only if its tag was read with a real line feed; a break read as a blank
    // would make the tag differ from the text the code passes.
    EXPECT_NE(document.Find(kPlayerBlock, compatible, "en"), nullptr);
    EXPECT_NE(document.Find(kPlayerBlock, hardware, "en"), nullptr);
    EXPECT_EQ(ValuesWithLiteralLineBreaks(document.bytes), std::vector<std::string>());

    // As the framework builds its boxes: the translated text, the address,
    // a blank line and the translated exit notice.
    const std::string address = "https://example.test/support/";
    for (const Language& language : document.languages)
    {
        SCOPED_TRACE(language.tag);
        CLanguages table("", kTableId);
        ASSERT_TRUE(table.SelectLanguage(language.tag));
        ASSERT_TRUE(table.SelectTextBlock(kPlayerBlock));
        for (const std::string& text :
             {compatible, hardware, std::string("Could not initialize wallpaper mode. Please write us at ")})
        {
            SCOPED_TRACE(text);
            const Lookup head = Translate(table, text);
            const Lookup tail = Translate(table, "This screensaver will now exit.");
            EXPECT_TRUE(head.found && tail.found);
            // Joined so that one check covers both lookups; a message from either makes the string
            // non-empty.
            EXPECT_EQ(head.logged + tail.logged, "");
            const std::string message = head.result + address + "\n\n" + tail.result;
            // The blank before the address must be the last character of the translated text. If
            // that text has 40 characters, the match has to start at index 39. Without the closing
            // blank nothing matches and find returns npos.
            EXPECT_EQ(message.find(" " + address + "\n\n"), head.result.size() - 1) << message;
        }
    }
}

TEST(ShippedTranslation, SettingsDialogTextsGiveTheirGivenTranslations)
{
    // The literals are UTF-8. The English text is both the lookup key and the expected English
    // result.
    struct Given
    {
        const char* text;
        const char* de;
        const char* fr;
        const char* ru;
    };
    // Compared byte for byte after conversion, so spacing counts: the French texts have a blank
    // before some colons and none before others, and both forms are expected exactly as written
    // here.
    const Given given[] = {
        // Labels the dialog formats after the lookup.
        {"Gamma control: %.2f", "Gamma-Control: %.2f", "Contrôle gamma : %.2f", "Управление гаммой: %.2f"},
        {"Graphics quality: %s", "Grafikqualität: %s", "Qualité de graphique: %s", "Качество графики: %s"},
        {"Minimal", "Minimal", "Minimal", "Мин."},
        {"Low", "Niedrig", "Basse", "Низкое"},
        {"Middle", "Mittel", "Moyenne", "Среднее"},
        {"High", "Hoch", "Haute", "Высокое"},
        {"Maximal", "Maximal", "Maximal", "Макс."},
        {"Camera rocking: %.01i%%", "Kamerawackeln: %.01i%%", "Oscillation de caméra: %.01i%%",
         "Качка камеры: %.01i%%"},
        {"Sounds volume: %.01i%%", "Lautstärke: %.01i%%", "Volume du son : %.01i%%", "Уровень звуков: %.01i%%"},
        {"Music volume: %.01i%%", "Musik-Lautstärke: %.01i%%", "Volume de la musique : %.01i%%",
         "Уровень музыки: %.01i%%"},
        // Captions of the dialog's controls.
        {"Use desktop settings", "Desktop-Einstellungen nutzen", "Utiliser les paramètres du bureau",
         "Разрешение рабочего стола"},
        {"Video mode selection", "Videomodus-Auswahl", "Sélection du mode vidéo", "Выбор видео режима"},
        {"Monitor selection", "Monitor-Auswahl", "Sélection du moniteur", "Выбор монитора"},
        {"Show a blank screen on all monitors", "Leeren Bildschirm auf allen Monitoren zeigen",
         "Afficher un écran blanc sur tous les moniteurs", "Затемнить все мониторы"},
        {"Options", "Optionen", "Options", "Опции"},
        {"Exit on mouse move", "Mit Mausbewegung beenden", "Sortir sur mouvement de souris", "Выход по движению мыши"},
        {"Monitor aspect ratio:", "Monitor-Formfaktor:", "Ratio d’aspect du moniteur :", "Формат экрана монитора:"},
        {"Widescreen emulation", "Widescreen-Nachbildung", "Emulation écran large", "Эмуляция широкого экрана"},
        {"Video options", "Video-Optionen", "Options vidéo", "Видео возможности"},
        {"Antialiasing", "Anti-Aliasing", "Anticrénelage", "Сглаживание"},
        {"Antialiasing level:", "Anti-Aliasing-Stufe:", "Niveau d’anticrénelage:", "Уровень сглаживания:"},
        {"Animated Wallpaper options", "Animierte Wallpaper-Optionen", "Options Wallpaper Animés",
         "Опции Анимированных Обоев"},
        {"Run at Windows startup", "Wallpaper beim Windows-Start ausführen", "Exécuter au démarrage de Windows",
         "Запускать при старте Windows"},
        {"Sound options", "Soundoptionen", "Options du son", "Звуковые возможности"},
        {"Enable sounds", "Sounds aktivieren", "Valider les sons", "Включить звуки"},
        {"Enable music", "Musik aktivieren", "Valider la musique", "Включить музыку"},
        {"Play my music", "Meine Musik spielen", "Jouer ma musique", "Проигрывать мою музыку"},
        {"Edit Playlist...", "Playliste bearbeiten...", "Editer la liste...", "Редактировать плейлист..."},
        {"Products", "Produkte", "Produits", "Продукты"},
        {"Please take a look at our web site for more great 3D screensavers",
         "Entdecken Sie noch mehr 3D-Screensavers auf unserer Webseite",
         "Veuillez visiter notre site web pour voir plus d’économiseurs d’écran 3D",
         "Посмотреть на другие скринсейверы нашей компании"},
        {"Visit...", "Besuchen...", "Visitez...", "Посмотреть..."},
        {"OK", "OK", "OK", "OK"},
        {"Cancel", "Abbrechen", "Annuler", "Отмена"},
    };
    struct Column
    {
        const char* language;
        UINT codepage;
        // A pointer to a member of Given, which lets one loop check every language by choosing the
        // field to compare with.
        const char* Given::*text;
    };
    // The English column points at the key itself, so each English lookup is expected to return
    // its own text.
    const Column columns[] = {
        {"en", 1252, &Given::text}, {"de", 1252, &Given::de}, {"fr", 1252, &Given::fr}, {"ru", 1251, &Given::ru}};
    for (const Column& column : columns)
    {
        SCOPED_TRACE(column.language);
        CLanguages table("", kTableId);
        ASSERT_TRUE(table.SelectLanguage(column.language));
        ASSERT_TRUE(table.SelectTextBlock(kSettingsBlock));
        for (const Given& g : given)
        {
            SCOPED_TRACE(g.text);
            std::string expected;
            // Translate answers in the language's code page, so the UTF-8 literal is converted
            // before comparing. A literal with a character that the page lacks stops the test
            // here.
            ASSERT_TRUE(InCodepage(g.*column.text, column.codepage, expected));
            const Lookup lookup = Translate(table, g.text);
            EXPECT_TRUE(lookup.found);
            EXPECT_EQ(lookup.result, expected);
            EXPECT_EQ(lookup.logged, "");
        }
    }

    // The right single quotation mark of the French texts is a byte of 1252.
    CLanguages table("", kTableId);
    ASSERT_TRUE(table.SelectLanguage("fr"));
    ASSERT_TRUE(table.SelectTextBlock(kSettingsBlock));
    // The byte is added as a separate character because a hex escape takes in all hex digits after
    // it: written in one literal, the "a" of "aspect" would become part of the escape. Spelling
    // out the byte also checks the result without relying on InCodepage.
    const std::string aspectFr = std::string("Ratio d") + '\x92' + "aspect du moniteur :";
    EXPECT_EQ(Translate(table, "Monitor aspect ratio:").result, aspectFr);
}
