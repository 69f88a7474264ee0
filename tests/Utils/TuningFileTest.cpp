// The tuning file: the line grammar, loading from files and resources, and
// saving with backups that never puts the good file at risk.
#include "Engine/Utils/Log.h"
#include "Engine/Utils/TextLines.h"
#include "Engine/Utils/TuningControl.h"
#include "support/LogCapture.h"
#include "support/TestPaths.h"
#include <gtest/gtest.h>
#include <cctype>
#include <map>
#include <windows.h>
#include <algorithm>
#include <fstream>
#include <sstream>

namespace
{
// Binary mode keeps every "\r" and "\n" as stored, so two files compare byte for byte. A file that
// cannot be opened gives an empty string, the same result as an empty file.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Binary mode writes the text exactly as given, so a "\n" stays a single byte. The stream is
// flushed and closed by its destructor on return, which lets the caller load the file right after
// the call.
void WriteFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// Asks for the attributes without opening the file, so it also works on a file that another handle
// holds, and it is true for a folder of that name too.
bool FileExists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Text mode writes "\n" as the platform's line end.
std::string WithoutCarriageReturns(std::string text)
{
    // std::remove moves the kept characters to the front and returns their new end; erase then
    // cuts off the leftover tail.
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

// Writes to the same saved.txt on every call, so a second call with the same folder replaces the
// earlier text. A failed Save is recorded but the read still follows, and the text returned may
// then be that of an earlier call.
std::string SavedText(TuningControl& tuning, const std::string& folder)
{
    std::string path = folder + "\\saved.txt";
    EXPECT_TRUE(tuning.Save(path));
    return WithoutCarriageReturns(ReadFile(path));
}

// The search resumes one character after the start of the last match, not after its end, so
// overlapping matches count: "aa" is found twice in "aaa".
size_t Count(const std::string& text, const std::string& what)
{
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

// Logged when a name without "[]" is given more than one value. As a plain char pointer to a u8
// literal, this compiles only where such literals are made of char, as they are before C++20.
const char* const NonVector = u8"Ошибка файла настроек: невекторный параметр содержит более одного значения.\n";
} // namespace

// Each line goes through ParseLine and is then saved, and the first saved line is compared with
// the normal form. Values come back with ten decimals, defaults such as "(float)" vanish, and a
// step returns as a power of ten: 0.05 is saved as 0.1000000015, while 5, 0 or a negative step
// leaves none. The leading "#" appears because nothing has read the parameter yet.
TEST(TuningFile, LinesParseApplyAndWriteBack)
{
    struct Case
    {
        const char* line;
        // The expected result of ParseLine. It is true for blank lines, comments, "%" and "("
        // lines as well, although they apply no parameter, and for a good parameter followed by
        // text that cannot be read.
        bool ok;
        const char* written; // the saved text; "" when nothing is applied
        // The reported column is the one right after the last element read. In "a 1 junk" the
        // value sits in column 3, so 4 is reported; a leading tab counts as four columns, so "\ta
        // 1 x" gives 8.
        const char* logged;  // a text the log must receive, or "" for none at all
    } cases[] = {
        {"Tuning.Colors.ActiveAdd.r 0.7900000215 0.0099999998 <0.0000000000, 1.0000000000> (-3)", true,
         "#Tuning.Colors.ActiveAdd.r 0.7900000215 0.0099999998 <0.0000000000, 1.0000000000> (-3)\n", ""},
        {"Tuning.BackgroundDispl.x 3.0000000000 <0.0000000000, > (int)", true,
         "#Tuning.BackgroundDispl.x 3.0000000000 <0.0000000000, > (int)\n", ""},
        {"ControlledCamera.AspectRatio 1.6000000238 {AR_4_3 = 1.330000} {AR_5_4 = 1.250000} {AR_16_9 = 1.780000} "
         "{AR_16_10 = 1.600000}",
         true,
         "#ControlledCamera.AspectRatio 1.6000000238 {AR_4_3 = 1.330000} {AR_5_4 = 1.250000} {AR_16_9 = 1.780000} "
         "{AR_16_10 = 1.600000}\n",
         ""},
        {"a 1 <, 2>", true, "#a 1.0000000000 <, 2.0000000000>\n", ""},
        {"a 1 (bool)", true, "#a 1.0000000000 (bool)\n", ""},
        {"a 1 (float)", true, "#a 1.0000000000\n", ""},
        {"a 1 (-5)", true, "#a 1.0000000000\n", ""},
        {" a . b [] 1 ; 2 < 0 , 3 > ( int ) { X = 1 } \r\n", true,
         "#a.b[] 1.0000000000; 2.0000000000 <0.0000000000, 3.0000000000> (int) {X = 1.000000}\n", ""},
        // Values and steps.
        {"a 1 2", true, "#a 1.0000000000\n", ""},
        {"a 1 0.05", true, "#a 1.0000000000 0.1000000015\n", ""},
        {"a 1 0.0010000000", true, "#a 1.0000000000 0.0010000000\n", ""},
        {"a 1 5", true, "#a 1.0000000000\n", ""},
        {"a 1 0", true, "#a 1.0000000000\n", ""},
        {"a 1 -0.1", true, "#a 1.0000000000\n", ""},
        {"a 1 1e-11", true, "#a 1.0000000000\n", ""},
        {"a 1.", true, "#a 1.0000000000\n", ""},
        {"a +3e2", true, "#a 300.0000000000\n", ""},
        {"a inf", true, "#a 0.0000000000\n", ""},
        {"a[] 1; 2; 3", true, "#a[] 1.0000000000; 2.0000000000; 3.0000000000\n", ""},
        {"a 1; 2; 3", true, "#a 3.0000000000\n", NonVector},
        {"1.5 2", true, "#1.5 2.0000000000\n", ""},
        {"3dName 1", true, "#3dName 1.0000000000\n", ""},
        // Text after the last element is reported and the line still counts.
        {"a 1;", true, "#a 1.0000000000\n", "Get : Error: Expected command or object tag [Line: 1; Column: 4]\n"},
        {"a 1 junk", true, "#a 1.0000000000\n", "[Line: 1; Column: 4]"},
        {"a 1 <1", true, "#a 1.0000000000 <1.0000000000, >\n", "[Line: 1; Column: 4]"},
        {"a 1 (3.5)", true, "#a 1.0000000000 (3)\n", "[Line: 1; Column: 4]"},
        {"a 1; inf", true, "#a 1.0000000000\n", "[Line: 1; Column: 4]"},
        {"a 1 (-3) (int)", true, "#a 1.0000000000 (-3)\n", "[Line: 1; Column: 9]"},
        {"a 1\r junk", true, "#a 1.0000000000\n", "[Line: 1; Column: 4]"},
        {"\ta 1 x", true, "#a 1.0000000000\n", "[Line: 1; Column: 8]"},
        {"a 1 (double)", true, "#a 1.0000000000\n", u8"Ошибка файла настроек: неизвестный тип параметра: double \n"},
        // Lines that fail.
        {"a .5", false, "", ""},
        {"a -inf", false, "", ""},
        {"a nan", false, "", ""},
        {"# free text", false, "", ""},
        {"   ", false, "", ""},
        {"\xEF\xBB\xBF"
         "a 1",
         false, "", ""},
        {"a-b 1", false, "", ""},
        // Lines that apply nothing.
        {"", true, "", ""},
        {"\r\n", true, "", ""},
        {"\rjunk", true, "", ""},
        {"; comment", true, "", ""},
        {"  // comment", true, "", ""},
        {"\\ comment", true, "", ""},
        {"%a.b", true, "", ""},
        {"(a.b)", true, "", ""},
    };
    std::string folder = TestPaths::Scratch("TuningLines");
    for (const Case& c : cases)
    {
        // A new tree for each case is needed because most cases reuse the name "a", and a second
        // line for a known name would log a duplicate message.
        TuningControl tuning;
        LogCapture log;
        EXPECT_EQ(tuning.GetLoader().ParseLine(c.line, 2), c.ok) << c.line;
        // The save runs while the log is still captured, so a case that expects an empty log also
        // demands that Save itself writes nothing to it.
        std::string saved = SavedText(tuning, folder);
        // An unread parameter is saved with "#", so a text without that character means that no
        // parameter was created. Otherwise only the first line is compared; if there is no "\n",
        // npos + 1 wraps to 0 and the compared text is empty.
        if (std::string(c.written).empty())
            EXPECT_EQ(saved.find('#'), std::string::npos) << c.line << " applied: " << saved;
        else
            EXPECT_EQ(saved.substr(0, saved.find('\n') + 1), c.written) << c.line;
        // Tests the first character: an empty string here demands a silent log, any other text
        // only has to occur somewhere in it.
        if (*c.logged)
            EXPECT_NE(log.Text().find(c.logged), std::string::npos) << c.line << " logged: " << log.Text();
        else
            EXPECT_EQ(log.Text(), "") << c.line;
    }
}

TEST(TuningFile, ParsedDescriptionAndValuesReachTheLeaf)
{
    TuningControl tuning;
    ASSERT_TRUE(tuning.GetLoader().ParseLine(
        "Tuning.Colors.ActiveAdd.r 0.7900000215 0.0099999998 <0.0000000000, 1.0000000000> (-3)\r\n", 2));
    const TuningControl::CLeaf* leaf = tuning.GetLeaf("Tuning.Colors.ActiveAdd.r");
    const CLeafDesc& desc = leaf->GetDesc();
    // 0.7900000215 is 0.79f printed with ten decimals, so parsing yields the very same float and
    // an exact comparison is right.
    EXPECT_EQ(leaf->GetValue(0).m_Current, 0.79f);
    EXPECT_EQ(leaf->GetValue(0).m_Stored, 0.79f);
    // Loading does not count as a read. The flag stays false until the value is asked for, and
    // until then a save puts "#" before the name.
    EXPECT_FALSE(leaf->GetValue(0).m_Accessed);
    // The step is held as an exponent of ten: 0.0099999998 becomes -2.
    EXPECT_EQ(desc.m_StepExponent, -2);
    EXPECT_TRUE(desc.m_HasLower);
    EXPECT_EQ(desc.m_LowerBound, 0.0f);
    EXPECT_TRUE(desc.m_HasUpper);
    EXPECT_EQ(desc.m_UpperBound, 1.0f);
    // "(-3)" sets the precision and leaves the type alone, whereas "(int)" or "(bool)" in the same
    // place names a type.
    EXPECT_EQ(desc.m_Type, CLeafDesc::TypeFloat);
    EXPECT_EQ(desc.m_Precision, -3);
    EXPECT_FALSE(desc.m_IsRemoved);

    LogCapture log;
    ASSERT_TRUE(tuning.GetLoader().ParseLine("ControlledCamera.AspectRatio 1.6000000238 {AR_4_3 = 1.330000} "
                                             "{AR_5_4 = 1.250000} {AR_16_9 = 1.780000} {AR_16_10 = 1.600000}",
                                             2));
    const CLeafDesc& aspect = tuning.GetLeaf("ControlledCamera.AspectRatio")->GetDesc();
    // Must stop the test on a wrong size, because the checks below index items 0 and 3 directly.
    ASSERT_EQ(aspect.m_EnumItems.size(), 4u);
    EXPECT_EQ(aspect.m_EnumItems[0].first, "AR_4_3");
    EXPECT_EQ(aspect.m_EnumItems[3].first, "AR_16_10");
    // "1.600000" in the braces and "1.6000000238" as the value both parse to 1.6f, so the current
    // value equals this item exactly.
    EXPECT_EQ(aspect.m_EnumItems[3].second, 1.6f);
    EXPECT_TRUE(tuning.GetLeaf("ControlledCamera.AspectRatio")->IsEnumDisplay(0));

    ASSERT_TRUE(tuning.GetLoader().ParseLine("a 1; 2; 3", 2));
    // One message for each surplus value: the 2 and the 3 both follow the first value of a name
    // without "[]".
    EXPECT_EQ(Count(log.Text(), NonVector), 2u);
}

// Mode 0 skips a line marked "#", mode 1 loads it and drops the mark, and the modes 2 and 7 load
// it and mark the leaf as removed.
TEST(TuningFile, RemovedMarkFollowsTheMode)
{
    struct Case
    {
        int mode;
        bool exists;
        bool removed;
    } cases[] = {{0, false, false}, {1, true, false}, {2, true, true}, {7, true, true}};
    for (const Case& c : cases)
    {
        TuningControl tuning;
        LogCapture log;
        // Skipping the line in mode 0 is still a success, so the return value does not tell
        // whether a parameter was made.
        EXPECT_TRUE(tuning.GetLoader().ParseLine("#a 1", c.mode));
        EXPECT_EQ(tuning.Exists("a"), c.exists) << "mode " << c.mode;
        // In mode 0 there is no leaf whose mark could be checked.
        if (c.exists)
        {
            EXPECT_EQ(tuning.GetLeaf("a")->IsRemoved(), c.removed) << "mode " << c.mode;
        }
        EXPECT_EQ(log.Text(), "");
    }
}

TEST(TuningFile, ASecondLineForANameReplacesTheFirstAndIsReported)
{
    TuningControl tuning;
    LogCapture log;
    ASSERT_TRUE(tuning.GetLoader().ParseLine("Camera.Speed[] 1; 2 <0, 5>", 2));
    // Taken between the two lines on purpose: code that keeps such a pointer must go on seeing the
    // parameter after its description and value count have been replaced, so the first value has
    // to stay at its address.
    float* speed = tuning.GetValuePtr("Camera.Speed");
    ASSERT_TRUE(tuning.GetLoader().ParseLine("Camera.Speed 3 (int)", 2));
    EXPECT_EQ(Count(log.Text(), u8"ошибка файла настроек: неуникальное имя параметра ...Camera.Speed\n"), 1u);
    TuningControl::CLeaf* leaf = tuning.GetLeaf("Camera.Speed");
    // The second line replaces the description as a whole. The value count drops from 2 to 1, and
    // the bounds <0, 5> are gone because the new line gives none; nothing is merged.
    EXPECT_EQ(leaf->GetValueCount(), 1u);
    EXPECT_EQ(leaf->GetDesc().m_Type, CLeafDesc::TypeInt);
    EXPECT_FALSE(leaf->GetDesc().m_HasUpper);
    EXPECT_EQ(*speed, 3.0f) << "the pointer taken before still reads the parameter";
}

// A "%" line never creates a node and never fails here, whether or not its name is found. This is
// why such lines have to follow the parameters in a file.
TEST(TuningFile, ExpandedLinesOpenOnlyNodesThatExistAlready)
{
    TuningControl tuning;
    auto& loader = tuning.GetLoader();
    EXPECT_TRUE(loader.ParseLine("%a", 2));
    EXPECT_TRUE(loader.ParseLine("a.b 1", 2));
    EXPECT_TRUE(loader.ParseLine("a.v[] 1; 2", 2));
    EXPECT_FALSE(tuning.GetRoot().FindBranch("a")->m_Expanded) << "named before it existed";
    EXPECT_TRUE(loader.ParseLine("%a.b", 2));
    // A leaf with a single value has nothing to open, so "%a.b" is accepted without effect; the
    // vector leaf below does open, under its name with "[]".
    EXPECT_FALSE(tuning.GetLeaf("a.b")->m_Expanded);
    EXPECT_TRUE(loader.ParseLine("%a.v[] ", 2));
    EXPECT_TRUE(tuning.GetLeaf("a.v")->m_Expanded);
    // Blanks around the mark and the name are skipped, just as in parameter lines.
    EXPECT_TRUE(loader.ParseLine(" % a ", 2));
    EXPECT_TRUE(tuning.GetRoot().FindBranch("a")->m_Expanded);
}

// Loads a file, reads and changes a few parameters, saves, loads the result into a second tree and
// saves again. Both texts must be equal, which covers values, descriptions, marks, opened nodes
// and the cursor in one go.
TEST(TuningFile, SavedTextLoadsBackIntoTheSameTreeAndTheSameText)
{
    std::string folder = TestPaths::Scratch("TuningRoundTrip");
    TuningControl first;
    ASSERT_TRUE(first.LoadFromFile(TestPaths::Data("tuning\\values.txt"), 2));
    EXPECT_EQ(first.GetCurrentPath(), "Tuning.Colors.ActiveAdd.r") << "the cursor line was read";
    // Reading a parameter sets its accessed flag, so these two lose their "#" in the saved text
    // while the untouched ones keep it.
    first.GetValuePtr("Camera.InterpolationTime");
    first.GetValuePtr("Tuning.Colors.ActiveAdd.r");
    first.GetValue("Added.Later", 0.5f);
    // Removing does not erase the leaf. It is still written, with "#", and loading with mode 2
    // turns that back into the removed mark.
    first.GetLeaf("Lights.Fire.Flicker")->Remove();

    const std::string path = folder + "\\values.txt";
    ASSERT_TRUE(first.Save(path));
    std::string text = WithoutCarriageReturns(ReadFile(path));
    // Parameters come first, grouped by branch, then the opened nodes and at the end the cursor.
    // The last two kinds only act on nodes that exist already, so this order is what lets the text
    // load back. The blank before their line end is part of the format.
    EXPECT_EQ(text, "Camera.InterpolationTime 4.0000000000 0.1000000015 <0.0000000000, >\n"
                    "#Camera.Rocking 0.2500000000 0.0099999998\n"
                    "Tuning.Colors.ActiveAdd.r 0.7900000215 0.0099999998 <0.0000000000, 1.0000000000> (-3)\n"
                    "#Tuning.BackgroundDispl.x 3.0000000000 <0.0000000000, > (int)\n"
                    "#Tuning.EnableControl 1.0000000000 (bool)\n"
                    "#ControlledCamera.AspectRatio 1.6000000238 {AR_4_3 = 1.330000} {AR_5_4 = 1.250000} "
                    "{AR_16_9 = 1.780000} {AR_16_10 = 1.600000}\n"
                    "#Glow.Weights[] 0.5000000000; 0.2500000000; 0.1250000000 0.0010000000\n"
                    "#Lights.Fire.Flicker 0.3000000119\n"
                    "Added.Later 0.5000000000\n"
                    "%Tuning \n"
                    "%Tuning.Colors \n"
                    "%Tuning.Colors.ActiveAdd \n"
                    "%Glow.Weights[] \n"
                    "(Tuning.Colors.ActiveAdd.r) \n");

    TuningControl second;
    ASSERT_TRUE(second.LoadFromFile(path, 2));
    // Loading clears the accessed flags; reading the same parameters again
    // brings back the same marks.
    second.GetValuePtr("Camera.InterpolationTime");
    second.GetValuePtr("Tuning.Colors.ActiveAdd.r");
    second.GetValuePtr("Added.Later");
    // Saves under another name in the same folder, so values.txt and its backups stay untouched.
    EXPECT_EQ(SavedText(second, folder), text);
    EXPECT_EQ(second.GetCurrentPath(), first.GetCurrentPath());
    EXPECT_EQ(second.GetCursorLine(), first.GetCursorLine());
    EXPECT_TRUE(second.GetLeaf("Lights.Fire.Flicker")->IsRemoved());
    EXPECT_TRUE(second.GetLeaf("Glow.Weights")->m_Expanded);
    EXPECT_EQ(second.GetLeaf("Glow.Weights")->GetDesc().m_StepExponent, -3);
    EXPECT_EQ(second.GetLeaf("Tuning.Colors.ActiveAdd.r")->GetValue(0).m_Current, 0.79f);
    EXPECT_EQ(second.GetLeaf("Added.Later")->GetValue(0).m_Stored, 0.5f);
    EXPECT_FALSE(second.IsModified());
}

// LoadFromFile returns false if a line fails but still applies the lines after it, unlike the
// resource and storage loads, which stop there.
TEST(TuningFile, LoadFromFileReportsEveryBadLineAndGoesOn)
{
    TuningControl tuning;
    LogCapture log;
    EXPECT_FALSE(tuning.LoadFromFile(TestPaths::Data("tuning\\broken.txt"), 2));
    EXPECT_TRUE(tuning.Exists("Good.First"));
    EXPECT_TRUE(tuning.Exists("Good.Second"));
    // The bad line is quoted in the log together with its own line end, hence the "\r\n" inside
    // the expected text.
    EXPECT_NE(log.Text().find(u8"ошибка описания параметра в строке 2 'Bad line here\r\n"), std::string::npos)
        << log.Text();
    EXPECT_TRUE(tuning.GetRoot().m_Expanded) << "the root is opened whatever the result";

    std::string missing = TestPaths::Data("tuning\\missing.txt");
    // For LoadFromFile a missing file is a failure with its own message, while Load goes on to the
    // resource.
    EXPECT_FALSE(tuning.LoadFromFile(missing, 2));
    EXPECT_NE(log.Text().find("ERROR: File '" + missing + "' not found\n"), std::string::npos);
}

// Load takes the file if there is one, otherwise the resource with the given id, and either way
// stops at the first line that fails. What was applied before that line stays in the tree.
TEST(TuningFile, ResourceLoadsStopAtTheFirstBadLine)
{
    TuningControl builtIn;
    EXPECT_TRUE(builtIn.LoadFromResource());
    EXPECT_TRUE(builtIn.Exists("Camera.InterpolationTime"));
    // Called without arguments, the resource load honours the "#" mark as mode 2 does.
    EXPECT_TRUE(builtIn.GetLeaf("Camera.Rocking")->IsRemoved());
    EXPECT_EQ(builtIn.GetCurrentPath(), "Tuning.Colors.ActiveAdd.r");
    EXPECT_TRUE(builtIn.GetRoot().FindBranch("Tuning")->m_Expanded);

    std::string missing = TestPaths::Data("tuning\\missing.txt");
    TuningControl broken;
    LogCapture log;
    EXPECT_FALSE(broken.Load(missing, 109, 2)) << "no file: the resource of that id";
    EXPECT_TRUE(broken.Exists("Good.First"));
    EXPECT_FALSE(broken.Exists("Good.Second")) << "nothing after the bad line";
    // Compares the complete messages, so a second report or one for a later line would fail the
    // test.
    EXPECT_EQ(log.Messages(),
              "Tuning file resource CONTROLFILE 109: line 2 could not be read, the lines after it are not loaded\n");

    // The same text as a file.
    const std::string file = TestPaths::Data("tuning\\broken.txt");
    TuningControl damaged;
    // Drops the message of the resource load above; the comparison below expects the one about the
    // file alone.
    log.Reset();
    EXPECT_FALSE(damaged.Load(file, 999, 2));
    EXPECT_TRUE(damaged.Exists("Good.First"));
    EXPECT_EQ(log.Messages(),
              "Tuning file " + file + ": line 2 could not be read, the lines after it are not loaded\n");

    TuningControl fromFile;
    EXPECT_TRUE(fromFile.Load(TestPaths::Data("tuning\\values.txt"), 109, 1));
    EXPECT_FALSE(fromFile.GetLeaf("Camera.Rocking")->IsRemoved()) << "mode 1 ignores the mark";
    // Resource 109 holds the broken text, so Good.First would exist if the resource had been read
    // instead of, or in addition to, the file.
    EXPECT_FALSE(fromFile.Exists("Good.First")) << "the file wins over the resource";

    TuningControl nothing;
    EXPECT_TRUE(nothing.Load(missing, 999, 2)) << "neither file nor resource";
    EXPECT_TRUE(nothing.GetRoot().m_Expanded);
    EXPECT_EQ(nothing.GetCursorLine(), 0);
}

namespace
{
// The text files LoadFromStorage reads, by lower-case name, in place of the
// main storage that installs itself as the reader in the player.
std::map<std::string, std::string> g_StorageTexts;
// Looks a text up under its lower-case name and copies it out. For an unknown name it returns
// false and leaves the caller's text as it was.
bool ReadStorageText(const char* name, std::string& text)
{
    std::string key = name;
    // Keys in the map have to be lower case or they are never found. The cast to unsigned char is
    // needed because tolower is undefined for negative values, which a plain char can hold.
    for (char& c : key)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto it = g_StorageTexts.find(key);
    if (it == g_StorageTexts.end())
        return false;
    text = it->second;
    return true;
}
} // namespace

TEST(TuningFile, StorageLoadsReadTheSavedTextAndStopAtTheFirstBadLine)
{
    g_StorageTexts["saved.txt"] =
        "Camera.InterpolationTime 4.0 0.1 <0.0, >\r\n#Camera.Rocking 0.25\r\n(Camera.InterpolationTime)\r\n";
    g_StorageTexts["bad.txt"] = "Good.First 1\r\nBad line here\r\nGood.Second 2\r\n";
    // The reader is a global setting, so from here on storage loads of any tree go through this
    // function until it is reset at the end of the test.
    SetTextFileReader(ReadStorageText);

    TuningControl saved;
    // The upper-case name reaches the entry "saved.txt" because the reader folds the case.
    EXPECT_TRUE(saved.LoadFromStorage("SAVED.TXT", 2));
    EXPECT_EQ(*saved.GetValuePtr("Camera.InterpolationTime"), 4.0f);
    EXPECT_TRUE(saved.GetLeaf("Camera.Rocking")->IsRemoved());
    EXPECT_EQ(saved.GetCurrentPath(), "Camera.InterpolationTime");

    TuningControl broken;
    LogCapture log;
    EXPECT_FALSE(broken.LoadFromStorage("bad.txt", 2));
    EXPECT_TRUE(broken.Exists("Good.First"));
    EXPECT_FALSE(broken.Exists("Good.Second")) << "nothing after the bad line";
    EXPECT_EQ(log.Messages(), "Tuning file bad.txt: line 2 could not be read, the lines after it are not loaded\n");
    EXPECT_TRUE(broken.GetRoot().m_Expanded);

    TuningControl missing;
    EXPECT_TRUE(missing.LoadFromStorage("absent.txt", 2)) << "no lines, nothing failed";
    // Takes the reader out again so that later tests do not read these texts. The checks above are
    // EXPECTs, which carry on after a failure, so they do not skip this line.
    SetTextFileReader(nullptr);
}

TEST(TuningFile, LoadedValuesWinOverDefaultsAndMissingOnesAreCreated)
{
    TuningControl tuning;
    ASSERT_TRUE(tuning.LoadFromResource());
    EXPECT_EQ(*tuning.GetValue("Camera.InterpolationTime", 9.0f), 4.0f);
    // Has to come before the reads below: asking for a name the file lacks creates it and marks
    // the tree as modified.
    EXPECT_FALSE(tuning.IsModified());
    EXPECT_EQ(*tuning.GetValue("Camera.NotInTheFile", 9.0f), 9.0f);
    EXPECT_EQ(*tuning.GetValuePtr("Camera.AlsoNotInTheFile"), 0.0f);
    EXPECT_EQ(tuning.GetValues("Glow.Weights"), (std::vector<float>{0.5f, 0.25f, 0.125f}));
    // A missing name read as a vector gives one value of 0, not an empty list.
    EXPECT_EQ(tuning.GetValues("Glow.NotInTheFile"), std::vector<float>{0.0f});
    EXPECT_TRUE(tuning.IsModified()) << "the new default reaches the file at the next save";
}

TEST(TuningFile, CursorLineNamingAMissingNodeLeavesTheCursorOnTheRoot)
{
    std::string folder = TestPaths::Scratch("TuningCursor");
    WriteFile(folder + "\\in.txt", "a.b 1\n(x.c)\n");
    TuningControl tuning;
    // The unknown name in the cursor line does not make the load fail.
    EXPECT_TRUE(tuning.LoadFromFile(folder + "\\in.txt", 2));
    EXPECT_EQ(tuning.GetCursorLine(), 0);
    EXPECT_EQ(tuning.GetCurrentPath(), "");
    // Searching for a bare "(" is enough because a.b has neither a type nor a precision, which
    // would be written in parentheses too.
    EXPECT_EQ(SavedText(tuning, folder).find('('), std::string::npos) << "no cursor line on the root line";
}

TEST(TuningFile, SaveRotatesFiveBackups)
{
    std::string folder = TestPaths::Scratch("TuningBackups");
    const std::string path = folder + "\\values.txt";
    TuningControl tuning;
    // The pointer stays valid across all the saves, so each round just writes a new number through
    // it.
    float* value = tuning.GetValuePtr("Save.Count");

    *value = 1.0f;
    ASSERT_TRUE(tuning.Save(path));
    EXPECT_TRUE(FileExists(path));
    EXPECT_FALSE(FileExists(path + ".bak1")) << "the first save leaves only the new file";
    EXPECT_FALSE(FileExists(path + ".tmp"));

    // Saves 1 to 7 in all. The file ends up with 7, the backups .bak1 to .bak5 with 6 down to 2,
    // and the first save has dropped out.
    for (int n = 2; n <= 7; ++n)
    {
        *value = static_cast<float>(n);
        ASSERT_TRUE(tuning.Save(path));
    }
    // Reads each file into a tree of its own so that no earlier value can leak in. If the file is
    // missing, GetValuePtr creates the parameter with 0, which matches none of the expected
    // numbers.
    auto savedCount = [](const std::string& file)
    {
        TuningControl reader;
        reader.LoadFromFile(file, 1);
        return *reader.GetValuePtr("Save.Count");
    };
    EXPECT_EQ(savedCount(path), 7.0f);
    for (int n = 1; n <= 5; ++n)
        EXPECT_EQ(savedCount(path + ".bak" + std::to_string(n)), 7.0f - n) << "backup " << n;
    EXPECT_FALSE(FileExists(path + ".bak6"));
    EXPECT_FALSE(FileExists(path + ".tmp"));
}

// Blocks the save at three points: creating the temporary file, deleting the oldest backup and
// replacing the file itself. Each time Save must return false, log an error and leave the current
// file byte for byte as it was.
TEST(TuningFile, AFailedSaveKeepsThePreviousFileAndSaysSo)
{
    std::string folder = TestPaths::Scratch("TuningSaveFails");
    const std::string path = folder + "\\values.txt";
    TuningControl tuning;
    float* value = tuning.GetValuePtr("Save.Count");
    // Six saves are the fewest that fill all five backups: the file holds 5, .bak1 holds 4 and so
    // on down to 0 in .bak5.
    for (int n = 0; n <= 5; ++n)
    {
        *value = static_cast<float>(n);
        ASSERT_TRUE(tuning.Save(path));
    }
    // Index 0 is the file itself and index n is backup n.
    std::string before[6];
    before[0] = ReadFile(path);
    for (int n = 1; n <= 5; ++n)
        before[n] = ReadFile(path + ".bak" + std::to_string(n));
    *value = 99.0f;

    struct Case
    {
        const char* what;
        std::string blocked; // made a folder so that it cannot be written or deleted
    } cases[] = {{"temporary file cannot be created", path + ".tmp"},
                 {"oldest backup cannot be deleted", path + ".bak5"}};
    for (const Case& c : cases)
    {
        // The .bak5 file has to go before a folder can take its name. For .tmp there is nothing to
        // delete, and the failed call is ignored.
        DeleteFileA(c.blocked.c_str());
        ASSERT_TRUE(CreateDirectoryA(c.blocked.c_str(), nullptr)) << c.what;
        LogCapture log;
        EXPECT_FALSE(tuning.Save(path)) << c.what;
        EXPECT_NE(log.Text().find("ERROR: "), std::string::npos) << c.what;
        EXPECT_EQ(ReadFile(path), before[0]) << c.what;
        // Stops at 4 because in the second case .bak5 is the blocking folder and has no text to
        // compare.
        for (int n = 1; n <= 4; ++n)
            EXPECT_EQ(ReadFile(path + ".bak" + std::to_string(n)), before[n]) << c.what << ", backup " << n;
        // Frees the name again, so the next attempt is stopped by its own obstacle and not by this
        // one.
        RemoveDirectoryA(c.blocked.c_str());
    }

    // The file itself cannot be replaced while another program holds it.
    HANDLE held = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // The share mode of 0 refuses other opens of the file, even from this process, for as long as
    // the handle is open. Without a valid handle the save below would simply succeed.
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    LogCapture log;
    EXPECT_FALSE(tuning.Save(path));
    // Must be closed before ReadFile below, which would otherwise be refused as well and return an
    // empty string.
    CloseHandle(held);
    EXPECT_NE(log.Text().find("ERROR: "), std::string::npos);
    EXPECT_EQ(ReadFile(path), before[0]);
}
