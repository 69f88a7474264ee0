// Do-nothing definitions of the material's variable binding (maps, standard
// values, lights, ambient passes, the stage fallback and the tuning binding),
// compiled as a source into the test programs whose engine code draws
// materials, until the engine defines them. Maps therefore reach no effect
// variable here: tests check selection, generation, techniques and passes.
#include "Engine/Effects/Material.h"
#include "Engine/Utils/TuningControl.h"

void MaterialEffect::BindMapVariables() {}
void MaterialEffect::BindStandardVariables(Technique&, StandardBinderList&) {}
void MaterialEffect::UpdateMapVariables(int) {}
void MaterialEffect::UpdateStandardVariables(int) {}
void MaterialEffect::BindLightVariables() {}
void MaterialEffect::SetLightParameters(int) {}

int MaterialEffect::GetLightIndexForPass(int)
{
    return -1;
}

void MaterialEffect::BeginOmniPass(int) {}
void MaterialEffect::SelectAmbientEffect() {}
void MaterialEffect::SetFixedFunctionFallback() {}

// One parameter, "Power", drives the colour record's power, as the scene
// tests' tuning names expect until the effect variables carry tuning names.
void BindEffectVariableTuning(Technique*, Material* material, TuningControl* tuning, const std::string& prefix)
{
    D3DMATERIAL9* colours = &material->GetD3DMaterial();
    tuning->GetValue(prefix + "Power", colours->Power);
    tuning->AddChangeHandler(prefix + "Power", [colours](float power) { colours->Power = power; });
}
