// The effect library: which listed file a lookup chooses, when files are
// opened and parsed, the compiled-effect cache, reloads of files changed on
// disk, the observer list and the library's own lifetime.
#include "Engine/Effects/Effect.h"
#include "Engine/Effects/EffectLuaState.h"
#include "Engine/Storage/DiskStorage.h"
#include "Engine/Storage/MemoryFile.h"
#include "Engine/Utils/NamePattern.h"
#include "support/LogCapture.h"
#include "support/TestPaths.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace
{
// --- Fixture storage: named texts in listing order, counting what is read ------------

struct FixtureFile
{
    std::string name;
    std::string text;
    // False keeps the file in the listing but makes Open return null, as for a file that is there
    // and cannot be read.
    bool opens = true;
};

// Files live in a vector in the order they were added, which is also the listing order that
// decides between two fitting effects. Each entry carries its own counters, and the files handed
// out count into them, so a test can tell a listing, an open and a read apart.
class CFixtureStorage : public Storage::IStorage
{
public:
    void Add(const FixtureFile& file) { m_Files.push_back({file, 0, 0}); }
    void Add(const std::string& name, const std::string& text) { Add(FixtureFile{name, text, true}); }
    void SetListingFails() { m_ListingFails = true; }

    // Names are compared exactly here, although List ignores case. An unknown name and a file
    // marked as not opening both give null and leave the counters alone.
    Storage::IStorageFile* Open(const char* name) override
    {
        for (Entry& entry : m_Files)
        {
            if (entry.file.name == name && entry.file.opens)
            {
                ++entry.opens;
                ++m_OpenFiles;
                // The caller owns the file until it hands it to Close, which deletes it.
                return new CCountingFile(entry, m_OpenFiles);
            }
        }
        return nullptr;
    }
    void Close(Storage::IStorageFile* file) override { delete file; }
    // Appends the matching names without clearing the list and returns whether there was a match.
    // The names pointer may be null when only that answer is wanted.
    bool List(const char* pattern, std::vector<std::string>* names) override
    {
        // Counted before the failure check, so a failed listing shows up as an attempt too.
        ++m_Listings;
        if (m_ListingFails)
            return false;
        const CNamePattern match(pattern, CNamePattern::AnyCase);
        bool any = false;
        for (const Entry& entry : m_Files)
        {
            if (!match.Matches(entry.file.name))
                continue;
            any = true;
            if (names)
                names->push_back(entry.file.name);
        }
        return any;
    }

    // Whole-file reads: one for the header, one more for a full load.
    int Reads(const std::string& name) const { return Find(name).reads; }
    // Counts successful opens over the whole test and never goes down, unlike OpenFiles, which is
    // the number open at this moment.
    int Opens(const std::string& name) const { return Find(name).opens; }
    int Listings() const { return m_Listings; }
    int OpenFiles() const { return m_OpenFiles; }

private:
    struct Entry
    {
        FixtureFile file;
        int opens;
        int reads;
    };
    // An in-memory file that reports back to the storage: reads go to its entry, and its
    // destruction lowers the number of open files.
    class CCountingFile : public Storage::CMemoryFile
    {
    public:
        // The count of open files is raised by Open, not here, so a file made in another way would
        // make the count go wrong when it is destroyed.
        CCountingFile(Entry& entry, int& openFiles)
            : CMemoryFile(entry.file.text.data(), static_cast<uint32_t>(entry.file.text.size())),
              m_Entry(entry),
              m_OpenFiles(openFiles)
        {
        }
        ~CCountingFile() override { --m_OpenFiles; }
        // One call counts as one read, whatever the size asked for.
        const void* GetData(uint32_t count) override
        {
            ++m_Entry.reads;
            return CMemoryFile::GetData(count);
        }

    private:
        Entry& m_Entry;
        int& m_OpenFiles;
    };

    const Entry& Find(const std::string& name) const
    {
        // Stands in for an unknown name so that its counters read 0. It is static because the
        // function returns a reference.
        static const Entry none{};
        for (const Entry& entry : m_Files)
        {
            if (entry.file.name == name)
                return entry;
        }
        return none;
    }

    std::vector<Entry> m_Files;
    bool m_ListingFails = false;
    int m_Listings = 0;
    int m_OpenFiles = 0;
};

// An effect file with a name and a condition and nothing to draw.
std::string Header(const std::string& name, const std::vector<std::string>& textures)
{
    // Names are put in without escaping, so they must not contain XML markup characters.
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Effect>\n  <Name>" + name + "</Name>\n";
    text += "  <Condition>\n";
    for (const std::string& texture : textures)
        text += "    <Texture>" + texture + "</Texture>\n";
    // With no textures the Condition element is still written but stays empty, which matches only
    // a lookup without maps.
    return text + "  </Condition>\n</Effect>\n";
}

// Merely constructing an observer puts it on the library's list, and destroying it takes it off
// again; both go through the base class. The tests therefore need no AddObserver call for the
// normal case.
class CRecordingObserver : public EffectUpdateObserver
{
public:
    void OnEffectUpdate(const EffectWeakPtr& effect) override { m_Updates.push_back(effect); }
    // Weak pointers, so the recording does not keep an effect alive that the library has dropped.
    std::vector<EffectWeakPtr> m_Updates;
};

size_t Occurrences(const std::vector<EffectUpdateObserver*>& list, const EffectUpdateObserver* observer)
{
    return static_cast<size_t>(std::count(list.begin(), list.end(), observer));
}

// Gives a lookup without a result a readable name, so that tables can compare text and a failure
// prints something useful.
std::string ChosenFile(const Effect* effect)
{
    return effect != nullptr ? effect->GetFileName() : "(none)";
}

// Every test starts without a library and leaves none behind.
class EffectLibraryTest : public testing::Test
{
protected:
    void SetUp() override { EffectManager::DeleteInstance(); }
    // Runs while m_Storage still exists, so the library can close its files through the storage
    // that opened them.
    void TearDown() override { EffectManager::DeleteInstance(); }

    // The first call creates the library on the fixture's storage; later calls in the test return
    // that same library.
    EffectManager* Library() { return EffectManager::Instance(&m_Storage); }

    CFixtureStorage m_Storage;
};
} // namespace

