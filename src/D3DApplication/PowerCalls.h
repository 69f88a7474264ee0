// The power calls in force, for the framework's own sources.
#pragma once
#include "Engine/D3DApplication/D3DApplication.h"

const PowerCalls& CurrentPowerCalls();
