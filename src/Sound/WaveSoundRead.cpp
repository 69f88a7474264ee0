// RIFF WAVE data through mmio; a resource is read in place as a memory file.
#include "Engine/Sound/WaveSoundRead.h"

#include <cstring>
#include <new>

#include "Engine/Utils/Log.h"

CWaveSoundRead::~CWaveSoundRead()
{
    Close();
    // ReadMMIO allocates the format as a BYTE array, so it must be deleted as one.
    delete[] reinterpret_cast<BYTE*>(m_pFormat);
}

// Drops the previous wave first, so a failed open or parse leaves no old handle or format behind.
// A nonzero resourceId wins over name; with zero, name is looked up as a resource and, if none is
// found, used as a file path. A resource that is found but cannot be loaded fails without trying
// the path.
HRESULT CWaveSoundRead::Open(WORD resourceId, const char* name)
{
    delete[] reinterpret_cast<BYTE*>(m_pFormat);
    m_pFormat = nullptr;
    Close();
    if (!name)
        name = "";

    HMODULE module = GetModuleHandleA(nullptr);
    HRSRC resource = FindResourceA(module, resourceId ? MAKEINTRESOURCEA(resourceId) : name, RT_RCDATA);
    HMMIO handle = nullptr;
    if (resource)
    {
        HGLOBAL loaded = LoadResource(module, resource);
        const DWORD size = SizeofResource(module, resource);
        void* data = loaded ? LockResource(loaded) : nullptr;
        if (data)
        {
            MMIOINFO info = {};
            info.fccIOProc = FOURCC_MEM;
            info.cchBuffer = static_cast<LONG>(size);
            info.pchBuffer = static_cast<HPSTR>(data);
            handle = mmioOpenA(nullptr, &info, MMIO_READWRITE);
        }
    }
    else
    {
        // mmioOpen may write into the name it is given.
        char path[MAX_PATH + 1] = {};
        std::strncpy(path, name, MAX_PATH);
        handle = mmioOpenA(path, nullptr, MMIO_ALLOCBUF | MMIO_READ);
    }
    if (!handle)
    {
        LogPrintf(g_Log, "  WaveOpenFile error: mmioOpen returned NULL\n");
        return E_FAIL;
    }

    const HRESULT hr = ReadMMIO(handle, &m_ckRiff, &m_pFormat);
    // m_hMmio takes the handle only after a successful parse, so until then it must be closed
    // here.
    if (FAILED(hr))
    {
        mmioClose(handle, 0);
        return hr;
    }
    m_hMmio = handle;
    return Reset();
}

// Checks the RIFF and WAVE marks, then builds the format from the fmt chunk. The caller keeps riff
// because Reset needs its offset. *format stays null on failure; on success the caller owns the
// block.
HRESULT CWaveSoundRead::ReadMMIO(HMMIO handle, MMCKINFO* riff, WAVEFORMATEX** format)
{
    *format = nullptr;
    MMRESULT result = mmioDescend(handle, riff, nullptr, 0);
    if (result != 0)
    {
        LogPrintf(g_Log, "  ReadMMIO error: mmioDescend returned %x\n", result);
        return E_FAIL;
    }
    if (riff->ckid != FOURCC_RIFF || riff->fccType != mmioFOURCC('W', 'A', 'V', 'E'))
    {
        LogPrintf(g_Log, "  ReadMMIO error: not RIFF/WAVE format\n");
        return E_FAIL;
    }

    MMCKINFO chunk = {};
    chunk.ckid = mmioFOURCC('f', 'm', 't', ' ');
    result = mmioDescend(handle, &chunk, riff, MMIO_FINDCHUNK);
    if (result != 0)
    {
        LogPrintf(g_Log, "  ReadMMIO error: mmioDescend (MMIO_FINDCHUNK) returned %x\n", result);
        return E_FAIL;
    }
    if (chunk.cksize < sizeof(PCMWAVEFORMAT))
    {
        LogPrintf(g_Log, "  ReadMMIO error: ckIn.cksize < size of PCMWAVEFORMAT\n");
        return E_FAIL;
    }
    PCMWAVEFORMAT pcm = {};
    if (mmioRead(handle, reinterpret_cast<HPSTR>(&pcm), sizeof pcm) != static_cast<LONG>(sizeof pcm))
    {
        LogPrintf(g_Log, "  ReadMMIO error: mmioRead returned != size of PCMWAVEFORMAT\n");
        return E_FAIL;
    }

    WORD extra = 0;
    // Other formats store a WORD after the 16 common bytes, giving the length of the data that
    // follows; for PCM extra stays 0.
    if (pcm.wf.wFormatTag != WAVE_FORMAT_PCM)
    {
        if (mmioRead(handle, reinterpret_cast<HPSTR>(&extra), sizeof extra) != static_cast<LONG>(sizeof extra))
        {
            LogPrintf(g_Log, "  ReadMMIO error: mmioRead returned != size of WORD\n");
            return E_FAIL;
        }
    }
    // An extra of 32 gives 18 + 32 = 50 bytes. The 16 bytes of pcm and the 2 of cbSize fill the
    // fixed part, which new leaves uninitialised.
    BYTE* block = new (std::nothrow) BYTE[sizeof(WAVEFORMATEX) + extra];
    if (!block)
    {
        LogPrintf(g_Log, "  ReadMMIO error: out of memory for the format\n");
        return E_OUTOFMEMORY;
    }
    WAVEFORMATEX* wave = reinterpret_cast<WAVEFORMATEX*>(block);
    std::memcpy(wave, &pcm, sizeof pcm);
    wave->cbSize = extra;
    if (extra != 0 &&
        mmioRead(handle, reinterpret_cast<HPSTR>(block + sizeof(WAVEFORMATEX)), extra) != static_cast<LONG>(extra))
    {
        LogPrintf(g_Log, "  ReadMMIO error: mmioRead returned != size of cbExtraBytes\n");
        delete[] block;
        return E_FAIL;
    }

    result = mmioAscend(handle, &chunk, 0);
    if (result != 0)
    {
        LogPrintf(g_Log, "  ReadMMIO error: mmioAscend returned %x\n", result);
        delete[] block;
        return E_FAIL;
    }
    *format = wave;
    return S_OK;
}

