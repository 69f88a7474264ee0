// The ranges of the settings dialog's sliders and lists, shared by the
// dialog and the player.
#include "Engine/Utils/SettingRanges.h"

#include "Engine/Utils/SettingsTree.h"

namespace
{
// Both bounds are inclusive, and the names double as keys in the settings tree.
const SettingRange kRanges[] = {
    {"GammaControl", 0, 100},
    {"GraphicsQuality", 0, 4},
    {"CameraRockingPercentage", 0, 100},
    {"SoundsVolumePercentage", 0, 100},
    {"MusicVolumePercentage", 0, 100},
};
} // namespace

// The name must not be null. The result points into the static table, so it stays valid and is not
// to be freed.
const SettingRange* FindSettingRange(const char* name)
{
    for (const SettingRange& range : kRanges)
        if (std::string(range.Name) == name)
            return &range;
    return nullptr;
}

std::vector<ClampedSetting> ClampSettingRanges(Node& settings)
{
    std::vector<ClampedSetting> clamped;
    for (const SettingRange& range : kRanges)
    {
        // Tested before Get, which would create an entry for an absent name.
        if (!settings.HasValue(range.Name, CSettingsValue::Int))
            continue;
        CSettingsValue& value = settings.Get(range.Name);
        const int stored = value.GetInt();
        // For GraphicsQuality a stored 7 becomes 4 and a stored -1 becomes 0.
        const int used = stored < range.Low ? range.Low : (stored > range.High ? range.High : stored);
        if (used == stored)
            continue;
        value = CSettingsValue(used);
        clamped.push_back({range.Name, stored, used});
    }
    return clamped;
}
