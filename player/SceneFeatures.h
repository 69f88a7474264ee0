// The product's features as the graphics quality and the device allow them,
// chosen when the scene loads and fixed for the run.
#pragma once

class SceneFeatures
{
public:
    // quality: the "GraphicsQuality" setting; shaderVersion: the pixel-shader
    // version as major x 10 + minor.
    void Choose(unsigned quality, int shaderVersion);

    int GetQuality() const { return m_nQuality; }
    bool HasBumpMaterials() const { return m_bBumpMaterials; }
    bool HasTableReflection() const { return m_bTableReflection; }
    bool HasGlow() const { return m_bGlow; }
    bool HasUnits() const { return m_bUnits; }

    // One feature switched on its own, whatever the quality says.
    void SetBumpMaterials(bool on) { m_bBumpMaterials = on; }
    void SetGlow(bool on) { m_bGlow = on; }

private:
    int m_nQuality = 0;
    // Every feature is on until the quality is known.
    bool m_bBumpMaterials = true;
    bool m_bTableReflection = true;
    bool m_bGlow = true;
    bool m_bUnits = true;
};
