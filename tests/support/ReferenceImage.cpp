// Reference-image comparison of rendered pictures.
#include "support/ReferenceImage.h"

#include "support/D3DTestDevice.h"
#include "support/TestPaths.h"

#include <d3dx9.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

namespace
{
// Sizes of the BMP file header and the info header after it, so pixel data starts at byte 54 in
// files written here. The reader demands at least that many bytes, which keeps its fixed-offset
// header reads in range.
const size_t kFileHeaderSize = 14, kInfoHeaderSize = 40;

// Low byte first, as BMP requires, whatever the byte order of the host. Bits above the low 16 are
// dropped.
void Put16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

// Low half first, so 54 goes out as 36 00 00 00 in hex.
void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// There is no range check: the caller must know that at + 1, or at + 3 for Get32, lies inside the
// buffer.
uint32_t Get16(const std::vector<uint8_t>& in, size_t at)
{
    return static_cast<uint32_t>(in[at]) | static_cast<uint32_t>(in[at + 1]) << 8;
}

uint32_t Get32(const std::vector<uint8_t>& in, size_t at)
{
    return Get16(in, at) | Get16(in, at + 2) << 16;
}

// The largest single-channel gap, not a sum: 0x102030 against 0x122B30 gives 2, 11 and 0, so 11.
// The loop ends before bit 24, which leaves alpha out. The casts to int come before the
// subtraction because an unsigned one would wrap when b is brighter.
int ChannelDifference(D3DCOLOR a, D3DCOLOR b)
{
    int largest = 0;
    for (int shift = 0; shift < 24; shift += 8)
        largest =
            std::max(largest, std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)));
    return largest;
}

// Failing pixels white, matching ones a dim copy of the reference, so the
// faults stand out where they are in the picture.
D3DTest::Image DifferencePicture(const D3DTest::Image& actual, const D3DTest::Image& expected, int tolerance)
{
    // Takes the size of the reference; both pictures are then read by the same index, so they must
    // be equally large. MatchesReferenceImage checks that first.
    D3DTest::Image out = expected;
    for (size_t i = 0; i < out.pixels.size(); ++i)
    {
        // The shift quarters each channel and the mask removes bits that slid in from the channel
        // above: 0xFF8040 becomes 0x3FE010, then 0x3F2010. No matching pixel exceeds 63 per
        // channel, well below white.
        if (ChannelDifference(actual.pixels[i], expected.pixels[i]) > tolerance)
            out.pixels[i] = 0xFFFFFFFF;
        else
            out.pixels[i] = 0xFF000000 | ((expected.pixels[i] >> 2) & 0x3F3F3F);
    }
    return out;
}

bool WriteNewReference()
{
    // Only the exact value "1" counts; unset, "0" or "true" all leave the comparison on.
    const char* value = std::getenv("THORNWICK_WRITE_REFERENCE_IMAGES");
    return value != nullptr && std::strcmp(value, "1") == 0;
}

// "Scene/First.bmp" -> "Scene_First" for the files written beside the build.
std::string FlatName(const std::string& referenceName)
{
    // Without a dot rfind returns npos and the whole name is kept.
    std::string flat = referenceName.substr(0, referenceName.rfind('.'));
    std::replace(flat.begin(), flat.end(), '/', '_');
    std::replace(flat.begin(), flat.end(), '\\', '_');
    return flat;
}
} // namespace

