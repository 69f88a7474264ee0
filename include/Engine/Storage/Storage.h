// The storage interfaces through which every asset is opened by name: a
// storage opens, closes and lists named files; a storage file is one open file.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace Storage
{
class IStorageFile;

// A file returned by Open belongs to the caller until it is handed back to
// Close of the same storage object, which destroys it.
class IStorage
{
public:
    // The named file, or null. Names are looked up in one step, unchanged.
    virtual IStorageFile* Open(const char* name) = 0;
    virtual void Close(IStorageFile* file) = 0;
    // Appends every name that matches the pattern whole (an ECMAScript regular
    // expression, any letter case) to names when given; true when any matched.
    virtual bool List(const char* pattern, std::vector<std::string>* names) = 0;
    // Seconds since 1970 of the last change; 0 when the storage has no time.
    virtual int64_t GetModifiedTime(const char*) { return 0; }
    virtual ~IStorage() = default;
};

// One open file; sizes and positions are byte counts from its start.
class IStorageFile
{
public:
    virtual uint32_t GetSize() = 0;
    // Copies count bytes from the current position and advances it; returns
    // the bytes copied (fewer only at the end of the file).
    virtual uint32_t Read(void* destination, uint32_t count) = 0;
    virtual uint32_t Tell() = 0;
    virtual void Seek(uint32_t position) = 0;
    // count bytes from the current position, without moving it; valid until
    // the next GetData, ReleaseData or Close.
    virtual const void* GetData(uint32_t count) = 0;
    virtual void ReleaseData() = 0;
    virtual ~IStorageFile() = default;
};
} // namespace Storage
