// Texture maps: one texture slot of a material with its animation frames and
// an animated texture-coordinate transform. The kinds and their loading are in
// MapKinds.h, the cube environment map in EnvironmentMap.h.
#pragma once
#include "Engine/Utils/Timer.h"

#include <d3d9.h>
#include <d3dx9.h>
#include <cstdint>
#include <map>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace ScenePack
{
class TextureMap;
class TextureImage;
} // namespace ScenePack

// The images of one scene pack by name; the records belong to the pack.
typedef std::map<std::string, const ScenePack::TextureImage*> TextureImageMap;

// Image bytes handed to a loader; not owned.
struct TextureImageData
{
    const void* data;
    uint32_t size;
};

// What the loader of a map kind is asked to load.
struct TextureLoadRequest
{
    uint32_t width = 0;  // after the size modifier; 0 takes the image's
    uint32_t height = 0; // after the size modifier
    std::string name;    // as written in the record
    int32_t frameCount = 0;
    int32_t frameIndex = 0;
    int32_t skipLevels = 0; // top mip levels to drop from a compressed DDS image
};

class Map
{
public:
    // Speeds and fixed values of the transform animation; in the current
    // values the same places hold the angle, the centre, the offset reached
    // and the scale.
    struct TransformAnimation
    {
        float rotationSpeed; // radians per second (current: angle)
        float centerU;
        float centerV;
        float offsetSpeedU; // texture units per second (current: offset)
        float offsetSpeedV;
        float scaleU;
        float scaleV;
    };

    // Stored and copied only; nothing evaluates them.
    struct NoiseAnimation
    {
        float values[4];
        float phases[6];
        float value;
    };

    // Lets the application change the size at which a texture is loaded.
    class CTextureSizeModifier
    {
    public:
        virtual void ModifyTextureSize(const std::string& name, uint32_t* width, uint32_t* height) = 0;

    protected:
        ~CTextureSizeModifier() = default;
    };

    // Where loaded textures are shared between the maps of one scene, keyed by
    // (full texture name, slot index); the cache holds the references.
    class CTextureCache
    {
    public:
        virtual IDirect3DBaseTexture9* GetTexture(const std::string& name, int slot) = 0;
        virtual void AddTexture(const std::string& name, int slot, IDirect3DBaseTexture9* texture) = 0;
        // The device used for the format checks.
        virtual IDirect3DDevice9* GetDevice() = 0;

    protected:
        ~CTextureCache() = default;
    };

    // Adapts a scene (GetTexture, AddTexture, GetDevice) to the cache.
    template <class SceneType> class CSceneTextureCache final : public CTextureCache
    {
    public:
        explicit CSceneTextureCache(SceneType* scene) : m_Scene(scene) {}
        IDirect3DBaseTexture9* GetTexture(const std::string& name, int slot) override
        {
            return m_Scene ? m_Scene->GetTexture(name, slot) : nullptr;
        }
        void AddTexture(const std::string& name, int slot, IDirect3DBaseTexture9* texture) override
        {
            if (m_Scene)
                m_Scene->AddTexture(name, slot, texture);
        }
        IDirect3DDevice9* GetDevice() override { return m_Scene ? m_Scene->GetDevice() : nullptr; }

    private:
        SceneType* m_Scene;
    };

    // Scenes go through the adapter; caches are taken as they are.
    template <class T> using IfScene = typename std::enable_if<!std::is_base_of<CTextureCache, T>::value>::type;

    Map();
    Map(const Map& other);
    Map& operator=(const Map& other);

    // --- virtual operations -------------------------------------------------------
    // The arguments are not used; callers pass 0, 0.
    virtual void UpdateTransform(int32_t, int32_t);
    // Loads one image of a record; returns the texture to append as a frame.
    virtual IDirect3DBaseTexture9* LoadTexture(IDirect3DDevice9* device, const TextureImageData& image,
                                               const TextureLoadRequest& request) = 0;
    // The material slot index of the kind.
    virtual int GetType() const = 0;
    virtual int32_t GetCurrentFrame();
    virtual void SetFrameRate(float framesPerSecond);
    virtual void SetStartDelay(float seconds);
    virtual void SetTransformAnimation(const TransformAnimation& animation, float startTime);
    virtual void GetTransformAnimation(TransformAnimation& animation) const;
    virtual void SetNoiseAnimation(const NoiseAnimation& noise);
    virtual void AddTexture(IDirect3DBaseTexture9* texture);
    virtual uint32_t GetTexCoordIndex() const;
    virtual ~Map();
    virtual uint32_t GetTransformFlags() const;
    virtual IDirect3DBaseTexture9* GetCurrentTexture();

