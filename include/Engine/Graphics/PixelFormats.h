// Per-format texel converters to and from a colour of floats, the level copy
// built on them, and a 24-bit BMP writer.
#pragma once
#include <windows.h>
#include <d3d9.h>

struct TexelColour
{
    float red = 0.0f;
    float green = 0.0f;
    float blue = 0.0f;
    float alpha = 0.0f;
};

// True when the format is in the tables of ReadTexelColour/WriteTexelColour.
bool IsTexelFormatSupported(D3DFORMAT format);
// Texel index within the row starting at rowStart. False for a format the
// tables do not hold (nothing is read or written then).
bool ReadTexelColour(const void* rowStart, D3DFORMAT format, UINT index, TexelColour& colour);
bool WriteTexelColour(void* rowStart, D3DFORMAT format, UINT index, const TexelColour& colour);

// Copies red, green and blue of every texel both textures have, level by
// level, keeping the destination's other bits. True only when the level
// counts match and every level was copied at the same size.
bool CopyTextureColour(IDirect3DTexture9* destination, IDirect3DTexture9* source);

bool WriteBitmapToBmpFile(HDC dc, const char* path, HBITMAP bitmap, int width, int height);
