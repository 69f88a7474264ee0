// Where test programs find their input files and put their output, as
// Windows paths under Wine.
#pragma once
#include <string>

namespace TestPaths
{
// A file in tests/data.
std::string Data(const std::string& name);
// A file in the test build folder (generated inputs).
std::string Build(const std::string& name);
// A fresh, empty scratch folder for one test; created on call.
std::string Scratch(const std::string& name);
// The file the test run's ALSA device writes what was played to ("" if unknown).
std::string AlsaOutput();
}
