// JPEG images decoded on worker threads through the system's imaging
// component, handed to the texture loader of the thread that queued them.
#include "Engine/Graphics/TextureDecodeAhead.h"
#include "Engine/Graphics/DeviceManager.h"
#include "Engine/Graphics/Map.h"

#include <objbase.h>
#include <wincodec.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace
{
// The batches open on every loading thread, oldest first, each with the
// thread that opened it. Only that thread's loads are answered by a batch,
// by its newest open one; a batch leaves the list whenever it closes, in any
// order. The lock is also held while a batch answers, so a batch closed from
// another thread never goes away under a load.
struct OpenBatches
{
    std::mutex mutex;
    std::vector<std::pair<std::thread::id, CTextureDecodeAhead*>> batches;
};

OpenBatches& GetOpenBatches()
{
    static OpenBatches s_Open;
    return s_Open;
}

const unsigned kMostWorkers = 8;

template <class T> void ReleaseAndClear(T*& object)
{
    if (object)
        object->Release();
    object = nullptr;
}

// Decodes a JPEG of the expected size into rows of B, G, R, X bytes (X
// 0xFF). The frame arrives as packed B, G, R rows at the front of the buffer
// and is spread out in place from the end, where no unread byte is overwritten.
bool DecodeJpeg(IWICImagingFactory* factory, const std::vector<uint8_t>& bytes, UINT width, UINT height,
                std::vector<uint8_t>& pixels)
{
    IWICStream* stream = nullptr;
    IWICBitmapDecoder* decoder = nullptr;
    IWICBitmapFrameDecode* frame = nullptr;
    bool decoded = false;
    if (SUCCEEDED(factory->CreateStream(&stream)) &&
        SUCCEEDED(stream->InitializeFromMemory(const_cast<BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size()))) &&
        SUCCEEDED(factory->CreateDecoderFromStream(stream, nullptr, WICDecodeMetadataCacheOnDemand, &decoder)) &&
        SUCCEEDED(decoder->GetFrame(0, &frame)))
    {
        UINT frameWidth = 0;
        UINT frameHeight = 0;
        WICPixelFormatGUID format = {};
        if (SUCCEEDED(frame->GetSize(&frameWidth, &frameHeight)) && frameWidth == width && frameHeight == height &&
            SUCCEEDED(frame->GetPixelFormat(&format)) && IsEqualGUID(format, GUID_WICPixelFormat24bppBGR))
        {
            const size_t packedRow = static_cast<size_t>(width) * 3;
            const size_t texelCount = static_cast<size_t>(width) * height;
            pixels.resize(texelCount * 4);
            if (SUCCEEDED(frame->CopyPixels(nullptr, static_cast<UINT>(packedRow),
                                            static_cast<UINT>(packedRow * height), pixels.data())))
            {
                for (size_t i = texelCount; i-- > 0;)
                {
                    uint8_t* to = &pixels[i * 4];
                    const uint8_t* from = &pixels[i * 3];
                    to[3] = 0xFF;
                    to[2] = from[2];
                    to[1] = from[1];
                    to[0] = from[0];
                }
                decoded = true;
            }
        }
    }
    ReleaseAndClear(frame);
    ReleaseAndClear(decoder);
    ReleaseAndClear(stream);
    if (!decoded)
        pixels.clear();
    return decoded;
}
} // namespace

struct CTextureDecodeAhead::Job
{
    enum State
    {
        Queued,
        Decoding,
        Decoded,
        Failed,
        Used
    };
    std::vector<uint8_t> bytes;
    UINT width = 0;
    UINT height = 0;
    State state = Queued;
    std::vector<uint8_t> pixels;
};

CTextureDecodeAhead::CTextureDecodeAhead()
{
    OpenBatches& open = GetOpenBatches();
    std::lock_guard<std::mutex> lock(open.mutex);
    try
    {
        open.batches.emplace_back(std::this_thread::get_id(), this);
    }
    catch (...)
    {
        // Out of memory: the batch answers no load, which then goes through D3DX.
    }
}

CTextureDecodeAhead::~CTextureDecodeAhead()
{
    Close();
}

// --- queue and workers ----------------------------------------------------------------

