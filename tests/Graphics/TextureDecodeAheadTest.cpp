// Images decoded ahead on worker threads: the texture the loader gets from a
// batch against the one D3DX loads from the same bytes, the requests a batch
// leaves to D3DX (a worker out of memory among them), which thread a batch
// answers, and the JPEG frame-header reading that decides what is queued.
#include "Engine/Graphics/DeviceManager.h"
#include "Engine/Graphics/MapKinds.h"
#include "Engine/Graphics/TextureDecodeAhead.h"
#include "support/D3DTestDevice.h"

#include <gtest/gtest.h>

#include <d3dx9.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

// --- An allocator that runs out of memory on request --------------------------------

namespace
{
// While not zero, every allocation of exactly this many bytes fails, on any
// thread: a size no other allocation of the test shares stands for the
// decoded pixels of one image.
std::atomic<size_t> g_FailingAllocationSize(0);
} // namespace

void* operator new(size_t size)
{
    if (size != 0 && size == g_FailingAllocationSize.load())
        throw std::bad_alloc();
    void* memory = std::malloc(size != 0 ? size : 1);
    if (!memory)
        throw std::bad_alloc();
    return memory;
}

// Not inlined: the compiler would otherwise see free() meet the pointer of a
// new expression in every caller and warn of a mismatch.
__attribute__((noinline)) void operator delete(void* memory) noexcept
{
    std::free(memory);
}

__attribute__((noinline)) void operator delete(void* memory, size_t) noexcept
{
    std::free(memory);
}

namespace
{
typedef std::vector<uint8_t> Bytes;

class TextureDecodeAheadTest : public DeviceTest
{
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        CDeviceManager::Instance()->SetDevice(m_Device);
    }

