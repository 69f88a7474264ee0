// Ogg Vorbis decoded through libvorbisfile to signed 16-bit little-endian
// PCM, from a resource in memory or from a file.
#pragma once
#include <cstdio>

#include <vorbis/vorbisfile.h>

#include "Engine/Sound/SoundRead.h"

class COggSoundRead : public CSoundRead
{
public:
    COggSoundRead();
    ~COggSoundRead() override;
    COggSoundRead(const COggSoundRead&) = delete;
    COggSoundRead& operator=(const COggSoundRead&) = delete;

    HRESULT Open(WORD resourceId, const char* name) override;
    HRESULT Reset() override;
    HRESULT Read(UINT size, BYTE* buffer, UINT* bytesRead) override;
    HRESULT Close() override;
    DWORD GetSize() override { return m_dwSize; }
    WAVEFORMATEX GetFormat() override { return m_Format; }
    int64_t GetRemainingSamples() override;
    // The open decoder, for its time queries; null while closed.
    OggVorbis_File* GetDecoder() { return m_bDecoderOpen ? &m_Decoder : nullptr; }

    // Where libvorbisfile reads a resource from.
    struct MemorySource
    {
        const unsigned char* data;
        long size;
        long position;
    };
    // The memory callbacks; the position always stays within 0..size.
    static size_t MemoryRead(void* target, size_t itemSize, size_t itemCount, void* source);
    static int MemorySeek(void* source, ogg_int64_t offset, int origin);
    static int MemoryClose(void* source);
    static long MemoryTell(void* source);

private:
    OggVorbis_File m_Decoder;
    ov_callbacks m_Callbacks;
    MemorySource m_Memory = {nullptr, 0, 0};
    DWORD m_dwSize = 0;
    WAVEFORMATEX m_Format = {};
    HGLOBAL m_hResource = nullptr;
    FILE* m_pFile = nullptr;
    bool m_bDecoderOpen = false;
};
