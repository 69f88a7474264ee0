// The numeric settings the settings dialog offers a slider for, with the range
// of that slider. The dialog sets its sliders' ranges from this table, and
// both programs bring a stored value outside it into it when they read the
// settings, so the player never uses what the dialog could not show. Not in
// it: on/off boxes (both programs read any non-zero value as on), the monitor
// and the display mode, the aspect ratio (an unknown value already means the
// rendered aspect, where either end of the list would distort the picture)
// and the antialiasing level (its range is the adapter's).
#pragma once
#include <string>
#include <vector>

class Node;

struct SettingRange
{
    const char* Name;
    int Low;
    int High;
};

// The range of a setting of the table; null for any other name.
const SettingRange* FindSettingRange(const char* name);

struct ClampedSetting
{
    std::string Name;
    int Stored;
    int Used;
};

// Every integer of the tree named in the table and outside its range is set
// to the nearest end; returns what was changed, in table order. Values of
// another type stay as they are (they read as 0, which every range holds).
std::vector<ClampedSetting> ClampSettingRanges(Node& settings);
