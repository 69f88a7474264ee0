// Loading benchmark (run by hand, not by ctest): how long a scene pack takes
// to load, and where the time goes.
//   SceneLoadBenchmark [object count] [vertices per object]
// Without a device, a generated pack of at least 20 MB: a bare protobuf parse
// of its bytes against a whole Scene::Load. With the program's test device,
// the same pack and a small pack of every record kind: the bare parse, each
// phase of a load timed from outside on the same records, and the whole
// Scene::Load, first run and best run. Every whole load is timed twice: from
// the file on disk and from its bytes in memory, as the player's resources
// serve its packs.
#include "Engine/Effects/Material.h"
#include "Engine/Graphics/DeviceManager.h"
#include "Engine/Graphics/MapKinds.h"
#include "Engine/Scene/Camera.h"
#include "Engine/Scene/GeomObject.h"
#include "Engine/Scene/Light.h"
#include "Engine/Scene/Mesh.h"
#include "Engine/Scene/Scene.h"
#include "Engine/Scene/ScenePackCheck.h"
#include "ScenePackWriter/ScenePackWriter.h"
#include "Engine/Storage/DiskStorage.h"
#include "Engine/Storage/MainStorage.h"
#include "Engine/Storage/MemoryFile.h"
#include "Scene/StorageFileInputStream.h"

