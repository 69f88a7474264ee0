// The tuning file the player ships: every line loads (one bad line would
// silently drop all later ones), the values the scene is tuned by arrive as
// written, and the values whose code defaults must apply are absent.
#include "Engine/Utils/TuningControl.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

namespace
{
// Checks the tuning text embedded in the test program from two sides. Some tests load it through
// TuningControl and compare leaves with the kShipped table or with expected bounds. The others
// take the raw bytes from BuiltInText and split them into lines themselves, so they see the
// spelling and the names as written, whatever the loader makes of them. Every test fetches its own
// text or builds its own TuningControl, so none depends on another having run.
std::string BuiltInText()
{
    // The null module means the running executable, so the resource has to be linked into the test
    // program itself.
    HRSRC found = FindResourceA(nullptr, MAKEINTRESOURCEA(108), "CONTROLFILE");
    // A missing resource gives an empty text, which the callers turn into a failure before their
    // loops could pass with nothing to check.
    if (!found)
        return std::string();
    HGLOBAL loaded = LoadResource(nullptr, found);
    // Resource data carries no terminating zero, so the length must come from SizeofResource. The
    // string is a copy; the resource itself stays with the module and needs no release.
    return std::string(static_cast<const char*>(LockResource(loaded)), SizeofResource(nullptr, found));
}

struct Shipped
{
    const char* name;
    // Holds all three types: a bool is 0 or 1, and whole numbers of this size, such as 1024, are
    // exact in a float.
    float value;
    int type;
};

const int F = CLeafDesc::TypeFloat;
const int I = CLeafDesc::TypeInt;
const int B = CLeafDesc::TypeBool;

const Shipped kShipped[] = {
    {"Tuning.EnableDraw", 0, B},
    {"EnableControl", 0, B},
    {"Tuning.Colors.ActiveAdd.r", 0.79f, F},
    {"Tuning.Colors.ActiveAdd.g", 0.65f, F},
    {"Tuning.Colors.ActiveAdd.b", 0.65f, F},
    {"Tuning.Colors.Branches.r", 0.64f, F},
    {"Tuning.Colors.Branches.g", 0.40f, F},
    {"Tuning.Colors.Branches.b", 0, F},
    {"Tuning.Colors.Leaves.r", 0.16f, F},
    {"Tuning.Colors.Leaves.g", 0.60f, F},
    {"Tuning.Colors.Leaves.b", 0.05f, F},
    {"Tuning.Colors.Values.r", 0.40f, F},
    {"Tuning.Colors.Values.g", 0.22f, F},
    {"Tuning.Colors.Values.b", 0.50f, F},
    {"Tuning.Colors.Details.r", 0.18f, F},
    {"Tuning.Colors.Details.g", 0.22f, F},
    {"Tuning.Colors.Details.b", 0.51f, F},
    {"Tuning.Colors.BackgroundColor.r", 0, F},
    {"Tuning.Colors.BackgroundColor.g", 0, F},
    {"Tuning.Colors.BackgroundColor.b", 0, F},
    {"Tuning.Colors.Filter.r", 0.80f, F},
    {"Tuning.Colors.Filter.g", 0.70f, F},
    {"Tuning.Colors.Filter.b", 0.50f, F},
    {"Tuning.Colors.Path.r", 0.70f, F},
    {"Tuning.Colors.Path.g", 0.20f, F},
    {"Tuning.Colors.Path.b", 0, F},
    {"Tuning.EnableBackground", 1, B},
    {"Tuning.BackgroundDispl.x", 3, I},
    {"Tuning.BackgroundDispl.y", 5, I},
    {"Tuning.TabShift", 15, I},
    {"Tuning.Pos.x", 10, I},
    {"Tuning.Pos.y", 240, I},
    {"Tuning.ShowedParametersDispl", 7, I},
    {"Tuning.FontScale", 1, F},
    {"NamesTextShadowShiftX", 0.8f, F},
    {"NamesTextShadowShiftY", 0.6f, F},
    {"LogoColorR", 10, I},
    {"LogoColorG", 120, I},
    {"LogoColorB", 190, I},
    {"Debug.Console.x", 500, I},
    {"Debug.Console.y", 10, I},
    {"Debug.Console.LineHeight", 9, I},
    {"Debug.VectorsLength", 0, F},
    {"MultipassDepthBias", -0.00001f, F},
    {"MipMapNumber", 0, I},
    {"Windowed", 0, B},
    {"BackgroundColor.r", 0.05f, F},
    {"BackgroundColor.g", 0.08f, F},
    {"BackgroundColor.b", 0.18f, F},
    {"ControlledCamera.NearPlane", 500, F},
    {"ControlledCamera.FarPlane", 152320, F},
    {"Fog.ColorR", 0.416f, F},
    {"Fog.ColorG", 0.560f, F},
    {"Fog.ColorB", 0.680f, F},
    {"Fog.Mode", 2, I},
    {"Fog.Density", 0.000002f, F},
    {"Fog.LinearStart", 200, F},
    {"Fog.LinearEnd", 1600, F},
    {"Camera.InterpolationTime", 25, F},
    {"Camera.WaitInPositionMin", 17, F},
    {"Camera.WaitInPositionMax", 25, F},
    {"Camera.Aspect_16_10.FOVScale", 1.0f, F},
    {"Camera.Translation.Strength.x", 150, F},
    {"Camera.Translation.Strength.y", 150, F},
    {"Camera.Translation.Strength.z", 150, F},
    {"Camera.Translation.Frequency.x", 0.07f, F},
    {"Camera.Translation.Frequency.y", 0.07f, F},
    {"Camera.Translation.Frequency.z", 0.07f, F},
    {"Camera.Rotation.Strength.x", 0, F},
    {"Camera.Rotation.Strength.y", 0, F},
    {"Camera.Rotation.Strength.z", 0, F},
    {"Camera.Rotation.Frequency.x", 0, F},
    {"Camera.Rotation.Frequency.y", 0, F},
    {"Camera.Rotation.Frequency.z", 0, F},
    {"Sounds.Fireplace.MinDist", 8000, F},
    {"Sounds.Clock.TickTock.MinDist", 8000, F},
    {"Sounds.Clock.Strike.MinDist", 8000, F},
    {"Sounds.RavenMinDist", 4000, F},
    {"Sounds.RavenMaxDist", 10000, F},
    {"Table.ReflectionTexture.Width", 1024, I},
    {"Table.ReflectionTexture.Height", 1024, I},
    {"Table.MaterialProperties.SpecularPower", 45, F},
    {"Table.MaterialProperties.SpecularLevel", 0.1f, F},
    {"Table.MaterialProperties.DiffuseLevel", 1, F},
    {"Table.MaterialProperties.FresnelPower", 3, F},
    {"Table.MaterialProperties.ReflectionStrength", 0.2f, F},
    {"Table.ReflectionSmooth.IterNum", 3, I},
    {"Table.ReflectionSmooth.Disp", 0.009f, F},
    {"Table.ReflectionSmooth.TextureSize", 1024, I},
    {"Effects.wood.BumpSpecularPow", 10, F},
    {"Effects.wood.BumpSpecularLevel", 0.72f, F},
    {"ObjectNoise.Rotation.Star.FreqZ", 0.05f, F},
    {"ObjectNoise.Rotation.Star.StrengthZ", 5, F},
    {"Units.People.NumPeople_1", 0, I},
    {"Units.People.NumPeople_2", 10, I},
    {"Units.People.NumPeople_3", 15, I},
    {"Units.People.NumPeople_4", 25, I},
    {"Units.People.NumPeople_5", 30, I},
    {"Units.Skaters.NumSkaters_1", 0, I},
    {"Units.Skaters.NumSkaters_2", 0, I},
    {"Units.Skaters.NumSkaters_3", 5, I},
    {"Units.Skaters.NumSkaters_4", 6, I},
    {"Units.Skaters.NumSkaters_5", 7, I},
    {"Units.People.NumPeople", 0, I},
    {"Units.Skaters.NumSkaters", 0, I},
    {"AmbientUnit.r", 0.11f, F},
    {"AmbientUnit.g", 0.17f, F},
    {"AmbientUnit.b", 0.19f, F},
    {"Light.NoisePosition.Strength.x", 0, F},
    {"Light.NoisePosition.Strength.y", 0, F},
    {"Light.NoisePosition.Strength.z", 0, F},
    {"Light.NoisePosition.Frequency.x", 0, F},
    {"Light.NoisePosition.Frequency.y", 0, F},
    {"Light.NoisePosition.Frequency.z", 0, F},
    {"Light.NoiseRange.Strength", 0, F},
    {"Light.NoiseRange.Frequency", 0, F},
    {"Light.Color.R", 1, F},
    {"Light.Color.G", 1, F},
    {"Light.Color.B", 1, F},
    {"Light.OmniBridge.Color.R", 0.01f, F},
    {"Light.OmniBridge.Color.G", 1.7f, F},
    {"Light.OmniBridge.Color.B", 3.0f, F},
    {"Light.OmniBridge.Range", 8000, F},
    {"Light.OmniBridge.AttenConst", 0, F},
    {"Light.OmniBridge.AttenLinear", 0, F},
    {"Light.OmniBridge.AttenQuad", 0.000004f, F},
    {"Flames.Frequency", 0.3f, F},
    {"Flames.Strength", 15, F},
    {"Flames.Median", 40, F},
    {"Flame.FPS", 20, F},
    {"Glow.BlurSize", 1024, I},
    {"Glow.Height", 1024, I},
    {"Glow.Width", 1024, I},
    {"Glow.NumAdds", 2, I},
    {"Glow.UseAdvancedSettings", 1, B},
    {"Glow.StepNum", 8, I},
    {"Glow.IterNum", 3, I},
    {"Glow.Disp", 0.0037f, F},
    {"Glow.UseTextureSpaceOptimization", 1, B},
    {"RavenAnimation.WaitFrom", 0, F},
    {"RavenAnimation.WaitTo", 0, F},
};

// Missing from the file so that the code defaults apply.
const char* const kAbsent[] = {
    "LoadingColors",
    "MipMapLODBias",
    "Ambient",
    "Scene",
    "Camera.Aspect_4_3",
    "Camera.Aspect_5_4",
    "Camera.Aspect_16_9",
    "Glow.TotalBlur",
    "Glow.ModulateFactor",
    "Glow.DrawSource",
    "Glow.ViewportExtents",
    "ObjectNoise.Translation.Ball",
    "ObjectNoise.Rotation.Ball",
    "ObjectNoise.Translation.Angel",
    "ObjectNoise.Rotation.Angel",
};
} // namespace