namespace D3DTest
{
Image ReadRenderTarget(IDirect3DSurface9* renderTarget)
{
    Image image;
    D3DSURFACE_DESC desc;
    IDirect3DDevice9* device = nullptr;
    // GetDevice adds a reference, released at the end. It is last in the chain, so an earlier
    // failure leaves nothing to release.
    if (!renderTarget || FAILED(renderTarget->GetDesc(&desc)) || FAILED(renderTarget->GetDevice(&device)))
        return image;
    IDirect3DSurface9* copy = nullptr;
    // GetRenderTargetData needs a system-memory destination of the same size and format, and that
    // copy can then be locked for reading.
    if (SUCCEEDED(device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &copy,
                                                      nullptr)))
    {
        D3DLOCKED_RECT locked;
        if (SUCCEEDED(device->GetRenderTargetData(renderTarget, copy)) &&
            SUCCEEDED(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY)))
        {
            // The X byte has no defined content, so it is forced to 0xFF; otherwise operator==,
            // which compares whole pixels, could see differences that mean nothing. A8R8G8B8 keeps
            // its own alpha.
            const D3DCOLOR forcedAlpha = desc.Format == D3DFMT_X8R8G8B8 ? 0xFF000000 : 0;
            image.width = desc.Width;
            image.height = desc.Height;
            image.pixels.resize(static_cast<size_t>(desc.Width) * desc.Height);
            for (UINT y = 0; y < desc.Height; ++y)
            {
                // Pitch is in bytes and may exceed width * 4, so the row address is computed on
                // bytes before the cast.
                const DWORD* row = reinterpret_cast<const DWORD*>(static_cast<const BYTE*>(locked.pBits) +
                                                                  static_cast<size_t>(y) * locked.Pitch);
                for (UINT x = 0; x < desc.Width; ++x)
                    image.pixels[static_cast<size_t>(y) * desc.Width + x] = row[x] | forcedAlpha;
            }
            copy->UnlockRect();
        }
        copy->Release();
    }
    device->Release();
    return image;
}

bool WriteImageFile(const std::string& path, const Image& image)
{
    // BMP rows are padded to a multiple of 4 bytes: 5 pixels take 15 bytes, and (15 + 3) & ~3
    // gives 16.
    const uint32_t rowSize = (image.width * 3 + 3) & ~3u;
    const uint32_t dataSize = rowSize * image.height;
    std::vector<uint8_t> out;
    out.reserve(kFileHeaderSize + kInfoHeaderSize + dataSize);
    out.push_back('B');
    out.push_back('M');
    Put32(out, static_cast<uint32_t>(kFileHeaderSize + kInfoHeaderSize) + dataSize);
    Put32(out, 0);
    Put32(out, static_cast<uint32_t>(kFileHeaderSize + kInfoHeaderSize));
    Put32(out, static_cast<uint32_t>(kInfoHeaderSize));
    Put32(out, image.width);
    Put32(out, image.height); // positive: bottom-up rows
    Put16(out, 1);
    Put16(out, 24);
    Put32(out, 0); // BI_RGB
    Put32(out, dataSize);
    Put32(out, 2835);
    Put32(out, 2835);
    Put32(out, 0);
    Put32(out, 0);
    // The test comes before the decrement, so the body sees height - 1 down to 0, and the unsigned
    // counter ends the loop properly. The bottom row goes first, matching the positive height in
    // the header.
    for (UINT row = image.height; row-- > 0;)
    {
        const size_t start = out.size();
        for (UINT x = 0; x < image.width; ++x)
        {
            const D3DCOLOR c = image.At(x, row);
            // Blue, green, red is the byte order of 24-bit BMP pixels.
            out.push_back(static_cast<uint8_t>(c));
            out.push_back(static_cast<uint8_t>(c >> 8));
            out.push_back(static_cast<uint8_t>(c >> 16));
        }
        out.resize(start + rowSize, 0);
    }
    // If the file cannot be opened the stream is already in a failed state, the write does nothing
    // and the result is false.
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    return static_cast<bool>(file);
}

