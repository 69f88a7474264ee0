// The start-up log's description of the graphics adapter: its identifier,
// the capabilities of its device and the formats it accepts.
#include "Engine/D3DApplication/D3DApplication.h"
#include "Engine/Graphics/RenderToTexture.h"
#include "Engine/Utils/Log.h"

// --- Adapter and device ------------------------------------------------------------

void CD3DApplication::LogAdapterInfo(D3DADAPTER_IDENTIFIER9 identifier)
{
    // HighPart is a signed LONG in LARGE_INTEGER, so it is cast to DWORD before being split into
    // 16-bit words. The two halves hold four numbers, printed below as product, version,
    // sub-version and build. For example, a high part of 0x0006000E and a low part of 0x000A2A61
    // give product 6, version 14.10 and build 10849.
    const DWORD high = static_cast<DWORD>(identifier.DriverVersion.HighPart);
    const DWORD low = identifier.DriverVersion.LowPart;
    LogPrintf(g_Log, "Adapter description: %s\n", identifier.Description);
    // 1048576 is 1024 * 1024. The cast to unsigned drops any fraction, so a result below one whole
    // unit prints as 0MB.
    LogPrintf(g_Log, "Free video memory: %uMB\n", static_cast<unsigned>(GetVideoMemorySize() / 1048576));
    // The ids are printed in decimal with the hexadecimal form in brackets, so 4096 appears as
    // 4096(1000).
    LogPrintf(g_Log, "Chipset VendorId: %u(%x)\n", static_cast<unsigned>(identifier.VendorId),
              static_cast<unsigned>(identifier.VendorId));
    LogPrintf(g_Log, "Chipset DeviceId: %u(%x)\n", static_cast<unsigned>(identifier.DeviceId),
              static_cast<unsigned>(identifier.DeviceId));
    LogPrintf(g_Log, "Chipset SubSysId: %u(%x)\n", static_cast<unsigned>(identifier.SubSysId),
              static_cast<unsigned>(identifier.SubSysId));
    LogPrintf(g_Log, "Chipset Revision: %u(%x)\n", static_cast<unsigned>(identifier.Revision),
              static_cast<unsigned>(identifier.Revision));
    LogPrintf(g_Log, "Driver description: %s\n", identifier.Driver);
    LogPrintf(g_Log, "Driver WHQLLevel: %u\n", static_cast<unsigned>(identifier.WHQLLevel));
    LogPrintf(g_Log, "Product ID: %u\n", static_cast<unsigned>(HIWORD(high)));
    LogPrintf(g_Log, "Version: %u.%u\n", static_cast<unsigned>(LOWORD(high)), static_cast<unsigned>(HIWORD(low)));
    LogPrintf(g_Log, "Build: %u\n", static_cast<unsigned>(LOWORD(low)));
}

