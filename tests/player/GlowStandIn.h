// A test definition of the glow post effect, linked in place of the player's:
// it initialises as told and records what the product asks of it.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

struct GlowStandIn
{
    HRESULT initResult = E_FAIL;
    // "init <width> <height> <blur>", "glow <name>", "occluder <name>",
    // "tuning <prefix>", "render <texture-space optimisation 0 or 1>".
    std::vector<std::string> calls;
};

GlowStandIn& GetGlowStandIn();
