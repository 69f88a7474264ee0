// The memory file under the resource and pack storages: reads, seeks and
// direct access stay within the bytes, borrowed or owned alike.
#include "Engine/Storage/MemoryFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using Storage::CMemoryFile;

TEST(MemoryFile, BorrowedAndOwnedBytesReadSeekAndHandOutAlike)
{
    static const char kBytes[] = "0123456789";
    std::unique_ptr<CMemoryFile> files[] = {
        std::make_unique<CMemoryFile>(kBytes, 10u),
        std::make_unique<CMemoryFile>(std::vector<uint8_t>(kBytes, kBytes + 10)),
    };
    for (const auto& file : files)
    {
        ASSERT_EQ(file->GetSize(), 10u);
        const char* whole = static_cast<const char*>(file->GetData(10));
        ASSERT_NE(whole, nullptr);
        EXPECT_EQ(std::string(whole, 10), "0123456789");

        char buffer[16] = {};
        file->Seek(6);
        EXPECT_EQ(file->GetData(4), whole + 6); // no copy, no move
        EXPECT_EQ(file->GetData(5), nullptr);   // past the end
        EXPECT_EQ(file->Tell(), 6u);
        EXPECT_EQ(file->Read(buffer, 16), 4u);
        EXPECT_EQ(std::string(buffer, 4), "6789");
        EXPECT_EQ(file->Tell(), 10u);
        EXPECT_EQ(file->Read(buffer, 1), 0u);
        file->Seek(100);
        EXPECT_EQ(file->Tell(), 10u);
        EXPECT_NE(file->GetData(0), nullptr);
        file->ReleaseData();
        file->Seek(0);
        EXPECT_EQ(file->Read(buffer, 3), 3u);
        EXPECT_EQ(std::string(buffer, 3), "012");
    }
    // The owned copy does not point at the bytes it was made from.
    EXPECT_NE(files[1]->GetData(0), static_cast<const void*>(kBytes));
}

TEST(MemoryFile, EmptyFileReadsNothing)
{
    CMemoryFile file{std::vector<uint8_t>()};
    char buffer[4];
    EXPECT_EQ(file.GetSize(), 0u);
    EXPECT_EQ(file.Read(buffer, 4), 0u);
    file.Seek(3);
    EXPECT_EQ(file.Tell(), 0u);
    EXPECT_EQ(file.GetData(1), nullptr);
}
