// Usage hits: the switch that turns them off, and the client's sending
// operations, which send nothing until the analytics client is built.
#include "Engine/Telemetry/GoogleAnalytics4.h"

#include "Engine/Utils/Registry.h"

bool IsAnalyticsDisabled()
{
    // Any string value counts, the empty one included; a number does not.
    std::string value;
    return ReadRegistryString(HKEY_LOCAL_MACHINE, "Software\\Brindlecor", "DisableAnalytics", value, true) == 0;
}

// No client is ever created yet (CD3DApplication::SetupAnalytics creates
// none), so these are never reached; they keep the heartbeat linkable.
void GoogleAnalytics4::SendEvent(const std::string&) {}
void GoogleAnalytics4::SendPageView(const std::string&) {}
