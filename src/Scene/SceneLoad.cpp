// Scene loading: parsing a pack through the storage layer, building its
// materials, lights, objects and cameras, and linking them by parent name.
#include "Engine/Scene/Scene.h"
#include "StorageFileInputStream.h"

#include "Engine/Scene/Camera.h"
#include "Engine/Scene/GeomObject.h"
#include "Engine/Scene/Light.h"
#include "Engine/Utils/Log.h"
#include "Engine/Effects/Material.h"
#include "Engine/Scene/ScenePackCheck.h"
#include "Engine/Storage/DiskStorage.h"
#include "Engine/Storage/MainStorage.h"
#include "Engine/Storage/MemoryFile.h"

#include "Storage/Scene.pb.h"

#include <google/protobuf/io/coded_stream.h>
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

// --- StorageFileInputStream ----------------------------------------------------

StorageFileInputStream::StorageFileInputStream(Storage::IStorageFile* file)
    : m_File(file), m_Remaining(file != nullptr ? file->GetSize() : 0)
{
    // A file already in memory (a resource or a pack entry) is handed out in
    // place: copying tens of megabytes into the buffer costs more than the
    // parse itself.
    if (m_Remaining > 0 && dynamic_cast<Storage::CMemoryFile*>(file) != nullptr)
    {
        m_MemoryStart = file->Tell();
        m_Memory = static_cast<const uint8_t*>(file->GetData(m_Remaining));
        if (m_Memory != nullptr)
            return;
    }
    // Anything else, a file on disk among them, is read through one buffer and
    // never mapped: a read error (a network or removable drive) is then a short
    // read that ends the parse with the failure line, where in a mapped view it
    // would be a fault inside the parser that no handler of the load catches.
    // No read is ever longer than the file, so a small pack does not pay for
    // zero-filling 10 MiB (tens of milliseconds of page faults under Wine).
    const uint32_t size = std::max<uint32_t>(1, std::min(kBufferSize, m_Remaining));
    m_Buffer = static_cast<uint8_t*>(_aligned_malloc(size, 32));
    if (m_Buffer != nullptr)
        std::memset(m_Buffer, 0, size);
    else
        m_Remaining = 0;
}

StorageFileInputStream::~StorageFileInputStream()
{
    _aligned_free(m_Buffer);
}

bool StorageFileInputStream::Next(const void** data, int* size)
{
    if (m_Remaining == 0)
        return false;
    const uint32_t wanted = std::min(kBufferSize, m_Remaining);
    uint32_t read;
    if (m_Memory != nullptr)
    {
        const uint32_t position = m_File->Tell();
        *data = m_Memory + (position - m_MemoryStart);
        m_File->Seek(position + wanted);
        read = wanted;
    }
    else
    {
        // A short read (a failing file) hands out only the bytes really read.
        read = m_File->Read(m_Buffer, wanted);
        if (read == 0)
        {
            m_Remaining = 0;
            return false;
        }
        *data = m_Buffer;
    }
    *size = static_cast<int>(read);
    m_LastSize = read;
    m_ByteCount += read;
    m_Remaining = read < wanted ? 0 : m_Remaining - read;
    return true;
}

void StorageFileInputStream::BackUp(int count)
{
    // Only bytes of the last Next can be given back.
    if (count <= 0)
        return;
    const uint32_t back = std::min(static_cast<uint32_t>(count), m_LastSize);
    m_File->Seek(m_File->Tell() - back);
    m_LastSize -= back;
    m_ByteCount -= back;
    m_Remaining += back;
}

bool StorageFileInputStream::Skip(int count)
{
    if (count < 0)
        return false;
    const uint32_t skip = static_cast<uint32_t>(count);
    if (skip > m_Remaining)
    {
        // Past the end: the stream ends there.
        m_File->Seek(m_File->Tell() + m_Remaining);
        m_ByteCount += m_Remaining;
        m_Remaining = 0;
        return false;
    }
    m_File->Seek(m_File->Tell() + skip);
    m_ByteCount += skip;
    m_Remaining -= skip;
    m_LastSize = 0;
    return true;
}

// --- Parsing --------------------------------------------------------------------

namespace
{
const int kTotalBytesLimit = 671088640; // 640 MiB

uint8_t ColorByte(float value)
{
    if (value >= 1.0f)
        return 255;
    if (value <= 0.0f)
        return 0;
    return static_cast<uint8_t>(value * 255.0f + 0.5f);
}

D3DCOLOR ToD3DColor(const ScenePack::Color& color)
{
    return D3DCOLOR_ARGB(255, ColorByte(color.r()), ColorByte(color.g()), ColorByte(color.b()));
}

uint32_t RecordCount(const ScenePack::Scene& pack)
{
    return static_cast<uint32_t>(pack.textureimage_size() + pack.material_size() + pack.geomobject_size() +
                                 pack.camera_size() + pack.light_size());
}

bool IsDirectory(const std::string& path)
{
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}
} // namespace

