// Formerly the do-nothing variable binding of the materials; the effects
// library defines all of it now, so nothing is left to stand in for.
#include "Engine/Effects/Material.h"
