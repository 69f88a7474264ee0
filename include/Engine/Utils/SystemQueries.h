// Small questions put to the system: processor clock, file size, locale
// conventions and administrator membership.
#pragma once

// Processor clock in MHz, from time-stamp cycles counted over a 50 ms busy wait.
int MeasureCpuMhz();
int GetCpuMhz();

// Size of the file in bytes, 0 when it cannot be opened; *exists (when
// given) tells which.
unsigned long GetFileSizeByName(const char* path, bool* exists = nullptr);

// True when the user's locale shows the time with a 24-hour clock.
bool IsLocale24HourClock();
// False only when the user's locale is located in the United States or
// Belize; true otherwise, also when the locale cannot say.
bool LocaleUsesCelsius();
// True when the current token is a member of the built-in Administrators group.
bool IsUserAdmin();