    // A JPEG of a pattern with edges and gradients in every channel, so that
    // a swapped channel, a shifted row or a missed line shows in the texels.
    Bytes MakeJpeg(UINT width, UINT height, int seed)
    {
        IDirect3DTexture9* source = nullptr;
        EXPECT_EQ(m_Device->CreateTexture(width, height, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &source, nullptr),
                  D3D_OK);
        if (!source)
            return Bytes();
        D3DLOCKED_RECT locked = {};
        source->LockRect(0, &locked, nullptr, 0);
        for (UINT y = 0; y < height; ++y)
        {
            uint32_t* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch);
            for (UINT x = 0; x < width; ++x)
            {
                const uint32_t red = (x * 255 / width + seed) & 0xFF;
                const uint32_t green = (y * 255 / height) & 0xFF;
                const uint32_t blue = ((x / 8 + y / 8) % 2) * 200 + static_cast<uint32_t>(seed);
                row[x] = 0xFF000000u | red << 16 | green << 8 | (blue & 0xFF);
            }
        }
        source->UnlockRect(0);
        ID3DXBuffer* file = nullptr;
        EXPECT_EQ(D3DXSaveTextureToFileInMemory(&file, D3DXIFF_JPG, source, nullptr), D3D_OK);
        source->Release();
        if (!file)
            return Bytes();
        const uint8_t* bytes = static_cast<const uint8_t*>(file->GetBufferPointer());
        Bytes jpeg(bytes, bytes + file->GetBufferSize());
        file->Release();
        return jpeg;
    }

    static TextureImageData Image(const Bytes& bytes)
    {
        TextureImageData image = {bytes.data(), static_cast<uint32_t>(bytes.size())};
        return image;
    }

    // What the loader made before batches existed: D3DX from the bytes.
    IDirect3DTexture9* LoadThroughD3dx(const Bytes& bytes, UINT width, UINT height)
    {
        IDirect3DTexture9* texture = nullptr;
        D3DXIMAGE_INFO info;
        EXPECT_EQ(CDeviceManager::Instance()->CreateTextureFromFileInMemoryEx(
                      bytes.data(), static_cast<UINT>(bytes.size()), width, height, 1, D3DFMT_X8R8G8B8,
                      GetTextureLoadFilter(), D3DX_DEFAULT, &info, &texture),
                  D3D_OK);
        return texture;
    }

    // Level count, size, format, pool and every texel's colour equal. The
    // unused top byte of X8R8G8B8 is left out: it carries nothing.
    static void ExpectSameTexture(IDirect3DTexture9* actual, IDirect3DTexture9* expected)
    {
        ASSERT_NE(actual, nullptr);
        ASSERT_NE(expected, nullptr);
        EXPECT_EQ(actual->GetLevelCount(), expected->GetLevelCount());
        D3DSURFACE_DESC a = {}, e = {};
        actual->GetLevelDesc(0, &a);
        expected->GetLevelDesc(0, &e);
        ASSERT_EQ(a.Width, e.Width);
        ASSERT_EQ(a.Height, e.Height);
        EXPECT_EQ(a.Format, e.Format);
        EXPECT_EQ(a.Pool, e.Pool);
        EXPECT_EQ(a.Usage, e.Usage);
        D3DLOCKED_RECT la = {}, le = {};
        ASSERT_EQ(actual->LockRect(0, &la, nullptr, D3DLOCK_READONLY), D3D_OK);
        ASSERT_EQ(expected->LockRect(0, &le, nullptr, D3DLOCK_READONLY), D3D_OK);
        size_t differing = 0;
        std::string first;
        for (UINT y = 0; y < a.Height; ++y)
        {
            const uint32_t* ra = reinterpret_cast<const uint32_t*>(static_cast<uint8_t*>(la.pBits) + y * la.Pitch);
            const uint32_t* re = reinterpret_cast<const uint32_t*>(static_cast<uint8_t*>(le.pBits) + y * le.Pitch);
            for (UINT x = 0; x < a.Width; ++x)
            {
                if ((ra[x] & 0xFFFFFF) == (re[x] & 0xFFFFFF))
                    continue;
                if (differing++ == 0)
                    first = "(" + std::to_string(x) + ", " + std::to_string(y) + "): " +
                            D3DTest::ColorText(ra[x]) + " against " + D3DTest::ColorText(re[x]);
            }
        }
        actual->UnlockRect(0);
        expected->UnlockRect(0);
        EXPECT_EQ(differing, 0u) << "first at " << first;
    }
};
} // namespace

TEST_F(TextureDecodeAheadTest, QueuedImagesBecomeTheTexturesD3dxLoadsCompleteWhenHandedOut)
{
    // Sizes that are no multiple of the 8 x 8 blocks, a power of two and a
    // portrait one; loaded out of their queue order.
    const struct
    {
        UINT width;
        UINT height;
    } sizes[] = {{100, 60}, {256, 256}, {40, 130}};
    std::vector<Bytes> jpegs;
    for (size_t i = 0; i < 3; ++i)
        jpegs.push_back(MakeJpeg(sizes[i].width, sizes[i].height, static_cast<int>(i) * 37));

    CTextureDecodeAhead batch;
    for (const Bytes& jpeg : jpegs)
        ASSERT_TRUE(batch.Add(jpeg.data(), static_cast<uint32_t>(jpeg.size())));
    for (size_t i : {2u, 0u, 1u})
    {
        SCOPED_TRACE(testing::Message() << sizes[i].width << " x " << sizes[i].height);
        IDirect3DTexture9* decoded = CTextureDecodeAhead::CreateTexture(m_Device, Image(jpegs[i]), sizes[i].width,
                                                                        sizes[i].height, 1, D3DFMT_X8R8G8B8);
        IDirect3DTexture9* expected = LoadThroughD3dx(jpegs[i], sizes[i].width, sizes[i].height);
        ExpectSameTexture(decoded, expected);
        // The pixels are handed out once; a second load goes through D3DX.
        EXPECT_EQ(CTextureDecodeAhead::CreateTexture(m_Device, Image(jpegs[i]), sizes[i].width, sizes[i].height, 1,
                                                     D3DFMT_X8R8G8B8),
                  nullptr);
        if (decoded)
            decoded->Release();
        if (expected)
            expected->Release();
    }
}

