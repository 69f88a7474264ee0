// The storage over an indexed pack: one file, opened through another
// storage, whose index at its start names typed entries and their data.
//
// Layout (little-endian): u32 index size S, then S bytes of index: u16 entry
// count, per entry u16 + name, u16 + type code, u64 offset. At each offset:
// u32 data size D, then D bytes.
#pragma once
#include "Engine/Storage/Storage.h"

#include <map>

namespace Storage
{
class CSSSFileStorage : public IStorage
{
public:
    struct SIndexEntry
    {
        std::string Name;
        std::string Type;
        uint64_t Offset = 0;
    };

    CSSSFileStorage() = default;
    ~CSSSFileStorage() override;
    CSSSFileStorage(const CSSSFileStorage&) = delete;
    CSSSFileStorage& operator=(const CSSSFileStorage&) = delete;

    // Opens the pack through source and reads its index; false when the
    // source cannot open it. A pack already held is given back first.
    bool Attach(IStorage* source, const char* packName);
    // Reads the index from the pack's current position. An index that does
    // not fit the pack, or whose entries run past it, is dropped whole.
    bool ReadIndex();

    // Keys are the entry name plus "+object", "+camera", "+light",
    // "+material" or "+environment" for the types "GO", "C", "L", "M" and
    // "Env", else the bare name; looked up byte for byte. An entry opens as a
    // memory file holding a copy of its data.
    IStorageFile* Open(const char* key) override;
    void Close(IStorageFile* file) override;
    bool List(const char* pattern, std::vector<std::string>* names) override;

private:
    void Detach();

    IStorageFile* m_PackFile = nullptr;
    IStorage* m_Source = nullptr;
    std::map<std::string, SIndexEntry> m_Index;
};
} // namespace Storage
