// Tuning-bound effect variables: the tuning parameters that effect files name
// per vector component, and the handlers that write them into a material's
// or a technique's variables.
#include "Engine/Effects/Material.h"

#include "Engine/Utils/TuningControl.h"

#include <functional>
#include <vector>

namespace
{
// One component of one variable that a tuning parameter drives.
struct TuningBinding
{
    std::string variable;
    unsigned component;
    std::string parameter;
};

// Collected before anything is registered: registering calls the handler at
// once, and a handler may bring the material's effect up to date, which
// replaces the technique whose table is being read.
std::vector<TuningBinding> CollectBindings(const Technique& technique)
{
    std::vector<TuningBinding> bindings;
    for (const auto& entry : technique.GetVariables())
    {
        const std::string* const names[4] = {&entry.second.tuningX, &entry.second.tuningY, &entry.second.tuningZ,
                                             &entry.second.tuningW};
        for (unsigned component = 0; component < 4; ++component)
        {
            if (!names[component]->empty())
                bindings.push_back({entry.first, component, *names[component]});
        }
    }
    return bindings;
}

void WriteComponent(Technique& technique, const std::string& name, unsigned component, float value)
{
    if (component > 3 || !technique.IsVariableUsed(name))
        return;
    EffectVariablePtr& variable = technique.GetVariable(name);
    float vector[4];
    const float* current = variable->GetVector();
    for (unsigned i = 0; i < 4; ++i)
        vector[i] = current[i];
    vector[component] = value;
    // The vector setter leaves a variable of another kind (a matrix) alone.
    variable->SetVector(vector[0], vector[1], vector[2], vector[3]);
}
} // namespace

void SetMaterialVariableComponent(Material* material, const std::string& name, unsigned component, float value)
{
    // Brings a dirty material's effect up to date first, so the value lands
    // in the technique that will draw.
    Technique* technique = material->GetTechnique();
    if (technique)
        WriteComponent(*technique, name, component, value);
}

void SetTechniqueVariableComponent(Technique* technique, const std::string& name, unsigned component, float value)
{
    WriteComponent(*technique, name, component, value);
}

// The tuning tree keeps its handlers for ever; a handler whose material or
// technique has been destroyed does nothing.
void BindEffectVariableTuning(Technique* technique, Material* material, TuningControl* tuning,
                              const std::string& prefix)
{
    for (const TuningBinding& binding : CollectBindings(*technique))
        tuning->AddChangeHandler(
            prefix + binding.parameter,
            std::function<void(float)>(material->GetLifeToken().WhileAlive(std::bind(
                SetMaterialVariableComponent, material, binding.variable, binding.component, std::placeholders::_1))));
}

void BindTechniqueVariableTuning(Technique* technique, TuningControl* tuning, const std::string& prefix)
{
    for (const TuningBinding& binding : CollectBindings(*technique))
        tuning->AddChangeHandler(prefix + binding.parameter,
                                 std::function<void(float)>(technique->GetLifeToken().WhileAlive(
                                     std::bind(SetTechniqueVariableComponent, technique, binding.variable,
                                               binding.component, std::placeholders::_1))));
}
