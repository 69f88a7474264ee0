// Usage hits: the analytics client and the switch that turns hits off.
#pragma once
#include <string>

class GoogleAnalytics4
{
public:
    void SendEvent(const std::string& eventName);
    void SendPageView(const std::string& pageName);
};

// True when "DisableAnalytics" exists as a string value (any content) under
// the maker key; a value of another type leaves hits on.
bool IsAnalyticsDisabled();
