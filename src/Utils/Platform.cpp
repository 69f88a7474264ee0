// Platform capability checks.
#include "Engine/Utils/Platform.h"

#include <windows.h>

namespace Platform
{
bool IsRunningUnderWine()
{
    // Wine's ntdll exports this name and Windows' own does not; the static keeps the first answer.
    static const bool underWine = [] {
        HMODULE ntdll = GetModuleHandleA("ntdll.dll");
        return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
    }();
    return underWine;
}
} // namespace Platform
