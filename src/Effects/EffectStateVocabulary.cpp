// Name tables and value readers for the device states that effect files set.
#include "Engine/Effects/EffectStateVocabulary.h"

#include <d3d9.h>

#include <cctype>
#include <cstdio>
#include <cstring>

namespace
{
// Each table is filled on the first lookup that needs it (a function-local
// static) and never changed afterwards.

// --- State names ----------------------------------------------------------------

const EffectNameTable& TextureStageStates()
{
    // Keys are upper case because every lookup upper-cases the text before it searches; a key
    // holding a lower-case letter could not be found. A row added here also needs a case in
    // ParseTextureStageStateValue, or its value falls to the default there and comes back as 0
    // with no error text.
    static const EffectNameTable table = {
        {"COLOROP", D3DTSS_COLOROP},
        {"COLORARG1", D3DTSS_COLORARG1},
        {"COLORARG2", D3DTSS_COLORARG2},
        {"ALPHAOP", D3DTSS_ALPHAOP},
        {"ALPHAARG1", D3DTSS_ALPHAARG1},
        {"ALPHAARG2", D3DTSS_ALPHAARG2},
        {"BUMPENVMAT00", D3DTSS_BUMPENVMAT00},
        {"BUMPENVMAT01", D3DTSS_BUMPENVMAT01},
        {"BUMPENVMAT10", D3DTSS_BUMPENVMAT10},
        {"BUMPENVMAT11", D3DTSS_BUMPENVMAT11},
        {"TEXCOORDINDEX", D3DTSS_TEXCOORDINDEX},
        {"BUMPENVLSCALE", D3DTSS_BUMPENVLSCALE},
        {"BUMPENVLOFFSET", D3DTSS_BUMPENVLOFFSET},
        {"TEXTURETRANSFORMFLAGS", D3DTSS_TEXTURETRANSFORMFLAGS},
        {"COLORARG0", D3DTSS_COLORARG0},
        {"ALPHAARG0", D3DTSS_ALPHAARG0},
        {"RESULTARG", D3DTSS_RESULTARG},
    };
    return table;
}

// Each state named here has a case in ParseSamplerStateValue that picks how its value is read, so
// the table and that switch have to grow together.
const EffectNameTable& SamplerStates()
{
    static const EffectNameTable table = {
        {"ADDRESSU", D3DSAMP_ADDRESSU},       {"ADDRESSV", D3DSAMP_ADDRESSV},
        {"ADDRESSW", D3DSAMP_ADDRESSW},       {"BORDERCOLOR", D3DSAMP_BORDERCOLOR},
        {"MAGFILTER", D3DSAMP_MAGFILTER},     {"MINFILTER", D3DSAMP_MINFILTER},
        {"MIPFILTER", D3DSAMP_MIPFILTER},     {"MIPMAPLODBIAS", D3DSAMP_MIPMAPLODBIAS},
        {"MAXMIPLEVEL", D3DSAMP_MAXMIPLEVEL}, {"MAXANISOTROPY", D3DSAMP_MAXANISOTROPY},
    };
    return table;
}

// Names drop the underscores of the Direct3D constants, so D3DRS_POINTSIZE_MIN is written
// POINTSIZEMIN and D3DRS_POINTSCALE_A is written POINTSCALEA. Each row has a matching case in
// ParseRenderStateValue, and a new row needs one too.
const EffectNameTable& RenderStates()
{
    static const EffectNameTable table = {
        {"ZENABLE", D3DRS_ZENABLE},
        {"FILLMODE", D3DRS_FILLMODE},
        {"SHADEMODE", D3DRS_SHADEMODE},
        {"ZWRITEENABLE", D3DRS_ZWRITEENABLE},
        {"ALPHATESTENABLE", D3DRS_ALPHATESTENABLE},
        {"LASTPIXEL", D3DRS_LASTPIXEL},
        {"SRCBLEND", D3DRS_SRCBLEND},
        {"DESTBLEND", D3DRS_DESTBLEND},
        {"CULLMODE", D3DRS_CULLMODE},
        {"ZFUNC", D3DRS_ZFUNC},
        {"ALPHAREF", D3DRS_ALPHAREF},
        {"ALPHAFUNC", D3DRS_ALPHAFUNC},
        {"DITHERENABLE", D3DRS_DITHERENABLE},
        {"ALPHABLENDENABLE", D3DRS_ALPHABLENDENABLE},
        {"FOGENABLE", D3DRS_FOGENABLE},
        {"SPECULARENABLE", D3DRS_SPECULARENABLE},
        {"FOGCOLOR", D3DRS_FOGCOLOR},
        {"FOGTABLEMODE", D3DRS_FOGTABLEMODE},
        {"FOGSTART", D3DRS_FOGSTART},
        {"FOGEND", D3DRS_FOGEND},
        {"FOGDENSITY", D3DRS_FOGDENSITY},
        {"RANGEFOGENABLE", D3DRS_RANGEFOGENABLE},
        {"STENCILENABLE", D3DRS_STENCILENABLE},
        {"STENCILFAIL", D3DRS_STENCILFAIL},
        {"STENCILZFAIL", D3DRS_STENCILZFAIL},
        {"STENCILPASS", D3DRS_STENCILPASS},
        {"STENCILFUNC", D3DRS_STENCILFUNC},
        {"STENCILREF", D3DRS_STENCILREF},
        {"STENCILMASK", D3DRS_STENCILMASK},
        {"STENCILWRITEMASK", D3DRS_STENCILWRITEMASK},
        {"TEXTUREFACTOR", D3DRS_TEXTUREFACTOR},
        {"WRAP0", D3DRS_WRAP0},
        {"WRAP1", D3DRS_WRAP1},
        {"WRAP2", D3DRS_WRAP2},
        {"WRAP3", D3DRS_WRAP3},
        {"WRAP4", D3DRS_WRAP4},
        {"WRAP5", D3DRS_WRAP5},
        {"WRAP6", D3DRS_WRAP6},
        {"WRAP7", D3DRS_WRAP7},
        {"CLIPPING", D3DRS_CLIPPING},
        {"LIGHTING", D3DRS_LIGHTING},
        {"AMBIENT", D3DRS_AMBIENT},
        {"FOGVERTEXMODE", D3DRS_FOGVERTEXMODE},
        {"COLORVERTEX", D3DRS_COLORVERTEX},
        {"LOCALVIEWER", D3DRS_LOCALVIEWER},
        {"NORMALIZENORMALS", D3DRS_NORMALIZENORMALS},
        {"DIFFUSEMATERIALSOURCE", D3DRS_DIFFUSEMATERIALSOURCE},
        {"SPECULARMATERIALSOURCE", D3DRS_SPECULARMATERIALSOURCE},
        {"AMBIENTMATERIALSOURCE", D3DRS_AMBIENTMATERIALSOURCE},
        {"EMISSIVEMATERIALSOURCE", D3DRS_EMISSIVEMATERIALSOURCE},
        {"VERTEXBLEND", D3DRS_VERTEXBLEND},
        {"CLIPPLANEENABLE", D3DRS_CLIPPLANEENABLE},
        {"POINTSIZE", D3DRS_POINTSIZE},
        {"POINTSIZEMIN", D3DRS_POINTSIZE_MIN},
        {"POINTSPRITEENABLE", D3DRS_POINTSPRITEENABLE},
        {"POINTSCALEENABLE", D3DRS_POINTSCALEENABLE},
        {"POINTSCALEA", D3DRS_POINTSCALE_A},
        {"POINTSCALEB", D3DRS_POINTSCALE_B},
        {"POINTSCALEC", D3DRS_POINTSCALE_C},
        {"MULTISAMPLEANTIALIAS", D3DRS_MULTISAMPLEANTIALIAS},
        {"MULTISAMPLEMASK", D3DRS_MULTISAMPLEMASK},
        {"PATCHEDGESTYLE", D3DRS_PATCHEDGESTYLE},
        {"DEBUGMONITORTOKEN", D3DRS_DEBUGMONITORTOKEN},
        {"POINTSIZEMAX", D3DRS_POINTSIZE_MAX},
        {"INDEXEDVERTEXBLENDENABLE", D3DRS_INDEXEDVERTEXBLENDENABLE},
        {"COLORWRITEENABLE", D3DRS_COLORWRITEENABLE},
        {"TWEENFACTOR", D3DRS_TWEENFACTOR},
        {"BLENDOP", D3DRS_BLENDOP},
        {"DEPTHBIAS", D3DRS_DEPTHBIAS},
    };
    return table;
}

// D3DTS_WORLD has no name: the world matrix reaches shaders as a constant.
const EffectNameTable& Transforms()
{
    // None of these constants is 0, so a result of 0 from LookupTransform cannot be mistaken for a
    // listed transform.
    static const EffectNameTable table = {
        {"VIEW", D3DTS_VIEW},         {"PROJECTION", D3DTS_PROJECTION}, {"TEXTURE0", D3DTS_TEXTURE0},
        {"TEXTURE1", D3DTS_TEXTURE1}, {"TEXTURE2", D3DTS_TEXTURE2},     {"TEXTURE3", D3DTS_TEXTURE3},
        {"TEXTURE4", D3DTS_TEXTURE4}, {"TEXTURE5", D3DTS_TEXTURE5},     {"TEXTURE6", D3DTS_TEXTURE6},
        {"TEXTURE7", D3DTS_TEXTURE7},
    };
    return table;
}

// --- Texture-stage values ----------------------------------------------------------

const EffectNameTable& TextureOperations()
{
    // The same word can stand for different numbers in different tables, which is why each kind of
    // value has its own: ADD is 7 here but 1 in BlendOperations, and DISABLE is 1 here but 0 in
    // TextureTransformFlags.
    static const EffectNameTable table = {
        {"DISABLE", D3DTOP_DISABLE},
        {"SELECTARG1", D3DTOP_SELECTARG1},
        {"SELECTARG2", D3DTOP_SELECTARG2},
        {"MODULATE", D3DTOP_MODULATE},
        {"MODULATE2X", D3DTOP_MODULATE2X},
        {"MODULATE4X", D3DTOP_MODULATE4X},
        {"ADD", D3DTOP_ADD},
        {"ADDSIGNED", D3DTOP_ADDSIGNED},
        {"ADDSIGNED2X", D3DTOP_ADDSIGNED2X},
        {"SUBTRACT", D3DTOP_SUBTRACT},
        {"ADDSMOOTH", D3DTOP_ADDSMOOTH},
        {"BLENDDIFFUSEALPHA", D3DTOP_BLENDDIFFUSEALPHA},
        {"BLENDTEXTUREALPHA", D3DTOP_BLENDTEXTUREALPHA},
        {"BLENDFACTORALPHA", D3DTOP_BLENDFACTORALPHA},
        {"BLENDTEXTUREALPHAPM", D3DTOP_BLENDTEXTUREALPHAPM},
        {"BLENDCURRENTALPHA", D3DTOP_BLENDCURRENTALPHA},
        {"PREMODULATE", D3DTOP_PREMODULATE},
        {"MODULATEALPHAADDCOLOR", D3DTOP_MODULATEALPHA_ADDCOLOR},
        {"MODULATECOLORADDALPHA", D3DTOP_MODULATECOLOR_ADDALPHA},
        {"MODULATEINVALPHAADDCOLOR", D3DTOP_MODULATEINVALPHA_ADDCOLOR},
        {"MODULATEINVCOLORADDALPHA", D3DTOP_MODULATEINVCOLOR_ADDALPHA},
        {"BUMPENVMAP", D3DTOP_BUMPENVMAP},
        {"BUMPENVMAPLUMINANCE", D3DTOP_BUMPENVMAPLUMINANCE},
        {"DOTPRODUCT3", D3DTOP_DOTPRODUCT3},
        {"MULTIPLYADD", D3DTOP_MULTIPLYADD},
        {"LERP", D3DTOP_LERP},
    };
    return table;
}

// Serves both the inputs of a stage and RESULTARG. The modifier bits D3DTA_COMPLEMENT and
// D3DTA_ALPHAREPLICATE have no names, so an argument is written as one bare source.
const EffectNameTable& TextureArguments()
{
    static const EffectNameTable table = {
        {"DIFFUSE", D3DTA_DIFFUSE},       {"CURRENT", D3DTA_CURRENT},   {"TEXTURE", D3DTA_TEXTURE},
        {"TFACTOR", D3DTA_TFACTOR},       {"SPECULAR", D3DTA_SPECULAR}, {"TEMP", D3DTA_TEMP},
        {"SELECTMASK", D3DTA_SELECTMASK},
    };
    return table;
}

// The combined flags are single names: "|" is part of the name, without blanks.
const EffectNameTable& TextureTransformFlags()
{
    // A combined row ORs the count with the projection bit: COUNT2|PROJECTED is 2 | 256 = 258.
    // Lookup is by exact key and nothing splits the text at the bar, so each accepted combination
    // needs a row of its own, and "PROJECTED|COUNT2" does not match.
    static const EffectNameTable table = {
        {"DISABLE", D3DTTFF_DISABLE},
        {"COUNT1", D3DTTFF_COUNT1},
        {"COUNT2", D3DTTFF_COUNT2},
        {"COUNT3", D3DTTFF_COUNT3},
        {"COUNT4", D3DTTFF_COUNT4},
        {"PROJECTED", D3DTTFF_PROJECTED},
        {"COUNT1|PROJECTED", D3DTTFF_COUNT1 | D3DTTFF_PROJECTED},
        {"COUNT2|PROJECTED", D3DTTFF_COUNT2 | D3DTTFF_PROJECTED},
        {"COUNT3|PROJECTED", D3DTTFF_COUNT3 | D3DTTFF_PROJECTED},
        {"COUNT4|PROJECTED", D3DTTFF_COUNT4 | D3DTTFF_PROJECTED},
    };
    return table;
}

// These flags sit in the upper 16 bits of the TEXCOORDINDEX value, while the lower 16 bits hold
// the coordinate set. CAMERASPACENORMAL is 0x10000, for instance, which leaves the set number at
// 0.
const EffectNameTable& TexCoordGenerationFlags()
{
    static const EffectNameTable table = {
        {"CAMERASPACENORMAL", D3DTSS_TCI_CAMERASPACENORMAL},
        {"CAMERASPACEPOSITION", D3DTSS_TCI_CAMERASPACEPOSITION},
        {"CAMERASPACEREFLECTIONVECTOR", D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR},
    };
    return table;
}

// --- Sampler values ----------------------------------------------------------------

const EffectNameTable& AddressModes()
{
    static const EffectNameTable table = {
        {"WRAP", D3DTADDRESS_WRAP},     {"MIRROR", D3DTADDRESS_MIRROR},         {"CLAMP", D3DTADDRESS_CLAMP},
        {"BORDER", D3DTADDRESS_BORDER}, {"MIRRORONCE", D3DTADDRESS_MIRRORONCE},
    };
    return table;
}

// Shared by the magnification, minification and mip filters. NONE is 0, the same number a failed
// lookup returns, so only the error text tells the two apart.
const EffectNameTable& TextureFilters()
{
    static const EffectNameTable table = {
        {"NONE", D3DTEXF_NONE},
        {"POINT", D3DTEXF_POINT},
        {"LINEAR", D3DTEXF_LINEAR},
        {"ANISOTROPIC", D3DTEXF_ANISOTROPIC},
    };
    return table;
}

// --- Render-state values -----------------------------------------------------------

const EffectNameTable& ZBufferTypes()
{
    static const EffectNameTable table = {
        {"FALSE", D3DZB_FALSE},
        {"TRUE", D3DZB_TRUE},
        {"USEW", D3DZB_USEW},
    };
    return table;
}

const EffectNameTable& FillModes()
{
    static const EffectNameTable table = {
        {"POINT", D3DFILL_POINT},
        {"WIREFRAME", D3DFILL_WIREFRAME},
        {"SOLID", D3DFILL_SOLID},
    };
    return table;
}

const EffectNameTable& ShadeModes()
{
    static const EffectNameTable table = {
        {"FLAT", D3DSHADE_FLAT},
        {"GOURAUD", D3DSHADE_GOURAUD},
        {"PHONG", D3DSHADE_PHONG},
    };
    return table;
}

// ZERO is the blend factor's name, not its number: D3DBLEND_ZERO is 1. The number 0 belongs to no
// row here.
const EffectNameTable& BlendFactors()
{
    static const EffectNameTable table = {
        {"ZERO", D3DBLEND_ZERO},
        {"ONE", D3DBLEND_ONE},
        {"SRCCOLOR", D3DBLEND_SRCCOLOR},
        {"INVSRCCOLOR", D3DBLEND_INVSRCCOLOR},
        {"SRCALPHA", D3DBLEND_SRCALPHA},
        {"INVSRCALPHA", D3DBLEND_INVSRCALPHA},
        {"DESTALPHA", D3DBLEND_DESTALPHA},
        {"INVDESTALPHA", D3DBLEND_INVDESTALPHA},
        {"DESTCOLOR", D3DBLEND_DESTCOLOR},
        {"INVDESTCOLOR", D3DBLEND_INVDESTCOLOR},
        {"SRCALPHASAT", D3DBLEND_SRCALPHASAT},
        {"BOTHSRCALPHA", D3DBLEND_BOTHSRCALPHA},
        {"BOTHINVSRCALPHA", D3DBLEND_BOTHINVSRCALPHA},
    };
    return table;
}

// NONE is 1, not 0, so switching culling off still stores a nonzero state value.
const EffectNameTable& CullModes()
{
    static const EffectNameTable table = {
        {"NONE", D3DCULL_NONE},
        {"CW", D3DCULL_CW},
        {"CCW", D3DCULL_CCW},
    };
    return table;
}

// One table for the depth, alpha and stencil tests, since Direct3D uses the same D3DCMP_ constants
// for all three.
const EffectNameTable& Comparisons()
{
    static const EffectNameTable table = {
        {"NEVER", D3DCMP_NEVER},
        {"LESS", D3DCMP_LESS},
        {"EQUAL", D3DCMP_EQUAL},
        {"LESSEQUAL", D3DCMP_LESSEQUAL},
        {"GREATER", D3DCMP_GREATER},
        {"NOTEQUAL", D3DCMP_NOTEQUAL},
        {"GREATEREQUAL", D3DCMP_GREATEREQUAL},
        {"ALWAYS", D3DCMP_ALWAYS},
    };
    return table;
}

const EffectNameTable& FogModes()
{
    static const EffectNameTable table = {
        {"NONE", D3DFOG_NONE},
        {"EXP", D3DFOG_EXP},
        {"EXP2", D3DFOG_EXP2},
        {"LINEAR", D3DFOG_LINEAR},
    };
    return table;
}

// INCRSAT and DECRSAT clamp at the ends of the stencil range, while INCR and DECR wrap around.
// ZERO is 2 here, unlike the blend factor of the same name.
const EffectNameTable& StencilOperations()
{
    static const EffectNameTable table = {
        {"KEEP", D3DSTENCILOP_KEEP},       {"ZERO", D3DSTENCILOP_ZERO},       {"REPLACE", D3DSTENCILOP_REPLACE},
        {"INCRSAT", D3DSTENCILOP_INCRSAT}, {"DECRSAT", D3DSTENCILOP_DECRSAT}, {"INVERT", D3DSTENCILOP_INVERT},
        {"INCR", D3DSTENCILOP_INCR},       {"DECR", D3DSTENCILOP_DECR},
    };
    return table;
}

// MATERIAL is 0 and takes the colour from the current material; COLOR1 and COLOR2 take it from the
// vertex's diffuse and specular colours.
const EffectNameTable& MaterialSources()
{
    static const EffectNameTable table = {
        {"MATERIAL", D3DMCS_MATERIAL},
        {"COLOR1", D3DMCS_COLOR1},
        {"COLOR2", D3DMCS_COLOR2},
    };
    return table;
}

// A leading digit in a name does no harm, as ParseEnum compares whole strings and never tries to
// read a number. The values are not in step with the names: 0WEIGHTS is 256 and TWEENING is 255,
// while DISABLE is 0.
const EffectNameTable& VertexBlendFlags()
{
    static const EffectNameTable table = {
        {"DISABLE", D3DVBF_DISABLE},   {"1WEIGHTS", D3DVBF_1WEIGHTS}, {"2WEIGHTS", D3DVBF_2WEIGHTS},
        {"3WEIGHTS", D3DVBF_3WEIGHTS}, {"TWEENING", D3DVBF_TWEENING}, {"0WEIGHTS", D3DVBF_0WEIGHTS},
    };
    return table;
}

const EffectNameTable& PatchEdgeStyles()
{
    static const EffectNameTable table = {
        {"DISCRETE", D3DPATCHEDGE_DISCRETE},
        {"CONTINUOUS", D3DPATCHEDGE_CONTINUOUS},
    };
    return table;
}

// ENABLE is 0 and DISABLE is 1, the reverse of a boolean, so this state must not be moved to
// ParseBool.
const EffectNameTable& DebugMonitorTokens()
{
    static const EffectNameTable table = {
        {"ENABLE", D3DDMT_ENABLE},
        {"DISABLE", D3DDMT_DISABLE},
    };
    return table;
}

const EffectNameTable& BlendOperations()
{
    static const EffectNameTable table = {
        {"ADD", D3DBLENDOP_ADD}, {"SUBTRACT", D3DBLENDOP_SUBTRACT}, {"REVSUBTRACT", D3DBLENDOP_REVSUBTRACT},
        {"MIN", D3DBLENDOP_MIN}, {"MAX", D3DBLENDOP_MAX},
    };
    return table;
}

// --- Value kinds -------------------------------------------------------------------

std::string UpperCase(const char* text)
{
    std::string upper = text ? text : "";
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

// Goes through FindInTable, which returns int; the cast back to 32 unsigned bits leaves the bit
// pattern as it was. On failure the result is 0 and the accepted names are appended to expected.
uint32_t ParseEnum(const EffectNameTable& table, const char* value, std::string& expected)
{
    return static_cast<uint32_t>(FindInTable(table, UpperCase(value), expected));
}

// "%i" (decimal, 0x hexadecimal, leading-0 octal), else "0x%x". Read wide and
// cut to 32 bits: the C library's "%i" into an int stops at 0x7FFFFFFF, and
// colours such as "0xFF808080" must keep their bit pattern ("-1" too).
bool ReadInteger(const char* value, uint32_t& result)
{
    // On every failing path result is left untouched, so callers set it to 0 beforehand if they
    // mean to return it.
    if (!value)
        return false;
    long long number = 0;
    unsigned long long hex = 0;
    // A return of 1 means that one number was converted. Empty or non-numeric text gives 0 or EOF
    // instead and goes on to the next attempt. "0xFF808080" arrives here as 4286611584, too large
    // for a signed 32-bit int, and the cast keeps its low 32 bits; "010" is read as octal and
    // gives 8.
    if (std::sscanf(value, "%lli", &number) == 1)
        result = static_cast<uint32_t>(number);
    else if (std::sscanf(value, "0x%llx", &hex) == 1)
        result = static_cast<uint32_t>(hex);
    else
        return false;
    return true;
}

// As in the other readers, 0 is both a legal value and the failure result. A caller can tell them
// apart only by whether text was added to expected, so it should pass in an empty string.
uint32_t ParseInt(const char* value, std::string& expected)
{
    uint32_t result = 0;
    if (!ReadInteger(value, result))
        expected += "dec or hex number";
    return result;
}

// Direct3D 9 takes float states as the bits of a 32-bit float.
uint32_t ParseFloat(const char* value, std::string& expected)
{
    // The null test must come first, because sscanf may not be given a null pointer.
    float number = 0.0f;
    if (!value || std::sscanf(value, "%f", &number) != 1)
    {
        expected += "float number";
        return 0;
    }
    uint32_t bits;
    // Copies the bits instead of converting the number: "1.0" becomes 0x3F800000, where a plain
    // cast would give 1. Using memcpy also avoids reading a float through an integer pointer,
    // which the aliasing rules forbid.
    std::memcpy(&bits, &number, sizeof(bits));
    return bits;
}

// Accepts only the two words, in any letter case. Numbers such as "1" or "0" are refused with the
// error text.
uint32_t ParseBool(const char* value, std::string& expected)
{
    const std::string upper = UpperCase(value);
    if (upper == "FALSE")
        return FALSE;
    if (upper == "TRUE")
        return TRUE;
    expected += "TRUE or FALSE";
    return 0;
}

// A coordinate set number or one generation flag alone (which then means set 0).
uint32_t ParseTexCoordIndex(const char* value, std::string& expected)
{
    uint32_t result = 0;
    // The number is tried first. This is also the way to join a flag with a set other than 0:
    // "0x10001" gives camera-space normals with set 1, which no single name can express.
    if (ReadInteger(value, result))
        return result;
    // The names go into a string of their own for two reasons. It starts empty, so text in it
    // proves that the lookup failed whatever expected already held, and the words about numbers
    // can be placed before the list.
    std::string names;
    result = ParseEnum(TexCoordGenerationFlags(), value, names);
    if (!names.empty())
    {
        // The flags' own byte order is also the order their values rise in.
        expected += "Dec or Hex number or ";
        expected += names;
    }
    return result;
}
} // namespace

// --- Lookups -----------------------------------------------------------------------

int FindInTable(const EffectNameTable& table, const std::string& upperCaseName, std::string& expected)
{
    const auto found = table.find(upperCaseName);
    if (found != table.end())
        return static_cast<int>(found->second);
    // Puts the separator before every name but the first, so the three names of CullModes are
    // joined by two commas. Nothing separates the list from text that expected already held.
    bool first = true;
    for (const auto& entry : table)
    {
        if (!first)
            expected += ", ";
        expected += entry.first;
        first = false;
    }
    return 0;
}

// First of two steps: the state number found here is then passed to ParseTextureStageStateValue
// with the value's text. The listed states start at 1, so 0 always means an unknown name, and
// expected then holds the known ones.
int LookupTextureStageState(const char* name, std::string& expected)
{
    return FindInTable(TextureStageStates(), UpperCase(name), expected);
}

// The result is meant for ParseSamplerStateValue. Sampler and texture-stage numbers overlap,
// COLOROP and ADDRESSU both being 1, so a number from one lookup must not go to the other's
// reader.
int LookupSamplerState(const char* name, std::string& expected)
{
    return FindInTable(SamplerStates(), UpperCase(name), expected);
}

// The result goes to ParseRenderStateValue. An unknown name gives 0, which is no listed render
// state.
int LookupRenderState(const char* name, std::string& expected)
{
    return FindInTable(RenderStates(), UpperCase(name), expected);
}

// Only the name is resolved here. A transform is set from a matrix, not from a 32-bit value, so it
// has no value reader beside the three below.
int LookupTransform(const char* name, std::string& expected)
{
    return FindInTable(Transforms(), UpperCase(name), expected);
}

// --- Value readers per state ----------------------------------------------------------

uint32_t ParseTextureStageStateValue(int state, const char* value, std::string& expected)
{
    switch (state)
    {
    case D3DTSS_COLOROP:
    case D3DTSS_ALPHAOP:
        return ParseEnum(TextureOperations(), value, expected);
    case D3DTSS_COLORARG0:
    case D3DTSS_COLORARG1:
    case D3DTSS_COLORARG2:
    case D3DTSS_ALPHAARG0:
    case D3DTSS_ALPHAARG1:
    case D3DTSS_ALPHAARG2:
    // RESULTARG names the register a stage writes to, not an input, but it is given with the same
    // D3DTA_ constants.
    case D3DTSS_RESULTARG:
        return ParseEnum(TextureArguments(), value, expected);
    case D3DTSS_BUMPENVMAT00:
    case D3DTSS_BUMPENVMAT01:
    case D3DTSS_BUMPENVMAT10:
    case D3DTSS_BUMPENVMAT11:
    case D3DTSS_BUMPENVLSCALE:
    case D3DTSS_BUMPENVLOFFSET:
        // These six must be read as floats. For "0.5" the device expects 0x3F000000, while
        // ParseInt would stop at the point and return 0.
        return ParseFloat(value, expected);
    case D3DTSS_TEXCOORDINDEX:
        return ParseTexCoordIndex(value, expected);
    case D3DTSS_TEXTURETRANSFORMFLAGS:
        return ParseEnum(TextureTransformFlags(), value, expected);
    default:
        return 0;
    }
}

// Follows the same contract as the texture-stage reader: 0 with text added to expected means a bad
// value, and 0 without text means either a real 0 or a state that has no case here.
uint32_t ParseSamplerStateValue(int state, const char* value, std::string& expected)
{
    switch (state)
    {
    case D3DSAMP_ADDRESSU:
    case D3DSAMP_ADDRESSV:
    case D3DSAMP_ADDRESSW:
        return ParseEnum(AddressModes(), value, expected);
    case D3DSAMP_MAGFILTER:
    case D3DSAMP_MINFILTER:
    case D3DSAMP_MIPFILTER:
        return ParseEnum(TextureFilters(), value, expected);
    case D3DSAMP_BORDERCOLOR:
    case D3DSAMP_MAXMIPLEVEL:
    case D3DSAMP_MAXANISOTROPY:
        // The border colour is a packed ARGB number, so "0xFFFF0000" is opaque red. The other two
        // are plain unsigned integers.
        return ParseInt(value, expected);
    case D3DSAMP_MIPMAPLODBIAS:
        // Unlike MAXMIPLEVEL, the bias is a signed fraction passed as float bits: "-1.5" becomes
        // 0xBFC00000.
        return ParseFloat(value, expected);
    default:
        return 0;
    }
}

// The value comes first and the state second here, the other way round from the two readers above.
// Pointers and ints do not convert to each other implicitly, so a call written in their order does
// not compile.
uint32_t ParseRenderStateValue(const char* value, int state, std::string& expected)
{
    switch (state)
    {
    case D3DRS_ZENABLE:
        return ParseEnum(ZBufferTypes(), value, expected);
    case D3DRS_FILLMODE:
        return ParseEnum(FillModes(), value, expected);
    case D3DRS_SHADEMODE:
        return ParseEnum(ShadeModes(), value, expected);
    case D3DRS_ZWRITEENABLE:
    case D3DRS_ALPHATESTENABLE:
    case D3DRS_LASTPIXEL:
    case D3DRS_DITHERENABLE:
    case D3DRS_ALPHABLENDENABLE:
    case D3DRS_FOGENABLE:
    case D3DRS_SPECULARENABLE:
    case D3DRS_RANGEFOGENABLE:
    case D3DRS_STENCILENABLE:
    case D3DRS_CLIPPING:
    case D3DRS_LIGHTING:
    case D3DRS_COLORVERTEX:
    case D3DRS_LOCALVIEWER:
    case D3DRS_NORMALIZENORMALS:
    case D3DRS_POINTSPRITEENABLE:
    case D3DRS_POINTSCALEENABLE:
    case D3DRS_MULTISAMPLEANTIALIAS:
    case D3DRS_INDEXEDVERTEXBLENDENABLE:
        // CLIPPLANEENABLE and COLORWRITEENABLE are not in this group in spite of their names: they
        // are bit masks and are read as numbers below.
        return ParseBool(value, expected);
    case D3DRS_SRCBLEND:
    case D3DRS_DESTBLEND:
        return ParseEnum(BlendFactors(), value, expected);
    case D3DRS_CULLMODE:
        return ParseEnum(CullModes(), value, expected);
    case D3DRS_ZFUNC:
    case D3DRS_ALPHAFUNC:
    case D3DRS_STENCILFUNC:
        return ParseEnum(Comparisons(), value, expected);
    case D3DRS_ALPHAREF:
    case D3DRS_FOGCOLOR:
    case D3DRS_STENCILREF:
    case D3DRS_STENCILMASK:
    case D3DRS_STENCILWRITEMASK:
    case D3DRS_TEXTUREFACTOR:
    case D3DRS_WRAP0:
    case D3DRS_WRAP1:
    case D3DRS_WRAP2:
    case D3DRS_WRAP3:
    case D3DRS_WRAP4:
    case D3DRS_WRAP5:
    case D3DRS_WRAP6:
    case D3DRS_WRAP7:
    case D3DRS_AMBIENT:
    case D3DRS_CLIPPLANEENABLE:
    case D3DRS_MULTISAMPLEMASK:
    case D3DRS_COLORWRITEENABLE:
        // Colours, reference values and bit masks, all given as numbers. For COLORWRITEENABLE, "7"
        // is red 1 + green 2 + blue 4 and leaves alpha unwritten; for CLIPPLANEENABLE, "0x3" turns
        // on planes 0 and 1.
        return ParseInt(value, expected);
    case D3DRS_FOGTABLEMODE:
    case D3DRS_FOGVERTEXMODE:
        return ParseEnum(FogModes(), value, expected);
    case D3DRS_FOGSTART:
    case D3DRS_FOGEND:
    case D3DRS_FOGDENSITY:
    case D3DRS_DEPTHBIAS:
    case D3DRS_POINTSIZE:
    case D3DRS_POINTSIZE_MIN:
    case D3DRS_POINTSCALE_A:
    case D3DRS_POINTSCALE_B:
    case D3DRS_POINTSCALE_C:
    case D3DRS_POINTSIZE_MAX:
    case D3DRS_TWEENFACTOR:
        // Direct3D 9 reads these states as float bits even when the value is a whole number, so a
        // POINTSIZE of "1" must be stored as 0x3F800000 and not as 1.
        return ParseFloat(value, expected);
    case D3DRS_STENCILFAIL:
    case D3DRS_STENCILZFAIL:
    case D3DRS_STENCILPASS:
        return ParseEnum(StencilOperations(), value, expected);
    case D3DRS_DIFFUSEMATERIALSOURCE:
    case D3DRS_SPECULARMATERIALSOURCE:
    case D3DRS_AMBIENTMATERIALSOURCE:
    case D3DRS_EMISSIVEMATERIALSOURCE:
        return ParseEnum(MaterialSources(), value, expected);
    case D3DRS_VERTEXBLEND:
        return ParseEnum(VertexBlendFlags(), value, expected);
    case D3DRS_PATCHEDGESTYLE:
        return ParseEnum(PatchEdgeStyles(), value, expected);
    case D3DRS_DEBUGMONITORTOKEN:
        return ParseEnum(DebugMonitorTokens(), value, expected);
    case D3DRS_BLENDOP:
        return ParseEnum(BlendOperations(), value, expected);
    // Reached for 0 from a failed name lookup and for any state without a case. Nothing is added
    // to expected, so the caller sees no error from here.
    default:
        return 0;
    }
}
