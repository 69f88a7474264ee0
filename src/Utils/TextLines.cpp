// Reading text files from the main storage as lines.
#include "Engine/TextLines.h"

#include "Engine/Log.h"
#include "Engine/StorageMain.h"

#include <boost/algorithm/string/split.hpp>

LineBreakPredicate LineBreakSet()
{
    return boost::is_any_of("\n\r");
}

void ReadTextLines(const char* name, std::vector<std::string>& lines)
{
    Storage::CMainStorage* storage = Storage::GetMainStorage();
    Storage::IStorageFile* file = storage->Open(name);
    uint32_t size = file ? file->GetSize() : 0;
    if (size > 0)
    {
        std::string text(size, '\0');
        text.resize(file->Read(&text[0], size));
        boost::split(lines, text, LineBreakSet(), boost::token_compress_on);
        storage->Close(file);
        return;
    }
    LogPrintf(g_Log, "Error: Failed to open strings file name \"%s\".\n", name);
    if (file)
        storage->Close(file);
}
