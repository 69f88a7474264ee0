/*
 * Turns an HRESULT into its symbolic name through the DXErr9 library.
 */
#include "Engine/Utils/ErrorName.h"

#include <dxerr9.h>

const char* GetD3DErrorName(HRESULT hr)
{
    return DXGetErrorString9A(hr);
}
