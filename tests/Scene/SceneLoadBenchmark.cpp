// Loading benchmark (run by hand, not by ctest): writes a generated pack of
// at least 20 MB, then times a bare protobuf parse of its bytes against a
// whole Scene::Load of the same file, and prints both times and the ratio.
//   SceneLoadBenchmark [object count] [vertices per object]
#include "Engine/Scene/Scene.h"
#include "ScenePackWriter/ScenePackWriter.h"
#include "Engine/Storage/DiskStorage.h"
#include "Engine/Storage/MainStorage.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{
double Seconds()
{
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// A grid of objects, each one mesh of a strip of quads; a few materials,
// lights and a camera so every record kind is present.
bool WritePack(const std::string& path, int objects, int vertices)
{
    using namespace ScenePack;
    CScenePackWriter w;
    const ColorValue white = {1, 1, 1, 1}, black = {0, 0, 0, 1};
    for (int m = 0; m < 8; ++m)
        w.AddMaterial("Material" + std::to_string(m), white, white, black, black, 10.0f, false);
    for (int l = 0; l < 4; ++l)
        w.AddLight("Light" + std::to_string(l), "", ScenePack::Light::POINT, white, white, black,
                   TranslationMatrix(static_cast<float>(l) * 10.0f, 0, 50));
    w.AddCamera("Camera", "", TranslationMatrix(0, -100, 20), IdentityMatrix());

    std::vector<uint16_t> indices;
    for (int v = 0; v + 3 < vertices; v += 2)
    {
        const uint16_t a = static_cast<uint16_t>(v);
        indices.insert(indices.end(), {a, static_cast<uint16_t>(a + 1), static_cast<uint16_t>(a + 2),
                                       static_cast<uint16_t>(a + 1), static_cast<uint16_t>(a + 3),
                                       static_cast<uint16_t>(a + 2)});
    }
    for (int o = 0; o < objects; ++o)
    {
        const std::string name = "Object" + std::to_string(o);
        ScenePack::GeomObject& object = w.AddGeomObject(name, o % 10 == 0 ? "" : "Object" + std::to_string(o - o % 10),
                                             TranslationMatrix(static_cast<float>(o % 40) * 5.0f,
                                                               static_cast<float>(o / 40) * 5.0f, 0));
        CVertexWriter strip(kFvfXyz | kFvfNormal | (1 << kFvfTexCountShift));
        for (int v = 0; v < vertices; ++v)
        {
            const float x = static_cast<float>(v / 2), y = static_cast<float>(v % 2);
            strip.Float3(x * 0.01f, y, 0).Float3(0, 0, 1).Float2(x * 0.01f, y);
        }
        w.AddMesh(w.AddMeshFrame(object, 0), "Material" + std::to_string(o % 8), strip, indices);
    }
    return w.WriteFile(path);
}

class CNoProgress : public Scene::CLoadingProgressHandler
{
public:
    void OnLoadingProgress(uint32_t, uint32_t) override { ++m_Calls; }
    uint32_t m_Calls = 0;
};
} // namespace

int main(int argc, char** argv)
{
    const int objects = argc > 1 ? std::atoi(argv[1]) : 800;
    const int vertices = argc > 2 ? std::atoi(argv[2]) : 1000;
    if (objects <= 0 || vertices < 4 || vertices > 65535)
    {
        std::printf("usage: SceneLoadBenchmark [objects > 0] [vertices 4..65535]\n");
        return 2;
    }
    char folder[MAX_PATH];
    GetTempPathA(MAX_PATH, folder);
    const std::string path = std::string(folder) + "SceneLoadBenchmark.sss";
    if (!WritePack(path, objects, vertices))
    {
        std::printf("could not write %s\n", path.c_str());
        return 1;
    }
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::printf("pack: %s, %.1f MB, %d objects of %d vertices\n", path.c_str(), bytes.size() / 1048576.0, objects,
                vertices);

    // Best of three runs each, so the first run's page-cache and heap warm-up
    // does not count against either side.
    double parseTime = 1e30, loadTime = 1e30;
    for (int run = 0; run < 3; ++run)
    {
        const double start = Seconds();
        ScenePack::Scene pack;
        const bool parsed = pack.ParseFromString(bytes);
        const double took = Seconds() - start;
        if (!parsed)
        {
            std::printf("bare parse failed\n");
            return 1;
        }
        parseTime = took < parseTime ? took : parseTime;
    }

    Storage::CDiskStorage disk;
    disk.SetRoot(folder);
    Storage::GetMainStorage()->AddStorage(&disk, false);
    size_t loadedObjects = 0;
    for (int run = 0; run < 3; ++run)
    {
        Scene* scene = new Scene(nullptr);
        CNoProgress progress;
        const double start = Seconds();
        scene->Load("SceneLoadBenchmark.sss", &progress);
        const double took = Seconds() - start;
        loadedObjects = scene->GetObjects().size();
        delete scene;
        loadTime = took < loadTime ? took : loadTime;
    }
    Storage::GetMainStorage()->RemoveStorage(&disk);
    DeleteFileA(path.c_str());

    std::printf("objects registered: %u\n", static_cast<unsigned>(loadedObjects));
    std::printf("bare protobuf parse: %.3f s\n", parseTime);
    std::printf("Scene::Load:         %.3f s\n", loadTime);
    std::printf("ratio load / parse:  %.2f\n", loadTime / parseTime);
    return 0;
}