bool CTextureDecodeAhead::Add(const void* data, uint32_t size)
{
    UINT width = 0;
    UINT height = 0;
    if (!ReadJpegSize(data, size, &width, &height))
        return false;
    // An image that cannot be queued for want of memory is loaded through D3DX.
    try
    {
        std::unique_ptr<Job> job(new Job);
        const uint8_t* bytes = static_cast<const uint8_t*>(data);
        job->bytes.assign(bytes, bytes + size);
        job->width = width;
        job->height = height;
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (m_Closing)
            return false;
        m_Jobs.push_back(std::move(job));
    }
    catch (...)
    {
        return false;
    }
    StartWorkerIfUseful();
    return true;
}

void CTextureDecodeAhead::StartWorkerIfUseful()
{
    const unsigned cores = std::thread::hardware_concurrency();
    const unsigned most = std::min(kMostWorkers, std::max(2u, cores));
    std::lock_guard<std::mutex> lock(m_Mutex);
    const size_t waiting = m_Jobs.size() - m_NextQueued;
    if (waiting == 0 || m_RunningWorkers >= most || m_RunningWorkers >= waiting)
        return;
    try
    {
        m_Workers.emplace_back(&CTextureDecodeAhead::WorkerLoop, this);
        ++m_RunningWorkers;
    }
    catch (...)
    {
        // Without a worker (no thread or no memory for one) the loads that
        // wanted these pixels go through D3DX.
    }
}

void CTextureDecodeAhead::WorkerLoop()
{
    // The imaging factory is free-threaded; each worker keeps its own
    // apartment and factory for the jobs it takes.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    IWICImagingFactory* factory = nullptr;
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                reinterpret_cast<void**>(&factory))))
        factory = nullptr;
    for (;;)
    {
        Job* job = nullptr;
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            if (m_Closing || m_NextQueued >= m_Jobs.size())
            {
                --m_RunningWorkers;
                break;
            }
            job = m_Jobs[m_NextQueued++].get();
            job->state = Job::Decoding;
        }
        // Whatever the decode throws (no memory for the pixels, above all)
        // fails this job alone: its load goes through D3DX, which reports
        // its own failures, and the worker takes the next job.
        std::vector<uint8_t> pixels;
        bool decoded = false;
        try
        {
            decoded = factory && DecodeJpeg(factory, job->bytes, job->width, job->height, pixels);
        }
        catch (...)
        {
            decoded = false;
            std::vector<uint8_t>().swap(pixels);
        }
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            job->pixels.swap(pixels);
            job->state = decoded ? Job::Decoded : Job::Failed;
        }
        m_Changed.notify_all();
    }
    m_Changed.notify_all();
    ReleaseAndClear(factory);
    if (SUCCEEDED(com))
        CoUninitialize();
}

void CTextureDecodeAhead::Close()
{
    // Out of the open list first: no load reaches the jobs once they go.
    {
        OpenBatches& open = GetOpenBatches();
        std::lock_guard<std::mutex> lock(open.mutex);
        open.batches.erase(std::remove_if(open.batches.begin(), open.batches.end(),
                                          [this](const std::pair<std::thread::id, CTextureDecodeAhead*>& entry) {
                                              return entry.second == this;
                                          }),
                           open.batches.end());
    }
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Closing = true;
    }
    for (std::thread& worker : m_Workers)
        worker.join();
    m_Workers.clear();
    m_Jobs.clear();
}

// --- textures ---------------------------------------------------------------------------

IDirect3DTexture9* CTextureDecodeAhead::CreateTexture(IDirect3DDevice9* device, const TextureImageData& image,
                                                      UINT width, UINT height, UINT mipLevels, D3DFORMAT format)
{
    OpenBatches& open = GetOpenBatches();
    std::lock_guard<std::mutex> lock(open.mutex);
    const std::thread::id self = std::this_thread::get_id();
    for (auto entry = open.batches.rbegin(); entry != open.batches.rend(); ++entry)
    {
        if (entry->first == self)
            return entry->second->Create(device, image, width, height, mipLevels, format);
    }
    return nullptr;
}

