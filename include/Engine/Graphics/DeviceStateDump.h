// Diagnostic snapshot of what the device will draw with: render and
// texture-stage states, cached transforms, bound textures as BMP pictures,
// the material and the bound shaders, written into one folder.
#pragma once
#include <windows.h>

#include <string>

// Writes RenderStates.txt, TextureStageStates.txt, Matrices.txt, the texture
// pictures, Material.txt and Shaders.txt into the folder (created, one level).
// A file that cannot be written is skipped; nothing is reported.
void DumpDeviceState(const std::string& folder);

// Names and value texts as the dump writes them; "Undefined: %u" for a state
// outside the dumped lists, "" for a value outside its state's list.
std::string GetDumpRenderStateName(DWORD state);
std::string GetDumpRenderStateValue(DWORD state, DWORD value);
std::string GetDumpTextureStageStateName(DWORD state);
std::string GetDumpTextureStageStateValue(DWORD state, DWORD value);