// --- Selection ------------------------------------------------------------------------

TEST_F(EffectLibraryTest, ChoosesTheFirstListedFileWhoseNameAndConditionFit)
{
    // A row fits when the template matches the whole effect name and the condition names exactly
    // the given maps, in any order. With the set name "Winter" the first try is for names like
    // "Winter.BasicDiffuse", and only then the template alone. Equal counts are not enough:
    // Diffuse twice against Diffuse and Bump has two on each side, yet Bump is missing.
    struct Case
    {
        const char* what;
        // Order matters: it becomes the listing order, and the first that fits wins.
        std::vector<FixtureFile> files;
        // Empty means that SetMaterialSetName is not called at all.
        std::string setName;
        std::vector<std::string> maps;
        // A regular expression. "Basic" alone does not fit "BasicDiffuse", while "Basic.*" fits
        // both.
        const char* nameTemplate;
        const char* chosen; // file name, or "(none)"
    } cases[] = {
        {"the condition must have as many textures as there are maps, and the name must fit",
         {{"Light.xml", Header("BasicDiffuseBumpLight", {"Diffuse", "Bump", "Light"})},
          {"EnvBump.xml", Header("EnvironmentBump", {"Diffuse", "Bump"})},
          {"Omni.xml", Header("BasicDiffuseBumpOmni", {"Diffuse", "Bump"})}},
         "", {"Diffuse", "Bump"}, "Basic.*", "Omni.xml"},
        {"no maps fit only a condition without textures",
         {{"Diffuse.xml", Header("BasicDiffuse", {"Diffuse"})}, {"Empty.xml", Header("BasicEmpty", {})}},
         "", {}, "Basic.*", "Empty.xml"},
        {"no Condition element counts as no textures",
         {{"Bare.xml", "<Effect><Name>BasicBare</Name></Effect>"}}, "", {}, "Basic.*", "Bare.xml"},
        {"the order of the condition's textures does not matter",
         {{"Env.xml", Header("BasicEnvironment", {"Bump", "Environment", "Diffuse"})}},
         "", {"Diffuse", "Environment", "Bump"}, "Basic.*", "Env.xml"},
        {"case counts in condition textures",
         {{"Lower.xml", Header("BasicLower", {"diffuse"})}}, "", {"Diffuse"}, "Basic.*", "(none)"},
        {"case counts in the template",
         {{"Diffuse.xml", Header("BasicDiffuse", {"Diffuse"})}}, "", {"Diffuse"}, "basic.*", "(none)"},
        {"the listing ignores case and takes only .xml",
         {{"Diffuse.txt", Header("BasicText", {"Diffuse"})}, {"DIFFUSE.XML", Header("BasicDiffuse", {"Diffuse"})}},
         "", {"Diffuse"}, "Basic.*", "DIFFUSE.XML"},
        {"the template must match the whole name",
         {{"Diffuse.xml", Header("BasicDiffuse", {"Diffuse"})}, {"Basic.xml", Header("Basic", {"Diffuse"})}},
         "", {"Diffuse"}, "Basic", "Basic.xml"},
        {"of two that fit the first listed wins",
         {{"First.xml", Header("BasicDiffuse", {"Diffuse"})}, {"Second.xml", Header("BasicDiffuse", {"Diffuse"})}},
         "", {"Diffuse"}, "Basic.*", "First.xml"},
        {"a set-name match beats an earlier plain one",
         {{"Plain.xml", Header("BasicDiffuse", {"Diffuse"})}, {"Winter.xml", Header("Winter.BasicDiffuse", {"Diffuse"})}},
         "Winter", {"Diffuse"}, "Basic.*", "Winter.xml"},
        {"without a set name only the template is tried",
         {{"Winter.xml", Header("Winter.BasicDiffuse", {"Diffuse"})}, {"Plain.xml", Header("BasicDiffuse", {"Diffuse"})}},
         "", {"Diffuse"}, "Basic.*", "Plain.xml"},
        {"a set name falls back to the template alone",
         {{"Plain.xml", Header("BasicDiffuse", {"Diffuse"})}}, "Winter", {"Diffuse"}, "Basic.*", "Plain.xml"},
        {"a texture named twice does not stand for another map",
         {{"Twice.xml", Header("BasicTwice", {"Diffuse", "Diffuse"})}}, "", {"Diffuse", "Bump"}, "Basic.*", "(none)"},
        {"a template that is no regular expression chooses nothing",
         {{"Diffuse.xml", Header("Basic(Diffuse", {"Diffuse"})}}, "", {"Diffuse"}, "Basic(.*", "(none)"},
        {"a set name that spoils the expression chooses nothing, not even by the template alone",
         {{"Diffuse.xml", Header("BasicDiffuse", {"Diffuse"})}}, "Winter[", {"Diffuse"}, "Basic.*", "(none)"},
        {"element names of the header match in any case",
         {{"Lower.xml", "<effect><NAME>BasicLower</NAME><condition><texture>Diffuse</texture></condition></effect>"}},
         "", {"Diffuse"}, "Basic.*", "Lower.xml"},
        {"a header cut short keeps what was parsed before the cut",
         {{"Cut.xml", "<Effect><Name>BasicCut</Name><Condition><Texture>Diffuse</Texture>"}},
         "", {"Diffuse"}, "Basic.*", "Cut.xml"},
        {"a listed file that does not open is left out",
         {{"Locked.xml", "", false}, {"Empty.xml", Header("BasicEmpty", {})}}, "", {}, ".*", "Empty.xml"},
    };
    for (const Case& c : cases)
    {
        EffectManager::DeleteInstance();
        // A storage for this row only. The library is deleted at the end of the loop body, before
        // the storage goes out of scope.
        CFixtureStorage storage;
        for (const FixtureFile& file : c.files)
            storage.Add(file);
        EffectManager* library = EffectManager::Instance(&storage);
        if (!c.setName.empty())
            library->SetMaterialSetName(c.setName);

        // Compares file names because two rows give two files the same effect name, and only the
        // file tells them apart.
        EXPECT_EQ(ChosenFile(library->FindEffect(c.maps, c.nameTemplate)), c.chosen) << c.what;
        EffectManager::DeleteInstance();
    }
}