    // --- frames -------------------------------------------------------------------
    void ChangeFrameRate(float framesPerSecond);
    // True every time while frame-animated with textures; otherwise the
    // changed flag, which the call clears.
    bool HasChanged();

    // --- loading --------------------------------------------------------------------
    // Loads a scene-pack record into the map; names are looked up in the pack's
    // images, then through the main storage. The cache may be null.
    void LoadFrames(const ScenePack::TextureMap& record, const TextureImageMap& images, CTextureCache* cache,
                    const std::string& prefix);
    template <class SceneType, class = IfScene<SceneType>>
    void LoadFrames(const ScenePack::TextureMap& record, const TextureImageMap& images, SceneType* scene,
                    const std::string& prefix)
    {
        CSceneTextureCache<SceneType> cache(scene);
        LoadFrames(record, images, static_cast<CTextureCache*>(&cache), prefix);
    }
    // With another map: loads under the other map's name as prefix and, when
    // something new was loaded, takes the other map's colour into the frames.
    void Load(const ScenePack::TextureMap& record, const TextureImageMap& images, CTextureCache* cache, Map* other);
    template <class SceneType, class = IfScene<SceneType>>
    void Load(const ScenePack::TextureMap& record, const TextureImageMap& images, SceneType* scene, Map* other)
    {
        CSceneTextureCache<SceneType> cache(scene);
        Load(record, images, static_cast<CTextureCache*>(&cache), other);
    }
    void CombineTextures(Map* other);

    // --- accessors ------------------------------------------------------------------
    const std::string& GetName() const { return m_Name; }
    size_t GetTextureCount() const { return m_Textures.size(); }
    const std::vector<IDirect3DBaseTexture9*>& GetTextures() const { return m_Textures; }
    const D3DXMATRIX& GetTransform() const { return m_Transform; }
    D3DTEXTUREADDRESS GetAddressU() const { return m_AddressU; }
    D3DTEXTUREADDRESS GetAddressV() const { return m_AddressV; }
    uint16_t GetAddressBits() const { return m_AddressBits; }
    float GetFrameRate() const { return m_FrameRate; }
    int32_t GetFixedFrame() const { return m_FixedFrame; }
    bool IsLoadedNew() const { return m_LoadedNew; }
    bool IsTransformAnimated() const { return m_TransformAnimated; }
    bool IsNoiseAnimated() const { return m_NoiseAnimated; }
    const NoiseAnimation& GetNoiseAnimation() const { return m_Noise; }
    const TransformAnimation& GetCurrentValues() const { return m_Current; }

    // --- setters (all but the first three mark the map changed) ---------------------------
    void SetFixedFrame(int32_t frame) { m_FixedFrame = frame; }
    void SetTextureOffset(float u, float v);
    void SetTextureScale(float u, float v);
    void SetAddressModes(D3DTEXTUREADDRESS u, D3DTEXTUREADDRESS v);
    void SetTexCoordIndex(uint16_t channel);
    // Forgets the frames without releasing them.
    void ClearTextures();

    // --- program-wide loading settings --------------------------------------------------
    static void SetTextureSizeModifier(CTextureSizeModifier* modifier);
    static CTextureSizeModifier* GetTextureSizeModifier();

protected:
    void MarkChanged() { m_Changed = true; }

    std::string m_Name;
    uint16_t m_TexCoordIndex = 0;
    std::vector<IDirect3DBaseTexture9*> m_Textures;
    CLocalTimer m_FrameTimer;
    float m_FrameRate = 0.0f;
    uint16_t m_AddressBits = 0;
    D3DTEXTUREADDRESS m_AddressU = D3DTADDRESS_WRAP;
    D3DTEXTUREADDRESS m_AddressV = D3DTADDRESS_WRAP;
    CLocalTimer m_TransformTimer;
    bool m_TransformAnimated = false;
    bool m_NoiseAnimated = false;
    TransformAnimation m_Animation;
    NoiseAnimation m_Noise;
    TransformAnimation m_Current;
    float m_BaseOffsetU = 0.0f;
    float m_BaseOffsetV = 0.0f;
    float m_BaseScaleU = 1.0f;
    float m_BaseScaleV = 1.0f;
    D3DXMATRIX m_Transform;
    bool m_LoadedNew = false;
    bool m_Changed = false;
    float m_StartFrame = 0.0f;
    int32_t m_FixedFrame = -1;
};
