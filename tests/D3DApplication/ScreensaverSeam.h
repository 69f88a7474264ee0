// What the screensaver seam records for the tests that construct the
// application object.
#pragma once

// Calls of the start-with-Windows writer, and whether both of its flags were
// set at the last call.
extern int g_nSeamSetAutorunCalls;
extern bool g_bSeamAutorunFlagsAtLastCall;
