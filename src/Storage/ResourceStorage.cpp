// The storage over the program's own RCDATA resources.
#include "Engine/Storage/ResourceStorage.h"
#include "Engine/Utils/NamePattern.h"

#include <algorithm>
#include <cstring>

namespace Storage
{
namespace
{
std::string ResourceName(LPCSTR name)
{
    if (IS_INTRESOURCE(name))
        return std::to_string(reinterpret_cast<ULONG_PTR>(name));
    return name;
}

BOOL CALLBACK CollectName(HMODULE, LPCSTR, LPSTR name, LONG_PTR param)
{
    reinterpret_cast<std::vector<std::string>*>(param)->push_back(ResourceName(name));
    return TRUE;
}

BOOL CALLBACK CollectType(HMODULE module, LPSTR type, LONG_PTR param)
{
    EnumResourceNamesA(module, type, CollectName, param);
    return TRUE;
}
} // namespace

IStorageFile* CResourceStorage::Open(const char* name)
{
    if (!name || !*name)
        return nullptr;
    HMODULE module = GetModuleHandleA(nullptr);
    HRSRC info = FindResourceA(module, name, MAKEINTRESOURCEA(10) /* RT_RCDATA */);
    if (!info)
        return nullptr;
    HGLOBAL resource = LoadResource(module, info);
    if (!resource)
        return nullptr;
    const void* data = LockResource(resource);
    if (!data)
        return nullptr;
    return new CResourceFile(data, SizeofResource(module, info), resource);
}

void CResourceStorage::Close(IStorageFile* file) { delete file; }

bool CResourceStorage::List(const char* pattern, std::vector<std::string>* names)
{
    if (m_Names.empty())
        EnumResourceTypesA(GetModuleHandleA(nullptr), CollectType,
                           reinterpret_cast<LONG_PTR>(&m_Names));
    CNamePattern match(pattern, CNamePattern::AnyCase);
    bool any = false;
    for (const std::string& name : m_Names)
    {
        if (!match.Matches(name))
            continue;
        any = true;
        if (!names)
            return true;
        names->push_back(name);
    }
    return any;
}

CResourceFile::CResourceFile(const void* data, uint32_t size, HGLOBAL resource)
    : m_Data(static_cast<const uint8_t*>(data)), m_Size(size), m_Resource(resource)
{
}

CResourceFile::~CResourceFile() { FreeResource(m_Resource); }

uint32_t CResourceFile::Read(void* destination, uint32_t count)
{
    uint32_t n = std::min(count, m_Size - m_Position);
    if (n)
        std::memcpy(destination, m_Data + m_Position, n);
    m_Position += n;
    return n;
}

// Positions stay within the resource, so reads never leave its bytes.
void CResourceFile::Seek(uint32_t position) { m_Position = std::min(position, m_Size); }

const void* CResourceFile::GetData(uint32_t count)
{
    if (count > m_Size - m_Position)
        return nullptr;
    return m_Data + m_Position;
}
} // namespace Storage
