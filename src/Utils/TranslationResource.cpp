// The resource id of the scene player's translation table. Kept alone in its
// file so that a program defining its own id never links this one.
#include "Engine/Utils/Translation.h"

extern const unsigned short g_LanguagesResourceId = 111;
