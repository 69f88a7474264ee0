// The map kinds' texture loading: formats per kind, DDS mip-level skipping,
// the half-size retry and alpha made from brightness.
#include "Engine/Graphics/DeviceManager.h"
#include "Engine/Graphics/CheckedCall.h"
#include "Engine/Utils/Log.h"
#include "Engine/Graphics/MapKinds.h"
#include "Engine/Graphics/RenderToTexture.h"
#include "Engine/Graphics/TextureDecodeAhead.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace
{
// The text from the last '.' to the end; empty for a name without one.
std::string Extension(const std::string& name)
{
    // The search runs from the right, so "wall.min.tga" gives ".tga". The dot stays in the result
    // and letter case is kept, which is why callers compare with strings such as ".png".
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

// The comparison is exact, lower case with the dot, as Extension returns it.
bool IsStoredAlphaExtension(const std::string& extension)
{
    return extension == ".png" || extension == ".tga" || extension == ".dds";
}

bool EndsWithDdsIgnoringCase(const std::string& name)
{
    // Without this test the unsigned size() - 4 below would wrap for a short name and substr would
    // throw.
    if (name.size() < 4)
        return false;
    std::string tail = name.substr(name.size() - 4);
    // The lambda takes unsigned char because tolower is undefined for negative values, which a
    // plain char outside ASCII can hold.
    std::transform(tail.begin(), tail.end(), tail.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return tail == ".dds";
}

uint32_t ReadU32(const uint8_t* p)
{
    // The copy through memcpy keeps the read valid at an unaligned address. The bytes are taken in
    // the host's order, which on Windows matches the little-endian DDS header.
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

void WriteU32(uint8_t* p, uint32_t v)
{
    std::memcpy(p, &v, 4);
}

// Program-wide format-check state: the Direct3D object and the adapter's
// display mode, taken on the first check.
struct FormatCheckState
{
    // Holds one reference, taken by GetDirect3D and given back when a refresh replaces the
    // pointer.
    IDirect3D9* d3d = nullptr;
    D3DDISPLAYMODE mode = {};
};

FormatCheckState& GetFormatCheckState()
{
    // A function-local static is built on the first call, so the state exists whenever a format
    // check needs it.
    static FormatCheckState s_State;
    return s_State;
}

bool IsDisplayR5G6B5(IDirect3DDevice9* device)
{
    // A null device or a failed query counts as "not 16-bit", which sends the choosers below to
    // their k32 lists.
    D3DDISPLAYMODE mode = {};
    return device && SUCCEEDED(device->GetDisplayMode(0, &mode)) && mode.Format == D3DFMT_R5G6B5;
}

D3DFORMAT ChooseFirst(IDirect3DDevice9* device, const D3DFORMAT* list, size_t count, bool refreshFirst)
{
    // The lists are in order of preference and the first supported entry wins. A refresh is asked
    // for at index 0 alone, so the display mode is read again at most once per walk and the later
    // entries are tested against that same mode. D3DFMT_UNKNOWN comes back when nothing fits, and
    // D3DX then takes the format from the image file.
    for (size_t i = 0; i < count; ++i)
        if (IsTextureFormatSupported(device, list[i], refreshFirst && i == 0))
            return list[i];
    return D3DFMT_UNKNOWN;
}

// Makes a single attempt at the given size. On every path *result is set, so the caller can log
// it; a null return goes with a failure code.
IDirect3DTexture9* LoadOnce(const TextureImageData& image, UINT width, UINT height, UINT mipLevels, D3DFORMAT format,
                            HRESULT* result)
{
    IDirect3DTexture9* texture = nullptr;
    D3DXIMAGE_INFO info;
    CDeviceManager* manager = CDeviceManager::Instance();
    if (!manager->GetDevice())
    {
        *result = D3DERR_INVALIDCALL;
        return nullptr;
    }
    // An image the loading step decoded ahead on its workers becomes the same
    // texture without a decode here.
    texture = CTextureDecodeAhead::CreateTexture(manager->GetDevice(), image, width, height, mipLevels, format);
    if (texture)
    {
        *result = S_OK;
        // This path returns before the manager's create call below, so the image is not decoded a
        // second time.
        return texture;
    }
    // The device manager counts the texture in its total and loaded-texture memory.
    *result = manager->CreateTextureFromFileInMemoryEx(image.data, image.size, width, height, mipLevels, format,
                                                       GetTextureLoadFilter(), D3DX_DEFAULT, &info, &texture);
    if (FAILED(*result))
        return nullptr;
    return texture;
}
} // namespace

// --- settings ------------------------------------------------------------------------------

DWORD GetTextureLoadFilter()
{
    // Shared by the load call in LoadOnce, where it decides how an image is resampled when the
    // wanted size differs from the file's.
    return D3DX_FILTER_TRIANGLE;
}

TextureMipLevels& GetTextureMipLevels()
{
    // Callers get a reference to the one shared object, so a change applies to textures loaded
    // afterwards; those already loaded keep their level counts.
    static TextureMipLevels s_Levels;
    return s_Levels;
}

// --- formats ---------------------------------------------------------------------------------

bool IsTextureFormatSupported(IDirect3DDevice9* device, D3DFORMAT format, bool refresh)
{
    // The support question depends on the display format, so the first call stores the Direct3D
    // object and the adapter mode and later calls reuse them. A changed display mode is noticed
    // only when refresh is true.
    FormatCheckState& state = GetFormatCheckState();
    if (refresh || !state.d3d)
    {
        // The device is needed just for the first check or a refresh. Later checks work from the
        // stored state and accept a null device.
        if (!device)
            return false;
        IDirect3D9* d3d = nullptr;
        if (FAILED(device->GetDirect3D(&d3d)) || !d3d)
            return false;
        // The old object is released only after the new one was obtained, so a failed refresh
        // leaves the stored state usable.
        if (state.d3d)
            state.d3d->Release();
        state.d3d = d3d; // kept for the whole run
        state.d3d->GetAdapterDisplayMode(0, &state.mode);
    }
    // Usage 0 asks about plain sampling, not about rendering to the texture; IsRenderTargetFormat
    // asks that other question.
    return SUCCEEDED(state.d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, state.mode.Format, 0, D3DRTYPE_TEXTURE, format));
}

D3DFORMAT ChooseTextureFormatAlpha(IDirect3DDevice9* device)
{
    // On a 16-bit display the 16-bit format with four alpha bits leads and the 32-bit one is the
    // last resort; otherwise the order is reversed.
    static const D3DFORMAT k16[] = {D3DFMT_A4R4G4B4, D3DFMT_A8R3G3B2, D3DFMT_A8R8G8B8};
    static const D3DFORMAT k32[] = {D3DFMT_A8R8G8B8, D3DFMT_A8R3G3B2, D3DFMT_A4R4G4B4};
    return IsDisplayR5G6B5(device) ? ChooseFirst(device, k16, 3, false) : ChooseFirst(device, k32, 3, false);
}

D3DFORMAT ChooseTextureFormatDiffuseAlpha(IDirect3DDevice9* device)
{
    // Unlike the list in ChooseTextureFormatAlpha this one has no 32-bit fallback, so a 16-bit
    // display can end with D3DFMT_UNKNOWN, which leaves the format to the file.
    static const D3DFORMAT k16[] = {D3DFMT_A4R4G4B4, D3DFMT_A8R3G3B2};
    static const D3DFORMAT k32[] = {D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4, D3DFMT_A8R3G3B2};
    return IsDisplayR5G6B5(device) ? ChooseFirst(device, k16, 2, false) : ChooseFirst(device, k32, 3, false);
}

D3DFORMAT ChooseTextureFormatOpaque(IDirect3DDevice9* device)
{
    static const D3DFORMAT k16[] = {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5, D3DFMT_R3G3B2};
    static const D3DFORMAT k32[] = {D3DFMT_X8R8G8B8, D3DFMT_R8G8B8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5, D3DFMT_R3G3B2};
    // The true flag makes the 16-bit branch read the adapter's mode again before testing its first
    // entry; the 32-bit branch relies on the stored mode.
    return IsDisplayR5G6B5(device) ? ChooseFirst(device, k16, 4, true) : ChooseFirst(device, k32, 5, false);
}

D3DFORMAT ChooseTextureFormatLightMap(IDirect3DDevice9* device)
{
    // Both lists start with A8R8G8B8, so a 16-bit display also gets 32-bit light maps where the
    // device supports them.
    static const D3DFORMAT k16[] = {D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5, D3DFMT_R3G3B2};
    static const D3DFORMAT k32[] = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8};
    return IsDisplayR5G6B5(device) ? ChooseFirst(device, k16, 5, true) : ChooseFirst(device, k32, 2, false);
}

// --- loading ------------------------------------------------------------------------------------

TextureImageData SkipDdsMipLevels(const TextureImageData& image, int levels, std::vector<uint8_t>& buffer)
{
    // Drops the largest mip levels of a DXT-compressed DDS by cutting their bytes out and patching
    // the header, so nothing is decoded. The result points either at the original image or into
    // buffer, so both must outlive its use.
    const uint8_t* bytes = static_cast<const uint8_t*>(image.data);
    // A DDS file starts with a 4-byte magic and a 124-byte header, 128 bytes together, and the
    // compression code sits at offset 84. Data that is shorter, or not DXT, is returned as it
    // came.
    if (!bytes || image.size < 128 || std::memcmp(bytes, "DDS ", 4) != 0 || std::memcmp(bytes + 84, "DXT", 3) != 0)
        return image;
    // The fourth character of the code tells DXT1, at half a byte per texel, from the other DXT
    // kinds, at one byte per texel.
    const bool dxt1 = bytes[87] == '1';
    uint32_t height = ReadU32(bytes + 12);
    uint32_t width = ReadU32(bytes + 16);
    uint32_t mipCount = ReadU32(bytes + 28);

    // Sizes in 64 bits: a header with a huge width x height must not wrap the
    // total round, and a total beyond the image must not be subtracted from it.
    uint64_t skipped = 0;
    // The mipCount > 1 test keeps at least one level however many are asked for. A 256 x 256 DXT1
    // image with 9 levels and levels = 2 skips 32768 + 8192 = 40960 bytes and becomes 64 x 64 with
    // 7 levels.
    for (int i = 0; i < levels && mipCount > 1; ++i)
    {
        const uint64_t area = static_cast<uint64_t>(width) * height;
        skipped += dxt1 ? area / 2 : area;
        width >>= 1;
        height >>= 1;
        --mipCount;
        // The header promises more data than there is. Just local copies were changed so far, so
        // the untouched image can still be returned.
        if (skipped >= image.size)
            return image;
    }
    // The loop has ensured skipped < image.size, so this subtraction cannot wrap. A rest of 128
    // bytes or fewer would leave no texels behind the header.
    if (skipped == 0 || image.size - skipped <= 128)
        return image; // nothing dropped: the image as it is

    // Equals the size buffer reaches below: 128 header bytes plus the image.size - 128 - skipped
    // bytes that remain.
    const uint64_t length = image.size - skipped;
    buffer.assign(bytes, bytes + 128);
    // The patched header must agree with the first level kept, or the reader would take the
    // remaining bytes for the larger size.
    WriteU32(buffer.data() + 12, height);
    WriteU32(buffer.data() + 16, width);
    WriteU32(buffer.data() + 28, mipCount);
    buffer.insert(buffer.end(), bytes + 128 + skipped, bytes + image.size);
    TextureImageData shortened = {buffer.data(), static_cast<uint32_t>(length)};
    return shortened;
}

IDirect3DTexture9* LoadTextureFromMemory(const TextureImageData& image, const TextureLoadRequest& request,
                                         UINT mipLevels, D3DFORMAT format)
{
    // Declared here, not inside the skip, because data may point into it during both load attempts
    // below.
    std::vector<uint8_t> shortened;
    const TextureImageData data =
        request.skipLevels > 0 ? SkipDdsMipLevels(image, request.skipLevels, shortened) : image;
    HRESULT hr = S_OK;
    IDirect3DTexture9* texture = LoadOnce(data, request.width, request.height, mipLevels, format, &hr);
    if (texture)
    {
        // Registers the texture for the memory total; the caller still receives the texture
        // itself.
        CResourceManager::Instance()->AddTexture(request.name, texture);
        return texture;
    }
    LogPrintf(g_Log, "Error loading texture %s: %s\n", request.name.c_str(), GetD3DErrorName(hr));
    // The retry is meant for large requests: it runs if at least one side is 2048 or more. A 4096
    // x 1024 request is tried again as 2048 x 512, while 1024 x 1024 fails at once.
    if (request.width < 2048 && request.height < 2048)
        return nullptr;
    // Overwrites hr, so the message below reports the second failure and not the first.
    texture = LoadOnce(data, request.width / 2, request.height / 2, mipLevels, format, &hr);
    LogPrintf(g_Log, "Trying to load half sized texture: %s\n", texture ? "SUCCEEDED" : "FAILED");
    if (!texture)
    {
        LogPrintf(g_Log, "Error: %s\n", GetD3DErrorName(hr));
        return nullptr;
    }
    CResourceManager::Instance()->AddTexture(request.name, texture);
    return texture;
}

// --- alpha from brightness ------------------------------------------------------------------------

PixelFormatLayout GetPixelFormatLayout(D3DFORMAT format)
{
    // The fields are the bits per texel, then mask and shift for alpha, red, green and blue. A
    // zero mask means the channel is absent.
    switch (format)
    {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
        // Both formats share one layout, so for X8R8G8B8 the alpha mask covers the unused top
        // byte.
        return {32, 0xFF000000u, 24, 0xFF0000u, 16, 0xFF00u, 8, 0xFFu, 0};
    case D3DFMT_R5G6B5:
        return {16, 0, 0, 0xF800u, 11, 0x7E0u, 5, 0x1Fu, 0};
    case D3DFMT_X1R5G5B5:
        return {16, 0, 0, 0x7C00u, 10, 0x3E0u, 5, 0x1Fu, 0};
    case D3DFMT_A4R4G4B4:
        return {16, 0xF000u, 12, 0xF00u, 8, 0xF0u, 4, 0xFu, 0};
    case D3DFMT_A8:
        return {8, 0xFFu, 0, 0, 0, 0, 0, 0, 0};
    case D3DFMT_A8R3G3B2:
        return {16, 0xFF00u, 8, 0xE0u, 5, 0x1Cu, 2, 0x3u, 0};
    default:
        // Zero bits is the sign for an unknown format, which MakeAlphaFromBrightness tests.
        return {0, 0, 0, 0, 0, 0, 0, 0, 0};
    }
}

namespace
{
uint32_t AlphaFromTexel(uint32_t texel, const PixelFormatLayout& layout, bool threshold)
{
    // The channels are averaged as raw field values without scaling. For A8R8G8B8, 0x00306090
    // gives (48 + 96 + 144) / 3 = 96, or 0x60, and the result is 0x60306090.
    const uint32_t red = (texel & layout.redMask) >> layout.redShift;
    const uint32_t green = (texel & layout.greenMask) >> layout.greenShift;
    const uint32_t blue = (texel & layout.blueMask) >> layout.blueShift;
    const uint32_t mean = (red + green + blue) / 3;
    uint32_t alpha = mean;
    // Threshold mode makes a hard edge: a mean of 0 to 4 becomes fully transparent and the rest
    // gets the largest value the alpha field can hold, 255 for A8R8G8B8.
    if (threshold)
        alpha = mean < 5 ? 0 : layout.alphaMask >> layout.alphaShift;
    // The colour bits are kept and the new alpha is cut to its field. With an alpha mask of 0, as
    // for R5G6B5, the texel comes back unchanged.
    return (texel & ~layout.alphaMask) | ((alpha << layout.alphaShift) & layout.alphaMask);
}
} // namespace

bool MakeAlphaFromBrightness(IDirect3DTexture9* texture, bool threshold)
{
    if (!texture)
        return false;
    const DWORD levels = texture->GetLevelCount();
    // Each mip level is rewritten from its own colours, so the smaller levels get matching alpha
    // as well.
    for (DWORD level = 0; level < levels; ++level)
    {
        D3DSURFACE_DESC desc = {};
        texture->GetLevelDesc(level, &desc);
        const PixelFormatLayout layout = GetPixelFormatLayout(desc.Format);
        if (layout.bits == 0)
        {
            LOG_ERROR_HERE();
            return false;
        }
        D3DLOCKED_RECT locked = {};
        // A level that cannot be locked keeps its old alpha and the others are still processed;
        // the return value does not show this.
        if (D3D_FAILED(texture->LockRect(level, &locked, nullptr, 0)))
            continue;
        for (UINT y = 0; y < desc.Height; ++y)
        {
            // Rows are stepped by Pitch because the driver may pad them beyond Width texels.
            uint8_t* row = static_cast<uint8_t*>(locked.pBits) + static_cast<size_t>(y) * locked.Pitch;
            if (layout.bits == 32)
            {
                uint32_t* texels = reinterpret_cast<uint32_t*>(row);
                for (UINT x = 0; x < desc.Width; ++x)
                    texels[x] = AlphaFromTexel(texels[x], layout, threshold);
            }
            else if (layout.bits == 16)
            {
                uint16_t* texels = reinterpret_cast<uint16_t*>(row);
                for (UINT x = 0; x < desc.Width; ++x)
                    texels[x] = static_cast<uint16_t>(AlphaFromTexel(texels[x], layout, threshold));
            }
        }
        texture->UnlockRect(level);
    }
    return true;
}

// --- kinds ------------------------------------------------------------------------------------------

namespace
{
// The alpha kinds: a DDS keeps its own format and alpha; any other file gets
// the kind's format and, unless its format stores alpha, alpha from brightness.
IDirect3DTexture9* LoadAlphaTexture(IDirect3DDevice9* device, const TextureImageData& image,
                                    const TextureLoadRequest& request, UINT mipLevels,
                                    D3DFORMAT (*chooseFormat)(IDirect3DDevice9*), bool threshold)
{
    // Case is ignored here, so ".DDS" is also covered and its stored alpha is never overwritten
    // below.
    const bool dds = EndsWithDdsIgnoringCase(request.name);
    // D3DFMT_UNKNOWN tells D3DX to keep the format found in the file.
    const D3DFORMAT format = dds ? D3DFMT_UNKNOWN : chooseFormat(device);
    IDirect3DTexture9* texture = LoadTextureFromMemory(image, request, mipLevels, format);
    if (texture && !dds && !IsStoredAlphaExtension(Extension(request.name)))
        MakeAlphaFromBrightness(texture, threshold);
    return texture;
}
} // namespace

IDirect3DBaseTexture9* DiffuseMap::LoadTexture(IDirect3DDevice9* device, const TextureImageData& image,
                                               const TextureLoadRequest& request)
{
    // Here the extension alone picks the format: png and tga get one with alpha, dds keeps its
    // own, and the rest, including a name without an extension, is loaded opaque. No alpha is made
    // from brightness.
    const std::string extension = Extension(request.name);
    D3DFORMAT format = D3DFMT_UNKNOWN;
    if (extension == ".png" || extension == ".tga")
        format = ChooseTextureFormatAlpha(device);
    else if (extension != ".dds")
        format = ChooseTextureFormatOpaque(device);
    return LoadTextureFromMemory(image, request, GetTextureMipLevels().diffuse, format);
}

IDirect3DBaseTexture9* DiffuseAlphaMap::LoadTexture(IDirect3DDevice9* device, const TextureImageData& image,
                                                    const TextureLoadRequest& request)
{
    // Bit 0 of GetAddressBits() selects the hard-edged threshold alpha; when it is clear the alpha
    // follows the brightness.
    return LoadAlphaTexture(device, image, request, GetTextureMipLevels().diffuseAlpha, ChooseTextureFormatDiffuseAlpha,
                            (GetAddressBits() & 1) != 0);
}

IDirect3DBaseTexture9* LightMap::LoadTexture(IDirect3DDevice9* device, const TextureImageData& image,
                                             const TextureLoadRequest& request)
{
    const D3DFORMAT format = Extension(request.name) == ".dds" ? D3DFMT_UNKNOWN : ChooseTextureFormatLightMap(device);
    return LoadTextureFromMemory(image, request, GetTextureMipLevels().light, format);
}

IDirect3DBaseTexture9* AlphaMap::LoadTexture(IDirect3DDevice9* device, const TextureImageData& image,
                                             const TextureLoadRequest& request)
{
    // With threshold false the alpha stays graded, as the mean of the three colour channels.
    return LoadAlphaTexture(device, image, request, GetTextureMipLevels().alpha, ChooseTextureFormatAlpha, false);
}