uint32_t Scene::ParseSceneFile(const std::string& fileName)
{
    Storage::CMainStorage* storage = Storage::GetMainStorage();
    Storage::IStorageFile* file = storage->Open(fileName.c_str());
    m_RecordTotal = 0;
    if (file == nullptr)
        return 0;

    ScenePack::Scene* pack = new ScenePack::Scene;
    bool parsed = false;
    {
        StorageFileInputStream stream(file);
        google::protobuf::io::CodedInputStream coded(&stream);
        coded.SetTotalBytesLimit(kTotalBytesLimit);
        try
        {
            parsed = pack->ParseFromCodedStream(&coded);
        }
        catch (...)
        {
            parsed = false;
        }
        if (!parsed)
            LogPrintf(g_Log, "FAILED to parse scene file: %s\n", fileName.c_str());
    }
    storage->Close(file);

    // The reader stops without an error at an end-group tag, so bytes that
    // are no pack at all may read as an empty one.
    if (parsed && RecordCount(*pack) == 0)
        LogPrintf(g_Log, "Scene file %s held no records\n", fileName.c_str());

    // Whatever was read is used, but only records that pass their checks.
    ScenePack::RemoveInvalidRecords(*pack, fileName.c_str());
    m_RecordTotal = RecordCount(*pack);

    auto existing = m_ParsedPacks.find(fileName);
    if (existing != m_ParsedPacks.end())
    {
        delete existing->second;
        existing->second = pack;
    }
    else
        m_ParsedPacks.emplace(fileName, pack);
    return m_RecordTotal;
}

// --- Loading --------------------------------------------------------------------

namespace
{
// The objects one Load builds before they are linked and registered.
class CLoadSet
{
public:
    explicit CLoadSet(Scene& scene) : m_Scene(scene) {}

    // Takes a new object into the set. A name met earlier in the same pack
    // replaces the earlier object, which is freed. A name the scene already
    // holds is no reason to drop the object: its pack-mates may hang from it.
    void Take(Object* object)
    {
        const std::string& name = object->GetName();
        auto found = m_Objects.find(name);
        if (found != m_Objects.end())
        {
            LogPrintf(g_Log, "ERROR: object \"%s\" already exists in the scene!\n", name.c_str());
            Free(found->second);
            found->second = object;
        }
        else
            m_Objects.emplace(name, object);
        if (object->GetType() == Object::TypeLight)
            m_Lights.push_back(static_cast<Light*>(object));
        else if (object->GetType() == Object::TypeGeomObject)
            m_Geoms.push_back(static_cast<GeomObject*>(object));
    }

    std::map<std::string, Object*>& Objects() { return m_Objects; }
    const std::vector<Light*>& Lights() const { return m_Lights; }
    const std::vector<GeomObject*>& Geoms() const { return m_Geoms; }

private:
    void Free(Object* object)
    {
        m_Lights.erase(std::remove(m_Lights.begin(), m_Lights.end(), object), m_Lights.end());
        m_Geoms.erase(std::remove(m_Geoms.begin(), m_Geoms.end(), object), m_Geoms.end());
        if (m_Scene.GetCamera() == object)
            m_Scene.SetCamera(nullptr);
        delete object;
    }

    Scene& m_Scene;
    std::map<std::string, Object*> m_Objects;
    std::vector<Light*> m_Lights;    // in load order
    std::vector<GeomObject*> m_Geoms; // in load order
};

// The pack goes once it is built, and each object keeps copies of its
// meshes' bytes: freeing the record's bytes at once lets the next objects'
// copies reuse that memory instead of touching fresh pages.
void ReleaseMeshBytes(ScenePack::GeomObject& record)
{
    for (ScenePack::MeshFrame& frame : *record.mutable_meshframe())
    {
        for (ScenePack::Mesh& mesh : *frame.mutable_mesh())
        {
            std::string().swap(*mesh.mutable_vertices());
            std::string().swap(*mesh.mutable_indices());
        }
    }
}

bool IsAncestorOrSelf(const Object* candidate, const Object* object)
{
    for (const Object* p = object; p != nullptr; p = p->GetParent())
    {
        if (p == candidate)
            return true;
    }
    return false;
}
} // namespace

