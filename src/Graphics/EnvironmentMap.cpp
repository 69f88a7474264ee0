// Cube environment maps: loading from a DDS cube image or six faces, the
// program-wide cube-texture cache and the reflection transform.
#include "Engine/Graphics/DeviceManager.h"
#include "Engine/Graphics/CheckedCall.h"
#include "Engine/Graphics/EnvironmentMap.h"
#include "Engine/Utils/Log.h"
#include "Engine/Graphics/RenderToTexture.h"

#include <algorithm>
#include <cctype>
#include <unordered_map>

namespace
{
// The cache keeps one reference to every texture it holds, so that it never
// hands out a texture whose last holder has gone.
std::unordered_map<std::string, IDirect3DCubeTexture9*>& CubeCache()
{
    // Built on the first call, so the cache can be used from any other static initialiser without
    // depending on its order.
    static std::unordered_map<std::string, IDirect3DCubeTexture9*> s_Cache;
    return s_Cache;
}

// Rotation about X by -90 degrees, then z negated: camera-space reflection
// vectors to the world's Z-up directions.
const D3DXMATRIX& ReflectionBasis()
{
    // With D3DX row vectors the left factor acts first, so the order of the product matters. The
    // result swaps y and z: (0, 1, 0) becomes (0, 0, -1) by the rotation and (0, 0, 1) by the
    // scaling.
    static const D3DXMATRIX s_Basis = []
    {
        D3DXMATRIX rotation, scaling, result;
        D3DXMatrixRotationX(&rotation, -1.5707964f);
        D3DXMatrixScaling(&scaling, 1.0f, 1.0f, -1.0f);
        D3DXMatrixMultiply(&result, &rotation, &scaling);
        return result;
    }();
    return s_Basis;
}

// Gives the text after the last dot in upper case: "sky.dds" becomes "DDS". A name without a dot
// comes back whole, so a bare "dds" also passes the DDS test in LoadTexture.
std::string UpperExtension(const std::string& name)
{
    const size_t dot = name.rfind('.');
    std::string text = dot == std::string::npos ? name : name.substr(dot + 1);
    // The lambda takes unsigned char because toupper is undefined for negative values, which plain
    // char can hold for bytes above 127.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}
} // namespace

// The map holds its own reference to the cube, separate from the one the cache holds, so
// destroying the map leaves a cached cube alive.
EnvironmentMap::~EnvironmentMap()
{
    if (m_CubeTexture)
        m_CubeTexture->Release();
}

// The pointer is lent without AddRef, so a caller that keeps it must add its own reference. Using
// find rather than the index operator keeps a miss from inserting an empty entry.
IDirect3DCubeTexture9* EnvironmentMap::FindCachedCubeTexture(const std::string& name)
{
    const auto found = CubeCache().find(name);
    return found == CubeCache().end() ? nullptr : found->second;
}

void EnvironmentMap::CacheCubeTexture(const std::string& name, IDirect3DCubeTexture9* texture)
{
    if (!texture)
        return;
    // For a new name this inserts a null entry, and being a reference it lets the assignment at
    // the end replace the stored pointer directly.
    IDirect3DCubeTexture9*& entry = CubeCache()[name];
    if (entry == texture)
        return;
    texture->AddRef();
    if (entry)
        entry->Release();
    entry = texture;
}

// Replaces the cube and marks it complete, even for null; after that LoadTexture returns early for
// every image that is not DDS.
void EnvironmentMap::SetCubeTexture(IDirect3DCubeTexture9* texture)
{
    // The new reference is taken before the old one is dropped, since both may be the same texture
    // and its count could otherwise reach zero in between.
    if (texture)
        texture->AddRef();
    if (m_CubeTexture)
        m_CubeTexture->Release();
    m_CubeTexture = texture;
    m_CubeComplete = true;
    MarkChanged();
}

// LoadFrames calls this after the first image of an environment map, and true ends its loop, so
// the other faces are not loaded.
bool EnvironmentMap::TakeCachedCubeTexture(const std::string& name)
{
    IDirect3DCubeTexture9* cached = FindCachedCubeTexture(name);
    if (!cached)
        return false;
    // The cached cube can be the one this map has just loaded and cached itself. The map then
    // already holds its reference, and only the completion flag is still to be set.
    if (cached != m_CubeTexture)
    {
        cached->AddRef();
        if (m_CubeTexture)
            m_CubeTexture->Release();
        m_CubeTexture = cached;
    }
    m_CubeComplete = true;
    return true;
}

// A cube is never returned; it stays in m_CubeTexture. Only a 2D frame goes back to LoadFrames,
// which caches it and adds it to the frame list, so null does not mean that loading failed.
IDirect3DBaseTexture9* EnvironmentMap::LoadTexture(IDirect3DDevice9* device, const TextureImageData& image,
                                                   const TextureLoadRequest& request)
{
    CDeviceManager* manager = CDeviceManager::Instance();
    if (!manager->GetDevice())
        return nullptr;

    if (UpperExtension(request.name) == "DDS")
    {
        IDirect3DCubeTexture9* cube = nullptr;
        // Counted by the device manager in its total and loaded-texture memory.
        if (SUCCEEDED(manager->CreateCubeTextureFromFileInMemory(image.data, image.size, &cube)) && cube)
        {
            // The old cube goes only once the new one exists, so a failed load leaves the map as
            // it was. The reference from creation belongs to the map, and CacheCubeTexture adds
            // another.
            if (m_CubeTexture)
                m_CubeTexture->Release();
            m_CubeTexture = cube;
            CResourceManager::Instance()->AddTexture(request.name, cube);
            CacheCubeTexture(GetName(), cube);
        }
        return nullptr;
    }

    if (m_CubeComplete)
        return nullptr;
    // With more than six names the first is a plain 2D frame and the next six are the faces; with
    // six or fewer the faces start at the first name.
    const bool hasPlainFrame = request.frameCount > 6;
    const D3DFORMAT format = ChooseTextureFormatOpaque(device);

    IDirect3DTexture9* frame = nullptr;
    // The first image is decoded as a 2D texture even when it is also face 0, so that a sphere map
    // is at hand if the cube can't be created.
    if (request.frameIndex == 0)
    {
        D3DXIMAGE_INFO info;
        const HRESULT hr =
            manager->CreateTextureFromFileInMemoryEx(image.data, image.size, request.width, request.height, 1, format,
                                                     GetTextureLoadFilter(), D3DX_DEFAULT, &info, &frame);
        if (D3D_FAILED(hr))
        {
            frame = nullptr;
            LogPrintf(g_Log, "Error creating EnvironmentMap %s: %s\n", request.name.c_str(), GetD3DErrorName(hr));
        }
        if (hasPlainFrame)
            return frame;
    }

    // The edge length is the requested width alone, because cube faces are square.
    if (!m_CubeTexture)
    {
        // Counted by the device manager in its total and created-texture memory.
        if (FAILED(manager->D3DXCreateCubeTexture(request.width, format, &m_CubeTexture)) || !m_CubeTexture)
        {
            m_CubeTexture = nullptr;
            LogPrintf(g_Log, "Warning: Can't create cube environment map!\n");
            // Keeps the remaining names from trying the creation again.
            m_CubeComplete = true;
            // The 2D frame of the first name, when it loaded, is kept as a
            // frame: nothing else would release it, and it serves the sphere
            // map that stands in for the missing cube.
            return frame;
        }
        CResourceManager::Instance()->AddTexture(request.name, m_CubeTexture);
    }

    // With seven names index 3 is face 2; with six names it is face 3.
    const int face = request.frameIndex - (hasPlainFrame ? 1 : 0);
    if (face >= 0 && face < 6)
    {
        IDirect3DSurface9* surface = nullptr;
        HRESULT hr = m_CubeTexture->GetCubeMapSurface(static_cast<D3DCUBEMAP_FACES>(face), 0, &surface);
        if (SUCCEEDED(hr))
            hr = D3DXLoadSurfaceFromFileInMemory(surface, nullptr, nullptr, image.data, image.size, nullptr,
                                                 D3DX_DEFAULT, 0, nullptr);
        if (D3D_FAILED(hr))
            LogPrintf(g_Log, "Error: %s\n", GetD3DErrorName(hr));
        // GetCubeMapSurface adds a reference, which must be given back even when decoding into the
        // surface failed.
        if (surface)
            surface->Release();
        // Names arrive in order, so face 5 ends the set, and the cube is offered to other maps
        // only from here on.
        if (face == 5)
        {
            m_CubeComplete = true;
            CacheCubeTexture(GetName(), m_CubeTexture);
        }
    }
    return request.frameIndex == 0 ? frame : nullptr;
}

// The cube takes precedence. Without one the first frame is used, and the frame animation of the
// base class plays no part.
IDirect3DBaseTexture9* EnvironmentMap::GetCurrentTexture()
{
    if (m_CubeTexture)
        return m_CubeTexture;
    return m_Textures.empty() ? nullptr : m_Textures.front();
}

// This choice, GetTransformFlags and UpdateTransform all test m_CubeTexture and must agree:
// reflection vectors need three coordinates, sphere-map normals two.
uint32_t EnvironmentMap::GetTexCoordIndex() const
{
    return m_CubeTexture ? D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR : D3DTSS_TCI_CAMERASPACENORMAL;
}

const D3DXMATRIX* EnvironmentMap::s_pCameraView = nullptr;

// Only the pointer is kept, and all environment maps share it, so the matrix must outlive every
// UpdateTransform that reads it.
void EnvironmentMap::SetCameraView(const D3DXMATRIX* view)
{
    s_pCameraView = view;
}

uint32_t EnvironmentMap::GetTransformFlags() const
{
    return m_CubeTexture ? D3DTTFF_COUNT3 : D3DTTFF_COUNT2;
}

// Runs after the base class and replaces its matrix, except for a cube without a camera view. In
// the sphere case u = 0.5x + 0.5 and v = 0.5 - 0.5y, so the normal (0, 1, 0) lands at (0.5, 0).
void EnvironmentMap::UpdateTransform(int32_t a, int32_t b)
{
    Map::UpdateTransform(a, b);
    if (m_CubeTexture)
    {
        if (!s_pCameraView)
            return;
        D3DXMATRIX inverse;
        D3DXMatrixInverse(&inverse, nullptr, s_pCameraView);
        // Reflection vectors are directions, so the camera position must not shift them; only the
        // rotation back to world space is kept.
        inverse._41 = inverse._42 = inverse._43 = 0.0f;
        D3DXMatrixMultiply(&m_Transform, &inverse, &ReflectionBasis());
        MarkChanged();
        return;
    }
    // Camera-space normals to sphere-map coordinates.
    m_Transform =
        D3DXMATRIX(0.5f, 0.0f, 0.0f, 0.0f, 0.0f, -0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.5f, 0.5f, 0.0f, 1.0f);
    MarkChanged();
}