TEST(ShippedTuningFileTest, EveryLineLoadsWithoutAMessage)
{
    // Must exist before the load, or messages written during it would be missed.
    LogCapture log;
    TuningControl tuning;
    // Does not abort on failure, so the captured log is still compared and shown.
    EXPECT_TRUE(tuning.LoadFromResource());
    EXPECT_EQ(log.Text(), "");
}

// The loader stops silently at the first line it cannot read, so the file
// keeps to the forms it reads best: no byte-order mark, CR LF line ends,
// ASCII, no line of blanks only, and no number that begins with a point.
TEST(ShippedTuningFileTest, KeepsToTheStrictFormOfTheGrammar)
{
    const std::string text = BuiltInText();
    // Guards text[0] below, and the loop, which would check nothing in an empty text.
    ASSERT_FALSE(text.empty());
    // Where char is signed, the byte 0xEF reads as -17 and would never equal 0xEF without the
    // cast.
    EXPECT_NE(static_cast<unsigned char>(text[0]), 0xEF) << "byte-order mark";
    size_t start = 0;
    int lineNumber = 1;
    // Start is the first character of a line. For "ab\r\ncd\r\n" the first pass finds end 3, takes
    // "ab" and goes on at 4.
    while (start < text.size())
    {
        const size_t end = text.find('\n', start);
        // Has to stop the test: going on with npos would wrap start round to 0 and begin the text
        // again without end. It also demands a line end after the last line.
        ASSERT_NE(end, std::string::npos) << "line " << lineNumber << " has no line end";
        // With end above start, text[end - 1] belongs to this line; for a lone line feed it would
        // be the previous line's last byte or lie before the text.
        ASSERT_GT(end, start) << "line " << lineNumber << " ends with a bare line feed";
        ASSERT_EQ(text[end - 1], '\r') << "line " << lineNumber << " ends with a bare line feed";
        // Leaves out the carriage return, so an empty line gives an empty string.
        const std::string line = text.substr(start, end - 1 - start);
        // Applies to comment lines too, and rules out tabs, stray carriage returns and every byte
        // above 0x7E.
        for (char c : line)
            EXPECT_TRUE(c >= 0x20 && c < 0x7F) << "line " << lineNumber << ": " << line;
        // Only the very first character decides; a semicolon after a blank does not make a comment
        // here.
        const bool comment = !line.empty() && std::string(";/\\").find(line[0]) != std::string::npos;
        if (!line.empty() && !comment)
        {
            EXPECT_NE(line.find_first_not_of(' '), std::string::npos) << "line " << lineNumber << " is blanks only";
            // Finds "Name .5", while "Name 0.5" passes; points inside a name pass because no blank
            // stands before them. The next check does the same for "-.5".
            EXPECT_EQ(line.find(" ."), std::string::npos) << "line " << lineNumber << ": " << line;
            EXPECT_EQ(line.find(" -."), std::string::npos) << "line " << lineNumber << ": " << line;
        }
        start = end + 1;
        ++lineNumber;
    }
}