void Scene::Load(const std::string& fileName, CLoadingProgressHandler* progress)
{
    m_FileName = fileName;
    if (m_TuningName.empty())
        m_TuningName = fileName;

    // The pack's own texture folder joins the main storage for this load.
    std::unique_ptr<Storage::CDiskStorage> textureFolder;
    const std::string folder = fileName.substr(0, fileName.size() >= 4 ? fileName.size() - 4 : 0) + ".textures";
    if (IsDirectory(folder))
    {
        textureFolder.reset(new Storage::CDiskStorage);
        textureFolder->SetRoot(folder);
        Storage::GetMainStorage()->AddStorage(textureFolder.get(), false);
    }

    if (m_ParsedPacks.find(fileName) == m_ParsedPacks.end())
        ParseSceneFile(fileName);
    auto entry = m_ParsedPacks.find(fileName);
    ScenePack::Scene* pack = entry != m_ParsedPacks.end() ? entry->second : nullptr;

    if (pack == nullptr)
        LogPrintf(g_Log, "FAILED to load scene file: %s\n", fileName.c_str());
    else
    {
        BuildPack(*pack, progress);
        m_ParsedPacks.erase(fileName);
        delete pack;
        m_Root->Update();
    }

    if (textureFolder)
        Storage::GetMainStorage()->RemoveStorage(textureFolder.get());
}

void Scene::BuildPack(ScenePack::Scene& pack, CLoadingProgressHandler* progress)
{
    uint32_t index = 0;
    auto step = [&]() {
        if (progress != nullptr)
            progress->OnLoadingProgress(index, m_RecordTotal);
        ++index;
    };

    TextureImageMap images;
    for (const ScenePack::TextureImage& image : pack.textureimage())
    {
        images[image.name()] = &image;
        step();
    }

    for (const ScenePack::Material& record : pack.material())
    {
        CallNameHooks(record.name(), 1);
        Material* material = new Material(record, images, this);
        Material*& slot = m_Materials[material->GetName()];
        // Meshes loaded before may still draw with a replaced material: it
        // lives on until the scene goes.
        if (slot != nullptr && slot != material)
            m_ReplacedMaterials.push_back(slot);
        slot = material;
        CallNameHooks(record.name(), 0);
        step();
    }

    const bool hasAmbient = pack.has_environment() && pack.environment().has_ambient();
    if (hasAmbient)
        m_AmbientColor = ToD3DColor(pack.environment().ambient());

    CLoadSet loaded(*this);
    for (const ScenePack::Light& record : pack.light())
    {
        const std::string& name = record.object().name();
        CallNameHooks(name, 1);
        loaded.Take(new Light(record));
        CallNameHooks(name, 0);
        step();
    }

    for (ScenePack::GeomObject& record : *pack.mutable_geomobject())
    {
        const std::string& name = record.object().name();
        CallNameHooks(name, 1);
        GeomObject* object = new GeomObject(record, this);
        ReleaseMeshBytes(record);
        CallNameHooks(name, 0);
        if (hasAmbient)
        {
            const auto& excluded = pack.environment().ambientexcludedobject();
            if (std::find(excluded.begin(), excluded.end(), name) == excluded.end())
                object->SetAmbientColor(m_AmbientColor);
        }
        loaded.Take(object);
        step();
    }

    for (const ScenePack::Camera& record : pack.camera())
    {
        const std::string& name = record.object().name();
        CallNameHooks(name, 1);
        Camera* camera = new Camera(record);
        CallNameHooks(name, 0);
        loaded.Take(camera);
        if (m_Camera == nullptr)
            m_Camera = camera;
        step();
    }

    // Light exclusions once every object of the pack is settled, so no
    // object holds a light that a later duplicate replaced.
    for (GeomObject* object : loaded.Geoms())
    {
        for (Light* light : loaded.Lights())
        {
            if (light->IsObjectExcluded(object->GetName()))
                object->ExcludeLight(light);
        }
    }

    std::map<std::string, Object*>& objects = loaded.Objects();
    for (auto& item : objects)
    {
        Object* object = item.second;
        Object* parent = nullptr;
        const std::string& parentName = object->GetParentName();
        auto local = objects.find(parentName);
        if (local != objects.end())
            parent = local->second;
        else
            parent = GetObject(parentName);
        if (parent == nullptr)
            parent = m_Root;
        else if (IsAncestorOrSelf(object, parent))
        {
            LogPrintf(g_Log, "ERROR: object \"%s\" would be its own ancestor through parent \"%s\"; placed under %s\n",
                      object->GetName().c_str(), parentName.c_str(), m_Root->GetName().c_str());
            parent = m_Root;
        }
        parent->AddChild(object);
        AddObject(object);
        // A name an earlier load took: AddObject refused the object, but it
        // stays in the tree under its parent, so the scene frees it.
        const auto registered = m_Objects.find(object->GetName());
        if (registered == m_Objects.end() || registered->second != object)
            m_UnregisteredObjects.push_back(object);
    }
}
