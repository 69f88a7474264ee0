// Per-format texel converters, the level-by-level colour copy and the 24-bit
// BMP writer.
#include "Engine/Utils/Log.h"
#include "Engine/Graphics/PixelFormats.h"
#include "Engine/Graphics/CheckedCall.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace
{
// Copying with memcpy avoids an unaligned or wrongly typed access, since rows are handled as plain
// bytes.
uint16_t Read16(const uint8_t* texel)
{
    uint16_t v;
    std::memcpy(&v, texel, 2);
    return v;
}

void Write16(uint8_t* texel, uint16_t v)
{
    std::memcpy(texel, &v, 2);
}

float Field(uint32_t value, unsigned shift, uint32_t maximum)
{
    // maximum is both the mask and the divisor, so it must be of the form 2^n - 1. Field(0xF800,
    // 11, 31) isolates 31 and returns 1.0.
    return static_cast<float>((value >> shift) & maximum) / static_cast<float>(maximum);
}

// value x maximum truncated toward zero, placed at shift.
uint32_t Place(float value, uint32_t maximum, unsigned shift)
{
    // Half of a 5-bit channel is 0.5 x 31 = 15.5 and becomes 15. Values are expected in 0 to 1;
    // the mask keeps a larger one from spilling into the neighbouring channel, though it wraps
    // inside its own field. Going through int first keeps the conversion defined for small
    // negative values.
    return (static_cast<uint32_t>(static_cast<int>(value * static_cast<float>(maximum))) & maximum) << shift;
}

uint16_t Pack16(const TexelColour& c, uint32_t rMax, unsigned rShift, uint32_t gMax, unsigned gShift, uint32_t bMax,
                unsigned bShift)
{
    // Bits outside the three channels come out as zero, so formats with an alpha field must merge
    // the old bits back in themselves.
    return static_cast<uint16_t>(Place(c.red, rMax, rShift) | Place(c.green, gMax, gShift) |
                                 Place(c.blue, bMax, bShift));
}

bool IsDxt(D3DFORMAT format)
{
    // DXT stores 4 x 4 blocks, so a single texel has no address of its own and the row-and-index
    // access used here cannot work.
    return format == D3DFMT_DXT1 || format == D3DFMT_DXT2 || format == D3DFMT_DXT3 || format == D3DFMT_DXT4 ||
           format == D3DFMT_DXT5;
}
} // namespace

bool IsTexelFormatSupported(D3DFORMAT format)
{
    // This list must stay equal to the cases of ReadTexelColour and WriteTexelColour, because
    // CopyTextureColour relies on it before reading texels without checking the result.
    switch (format)
    {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_R8G8B8:
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4:
    case D3DFMT_A8R3G3B2:
    case D3DFMT_V8U8:
    case D3DFMT_L6V5U5:
        return true;
    default:
        return false;
    }
}

// index counts texels, not bytes, and is not checked against the row's width. Alpha is not read.
// For a format outside the list colour is left untouched and false is returned.
bool ReadTexelColour(const void* rowStart, D3DFORMAT format, UINT index, TexelColour& colour)
{
    const uint8_t* row = static_cast<const uint8_t*>(rowStart);
    switch (format)
    {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    {
        // In memory the bytes run blue, green, red, then alpha or padding, so red is at offset 2.
        const uint8_t* t = row + index * 4;
        colour.red = t[2] / 255.0f;
        colour.green = t[1] / 255.0f;
        colour.blue = t[0] / 255.0f;
        return true;
    }
    case D3DFMT_R8G8B8:
    {
        const uint8_t* t = row + index * 3;
        colour.red = t[2] / 255.0f;
        colour.green = t[1] / 255.0f;
        colour.blue = t[0] / 255.0f;
        return true;
    }
    case D3DFMT_R5G6B5:
    {
        const uint16_t v = Read16(row + index * 2);
        // Green has six bits and so its own maximum: 0x07E0 gives 63 / 63 = 1.0 for green and 0
        // for the others.
        colour.red = Field(v, 11, 31);
        colour.green = Field(v, 5, 63);
        colour.blue = Field(v, 0, 31);
        return true;
    }
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
    {
        // Both formats keep colour in the low 15 bits. Bit 15, alpha or unused, is ignored.
        const uint16_t v = Read16(row + index * 2);
        colour.red = Field(v, 10, 31);
        colour.green = Field(v, 5, 31);
        colour.blue = Field(v, 0, 31);
        return true;
    }
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4:
    {
        // The top four bits are ignored. A value of 0x0F80 reads as red 15/15, green 8/15 and blue
        // 0.
        const uint16_t v = Read16(row + index * 2);
        colour.red = Field(v, 8, 15);
        colour.green = Field(v, 4, 15);
        colour.blue = Field(v, 0, 15);
        return true;
    }
    case D3DFMT_A8R3G3B2:
    {
        // Colour fills the low byte as 3, 3 and 2 bits; the high byte is alpha and is skipped.
        const uint16_t v = Read16(row + index * 2);
        colour.red = Field(v, 5, 7);
        colour.green = Field(v, 2, 7);
        colour.blue = Field(v, 0, 3);
        return true;
    }
    case D3DFMT_V8U8:
    {
        // The two raw bytes are passed on as unsigned red and green values, in memory order, with
        // blue fixed at 0 because there is no third component.
        const uint8_t* t = row + index * 2;
        colour.red = t[0] / 255.0f;
        colour.green = t[1] / 255.0f;
        colour.blue = 0.0f;
        return true;
    }
    case D3DFMT_L6V5U5:
    {
        // The fields run upward from bit 0: five bits to red, five to green and the top six to
        // blue, hence the maximum of 63 for blue.
        const uint16_t v = Read16(row + index * 2);
        colour.red = Field(v, 0, 31);
        colour.green = Field(v, 5, 31);
        colour.blue = Field(v, 10, 63);
        return true;
    }
    default:
        return false;
    }
}

