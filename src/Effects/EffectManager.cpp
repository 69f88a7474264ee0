// The effect library: lists the effect files of a storage, knows their
// headers, loads an effect on first demand, caches compiled meta effects and
// tells its observers of effects reloaded from disk.
#include "Engine/Effects/Effect.h"
#include "Engine/Effects/EffectLuaState.h"
#include "Engine/Effects/EffectXmlReader.h"

#include "Engine/Storage/DiskStorage.h"
#include "Engine/Storage/MainStorage.h"
#include "Engine/Storage/Storage.h"
#include "Engine/Utils/Log.h"
#include "Engine/Utils/NamePattern.h"

#include <pugixml.hpp>

#include <windows.h>

#include <cstring>
#include <utility>

namespace
{
// Trivially destructible, so it stays usable while the process exits.
EffectManager* g_Instance = nullptr;

// Frees a library still alive at exit. Made on the first creation, after the
// storage handed to it, so it runs before that storage goes away.
struct CReleaseAtExit
{
    ~CReleaseAtExit() { EffectManager::DeleteInstance(); }
};

// The modification time of a name taken relative to the working folder;
// false when the file system has no status for it.
bool ReadWorkingFolderTime(const std::string& name, int64_t& time)
{
    WIN32_FILE_ATTRIBUTE_DATA info;
    if (!GetFileAttributesExA(name.c_str(), GetFileExInfoStandard, &info))
    {
        time = 0;
        return false;
    }
    Storage::CDiskStorage workingFolder;
    time = workingFolder.GetModifiedTime(name.c_str());
    return true;
}

// Element names of effect files match without regard to case.
pugi::xml_node FindChild(const pugi::xml_node& parent, const char* name)
{
    for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling())
    {
        if (child.type() == pugi::node_element && _stricmp(child.name(), name) == 0)
            return child;
    }
    return pugi::xml_node();
}

void LogReaderMessages(const EffectXmlReader& reader, const std::string& fileName)
{
    LogEffectParseError(reader, fileName);
    const std::vector<std::string> messages = reader.GetMessages();
    if (messages.empty())
        return;
    LogPrintf(g_Log, "Messages on load effect file %s:\n", fileName.c_str());
    for (const std::string& message : messages)
        LogPrintf(g_Log, "%s\n", message.c_str());
}
} // namespace

// --- Observers ----------------------------------------------------------------------

EffectUpdateObserver::EffectUpdateObserver()
{
    EffectManager::Instance(Storage::GetMainStorage())->AddObserver(this);
}

// Asking for the library here creates it again when it was deleted before.
EffectUpdateObserver::~EffectUpdateObserver()
{
    EffectManager::Instance(Storage::GetMainStorage())->RemoveObserver(this);
}

void EffectUpdateManager::AddObserver(EffectUpdateObserver* observer)
{
    m_Observers.push_back(observer);
}

void EffectUpdateManager::RemoveObserver(EffectUpdateObserver* observer)
{
    for (auto it = m_Observers.begin(); it != m_Observers.end();)
        it = *it == observer ? m_Observers.erase(it) : it + 1;
}

void EffectUpdateManager::NotifyObservers(const EffectWeakPtr& effect)
{
    // A copy, so an observer that leaves the list while it is told does not
    // make the walk skip the next one.
    const std::vector<EffectUpdateObserver*> observers = m_Observers;
    for (EffectUpdateObserver* observer : observers)
        observer->OnEffectUpdate(effect);
}

// --- File entries -------------------------------------------------------------------

EffectFileEntry::EffectFileEntry(Storage::IStorage* storage, CEffectLuaState* luaState, const std::string& fileName)
    : m_Storage(storage), m_LuaState(luaState), m_FileName(fileName)
{
}

EffectFileEntry::~EffectFileEntry()
{
    if (m_File != nullptr)
        m_Storage->Close(m_File);
}

EffectFileEntry::EffectFileEntry(EffectFileEntry&& other) noexcept
    : m_Storage(other.m_Storage),
      m_File(other.m_File),
      m_LuaState(other.m_LuaState),
      m_FileName(std::move(other.m_FileName)),
      m_EffectName(std::move(other.m_EffectName)),
      m_ConditionTextures(std::move(other.m_ConditionTextures)),
      m_Effect(std::move(other.m_Effect)),
      m_Header(std::move(other.m_Header)),
      m_ModificationTime(other.m_ModificationTime),
      m_OnDisk(other.m_OnDisk)
{
    other.m_File = nullptr;
}

