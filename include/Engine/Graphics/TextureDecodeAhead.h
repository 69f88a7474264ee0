// JPEG images decoded to pixels on worker threads ahead of the texture loads
// that use them, so that a step loading several large images waits for the
// slowest one instead of for their sum.
#pragma once
#include <d3d9.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

struct TextureImageData;

// One batch per loading step. While it is open, the texture loader of the
// thread that opened it takes the pixels of an image whose bytes were queued
// here (waiting for that image if it is still being decoded) and creates the
// same texture D3DX would make of the file: the batch answers only for an
// opaque 32-bit format, one level and the image's own size, where making the
// texture is a plain copy of the decoded rows. Anything else, any image that
// fails to decode here (a damaged image, no memory for its pixels) and every
// load on another thread is loaded through D3DX as before. Batches opened on
// one thread nest: the newest one still open answers, whatever order they
// close in. Textures are created and filled only on the thread that opened the
// batch; the workers touch no device object. Close (or the destructor) waits
// for every worker, so no thread outlives the step.
class CTextureDecodeAhead
{
public:
    CTextureDecodeAhead();
    ~CTextureDecodeAhead();
    CTextureDecodeAhead(const CTextureDecodeAhead&) = delete;
    CTextureDecodeAhead& operator=(const CTextureDecodeAhead&) = delete;

    // Queues a copy of the bytes when they hold a three-component JPEG;
    // false for anything else, or when there is no memory for the copy.
    // Decoding starts at once.
    bool Add(const void* data, uint32_t size);
    // Waits for the workers and forgets what was not used.
    void Close();

    // The texture of the calling thread's open batch for image bytes equal to
    // queued ones; null when the thread has no open batch, the image was not queued, its pixels
    // were used already, the request is one the batch does not answer, or
    // creating the texture failed (the loader then loads it as before).
    static IDirect3DTexture9* CreateTexture(IDirect3DDevice9* device, const TextureImageData& image, UINT width,
                                            UINT height, UINT mipLevels, D3DFORMAT format);

    // Width and height from a JPEG's frame header; false when the bytes are
    // no JPEG with three components and a known size.
    static bool ReadJpegSize(const void* data, uint32_t size, UINT* width, UINT* height);

private:
    struct Job;

    void StartWorkerIfUseful();
    void WorkerLoop();
    IDirect3DTexture9* Create(IDirect3DDevice9* device, const TextureImageData& image, UINT width, UINT height,
                              UINT mipLevels, D3DFORMAT format);

    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    std::vector<std::unique_ptr<Job>> m_Jobs;
    size_t m_NextQueued = 0;
    unsigned m_RunningWorkers = 0;
    bool m_Closing = false;
    std::vector<std::thread> m_Workers;
};