// The counterpart of ReadTexelColour, with the same index rule. TexelColour carries no alpha here,
// so where a format has alpha or padding bits the destination's old ones are kept.
bool WriteTexelColour(void* rowStart, D3DFORMAT format, UINT index, const TexelColour& colour)
{
    uint8_t* row = static_cast<uint8_t*>(rowStart);
    switch (format)
    {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_R8G8B8:
    {
        // The three formats differ just in texel size. The fourth byte of the 32-bit ones is never
        // written, so existing alpha survives a colour copy.
        uint8_t* t = row + index * (format == D3DFMT_R8G8B8 ? 3 : 4);
        t[2] = static_cast<uint8_t>(Place(colour.red, 255, 0));
        t[1] = static_cast<uint8_t>(Place(colour.green, 255, 0));
        t[0] = static_cast<uint8_t>(Place(colour.blue, 255, 0));
        return true;
    }
    case D3DFMT_R5G6B5:
        // The three fields fill all 16 bits, so nothing from the old texel has to be kept.
        Write16(row + index * 2, Pack16(colour, 31, 11, 63, 5, 31, 0));
        return true;
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
    {
        uint8_t* t = row + index * 2;
        // Bit 15 is read back first, because Pack16 would otherwise clear the alpha bit.
        Write16(t, static_cast<uint16_t>((Read16(t) & 0x8000u) | Pack16(colour, 31, 10, 31, 5, 31, 0)));
        return true;
    }
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4:
    {
        uint8_t* t = row + index * 2;
        // Keeps the top four bits: writing white over 0xA123 gives 0xAFFF.
        Write16(t, static_cast<uint16_t>((Read16(t) & 0xF000u) | Pack16(colour, 15, 8, 15, 4, 15, 0)));
        return true;
    }
    case D3DFMT_A8R3G3B2:
    {
        uint8_t* t = row + index * 2;
        // The high byte holds the alpha and is merged back; the colour occupies the low byte.
        Write16(t, static_cast<uint16_t>((Read16(t) & 0xFF00u) | Pack16(colour, 7, 5, 7, 2, 3, 0)));
        return true;
    }
    case D3DFMT_V8U8:
    {
        uint8_t* t = row + index * 2;
        // Blue has no place in this format and is dropped, matching the 0 that reading returns.
        t[0] = static_cast<uint8_t>(Place(colour.red, 255, 0));
        t[1] = static_cast<uint8_t>(Place(colour.green, 255, 0));
        return true;
    }
    case D3DFMT_L6V5U5:
        Write16(row + index * 2, Pack16(colour, 31, 0, 31, 5, 63, 10));
        return true;
    default:
        return false;
    }
}

