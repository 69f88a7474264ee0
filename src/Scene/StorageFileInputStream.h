// The protobuf input stream over a storage file, through which scene packs
// are parsed. Private to the scene layer.
#pragma once
#include <google/protobuf/io/zero_copy_stream.h>

#include <cstdint>

namespace Storage
{
class IStorageFile;
}

// Reads a storage file for the protobuf parser in chunks of at most 10 MiB:
// straight from the file's bytes when they are already in memory, else
// (files on disk among them) through one buffer no larger than the file, so
// a read error is a short read; a pack is never copied whole. The file is not
// owned.
class StorageFileInputStream : public google::protobuf::io::ZeroCopyInputStream
{
public:
    static constexpr uint32_t kBufferSize = 10485760;

    explicit StorageFileInputStream(Storage::IStorageFile* file);
    ~StorageFileInputStream() override;
    StorageFileInputStream(const StorageFileInputStream&) = delete;
    StorageFileInputStream& operator=(const StorageFileInputStream&) = delete;

    bool Next(const void** data, int* size) override;
    void BackUp(int count) override;
    bool Skip(int count) override;
    int64_t ByteCount() const override { return m_ByteCount; }

private:
    Storage::IStorageFile* m_File;
    uint8_t* m_Buffer = nullptr; // 32-byte aligned, zero-filled
    const uint8_t* m_Memory = nullptr; // the bytes of an in-memory file, else null
    uint32_t m_MemoryStart = 0;        // the file position m_Memory points at
    int64_t m_ByteCount = 0;
    uint32_t m_Remaining;
    uint32_t m_LastSize = 0; // bytes handed out by the last Next
};