HRESULT CWaveSoundRead::Reset()
{
    if (!m_hMmio)
        return E_FAIL;
    // The RIFF data begins with the WAVE mark, which is skipped to reach the first inner chunk:
    // with the RIFF header at 0, dwDataOffset is 8 and the seek goes to 12.
    if (mmioSeek(m_hMmio, static_cast<LONG>(m_ckRiff.dwDataOffset + sizeof(FOURCC)), SEEK_SET) == -1)
    {
        LogPrintf(g_Log, "  WaveStartDataRead error: mmioSeek returned -1\n");
        return E_FAIL;
    }
    m_ckData = MMCKINFO{};
    m_ckData.ckid = mmioFOURCC('d', 'a', 't', 'a');
    const MMRESULT result = mmioDescend(m_hMmio, &m_ckData, &m_ckRiff, MMIO_FINDCHUNK);
    if (result != 0)
    {
        // With no data chunk nothing is left to read, so GetSize reports 0.
        m_ckData.cksize = 0;
        LogPrintf(g_Log, "  WaveStartDataRead error: mmioDescend returned %x\n", result);
        return E_FAIL;
    }
    return S_OK;
}

// Copies straight from the mmio buffer. m_ckData.cksize serves as the count of unread bytes: with
// 100 left, a request for 64 gives 64, the next gives 36, and later ones give 0 bytes with S_OK.
HRESULT CWaveSoundRead::Read(UINT size, BYTE* buffer, UINT* bytesRead)
{
    *bytesRead = 0;
    if (!m_hMmio)
        return E_FAIL;
    MMIOINFO info = {};
    MMRESULT result = mmioGetInfo(m_hMmio, &info, 0);
    if (result != 0)
    {
        LogPrintf(g_Log, "  WaveReadFile error: mmioGetInfo returned %x\n", result);
        return E_FAIL;
    }
    UINT count = size < m_ckData.cksize ? size : static_cast<UINT>(m_ckData.cksize);
    m_ckData.cksize -= count;
    for (UINT i = 0; i < count; ++i)
    {
        // The buffer is used up, so it is refilled; if it is still empty, the file ends before the
        // size its data chunk states.
        if (info.pchNext == info.pchEndRead)
        {
            result = mmioAdvance(m_hMmio, &info, MMIO_READ);
            if (result != 0)
            {
                LogPrintf(g_Log, "  WaveReadFile error: mmioAdvance returned %x\n", result);
                return E_FAIL;
            }
            if (info.pchNext == info.pchEndRead)
            {
                LogPrintf(g_Log, "  WaveReadFile error: mmioinfoIn.pchNext == mmioinfoIn.pchEndRead\n");
                return E_FAIL;
            }
        }
        buffer[i] = static_cast<BYTE>(*info.pchNext);
        ++info.pchNext;
    }
    // pchNext moved only in the local copy; handing it back lets the next Read continue from here.
    result = mmioSetInfo(m_hMmio, &info, 0);
    if (result != 0)
    {
        LogPrintf(g_Log, "  WaveReadFile error: mmioSetInfo returned %x\n", result);
        return E_FAIL;
    }
    *bytesRead = count;
    return S_OK;
}

HRESULT CWaveSoundRead::Close()
{
    if (m_hMmio)
        mmioClose(m_hMmio, 0);
    // A null handle makes a repeated Close harmless and makes Read and Reset return E_FAIL.
    m_hMmio = nullptr;
    return 0;
}

// Gives the bytes not yet read, so the value falls with Read and is whole again after Reset.
DWORD CWaveSoundRead::GetSize()
{
    return m_ckData.cksize;
}

// Copies the fixed part only, even when cbSize announces extra bytes; without a loaded format the
// result is all zeros.
WAVEFORMATEX CWaveSoundRead::GetFormat()
{
    WAVEFORMATEX format = {};
    if (m_pFormat)
        std::memcpy(&format, m_pFormat, sizeof format);
    return format;
}
