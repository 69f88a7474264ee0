// The storage over the entries of one folder on disk.
#pragma once
#include "Engine/Storage/Storage.h"

#include <cstdio>
#include <memory>

namespace Storage
{
class CDiskStorage : public IStorage
{
public:
    CDiskStorage() = default;
    ~CDiskStorage() override = default;
    // The root gets a trailing "\" unless it already ends in one; an empty
    // root stays empty (names are then taken from the working folder).
    void SetRoot(const std::string& root);
    const std::string& GetRoot() const { return m_Root; }

    IStorageFile* Open(const char* name) override;
    void Close(IStorageFile* file) override;
    // Lists the entries of the root folder itself (files, sub-folders, "."
    // and ".."); false when the folder cannot be searched or nothing matched.
    bool List(const char* pattern, std::vector<std::string>* names) override;
    int64_t GetModifiedTime(const char* name) override;

private:
    std::string m_Root;
};

// A file read through a buffered stream opened "rb".
class CDiskFile : public IStorageFile
{
public:
    explicit CDiskFile(FILE* stream);
    ~CDiskFile() override;
    CDiskFile(const CDiskFile&) = delete;
    CDiskFile& operator=(const CDiskFile&) = delete;

    uint32_t GetSize() override;
    uint32_t Read(void* destination, uint32_t count) override;
    uint32_t Tell() override;
    void Seek(uint32_t position) override;
    // Reads count bytes into a new buffer (zeros past the end of the file)
    // and restores the position.
    const void* GetData(uint32_t count) override;
    void ReleaseData() override { m_Data.reset(); }

private:
    FILE* m_Stream;
    std::unique_ptr<uint8_t[]> m_Data;
};
} // namespace Storage
