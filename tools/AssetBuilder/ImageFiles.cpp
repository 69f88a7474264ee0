// DDS encoding (block compression by a principal-axis fit), JPEG through
// libjpeg and icon files.
#include "ImageFiles.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <jpeglib.h>

namespace Assets
{
namespace
{
// Encodes images into DDS, JPEG and ICO byte strings in memory, and WriteBytes puts such a string
// on disk. For DDS, Header comes first and EncodeChain follows with the levels, halving the image
// between them; EncodeLevel writes raw pixels or 4 x 4 blocks. The level count passed to both must
// agree, since a reader finds the data from the header alone. JPEG goes through libjpeg, and icons
// are assembled by hand from bitmap bodies and a directory.
void Put32(std::string& out, uint32_t v)
{
    // Written byte by byte, lowest first, so the output is little-endian whatever the host.
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void Put16(std::string& out, uint32_t v)
{
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
}

// Counts down to 1 x 1 with the same rounding as CImage::Half, so header and data agree. A 256 x
// 64 image has 9 levels; the short side waits at 1.
int LevelCount(int w, int h)
{
    int levels = 1;
    while (w > 1 || h > 1)
    {
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
        ++levels;
    }
    return levels;
}

uint32_t LevelBytes(DdsFormat format, int w, int h)
{
    if (format == DdsFormat::A8R8G8B8)
        return uint32_t(w) * uint32_t(h) * 4;
    // Partial blocks count as whole ones: 5 x 5 pixels need 2 x 2 blocks, 32 bytes in DXT1 and 64
    // in DXT5.
    const uint32_t blocks = uint32_t((w + 3) / 4) * uint32_t((h + 3) / 4);
    return blocks * (format == DdsFormat::Dxt1 ? 8u : 16u);
}

void Header(std::string& out, DdsFormat format, int w, int h, int levels, bool cube)
{
    const bool compressed = format != DdsFormat::A8R8G8B8;
    out += "DDS ";
    Put32(out, 124);
    // Caps, height, width and pixel format are present in both cases; the last bit says whether
    // the size field below holds the top level's total bytes (compressed) or the bytes of one row.
    uint32_t flags = 0x1 | 0x2 | 0x4 | 0x1000 | (compressed ? 0x80000 : 0x8);
    if (levels > 1)
        flags |= 0x20000;
    Put32(out, flags);
    Put32(out, uint32_t(h));
    Put32(out, uint32_t(w));
    Put32(out, compressed ? LevelBytes(format, w, h) : uint32_t(w) * 4);
    Put32(out, 0);
    Put32(out, uint32_t(levels));
    // Reserved words; they must be written so that the pixel format lands at its fixed offset.
    for (int i = 0; i < 11; ++i)
        Put32(out, 0);
    Put32(out, 32);
    if (compressed)
    {
        Put32(out, 0x4);
        out += format == DdsFormat::Dxt1 ? "DXT1" : "DXT5";
        for (int i = 0; i < 5; ++i)
            Put32(out, 0);
    }
    else
    {
        // RGB with alpha: 32 bits per pixel and the four masks, which match the B, G, R, A byte
        // order of EncodeLevel.
        Put32(out, 0x41);
        Put32(out, 0);
        Put32(out, 32);
        Put32(out, 0x00FF0000);
        Put32(out, 0x0000FF00);
        Put32(out, 0x000000FF);
        Put32(out, 0xFF000000);
    }
    uint32_t caps = 0x1000;
    if (levels > 1 || cube)
        caps |= 0x8;
    if (levels > 1)
        caps |= 0x400000;
    Put32(out, caps);
    // A cube map declares all six faces present, so MakeCubeDds has to supply six.
    Put32(out, cube ? 0x200u | 0xFC00u : 0u);
    Put32(out, 0);
    Put32(out, 0);
    Put32(out, 0);
}

struct Texel
{
    int r, g, b, a;
};

uint16_t To565(float r, float g, float b)
{
    // The clamp is needed because endpoints are computed along a fitted axis and can fall outside
    // 0..255.
    const int r5 = std::clamp(int(std::lround(r * 31.0f / 255.0f)), 0, 31);
    const int g6 = std::clamp(int(std::lround(g * 63.0f / 255.0f)), 0, 63);
    const int b5 = std::clamp(int(std::lround(b * 31.0f / 255.0f)), 0, 31);
    return uint16_t((r5 << 11) | (g6 << 5) | b5);
}

void From565(uint16_t c, int rgb[3])
{
    const int r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
    // Repeating the top bits in the low ones spreads the range fully: 31 becomes 248 | 7 = 255,
    // while 16 becomes 132.
    rgb[0] = (r << 3) | (r >> 2);
    rgb[1] = (g << 2) | (g >> 4);
    rgb[2] = (b << 3) | (b >> 2);
}

// Colour endpoints along the block's principal axis, inset a little so that
// the extremes are not all that is represented well.
void EncodeColorBlock(const Texel block[16], std::string& out)
{
    float mean[3] = {0, 0, 0};
    for (int i = 0; i < 16; ++i)
    {
        mean[0] += block[i].r;
        mean[1] += block[i].g;
        mean[2] += block[i].b;
    }
    for (float& m : mean)
        m /= 16.0f;
    // The upper triangle of the symmetric covariance matrix, in the order rr, rg, rb, gg, gb, bb.
    float cov[6] = {0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 16; ++i)
    {
        const float d[3] = {block[i].r - mean[0], block[i].g - mean[1], block[i].b - mean[2]};
        cov[0] += d[0] * d[0];
        cov[1] += d[0] * d[1];
        cov[2] += d[0] * d[2];
        cov[3] += d[1] * d[1];
        cov[4] += d[1] * d[2];
        cov[5] += d[2] * d[2];
    }
    float axis[3] = {1, 1, 1};
    // Power iteration: multiplying by the covariance matrix and normalising pulls the axis towards
    // the direction of greatest spread.
    for (int it = 0; it < 8; ++it)
    {
        const float n[3] = {cov[0] * axis[0] + cov[1] * axis[1] + cov[2] * axis[2],
                            cov[1] * axis[0] + cov[3] * axis[1] + cov[4] * axis[2],
                            cov[2] * axis[0] + cov[4] * axis[1] + cov[5] * axis[2]};
        const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        // A block of one colour has zero covariance; stopping here keeps the current axis and
        // avoids a division by zero.
        if (len < 1e-6f)
            break;
        for (int k = 0; k < 3; ++k)
            axis[k] = n[k] / len;
    }
    float lo = 1e9f, hi = -1e9f;
    for (int i = 0; i < 16; ++i)
    {
        const float t = (block[i].r - mean[0]) * axis[0] + (block[i].g - mean[1]) * axis[1] +
                        (block[i].b - mean[2]) * axis[2];
        lo = std::min(lo, t);
        hi = std::max(hi, t);
    }
    // With projections from -80 to 80 the inset is 10, giving endpoints at -70 and 70. For a flat
    // block it is 0.
    const float inset = (hi - lo) / 16.0f;
    lo += inset;
    hi -= inset;
    uint16_t c0 = To565(mean[0] + axis[0] * hi, mean[1] + axis[1] * hi, mean[2] + axis[2] * hi);
    uint16_t c1 = To565(mean[0] + axis[0] * lo, mean[1] + axis[1] * lo, mean[2] + axis[2] * lo);
    // In DXT1 c0 > c1 selects the mode with four opaque colours; otherwise index 3 would mean
    // transparent black. Swapping before the palette is built keeps the indices consistent.
    if (c0 < c1)
        std::swap(c0, c1);
    uint32_t indices = 0;
    // Equal endpoints leave the indices at 0, which picks c0 for the whole block.
    if (c0 != c1)
    {
        int p[4][3];
        From565(c0, p[0]);
        From565(c1, p[1]);
        for (int k = 0; k < 3; ++k)
        {
            // The decoder's two blends, at one third and two thirds of the way from c0 to c1.
            p[2][k] = (2 * p[0][k] + p[1][k]) / 3;
            p[3][k] = (p[0][k] + 2 * p[1][k]) / 3;
        }
        for (int i = 0; i < 16; ++i)
        {
            int best = 0, bestError = 1 << 30;
            for (int j = 0; j < 4; ++j)
            {
                const int dr = block[i].r - p[j][0], dg = block[i].g - p[j][1], db = block[i].b - p[j][2];
                const int e = dr * dr + dg * dg + db * db;
                if (e < bestError)
                {
                    bestError = e;
                    best = j;
                }
            }
            // Two bits per texel, row by row, with the top left texel in the lowest bits.
            indices |= uint32_t(best) << (2 * i);
        }
    }
    Put16(out, c0);
    Put16(out, c1);
    Put32(out, indices);
}

void EncodeAlphaBlock(const Texel block[16], std::string& out)
{
    // Start at the opposite extremes so that the first texel replaces both.
    int a0 = 0, a1 = 255;
    for (int i = 0; i < 16; ++i)
    {
        a0 = std::max(a0, block[i].a);
        a1 = std::min(a1, block[i].a);
    }
    uint64_t bits = 0;
    // With a0 above a1 the format interpolates six values between them. A block of constant alpha
    // skips the search, since index 0 already gives a0.
    if (a0 != a1)
    {
        for (int i = 0; i < 16; ++i)
        {
            int best = 0, bestError = 1 << 30;
            for (int j = 0; j < 8; ++j)
            {
                // Codes 0 and 1 are the endpoints themselves, and 2 to 7 step from a0 towards a1.
                // For 255 and 0, code 2 is 1530 / 7 = 218 and code 7 is 36.
                const int value = j == 0 ? a0 : j == 1 ? a1 : ((8 - j) * a0 + (j - 1) * a1) / 7;
                const int e = std::abs(block[i].a - value);
                if (e < bestError)
                {
                    bestError = e;
                    best = j;
                }
            }
            bits |= uint64_t(best) << (3 * i);
        }
    }
    out.push_back(static_cast<char>(a0));
    out.push_back(static_cast<char>(a1));
    // Sixteen 3-bit codes fill 48 bits, written as six bytes from the lowest up.
    for (int i = 0; i < 6; ++i)
        out.push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
}

void EncodeLevel(const CImage& image, DdsFormat format, std::string& out)
{
    const int w = image.Width(), h = image.Height();
    if (format == DdsFormat::A8R8G8B8)
    {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                const Rgba& c = image.At(x, y);
                // Blue first: a little-endian A8R8G8B8 pixel has alpha in its last byte.
                out.push_back(static_cast<char>(CImage::To8(c.b)));
                out.push_back(static_cast<char>(CImage::To8(c.g)));
                out.push_back(static_cast<char>(CImage::To8(c.r)));
                out.push_back(static_cast<char>(CImage::To8(c.a)));
            }
        return;
    }
    for (int by = 0; by < h; by += 4)
        for (int bx = 0; bx < w; bx += 4)
        {
            Texel block[16];
            for (int i = 0; i < 16; ++i)
            {
                // Levels below 4 x 4 repeat their edge texels.
                const Rgba& c = image.At(std::min(bx + i % 4, w - 1), std::min(by + i / 4, h - 1));
                block[i] = {CImage::To8(c.r), CImage::To8(c.g), CImage::To8(c.b), CImage::To8(c.a)};
            }
            // A DXT5 block is its 8 alpha bytes followed by 8 colour bytes, so the order is fixed.
            // DXT1 output drops the alpha.
            if (format == DdsFormat::Dxt5)
                EncodeAlphaBlock(block, out);
            EncodeColorBlock(block, out);
        }
}

void EncodeChain(const CImage& image, DdsFormat format, int levels, std::string& out)
{
    // A working copy, because the levels are made by repeated halving and the caller's image is
    // const.
    CImage level = image;
    for (int i = 0; i < levels; ++i)
    {
        EncodeLevel(level, format, out);
        if (i + 1 < levels)
            level = level.Half();
    }
}
} // namespace

std::string MakeDds(const CImage& image, DdsFormat format, bool mips)
{
    const int levels = mips ? LevelCount(image.Width(), image.Height()) : 1;
    std::string out;
    Header(out, format, image.Width(), image.Height(), levels, false);
    EncodeChain(image, format, levels, out);
    return out;
}

// Faces are stored one after another, each with its complete mip chain. The header takes size and
// level count from the first, so the list must not be empty and the faces must share one size, in
// the DDS order +X, -X, +Y, -Y, +Z, -Z.
std::string MakeCubeDds(const std::vector<CImage>& faces, DdsFormat format)
{
    const int levels = LevelCount(faces[0].Width(), faces[0].Height());
    std::string out;
    Header(out, format, faces[0].Width(), faces[0].Height(), levels, true);
    for (const CImage& face : faces)
        EncodeChain(face, format, levels, out);
    return out;
}

std::string MakeJpeg(const CImage& image, int quality)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    // The error manager must be in place before the compressor is created, as creation can already
    // report errors. The standard one ends the program on a fatal error.
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // With a null buffer libjpeg allocates the memory itself and enlarges it as needed; it is ours
    // to free.
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = JDIMENSION(image.Width());
    cinfo.image_height = JDIMENSION(image.Height());
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space, so this comes after the input description and before
    // the quality.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<unsigned char> row(size_t(image.Width()) * 3);
    // jpeg_write_scanlines advances next_scanline, which is what ends the loop. Alpha is not
    // written.
    while (cinfo.next_scanline < cinfo.image_height)
    {
        const int y = int(cinfo.next_scanline);
        for (int x = 0; x < image.Width(); ++x)
        {
            const Rgba& c = image.At(x, y);
            row[size_t(x) * 3 + 0] = CImage::To8(c.r);
            row[size_t(x) * 3 + 1] = CImage::To8(c.g);
            row[size_t(x) * 3 + 2] = CImage::To8(c.b);
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    // The buffer and size are final only after jpeg_finish_compress. The bytes are copied out
    // before the buffer is freed.
    std::string out(reinterpret_cast<const char*>(buffer), size);
    jpeg_destroy_compress(&cinfo);
    free(buffer);
    return out;
}

// Images must be square, because the width serves as the height too. Bodies are built first, since
// the directory ahead of them needs their sizes.
std::string MakeIco(const std::vector<CImage>& images)
{
    std::string out;
    Put16(out, 0);
    Put16(out, 1);
    Put16(out, uint32_t(images.size()));
    std::vector<std::string> bodies;
    for (const CImage& image : images)
    {
        const int n = image.Width();
        std::string body;
        Put32(body, 40);
        Put32(body, uint32_t(n));
        Put32(body, uint32_t(n * 2)); // colour rows, then the mask rows
        Put16(body, 1);
        Put16(body, 32);
        Put32(body, 0);
        // Mask rows hold one bit per pixel, padded to 4 bytes: 16 pixels take 4 bytes and 48 take
        // 8.
        const uint32_t maskRow = uint32_t(((n + 31) / 32) * 4);
        Put32(body, uint32_t(n * n * 4) + maskRow * uint32_t(n));
        for (int i = 0; i < 4; ++i)
            Put32(body, 0);
        // Bitmap rows run from the bottom up, for the colours and the mask alike.
        for (int y = n - 1; y >= 0; --y)
            for (int x = 0; x < n; ++x)
            {
                const Rgba& c = image.At(x, y);
                body.push_back(static_cast<char>(CImage::To8(c.b)));
                body.push_back(static_cast<char>(CImage::To8(c.g)));
                body.push_back(static_cast<char>(CImage::To8(c.r)));
                body.push_back(static_cast<char>(CImage::To8(c.a)));
            }
        // The AND mask marks the fully transparent pixels, for readers that
        // ignore the alpha channel.
        for (int y = n - 1; y >= 0; --y)
        {
            std::string row(maskRow, '\0');
            for (int x = 0; x < n; ++x)
                if (CImage::To8(image.At(x, y).a) == 0)
                    row[size_t(x / 8)] = static_cast<char>(row[size_t(x / 8)] | (0x80 >> (x % 8)));
            body += row;
        }
        bodies.push_back(body);
    }
    // The bodies start after the 6-byte header and the 16-byte entries, so with two images the
    // first lies at 38.
    uint32_t offset = 6 + 16 * uint32_t(images.size());
    for (size_t i = 0; i < images.size(); ++i)
    {
        const int n = images[i].Width();
        // The size field is a single byte, in which 0 stands for 256.
        out.push_back(static_cast<char>(n >= 256 ? 0 : n));
        out.push_back(static_cast<char>(n >= 256 ? 0 : n));
        out.push_back(0);
        out.push_back(0);
        Put16(out, 1);
        Put16(out, 32);
        Put32(out, uint32_t(bodies[i].size()));
        Put32(out, offset);
        offset += uint32_t(bodies[i].size());
    }
    for (const std::string& body : bodies)
        out += body;
    return out;
}

bool WriteBytes(const std::string& path, const std::string& bytes)
{
    // Binary mode keeps newline bytes in the data from being translated on Windows. An existing
    // file is replaced.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file)
        return false;
    file.write(bytes.data(), std::streamsize(bytes.size()));
    return bool(file);
}
} // namespace Assets
