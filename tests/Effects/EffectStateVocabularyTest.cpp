// The words of effect files for device states: every name of every table
// against the Direct3D 9 header's own constants, the value kind each state
// reads, and the texts each kind refuses with what it expected instead.
#include "Engine/Effects/EffectStateVocabulary.h"

#include <gtest/gtest.h>

#include <d3d9.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{
// One row of the oracle. The same shape serves state names, where the value is the state's number,
// and value names, where it is what the device receives, so both sorts of table go through the
// same helpers.
struct Entry
{
    std::string name;
    uint32_t value;
};
using Entries = std::vector<Entry>;

// The name effect files use for a Direct3D 9 constant: its identifier without
// the prefix and without underscores ("D3DRS_POINTSIZE_MIN" reads
// "POINTSIZEMIN").
Entry FromHeader(const char* identifier, uint32_t value)
{
    // Only the first underscore ends the prefix, later ones are dropped in the loop.
    // D3DTOP_MODULATEALPHA_ADDCOLOR therefore becomes MODULATEALPHAADDCOLOR. The text comes from
    // the # operator, which keeps the identifier as written even where the header defines it as a
    // macro, as it does for the D3DTA_ constants.
    const char* rest = std::strchr(identifier, '_');
    std::string name;
    for (const char* c = rest ? rest + 1 : identifier; *c; ++c)
    {
        if (*c != '_')
            name += *c;
    }
    return {name, value};
}

// Name and value both come from the one identifier of <d3d9types.h>, so the
// oracle transcribes neither and a table that pairs them otherwise fails.
#define D3D(constant) FromHeader(#constant, static_cast<uint32_t>(constant))

// The transform flags' sums are names of their own: "COUNT3|PROJECTED".
Entry Sum(const Entry& a, const Entry& b)
{
    // The bits of a count and of PROJECTED do not overlap, so the OR equals the sum: COUNT3 is 3,
    // PROJECTED is 256, together 259. The order of the operands fixes the name, and
    // "PROJECTED|COUNT3" is not an entry.
    return {a.name + "|" + b.name, a.value | b.value};
}

// A reader of name or value texts, as the effect reader calls it.
using Reader = std::function<uint32_t(const char* text, std::string& expected)>;

