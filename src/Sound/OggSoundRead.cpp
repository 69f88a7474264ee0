// Ogg Vorbis through libvorbisfile, from a resource in memory or a file.
#include "Engine/Sound/OggSoundRead.h"

#include <cstring>

#include "Engine/Utils/Log.h"

COggSoundRead::COggSoundRead()
{
    std::memset(&m_Decoder, 0, sizeof m_Decoder);
    m_Callbacks.read_func = MemoryRead;
    m_Callbacks.seek_func = MemorySeek;
    m_Callbacks.close_func = MemoryClose;
    m_Callbacks.tell_func = MemoryTell;
}

COggSoundRead::~COggSoundRead()
{
    if (m_hResource || m_pFile || m_bDecoderOpen)
        Close();
}

// Works like fread but returns bytes, which equals the item count here because libvorbisfile asks
// for items of one byte. With 100 bytes of data and position 90, a request for 8192 copies 10 and
// moves to 100; the next call returns 0, which means the end of the data.
size_t COggSoundRead::MemoryRead(void* target, size_t itemSize, size_t itemCount, void* source)
{
    MemorySource* memory = static_cast<MemorySource*>(source);
    if (memory->position >= memory->size || memory->position < 0)
        return 0;
    size_t count = itemSize * itemCount;
    const size_t left = static_cast<size_t>(memory->size - memory->position);
    if (count > left)
        count = left;
    std::memcpy(target, memory->data + memory->position, count);
    memory->position += static_cast<long>(count);
    return count;
}

int COggSoundRead::MemorySeek(void* source, ogg_int64_t offset, int origin)
{
    MemorySource* memory = static_cast<MemorySource*>(source);
    if (origin == SEEK_SET)
    {
        // Within the data, so that a later read never starts outside it.
        if (offset < 0)
            offset = 0;
        if (offset > memory->size)
            offset = memory->size;
        memory->position = static_cast<long>(offset);
    }
    else if (origin == SEEK_END)
        memory->position = memory->size;
    // ov_open_callbacks probes the source with SEEK_CUR and offset 0. Neither branch above takes
    // that, so the unchanged position comes back, and since it is not -1 the source counts as
    // seekable, which ov_pcm_total and ov_raw_seek need.
    return static_cast<int>(memory->position);
}

int COggSoundRead::MemoryClose(void*)
{
    return 0;
}

long COggSoundRead::MemoryTell(void* source)
{
    return static_cast<MemorySource*>(source)->position;
}

// Looks for an RCDATA resource first, by id if that is not zero and by name otherwise, and takes
// the name as a file path when no resource is found. After a failure m_bDecoderOpen is false, so
// Read returns E_FAIL.
HRESULT COggSoundRead::Open(WORD resourceId, const char* name)
{
    if (m_hResource || m_pFile || m_bDecoderOpen)
        Close();
    if (!name)
        name = "";

    HMODULE module = GetModuleHandleA(nullptr);
    HRSRC resource = FindResourceA(module, resourceId ? MAKEINTRESOURCEA(resourceId) : name, RT_RCDATA);
    int result = 0;
    if (resource)
    {
        m_hResource = LoadResource(module, resource);
        const DWORD size = SizeofResource(module, resource);
        const void* data = m_hResource ? LockResource(m_hResource) : nullptr;
        if (!m_hResource || !data)
        {
            m_hResource = nullptr;
            LogPrintf(g_Log, "  CCOggSoundRead::LockResource error: returned NULL\n");
            return E_FAIL;
        }
        m_Memory = MemorySource{static_cast<const unsigned char*>(data), static_cast<long>(size), 0};
        // The decoder keeps the address of m_Memory, so this object must stay where it is while
        // the decoder is open.
        result = ov_open_callbacks(&m_Memory, &m_Decoder, nullptr, 0, m_Callbacks);
        if (result < 0)
        {
            m_hResource = nullptr;
            LogPrintf(g_Log, "  CCOggSoundRead::Open error: ov_open_callbacks returned %i\n", result);
            return E_FAIL;
        }
    }
    else
    {
        m_pFile = name[0] ? std::fopen(name, "rb") : nullptr;
        if (!m_pFile)
        {
            LogPrintf(g_Log, "  CCOggSoundRead::Open error: fopen call failed\n");
            return E_FAIL;
        }
        result = ov_open(m_pFile, &m_Decoder, nullptr, 0);
        if (result < 0)
        {
            // A refused stream leaves the file to its opener.
            std::fclose(m_pFile);
            m_pFile = nullptr;
            LogPrintf(g_Log, "  CCOggSoundRead::Open error: ov_open returned %i\n", result);
            return E_FAIL;
        }
    }
    m_bDecoderOpen = true;

    const vorbis_info* info = ov_info(&m_Decoder, -1);
    // Has to agree with the ov_read arguments in Read, which ask for signed 16-bit samples. For
    // stereo at 44100 Hz a frame is 4 bytes and a second 176400.
    m_Format = WAVEFORMATEX{};
    m_Format.wFormatTag = WAVE_FORMAT_PCM;
    m_Format.nChannels = static_cast<WORD>(info ? info->channels : 0);
    m_Format.nSamplesPerSec = static_cast<DWORD>(info ? info->rate : 0);
    m_Format.wBitsPerSample = 16;
    m_Format.nBlockAlign = static_cast<WORD>(m_Format.nChannels * 2);
    m_Format.nAvgBytesPerSec = m_Format.nBlockAlign * m_Format.nSamplesPerSec;
    m_Format.cbSize = 0;
    const ogg_int64_t samples = ov_pcm_total(&m_Decoder, -1);
    // ov_pcm_total counts frames, not bytes, and is negative on failure, which gives size 0. 88200
    // stereo frames make 352800 bytes.
    m_dwSize = samples > 0 ? static_cast<DWORD>(samples * m_Format.nBlockAlign) : 0;
    return S_OK;
}

