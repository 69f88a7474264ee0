// The storage over the program's own data resources (type RCDATA).
#pragma once
#include "Engine/Storage/MemoryFile.h"
#include "Engine/Storage/Storage.h"

#include <windows.h>

namespace Storage
{
// Resource names ignore letter case; a name is used whole, so one with a
// folder part never matches.
class CResourceStorage : public IStorage
{
public:
    CResourceStorage() = default;
    ~CResourceStorage() override = default;
    IStorageFile* Open(const char* name) override;
    void Close(IStorageFile* file) override;
    // Lists the names of every resource of every type (numbered ones as their
    // decimal text), collected once.
    bool List(const char* pattern, std::vector<std::string>* names) override;

private:
    std::vector<std::string> m_Names;
};

// A resource's bytes as the system maps them; nothing is copied. The
// resource is freed with the file.
class CResourceFile : public CMemoryFile
{
public:
    CResourceFile(const void* data, uint32_t size, HGLOBAL resource);
    ~CResourceFile() override;

private:
    HGLOBAL m_Resource;
};
} // namespace Storage
