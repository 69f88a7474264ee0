// Minimal system logs for the framework's test programs, until the framework
// defines them: the logs write nothing.
#include "Engine/D3DApplication/D3DApplication.h"

void LogSystemInfo() {}
void LogDeviceCaps(D3DCAPS9) {}
void CD3DApplication::LogAdapterInfo(D3DADAPTER_IDENTIFIER9) {}
UINT CD3DApplication::LogSupportedFormats(DWORD, D3DFORMAT)
{
    return 0;
}
UINT CD3DApplication::LogSupportedDepthFormats(D3DFORMAT)
{
    return 0;
}
