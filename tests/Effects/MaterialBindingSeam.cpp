// Do-nothing definitions of the material's variable binding (maps, standard
// values and lights), compiled as a source into the test programs whose
// engine code draws materials, until the engine defines them. Maps therefore
// reach no effect variable here: tests check selection, generation,
// techniques and passes.
#include "Engine/Effects/Material.h"

void MaterialEffect::BindMapVariables() {}
void MaterialEffect::BindStandardVariables(Technique&, StandardBinderList&) {}
void MaterialEffect::UpdateMapVariables(int) {}
void MaterialEffect::UpdateStandardVariables(int) {}
void MaterialEffect::BindLightVariables() {}
void MaterialEffect::SetLightParameters(int) {}

void MapVariableBinder::Bind(Technique&, const std::string&) {}
void MapVariableBinder::Update(Map&, bool) {}
