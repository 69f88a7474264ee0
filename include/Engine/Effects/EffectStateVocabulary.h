// The words of effect files for device states: name tables of the texture-stage,
// sampler and render states and of the transforms, and the per-state readers
// of value texts, giving the 32-bit numbers that Direct3D 9 takes.
#pragma once
#include <cstdint>
#include <map>
#include <string>

// Upper-case name to value, ordered by the bytes of the names so that the
// list printed for a miss comes out in that order.
typedef std::map<std::string, uint32_t> EffectNameTable;

// Every function below leaves `expected` untouched on success and appends what
// was expected on failure. Callers must test `expected`, never the result: 0 is
// a valid value of several tables ("DIFFUSE", "DISABLE", "NONE", "MATERIAL").
// A null text reads as the empty string. Nothing here logs.

// The value of an upper-case name, or 0 with the table's names appended to
// `expected`, separated by ", ".
int FindInTable(const EffectNameTable& table, const std::string& upperCaseName, std::string& expected);

// State names, matched without regard to case; 0 when the name is unknown.
int LookupTextureStageState(const char* name, std::string& expected);
int LookupSamplerState(const char* name, std::string& expected);
int LookupRenderState(const char* name, std::string& expected);
int LookupTransform(const char* name, std::string& expected);

// The value text of a state, read the way that state takes it (enumeration
// name, integer, float bits, TRUE/FALSE, texture-coordinate index or flag).
// A state without a reader gives 0 and no expectation.
uint32_t ParseTextureStageStateValue(int state, const char* value, std::string& expected);
uint32_t ParseSamplerStateValue(int state, const char* value, std::string& expected);
// The value comes first here, unlike the two readers above.
uint32_t ParseRenderStateValue(const char* value, int state, std::string& expected);
