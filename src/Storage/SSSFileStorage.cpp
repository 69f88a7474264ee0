// The storage over an indexed pack.
#include "Engine/Storage/SSSFileStorage.h"
#include "Engine/Storage/MemoryFile.h"
#include "Engine/Utils/NamePattern.h"

#include <memory>
#include <new>
#include <utility>

namespace Storage
{
namespace
{
// Reads the index block front to back; every length is checked against what
// is left of the block before it is used.
class CIndexReader
{
public:
    CIndexReader(const uint8_t* data, size_t size) : m_Data(data), m_Size(size) {}

    bool U16(uint16_t& value)
    {
        // m_Pos never passes m_Size, so the subtraction cannot wrap; adding to m_Pos instead could
        // overflow.
        if (m_Size - m_Pos < 2)
            return false;
        value = static_cast<uint16_t>(m_Data[m_Pos] | (m_Data[m_Pos + 1] << 8));
        m_Pos += 2;
        return true;
    }

    bool U64(uint64_t& value)
    {
        if (m_Size - m_Pos < 8)
            return false;
        value = 0;
        // The lowest byte comes first in the block, so the loop starts at the last one and shifts
        // it up.
        for (int i = 7; i >= 0; --i)
            value = (value << 8) | m_Data[m_Pos + i];
        m_Pos += 8;
        return true;
    }

    bool Text(std::string& value)
    {
        uint16_t length;
        // A failure here may leave the position past the length field; the reader is not rewound,
        // so the caller must give up the block.
        if (!U16(length) || m_Size - m_Pos < length)
            return false;
        value.assign(reinterpret_cast<const char*>(m_Data + m_Pos), length);
        m_Pos += length;
        return true;
    }

private:
    const uint8_t* m_Data;
    size_t m_Size;
    size_t m_Pos = 0;
};

// Builds the lookup key: name "Lamp" with type "L" gives "Lamp+light". A type outside the table
// adds nothing, so entries of one name and different unlisted types share a key.
std::string KeyFor(const std::string& name, const std::string& type)
{
    static const struct
    {
        const char* code;
        const char* word;
    } kTypes[] = {{"GO", "object"}, {"C", "camera"}, {"L", "light"}, {"M", "material"},
                  {"Env", "environment"}};
    for (const auto& t : kTypes)
    {
        if (type == t.code)
            return name + "+" + t.word;
    }
    return name;
}

bool ReadU32(IStorageFile* file, uint32_t& value)
{
    uint8_t bytes[4];
    if (file->Read(bytes, 4) != 4)
        return false;
    value = static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
            (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
    return true;
}
} // namespace

CSSSFileStorage::~CSSSFileStorage() { Detach(); }

// The pack goes back to the storage that opened it, so that source must outlive the attachment.
// Clearing the pointers makes a second call harmless.
void CSSSFileStorage::Detach()
{
    if (m_PackFile && m_Source)
        m_Source->Close(m_PackFile);
    m_PackFile = nullptr;
    m_Source = nullptr;
    m_Index.clear();
}

bool CSSSFileStorage::Attach(IStorage* source, const char* packName)
{
    // Must come before m_PackFile is overwritten, or the old pack would never be closed.
    Detach();
    if (!source)
        return false;
    m_PackFile = source->Open(packName);
    if (!m_PackFile)
        return false;
    m_Source = source;
    // The result tells only whether the pack opened. If the index cannot be read, the pack stays
    // attached with no entries and Open finds nothing.
    ReadIndex();
    return true;
}

// Reads from the pack's current position: a 32-bit index size, then that many bytes holding a
// 16-bit count and, per entry, a length-prefixed name, a length-prefixed type and a 64-bit offset.
bool CSSSFileStorage::ReadIndex()
{
    m_Index.clear();
    if (!m_PackFile)
        return false;
    const uint32_t packSize = m_PackFile->GetSize();
    const uint32_t start = m_PackFile->Tell();
    uint32_t indexSize;
    // The order matters: start is compared first so that the unsigned difference cannot wrap.
    if (start > packSize || packSize - start < 4 || !ReadU32(m_PackFile, indexSize))
        return false;
    if (indexSize > packSize - start - 4)
        return false;

    std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[indexSize ? indexSize : 1]);
    if (!block || m_PackFile->Read(block.get(), indexSize) != indexSize)
        return false;

    CIndexReader reader(block.get(), indexSize);
    uint16_t count;
    if (!reader.U16(count))
        return false;
    // Filled aside and swapped in only when every entry was read, so a failure leaves m_Index
    // empty, not partial.
    std::map<std::string, SIndexEntry> index;
    for (uint32_t i = 0; i < count; ++i)
    {
        SIndexEntry entry;
        if (!reader.Text(entry.Name) || !reader.Text(entry.Type) || !reader.U64(entry.Offset))
            return false;  // the entries run past the index: the whole index is unusable
        // When two entries make the same key, the later one wins.
        index[KeyFor(entry.Name, entry.Type)] = entry;
    }
    m_Index.swap(index);
    return true;
}

// Copies the whole entry into memory, so the returned file does not depend on the pack's position
// or lifetime. The caller hands it back to Close, which deletes it.
IStorageFile* CSSSFileStorage::Open(const char* key)
{
    if (!key || !m_PackFile)
        return nullptr;
    auto it = m_Index.find(key);
    if (it == m_Index.end())
        return nullptr;

    // The size field and the data must lie wholly inside the pack; an offset
    // beyond what a 32-bit position reaches fails instead of being cut.
    const uint64_t packSize = m_PackFile->GetSize();
    const uint64_t offset = it->second.Offset;
    // In a pack of 100 bytes, offset 96 passes, but only with a stored size of 0; offset 97 fails.
    if (offset > packSize || packSize - offset < 4)
        return nullptr;
    m_PackFile->Seek(static_cast<uint32_t>(offset));
    uint32_t size;
    if (m_PackFile->Tell() != offset || !ReadU32(m_PackFile, size))
        return nullptr;
    if (size > packSize - offset - 4)
        return nullptr;

    std::vector<uint8_t> data;
    try
    {
        data.resize(size);
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
    if (size && m_PackFile->Read(data.data(), size) != size)
        return nullptr;
    return new CMemoryFile(std::move(data));
}

void CSSSFileStorage::Close(IStorageFile* file) { delete file; }

// With names null this is an existence test that stops at the first match. Otherwise matching keys
// are appended in sorted order, after whatever the vector already holds.
bool CSSSFileStorage::List(const char* pattern, std::vector<std::string>* names)
{
    CNamePattern match(pattern, CNamePattern::AnyCase);
    bool any = false;
    for (const auto& entry : m_Index)
    {
        if (!match.Matches(entry.first))
            continue;
        any = true;
        if (!names)
            return true;
        names->push_back(entry.first);
    }
    return any;
}
} // namespace Storage
