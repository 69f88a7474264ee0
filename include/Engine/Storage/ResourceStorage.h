// The storage over the program's own data resources (type RCDATA).
#pragma once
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

// A resource's bytes as the system maps them; nothing is copied.
class CResourceFile : public IStorageFile
{
public:
    CResourceFile(const void* data, uint32_t size, HGLOBAL resource);
    ~CResourceFile() override;
    uint32_t GetSize() override { return m_Size; }
    uint32_t Read(void* destination, uint32_t count) override;
    uint32_t Tell() override { return m_Position; }
    void Seek(uint32_t position) override;
    const void* GetData(uint32_t count) override;
    void ReleaseData() override {}

private:
    const uint8_t* m_Data;
    uint32_t m_Position = 0;
    uint32_t m_Size;
    HGLOBAL m_Resource;
};
} // namespace Storage
