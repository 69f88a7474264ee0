// The meta storage that chains storages into one search path, and the main
// storage through which the scene player opens every asset.
#pragma once
#include "Engine/Storage/Storage.h"
#include "Engine/Storage/ResourceStorage.h"

#include <map>

namespace Storage
{
// Asks its members in order; remembers which member opened which file so
// that Close goes back to it. Members are not owned.
class CMetaStorage : public IStorage
{
public:
    CMetaStorage() = default;
    ~CMetaStorage() override = default;
    CMetaStorage(const CMetaStorage&) = delete;
    CMetaStorage& operator=(const CMetaStorage&) = delete;

    void AddStorage(IStorage* storage, bool atFront);
    // Closes the files still open through that member, then drops it.
    void RemoveStorage(IStorage* storage);

    IStorageFile* Open(const char* name) override;
    // A file this storage did not hand out is left alone.
    void Close(IStorageFile* file) override;
    bool List(const char* pattern, std::vector<std::string>* names) override;
    int64_t GetModifiedTime(const char* name) override;

    const std::vector<IStorage*>& GetStorages() const { return m_Storages; }

private:
    std::vector<IStorage*> m_Storages;
    std::map<IStorageFile*, IStorage*> m_Owners;
};

// The meta storage whose first member is the program's own resources.
class CMainStorage : public CMetaStorage
{
public:
    CMainStorage();
    ~CMainStorage() override = default;
    CResourceStorage* GetResources() { return &m_Resources; }

private:
    CResourceStorage m_Resources;
};

// Created on the first call; never null.
CMainStorage* GetMainStorage();
} // namespace Storage
