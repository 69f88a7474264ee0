// The cube environment map: one cube texture from a DDS cube image or six face
// images, shared through a program-wide cache, with camera-space reflection
// vectors turned into world directions through the view matrix of the
// environment-map camera, which the scene graph hands in (SetCameraView).
#pragma once
#include "Engine/Graphics/MapKinds.h"

class EnvironmentMap : public Map
{
public:
    EnvironmentMap() = default;
    EnvironmentMap(const EnvironmentMap&) = delete;
    EnvironmentMap& operator=(const EnvironmentMap&) = delete;

    void UpdateTransform(int32_t, int32_t) override;
    IDirect3DBaseTexture9* LoadTexture(IDirect3DDevice9* device, const TextureImageData& image,
                                       const TextureLoadRequest& request) override;
    int GetType() const override { return MapSlotEnvironment; }
    uint32_t GetTexCoordIndex() const override;
    ~EnvironmentMap() override;
    uint32_t GetTransformFlags() const override;
    IDirect3DBaseTexture9* GetCurrentTexture() override;

    IDirect3DCubeTexture9* GetCubeTexture() const { return m_CubeTexture; }
    bool IsCubeComplete() const { return m_CubeComplete; }
    // Holds the given cube texture (adding a reference) as the map's texture;
    // null holds none.
    void SetCubeTexture(IDirect3DCubeTexture9* texture);
    // Takes the cube texture cached under the name, when there is one.
    bool TakeCachedCubeTexture(const std::string& name);

    // The program-wide cube-texture cache; it holds one reference per entry.
    static IDirect3DCubeTexture9* FindCachedCubeTexture(const std::string& name);
    static void CacheCubeTexture(const std::string& name, IDirect3DCubeTexture9* texture);

    // The view matrix that reflection vectors are turned back from: the
    // environment-map camera's, read on every transform update, so it must
    // stay valid until it is replaced (null: cube maps keep their transform).
    static void SetCameraView(const D3DXMATRIX* view);

private:
    static const D3DXMATRIX* s_pCameraView;
    IDirect3DCubeTexture9* m_CubeTexture = nullptr;
    bool m_CubeComplete = false;
};