EffectFileEntry& EffectFileEntry::operator=(EffectFileEntry&& other) noexcept
{
    if (this == &other)
        return *this;
    if (m_File != nullptr)
        m_Storage->Close(m_File);
    m_Storage = other.m_Storage;
    m_File = other.m_File;
    other.m_File = nullptr;
    m_LuaState = other.m_LuaState;
    m_FileName = std::move(other.m_FileName);
    m_EffectName = std::move(other.m_EffectName);
    m_ConditionTextures = std::move(other.m_ConditionTextures);
    m_Effect = std::move(other.m_Effect);
    m_Header = std::move(other.m_Header);
    m_ModificationTime = other.m_ModificationTime;
    m_OnDisk = other.m_OnDisk;
    return *this;
}

bool EffectFileEntry::ReadHeader()
{
    if (m_File != nullptr)
    {
        m_Storage->Close(m_File);
        m_File = nullptr;
    }
    m_File = m_Storage->Open(m_FileName.c_str());

    // What the parser built before an error is used as it is.
    auto document = std::make_shared<pugi::xml_document>();
    if (m_File != nullptr)
    {
        const uint32_t size = m_File->GetSize();
        const void* data = m_File->GetData(size);
        if (data != nullptr)
            document->load_buffer(data, size);
    }
    m_Header = document;

    const pugi::xml_node root = document->document_element();
    m_EffectName = FindChild(root, "Name").child_value();
    m_ConditionTextures.clear();
    const pugi::xml_node condition = FindChild(root, "Condition");
    for (pugi::xml_node child = condition.first_child(); child; child = child.next_sibling())
    {
        if (child.type() == pugi::node_element && _stricmp(child.name(), "Texture") == 0)
            m_ConditionTextures.push_back(child.child_value());
    }

    m_Effect.reset();
    return m_File != nullptr;
}

void EffectFileEntry::ReadDiskStatus()
{
    m_OnDisk = ReadWorkingFolderTime(m_FileName, m_ModificationTime);
}

EffectWeakPtr EffectFileEntry::GetEffect()
{
    if (m_Effect)
        return m_Effect;
    m_Effect = std::make_shared<Effect>();
    m_Effect->BindLuaState(m_LuaState);
    m_Effect->SetFileName(m_FileName);
    if (m_File == nullptr)
        return m_Effect;

    const uint32_t size = m_File->GetSize();
    const char* data = static_cast<const char*>(m_File->GetData(size));
    if (data == nullptr)
        return m_Effect;
    // A meta effect keeps only its name and condition until a material
    // compiles it with its own values.
    if (!m_Effect->SetSource(data, size))
    {
        EffectXmlReader reader;
        reader.LoadFromMemory(data, size, m_Effect.get());
        LogReaderMessages(reader, m_FileName);
    }
    return m_Effect;
}

bool EffectFileEntry::HasChanged()
{
    if (!m_OnDisk)
        return false;
    int64_t time = 0;
    ReadWorkingFolderTime(m_FileName, time);
    const bool changed = time != m_ModificationTime;
    m_ModificationTime = time;
    return changed;
}

bool EffectFileEntry::MatchesMaps(const std::vector<std::string>& mapNames) const
{
    if (mapNames.size() != m_ConditionTextures.size())
        return false;
    for (const std::string& map : mapNames)
    {
        bool found = false;
        for (const std::string& texture : m_ConditionTextures)
            found = found || texture == map;
        if (!found)
            return false;
    }
    return true;
}

// --- The library ------------------------------------------------------------------------

EffectManager* EffectManager::Instance(Storage::IStorage* storage)
{
    if (g_Instance == nullptr)
    {
        static CReleaseAtExit release;
        g_Instance = new EffectManager(storage);
    }
    return g_Instance;
}

void EffectManager::DeleteInstance()
{
    EffectManager* library = g_Instance;
    g_Instance = nullptr;
    delete library;
}

EffectManager::EffectManager(Storage::IStorage* storage) : m_Storage(storage), m_LuaState(new CEffectLuaState)
{
    // Each creation appends the patterns again: the list is the process's.
    CEffectLuaServices* services = CEffectLuaServices::Instance();
    services->SetLibraryStorage(storage);
    services->AppendSearchPattern("?.lua");
    services->AppendSearchPattern("?");
    m_LuaState->SetVariableTableName("Variable");
    m_LuaState->RegisterFunction(CEffectLuaServices::PrintToLog, "PrintToLog");
    m_LuaState->RegisterFunction(CEffectLuaServices::Require, "require");
    m_LuaState->RegisterFunction(CEffectLuaServices::Print, "print");
}

// Cached copies first, then the Lua state, then the entries with their open
// files and effects; observers are not told.
EffectManager::~EffectManager()
{
    m_CompiledEffects.clear();
    m_LuaState.reset();
    m_Entries.clear();
}

