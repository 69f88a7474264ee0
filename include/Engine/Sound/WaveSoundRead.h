// RIFF WAVE data read through the Windows multimedia I/O functions; a
// resource is read in place.
#pragma once
#include "Engine/Sound/SoundRead.h"

class CWaveSoundRead : public CSoundRead
{
public:
    CWaveSoundRead() = default;
    ~CWaveSoundRead() override;
    CWaveSoundRead(const CWaveSoundRead&) = delete;
    CWaveSoundRead& operator=(const CWaveSoundRead&) = delete;

    HRESULT Open(WORD resourceId, const char* name) override;
    HRESULT Reset() override;
    HRESULT Read(UINT size, BYTE* buffer, UINT* bytesRead) override;
    HRESULT Close() override;
    // The data bytes not yet read.
    DWORD GetSize() override;
    WAVEFORMATEX GetFormat() override;
    int64_t GetRemainingSamples() override { return 0; }

private:
    // Finds "RIFF"/"WAVE" and reads "fmt " into format (allocated here).
    static HRESULT ReadMMIO(HMMIO handle, MMCKINFO* riff, WAVEFORMATEX** format);

    WAVEFORMATEX* m_pFormat = nullptr; // 18 + cbSize bytes
    HMMIO m_hMmio = nullptr;
    MMCKINFO m_ckData = {};
    MMCKINFO m_ckRiff = {};
};
