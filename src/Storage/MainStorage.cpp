// The meta storage and the main storage.
#include "Engine/Storage/MainStorage.h"

#include "Engine/Utils/TextLines.h"

#include <algorithm>
#include <memory>

namespace Storage
{
// Order is priority: Open and GetModifiedTime ask the storages from front to back, so one added at
// the front hides equal names in the others.
void CMetaStorage::AddStorage(IStorage* storage, bool atFront)
{
    if (atFront)
        m_Storages.insert(m_Storages.begin(), storage);
    else
        m_Storages.push_back(storage);
}

// Files still open from this storage are closed first, since m_Owners would otherwise keep
// pointing to a storage that may be gone. Callers must not use those files afterwards. The storage
// itself is not deleted.
void CMetaStorage::RemoveStorage(IStorage* storage)
{
    for (auto it = m_Owners.begin(); it != m_Owners.end();)
    {
        if (it->second == storage)
        {
            storage->Close(it->first);
            it = m_Owners.erase(it);
        }
        else
            ++it;
    }
    auto found = std::find(m_Storages.begin(), m_Storages.end(), storage);
    if (found != m_Storages.end())
        m_Storages.erase(found);
}

IStorageFile* CMetaStorage::Open(const char* name)
{
    if (!name)
        return nullptr;
    for (IStorage* storage : m_Storages)
    {
        if (IStorageFile* file = storage->Open(name))
        {
            // Close needs the owner, because a file must go back to the storage that opened it.
            m_Owners[file] = storage;
            return file;
        }
    }
    return nullptr;
}

void CMetaStorage::Close(IStorageFile* file)
{
    auto it = m_Owners.find(file);
    // A file that is unknown, or already closed through RemoveStorage, is ignored.
    if (it == m_Owners.end())
        return;
    IStorage* owner = it->second;
    m_Owners.erase(it);
    owner->Close(file);
}

bool CMetaStorage::List(const char* pattern, std::vector<std::string>* names)
{
    bool any = false;
    // The call stands left of || so that each storage is asked even after a match. A name held by
    // two storages can be listed twice.
    for (IStorage* storage : m_Storages)
        any = storage->List(pattern, names) || any;
    return any;
}

int64_t CMetaStorage::GetModifiedTime(const char* name)
{
    if (!name)
        return 0;
    for (IStorage* storage : m_Storages)
    {
        // A time of 0 counts as not found, so the answer can come from a later storage than the
        // one Open would use.
        if (int64_t time = storage->GetModifiedTime(name))
            return time;
    }
    return 0;
}

CMainStorage::CMainStorage() { AddStorage(&m_Resources, false); }

namespace
{
// Text files for ReadTextLines come from the main storage.
bool ReadMainStorageText(const char* name, std::string& text)
{
    CMainStorage* storage = GetMainStorage();
    IStorageFile* file = storage->Open(name);
    if (!file)
        return false;
    text.assign(file->GetSize(), '\0');
    // Shrinks the text to the bytes really read; an empty file still succeeds with empty text.
    if (!text.empty())
        text.resize(file->Read(&text[0], static_cast<uint32_t>(text.size())));
    storage->Close(file);
    return true;
}
} // namespace

CMainStorage* GetMainStorage()
{
    static std::unique_ptr<CMainStorage> mainStorage;
    // The first call creates the storage and registers the text reader, so ReadTextLines depends
    // on this function having run.
    if (!mainStorage)
    {
        mainStorage.reset(new CMainStorage);
        SetTextFileReader(ReadMainStorageText);
    }
    return mainStorage.get();
}
} // namespace Storage
