// Logs an error line from a copy of this file that the build keeps under
// folders named "src" and "include" (as a clone under ~/src lies), built with
// the options the build gives its own tree at that root.
#include "Engine/Utils/Log.h"

// Stores the compiler's name for this file; returns the line it logged from.
unsigned LogErrorFromClonePath(const char** file)
{
    *file = __FILE__;
    const unsigned line = __LINE__ + 1;
    LOG_ERROR_HERE();
    return line;
}