// The first lookup lists the files and reads every header, then loads only the file it chose. The
// second lookup reuses both results.
TEST_F(EffectLibraryTest, ChosenFileIsParsedOnceAndTheOtherFitNever)
{
    m_Storage.Add("First.xml", Header("BasicDiffuse", {"Diffuse"}));
    m_Storage.Add("Second.xml", Header("BasicDiffuse", {"Diffuse"}));
    Library();
    EXPECT_EQ(m_Storage.Listings(), 0) << "nothing is listed at creation";

    Effect* first = Library()->FindEffect({"Diffuse"}, "Basic.*");
    Effect* again = Library()->FindEffect({"Diffuse"}, "Basic.*");

    ASSERT_NE(first, nullptr);
    EXPECT_EQ(again, first);
    EXPECT_EQ(first->GetName(), "BasicDiffuse");
    // One open serves both reads, because the file stays open after its header was scanned.
    EXPECT_EQ(m_Storage.Opens("First.xml"), 1);
    EXPECT_EQ(m_Storage.Reads("First.xml"), 2) << "the header, then one full load";
    EXPECT_EQ(m_Storage.Reads("Second.xml"), 1) << "only its header";
    EXPECT_EQ(m_Storage.Listings(), 1);
}

TEST_F(EffectLibraryTest, FailedListingIsNotRetried)
{
    // A file that would fit is present, so the null results come from the failed listing and not
    // from an empty storage.
    m_Storage.Add("Diffuse.xml", Header("BasicDiffuse", {"Diffuse"}));
    m_Storage.SetListingFails();

    EXPECT_EQ(Library()->FindEffect({"Diffuse"}, "Basic.*"), nullptr);
    EXPECT_EQ(Library()->FindEffect({"Diffuse"}, "Basic.*"), nullptr);
    // The lookup by exact name shares the one listing attempt with the lookup by maps.
    EXPECT_EQ(Library()->FindEffectByName("BasicDiffuse"), nullptr);
    EXPECT_EQ(m_Storage.Listings(), 1);
}