// Writes one "name = value" line per capability through macros that exist only inside this
// function. Bit masks are printed in decimal like the plain limits, so they must be split into
// bits by the reader: 48, for instance, means that the flags 16 and 32 are set.
void LogDeviceCaps(D3DCAPS9 caps)
{
// #member turns the argument into the label, so the text in the log cannot drift from the field
// that is read. The macros refer to the parameter by its name, caps, and renaming it means
// changing them too. The casts matter because the arguments are variadic: a DWORD is an unsigned
// long, while %u expects an unsigned int.
#define LOG_CAPS_UINT(member) LogPrintf(g_Log, #member " = %u\n", static_cast<unsigned>(caps.member))
#define LOG_CAPS_INT(member) LogPrintf(g_Log, #member " = %i\n", static_cast<int>(caps.member))
#define LOG_CAPS_FLOAT(member) LogPrintf(g_Log, #member " = %f\n", static_cast<double>(caps.member))
// Shader versions pack the major number in bits 8 to 15 and the minor in bits 0 to 7, under a high
// word that marks the shader type. A value of 0xFFFE0300 is therefore logged as 3.0.
#define LOG_CAPS_VERSION(member)                                                                                       \
    LogPrintf(g_Log, #member " = %u.%u\n", static_cast<unsigned>(D3DSHADER_VERSION_MAJOR(caps.member)),                \
              static_cast<unsigned>(D3DSHADER_VERSION_MINOR(caps.member)))
    LOG_CAPS_UINT(Caps);
    LOG_CAPS_UINT(Caps2);
    LOG_CAPS_UINT(Caps3);
    LOG_CAPS_UINT(CursorCaps);
    LOG_CAPS_UINT(DevCaps);
    LOG_CAPS_UINT(PrimitiveMiscCaps);
    LOG_CAPS_UINT(RasterCaps);
    LOG_CAPS_UINT(ZCmpCaps);
    LOG_CAPS_UINT(SrcBlendCaps);
    LOG_CAPS_UINT(DestBlendCaps);
    LOG_CAPS_UINT(AlphaCmpCaps);
    LOG_CAPS_UINT(ShadeCaps);
    LOG_CAPS_UINT(TextureCaps);
    LOG_CAPS_UINT(TextureFilterCaps);
    LOG_CAPS_UINT(CubeTextureFilterCaps);
    LOG_CAPS_UINT(VolumeTextureFilterCaps);
    LOG_CAPS_UINT(TextureAddressCaps);
    LOG_CAPS_UINT(VolumeTextureAddressCaps);
    LOG_CAPS_UINT(LineCaps);
    LOG_CAPS_UINT(MaxTextureWidth);
    LOG_CAPS_UINT(MaxTextureHeight);
    LOG_CAPS_UINT(MaxVolumeExtent);
    LOG_CAPS_UINT(MaxTextureRepeat);
    LOG_CAPS_UINT(MaxTextureAspectRatio);
    LOG_CAPS_UINT(MaxAnisotropy);
    LOG_CAPS_FLOAT(MaxVertexW);
    // Four fields share this line, which the one-field macros cannot produce.
    LogPrintf(g_Log, "GuardBand Left,Top,Right,Botton = %f,%f,%f,%f\n", static_cast<double>(caps.GuardBandLeft),
              static_cast<double>(caps.GuardBandTop), static_cast<double>(caps.GuardBandRight),
              static_cast<double>(caps.GuardBandBottom));
    LOG_CAPS_FLOAT(ExtentsAdjust);
    LOG_CAPS_UINT(StencilCaps);
    LOG_CAPS_UINT(FVFCaps);
    LOG_CAPS_UINT(TextureOpCaps);
    LOG_CAPS_UINT(MaxTextureBlendStages);
    LOG_CAPS_UINT(MaxSimultaneousTextures);
    LOG_CAPS_UINT(VertexProcessingCaps);
    LOG_CAPS_UINT(MaxActiveLights);
    LOG_CAPS_UINT(MaxUserClipPlanes);
    LOG_CAPS_UINT(MaxVertexBlendMatrices);
    LOG_CAPS_UINT(MaxVertexBlendMatrixIndex);
    LOG_CAPS_FLOAT(MaxPointSize);
    LOG_CAPS_UINT(MaxPrimitiveCount);
    LOG_CAPS_UINT(MaxVertexIndex);
    LOG_CAPS_UINT(MaxStreams);
    LOG_CAPS_UINT(MaxStreamStride);
    LOG_CAPS_VERSION(VertexShaderVersion);
    LOG_CAPS_UINT(MaxVertexShaderConst);
    LOG_CAPS_VERSION(PixelShaderVersion);
    LOG_CAPS_FLOAT(PixelShader1xMaxValue);
    LOG_CAPS_UINT(DevCaps2);
    LOG_CAPS_UINT(MasterAdapterOrdinal);
    LOG_CAPS_UINT(AdapterOrdinalInGroup);
    LOG_CAPS_UINT(NumberOfAdaptersInGroup);
    LOG_CAPS_UINT(DeclTypes);
    LOG_CAPS_UINT(NumSimultaneousRTs);
    LOG_CAPS_UINT(StretchRectFilterCaps);
    // A nested member works as a macro argument as well, and its label keeps the full path,
    // "VS20Caps.Caps".
    LOG_CAPS_UINT(VS20Caps.Caps);
    // The depth, register and slot counts in the 2.0 shader structures are declared as signed INT,
    // hence the signed macro.
    LOG_CAPS_INT(VS20Caps.DynamicFlowControlDepth);
    LOG_CAPS_INT(VS20Caps.NumTemps);
    LOG_CAPS_INT(VS20Caps.StaticFlowControlDepth);
    LOG_CAPS_UINT(PS20Caps.Caps);
    LOG_CAPS_INT(PS20Caps.DynamicFlowControlDepth);
    LOG_CAPS_INT(PS20Caps.NumTemps);
    LOG_CAPS_INT(PS20Caps.StaticFlowControlDepth);
    LOG_CAPS_INT(PS20Caps.NumInstructionSlots);
    LOG_CAPS_UINT(VertexTextureFilterCaps);
    LOG_CAPS_UINT(MaxVShaderInstructionsExecuted);
    LOG_CAPS_UINT(MaxPShaderInstructionsExecuted);
    LOG_CAPS_UINT(MaxVertexShader30InstructionSlots);
    LOG_CAPS_UINT(MaxPixelShader30InstructionSlots);
#undef LOG_CAPS_UINT
#undef LOG_CAPS_INT
#undef LOG_CAPS_FLOAT
#undef LOG_CAPS_VERSION
}

