// Effect variables: the kind each setter may give a variable, array capacity,
// copies that share array memory, and the value print.
#include "Engine/Effects/Effect.h"
#include "Engine/Utils/Log.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <vector>

namespace
{
// Drives EffectVariable through its setters and checks the result through its getters, its log
// output and its print. Call writes one fixed value per setter and Holds looks for that same
// value, so the two must be changed together. The order of these enumerators is a rule of the
// tests: setter s makes kind s + 1, and the kind table converts both ways by that arithmetic. An
// array setter keeps the caller's pointer and cuts the count to the capacity, so a test that wants
// elements kept sets the capacity first, and the array must outlive the variable.
enum Setter
{
    S_DWORD,
    S_Vector,
    S_Matrix,
    S_Texture,
    S_MatrixArray,
    S_VectorArray,
    SetterCount
};

// Indexed by Setter, so the order must follow the enumerators. The names serve the failure
// messages of the kind table.
const char* const kSetterNames[SetterCount] = {"SetDWORD",   "SetVector",      "SetMatrix",
                                               "SetTexture", "SetMatrixArray", "SetVectorArray"};

// Never dereferenced by the variable, which only keeps the pointer.
IDirect3DBaseTexture9* const kTexture = reinterpret_cast<IDirect3DBaseTexture9*>(0x1000);
D3DMATRIX g_Matrices[2];
float g_Rows[8] = {1, 2, 3, 4, 5, 6, 7, 8};

// Numbers the sixteen floats row by row from first, treating the matrix as one run that starts at
// _11. Filled(100) gives 100 in _11 and 115 in _44, the two corners that Holds checks.
D3DMATRIX Filled(float first)
{
    D3DMATRIX m;
    for (int i = 0; i < 16; ++i)
        (&m._11)[i] = first + static_cast<float>(i);
    return m;
}

void Call(EffectVariable& v, Setter setter)
{
    // Nothing is returned, because a setter that refuses the variable's kind does so silently; the
    // caller finds out through GetKind and Holds. Both array calls pass two elements, so the
    // variable needs a capacity of at least 2 to keep them whole.
    switch (setter)
    {
    case S_DWORD:
        v.SetDWORD(0x1234);
        break;
    case S_Vector:
        v.SetVector(9, 8, 7, 6);
        break;
    case S_Matrix:
        v.SetMatrix(Filled(100));
        break;
    case S_Texture:
        v.SetTexture(kTexture);
        break;
    case S_MatrixArray:
        v.SetMatrixArray(g_Matrices, 2);
        break;
    case S_VectorArray:
        // The count is in float4 vectors: 2 covers the eight floats of g_Rows.
        v.SetVectorArray(g_Rows, 2);
        break;
    default:
        break;
    }
}

// Whether the variable holds what Call(setter) writes.
bool Holds(const EffectVariable& v, Setter setter)
{
    // The values looked for differ from a new variable's defaults (0, a zero vector, the identity
    // matrix, null pointers), so a setter refused by a new variable's defaults cannot pass for one
    // that was taken. For vector and matrix the first and last components stand for the rest.
    switch (setter)
    {
    case S_DWORD:
        return v.GetValue() == 0x1234;
    case S_Vector:
        return v.GetVector()[0] == 9 && v.GetVector()[3] == 6;
    case S_Matrix:
        return v.GetMatrix()->_11 == 100 && v.GetMatrix()->_44 == 115;
    case S_Texture:
        return v.GetTexture() == kTexture;
    case S_MatrixArray:
        return v.GetMatrixArray() == g_Matrices && v.GetMatrixArrayCount() == 2;
    case S_VectorArray:
        return v.GetVectorArray() == g_Rows && v.GetVectorArrayCount() == 2;
    default:
        return false;
    }
}

// The log text without its time stamps.
std::string Unstamped(const std::string& text)
{
    // Matches a stamp at the start of the text or straight after a line break, such as
    // "12:34:56:0789 - "; a stamp-like run inside a line stays. The group holds the line break,
    // which the replacement puts back so that lines do not run together.
    static const std::regex stamp("(^|\n)\\d\\d:\\d\\d:\\d\\d:\\d{4} - ");
    return std::regex_replace(text, stamp, "$1");
}

// What Print writes, on a line of its own.
std::string Printed(const EffectVariable& v)
{
    // Ends whatever line the log is on before the capture starts, so this break is not part of the
    // result.
    LogPrintf(g_Log, "\n");
    LogCapture log;
    v.Print();
    // Taken before the closing line break is written, which keeps that break out of the returned
    // text.
    const std::string text = Unstamped(log.Text());
    LogPrintf(g_Log, "\n");
    return text;
}
} // namespace