// Copies colour between textures that may differ in format, converting each texel through
// TexelColour. A true result needs equal level counts and equal sizes on each level; otherwise the
// shared part is still copied and false is returned.
bool CopyTextureColour(IDirect3DTexture9* destination, IDirect3DTexture9* source)
{
    if (!destination || !source)
        return false;
    // Level 0 is enough for the format checks, since the mip levels of a texture share one format.
    D3DSURFACE_DESC top = {};
    source->GetLevelDesc(0, &top);
    if (IsDxt(top.Format))
    {
        LogPrintf(g_Log, "FAILED to read info from DXT texture!\n");
        return false;
    }
    // A source whose texels cannot be read would hand the destination
    // undefined colours: report it and copy nothing.
    if (!IsTexelFormatSupported(top.Format))
    {
        LogPrintf(g_Log, "FAILED to read texels of format %u!\n", static_cast<unsigned>(top.Format));
        return false;
    }

    const DWORD destinationLevels = destination->GetLevelCount();
    const DWORD sourceLevels = source->GetLevelCount();
    // Different level counts already make the result false, yet the levels both textures have are
    // still copied.
    bool result = destinationLevels == sourceLevels;
    const DWORD n = destinationLevels < sourceLevels ? destinationLevels : sourceLevels;
    for (DWORD level = 0; level < n; ++level)
    {
        IDirect3DSurface9* to = nullptr;
        IDirect3DSurface9* from = nullptr;
        // The second call is skipped if the first fails, so either pointer may still be null and
        // both are tested before release.
        if (FAILED(destination->GetSurfaceLevel(level, &to)) || FAILED(source->GetSurfaceLevel(level, &from)))
        {
            if (to)
                to->Release();
            if (from)
                from->Release();
            result = false;
            continue;
        }
        D3DSURFACE_DESC toDesc = {}, fromDesc = {};
        to->GetDesc(&toDesc);
        from->GetDesc(&fromDesc);
        // With unequal sizes just the common top-left area is copied, without scaling.
        const UINT rows = toDesc.Height < fromDesc.Height ? toDesc.Height : fromDesc.Height;
        const UINT columns = toDesc.Width < fromDesc.Width ? toDesc.Width : fromDesc.Width;

        bool levelDone = false;
        D3DLOCKED_RECT toLocked = {}, fromLocked = {};
        if (!D3DFailedLog(to->LockRect(&toLocked, nullptr, 0), "FAILED to lock destination texture!\n"))
        {
            if (D3DFailedLog(from->LockRect(&fromLocked, nullptr, D3DLOCK_READONLY),
                             "FAILED to lock source texture!\n"))
            {
                // The destination was locked first and must be unlocked here, or it would stay
                // locked after the source failed.
                to->UnlockRect();
            }
            else
            {
                for (UINT y = 0; y < rows; ++y)
                {
                    // Source and destination each use their own pitch, as padding can differ even
                    // for equal widths.
                    const uint8_t* fromRow =
                        static_cast<const uint8_t*>(fromLocked.pBits) + static_cast<size_t>(y) * fromLocked.Pitch;
                    uint8_t* toRow = static_cast<uint8_t*>(toLocked.pBits) + static_cast<size_t>(y) * toLocked.Pitch;
                    for (UINT x = 0; x < columns; ++x)
                    {
                        TexelColour colour;
                        ReadTexelColour(fromRow, fromDesc.Format, x, colour);
                        WriteTexelColour(toRow, toDesc.Format, x, colour);
                    }
                }
                from->UnlockRect();
                to->UnlockRect();
                levelDone = toDesc.Width == fromDesc.Width && toDesc.Height == fromDesc.Height;
            }
        }
        // GetSurfaceLevel added a reference to each surface; both are given back whether or not
        // the locks worked.
        to->Release();
        from->Release();
        result = result && levelDone;
    }
    return result;
}

bool WriteBitmapToBmpFile(HDC dc, const char* path, HBITMAP bitmap, int width, int height)
{
    if (width <= 0 || height <= 0)
        return false;
    // BMP rows are padded to a multiple of 4 bytes: width 5 needs 15 bytes and gets 16, width 4
    // needs 12 and stays at 12.
    const DWORD rowSize = (static_cast<DWORD>(width) * 3 + 3) & ~3u;
    const DWORD bufferSize = rowSize * static_cast<DWORD>(height);
    std::vector<uint8_t> pixels(bufferSize);

    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    // A positive height asks for rows from bottom to top, the usual BMP order, so the buffer can
    // be written out unchanged.
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    // GetDIBits returns 0 on failure. It runs before the file is opened, so a failed read does not
    // create or overwrite one.
    if (!GetDIBits(dc, bitmap, 0, static_cast<UINT>(height), pixels.data(), &info, DIB_RGB_COLORS))
        return false;

    FILE* file = std::fopen(path, "wb");
    if (!file)
        return false;
    BITMAPFILEHEADER header = {};
    header.bfType = 0x4D42; // "BM"
    // 54 is the 14-byte file header plus the 40-byte info header, and is therefore also the offset
    // of the pixels.
    header.bfSize = bufferSize + 54;
    header.bfOffBits = 54;
    BITMAPINFOHEADER bih = {};
    bih.biSize = 40;
    bih.biWidth = width;
    bih.biHeight = height;
    bih.biPlanes = 1;
    bih.biBitCount = 24;
    bih.biCompression = BI_RGB;
    bih.biSizeImage = bufferSize;
    // The chain stops at the first short write, which can leave an incomplete file behind along
    // with a false result.
    bool ok = std::fwrite(&header, sizeof header, 1, file) == 1 && std::fwrite(&bih, sizeof bih, 1, file) == 1 &&
              std::fwrite(pixels.data(), 1, pixels.size(), file) == pixels.size();
    // fclose stands first so that it runs even after a failed write. Its result counts because
    // buffered data may reach the disk only then.
    ok = std::fclose(file) == 0 && ok;
    return ok;
}
