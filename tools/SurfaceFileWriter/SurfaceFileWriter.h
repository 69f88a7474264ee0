// Writing navigation surface files ("UnitSurface.bin"): a 52-byte
// little-endian header and 20-byte node records. Depends only on the
// standard library, so the asset builder on the build machine and the tests
// share it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace SurfaceFile
{
const uint32_t kHeaderSize = 52;
const uint32_t kRecordSize = 20;

struct THeader
{
    uint32_t format = 0;
    uint32_t version = 1;
    uint32_t hash[3] = {0, 0, 0};
    float extentX = 0, extentY = 0;
    float cellSizeX = 0, cellSizeY = 0;
    float originX = 0, originY = 0;
    int32_t cellCountX = 0, cellCountY = 0;
};

struct TRecord
{
    int32_t row;    // lattice row, along Y
    int32_t column; // lattice column, along X
    float x, y, z;
};

void AppendHeader(std::string& out, const THeader& header);
void AppendRecord(std::string& out, const TRecord& record);
// The header followed by the records in the given order.
std::string Write(const THeader& header, const std::vector<TRecord>& records);
bool WriteFile(const std::string& path, const std::string& bytes);
} // namespace SurfaceFile
