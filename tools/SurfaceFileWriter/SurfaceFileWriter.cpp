// Little-endian header and record writer of navigation surface files.
#include "SurfaceFileWriter.h"

#include <cstdio>
#include <cstring>

namespace SurfaceFile
{
namespace
{
// Serialises a surface header and its node records into a byte string and saves it to disk. Write
// appends the header, then the records, and every field ends up in AppendU32, which fixes the byte
// order whatever the host's. Fields go out one by one, so struct padding never reaches the file,
// and the order of the calls is the file layout.
void AppendU32(std::string& out, uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

void AppendI32(std::string& out, int32_t value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    AppendU32(out, bits);
}

// Copies the bit pattern instead of converting the value: 1.0f is 0x3F800000, written as 00 00 80
// 3F.
void AppendF32(std::string& out, float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    AppendU32(out, bits);
}
} // namespace

// Thirteen 4-byte fields, which must add up to kHeaderSize.
void AppendHeader(std::string& out, const THeader& header)
{
    AppendU32(out, header.format);
    AppendU32(out, header.version);
    for (uint32_t word : header.hash)
        AppendU32(out, word);
    AppendF32(out, header.extentX);
    AppendF32(out, header.extentY);
    AppendF32(out, header.cellSizeX);
    AppendF32(out, header.cellSizeY);
    AppendF32(out, header.originX);
    AppendF32(out, header.originY);
    AppendI32(out, header.cellCountX);
    AppendI32(out, header.cellCountY);
}

void AppendRecord(std::string& out, const TRecord& record)
{
    AppendI32(out, record.row);
    AppendI32(out, record.column);
    AppendF32(out, record.x);
    AppendF32(out, record.y);
    AppendF32(out, record.z);
}

std::string Write(const THeader& header, const std::vector<TRecord>& records)
{
    std::string out;
    out.reserve(kHeaderSize + records.size() * kRecordSize);
    AppendHeader(out, header);
    for (const TRecord& record : records)
        AppendRecord(out, record);
    return out;
}

bool WriteFile(const std::string& path, const std::string& bytes)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // The file is closed even after a short write.
    return std::fclose(file) == 0 && written;
}
} // namespace SurfaceFile