TEST_F(TextureDecodeAheadTest, TheMapLoaderTakesTheBatchsTextureAndCountsItAsLoaded)
{
    const Bytes jpeg = MakeJpeg(64, 48, 5);
    TextureLoadRequest request;
    request.width = 64;
    request.height = 48;
    request.name = "Sky_front.jpg";

    CDeviceManager* manager = CDeviceManager::Instance();
    const UINT loadedBefore = manager->GetLoadedTextureMemory();
    IDirect3DTexture9* expected = LoadTextureFromMemory(Image(jpeg), request, 1, D3DFMT_X8R8G8B8);
    const UINT d3dxCounted = manager->GetLoadedTextureMemory() - loadedBefore;

    CTextureDecodeAhead batch;
    ASSERT_TRUE(batch.Add(jpeg.data(), static_cast<uint32_t>(jpeg.size())));
    const UINT batchBefore = manager->GetLoadedTextureMemory();
    IDirect3DTexture9* loaded = LoadTextureFromMemory(Image(jpeg), request, 1, D3DFMT_X8R8G8B8);
    EXPECT_EQ(manager->GetLoadedTextureMemory() - batchBefore, d3dxCounted);
    ExpectSameTexture(loaded, expected);
    // The loader used the queued pixels: none are left for these bytes.
    EXPECT_EQ(CTextureDecodeAhead::CreateTexture(m_Device, Image(jpeg), 64, 48, 1, D3DFMT_X8R8G8B8), nullptr);
    if (loaded)
        loaded->Release();
    if (expected)
        expected->Release();
}

TEST_F(TextureDecodeAheadTest, RequestsThatNeedMoreThanACopyOfTheRowsAreLeftToD3dx)
{
    const Bytes jpeg = MakeJpeg(64, 32, 9);
    const Bytes other = MakeJpeg(64, 32, 90);
    const struct
    {
        const char* what;
        const Bytes* bytes;
        UINT width;
        UINT height;
        UINT levels;
        D3DFORMAT format;
    } cases[] = {
        {"another format", &jpeg, 64, 32, 1, D3DFMT_A8R8G8B8},
        {"a mip chain", &jpeg, 64, 32, 0, D3DFMT_X8R8G8B8},
        {"two levels", &jpeg, 64, 32, 2, D3DFMT_X8R8G8B8},
        {"another width", &jpeg, 32, 32, 1, D3DFMT_X8R8G8B8},
        {"another height", &jpeg, 64, 64, 1, D3DFMT_X8R8G8B8},
        {"bytes never queued", &other, 64, 32, 1, D3DFMT_X8R8G8B8},
    };
    CTextureDecodeAhead batch;
    ASSERT_TRUE(batch.Add(jpeg.data(), static_cast<uint32_t>(jpeg.size())));
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CTextureDecodeAhead::CreateTexture(m_Device, Image(*c.bytes), c.width, c.height, c.levels, c.format),
                  nullptr);
    }
    // None of them used the queued pixels up.
    IDirect3DTexture9* texture = CTextureDecodeAhead::CreateTexture(m_Device, Image(jpeg), 64, 32, 1, D3DFMT_X8R8G8B8);
    EXPECT_NE(texture, nullptr);
    if (texture)
        texture->Release();

    // Without an open batch nothing is answered.
    batch.Close();
    EXPECT_EQ(CTextureDecodeAhead::CreateTexture(m_Device, Image(other), 64, 32, 1, D3DFMT_X8R8G8B8), nullptr);
}