// Every check comes before the first assignment to image, so a false result leaves the caller's
// picture untouched.
bool ReadImageFile(const std::string& path, Image& image)
{
    std::ifstream file(path, std::ios::binary);
    // A missing file yields an empty buffer, which the size test below rejects before any byte is
    // indexed. The extra parentheses stop the line from being parsed as a function declaration.
    const std::vector<uint8_t> in((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (in.size() < kFileHeaderSize + kInfoHeaderSize || in[0] != 'B' || in[1] != 'M')
        return false;
    const uint32_t offset = Get32(in, 10);
    // Width and height are signed in the format; a negative height marks rows stored top-down.
    const int32_t width = static_cast<int32_t>(Get32(in, 18));
    const int32_t height = static_cast<int32_t>(Get32(in, 22));
    const uint32_t bits = Get16(in, 28);
    const uint32_t compression = Get32(in, 30);
    if (width <= 0 || height == 0 || (bits != 24 && bits != 32) || compression != 0)
        return false;
    const uint32_t rows = static_cast<uint32_t>(height < 0 ? -height : height);
    const uint32_t bytesPerPixel = bits / 8;
    const uint32_t rowSize = (static_cast<uint32_t>(width) * bytesPerPixel + 3) & ~3u;
    if (offset + static_cast<size_t>(rowSize) * rows > in.size())
        return false;
    image.width = static_cast<UINT>(width);
    image.height = rows;
    image.pixels.assign(static_cast<size_t>(image.width) * rows, 0);
    for (uint32_t y = 0; y < rows; ++y)
    {
        // Turns the file's order into top-down: with 3 bottom-up rows, y = 0 reads file row 2.
        const uint32_t fileRow = height > 0 ? rows - 1 - y : y;
        const uint8_t* p = &in[offset + static_cast<size_t>(fileRow) * rowSize];
        // In 32-bit files the fourth byte is stepped over and alpha becomes 0xFF, as for 24-bit
        // ones.
        for (UINT x = 0; x < image.width; ++x, p += bytesPerPixel)
            image.pixels[static_cast<size_t>(y) * image.width + x] =
                0xFF000000 | static_cast<D3DCOLOR>(p[2]) << 16 | static_cast<D3DCOLOR>(p[1]) << 8 | p[0];
    }
    return true;
}

ImageDifference CompareImages(const Image& actual, const Image& expected, int tolerance)
{
    ImageDifference result;
    for (UINT y = 0; y < expected.height; ++y)
    {
        for (UINT x = 0; x < expected.width; ++x)
        {
            const int difference = ChannelDifference(actual.At(x, y), expected.At(x, y));
            // Updated before the tolerance test, so it also reports differences small enough to
            // pass.
            result.largestDifference = std::max(result.largestDifference, difference);
            // The increment runs only for a pixel beyond the tolerance, and the old count is 0
            // just once, which fixes the first position. With tolerance 2, a difference of 2
            // passes and 3 counts.
            if (difference > tolerance && result.differingPixels++ == 0)
            {
                result.firstX = x;
                result.firstY = y;
            }
        }
    }
    return result;
}

testing::AssertionResult MatchesReferenceImage(const Image& actual, const std::string& referenceName, int tolerance,
                                               size_t maxDifferingPixels)
{
    const std::string referencePath = TestPaths::Data(referenceName);
    // Checked before the write mode, so a failed readback cannot replace a reference with an empty
    // picture.
    if (actual.pixels.empty())
        return testing::AssertionFailure() << "no picture to compare with " << referenceName;
    if (WriteNewReference())
    {
        if (!WriteImageFile(referencePath, actual))
            return testing::AssertionFailure() << "could not write the new reference " << referencePath;
        std::printf("wrote the new reference image %s\n", referencePath.c_str());
        return testing::AssertionSuccess();
    }

    Image expected;
    if (!ReadImageFile(referencePath, expected))
        return testing::AssertionFailure()
               << "no readable reference image " << referencePath << " (THORNWICK_WRITE_REFERENCE_IMAGES=1 writes one)";
    // CompareImages walks the expected size and At has no range check, so differing sizes must
    // stop here.
    if (expected.width != actual.width || expected.height != actual.height)
        return testing::AssertionFailure()
               << "the picture is " << actual.width << "x" << actual.height << ", the reference " << referenceName
               << " " << expected.width << "x" << expected.height;

    const ImageDifference difference = CompareImages(actual, expected, tolerance);
    if (difference.differingPixels <= maxDifferingPixels)
        return testing::AssertionSuccess();

    const std::string flat = FlatName(referenceName);
    const std::string picturePath = TestPaths::Build(flat + ".actual.bmp");
    const std::string differencePath = TestPaths::Build(flat + ".difference.bmp");
    WriteImageFile(picturePath, actual);
    WriteImageFile(differencePath, DifferencePicture(actual, expected, tolerance));
    std::ostringstream message;
    // Reaching this point means at least one pixel differs, so firstX and firstY are set. They
    // locate the first differing pixel, not the one with the largest difference.
    message << difference.differingPixels << " pixels differ from " << referenceName << " by more than " << tolerance
            << " (at most " << maxDifferingPixels << " may); the largest difference is " << difference.largestDifference
            << ", the first at " << difference.firstX << "," << difference.firstY << " ("
            << ColorText(actual.At(difference.firstX, difference.firstY)) << " instead of "
            << ColorText(expected.At(difference.firstX, difference.firstY)) << "); the picture is in " << picturePath
            << ", the differences in " << differencePath;
    return testing::AssertionFailure() << message.str();
}
Image ReadPictureFile(const std::string& path, const RECT* area)
{
    Image image;
    IDirect3DDevice9* device = Device();
    D3DXIMAGE_INFO info;
    IDirect3DSurface9* surface = nullptr;
    // The size is read from the file first, so the surface fits the picture exactly and loading
    // needs no scaling.
    if (!device || FAILED(D3DXGetImageInfoFromFileA(path.c_str(), &info)) ||
        FAILED(device->CreateOffscreenPlainSurface(info.Width, info.Height, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH, &surface,
                                                   nullptr)))
        return image;
    const RECT whole = {0, 0, static_cast<LONG>(info.Width), static_cast<LONG>(info.Height)};
    const RECT& taken = area ? *area : whole;
    D3DLOCKED_RECT bits;
    // D3DX converts the file's pixels to the surface format; the 0 after the filter turns colour
    // keying off. An area reaching past the right or bottom edge gives an empty image.
    if (SUCCEEDED(
            D3DXLoadSurfaceFromFileA(surface, nullptr, nullptr, path.c_str(), nullptr, D3DX_FILTER_NONE, 0, nullptr)) &&
        taken.right <= whole.right && taken.bottom <= whole.bottom &&
        SUCCEEDED(surface->LockRect(&bits, &taken, D3DLOCK_READONLY)))
    {
        image.width = static_cast<UINT>(taken.right - taken.left);
        image.height = static_cast<UINT>(taken.bottom - taken.top);
        for (UINT y = 0; y < image.height; ++y)
        {
            // With a rectangle given, pBits points at its top left pixel, so rows and columns
            // count from 0 here, while Pitch is still that of the whole surface.
            const DWORD* row = reinterpret_cast<const DWORD*>(static_cast<const BYTE*>(bits.pBits) + y * bits.Pitch);
            for (UINT x = 0; x < image.width; ++x)
                image.pixels.push_back(row[x] | 0xFF000000);
        }
        surface->UnlockRect();
    }
    surface->Release();
    return image;
}

Image ReducedByBlocksOfFour(const Image& image)
{
    Image out;
    // Whole blocks only: up to 3 columns at the right and 3 rows at the bottom are dropped, so
    // 1027 x 770 becomes 256 x 192.
    out.width = image.width / 4;
    out.height = image.height / 4;
    for (UINT y = 0; y < out.height; ++y)
        for (UINT x = 0; x < out.width; ++x)
        {
            unsigned sum[3] = {0, 0, 0};
            for (UINT dy = 0; dy < 4; ++dy)
                for (UINT dx = 0; dx < 4; ++dx)
                {
                    const D3DCOLOR c = image.At(4 * x + dx, 4 * y + dy);
                    sum[0] += (c >> 16) & 0xFF;
                    sum[1] += (c >> 8) & 0xFF;
                    sum[2] += c & 0xFF;
                }
            // Adding 8, half of the 16 pixels, rounds to nearest: a sum of 23 gives 1 and 24 gives
            // 2. One pixel changed by 160 in a channel moves the mean by 10, which matters when
            // choosing a tolerance.
            out.pixels.push_back(D3DCOLOR_XRGB((sum[0] + 8) / 16, (sum[1] + 8) / 16, (sum[2] + 8) / 16));
        }
    return out;
}

} // namespace D3DTest