HRESULT COggSoundRead::Reset()
{
    m_Memory.position = 0;
    if (m_pFile)
        std::fseek(m_pFile, 0, SEEK_SET);
    // Also drops the data the decoder has already buffered, which moving the source alone would
    // leave in place.
    if (m_bDecoderOpen)
        ov_raw_seek(&m_Decoder, 0);
    return 0;
}

// S_OK with fewer bytes than asked for means that the stream ended or that the rest was smaller
// than a frame. On a stream error bytesRead still holds what was decoded before it.
HRESULT COggSoundRead::Read(UINT size, BYTE* buffer, UINT* bytesRead)
{
    *bytesRead = 0;
    if (!m_bDecoderOpen)
        return E_FAIL;
    // libvorbisfile refuses a request of less than one sample frame, so only
    // whole frames are asked for.
    const UINT frame = m_Format.nBlockAlign ? m_Format.nBlockAlign : 1;
    while (*bytesRead < size)
    {
        UINT request = size - *bytesRead;
        if (request > 4096)
            request = 4096;
        // With 4-byte frames and 6 bytes missing, 4 are requested; on the next pass the 2 left
        // round down to 0 and the loop ends.
        request -= request % frame;
        if (request == 0)
            break;
        int link = 0;
        const long n = ov_read(&m_Decoder, reinterpret_cast<char*>(buffer + *bytesRead), static_cast<int>(request),
                               0, 2, 1, &link);
        if (n == 0)
            break;
        if (n < 0)
        {
            LogPrintf(g_Log, "  COggSoundRead::Read error: error in the stream\n");
            return E_FAIL;
        }
        *bytesRead += static_cast<UINT>(n);
    }
    return S_OK;
}

HRESULT COggSoundRead::Close()
{
    // ov_clear closes the file that ov_open was given, so it is not closed here.
    if (m_bDecoderOpen)
        ov_clear(&m_Decoder);
    else if (m_pFile)
        std::fclose(m_pFile);
    // With the fields reset, a second Close does nothing, and Open and the destructor see that
    // nothing is left to release.
    m_bDecoderOpen = false;
    m_pFile = nullptr;
    m_hResource = nullptr;
    m_Memory = MemorySource{nullptr, 0, 0};
    return 0;
}

int64_t COggSoundRead::GetRemainingSamples()
{
    if (!m_bDecoderOpen)
        return 0;
    // Counted in frames, per channel. COggStream::Fill takes zero as the end of the sound.
    return ov_pcm_total(&m_Decoder, -1) - ov_pcm_tell(&m_Decoder);
}