// --- Supported formats --------------------------------------------------------------

namespace
{
// The order here is the order of the log lines. The array length is deduced where the table is
// used, so entries can be added or removed without updating a count.
const D3DFORMAT kTextureFormats[] = {
    D3DFMT_R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5,   D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5, D3DFMT_A4R4G4B4,
    D3DFMT_R3G3B2, D3DFMT_A8,       D3DFMT_A8R3G3B2, D3DFMT_X4R4G4B4, D3DFMT_A8P8,     D3DFMT_P8,       D3DFMT_L8,
    D3DFMT_A8L8,   D3DFMT_A4L4,     D3DFMT_V8U8,     D3DFMT_L6V5U5,   D3DFMT_X8L8V8U8, D3DFMT_Q8W8V8U8, D3DFMT_V16U16,
    D3DFMT_UYVY,   D3DFMT_YUY2,     D3DFMT_DXT1,     D3DFMT_DXT2,     D3DFMT_DXT3,     D3DFMT_DXT4,     D3DFMT_DXT5,
};

// A depth format added here that the shared name table lacks also needs its own case in
// DepthFormatName.
const D3DFORMAT kDepthFormats[] = {
    D3DFMT_D16_LOCKABLE, D3DFMT_D32,     D3DFMT_D15S1,         D3DFMT_D24S8,  D3DFMT_D16,
    D3DFMT_D24X8,        D3DFMT_D24X4S4, D3DFMT_D32F_LOCKABLE, D3DFMT_D24FS8,
};

// The Direct3D 9 names of the two floating-point depth formats, which the
// shared format-name table does not carry.
const char* DepthFormatName(D3DFORMAT format)
{
    // Only the two missing names are handled here and the rest go to the shared lookup. The
    // signature matches GetD3DFormatName, so either function can be passed as the name argument of
    // LogAcceptedFormats.
    switch (format)
    {
    case D3DFMT_D32F_LOCKABLE:
        return "D3DFMT_D32F_LOCKABLE";
    case D3DFMT_D24FS8:
        return "D3DFMT_D24FS8";
    default:
        return GetD3DFormatName(format);
    }
}

// Asks Direct3D about each format in the table, logs the names of the accepted ones and returns
// how many there were. The query is for adapter 0 and the hardware device type, so d3d must be a
// valid interface but no device is involved. N is deduced from the array reference; a plain
// pointer would not compile.
template <size_t N>
UINT LogAcceptedFormats(IDirect3D9* d3d, const D3DFORMAT (&formats)[N], D3DFORMAT adapterFormat, DWORD usage,
                        D3DRESOURCETYPE type, const char* (*name)(D3DFORMAT))
{
    UINT accepted = 0;
    // Any failure code counts as "not accepted" and leaves no trace in the log. If every query
    // fails, nothing is written and the result is 0.
    for (D3DFORMAT format : formats)
        if (SUCCEEDED(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, adapterFormat, usage, type, format)))
        {
            LogPrintf(g_Log, "%s\n", name(format));
            ++accepted;
        }
    return accepted;
}
} // namespace

// The caller's usage flags decide which question is asked: 0 lists formats usable for ordinary
// textures, D3DUSAGE_RENDERTARGET those that can also be drawn into. Only bare format names are
// logged, so any heading has to be written before the call.
UINT CD3DApplication::LogSupportedFormats(DWORD usage, D3DFORMAT adapterFormat)
{
    return LogAcceptedFormats(m_RenderDevice.GetD3D(), kTextureFormats, adapterFormat, usage, D3DRTYPE_TEXTURE,
                              GetD3DFormatName);
}

UINT CD3DApplication::LogSupportedDepthFormats(D3DFORMAT adapterFormat)
{
    // Depth buffers are queried as surfaces, not textures. Acceptance here covers the format with
    // this adapter format alone; whether it can be paired with a given render target is a separate
    // question, answered by CheckDepthStencilMatch.
    return LogAcceptedFormats(m_RenderDevice.GetD3D(), kDepthFormats, adapterFormat, D3DUSAGE_DEPTHSTENCIL,
                              D3DRTYPE_SURFACE, DepthFormatName);
}
