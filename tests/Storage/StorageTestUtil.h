// Helpers shared by the storage tests: reading a file whole, writing scratch
// files, and a storage that records what was closed through it.
#pragma once
#include "Engine/Storage/Storage.h"

#include <cstdio>
#include <string>
#include <vector>

namespace StorageTest
{
inline std::string ReadAll(Storage::IStorageFile* file)
{
    std::string data(file->GetSize(), '\0');
    if (!data.empty())
        file->Read(&data[0], static_cast<uint32_t>(data.size()));
    return data;
}

inline void WriteFile(const std::string& path, const std::string& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// Forwards to another storage and records every Close.
class CRecordingStorage : public Storage::IStorage
{
public:
    explicit CRecordingStorage(Storage::IStorage* inner) : m_Inner(inner) {}
    Storage::IStorageFile* Open(const char* name) override { return m_Inner->Open(name); }
    void Close(Storage::IStorageFile* file) override
    {
        m_Closed.push_back(file);
        m_Inner->Close(file);
    }
    bool List(const char* pattern, std::vector<std::string>* names) override
    {
        return m_Inner->List(pattern, names);
    }
    int64_t GetModifiedTime(const char* name) override { return m_Inner->GetModifiedTime(name); }

    std::vector<Storage::IStorageFile*> m_Closed;

private:
    Storage::IStorage* m_Inner;
};
} // namespace StorageTest
