// A reader that turns one sound, stored as an RCDATA resource of the program
// or as a file, into PCM data with its format.
#pragma once
#include <windows.h>
#include <mmsystem.h>

#include <cstdint>

class CSoundRead
{
public:
    virtual ~CSoundRead() = default;
    // An RCDATA resource with the id (when not 0) or else the name wins; only
    // without one is the name taken as a file path.
    virtual HRESULT Open(WORD resourceId, const char* name) = 0;
    // Back to the first sample.
    virtual HRESULT Reset() = 0;
    // Up to size bytes; 0 bytes and S_OK at the end of the data.
    virtual HRESULT Read(UINT size, BYTE* buffer, UINT* bytesRead) = 0;
    virtual HRESULT Close() = 0;
    // Bytes of PCM data.
    virtual DWORD GetSize() = 0;
    // The first 18 bytes of the format.
    virtual WAVEFORMATEX GetFormat() = 0;
    // Sample frames not yet read.
    virtual int64_t GetRemainingSamples() = 0;
};
