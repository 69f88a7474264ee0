// The storage over the program's own RCDATA resources.
#include "Engine/Storage/ResourceStorage.h"
#include "Engine/Utils/NamePattern.h"

#include <string>

namespace Storage
{
namespace
{
std::string ResourceName(LPCSTR name)
{
    // A resource may be identified by a number stored in the pointer itself, which must not be
    // read as a string; number 101 is listed as "101".
    if (IS_INTRESOURCE(name))
        return std::to_string(reinterpret_cast<ULONG_PTR>(name));
    return name;
}

BOOL CALLBACK CollectName(HMODULE, LPCSTR, LPSTR name, LONG_PTR param)
{
    reinterpret_cast<std::vector<std::string>*>(param)->push_back(ResourceName(name));
    // TRUE keeps the enumeration going; the same holds in CollectType, which passes the list on
    // through param.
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
    // The bytes are used in place, not copied, and the resource handle goes along so that the file
    // can release it when deleted.
    const void* data = LockResource(resource);
    if (!data)
        return nullptr;
    return new CResourceFile(data, SizeofResource(module, info), resource);
}

void CResourceStorage::Close(IStorageFile* file) { delete file; }

bool CResourceStorage::List(const char* pattern, std::vector<std::string>* names)
{
    // The names are collected once and kept, since the resources of the running program do not
    // change; an empty list is collected again on the next call.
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
        // Without a list to fill, the first match already settles the answer.
        if (!names)
            return true;
        names->push_back(name);
    }
    return any;
}

CResourceFile::CResourceFile(const void* data, uint32_t size, HGLOBAL resource)
    : CMemoryFile(data, size), m_Resource(resource)
{
}

// The base class only borrows the bytes, so the handle is released here, and pointers from GetData
// must not be used after that.
CResourceFile::~CResourceFile() { FreeResource(m_Resource); }
} // namespace Storage