// Float states travel through the same 32-bit value as integers, as their bit pattern. Copying the
// bytes keeps that pattern: 0.5f gives 0x3F000000, whereas a numeric cast would give 0.
uint32_t Bits(float f)
{
    uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

std::string Lower(std::string text)
{
    // The cast to unsigned char matters where char is signed: std::tolower is undefined for
    // negative arguments other than EOF.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// "Modulate2x" from "MODULATE2X": the spelling effect files use.
std::string Capitalised(std::string text)
{
    // Lowering first leaves just the first character to raise. A leading digit is unchanged by
    // toupper, so "0WEIGHTS" becomes "0weights", and a sum gets one capital for the whole text:
    // "COUNT4|PROJECTED" becomes "Count4|projected".
    text = Lower(text);
    if (!text.empty())
        text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    return text;
}

// The list a miss must print: the names sorted here, independently of the code.
std::string SortedNames(const Entries& entries)
{
    std::vector<std::string> names;
    for (const Entry& e : entries)
        names.push_back(e.name);
    // std::string compares byte by byte, which puts digits before capitals and '|' after them, and
    // a name before any longer name it begins: COUNT1, COUNT1|PROJECTED, COUNT2. Sorting here lets
    // the tables below stay in the header's order.
    std::sort(names.begin(), names.end());
    std::string joined;
    // The separator is written before each name but the first, so there is no trailing comma to
    // trim, and an empty table gives an empty text.
    for (const std::string& n : names)
        joined += (joined.empty() ? "" : ", ") + n;
    return joined;
}

// --- The oracle: every table as the Direct3D 9 header names and numbers it -------

const Entries kOperations = {
    D3D(D3DTOP_DISABLE),
    D3D(D3DTOP_SELECTARG1),
    D3D(D3DTOP_SELECTARG2),
    D3D(D3DTOP_MODULATE),
    D3D(D3DTOP_MODULATE2X),
    D3D(D3DTOP_MODULATE4X),
    D3D(D3DTOP_ADD),
    D3D(D3DTOP_ADDSIGNED),
    D3D(D3DTOP_ADDSIGNED2X),
    D3D(D3DTOP_SUBTRACT),
    D3D(D3DTOP_ADDSMOOTH),
    D3D(D3DTOP_BLENDDIFFUSEALPHA),
    D3D(D3DTOP_BLENDTEXTUREALPHA),
    D3D(D3DTOP_BLENDFACTORALPHA),
    D3D(D3DTOP_BLENDTEXTUREALPHAPM),
    D3D(D3DTOP_BLENDCURRENTALPHA),
    D3D(D3DTOP_PREMODULATE),
    D3D(D3DTOP_MODULATEALPHA_ADDCOLOR),
    D3D(D3DTOP_MODULATECOLOR_ADDALPHA),
    D3D(D3DTOP_MODULATEINVALPHA_ADDCOLOR),
    D3D(D3DTOP_MODULATEINVCOLOR_ADDALPHA),
    D3D(D3DTOP_BUMPENVMAP),
    D3D(D3DTOP_BUMPENVMAPLUMINANCE),
    D3D(D3DTOP_DOTPRODUCT3),
    D3D(D3DTOP_MULTIPLYADD),
    D3D(D3DTOP_LERP),
};
// DIFFUSE is 0, the same number a miss returns, so tests over this table have to look at the
// expectation text as well as the value.
const Entries kArguments = {
    D3D(D3DTA_DIFFUSE),  D3D(D3DTA_CURRENT), D3D(D3DTA_TEXTURE),    D3D(D3DTA_TFACTOR),
    D3D(D3DTA_SPECULAR), D3D(D3DTA_TEMP),    D3D(D3DTA_SELECTMASK),
};
// The four sums are listed as whole names because the reader is expected to match them as such,
// not to combine flags freely. The miss list must print them too, and a text with blanks around
// the bar is a miss.
const Entries kTransformFlags = {
    D3D(D3DTTFF_DISABLE),
    D3D(D3DTTFF_COUNT1),
    D3D(D3DTTFF_COUNT2),
    D3D(D3DTTFF_COUNT3),
    D3D(D3DTTFF_COUNT4),
    D3D(D3DTTFF_PROJECTED),
    Sum(D3D(D3DTTFF_COUNT1), D3D(D3DTTFF_PROJECTED)),
    Sum(D3D(D3DTTFF_COUNT2), D3D(D3DTTFF_PROJECTED)),
    Sum(D3D(D3DTTFF_COUNT3), D3D(D3DTTFF_PROJECTED)),
    Sum(D3D(D3DTTFF_COUNT4), D3D(D3DTTFF_PROJECTED)),
};
const Entries kAddressModes = {
    D3D(D3DTADDRESS_WRAP),   D3D(D3DTADDRESS_MIRROR),     D3D(D3DTADDRESS_CLAMP),
    D3D(D3DTADDRESS_BORDER), D3D(D3DTADDRESS_MIRRORONCE),
};
// The header also defines D3DTEXF_PYRAMIDALQUAD and D3DTEXF_GAUSSIANQUAD. They are left out on
// purpose of the comparison: a reader whose miss list printed them would fail against this table.
const Entries kFilters = {
    D3D(D3DTEXF_NONE),
    D3D(D3DTEXF_POINT),
    D3D(D3DTEXF_LINEAR),
    D3D(D3DTEXF_ANISOTROPIC),
};
// This is an enumeration although two of its names look boolean. Both kinds refuse "1", but with
// different texts: "FALSE, TRUE, USEW" here, "TRUE or FALSE" for a boolean state.
const Entries kZBuffer = {D3D(D3DZB_FALSE), D3D(D3DZB_TRUE), D3D(D3DZB_USEW)};
const Entries kFillModes = {D3D(D3DFILL_POINT), D3D(D3DFILL_WIREFRAME), D3D(D3DFILL_SOLID)};
const Entries kShadeModes = {D3D(D3DSHADE_FLAT), D3D(D3DSHADE_GOURAUD), D3D(D3DSHADE_PHONG)};
// D3DBLEND_BLENDFACTOR and D3DBLEND_INVBLENDFACTOR are absent, and a later test uses "BlendFactor"
// as a text that must miss.
const Entries kBlendFactors = {
    D3D(D3DBLEND_ZERO),
    D3D(D3DBLEND_ONE),
    D3D(D3DBLEND_SRCCOLOR),
    D3D(D3DBLEND_INVSRCCOLOR),
    D3D(D3DBLEND_SRCALPHA),
    D3D(D3DBLEND_INVSRCALPHA),
    D3D(D3DBLEND_DESTALPHA),
    D3D(D3DBLEND_INVDESTALPHA),
    D3D(D3DBLEND_DESTCOLOR),
    D3D(D3DBLEND_INVDESTCOLOR),
    D3D(D3DBLEND_SRCALPHASAT),
    D3D(D3DBLEND_BOTHSRCALPHA),
    D3D(D3DBLEND_BOTHINVSRCALPHA),
};
const Entries kCullModes = {D3D(D3DCULL_NONE), D3D(D3DCULL_CW), D3D(D3DCULL_CCW)};
const Entries kComparisons = {
    D3D(D3DCMP_NEVER),   D3D(D3DCMP_LESS),     D3D(D3DCMP_EQUAL),        D3D(D3DCMP_LESSEQUAL),
    D3D(D3DCMP_GREATER), D3D(D3DCMP_NOTEQUAL), D3D(D3DCMP_GREATEREQUAL), D3D(D3DCMP_ALWAYS),
};
const Entries kFogModes = {D3D(D3DFOG_NONE), D3D(D3DFOG_EXP), D3D(D3DFOG_EXP2), D3D(D3DFOG_LINEAR)};
const Entries kStencilOperations = {
    D3D(D3DSTENCILOP_KEEP),    D3D(D3DSTENCILOP_ZERO),   D3D(D3DSTENCILOP_REPLACE), D3D(D3DSTENCILOP_INCRSAT),
    D3D(D3DSTENCILOP_DECRSAT), D3D(D3DSTENCILOP_INVERT), D3D(D3DSTENCILOP_INCR),    D3D(D3DSTENCILOP_DECR),
};
const Entries kMaterialSources = {D3D(D3DMCS_MATERIAL), D3D(D3DMCS_COLOR1), D3D(D3DMCS_COLOR2)};
// Dropping the prefix leaves names that start with a digit. 0WEIGHTS stands last, so it is the
// text EnumKind picks, and its value of 256 shows that the leading 0 is matched as part of a name
// and not parsed as a number.
const Entries kVertexBlend = {
    D3D(D3DVBF_DISABLE),  D3D(D3DVBF_1WEIGHTS), D3D(D3DVBF_2WEIGHTS),
    D3D(D3DVBF_3WEIGHTS), D3D(D3DVBF_TWEENING), D3D(D3DVBF_0WEIGHTS),
};
const Entries kPatchEdgeStyles = {D3D(D3DPATCHEDGE_DISCRETE), D3D(D3DPATCHEDGE_CONTINUOUS)};
// The numbers run against intuition: ENABLE is 0 and DISABLE is 1. With DISABLE last, the text
// EnumKind picks still has a value that differs from a miss.
const Entries kDebugMonitorTokens = {D3D(D3DDMT_ENABLE), D3D(D3DDMT_DISABLE)};
const Entries kBlendOperations = {
    D3D(D3DBLENDOP_ADD), D3D(D3DBLENDOP_SUBTRACT), D3D(D3DBLENDOP_REVSUBTRACT),
    D3D(D3DBLENDOP_MIN), D3D(D3DBLENDOP_MAX),
};

// A value kind as a test sees it: a text it reads, and one it refuses with
// the expectation it must leave.
struct Kind
{
    // The accepted text should have a value other than 0, as each kind below does. Otherwise a
    // reader that answered 0 to everything would satisfy the value check.
    std::string good;
    uint32_t goodValue;
    std::string bad;
    // Compared as a whole string, so wording, capitals and separators all count.
    std::string expectation;
};

// An enumeration reads its last name in file spelling and refuses a number.
Kind EnumKind(const Entries& entries)
{
    // The table must not be empty, since back() is undefined then. For the cull modes the result
    // is "Ccw" reading 3, and "1" refused with "CCW, CW, NONE", even though 1 is the value of
    // NONE. Moving a zero-valued name to the end of a table would weaken the value check.
    return {Capitalised(entries.back().name), entries.back().value, "1", SortedNames(entries)};
}

// The value is above the largest signed 32-bit integer, so a reader that clamped to that range
// would fail on it.
const Kind kInt = {"0x80808080", 0x80808080u, "Red", "dec or hex number"};
// Compared by bit pattern, so sign and rounding must both agree with the compiler's own -0.0001f.
// A reader that returned the number converted to an integer would give 0.
const Kind kFloat = {"-0.0001", Bits(-0.0001f), "Zero", "float number"};
// "1" is refused although "true" reads as 1: a boolean state takes the words alone.
const Kind kBool = {"true", 1, "1", "TRUE or FALSE"};
// Written by hand because FromHeader would keep part of the header's prefix and yield
// TCICAMERASPACEPOSITION. This kind takes either a number or a name, hence the mixed expectation.
// SphereMap is refused although the header has a constant for it.
const Kind kTexCoordIndex = {
    "CameraSpacePosition", 0x20000, "SphereMap",
    "Dec or Hex number or CAMERASPACENORMAL, CAMERASPACEPOSITION, CAMERASPACEREFLECTIONVECTOR"};

struct State
{
    Entry entry;
    Kind kind;
};
using States = std::vector<State>;

// Drops the kinds, which lets the state names be checked by the same loops as any table of value
// names.
Entries NamesOf(const States& states)
{
    Entries entries;
    for (const State& s : states)
        entries.push_back(s.entry);
    return entries;
}

const States& TextureStageStates()
{
    // Built on the first call, when the tests run and the namespace-scope tables above are already
    // constructed. A call from a static initialiser placed before those tables would hand EnumKind
    // an empty vector. The object lives until the program ends, so callers may keep the reference.
    static const States states = {
        {D3D(D3DTSS_COLOROP), EnumKind(kOperations)},
        {D3D(D3DTSS_COLORARG1), EnumKind(kArguments)},
        {D3D(D3DTSS_COLORARG2), EnumKind(kArguments)},
        {D3D(D3DTSS_ALPHAOP), EnumKind(kOperations)},
        {D3D(D3DTSS_ALPHAARG1), EnumKind(kArguments)},
        {D3D(D3DTSS_ALPHAARG2), EnumKind(kArguments)},
        {D3D(D3DTSS_BUMPENVMAT00), kFloat},
        {D3D(D3DTSS_BUMPENVMAT01), kFloat},
        {D3D(D3DTSS_BUMPENVMAT10), kFloat},
        {D3D(D3DTSS_BUMPENVMAT11), kFloat},
        {D3D(D3DTSS_TEXCOORDINDEX), kTexCoordIndex},
        {D3D(D3DTSS_BUMPENVLSCALE), kFloat},
        {D3D(D3DTSS_BUMPENVLOFFSET), kFloat},
        {D3D(D3DTSS_TEXTURETRANSFORMFLAGS), EnumKind(kTransformFlags)},
        {D3D(D3DTSS_COLORARG0), EnumKind(kArguments)},
        {D3D(D3DTSS_ALPHAARG0), EnumKind(kArguments)},
        {D3D(D3DTSS_RESULTARG), EnumKind(kArguments)},
    };
    return states;
}

const States& SamplerStates()
{
    // Three states share the address modes and three the filters, but each has its own row: the
    // kind test then catches a single state wired to the wrong reader. D3DSAMP_SRGBTEXTURE has no
    // row and is tested below as a state without a name.
    static const States states = {
        {D3D(D3DSAMP_ADDRESSU), EnumKind(kAddressModes)},
        {D3D(D3DSAMP_ADDRESSV), EnumKind(kAddressModes)},
        {D3D(D3DSAMP_ADDRESSW), EnumKind(kAddressModes)},
        {D3D(D3DSAMP_BORDERCOLOR), kInt},
        {D3D(D3DSAMP_MAGFILTER), EnumKind(kFilters)},
        {D3D(D3DSAMP_MINFILTER), EnumKind(kFilters)},
        {D3D(D3DSAMP_MIPFILTER), EnumKind(kFilters)},
        {D3D(D3DSAMP_MIPMAPLODBIAS), kFloat},
        {D3D(D3DSAMP_MAXMIPLEVEL), kInt},
        {D3D(D3DSAMP_MAXANISOTROPY), kInt},
    };
    return states;
}

const States& RenderStates()
{
    // The kind does not follow from the name. ZENABLE is an enumeration, while CLIPPLANEENABLE and
    // COLORWRITEENABLE hold bit masks and read as integers. Float states such as FOGSTART or
    // DEPTHBIAS expect the float's bits. A state added to the vocabulary needs a row here, or the
    // miss list for render states no longer agrees.
    static const States states = {
        {D3D(D3DRS_ZENABLE), EnumKind(kZBuffer)},
        {D3D(D3DRS_FILLMODE), EnumKind(kFillModes)},
        {D3D(D3DRS_SHADEMODE), EnumKind(kShadeModes)},
        {D3D(D3DRS_ZWRITEENABLE), kBool},
        {D3D(D3DRS_ALPHATESTENABLE), kBool},
        {D3D(D3DRS_LASTPIXEL), kBool},
        {D3D(D3DRS_SRCBLEND), EnumKind(kBlendFactors)},
        {D3D(D3DRS_DESTBLEND), EnumKind(kBlendFactors)},
        {D3D(D3DRS_CULLMODE), EnumKind(kCullModes)},
        {D3D(D3DRS_ZFUNC), EnumKind(kComparisons)},
        {D3D(D3DRS_ALPHAREF), kInt},
        {D3D(D3DRS_ALPHAFUNC), EnumKind(kComparisons)},
        {D3D(D3DRS_DITHERENABLE), kBool},
        {D3D(D3DRS_ALPHABLENDENABLE), kBool},
        {D3D(D3DRS_FOGENABLE), kBool},
        {D3D(D3DRS_SPECULARENABLE), kBool},
        {D3D(D3DRS_FOGCOLOR), kInt},
        {D3D(D3DRS_FOGTABLEMODE), EnumKind(kFogModes)},
        {D3D(D3DRS_FOGSTART), kFloat},
        {D3D(D3DRS_FOGEND), kFloat},
        {D3D(D3DRS_FOGDENSITY), kFloat},
        {D3D(D3DRS_RANGEFOGENABLE), kBool},
        {D3D(D3DRS_STENCILENABLE), kBool},
        {D3D(D3DRS_STENCILFAIL), EnumKind(kStencilOperations)},
        {D3D(D3DRS_STENCILZFAIL), EnumKind(kStencilOperations)},
        {D3D(D3DRS_STENCILPASS), EnumKind(kStencilOperations)},
        {D3D(D3DRS_STENCILFUNC), EnumKind(kComparisons)},
        {D3D(D3DRS_STENCILREF), kInt},
        {D3D(D3DRS_STENCILMASK), kInt},
        {D3D(D3DRS_STENCILWRITEMASK), kInt},
        {D3D(D3DRS_TEXTUREFACTOR), kInt},
        {D3D(D3DRS_WRAP0), kInt},
        {D3D(D3DRS_WRAP1), kInt},
        {D3D(D3DRS_WRAP2), kInt},
        {D3D(D3DRS_WRAP3), kInt},
        {D3D(D3DRS_WRAP4), kInt},
        {D3D(D3DRS_WRAP5), kInt},
        {D3D(D3DRS_WRAP6), kInt},
        {D3D(D3DRS_WRAP7), kInt},
        {D3D(D3DRS_CLIPPING), kBool},
        {D3D(D3DRS_LIGHTING), kBool},
        {D3D(D3DRS_AMBIENT), kInt},
        {D3D(D3DRS_FOGVERTEXMODE), EnumKind(kFogModes)},
        {D3D(D3DRS_COLORVERTEX), kBool},
        {D3D(D3DRS_LOCALVIEWER), kBool},
        {D3D(D3DRS_NORMALIZENORMALS), kBool},
        {D3D(D3DRS_DIFFUSEMATERIALSOURCE), EnumKind(kMaterialSources)},
        {D3D(D3DRS_SPECULARMATERIALSOURCE), EnumKind(kMaterialSources)},
        {D3D(D3DRS_AMBIENTMATERIALSOURCE), EnumKind(kMaterialSources)},
        {D3D(D3DRS_EMISSIVEMATERIALSOURCE), EnumKind(kMaterialSources)},
        {D3D(D3DRS_VERTEXBLEND), EnumKind(kVertexBlend)},
        {D3D(D3DRS_CLIPPLANEENABLE), kInt},
        {D3D(D3DRS_POINTSIZE), kFloat},
        {D3D(D3DRS_POINTSIZE_MIN), kFloat},
        {D3D(D3DRS_POINTSPRITEENABLE), kBool},
        {D3D(D3DRS_POINTSCALEENABLE), kBool},
        {D3D(D3DRS_POINTSCALE_A), kFloat},
        {D3D(D3DRS_POINTSCALE_B), kFloat},
        {D3D(D3DRS_POINTSCALE_C), kFloat},
        {D3D(D3DRS_MULTISAMPLEANTIALIAS), kBool},
        {D3D(D3DRS_MULTISAMPLEMASK), kInt},
        {D3D(D3DRS_PATCHEDGESTYLE), EnumKind(kPatchEdgeStyles)},
        {D3D(D3DRS_DEBUGMONITORTOKEN), EnumKind(kDebugMonitorTokens)},
        {D3D(D3DRS_POINTSIZE_MAX), kFloat},
        {D3D(D3DRS_INDEXEDVERTEXBLENDENABLE), kBool},
        {D3D(D3DRS_COLORWRITEENABLE), kInt},
        {D3D(D3DRS_TWEENFACTOR), kFloat},
        {D3D(D3DRS_BLENDOP), EnumKind(kBlendOperations)},
        {D3D(D3DRS_DEPTHBIAS), kFloat},
    };
    return states;
}

// Plain entries without kinds, since a transform's value is a matrix and has no text reader in
// these tests. The world matrix is left out, and "World" is used below as a name that must miss.
const Entries kTransforms = {
    D3D(D3DTS_VIEW),     D3D(D3DTS_PROJECTION), D3D(D3DTS_TEXTURE0), D3D(D3DTS_TEXTURE1), D3D(D3DTS_TEXTURE2),
    D3D(D3DTS_TEXTURE3), D3D(D3DTS_TEXTURE4),   D3D(D3DTS_TEXTURE5), D3D(D3DTS_TEXTURE6), D3D(D3DTS_TEXTURE7),
};

Reader NameReader(int (*lookup)(const char*, std::string&))
{
    // The lookups return int and the value parsers uint32_t; the cast gives them one signature. A
    // lookup that reported a miss as -1 would arrive as 0xFFFFFFFF and fail the comparison with 0.
    return [lookup](const char* text, std::string& expected) { return static_cast<uint32_t>(lookup(text, expected)); };
}
Reader StageValueReader(int state)
{
    // The state is captured by value because the reader outlives this call: it is stored in static
    // tables and local arrays.
    return [state](const char* text, std::string& expected)
    { return ParseTextureStageStateValue(state, text, expected); };
}
Reader SamplerValueReader(int state)
{
    return [state](const char* text, std::string& expected) { return ParseSamplerStateValue(state, text, expected); };
}
Reader RenderValueReader(int state)
{
    // The render-state parser takes the text first and the state second, the reverse of the other
    // two. This wrapper hides the difference, so the tests can treat all three groups alike.
    return [state](const char* text, std::string& expected) { return ParseRenderStateValue(text, state, expected); };
}

struct Vocabulary
{
    const char* title;
    // Bound to one state for a value table, or to a lookup function for a table of state names.
    Reader read;
    // Held by value, because NamesOf returns a temporary that a reference here would not keep
    // alive.
    Entries entries;
};

const std::vector<Vocabulary>& AllVocabularies()
{
    // One state stands for each shared table: COLOROP for the operations, ZFUNC for the
    // comparisons. Whether ALPHAOP or STENCILFUNC reach the same table is checked per state in
    // EveryStateReadsItsOwnKindOfValue.
    static const std::vector<Vocabulary> all = {
        {"texture-stage states", NameReader(LookupTextureStageState), NamesOf(TextureStageStates())},
        {"sampler states", NameReader(LookupSamplerState), NamesOf(SamplerStates())},
        {"render states", NameReader(LookupRenderState), NamesOf(RenderStates())},
        {"transforms", NameReader(LookupTransform), kTransforms},
        {"operations", StageValueReader(D3DTSS_COLOROP), kOperations},
        {"arguments", StageValueReader(D3DTSS_COLORARG1), kArguments},
        {"transform flags", StageValueReader(D3DTSS_TEXTURETRANSFORMFLAGS), kTransformFlags},
        {"address modes", SamplerValueReader(D3DSAMP_ADDRESSU), kAddressModes},
        {"filters", SamplerValueReader(D3DSAMP_MAGFILTER), kFilters},
        {"z-buffer", RenderValueReader(D3DRS_ZENABLE), kZBuffer},
        {"fill modes", RenderValueReader(D3DRS_FILLMODE), kFillModes},
        {"shade modes", RenderValueReader(D3DRS_SHADEMODE), kShadeModes},
        {"blend factors", RenderValueReader(D3DRS_SRCBLEND), kBlendFactors},
        {"cull modes", RenderValueReader(D3DRS_CULLMODE), kCullModes},
        {"comparisons", RenderValueReader(D3DRS_ZFUNC), kComparisons},
        {"fog modes", RenderValueReader(D3DRS_FOGTABLEMODE), kFogModes},
        {"stencil operations", RenderValueReader(D3DRS_STENCILFAIL), kStencilOperations},
        {"material sources", RenderValueReader(D3DRS_DIFFUSEMATERIALSOURCE), kMaterialSources},
        {"vertex blend", RenderValueReader(D3DRS_VERTEXBLEND), kVertexBlend},
        {"patch edge styles", RenderValueReader(D3DRS_PATCHEDGESTYLE), kPatchEdgeStyles},
        {"debug monitor tokens", RenderValueReader(D3DRS_DEBUGMONITORTOKEN), kDebugMonitorTokens},
        {"blend operations", RenderValueReader(D3DRS_BLENDOP), kBlendOperations},
    };
    return all;
}

struct KindOfState
{
    const char* title;
    // Makes a reader for a state number; the three factory functions above fit it directly.
    std::function<Reader(int state)> readerFor;
    // A reference is enough since the three state functions return static objects. Binding a
    // temporary list here would leave it dangling.
    const States& states;
};
} // namespace

// --- Every table, name by name ----------------------------------------------------

TEST(EffectStateVocabulary, EveryNameReadsItsDirect3DValueInAnyCase)
{
    for (const Vocabulary& v : AllVocabularies())
    {
        for (const Entry& e : v.entries)
        {
            // Capitals, lower case and the file spelling, for instance MODULATE2X, modulate2x and
            // Modulate2x, all against the same value.
            for (const std::string& spelling : {std::string(e.name), Lower(e.name), Capitalised(e.name)})
            {
                // A fresh string for each read, because a miss appends to it and an earlier
                // failure would otherwise show up in later spellings.
                std::string expected;
                EXPECT_EQ(v.read(spelling.c_str(), expected), e.value) << v.title << ": " << spelling;
                // Needed beside the value check: for a name worth 0, such as DIFFUSE, a miss would
                // return the right number too.
                EXPECT_EQ(expected, "") << v.title << ": " << spelling;
            }
        }
    }
}

// The list also proves that no table holds a name beyond the Direct3D set above.
TEST(EffectStateVocabulary, AMissListsEveryNameOfTheTableInByteOrder)
{
    for (const Vocabulary& v : AllVocabularies())
    {
        // A null text stands for an attribute the element does not have.
        for (const char* unknown : {"NoSuchName", "", " ", static_cast<const char*>(nullptr)})
        {
            // Building a std::string from a null pointer is undefined, so the null case gets its
            // own label, without quotes to tell it from the text "null".
            const std::string shown = unknown ? std::string("\"") + unknown + "\"" : "null";
            std::string expected;
            EXPECT_EQ(v.read(unknown, expected), 0u) << v.title << ": " << shown;
            EXPECT_EQ(expected, SortedNames(v.entries)) << v.title << ": " << shown;
        }
    }
}

// The lists the effect files' authors see, written out as they must read.
TEST(EffectStateVocabulary, MissListsReadInAscendingByteOrder)
{
    // These lists are literal text and do not pass through SortedNames, so a mistake in that
    // helper cannot hide a wrong list from both tests.
    struct Case
    {
        const char* title;
        Reader read;
        const char* text;
        const char* list;
    };
    // Several texts are near misses: a header constant with no entry (SRGBTexture, BlendFactor), a
    // number where a name is due, a valid sum spoilt by blanks, and a count one past the last
    // weight.
    const Case cases[] = {
        {"texture-stage state", NameReader(LookupTextureStageState), "Constant",
         "ALPHAARG0, ALPHAARG1, ALPHAARG2, ALPHAOP, BUMPENVLOFFSET, BUMPENVLSCALE, BUMPENVMAT00, BUMPENVMAT01, "
         "BUMPENVMAT10, BUMPENVMAT11, COLORARG0, COLORARG1, COLORARG2, COLOROP, RESULTARG, TEXCOORDINDEX, "
         "TEXTURETRANSFORMFLAGS"},
        {"transform flags: blanks around the bar", StageValueReader(D3DTSS_TEXTURETRANSFORMFLAGS), "COUNT3 | PROJECTED",
         "COUNT1, COUNT1|PROJECTED, COUNT2, COUNT2|PROJECTED, COUNT3, COUNT3|PROJECTED, COUNT4, COUNT4|PROJECTED, "
         "DISABLE, PROJECTED"},
        {"transform of the world matrix", NameReader(LookupTransform), "World",
         "PROJECTION, TEXTURE0, TEXTURE1, TEXTURE2, TEXTURE3, TEXTURE4, TEXTURE5, TEXTURE6, TEXTURE7, VIEW"},
        {"sampler state sRGB", NameReader(LookupSamplerState), "SRGBTexture",
         "ADDRESSU, ADDRESSV, ADDRESSW, BORDERCOLOR, MAGFILTER, MAXANISOTROPY, MAXMIPLEVEL, MINFILTER, MIPFILTER, "
         "MIPMAPLODBIAS"},
        {"z-buffer takes no number", RenderValueReader(D3DRS_ZENABLE), "1", "FALSE, TRUE, USEW"},
        {"blend factor without a name", RenderValueReader(D3DRS_SRCBLEND), "BlendFactor",
         "BOTHINVSRCALPHA, BOTHSRCALPHA, DESTALPHA, DESTCOLOR, INVDESTALPHA, INVDESTCOLOR, INVSRCALPHA, INVSRCCOLOR, "
         "ONE, SRCALPHA, SRCALPHASAT, SRCCOLOR, ZERO"},
        {"vertex blend: digits before letters", RenderValueReader(D3DRS_VERTEXBLEND), "4Weights",
         "0WEIGHTS, 1WEIGHTS, 2WEIGHTS, 3WEIGHTS, DISABLE, TWEENING"},
    };
    for (const Case& c : cases)
    {
        std::string expected;
        EXPECT_EQ(c.read(c.text, expected), 0u) << c.title;
        EXPECT_EQ(expected, c.list) << c.title;
    }
}

// --- Which reader each state takes -------------------------------------------------

TEST(EffectStateVocabulary, EveryStateReadsItsOwnKindOfValue)
{
    // The factories convert to std::function, and the lists are bound by reference to the static
    // objects.
    const KindOfState groups[] = {
        {"texture-stage", StageValueReader, TextureStageStates()},
        {"sampler", SamplerValueReader, SamplerStates()},
        {"render", RenderValueReader, RenderStates()},
    };
    for (const KindOfState& g : groups)
    {
        for (const State& s : g.states)
        {
            // The entry's number is the state itself. For ZENABLE the loop first reads "Usew" and
            // expects 2 with no text, then "1" and expects 0 with "FALSE, TRUE, USEW".
            const Reader read = g.readerFor(static_cast<int>(s.entry.value));
            std::string expected;
            EXPECT_EQ(read(s.kind.good.c_str(), expected), s.kind.goodValue) << g.title << " " << s.entry.name;
            EXPECT_EQ(expected, "") << g.title << " " << s.entry.name << " with " << s.kind.good;

            // The readers append, so if the accepted text wrongly left something, it would run
            // into the second comparison and blur which of the two failed.
            expected.clear();
            EXPECT_EQ(read(s.kind.bad.c_str(), expected), 0u) << g.title << " " << s.entry.name;
            EXPECT_EQ(expected, s.kind.expectation) << g.title << " " << s.entry.name << " with " << s.kind.bad;
        }
    }
}

TEST(EffectStateVocabulary, StatesWithoutANameGiveZeroAndNoExpectation)
{
    // Real Direct3D 9 states that appear in none of the lists above. The value parsers take a
    // number, so they can be asked about a state that no name leads to.
    const std::pair<const char*, Reader> cases[] = {
        {"D3DTSS_CONSTANT", StageValueReader(D3DTSS_CONSTANT)},
        {"D3DSAMP_SRGBTEXTURE", SamplerValueReader(D3DSAMP_SRGBTEXTURE)},
        {"D3DRS_SCISSORTESTENABLE", RenderValueReader(D3DRS_SCISSORTESTENABLE)},
        {"D3DRS_SRGBWRITEENABLE", RenderValueReader(D3DRS_SRGBWRITEENABLE)},
    };
    for (const auto& c : cases)
    {
        std::string expected;
        // "TRUE" would read as 1 under the boolean kind, so 0 shows that these states are not
        // handed to that reader, and the empty text that no other kind reports a refusal.
        EXPECT_EQ(c.second("TRUE", expected), 0u) << c.first;
        EXPECT_EQ(expected, "") << c.first;
    }
}

// --- Values by kind, with the texts files really hold --------------------------------

TEST(EffectStateVocabulary, ValueTextsReadAsTheirStateTakesThem)
{
    struct Case
    {
        const char* title;
        Reader read;
        const char* text;
        uint32_t value;
        // Null means that some expectation must be left but its wording is not compared here; an
        // empty text means a hit.
        const char* expected;
    };
    const Reader colorOp = StageValueReader(D3DTSS_COLOROP);
    const Reader texCoord = StageValueReader(D3DTSS_TEXCOORDINDEX);
    const Reader flags = StageValueReader(D3DTSS_TEXTURETRANSFORMFLAGS);
    const Reader depthBias = RenderValueReader(D3DRS_DEPTHBIAS);
    const Reader textureFactor = RenderValueReader(D3DRS_TEXTUREFACTOR);
    const Reader zWrite = RenderValueReader(D3DRS_ZWRITEENABLE);
    const Reader zEnable = RenderValueReader(D3DRS_ZENABLE);
    const Reader maxMip = SamplerValueReader(D3DSAMP_MAXMIPLEVEL);
    const char* const flagNames = "CAMERASPACENORMAL, CAMERASPACEPOSITION, CAMERASPACEREFLECTIONVECTOR";
    // Must stay alive as long as the cases, which keep the pointer from c_str() and not a copy.
    const std::string noFlag = std::string("Dec or Hex number or ") + flagNames;
    // Numbers and names differ in strictness. Numbers allow a leading blank and stop at the first
    // foreign character: "12abc" reads 12, "010" is octal 8, "-1" wraps to 0xFFFFFFFF. Names must
    // match whole apart from case, so "Modulate2x " with its blank misses and " TRUE" is refused.
    const Case cases[] = {
        {"operation, capitals", colorOp, "MODULATE2X", 5, ""},
        {"operation, lower case", colorOp, "modulate2x", 5, ""},
        {"operation, mixed case", colorOp, "mOdUlAtE2X", 5, ""},
        {"misspelt operation", colorOp, "Modulate2", 0, nullptr},
        {"operation with a trailing blank", colorOp, "Modulate2x ", 0, nullptr},
        {"coordinate set", texCoord, "1", 1, ""},
        {"coordinate set in hexadecimal", texCoord, "0x10000", 65536, ""},
        {"generation flag", texCoord, "CameraSpacePosition", 0x20000, ""},
        {"generation flag, lower case", texCoord, "cameraspacereflectionvector", 0x30000, ""},
        {"no generation flag", texCoord, "SphereMap", 0, noFlag.c_str()},
        {"number and flag cannot be combined", texCoord, "CameraSpaceNormal|1", 0, noFlag.c_str()},
        {"combined transform flags", flags, "COUNT3|PROJECTED", 259, ""},
        {"combined transform flags, any case", flags, "Count3|projected", 259, ""},
        {"float bits", depthBias, "-0.0001", Bits(-0.0001f), ""},
        {"float with trailing letters", depthBias, "0.5f", Bits(0.5f), ""},
        {"word for a float", depthBias, "Small", 0, "float number"},
        {"colour in hexadecimal", textureFactor, "0x80808080", 0x80808080u, ""},
        {"colour with the top bit set", textureFactor, "0xFF808080", 0xFF808080u, ""},
        {"negative integer's bits", textureFactor, "-1", 0xFFFFFFFFu, ""},
        {"colour name", textureFactor, "Gray", 0, "dec or hex number"},
        {"leading zero reads octal", maxMip, "010", 8, ""},
        {"blank before a number", maxMip, " 3", 3, ""},
        {"letters after a number", maxMip, "12abc", 12, ""},
        {"boolean, lower case", zWrite, "true", 1, ""},
        {"boolean false", zWrite, "False", 0, ""},
        {"boolean as a number", zWrite, "1", 0, "TRUE or FALSE"},
        {"boolean with a blank", zWrite, " TRUE", 0, "TRUE or FALSE"},
        {"z-buffer USEW", zEnable, "usew", 2, ""},
        {"z-buffer USEW, mixed case", zEnable, "UseW", 2, ""},
    };
    for (const Case& c : cases)
    {
        std::string expected;
        const uint32_t value = c.read(c.text, expected);
        // Such rows skip both exact comparisons, the value column included. The full miss list of
        // the operations is already compared in the tests above.
        if (!c.expected)
        {
            EXPECT_NE(expected, "") << c.title;
            continue;
        }
        EXPECT_EQ(value, c.value) << c.title;
        EXPECT_EQ(expected, c.expected) << c.title;
    }
}

// 0 is a valid value: only the expectation tells a hit from a miss.
TEST(EffectStateVocabulary, ZeroValuedNamesAreHitsWithAnEmptyExpectation)
{
    // One string serves both calls, which works only in this order: the hit leaves it empty, while
    // a miss placed first would leave its list behind for the hit's check.
    std::string expected;
    EXPECT_EQ(ParseTextureStageStateValue(D3DTSS_COLORARG1, "Diffuse", expected), 0u);
    EXPECT_EQ(expected, "");
    // Returns 0 just as "Diffuse" did, and the text is what differs.
    EXPECT_EQ(ParseTextureStageStateValue(D3DTSS_COLORARG1, "Diffuse2", expected), 0u);
    EXPECT_NE(expected, "");
}

TEST(EffectStateVocabulary, AMissAppendsToWhatTheCallerHolds)
{
    std::string expected = "before: ";
    LookupTransform("World", expected);
    // rfind with position 0 can match at the very start alone, so this asks whether the text
    // begins with the caller's words followed directly by the first name. The reader adds no
    // separator of its own.
    EXPECT_EQ(expected.rfind("before: PROJECTION, ", 0), 0u) << expected;

    // A hit must leave the caller's text as it was, neither clearing nor extending it. Callers who
    // test for an empty expectation therefore have to pass in an empty string.
    expected = "kept";
    LookupTransform("View", expected);
    EXPECT_EQ(expected, "kept");
}
