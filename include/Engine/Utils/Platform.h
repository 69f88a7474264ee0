// What the platform we run on can do: the one place that knows about
// Windows emulation gaps, so workarounds never scatter through the engine.
#pragma once

namespace Platform
{
// True when running under Wine (its ntdll exports wine_get_version). A few
// Direct3D and D3DX calls are missing or incomplete there; callers that
// work around one say which and why at the call.
bool IsRunningUnderWine();
} // namespace Platform