TEST_F(TextureDecodeAheadTest, AnImageThatDoesNotDecodeIsLeftToD3dx)
{
    // A sound frame header over scan data that is noise.
    Bytes broken = MakeJpeg(64, 32, 3);
    ASSERT_GT(broken.size(), 400u);
    for (size_t i = broken.size() - 300; i < broken.size() - 2; ++i)
        broken[i] = static_cast<uint8_t>(i * 7919 >> 3);
    broken.resize(broken.size() - 150);
    CTextureDecodeAhead batch;
    ASSERT_TRUE(batch.Add(broken.data(), static_cast<uint32_t>(broken.size())));
    IDirect3DTexture9* texture =
        CTextureDecodeAhead::CreateTexture(m_Device, Image(broken), 64, 32, 1, D3DFMT_X8R8G8B8);
    EXPECT_EQ(texture, nullptr);
    if (texture)
        texture->Release();
}

TEST_F(TextureDecodeAheadTest, AWorkerOutOfMemoryLeavesItsImageToD3dxAndDecodesTheNext)
{
    // 97 x 61 texels of four bytes: the size of the first image's pixels.
    const Bytes starved = MakeJpeg(97, 61, 11);
    const Bytes next = MakeJpeg(64, 32, 12);
    ASSERT_NE(starved.size(), 97u * 61 * 4);
    TextureLoadRequest request;
    request.width = 97;
    request.height = 61;
    request.name = "Sky_left.jpg";
    IDirect3DTexture9* expected = LoadThroughD3dx(starved, 97, 61);

    IDirect3DTexture9* loaded = nullptr;
    IDirect3DTexture9* decodedNext = nullptr;
    {
        CTextureDecodeAhead batch;
        g_FailingAllocationSize = 97u * 61 * 4;
        ASSERT_TRUE(batch.Add(starved.data(), static_cast<uint32_t>(starved.size())));
        ASSERT_TRUE(batch.Add(next.data(), static_cast<uint32_t>(next.size())));
        // The batch has nothing for the starved image; the loader makes it
        // through D3DX as it would without a batch.
        EXPECT_EQ(CTextureDecodeAhead::CreateTexture(m_Device, Image(starved), 97, 61, 1, D3DFMT_X8R8G8B8), nullptr);
        decodedNext = CTextureDecodeAhead::CreateTexture(m_Device, Image(next), 64, 32, 1, D3DFMT_X8R8G8B8);
        g_FailingAllocationSize = 0;
        loaded = LoadTextureFromMemory(Image(starved), request, 1, D3DFMT_X8R8G8B8);
    }
    ExpectSameTexture(loaded, expected);
    EXPECT_NE(decodedNext, nullptr) << "the worker went on with the next image";
    for (IDirect3DTexture9* texture : {loaded, expected, decodedNext})
    {
        if (texture)
            texture->Release();
    }
}