TEST_F(EffectLibraryTest, SecondSetNameIsReportedOnceAndUsed)
{
    // Winter is listed first, so getting Summer.xml at the end shows that the later set name
    // decided and not the listing order.
    m_Storage.Add("Winter.xml", Header("Winter.BasicDiffuse", {"Diffuse"}));
    m_Storage.Add("Summer.xml", Header("Summer.BasicDiffuse", {"Diffuse"}));
    const std::string message =
        "EffectManager::SetMaterialSetName(): Material set name is already set. Loaded materials won't be changed.\n";
    LogCapture log;

    // The first set name must pass without a message; only replacing one is reported.
    Library()->SetMaterialSetName("Winter");
    EXPECT_EQ(log.Count(message), 0u);
    Library()->SetMaterialSetName("Summer");

    EXPECT_EQ(log.Count(message), 1u);
    EXPECT_EQ(ChosenFile(Library()->FindEffect({"Diffuse"}, "Basic.*")), "Summer.xml");
}

// The set name, a point and the wanted name are joined and tried first, then the wanted name
// alone. For "Summer" nothing is called "Summer.BasicDiffuse", so the plain effect is found.
TEST_F(EffectLibraryTest, ExactNameLookupTriesTheSetNameWithItsPointFirst)
{
    struct Case
    {
        const char* setName;
        const char* chosen;
    } cases[] = {
        {"", "Pointed.xml"}, // the point stands also without a set name
        {"Winter", "Winter.xml"},
        {"Summer", "Plain.xml"},
    };
    for (const Case& c : cases)
    {
        EffectManager::DeleteInstance();
        CFixtureStorage storage;
        storage.Add("Plain.xml", Header("BasicDiffuse", {"Diffuse"}));
        storage.Add("Winter.xml", Header("Winter.BasicDiffuse", {"Diffuse"}));
        storage.Add("Pointed.xml", Header(".BasicDiffuse", {"Diffuse"}));
        EffectManager* library = EffectManager::Instance(&storage);
        // Called for the empty name too, unlike in the selection test. The joined name is then
        // ".BasicDiffuse", which finds Pointed.xml although Plain.xml is listed earlier.
        library->SetMaterialSetName(c.setName);
        EXPECT_EQ(ChosenFile(library->FindEffectByName("BasicDiffuse")), c.chosen) << c.setName;
        EXPECT_EQ(library->FindEffectByName("Basic"), nullptr) << "names are compared whole";
        EffectManager::DeleteInstance();
    }
}

// --- Loading ----------------------------------------------------------------------------

