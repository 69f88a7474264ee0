// The table of render and texture-stage states shared by the device-state
// cache and the state dump.
#include "StateTable.h"

namespace StateTable
{
namespace
{
// Constant data that describes Direct3D 9 render states and texture-stage states, one row per
// state. A row ties the state's identifier to two name spellings, a value kind with two bounds, a
// display form and, for enumerated states, a list that turns numbers into text. Render-state rows
// also carry a default value. The value lists come first because the rows point at them, and
// several rows can share one list, so an edit to a list affects every state that refers to it.
const DWORD kOne = 0x3F800000; // bits of 1.0f

// Each list ends with an entry whose text is null. The null text is the end mark, not the 0 beside
// it, because other lists here use 0 as a real value. The FillMode default, D3DFILL_SOLID, is 3
// and reads "Solid".
const ValueName kFillModes[] = {{1, "Point"}, {2, "WireFrame"}, {3, "Solid"}, {0, nullptr}};
// Phong has a text here, but the ShadeMode row bounds its values to 1 through 2, so 3 lies outside
// that range.
const ValueName kShadeModes[] = {{1, "Flat"}, {2, "Gouraud"}, {3, "Phong"}, {0, nullptr}};
// Shared by SrcBlend and DestBlend, whose bounds of 1 to 13 match the entries; a new entry means
// raising the bound in both rows. Their defaults, One and Zero, make the source colour replace the
// destination.
const ValueName kBlends[] = {
    {1, "Zero"},         {2, "One"},           {3, "SrcColor"},         {4, "InvSrcColor"}, {5, "SrcAlpha"},
    {6, "InvSrcAlpha"},  {7, "DestAlpha"},     {8, "InvDestAlpha"},     {9, "DestColor"},   {10, "InvDestColor"},
    {11, "SrcAlphaSat"}, {12, "BothSrcAlpha"}, {13, "BothInvSrcAlpha"}, {0, nullptr}};
// Direct3D names these modes by winding order: 2 culls clockwise triangles and 3 culls
// counter-clockwise ones. The texts follow the usual convention that clockwise triangles face the
// viewer, so the default D3DCULL_CCW reads "Back".
const ValueName kCullModes[] = {{1, "None"}, {2, "Front"}, {3, "Back"}, {0, nullptr}};
// Serves ZFunc, AlphaFunc and StencilFunc. The depth test defaults to 4, "LessEqual", while the
// alpha and stencil tests default to 8, "Always", and so reject nothing.
const ValueName kCompares[] = {{1, "Never"},    {2, "Less"},         {3, "Equal"},  {4, "LessEqual"}, {5, "Greater"},
                               {6, "NotEqual"}, {7, "GreaterEqual"}, {8, "Always"}, {0, nullptr}};
// Used for both table fog and vertex fog. The first entry has the value 0, the same number as the
// end mark, so a search that stopped at a zero value would find no entry at all; only the null
// text ends the list.
const ValueName kFogModes[] = {{0, "None"}, {1, "Exp"}, {2, "Exp2"}, {3, "Linear"}, {0, nullptr}};
// Shared by the three stencil outcomes: stencil test failed, depth test failed, both passed. The
// Sat forms clamp and the plain forms wrap: in an 8-bit stencil buffer, 255 stays 255 under
// IncrSat but becomes 0 under Incr.
const ValueName kStencilOps[] = {{1, "Keep"},   {2, "Zero"}, {3, "Replace"}, {4, "IncrSat"}, {5, "DecrSat"},
                                 {6, "Invert"}, {7, "Incr"}, {8, "Decr"},    {0, nullptr}};
// Tells where lighting takes a material colour from. Diffuse and Specular mean the vertex colours
// D3DMCS_COLOR1 and D3DMCS_COLOR2, the defaults of the diffuse and specular rows; ambient and
// emissive default to the material.
const ValueName kMaterialSources[] = {{0, "Material"}, {1, "Diffuse"}, {2, "Specular"}, {0, nullptr}};
// The values are not contiguous, so the list must be searched by value and not indexed by
// position: 255 is the fifth entry. Tweening and 0Weights have texts although the VertexBlend row
// bounds its values to 0 through 3.
const ValueName kVertexBlends[] = {{0, "Disable"},    {1, "1Weights"},   {2, "2Weights"}, {3, "3Weights"},
                                   {255, "Tweening"}, {256, "0Weights"}, {0, nullptr}};
// Zero is a real value here as well, and it is the default of PatchEdgeStyle.
const ValueName kPatchEdges[] = {{0, "Discrete"}, {1, "Continuous"}, {0, nullptr}};
// Subtract takes the destination from the source and RevSubtract does the opposite: with source
// 0.75 and destination 0.25 the first gives 0.5, while the second gives -0.5, which an ordinary
// render target clamps to 0.
const ValueName kBlendOps[] = {{1, "Add"}, {2, "Subtract"}, {3, "RevSubtract"}, {4, "Min"}, {5, "Max"}, {0, nullptr}};

// Serves both ColorOp and AlphaOp, whose bounds of 1 to 26 cover the whole list. MultiplyAdd and
// Lerp take three inputs, which is where the ColorArg0 and AlphaArg0 rows come in; the other
// operations use at most Arg1 and Arg2.
const ValueName kTextureOps[] = {{1, "Disable"},
                                 {2, "SelectArg1"},
                                 {3, "SelectArg2"},
                                 {4, "Modulate"},
                                 {5, "Modulate2x"},
                                 {6, "Modulate4x"},
                                 {7, "Add"},
                                 {8, "AddSigned"},
                                 {9, "AddSigned2x"},
                                 {10, "Subtract"},
                                 {11, "AddSmooth"},
                                 {12, "BlendDiffuseAlpha"},
                                 {13, "BlendTextureAlpha"},
                                 {14, "BlendFactorAlpha"},
                                 {15, "BlendTextureAlphaPM"},
                                 {16, "BlendCurrentAlpha"},
                                 {17, "Premodulate"},
                                 {18, "ModulateAlpha_AddColor"},
                                 {19, "ModulateAlpha_AddAlpha"},
                                 {20, "ModulateInvAlpha_AddColor"},
                                 {21, "ModulateInvColor_AddAlpha"},
                                 {22, "BumpenvMap"},
                                 {23, "BumpenvMapLuminance"},
                                 {24, "DotProduct3"},
                                 {25, "MultiplyAdd"},
                                 {26, "Lerp"},
                                 {0, nullptr}};
// The whole argument value is looked up: an argument with a modifier has no text.
const ValueName kTextureArgs[] = {{0, "Diffuse"},         {1, "Current"}, {2, "Texture"},     {3, "TFactor"},
                                  {4, "Specular"},        {5, "Temp"},    {15, "SelectMask"}, {16, "Complement"},
                                  {32, "AlphaReplicate"}, {0, nullptr}};
// Projected is a flag that Direct3D combines with a count. Count3 with Projected is 3 + 256 = 259,
// a value equal to none of these entries, and anything from 256 up is also beyond the row's bound
// of 4.
const ValueName kTransformFlags[] = {{0, "Disable"}, {1, "Count1"},      {2, "Count2"}, {3, "Count3"},
                                     {4, "Count4"},  {256, "Projected"}, {0, nullptr}};
} // namespace

// Some cache defaults deliberately differ from Direct3D's own: FogStart,
// PointScaleB, PointScaleC and PointSizeMax.
// clang-format off
const RenderStateRow kRenderStates[] = {
    {D3DRS_ZENABLE, "ZEnable", "ZEnable", D3DZB_TRUE, Range, 0, 2, AsBool, nullptr},
    {D3DRS_FILLMODE, "FillMode", "FillMode", D3DFILL_SOLID, Range, 1, 3, AsList, kFillModes},
    {D3DRS_SHADEMODE, "ShadeMode", "ShadeMode", D3DSHADE_GOURAUD, Range, 1, 2, AsList, kShadeModes},
    {D3DRS_ZWRITEENABLE, "ZWriteEnable", "ZWriteEnable", 1, Bool, 0, 1, AsBool, nullptr},
    {D3DRS_ALPHATESTENABLE, "AlphaTestEnable", "AlphaTestEnable", 0, Bool, 0, 1, AsBool, nullptr},
    {D3DRS_LASTPIXEL, "LastPixel", "LastPixel", 1, Bool, 0, 1, AsBool, nullptr},
    {D3DRS_SRCBLEND, "SrcBlend", "SrcBlend", D3DBLEND_ONE, Range, 1, 13, AsList, kBlends},
    {D3DRS_DESTBLEND, "DestBlend", "DestBlend", D3DBLEND_ZERO, Range, 1, 13, AsList, kBlends},
    {D3DRS_CULLMODE, "CullMode", "CullMode", D3DCULL_CCW, Range, 1, 3, AsList, kCullModes},
    {D3DRS_ZFUNC, "ZFunc", "ZFunc", D3DCMP_LESSEQUAL, Range, 1, 8, AsList, kCompares},
    {D3DRS_ALPHAREF, "AlphaRef", "AlphaRef", 0, Range, 0, 255, AsHex, nullptr},
    {D3DRS_ALPHAFUNC, "AlphaFunc", "AlphaFunc", D3DCMP_ALWAYS, Range, 1, 8, AsList, kCompares},
    {D3DRS_DITHERENABLE, "DitherEnable", "DitherEnable", 0, Bool, 0, 1, AsBool, nullptr},
    {D3DRS_ALPHABLENDENABLE, "AlphaBlendEnable", "AlphaBlendEnable", 0, Bool, 0, 1, AsBool, nullptr},
    {D3DRS_FOGENABLE, "FogEnable", "FogEnable", 0, Bool, 0, 1, AsBool, nullptr},
    {D3DRS_SPECULARENABLE, "SpecularEnable", "SpecularEnable", 0, Bool, 0, 1, AsBool, nullptr},
    {D3DRS_FOGCOLOR, "FogColor", "FogColor", 0, Mask, 0, 0, AsHex, nullptr},
    {D3DRS_FOGTABLEMODE, "FogTableMode", "FogTableMode", D3DFOG_NONE, Range, 0, 3, AsList, kFogModes},
    {D3DRS_FOGSTART, "FogStart", "FogStart", kOne, Float, 0, 0, AsFloat, nullptr},
    {D3DRS_FOGEND, "FogEnd", "FogEnd", kOne, Float, 0, 0, AsFloat, nullptr},
    {D3DRS_FOGDENSITY, "FogDensity", "FogDensity", kOne, Float, 0, 0, AsFloat, nullptr},
    {D3DRS_DEPTHBIAS, "DepthBias", "DepthBias", 0, Float, 0, 0, AsHex, nullptr},
    {D3DRS_RANGEFOGENABLE, "RangeFogEnable", "RangeFogEnable", 0, Bool, 0, 1, AsBool, nullptr},
    {D3DRS_STENCILENABLE, "StencilEnable", "StencilEnable", 0, Bool, 0, 1, AsBool, nullptr},
    {D3DRS_STENCILFAIL, "StencilFail", "StencilFail", D3DSTENCILOP_KEEP, Range, 1, 8, AsList, kStencilOps},
    {D3DRS_STENCILZFAIL, "StencilZFail", "StencilZFail", D3DSTENCILOP_KEEP, Range, 1, 8, AsList, kStencilOps},
    {D3DRS_STENCILPASS, "StencilPass", "StencilPass", D3DSTENCILOP_KEEP, Range, 1, 8, AsList, kStencilOps},
    {D3DRS_STENCILFUNC, "StencilFunc", "StencilFunc", D3DCMP_ALWAYS, Range, 1, 8, AsList, kCompares},
    {D3DRS_STENCILREF, "StencilRef", "StencilRef", 0, Range, 0, 255, AsHex, nullptr},
    {D3DRS_STENCILMASK, "StencilMask", "StencilMask", 0xFFFFFFFF, Mask, 0, 0, AsHex, nullptr},
    {D3DRS_STENCILWRITEMASK, "StencilWriteMask", "StencilWriteMask", 0xFFFFFFFF, Mask, 0, 0, AsHex, nullptr},
    {D3DRS_TEXTUREFACTOR, "TextureFactor", "TextureFactor", 0xFFFFFFFF, Mask, 0, 0, AsHex, nullptr},
    {D3DRS_WRAP0, "Wrap0", "Wrap0", 0, Range, 0, 15, AsHex, nullptr},
    {D3DRS_WRAP1, "Wrap1", "Wrap1", 0, Range, 0, 15, AsHex, nullptr},
    {D3DRS_WRAP2, "Wrap2", "Wrap2", 0, Range, 0, 15, AsHex, nullptr},
    {D3DRS_WRAP3, "Wrap3", "Wrap3", 0, Range, 0, 15, AsHex, nullptr},
    {D3DRS_WRAP4, "Wrap4", "Wrap4", 0, Range, 0, 15, AsHex, nullptr},
    {D3DRS_WRAP5, "Wrap5", "Wrap5", 0, Range, 0, 15, AsHex, nullptr},
    {D3DRS_WRAP6, "Wrap6", "Wrap6", 0, Range, 0, 15, AsHex, nullptr},
    {D3DRS_WRAP7, "Wrap7", "Wrap7", 0, Range, 0, 15, AsHex, nullptr},
    {D3DRS_CLIPPING, "Clipping", "Clipping", 1, Bool, 0, 1, AsBool, nullptr},
    {D3DRS_LIGHTING, "Lighting", "Lighting", 1, Bool, 0, 1, AsBool, nullptr},
    {D3DRS_AMBIENT, "Ambient", "Ambient", 0, Mask, 0, 0, AsHex, nullptr},
    {D3DRS_FOGVERTEXMODE, "FogVertexMode", "FogVertexMode", D3DFOG_NONE, Range, 0, 3, AsList, kFogModes},
    {D3DRS_COLORVERTEX, "ColorVertex", "ColorVertex", 1, Bool, 0, 1, AsBool, nullptr},
    {D3DRS_LOCALVIEWER, "LocalViewer", "LocalViewer", 1, Bool, 0, 1, AsBool, nullptr},
    {D3DRS_NORMALIZENORMALS, "NormalizeNormals", "NormalizeNormals", 0, Bool, 0, 1, AsBool, nullptr},
    {D3DRS_DIFFUSEMATERIALSOURCE, "DiffuseMaterialSource", "DiffuseMaterialSource", D3DMCS_COLOR1, Range, 0, 2, AsList, kMaterialSources},
    {D3DRS_SPECULARMATERIALSOURCE, "SpecularMaterialSource", "SpecularMaterialSource", D3DMCS_COLOR2, Range, 0, 2, AsList, kMaterialSources},
    {D3DRS_AMBIENTMATERIALSOURCE, "AmbientMaterialSource", "AmbientMaterialSource", D3DMCS_MATERIAL, Range, 0, 2, AsList, kMaterialSources},
    {D3DRS_EMISSIVEMATERIALSOURCE, "EmissiveMaterialSource", "EmissiveMaterialSource", D3DMCS_MATERIAL, Range, 0, 2, AsList, kMaterialSources},
    {D3DRS_VERTEXBLEND, "VertexBlend", "VertexBlend", D3DVBF_DISABLE, Range, 0, 3, AsList, kVertexBlends},
    {D3DRS_CLIPPLANEENABLE, "ClipPlaneEnable", "ClipPlaneEnable", 0, Range, 0, 63, AsBool, nullptr},
    {D3DRS_POINTSIZE, "PointSize", "PointSize", kOne, Float, 0, 0, AsFloat, nullptr},
    {D3DRS_POINTSIZE_MIN, "PointSizeMin", "PointSizeMin", kOne, Float, 0, 0, AsFloat, nullptr},
    {D3DRS_POINTSPRITEENABLE, "PointSpriteEnable", "PointSpriteEnable", 0, Bool, 0, 1, AsBool, nullptr},
    {D3DRS_POINTSCALEENABLE, "PointScaleEnable", "PointScaleEnable", 0, Bool, 0, 1, AsBool, nullptr},
    {D3DRS_POINTSCALE_A, "PointScaleA", "PointScaleA", kOne, Float, 0, 0, AsFloat, nullptr},
    {D3DRS_POINTSCALE_B, "PointScaleB", "PointScaleB", kOne, Float, 0, 0, AsFloat, nullptr},
    {D3DRS_POINTSCALE_C, "PointScaleC", "PointScaleC", kOne, Float, 0, 0, AsFloat, nullptr},
    {D3DRS_MULTISAMPLEANTIALIAS, "MultiSampleAntialias", "MultisampleAntialias", 1, Bool, 0, 1, AsBool, nullptr},
    {D3DRS_MULTISAMPLEMASK, "MultiSampleMask", "MustisampleMask", 0xFFFFFFFF, Mask, 0, 0, AsHex, nullptr},
    {D3DRS_PATCHEDGESTYLE, "PatchEdgeStyle", "PatchEdgeStyle", D3DPATCHEDGE_DISCRETE, Range, 0, 1, AsList, kPatchEdges},
    {D3DRS_DEBUGMONITORTOKEN, "DebugMonitorToken", "DebugMonitorToken", 0xBAADCAFE, Range, 0, 1, AsBool, nullptr},
    {D3DRS_POINTSIZE_MAX, "PointSizeMax", "PointSizeMax", 0, Float, 0, 0, AsFloat, nullptr},
    {D3DRS_INDEXEDVERTEXBLENDENABLE, "IndexedVertexBlendEnable", "IndexedVertexBlendEnable", 0, Bool, 0, 1, AsBool, nullptr},
    {D3DRS_COLORWRITEENABLE, "ColorWriteEnable", "ColorWriteEnable", 0x0000000F, Range, 0, 15, AsBool, nullptr},
    {D3DRS_TWEENFACTOR, "TweenFactor", "TweenFactor", 0, Float, 0, 0, AsFloat, nullptr},
    {D3DRS_BLENDOP, "BlendOp", "BlendOp", D3DBLENDOP_ADD, Range, 1, 5, AsList, kBlendOps},
};

// These rows have no default column, unlike the render states. Direct3D's own initial values
// depend on the stage: ColorOp starts as Modulate on stage 0 and Disable on later ones, so one
// value per row could not express them. Reading a row: ColorOp 4 lies within 1 to 26 and
// kTextureOps gives "Modulate". The two name columns differ in places, such as BumpEnvLScale and
// BumpenvScale, so neither can stand in for the other. Filter and address modes are absent because
// Direct3D 9 treats them as sampler states.
const StageStateRow kStageStates[] = {
    {D3DTSS_COLOROP, "ColorOp", "ColorOp", Range, 1, 26, AsList, kTextureOps},
    {D3DTSS_COLORARG1, "ColorArg1", "ColorArg1", Range, 0, 6, AsList, kTextureArgs},
    {D3DTSS_COLORARG2, "ColorArg2", "ColorArg2", Range, 0, 6, AsList, kTextureArgs},
    {D3DTSS_ALPHAOP, "AlphaOp", "AlphaOp", Range, 1, 26, AsList, kTextureOps},
    {D3DTSS_ALPHAARG1, "AlphaArg1", "AlphaArg1", Range, 0, 6, AsList, kTextureArgs},
    {D3DTSS_ALPHAARG2, "AlphaArg2", "AlphaArg2", Range, 0, 6, AsList, kTextureArgs},
    {D3DTSS_BUMPENVMAT00, "BumpEnvMat00", "BumpenvMat00", Float, 0, 0, AsFloat, nullptr},
    {D3DTSS_BUMPENVMAT01, "BumpEnvMat01", "BumpenvMat01", Float, 0, 0, AsFloat, nullptr},
    {D3DTSS_BUMPENVMAT10, "BumpEnvMat10", "BumpenvMat10", Float, 0, 0, AsFloat, nullptr},
    {D3DTSS_BUMPENVMAT11, "BumpEnvMat11", "BumpenvMat11", Float, 0, 0, AsFloat, nullptr},
    {D3DTSS_TEXCOORDINDEX, "TexCoordIndex", "TexcoordIndex", Range, 0, 7, AsHex, nullptr},
    {D3DTSS_BUMPENVLSCALE, "BumpEnvLScale", "BumpenvScale", Float, 0, 0, AsFloat, nullptr},
    {D3DTSS_BUMPENVLOFFSET, "BumpEnvLOffset", "BumpenvLoffSet", Float, 0, 0, AsFloat, nullptr},
    {D3DTSS_TEXTURETRANSFORMFLAGS, "TextureTransformFlags", "TextureTransformFlags", Range, 0, 4, AsList, kTransformFlags},
    {D3DTSS_COLORARG0, "ColorArg0", "ColorArg0", Range, 0, 6, AsList, kTextureArgs},
    {D3DTSS_ALPHAARG0, "AlphaArg0", "AlphaArg0", Range, 0, 6, AsList, kTextureArgs},
    {D3DTSS_RESULTARG, "ResultArg", "ResultArg", Range, 0, 2, AsList, kTextureArgs},
};
// clang-format on
} // namespace StateTable
