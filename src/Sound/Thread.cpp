/*
 * Defines the test hooks, which start with no forced failure and no callback.
 */
#include "Engine/Sound/Thread.h"

std::atomic<bool> ThreadTestHooks::failCreate{false};
void (*ThreadTestHooks::beforePark)(HANDLE thread) = nullptr;