TEST_F(EffectLibraryTest, FullLoadLogsTheReaderMessagesUnderTheFileName)
{
    // The unknown render state is the one thing wrong here. It must produce a message without
    // costing the effect its technique.
    m_Storage.Add("Noisy.xml", "<Effect><Name>BasicNoisy</Name><Condition/>"
                               "<Technique><Name>T</Name><Pass><RenderState State=\"NoSuchState\" Value=\"1\"/>"
                               "</Pass></Technique></Effect>");
    LogCapture log;

    Effect* effect = Library()->FindEffect({}, "Basic.*");

    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->GetTechniqueCount(), 1u);
    const std::string text = log.Text();
    const size_t header = text.find("Messages on load effect file Noisy.xml:\n");
    ASSERT_NE(header, std::string::npos) << text;
    // The search starts at the heading, so the error has to stand below the line that names the
    // file.
    EXPECT_NE(text.find("Error: Find: NoSuchState; expected: ", header), std::string::npos) << text;
}

// The reader keeps what the parser built and no message of its own; the
// library's load logs one line naming the file and the parser's error, for
// the entry's load and for a direct load alike.
TEST_F(EffectLibraryTest, BrokenFileLogsOneLineWithTheFileAndTheParserError)
{
    // The second Technique is still open when Effect closes. That happens on the third line of the
    // text, which is why the parser's position is expected there.
    m_Storage.Add("Broken.xml", "<Effect><Name>BasicBroken</Name><Condition/>\n"
                                "<Technique><Name>T</Name></Technique>\n<Technique></Effect>\n");
    const std::string line = "Error: effect file Broken.xml is not well-formed XML: ";
    LogCapture log;

    Effect* effect = Library()->FindEffect({}, "Basic.*");
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->GetName(), "BasicBroken");
    // At least one, because the test leaves open whether the unfinished second technique is kept
    // as well.
    ASSERT_GE(effect->GetTechniqueCount(), 1u);
    EXPECT_EQ(effect->GetTechnique(0).GetName(), "T");
    // The second lookup returns the loaded effect without parsing again, so the count of one below
    // covers both lookups.
    EXPECT_EQ(Library()->FindEffect({}, "Basic.*"), effect);
    EXPECT_EQ(log.Count(line), 1u) << log.Text();
    EXPECT_EQ(log.Count("(line 3, column "), 1u) << log.Text();
    EXPECT_FALSE(log.Contains("Messages on load effect file")) << log.Text();

    log.Reset();
    // A direct load parses the file itself, even though the lookup has already loaded it, and so
    // logs the line again.
    EXPECT_TRUE(Library()->LoadEffectFile("Broken.xml"));
    EXPECT_EQ(log.Count(line), 1u) << log.Text();

    // A well-formed file leaves no such line.
    m_Storage.Add("Whole.xml", Header("BasicWhole", {}));
    log.Reset();
    EXPECT_TRUE(Library()->LoadEffectFile("Whole.xml"));
    EXPECT_FALSE(log.Contains("not well-formed")) << log.Text();
}

// The header scan reads the condition whatever its layout; the Lua blocks
// wait for a material, and then run in the library's Lua state with
// libraries from the library's storage.
TEST_F(EffectLibraryTest, MetaEffectIsChosenByItsHeaderAndCompiledWithLibrariesOfTheStorage)
{
    // The technique's name is the output of a Lua block: it requires Namer, found as Namer.lua,
    // and prints what the function returns.
    m_Storage.Add("Meta.xml", "<Effect>\n  <Name>BasicMeta</Name>\n  <Condition>\n    <Texture>Diffuse</Texture>\n"
                              "  </Condition>\n  <Technique><Name><lua>require(\"Namer\") print(Namer())</lua></Name>"
                              "</Technique>\n</Effect>\n");
    m_Storage.Add("Namer.lua", "function Namer() return 'FromLibrary' end");

    Effect* effect = Library()->FindEffect({"Diffuse"}, "Basic.*");
    ASSERT_NE(effect, nullptr);
    EXPECT_TRUE(effect->IsMeta());
    EXPECT_EQ(effect->GetName(), "BasicMeta");
    // No technique exists until the Lua blocks have run, although the effect already has its name
    // from the header.
    EXPECT_EQ(effect->GetTechniqueCount(), 0u);

    // Compiles the effect in place, so the same pointer shows the technique afterwards.
    MakeMetaEffectWithoutStaticVariables(effect);
    ASSERT_EQ(effect->GetTechniqueCount(), 1u);
    EXPECT_EQ(effect->GetTechnique(0).GetName(), "FromLibrary");
}