TEST_F(TextureDecodeAheadTest, ABatchAnswersOnlyTheThreadThatOpenedItWhateverOrderBatchesClose)
{
    const Bytes jpeg = MakeJpeg(48, 40, 21);
    const Bytes inner = MakeJpeg(40, 48, 22);
    auto ask = [this](const Bytes& bytes, UINT width, UINT height) {
        IDirect3DTexture9* texture =
            CTextureDecodeAhead::CreateTexture(m_Device, Image(bytes), width, height, 1, D3DFMT_X8R8G8B8);
        const bool answered = texture != nullptr;
        if (texture)
            texture->Release();
        return answered;
    };

    // A batch opened on another thread: this thread's loads are not its.
    std::mutex mutex;
    std::condition_variable changed;
    int step = 0;
    bool ownerAnswered = false;
    std::thread owner([&] {
        CTextureDecodeAhead batch;
        batch.Add(jpeg.data(), static_cast<uint32_t>(jpeg.size()));
        std::unique_lock<std::mutex> lock(mutex);
        step = 1;
        changed.notify_all();
        changed.wait(lock, [&] { return step == 2; });
        ownerAnswered = ask(jpeg, 48, 40);
    });
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return step == 1; });
        EXPECT_FALSE(ask(jpeg, 48, 40)) << "another thread's batch answered";
        step = 2;
        changed.notify_all();
    }
    owner.join();
    EXPECT_TRUE(ownerAnswered) << "the thread that opened the batch is answered";

    // Two batches of this thread closed outer first: the inner one answers
    // until it closes, then nothing does.
    std::unique_ptr<CTextureDecodeAhead> outer(new CTextureDecodeAhead);
    std::unique_ptr<CTextureDecodeAhead> nested(new CTextureDecodeAhead);
    ASSERT_TRUE(outer->Add(jpeg.data(), static_cast<uint32_t>(jpeg.size())));
    outer.reset();
    ASSERT_TRUE(nested->Add(inner.data(), static_cast<uint32_t>(inner.size())));
    EXPECT_TRUE(ask(inner, 40, 48));
    ASSERT_TRUE(nested->Add(jpeg.data(), static_cast<uint32_t>(jpeg.size())));
    nested.reset();
    EXPECT_FALSE(ask(jpeg, 48, 40)) << "a closed batch answered";
}

TEST(JpegFrameHeaderTest, SizeComesFromTheFirstFrameHeaderOfAThreeComponentImage)
{
    // SOI, an APP0 segment, then the case's bytes.
    const Bytes start = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x04, 0x4A, 0x46};
    const Bytes baseline = {0xFF, 0xC0, 0x00, 0x11, 0x08, 0x01, 0x20, 0x02, 0x80, 0x03, 0x01, 0x22,
                            0x00, 0x02, 0x11, 0x01, 0x03, 0x11, 0x01};
    auto with = [](Bytes header, size_t at, uint8_t value) {
        header[at] = value;
        return header;
    };
    const struct
    {
        const char* what;
        Bytes bytes;
        bool read;
        UINT width;
        UINT height;
    } cases[] = {
        {"baseline", baseline, true, 640, 288},
        {"progressive", with(baseline, 1, 0xC2), true, 640, 288},
        {"fill bytes before the marker", [&] {
             Bytes b = {0xFF, 0xFF};
             b.insert(b.end(), baseline.begin(), baseline.end());
             return b;
         }(), true, 640, 288},
        {"one component", with(baseline, 9, 0x01), false, 0, 0},
        {"four components", with(baseline, 9, 0x04), false, 0, 0},
        {"twelve-bit samples", with(baseline, 4, 0x0C), false, 0, 0},
        {"no rows", with(with(baseline, 5, 0x00), 6, 0x00), false, 0, 0},
        {"a Huffman table is no frame header", with(baseline, 1, 0xC4), false, 0, 0},
        {"scan data before a frame header", with(baseline, 1, 0xDA), false, 0, 0},
        {"segment longer than the bytes", with(baseline, 3, 0x40), false, 0, 0},
        {"cut inside the header", Bytes(baseline.begin(), baseline.begin() + 8), false, 0, 0},
        {"no marker where one must be", with(baseline, 0, 0x00), false, 0, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Bytes bytes = start;
        bytes.insert(bytes.end(), c.bytes.begin(), c.bytes.end());
        UINT width = 0;
        UINT height = 0;
        EXPECT_EQ(CTextureDecodeAhead::ReadJpegSize(bytes.data(), static_cast<uint32_t>(bytes.size()), &width, &height),
                  c.read);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
    }
    UINT width = 0;
    UINT height = 0;
    const Bytes notJpeg = {'B', 'M', 0, 0, 0, 0};
    EXPECT_FALSE(CTextureDecodeAhead::ReadJpegSize(notJpeg.data(), 6, &width, &height));
    EXPECT_FALSE(CTextureDecodeAhead::ReadJpegSize(nullptr, 0, &width, &height));
}
