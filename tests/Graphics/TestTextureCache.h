// A scene's texture cache for texture tests: one reference held per entry.
#pragma once
#include "Engine/Graphics/Map.h"

#include <map>
#include <string>
#include <utility>

// Keeps textures in a map keyed by name and slot, so one name can hold different textures in
// different slots. Lookups lend the stored pointer without adding a reference, and destruction
// releases the entries.
class TestTextureCache : public Map::CTextureCache
{
public:
    explicit TestTextureCache(IDirect3DDevice9* device) : m_Device(device) {}
    ~TestTextureCache()
    {
        for (auto& entry : m_Textures)
            entry.second->Release();
    }
    // A copy would release the same references a second time.
    TestTextureCache(const TestTextureCache&) = delete;
    TestTextureCache& operator=(const TestTextureCache&) = delete;

    IDirect3DBaseTexture9* GetTexture(const std::string& name, int slot) override
    {
        const auto found = m_Textures.find(std::make_pair(name, slot));
        return found == m_Textures.end() ? nullptr : found->second;
    }
    void AddTexture(const std::string& name, int slot, IDirect3DBaseTexture9* texture) override
    {
        // Takes over the caller's reference: nothing is added here, yet the destructor releases
        // it.
        m_Textures[std::make_pair(name, slot)] = texture;
    }
    IDirect3DDevice9* GetDevice() override { return m_Device; }
    size_t Size() const { return m_Textures.size(); }

private:
    IDirect3DDevice9* m_Device;
    std::map<std::pair<std::string, int>, IDirect3DBaseTexture9*> m_Textures;
};