TEST_F(EffectLibraryTest, DirectLoadIsTheCallersAlone)
{
    m_Storage.Add("Diffuse.xml", Header("BasicDiffuse", {"Diffuse"}));
    m_Storage.Add("NoEffect.xml", "<Material><Name>BasicDiffuse</Name></Material>");

    EffectPtr loaded = Library()->LoadEffectFile("Diffuse.xml");
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->GetName(), "BasicDiffuse");
    EXPECT_EQ(loaded->GetFileName(), "Diffuse.xml");
    EXPECT_EQ(m_Storage.OpenFiles(), 0) << "closed again";
    // The library's own lookup makes a separate effect, so changing the loaded one does not touch
    // what other materials get.
    EXPECT_NE(Library()->FindEffectByName("BasicDiffuse"), loaded.get());

    // Two failures differ: a file that does not open still gives an effect without a name, while a
    // readable file with another root element gives null.
    EffectPtr missing = Library()->LoadEffectFile("Missing.xml");
    ASSERT_TRUE(missing) << "a file that does not open gives an empty effect";
    EXPECT_EQ(missing->GetName(), "");
    EXPECT_FALSE(Library()->LoadEffectFile("NoEffect.xml")) << "no Effect element, no effect";
}

// --- Compiled-effect cache ---------------------------------------------------------------

TEST_F(EffectLibraryTest, CompiledEffectsAreCopiesUnderFileNameAndEveryValue)
{
    Effect compiled;
    compiled.SetName("First");
    // The values are part of the key together with the file name. The lookups below change one
    // thing at a time: the sign, an additional zero value, no values at all, and the file.
    const EffectManager::ValueMap pow4 = {{"SpecularPow", 4}};
    Library()->AddCompiledEffect("Bump.xml", pow4, compiled);
    // Changes the original after it was added, so a cache that kept a reference would now answer
    // "Changed".
    compiled.SetName("Changed");

    Effect* cached = Library()->FindCompiledEffect("Bump.xml", pow4);
    ASSERT_NE(cached, nullptr);
    EXPECT_EQ(cached->GetName(), "First") << "the cache holds a copy";
    EXPECT_EQ(Library()->FindCompiledEffect("Bump.xml", {{"SpecularPow", -4}}), nullptr);
    EXPECT_EQ(Library()->FindCompiledEffect("Bump.xml", {{"SpecularPow", 4}, {"Z", 0}}), nullptr);
    EXPECT_EQ(Library()->FindCompiledEffect("Bump.xml", {}), nullptr);
    EXPECT_EQ(Library()->FindCompiledEffect("Other.xml", pow4), nullptr);

    // Adding under an existing key replaces the stored copy.
    Library()->AddCompiledEffect("Bump.xml", pow4, compiled);
    ASSERT_NE(Library()->FindCompiledEffect("Bump.xml", pow4), nullptr);
    EXPECT_EQ(Library()->FindCompiledEffect("Bump.xml", pow4)->GetName(), "Changed") << "replaced";
}

// --- Observers and lifetime --------------------------------------------------------------

TEST_F(EffectLibraryTest, ObserversJoinOnceEachAndLeaveWithEveryOccurrence)
{
    EffectManager* library = Library();
    CRecordingObserver first;
    CRecordingObserver second;
    // Both observers are listed without any call to AddObserver, in the order of their
    // construction.
    EXPECT_EQ(library->GetObservers(), (std::vector<EffectUpdateObserver*>{&first, &second}));

    // Puts the same observer on the list a second time, so one notification reaches it twice and
    // the other observer once.
    library->AddObserver(&first);
    library->NotifyObservers(EffectWeakPtr());
    EXPECT_EQ(first.m_Updates.size(), 2u) << "no test for duplicates";
    EXPECT_EQ(second.m_Updates.size(), 1u);

    // One call removes both entries of this observer and leaves the other in place.
    library->RemoveObserver(&first);
    EXPECT_EQ(Occurrences(library->GetObservers(), &first), 0u);
    EXPECT_EQ(Occurrences(library->GetObservers(), &second), 1u);
}