// A listed file that does not open is left out: an entry without a file
// would have an empty name and no condition, which a template such as ".*"
// would choose for a material without maps.
void EffectManager::ScanEffectFiles()
{
    CEffectLuaServices::Instance()->ClearReportedFailures();
    std::vector<std::string> names;
    if (m_Storage == nullptr || !m_Storage->List(".*\\.xml", &names))
        return;
    for (const std::string& name : names)
    {
        EffectFileEntry entry(m_Storage, m_LuaState.get(), name);
        entry.ReadDiskStatus();
        if (!entry.ReadHeader())
        {
            LogPrintf(g_Log, "Error: Can't open effect file %s\n", name.c_str());
            continue;
        }
        m_Entries.push_back(std::move(entry));
    }
}

Effect* EffectManager::FindEffect(const std::vector<std::string>& mapNames, const char* nameTemplate)
{
    if (!m_Scanned)
    {
        ScanEffectFiles();
        m_Scanned = true;
    }

    // Both texts are expression text, pasted unescaped, and built anew at
    // every call. One that does not compile fails the whole lookup, so the
    // material reports its failed selection.
    const std::string templateText = nameTemplate != nullptr ? nameTemplate : "";
    std::vector<std::string> texts;
    if (!m_MaterialSetName.empty())
        texts.push_back(m_MaterialSetName + "\\." + templateText);
    texts.push_back(templateText);
    std::vector<CNamePattern> patterns;
    for (const std::string& text : texts)
    {
        patterns.emplace_back(text);
        if (!patterns.back().IsValid())
        {
            LogPrintf(g_Log, "Error: effect name pattern \"%s\" is not a regular expression: %s\n",
                      CNamePattern::Shown(text).c_str(), patterns.back().GetError().c_str());
            return nullptr;
        }
    }

    // A set-name match beats a plain one even when listed later.
    for (const CNamePattern& pattern : patterns)
    {
        for (EffectFileEntry& entry : m_Entries)
        {
            if (entry.IsOpen() && pattern.Matches(entry.GetName()) && entry.MatchesMaps(mapNames))
                return entry.GetEffect().lock().get();
        }
    }
    return nullptr;
}

Effect* EffectManager::FindEffectByName(const char* name)
{
    if (!m_Scanned)
    {
        ScanEffectFiles();
        m_Scanned = true;
    }
    const std::string wanted = name != nullptr ? name : "";
    // The point stands also when no set name is given.
    const std::string inSet = m_MaterialSetName + "." + wanted;
    for (const std::string& effectName : {inSet, wanted})
    {
        for (EffectFileEntry& entry : m_Entries)
        {
            if (entry.IsOpen() && entry.GetName() == effectName)
                return entry.GetEffect().lock().get();
        }
    }
    return nullptr;
}

EffectPtr EffectManager::LoadEffectFile(const char* fileName)
{
    EffectPtr effect = std::make_shared<Effect>();
    Storage::IStorageFile* file = m_Storage->Open(fileName != nullptr ? fileName : "");
    if (file == nullptr)
        return effect;

    const uint32_t size = file->GetSize();
    std::vector<char> text(size + 1, '\0');
    file->Read(text.data(), size);
    effect->BindLuaState(m_LuaState.get());
    effect->SetFileName(fileName);
    bool read = true;
    if (!effect->SetSource(text.data(), size))
    {
        EffectXmlReader reader;
        read = reader.LoadFromMemory(text.data(), size, effect.get());
        LogReaderMessages(reader, fileName);
    }
    m_Storage->Close(file);
    return read ? effect : EffectPtr();
}

// Effects already chosen keep their names; the set name applies from the
// next lookup on.
void EffectManager::SetMaterialSetName(const std::string& name)
{
    if (!m_MaterialSetName.empty())
        LogPrintf(g_Log, "EffectManager::SetMaterialSetName(): Material set name is already set. Loaded materials "
                         "won't be changed.\n");
    m_MaterialSetName = name;
}

// Only files that were on disk when listed are looked at; files added to or
// removed from the storage since are not noticed.
void EffectManager::UpdateEffectFiles()
{
    std::vector<EffectFileEntry*> changed;
    for (EffectFileEntry& entry : m_Entries)
    {
        const std::string nameBefore = entry.GetName();
        if (!entry.HasChanged())
            continue;
        changed.push_back(&entry);
        LogPrintf(g_Log, "Update effect file: %s\n", nameBefore.c_str());
    }
    if (changed.empty())
        return;
    CEffectLuaServices::Instance()->ClearReportedFailures();
    m_CompiledEffects.clear();
    for (EffectFileEntry* entry : changed)
    {
        entry->ReadHeader();
        NotifyObservers(entry->GetEffect());
    }
}

Effect* EffectManager::FindCompiledEffect(const std::string& fileName, const ValueMap& values)
{
    const auto found = m_CompiledEffects.find(std::make_pair(fileName, values));
    return found != m_CompiledEffects.end() ? found->second.get() : nullptr;
}

void EffectManager::AddCompiledEffect(const std::string& fileName, const ValueMap& values, const Effect& effect)
{
    m_CompiledEffects[std::make_pair(fileName, values)].reset(new Effect(effect));
}
