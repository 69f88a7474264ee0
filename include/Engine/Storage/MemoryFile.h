// A storage file over bytes in memory: either borrowed (a mapped resource)
// or owned (an entry copied out of a pack).
#pragma once
#include "Engine/Storage/Storage.h"

#include <cstdint>
#include <vector>

namespace Storage
{
class CMemoryFile : public IStorageFile
{
public:
    // Borrows size bytes at data: they must outlive the file.
    CMemoryFile(const void* data, uint32_t size);
    explicit CMemoryFile(std::vector<uint8_t> data);
    // Copies would point into each other's bytes.
    CMemoryFile(const CMemoryFile&) = delete;
    CMemoryFile& operator=(const CMemoryFile&) = delete;

    uint32_t GetSize() override { return m_Size; }
    uint32_t Read(void* destination, uint32_t count) override;
    uint32_t Tell() override { return m_Position; }
    // Positions stay within the bytes, so reads never leave them.
    void Seek(uint32_t position) override;
    // Nothing is copied, so there is nothing to release.
    const void* GetData(uint32_t count) override;
    void ReleaseData() override {}

private:
    std::vector<uint8_t> m_Owned;
    const uint8_t* m_Data;
    uint32_t m_Size;
    uint32_t m_Position = 0;
};
} // namespace Storage
