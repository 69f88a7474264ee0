// The storage over one folder on disk.
#include "Engine/Storage/DiskStorage.h"
#include "Engine/Utils/NamePattern.h"

#include <windows.h>

#include <cstring>
#include <new>

namespace Storage
{
void CDiskStorage::SetRoot(const std::string& root)
{
    m_Root = root;
    // Names are appended directly to m_Root, so a non-empty root must end in a backslash.
    if (!m_Root.empty() && m_Root.back() != '\\')
        m_Root += '\\';
}

IStorageFile* CDiskStorage::Open(const char* name)
{
    if (!name)
        return nullptr;
    FILE* stream = std::fopen((m_Root + name).c_str(), "rb");
    if (!stream)
        return nullptr;
    return new CDiskFile(stream);
}

void CDiskStorage::Close(IStorageFile* file) { delete file; }

// Returns whether anything matched. names may be null when only that answer is wanted; otherwise
// matches are appended and earlier entries stay.
bool CDiskStorage::List(const char* pattern, std::vector<std::string>* names)
{
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA((m_Root + "\\*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE)
        return false;
    CNamePattern match(pattern, CNamePattern::AnyCase);
    bool any = false;
    do
    {
        if (!match.Matches(entry.cFileName))
            continue;
        any = true;
        if (names)
            names->push_back(entry.cFileName);
    } while (FindNextFileA(search, &entry));
    FindClose(search);
    return any;
}

// Returns 0 when the name is null or its attributes cannot be read.
int64_t CDiskStorage::GetModifiedTime(const char* name)
{
    if (!name)
        return 0;
    WIN32_FILE_ATTRIBUTE_DATA info;
    if (!GetFileAttributesExA((m_Root + name).c_str(), GetFileExInfoStandard, &info))
        return 0;
    // FILETIME counts 100 ns from 1601; the time is kept as 32-bit seconds from 1970.
    uint64_t ticks = (static_cast<uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                     info.ftLastWriteTime.dwLowDateTime;
    // Ticks become seconds, then the 11644473600 seconds between 1601 and 1970 come off:
    // 116444736010000000 ticks give 11644473601 seconds and a result of 1.
    int64_t seconds = static_cast<int64_t>(ticks / 10000000) - 11644473600LL;
    return static_cast<int64_t>(static_cast<int32_t>(seconds));
}

CDiskFile::CDiskFile(FILE* stream) : m_Stream(stream) {}

// The file owns the stream passed to its constructor.
CDiskFile::~CDiskFile() { std::fclose(m_Stream); }

// Measures by seeking to the end, then restores the position so that reading can go on
// undisturbed. A failed tell gives -1, which is reported as 0.
uint32_t CDiskFile::GetSize()
{
    int64_t position = _ftelli64(m_Stream);
    _fseeki64(m_Stream, 0, SEEK_END);
    int64_t size = _ftelli64(m_Stream);
    _fseeki64(m_Stream, position, SEEK_SET);
    return size > 0 ? static_cast<uint32_t>(size) : 0;
}

uint32_t CDiskFile::Read(void* destination, uint32_t count)
{
    return static_cast<uint32_t>(std::fread(destination, 1, count, m_Stream));
}

uint32_t CDiskFile::Tell() { return static_cast<uint32_t>(_ftelli64(m_Stream)); }

void CDiskFile::Seek(uint32_t position) { _fseeki64(m_Stream, position, SEEK_SET); }

// Looks ahead without moving the read position. The pointer holds until the next GetData call or
// the end of the file object. Bytes past the end are zeroed: asking for 10 with 4 left gives 4
// real bytes and 6 zeros.
const void* CDiskFile::GetData(uint32_t count)
{
    // A count of 0 still allocates one byte, so null can only mean that memory ran out.
    m_Data.reset(new (std::nothrow) uint8_t[count ? count : 1]);
    if (!m_Data)
        return nullptr;
    int64_t position = _ftelli64(m_Stream);
    uint32_t n = Read(m_Data.get(), count);
    if (n < count)
        std::memset(m_Data.get() + n, 0, count - n);
    _fseeki64(m_Stream, position, SEEK_SET);
    return m_Data.get();
}
} // namespace Storage