#include "support/D3DTestDevice.h"
#include "support/DdsWriter.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Reads the performance counter in seconds. The zero point has no meaning here, so only
// differences between two readings are of use.
double Seconds()
{
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    // Both sides become double before the division, as an integer division would drop the
    // fractions of a second.
    return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// Gives back the duration alone, so the work hands out its results through captured variables.
// Whatever should not count, such as building or destroying a scene, must stay outside the
// callable.
double Time(const std::function<void()>& work)
{
    const double start = Seconds();
    work();
    return Seconds() - start;
}

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// string.
std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

const ScenePack::ColorValue kWhite = {1, 1, 1, 1}, kBlack = {0, 0, 0, 1};

// --- Packs ----------------------------------------------------------------------

// A grid of objects, each one mesh of a strip of quads; a few materials,
// lights and a camera so every record kind but images is present.
bool WriteGeneratedPack(const std::string& path, int objects, int vertices)
{
    using namespace ScenePack;
    CScenePackWriter w;
    // Objects below pick their material with o % 8, so this count and that divisor must change
    // together.
    for (int m = 0; m < 8; ++m)
        w.AddMaterial("Material" + std::to_string(m), kWhite, kWhite, kBlack, kBlack, 10.0f, false);
    for (int l = 0; l < 4; ++l)
        w.AddLight("Light" + std::to_string(l), "", ScenePack::Light::POINT, kWhite, kWhite, kBlack,
                   TranslationMatrix(static_cast<float>(l) * 10.0f, 0, 50));
    w.AddCamera("Camera", "", TranslationMatrix(0, -100, 20), IdentityMatrix());

    std::vector<uint16_t> indices;
    // Each step joins two neighbouring vertex pairs into a quad. With 1000 vertices v runs from 0
    // to 996, which makes 499 quads and 2994 indices; with 5 vertices there is one quad and the
    // last vertex goes unused.
    for (int v = 0; v + 3 < vertices; v += 2)
    {
        // The casts lose nothing, because main allows at most 65535 vertices per object.
        const uint16_t a = static_cast<uint16_t>(v);
        // Two triangles with the same winding: the first quad gives 0, 1, 2 and 1, 3, 2.
        indices.insert(indices.end(), {a, static_cast<uint16_t>(a + 1), static_cast<uint16_t>(a + 2),
                                       static_cast<uint16_t>(a + 1), static_cast<uint16_t>(a + 3),
                                       static_cast<uint16_t>(a + 2)});
    }
    for (int o = 0; o < objects; ++o)
    {
        const std::string name = "Object" + std::to_string(o);
        // Every tenth object has no parent and the nine after it hang below it: Object17 names
        // Object10. The linking phase thus has a real hierarchy to resolve.
        ScenePack::GeomObject& object = w.AddGeomObject(name, o % 10 == 0 ? "" : "Object" + std::to_string(o - o % 10),
                                             TranslationMatrix(static_cast<float>(o % 40) * 5.0f,
                                                               static_cast<float>(o / 40) * 5.0f, 0));
        // Position, normal and one texture coordinate pair make 12 + 12 + 8 = 32 bytes per vertex.
        CVertexWriter strip(kFvfXyz | kFvfNormal | (1 << kFvfTexCountShift));
        for (int v = 0; v < vertices; ++v)
        {
            // Even vertices lie on the lower edge and odd ones on the upper: vertex 5 is at column
            // 2, y = 1. The indices above rely on this pairing.
            const float x = static_cast<float>(v / 2), y = static_cast<float>(v % 2);
            strip.Float3(x * 0.01f, y, 0).Float3(0, 0, 1).Float2(x * 0.01f, y);
        }
        w.AddMesh(w.AddMeshFrame(object, 0), "Material" + std::to_string(o % 8), strip, indices);
    }
    return w.WriteFile(path);
}

// The pack writer takes image bytes as a string, while the test images come as a vector.
std::string Bytes(const std::vector<uint8_t>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// A few kilobytes holding every record kind: DDS images, materials with
// diffuse, alpha and light maps, a small hierarchy of meshes (one of them
// with key frames and two texture sets), the three light types, a camera and
// the environment's ambient colour.
bool WriteSmallPack(const std::string& path)
{
    using namespace ScenePack;
    using TestImages::DdsFormat;
    CScenePackWriter w;
    w.AddTextureImage("wood.dds", Bytes(TestImages::MakeDds(DdsFormat::Dxt1, 32, 32, 6, {0xFF8B5A2B, 0xFF6B4A1B})));
    w.AddTextureImage("glass.dds", Bytes(TestImages::MakeDds(DdsFormat::A8R8G8B8, 8, 8, 1, {0x8080C0FF})));
    w.AddTextureImage("shade.dds", Bytes(TestImages::MakeDds(DdsFormat::Dxt5, 16, 16, 1, {0xFFC0C0C0})));

    ScenePack::Material& wood = w.AddMaterial("Wood", kWhite, kWhite, kBlack, kBlack, 10.0f, false);
    w.AddTextureMap(wood, "Diffuse", 0, 0, {"wood.dds"});
    w.AddTextureMap(wood, "Light", 1, 0, {"shade.dds"});
    ScenePack::Material& glass = w.AddMaterial("Glass", kWhite, kWhite, kBlack, kBlack, 0.0f, true);
    // The glass uses the wood's image again, so the texture phase also asks for an image that
    // another material has already loaded.
    w.AddTextureMap(glass, "Diffuse", 0, 0, {"wood.dds"});
    w.AddTextureMap(glass, "Alpha", 0, 0, {"glass.dds"});

    // textureSets goes into the vertex format and also drives the loop that writes the
    // coordinates. The two must agree, or the vertices would not have the size their format
    // states: two sets make 12 + 12 + 16 = 40 bytes.
    const auto quad = [&](ScenePack::GeomObject& object, const std::string& material, int textureSets) {
        CVertexWriter vertices(kFvfXyz | kFvfNormal | (textureSets << kFvfTexCountShift));
        const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        for (const auto& c : corners)
        {
            vertices.Float3(c[0], c[1], 0).Float3(0, 0, 1);
            for (int set = 0; set < textureSets; ++set)
                vertices.Float2(c[0] > 0 ? 1.0f : 0.0f, c[1] > 0 ? 1.0f : 0.0f);
        }
        // The two triangles share the diagonal from corner 0 to corner 2.
        w.AddMesh(w.AddMeshFrame(object, 0), material, vertices, {0, 1, 2, 0, 2, 3});
    };
    quad(w.AddGeomObject("Floor", "", IdentityMatrix()), "Wood", 2);
    ScenePack::GeomObject& table = w.AddGeomObject("Table", "Floor", TranslationMatrix(0, 0, 1));
    CScenePackWriter::AddMatrixFrame(*table.mutable_object(), 33, TranslationMatrix(0, 0, 2));
    CScenePackWriter::AddMatrixFrame(*table.mutable_object(), 66, TranslationMatrix(0, 0, 3));
    quad(table, "Wood", 2);
    quad(w.AddGeomObject("Window", "Floor", TranslationMatrix(2, 0, 1)), "Glass", 1);

    ScenePack::Light& lamp =
        w.AddLight("Lamp", "Table", ScenePack::Light::POINT, kWhite, kWhite, kBlack, TranslationMatrix(0, 0, 2));
    lamp.set_range(50);
    lamp.add_excludedobject("Window");
    w.AddLight("Spot", "", ScenePack::Light::SPOT, kWhite, kWhite, kBlack, TranslationMatrix(0, -5, 5));
    w.AddLight("Sun", "", ScenePack::Light::DIRECTIONAL, kWhite, kWhite, kBlack, IdentityMatrix());
    w.AddCamera("Camera", "", TranslationMatrix(0, -10, 2), IdentityMatrix());
    w.SetAmbient({0.2f, 0.2f, 0.2f, 1}, {"Window"});
    return w.WriteFile(path);
}

// The player's packs come from its resources, whose bytes are mapped in
// memory: this storage serves one name over bytes held by the benchmark.
class CBytesStorage : public Storage::IStorage
{
public:
    explicit CBytesStorage(const std::string& name) : m_Name(name) {}
    // Keeps the pointer and not the bytes, so the string must outlive its use here. Calling it
    // again puts another pack behind the same name, and until the first call Open finds nothing.
    void Serve(const std::string* bytes) { m_Bytes = bytes; }
    Storage::IStorageFile* Open(const char* name) override
    {
        // Null for other names leaves the packs on disk to the disk storage.
        if (name == nullptr || m_Name != name || m_Bytes == nullptr)
            return nullptr;
        // Every Open makes a new file object, which Close deletes. The size is narrowed to 32
        // bits, so a pack has to stay below 4 GB.
        return new Storage::CMemoryFile(m_Bytes->data(), static_cast<uint32_t>(m_Bytes->size()));
    }
    void Close(Storage::IStorageFile* file) override { delete file; }
    // Nothing is listed, as the benchmark opens its pack by name.
    bool List(const char*, std::vector<std::string>*) override { return false; }

private:
    std::string m_Name;
    const std::string* m_Bytes = nullptr;
};

// Unlike the names of the two packs written to disk, so a load of this name cannot be served from
// one of those files.
const char* const kMemoryFile = "SceneLoadBenchmarkInMemory.sss";

// --- Without a device -----------------------------------------------------------

class CNoProgress : public Scene::CLoadingProgressHandler
{
public:
    // A bare increment, so that reporting progress adds next to nothing to the timed load.
    void OnLoadingProgress(uint32_t, uint32_t) override { ++m_Calls; }
    uint32_t m_Calls = 0;
};

// Best of three runs each, so the first run's page-cache and heap warm-up
// does not count against either side.
bool RunWithoutDevice(const std::string& file, const std::string& bytes)
{
    // Larger than any real duration, so the first run replaces it.
    double parseTime = 1e30, loadTime = 1e30;
    for (int run = 0; run < 3; ++run)
    {
        // A new message in each run, so no parse profits from memory an earlier one allocated. It
        // is built and destroyed outside the clock.
        ScenePack::Scene pack;
        bool parsed = false;
        parseTime = std::min(parseTime, Time([&] { parsed = pack.ParseFromString(bytes); }));
        if (!parsed)
        {
            std::printf("bare parse failed\n");
            return false;
        }
    }
    size_t loadedObjects = 0;
    double memoryTime = 1e30;
    for (int run = 0; run < 3; ++run)
    {
        // The scene is made before the clock starts, so the time covers Load alone.
        std::unique_ptr<Scene> scene(new Scene(nullptr));
        CNoProgress progress;
        loadTime = std::min(loadTime, Time([&] { scene->Load(file, &progress); }));
        loadedObjects = scene->GetObjects().size();
        // The load from memory gets a scene of its own and does not meet the objects of the first.
        // Deleting the old scene falls between the two timings.
        scene.reset(new Scene(nullptr));
        memoryTime = std::min(memoryTime, Time([&] { scene->Load(kMemoryFile, &progress); }));
    }
    std::printf("without a device\n");
    std::printf("  objects registered: %u\n", static_cast<unsigned>(loadedObjects));
    std::printf("  bare protobuf parse: %9.3f ms\n", parseTime * 1000.0);
    std::printf("  Scene::Load:         %9.3f ms\n", loadTime * 1000.0);
    std::printf("  ratio load / parse:  %9.2f\n", loadTime / parseTime);
    std::printf("  Scene::Load of the bytes in memory (as from resources): %9.3f ms\n", memoryTime * 1000.0);
    std::printf("  ratio in-memory load / parse:  %9.2f\n", memoryTime / parseTime);
    return true;
}

// --- With the device: the phases of a load ------------------------------------------

enum EPhase
{
    // These values index both kPhaseNames and PhaseTimes, so a phase inserted here needs its name
    // at the same place in that table.
    PhaseBareParse,
    PhaseParse,
    PhaseRead,
    PhaseChecks,
    PhaseMaterials,
    PhaseTextures,
    PhaseLights,
    PhaseCameras,
    PhaseObjects,
    PhaseMeshes,
    PhaseLinking,
    PhaseBuffers,
    PhaseLoad,
    PhaseLoadBuffers,
    PhaseLoadMemory,
    // Must stay last: it sizes the name table and each run's vector of times.
    PhaseCount
};

// Indented names are shares of a phase above them and must not be added to it again. If the table
// had fewer names than the enum, its tail would be null pointers handed to printf.
const char* const kPhaseNames[PhaseCount] = {
    "bare protobuf parse",
    "parse (ParseSceneFile: stream, record checks)",
    "  of which the stream's reads of the file",
    "  of which record checks",
    "records: materials",
    "textures (maps through the scene's cache)",
    "records: lights",
    "records: cameras",
    "records: geometry objects with their meshes",
    "  of which meshes and system-memory buffers",
    "linking (parents, registry, tree update)",
    "device buffers at first use",
    "Scene::Load",
    "device buffers at first use after Scene::Load",
    "Scene::Load of the bytes in memory",
};

// Seconds, indexed by EPhase; they become milliseconds when printed.
typedef std::vector<double> PhaseTimes;

// The map kind that a material loads for a map record of this type.
std::unique_ptr<Map> MapFor(const std::string& typeName)
{
    if (typeName == "Alpha")
        return std::unique_ptr<Map>(new AlphaMap);
    if (typeName == "Light")
        return std::unique_ptr<Map>(new LightMap);
    // Any type other than the two above is loaded as a diffuse map. The small pack uses just
    // Diffuse, Alpha and Light, and the generated pack has no maps.
    return std::unique_ptr<Map>(new DiffuseMap);
}

// The whole file through the main storage and the pack stream, one byte of
// every 4 KiB page touched, as the parser's reads would.
void ReadThroughStorage(const std::string& file)
{
    Storage::CMainStorage* storage = Storage::GetMainStorage();
    Storage::IStorageFile* opened = storage->Open(file.c_str());
    // A file that cannot be opened is passed over silently, and the phase then shows a time near
    // zero.
    if (opened == nullptr)
        return;
    {
        // The inner block destroys the stream before the file it reads from is closed.
        StorageFileInputStream stream(opened);
        const void* data = nullptr;
        int size = 0;
        // volatile keeps the compiler from dropping reads whose sum nobody uses.
        volatile uint8_t sum = 0;
        while (stream.Next(&data, &size))
        {
            // One byte brings in its whole page, so a chunk of 10000 bytes is read at 0, 4096 and
            // 8192.
            for (int i = 0; i < size; i += 4096)
                sum = static_cast<uint8_t>(sum + static_cast<const uint8_t*>(data)[i]);
        }
    }
    storage->Close(opened);
}

// The device buffers of every registered geometry object's meshes, as the
// first frame creates and fills them.
void TouchDeviceBuffers(Scene& scene)
{
    for (auto& entry : scene.GetObjects())
    {
        // The registry also holds lights and cameras, and this check is what makes the cast below
        // valid.
        if (entry.second->GetType() != Object::TypeGeomObject)
            continue;
        GeomObject* object = static_cast<GeomObject*>(entry.second);
        for (unsigned i = 0; i < object->GetNumMeshes(); ++i)
        {
            Mesh* mesh = object->GetMesh(i);
            // A mesh may lack either buffer. GetBuffer is called for its effect of creating and
            // filling the device buffer, so its result is ignored.
            if (mesh->GetManagedVertexBuffer())
                mesh->GetManagedVertexBuffer()->GetBuffer();
            if (mesh->GetManagedIndexBuffer())
                mesh->GetManagedIndexBuffer()->GetBuffer();
        }
    }
}

// One run of every phase on fresh scenes. The phases after parsing run on
// records parsed outside the clock, in the order Load builds them; the
// textures, which a material's maps load, come right after the materials.
PhaseTimes MeasurePhases(IDirect3DDevice9* device, const std::string& file, const std::string& memoryFile,
                         const std::string& bytes)
{
    // Starts at zero so that the phases can be filled in by index, in whatever order they are run.
    PhaseTimes t(PhaseCount, 0.0);
    {
        // The block frees this message before the next phase is timed.
        ScenePack::Scene bare;
        t[PhaseBareParse] = Time([&] { bare.ParseFromString(bytes); });
    }

    // Even in the first run main has already written this file and read it back, so the figure is
    // not that of a cold disk.
    t[PhaseRead] = Time([&] { ReadThroughStorage(file); });
    // The records the later phases build from. The pack has to outlive them, because the image map
    // below points into it.
    ScenePack::Scene pack;
    pack.ParseFromString(bytes);
    // This removes records from the pack itself, so the phases below see just those that passed,
    // as in a real load.
    t[PhaseChecks] = Time([&] { ScenePack::RemoveInvalidRecords(pack, file.c_str()); });
    {
        Scene scene(device);
        // Timed for its own sake: the records used below still come from pack.
        t[PhaseParse] = Time([&] { scene.ParseSceneFile(file); });

        // Looks up embedded images by name. The values point into pack, which must not change
        // while they are in use; of two images with one name the later wins.
        TextureImageMap images;
        for (const ScenePack::TextureImage& image : pack.textureimage())
            images[image.name()] = &image;

        // Materials enter the scene before any object is built, because the meshes refer to them
        // by name.
        t[PhaseMaterials] = Time([&] {
            for (const ScenePack::Material& record : pack.material())
                scene.SetMaterial(record.name(), new Material(record, images, &scene));
        });

        // Declared outside the timed work, so freeing the maps is not counted. They are destroyed
        // before the scene whose texture cache they loaded through.
        std::vector<std::unique_ptr<Map>> maps;
        t[PhaseTextures] = Time([&] {
            for (const ScenePack::Material& record : pack.material())
            {
                for (const ScenePack::TextureMap& map : record.texturemap())
                {
                    // The trailing underscore comes from protobuf, which adds it to field names
                    // that are C++ keywords.
                    maps.push_back(MapFor(map.typename_()));
                    maps.back()->Load(map, images, &scene, nullptr);
                }
            }
        });

        // Objects wait here by name until linking, so a child finds its parent whatever the order
        // of the records.
        std::map<std::string, Object*> objects;
        t[PhaseLights] = Time([&] {
            for (const ScenePack::Light& record : pack.light())
                objects.emplace(record.object().name(), new Light(record));
        });
        t[PhaseCameras] = Time([&] {
            for (const ScenePack::Camera& record : pack.camera())
                objects.emplace(record.object().name(), new Camera(record));
        });
        // The constructor builds the object's meshes too, so this time includes theirs.
        t[PhaseObjects] = Time([&] {
            for (const ScenePack::GeomObject& record : pack.geomobject())
                objects.emplace(record.object().name(), new GeomObject(record, &scene));
        });

        std::vector<std::unique_ptr<Mesh>> meshes;
        // Builds the meshes of each object's first frame a second time, on their own, to show
        // their share of the phase above.
        t[PhaseMeshes] = Time([&] {
            for (const ScenePack::GeomObject& record : pack.geomobject())
            {
                if (record.meshframe_size() == 0)
                    continue;
                const ScenePack::MeshFrame& frame = record.meshframe(0);
                for (int i = 0; i < frame.mesh_size(); ++i)
                    meshes.emplace_back(new Mesh(frame.mesh(i), &scene, nullptr, static_cast<unsigned>(i),
                                                 record.meshframe_size() == 1));
            }
        });
        // These copies belong to no object, so they are freed here, outside the clock and before
        // the scene's own meshes create device buffers.
        meshes.clear();

        t[PhaseLinking] = Time([&] {
            for (auto& item : objects)
            {
                // The pack's own objects are searched first, then the scene; an object whose
                // parent is in neither goes below the root. Object17 finds Object10 in the first
                // search.
                auto local = objects.find(item.second->GetParentName());
                Object* parent = local != objects.end() ? local->second : scene.GetObject(item.second->GetParentName());
                (parent != nullptr ? parent : scene.GetRoot())->AddChild(item.second);
                scene.AddObject(item.second);
            }
            // A single update after all parents are set, since a world matrix depends on the whole
            // chain above it.
            scene.GetRoot()->Update();
        });
        // Must follow linking: TouchDeviceBuffers walks the scene's registry, which holds these
        // objects only after AddObject.
        t[PhaseBuffers] = Time([&] { TouchDeviceBuffers(scene); });
    }

    // The scene of the separate phases ended with its block, so this load shares no objects with
    // it.
    Scene loaded(device);
    t[PhaseLoad] = Time([&] { loaded.Load(file); });
    // Kept apart from the load, as the buffers are made at first use and not by Load.
    t[PhaseLoadBuffers] = Time([&] { TouchDeviceBuffers(loaded); });
    // A third scene, so this load starts as empty as the one from disk, although the loaded one is
    // still alive.
    Scene fromMemory(device);
    t[PhaseLoadMemory] = Time([&] { fromMemory.Load(memoryFile); });
    return t;
}

void RunWithDevice(IDirect3DDevice9* device, const std::string& title, const std::string& file,
                   const std::string& memoryFile, const std::string& bytes, int runs)
{
    // first keeps run 0 with its one-time costs. best takes the minimum of each phase by itself,
    // so its entries may come from different runs.
    PhaseTimes first, best(PhaseCount, 1e30);
    for (int run = 0; run < runs; ++run)
    {
        const PhaseTimes t = MeasurePhases(device, file, memoryFile, bytes);
        if (run == 0)
            first = t;
        for (int p = 0; p < PhaseCount; ++p)
            best[p] = std::min(best[p], t[p]);
    }
    std::printf("with the device: %s, %.1f KB, best of %d runs\n", title.c_str(), bytes.size() / 1024.0, runs);
    std::printf("  %-48s %11s %11s\n", "phase", "first (ms)", "best (ms)");
    for (int p = 0; p < PhaseCount; ++p)
        std::printf("  %-48s %11.3f %11.3f\n", kPhaseNames[p], first[p] * 1000.0, best[p] * 1000.0);
    // Left out are the shares already inside another phase, the bare parse, and the textures and
    // device buffers, which are reported separately. As a sum of minima it need not match any
    // single run.
    double sum = 0;
    for (int p : {PhaseParse, PhaseMaterials, PhaseLights, PhaseCameras, PhaseObjects, PhaseLinking})
        sum += best[p];
    std::printf("  %-48s %11s %11.3f\n", "sum of the phases Scene::Load runs", "", sum * 1000.0);
    // The best column divides the two minima, which may stem from different runs.
    std::printf("  %-48s %11.2f %11.2f\n", "ratio Scene::Load / bare parse", first[PhaseLoad] / first[PhaseBareParse],
                best[PhaseLoad] / best[PhaseBareParse]);
    std::printf("  %-48s %11.2f %11.2f\n", "ratio in-memory Scene::Load / bare parse",
                first[PhaseLoadMemory] / first[PhaseBareParse], best[PhaseLoadMemory] / best[PhaseBareParse]);
    std::printf("  (materials here are the tests' stand-ins, which load no textures: Scene::Load\n"
                "   does not include the texture phase, which a material's maps add to it)\n");
}
} // namespace

// Returns 0 when everything ran, 1 when a pack could not be written or parsed or there was no
// device, and 2 for bad arguments.
int main(int argc, char** argv)
{
    // The default 800 objects of 1000 vertices hold 25.6 MB of vertices at 32 bytes each. atoi
    // turns text that is not a number into 0, which the check below rejects.
    const int objects = argc > 1 ? std::atoi(argv[1]) : 800;
    const int vertices = argc > 2 ? std::atoi(argv[2]) : 1000;
    // Four vertices make the smallest quad, and 65535 keeps every index within 16 bits.
    if (objects <= 0 || vertices < 4 || vertices > 65535)
    {
        std::printf("usage: SceneLoadBenchmark [objects > 0] [vertices 4..65535]\n");
        return 2;
    }
    char folder[MAX_PATH];
    // The path comes back with a trailing backslash, so file names are appended directly.
    GetTempPathA(MAX_PATH, folder);
    const std::string generatedFile = "SceneLoadBenchmark.sss", smallFile = "SceneLoadBenchmarkSmall.sss";
    const std::string generatedPath = std::string(folder) + generatedFile, smallPath = std::string(folder) + smallFile;
    if (!WriteGeneratedPack(generatedPath, objects, vertices) || !WriteSmallPack(smallPath))
    {
        std::printf("could not write the packs into %s\n", folder);
        return 1;
    }
    // Read back from disk, so the parse and the load from memory work on exactly the bytes the
    // file load sees.
    const std::string generated = ReadBytes(generatedPath), small = ReadBytes(smallPath);
    std::printf("generated pack: %s, %.1f MB, %d objects of %d vertices\n", generatedPath.c_str(),
                generated.size() / 1048576.0, objects, vertices);
    std::printf("small pack: %s, %.1f KB\n\n", smallPath.c_str(), small.size() / 1024.0);

    Storage::CDiskStorage disk;
    disk.SetRoot(folder);
    // Both storages are local variables, so they have to be removed from the main storage before
    // main returns.
    Storage::GetMainStorage()->AddStorage(&disk, false);
    CBytesStorage memory(kMemoryFile);
    Storage::GetMainStorage()->AddStorage(&memory, false);
    int result = 0;

    std::string error;
    IDirect3DDevice9* device = D3DTest::Device(&error);
    if (device == nullptr)
    {
        std::printf("no Direct3D 9 device (%s): the device-backed cases are skipped\n\n", error.c_str());
        // The exit code reports the missing device, but the part that needs none still runs below.
        result = 1;
    }
    else
    {
        // The small pack first, so that its first run pays what a program's
        // first load pays.
        CDeviceManager::Instance()->SetDevice(device);
        // The bytes served must belong to the pack named in the next call, or the file and memory
        // figures would compare different packs.
        memory.Serve(&small);
        // The small pack loads quickly, so it can afford 20 runs for a steadier minimum, against 3
        // for the large one.
        RunWithDevice(device, "small pack of every record kind", smallFile, kMemoryFile, small, 20);
        std::printf("\n");
        memory.Serve(&generated);
        RunWithDevice(device, "generated pack", generatedFile, kMemoryFile, generated, 3);
        std::printf("\n");
        // Unset before the device-free part, so that its scenes do not reach this device through
        // the manager.
        CDeviceManager::Instance()->SetDevice(nullptr);
    }
    // Needed even though the branch above may have served it already: without a device nothing has
    // been served yet.
    memory.Serve(&generated);
    if (!RunWithoutDevice(generatedFile, generated))
        result = 1;
    // By now every scene has been destroyed, as they live inside the functions called above.
    D3DTest::ReleaseAll();

    Storage::GetMainStorage()->RemoveStorage(&memory);
    Storage::GetMainStorage()->RemoveStorage(&disk);
    DeleteFileA(generatedPath.c_str());
    DeleteFileA(smallPath.c_str());
    return result;
}
