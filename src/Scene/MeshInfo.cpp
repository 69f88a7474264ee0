// "MeshInfo.txt": which effect and technique a dumped mesh pass was drawn with.
#include "Engine/Scene/Mesh.h"

#include "Engine/Effects/Material.h"

#include <windows.h>

#include <cstdio>
#include <string>

void Mesh::WriteInfo(const char* folder)
{
    CreateDirectoryA(folder, nullptr);
    FILE* file = std::fopen((std::string(folder) + "\\MeshInfo.txt").c_str(), "wb");
    if (!file)
        return;
    if (m_Material)
    {
        // The ambient passes that per-light techniques draw before their own.
        Technique* ambient = m_Material->GetAmbientTechnique();
        if (ambient && ambient->GetPassCount() > 0)
            std::fprintf(file, "Ambient effect: %s [%u]\n", ambient->GetName().c_str(), ambient->GetPassCount());
        Technique* technique = m_Material->GetTechnique();
        std::fprintf(file, "Effect: %s; Technique: %s [%u]\n", m_Material->GetEffect().GetName().c_str(),
                     technique ? technique->GetName().c_str() : "", technique ? technique->GetPassCount() : 0u);
    }
    std::fclose(file);
}