TEST_F(EffectLibraryTest, RecreatingTheLibraryAppendsTheSearchPatternsAgain)
{
    // The first creation adds its own pair of patterns, so the two places before the remembered
    // size exist when they are checked below.
    Library();
    // The services object is separate from the library and outlives it, so this reference stays
    // usable across the deletion.
    const std::vector<std::string>& patterns = CEffectLuaServices::Instance()->GetSearchPatterns();
    const size_t before = patterns.size();

    EffectManager::DeleteInstance();
    Library();

    // Each creation appends two patterns and deletion removes none. The list therefore grows by
    // one pair every time a library is made anew.
    ASSERT_EQ(patterns.size(), before + 2);
    EXPECT_EQ(patterns[before], "?.lua");
    EXPECT_EQ(patterns[before + 1], "?");
    EXPECT_EQ(patterns[before - 2], "?.lua") << "the first creation's pair stays";
    EXPECT_EQ(patterns[before - 1], "?");
    EXPECT_EQ(CEffectLuaServices::Instance()->GetLibraryStorage(), &m_Storage);
}

TEST_F(EffectLibraryTest, DeletingTheLibraryClosesItsFilesAndAnObserverLeftBehindCreatesItAgain)
{
    m_Storage.Add("Diffuse.xml", Header("BasicDiffuse", {"Diffuse"}));
    m_Storage.Add("Bump.xml", Header("BasicBump", {"Bump"}));
    EffectManager* library = Library();
    ASSERT_NE(library->FindEffect({"Diffuse"}, "Basic.*"), nullptr);
    // Diffuse.xml has been fully loaded and Bump.xml only scanned, yet both are still open.
    EXPECT_EQ(m_Storage.OpenFiles(), 2) << "header files stay open for the full load";
    // On the heap so that the test can choose the moment of its destruction, here after the
    // library is gone.
    auto observer = std::make_unique<CRecordingObserver>();
    const size_t patterns = CEffectLuaServices::Instance()->GetSearchPatterns().size();

    EffectManager::DeleteInstance();
    EXPECT_EQ(m_Storage.OpenFiles(), 0);
    EXPECT_EQ(CEffectLuaServices::Instance()->GetSearchPatterns().size(), patterns);
    // The destructor asks the library to remove the observer. With no library there, asking
    // creates one, and its two search patterns are the visible trace.
    observer.reset();

    EXPECT_EQ(CEffectLuaServices::Instance()->GetSearchPatterns().size(), patterns + 2)
        << "leaving asked for a new library";
    // The new library starts with an empty list; the old observer is not carried over.
    EXPECT_TRUE(Library()->GetObservers().empty());
}

// --- Reloading ----------------------------------------------------------------------

TEST_F(EffectLibraryTest, ReloadWithNoFileOnDiskChangesNothing)
{
    // The fixture's names are not files of the working folder.
    m_Storage.Add("NotOnDisk_Diffuse.xml", Header("BasicDiffuse", {"Diffuse"}));
    Effect* effect = Library()->FindEffect({"Diffuse"}, "Basic.*");
    // The compiled entry is there to show that the cache is emptied only when a file has really
    // changed.
    Library()->AddCompiledEffect("NotOnDisk_Diffuse.xml", {}, Effect());
    CRecordingObserver observer;
    LogCapture log;

    Library()->UpdateEffectFiles();

    EXPECT_EQ(log.Text(), "");
    EXPECT_TRUE(observer.m_Updates.empty());
    EXPECT_NE(Library()->FindCompiledEffect("NotOnDisk_Diffuse.xml", {}), nullptr);
    EXPECT_EQ(Library()->FindEffect({"Diffuse"}, "Basic.*"), effect);
}

namespace
{
void WriteText(const std::string& path, const std::string& text)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    // In a helper this ends only the helper, not the test that called it.
    ASSERT_NE(file, nullptr) << path;
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
}

// Moves the file's modification time by whole seconds, so that a change is
// seen without waiting for the clock.
void ShiftModifiedTime(const std::string& path, int seconds)
{
    // Asks only for the right to change attributes. The share flags let this succeed while another
    // handle with compatible access is still open.
    HANDLE file = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
    FILETIME written;
    GetFileTime(file, nullptr, nullptr, &written);
    // A FILETIME is split into two 32-bit halves. Adding to the joined 64-bit value carries
    // correctly from the low half into the high one.
    ULARGE_INTEGER ticks;
    ticks.LowPart = written.dwLowDateTime;
    ticks.HighPart = written.dwHighDateTime;
    // File times count in steps of 100 nanoseconds, 10,000,000 to a second, so 3600 seconds add
    // 36,000,000,000, more than 32 bits hold. A negative number wraps in unsigned arithmetic and
    // moves the time back.
    ticks.QuadPart += static_cast<ULONGLONG>(seconds) * 10000000ULL;
    written.dwLowDateTime = ticks.LowPart;
    written.dwHighDateTime = ticks.HighPart;
    // The null arguments leave the creation and access times as they are.
    EXPECT_TRUE(SetFileTime(file, nullptr, nullptr, &written));
    CloseHandle(file);
}