TEST(EffectVariableTest, NewVariableHoldsTheDefaults)
{
    EffectVariable v("Diffuse", "Bump");
    EXPECT_EQ(v.GetKind(), TVUndefined);
    EXPECT_EQ(v.GetValue(), 0u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(v.GetVector()[i], 0.0f);
    // The default matrix is the identity, not zeros: m[2][2] is 1 and m[2][3] is 0.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(v.GetMatrix()->m[r][c], r == c ? 1.0f : 0.0f) << r << "," << c;
    EXPECT_EQ(v.GetTexture(), nullptr);
    EXPECT_EQ(v.GetMatrixArray(), nullptr);
    EXPECT_EQ(v.GetMatrixArrayCount(), 0u);
    EXPECT_EQ(v.GetVectorArray(), nullptr);
    EXPECT_EQ(v.GetVectorArrayCount(), 0u);
    EXPECT_EQ(v.GetCapacity(), 0u);
    EXPECT_EQ(v.GetName(), "Diffuse");
    EXPECT_EQ(v.GetEffectName(), "Bump");
}

// Rows: the kind a variable has (given by a first setter, or none); columns:
// the kind after each setter. Scalar setters take a variable of no kind or of
// their own; array setters take every variable.
TEST(EffectVariableTest, SetterKindAgainstVariableKind)
{
    struct Row
    {
        TVariableKind start;
        TVariableKind after[SetterCount];
    };
    const Row rows[] = {
        {TVUndefined, {TVDWORD, TVVector, TVMatrix, TVTexture, TVMatrixArray, TVVectorArray}},
        {TVDWORD, {TVDWORD, TVDWORD, TVDWORD, TVDWORD, TVMatrixArray, TVVectorArray}},
        {TVVector, {TVVector, TVVector, TVVector, TVVector, TVMatrixArray, TVVectorArray}},
        {TVMatrix, {TVMatrix, TVMatrix, TVMatrix, TVMatrix, TVMatrixArray, TVVectorArray}},
        {TVTexture, {TVTexture, TVTexture, TVTexture, TVTexture, TVMatrixArray, TVVectorArray}},
        {TVMatrixArray, {TVMatrixArray, TVMatrixArray, TVMatrixArray, TVMatrixArray, TVMatrixArray, TVVectorArray}},
        {TVVectorArray, {TVVectorArray, TVVectorArray, TVVectorArray, TVVectorArray, TVMatrixArray, TVVectorArray}},
    };
    for (const Row& row : rows)
    {
        for (int s = 0; s < SetterCount; ++s)
        {
            const Setter setter = static_cast<Setter>(s);
            EffectVariable v("V", "Fx");
            // Larger than the two elements Call passes; a capacity below 2 would cut the arrays
            // and log an error, and both would fail the checks below.
            v.SetCapacity(4);
            // The kind of the row is given by the setter of that kind (setter s
            // makes kind s + 1).
            if (row.start != TVUndefined)
                Call(v, static_cast<Setter>(row.start - 1));
            ASSERT_EQ(v.GetKind(), row.start);

            // Starts after the setter that gave the starting kind, so the text belongs to the one
            // call under test.
            LogCapture log;
            Call(v, setter);
            // The setter took effect when the resulting kind is its own. SetVector (s = 1) on a
            // TVDWORD variable leaves kind 1, not 2, so taken is false and Holds must be false as
            // well.
            const bool taken = row.after[s] == static_cast<TVariableKind>(s + 1);
            EXPECT_EQ(v.GetKind(), row.after[s]) << "kind " << row.start << ", " << kSetterNames[s];
            EXPECT_EQ(Holds(v, setter), taken) << "kind " << row.start << ", " << kSetterNames[s];
            EXPECT_EQ(log.Text(), "") << "kind " << row.start << ", " << kSetterNames[s];
        }
    }
}

TEST(EffectVariableTest, ArraysLongerThanTheCapacityAreLoggedAndCut)
{
    static float rows[10 * 4];
    static D3DMATRIX matrices[10];
    struct Case
    {
        bool matrices;
        // Counted in whole vectors or matrices, not floats; kept is the smaller of capacity and
        // count.
        uint32_t capacity, count, kept;
        const char* message; // empty: nothing logged
    };
    const Case cases[] = {
        {false, 6, 10, 6, "Error: constant float4 vector array too big (10 > 6) [Skin: BoneMatrices]\n"},
        {false, 0, 10, 0, "Error: constant float4 vector array too big (10 > 0) [Skin: BoneMatrices]\n"},
        {false, 6, 6, 6, ""},
        {false, 0, 0, 0, ""},
        {true, 2, 3, 2, "Error: constant float4x4 matrix array too big (3 > 2) [Skin: BoneMatrices]\n"},
        {true, 3, 3, 3, ""},
    };
    for (const Case& c : cases)
    {
        EffectVariable v("BoneMatrices", "Skin");
        v.SetCapacity(c.capacity);
        LogCapture log;
        if (c.matrices)
            v.SetMatrixArray(matrices, c.count);
        else
            v.SetVectorArray(rows, c.count);
        const uint32_t kept = c.matrices ? v.GetMatrixArrayCount() : v.GetVectorArrayCount();
        EXPECT_EQ(kept, c.kept) << c.count << " on " << c.capacity;
        EXPECT_EQ(Unstamped(log.Text()), c.message) << c.count << " on " << c.capacity;
        // The pointer is kept whatever the count.
        if (c.matrices)
            EXPECT_EQ(v.GetMatrixArray(), matrices);
        else
            EXPECT_EQ(v.GetVectorArray(), rows);
    }
}

TEST(EffectVariableTest, CopySharesArrayMemoryAndTakesEveryField)
{
    float rows[3 * 4] = {};
    EffectVariable source("Palette", "Skin");
    source.SetCapacity(3);
    source.SetVectorArray(rows, 3);

    EffectVariable copy("Other", "");
    // Gives the target a kind and value of its own, so the assignment has something to overwrite:
    // GetValue must then return the source's 0, not 7.
    copy.SetDWORD(7);
    copy = source;
    EXPECT_EQ(copy.GetKind(), TVVectorArray);
    EXPECT_EQ(copy.GetName(), "Palette");
    EXPECT_EQ(copy.GetEffectName(), "Skin");
    EXPECT_EQ(copy.GetCapacity(), 3u);
    EXPECT_EQ(copy.GetVectorArrayCount(), 3u);
    EXPECT_EQ(copy.GetVectorArray(), rows);
    EXPECT_EQ(copy.GetValue(), 0u);
    // Written after the copy was made: element 5 is the second float of the second row, and the
    // copy sees it because it points at the same array.
    rows[5] = 42;
    EXPECT_EQ(copy.GetVectorArray()[5], 42.0f);

    // Scalar fields are copied by value: the copy no longer follows the source.
    EffectVariable vector("Colour", "Fx");
    vector.SetVector(1, 2, 3, 4);
    EffectVariable vectorCopy("x", "y");
    vectorCopy = vector;
    vector.SetVector(5, 6, 7, 8);
    EXPECT_EQ(vectorCopy.GetVector()[0], 1.0f);
}

TEST(EffectVariableTest, SetEffectNameReplacesOnlyTheEffectName)
{
    EffectVariable v("Light0", "Old");
    v.SetEffectName("New");
    EXPECT_EQ(v.GetEffectName(), "New");
    EXPECT_EQ(v.GetName(), "Light0");
}

TEST(EffectVariableTest, PrintFormatOfEveryKind)
{
    // Static, so that the lambdas in the table can use these arrays without a capture; a lambda
    // that captures would not convert to the plain function pointer in Case.
    static const D3DMATRIX rowsOf4 = Filled(1);
    static const D3DMATRIX matrixArray[2] = {Filled(0), Filled(16)};
    static const float vectorRows[2 * 4] = {1, 2, 3, 4, 0.5f, -1, 0, 2};
    struct Case
    {
        const char* label;
        void (*make)(EffectVariable&);
        const char* expected;
    };
    // A DWORD prints as a signed number, so 0xFFFFFFFE becomes -2. A null texture prints dashes.
    // Array elements follow one another without a separator, and a vector array of no elements
    // prints nothing.
    const Case cases[] = {
        {"undefined", [](EffectVariable&) {}, "TVUndefined:?;"},
        {"dword", [](EffectVariable& v) { v.SetDWORD(0xFFFFFFFEu); }, "TVDWORD:-2"},
        {"vector", [](EffectVariable& v) { v.SetVector(1, -2.5f, 0, 0.125f); },
         "TVVector:(1.000000, -2.500000, 0.000000, 0.125000)"},
        {"matrix", [](EffectVariable& v) { v.SetMatrix(rowsOf4); },
         "TVMatrix:(1.000000, 2.000000, 3.000000, 4.000000\n"
         "          5.000000, 6.000000, 7.000000, 8.000000\n"
         "          9.000000, 10.000000, 11.000000, 12.000000\n"
         "          13.000000, 14.000000, 15.000000, 16.000000)"},
        {"texture", [](EffectVariable& v) { v.SetTexture(nullptr); }, "TVTexture:(-----)"},
        {"vector array",
         [](EffectVariable& v)
         {
             v.SetCapacity(2);
             v.SetVectorArray(vectorRows, 2);
         },
         "TVVectorArray[0]:(1.000000, 2.000000, 3.000000, 4.000000)"
         "TVVectorArray[1]:(0.500000, -1.000000, 0.000000, 2.000000)"},
        {"empty vector array", [](EffectVariable& v) { v.SetVectorArray(vectorRows, 0); }, ""},
        {"matrix array",
         [](EffectVariable& v)
         {
             v.SetCapacity(2);
             v.SetMatrixArray(matrixArray, 2);
         },
         "TVMatrixArray[0]:(0.000000, 1.000000, 2.000000, 3.000000\n"
         "                  4.000000, 5.000000, 6.000000, 7.000000\n"
         "                  8.000000, 9.000000, 10.000000, 11.000000\n"
         "                  12.000000, 13.000000, 14.000000, 15.000000)"
         "TVMatrixArray[1]:(16.000000, 17.000000, 18.000000, 19.000000\n"
         "                  20.000000, 21.000000, 22.000000, 23.000000\n"
         "                  24.000000, 25.000000, 26.000000, 27.000000\n"
         "                  28.000000, 29.000000, 30.000000, 31.000000)"},
    };
    for (const Case& c : cases)
    {
        EffectVariable v("V", "Fx");
        c.make(v);
        EXPECT_EQ(Printed(v), c.expected) << c.label;
    }
}
