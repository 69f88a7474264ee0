// Do-nothing definitions of the material's per-light passes, ambient passes,
// the stage fallback and the tuning binding, compiled as a source into the
// test programs whose engine code draws materials, until the engine defines
// them.
#include "Engine/Effects/Material.h"
#include "Engine/Utils/TuningControl.h"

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
