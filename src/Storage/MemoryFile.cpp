// A storage file over bytes in memory.
#include "Engine/Storage/MemoryFile.h"

#include <algorithm>
#include <cstring>

namespace Storage
{
// Borrows the bytes without copying; they must outlive this object.
CMemoryFile::CMemoryFile(const void* data, uint32_t size) : m_Data(static_cast<const uint8_t*>(data)), m_Size(size) {}

// Members are initialised in declaration order, so m_Owned must be declared before the two members
// that read from it.
CMemoryFile::CMemoryFile(std::vector<uint8_t> data)
    : m_Owned(std::move(data)), m_Data(m_Owned.data()), m_Size(static_cast<uint32_t>(m_Owned.size()))
{
}

uint32_t CMemoryFile::Read(void* destination, uint32_t count)
{
    // m_Position never exceeds m_Size, as Seek clamps it, so the subtraction cannot wrap. At
    // position 8 of 10, a request for 4 gives 2.
    uint32_t n = std::min(count, m_Size - m_Position);
    if (n)
        std::memcpy(destination, m_Data + m_Position, n);
    m_Position += n;
    return n;
}

void CMemoryFile::Seek(uint32_t position) { m_Position = std::min(position, m_Size); }

// Points into the bytes without moving the position, and gives null rather than a partial block.
const void* CMemoryFile::GetData(uint32_t count)
{
    if (count > m_Size - m_Position)
        return nullptr;
    return m_Data + m_Position;
}
} // namespace Storage
