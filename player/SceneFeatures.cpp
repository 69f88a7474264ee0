// Which features the graphics quality and the pixel-shader version allow.
#include "SceneFeatures.h"

void SceneFeatures::Choose(unsigned quality, int shaderVersion)
{
    m_nQuality = static_cast<int>(quality);
    m_bBumpMaterials = quality >= 3 && shaderVersion >= 20;
    m_bTableReflection = quality >= 3 && shaderVersion >= 20;
    m_bGlow = quality >= 3;
    m_bUnits = quality >= 2;
}