IDirect3DTexture9* CTextureDecodeAhead::Create(IDirect3DDevice9* device, const TextureImageData& image, UINT width,
                                               UINT height, UINT mipLevels, D3DFORMAT format)
{
    // D3DX makes anything else by resampling, converting or filtering the
    // decoded image; here only a copy of the rows gives the same texels.
    if (!device || !image.data || format != D3DFMT_X8R8G8B8 || mipLevels != 1)
        return nullptr;

    std::unique_lock<std::mutex> lock(m_Mutex);
    Job* job = nullptr;
    for (const std::unique_ptr<Job>& candidate : m_Jobs)
    {
        if (candidate->state != Job::Used && candidate->bytes.size() == image.size &&
            std::memcmp(candidate->bytes.data(), image.data, image.size) == 0)
        {
            job = candidate.get();
            break;
        }
    }
    if (!job || job->width != width || job->height != height)
        return nullptr;
    // A queued job without a running worker is never taken: no thread could start.
    m_Changed.wait(lock, [this, job] {
        if (job->state == Job::Queued)
            return m_RunningWorkers == 0;
        return job->state != Job::Decoding;
    });
    if (job->state != Job::Decoded)
        return nullptr;
    std::vector<uint8_t> pixels;
    pixels.swap(job->pixels);
    job->state = Job::Used;
    lock.unlock();

    UINT checkedWidth = width;
    UINT checkedHeight = height;
    UINT checkedLevels = mipLevels;
    D3DFORMAT checkedFormat = format;
    if (FAILED(D3DXCheckTextureRequirements(device, &checkedWidth, &checkedHeight, &checkedLevels, 0, &checkedFormat,
                                            D3DPOOL_MANAGED)) ||
        checkedWidth != width || checkedHeight != height || checkedLevels != mipLevels || checkedFormat != format)
        return nullptr;

    IDirect3DTexture9* texture = nullptr;
    if (FAILED(device->CreateTexture(width, height, 1, 0, format, D3DPOOL_MANAGED, &texture, nullptr)) || !texture)
        return nullptr;
    D3DLOCKED_RECT locked = {};
    if (FAILED(texture->LockRect(0, &locked, nullptr, 0)))
    {
        texture->Release();
        return nullptr;
    }
    const size_t row = static_cast<size_t>(width) * 4;
    for (UINT y = 0; y < height; ++y)
        std::memcpy(static_cast<uint8_t*>(locked.pBits) + static_cast<size_t>(y) * locked.Pitch, &pixels[y * row], row);
    texture->UnlockRect(0);
    // Counted as the device manager counts a texture D3DX loaded for it.
    CDeviceManager::Instance()->CountLoadedTexture(GetTextureMemorySize(texture));
    return texture;
}

// --- JPEG header ------------------------------------------------------------------------

bool CTextureDecodeAhead::ReadJpegSize(const void* data, uint32_t size, UINT* width, UINT* height)
{
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    if (!bytes || size < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8)
        return false;
    size_t at = 2;
    while (at + 2 <= size)
    {
        if (bytes[at] != 0xFF)
            return false;
        const uint8_t marker = bytes[at + 1];
        if (marker == 0xFF)
        {
            ++at; // fill byte before a marker
            continue;
        }
        at += 2;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue; // markers without a segment
        if (marker == 0xD9 || marker == 0xDA)
            return false; // image end or scan data before any frame header
        if (at + 2 > size)
            return false;
        const size_t length = static_cast<size_t>(bytes[at]) << 8 | bytes[at + 1];
        if (length < 2 || at + length > size)
            return false;
        // Frame headers: C0-CF without DHT (C4), JPG (C8) and DAC (CC).
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
        {
            if (length < 8)
                return false;
            const UINT precision = bytes[at + 2];
            const UINT rows = static_cast<UINT>(bytes[at + 3]) << 8 | bytes[at + 4];
            const UINT columns = static_cast<UINT>(bytes[at + 5]) << 8 | bytes[at + 6];
            const UINT components = bytes[at + 7];
            if (precision != 8 || rows == 0 || columns == 0 || components != 3)
                return false;
            *width = columns;
            *height = rows;
            return true;
        }
        at += length;
    }
    return false;
}