// The files of a scratch folder, which is the working folder for the test
// (file times are read relative to it).
class EffectLibraryOnDiskTest : public EffectLibraryTest
{
protected:
    // The working folder belongs to the whole process, so the old one is remembered here and
    // restored in TearDown.
    void SetUp() override
    {
        EffectLibraryTest::SetUp();
        char previous[MAX_PATH];
        GetCurrentDirectoryA(MAX_PATH, previous);
        m_PreviousFolder = previous;
        m_Folder = TestPaths::Scratch("EffectLibraryReload");
        WriteText(m_Folder + "\\Changing.xml", Header("BasicDiffuse", {"Diffuse"}));
        WriteText(m_Folder + "\\Steady.xml", Header("BasicBump", {"Bump"}));
        // Switches only after the files are written. Tests use m_Folder again after this, so it
        // has to be an absolute path.
        SetCurrentDirectoryA(m_Folder.c_str());
        m_Disk.SetRoot(m_Folder);
    }
    void TearDown() override
    {
        // Deletes the library before the working folder is switched back, so it never runs against
        // the wrong folder.
        EffectLibraryTest::TearDown();
        SetCurrentDirectoryA(m_PreviousFolder.c_str());
    }

    std::string m_PreviousFolder;
    std::string m_Folder;
    Storage::CDiskStorage m_Disk;
};
} // namespace

// Two files are loaded and only one is changed, so the test can tell what a reload does to
// everything, the compiled cache and the observers, from what it does to the changed file alone.
TEST_F(EffectLibraryOnDiskTest, ChangedFileIsReloadedOnceWithTheCacheEmptiedAndEveryObserverTold)
{
    EffectManager* library = EffectManager::Instance(&m_Disk);
    ASSERT_NE(library->FindEffect({"Diffuse"}, "Basic.*"), nullptr);
    Effect* steady = library->FindEffect({"Bump"}, "Basic.*");
    // Belongs to the unchanged file on purpose: its loss below shows that a reload empties the
    // whole cache.
    library->AddCompiledEffect("Steady.xml", {}, Effect());
    CRecordingObserver first;
    CRecordingObserver second;

    WriteText(m_Folder + "\\Changing.xml", Header("BasicDiffuseRenamed", {"Diffuse"}));
    // An hour is far beyond the resolution of file times, so the rewritten file counts as changed
    // even if both writes fell within the same tick.
    ShiftModifiedTime(m_Folder + "\\Changing.xml", 3600);
    LogCapture log;
    library->UpdateEffectFiles();

    EXPECT_EQ(log.Count("Update effect file: "), 1u) << log.Text();
    // The line break is part of the match; without it "BasicDiffuseRenamed" would pass too.
    EXPECT_TRUE(log.Contains("Update effect file: BasicDiffuse\n")) << "the name read before";
    EXPECT_EQ(library->FindCompiledEffect("Steady.xml", {}), nullptr);
    ASSERT_EQ(first.m_Updates.size(), 1u);
    ASSERT_EQ(second.m_Updates.size(), 1u);
    // The temporary strong pointer is gone after this line. The effect stays alive because the
    // library holds it, as the lookup below confirms.
    Effect* reloaded = first.m_Updates[0].lock().get();
    ASSERT_NE(reloaded, nullptr);
    EXPECT_EQ(second.m_Updates[0].lock().get(), reloaded);
    EXPECT_EQ(reloaded->GetFileName(), "Changing.xml");
    EXPECT_EQ(reloaded->GetName(), "BasicDiffuseRenamed");
    // The same lookup still finds the file, since the new name also fits "Basic.*" and the
    // condition is unchanged.
    EXPECT_EQ(library->FindEffect({"Diffuse"}, "Basic.*"), reloaded);
    EXPECT_EQ(library->FindEffect({"Bump"}, "Basic.*"), steady) << "the unchanged file keeps its effect";

    log.Reset();
    // The reload took note of the new file time, so a second update finds no difference and
    // neither logs nor notifies.
    library->UpdateEffectFiles();
    EXPECT_EQ(log.Text(), "");
    EXPECT_EQ(first.m_Updates.size(), 1u);
}