TEST(ShippedTuningFileTest, GivesEveryShippedValueWithItsType)
{
    TuningControl tuning;
    ASSERT_TRUE(tuning.LoadFromResource());
    for (const Shipped& entry : kShipped)
    {
        SCOPED_TRACE(entry.name);
        // A failed ASSERT ends the whole test, so the first missing name hides the rows after it.
        // It comes before GetLeaf so that only names known to exist are looked up.
        ASSERT_TRUE(tuning.Exists(entry.name));
        TuningControl::CLeaf* leaf = tuning.GetLeaf(entry.name);
        // Makes sure there is a value 0 to read, and no further one that would go unchecked.
        ASSERT_EQ(leaf->GetValueCount(), 1u);
        // Allows a few units in the last place, since parsing the decimal text may round
        // differently from the literal in the table.
        EXPECT_FLOAT_EQ(leaf->GetValue(0).m_Current, entry.value);
        EXPECT_EQ(leaf->GetDesc().m_Type, entry.type);
        EXPECT_FALSE(leaf->GetDesc().m_IsVector);
    }
}

TEST(ShippedTuningFileTest, EditorColoursAreBoundedAndTheFilterAndPathColoursAreNot)
{
    TuningControl tuning;
    ASSERT_TRUE(tuning.LoadFromResource());
    // Six groups of three components give 18 leaves, each limited to 0 through 1.
    for (const char* group : {"ActiveAdd", "Branches", "Leaves", "Values", "Details", "BackgroundColor"})
        for (const char* component : {"r", "g", "b"})
        {
            const std::string name = std::string("Tuning.Colors.") + group + "." + component;
            SCOPED_TRACE(name);
            const CLeafDesc& desc = tuning.GetLeaf(name)->GetDesc();
            EXPECT_TRUE(desc.m_HasLower && desc.m_HasUpper);
            EXPECT_EQ(desc.m_LowerBound, 0.0f);
            EXPECT_EQ(desc.m_UpperBound, 1.0f);
        }
    for (const char* group : {"Filter", "Path"})
        for (const char* component : {"r", "g", "b"})
        {
            const CLeafDesc& desc = tuning.GetLeaf(std::string("Tuning.Colors.") + group + "." + component)->GetDesc();
            // Neither bound may be present; a single one is enough to fail.
            EXPECT_FALSE(desc.m_HasLower || desc.m_HasUpper);
        }
}

TEST(ShippedTuningFileTest, LeavesOutWhatTheCodeDefaultsGive)
{
    const std::string text = BuiltInText();
    std::vector<std::string> names;
    for (size_t start = 0; start < text.size();)
    {
        // A last line without a line feed is accepted here: end becomes the text size, start moves
        // past it and the loop ends.
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        // Besides the comment marks, lines opening with % or ( are passed over as carrying no
        // name. For the rest the name runs to the first blank, so "Fog.Mode 2" gives "Fog.Mode".
        if (!line.empty() && std::string(";/\\%(").find(line[0]) == std::string::npos)
            names.push_back(line.substr(0, line.find(' ')));
        start = end + 1;
    }
    // Without enough names the comparisons below would pass by finding nothing; the table above
    // alone has more than 100.
    ASSERT_GT(names.size(), 100u);
    // An entry bars its own name and everything below it, matched up to the point: "Ambient" would
    // reject "Ambient.r" but lets the shipped "AmbientUnit.r" through.
    for (const char* absent : kAbsent)
        for (const std::string& name : names)
            EXPECT_TRUE(name != absent && name.rfind(std::string(absent) + ".", 0) != 0) << name;
}
