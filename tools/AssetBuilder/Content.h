// The tool's picture of one scene pack before it is written: materials with
// their images, objects with meshes and animation, lights and cameras.
#pragma once
#include "Geometry.h"
#include "Image.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Assets
{
struct MapSpec
{
    std::string type;            // "Diffuse", "Bump", "Light", "DiffuseAlpha", ...
    std::vector<std::string> images;
    int channel = 0;
    int addressModes = 0;        // 0 wrap, 40 clamp
};

struct MaterialSpec
{
    std::string name;
    ScenePack::ColorValue diffuse{1, 1, 1, 1}, ambient{0.15f, 0.12f, 0.11f, 1}, specular{0, 0, 0, 1},
        emissive{0, 0, 0, 1};
    float power = 0;
    bool twoSided = false;
    int alphaRef = 0;
    std::vector<MapSpec> maps;
    bool lightMapped = false;    // the light map is baked and appended when the pack is written
};

struct ImageFile
{
    std::string bytes;
    int width = 0, height = 0;
};

struct SceneObject
{
    enum Kind
    {
        Geom,
        PointLight,
        DirectionalLight,
        CameraObject
    } kind = Geom;
    std::string name, parent;
    Matrix local = ScenePack::IdentityMatrix();
    std::vector<CMesh> meshes;                                 // none: a dummy
    std::vector<std::pair<int, Matrix>> keys;                  // matrix keys after the rest pose (ms)
    std::vector<std::pair<int, std::vector<CMesh>>> meshFrames; // vertex frames after the first (ms)
    int animTimeEnd = 0;
    // Lights
    ScenePack::ColorValue color{1, 1, 1, 1};
    float range = 0, attenQuad = 0;
    // Cameras
    Matrix projection = ScenePack::IdentityMatrix();
};

class CContent
{
public:
    MaterialSpec& AddMaterial(const std::string& name);
    const MaterialSpec* FindMaterial(const std::string& name) const;
    void AddImage(const std::string& name, ImageFile image) { m_Images[name] = std::move(image); }
    const ImageFile* FindImage(const std::string& name) const;
    SceneObject& AddObject(const std::string& name, const std::string& parent = "", const Matrix& local = Identity());
    SceneObject* Find(const std::string& name);
    const SceneObject* Find(const std::string& name) const;
    std::vector<std::unique_ptr<SceneObject>>& Objects() { return m_Objects; }
    const std::vector<std::unique_ptr<SceneObject>>& Objects() const { return m_Objects; }
    Matrix World(const SceneObject& object) const;

    // Bakes one light map per light-mapped material from the point and
    // directional lights (direct light, no shadows) over an ambient floor,
    // and gives the meshes their second texture set.
    void BakeLightMaps(const ScenePack::ColorValue& ambient);
    // Records in the pack's order: images, materials, objects, lights,
    // cameras (the first camera added first), environment.
    bool Write(const std::string& path, std::string* bytes = nullptr) const;

private:
    std::vector<MaterialSpec> m_Materials;
    std::map<std::string, ImageFile> m_Images;
    std::vector<std::string> m_ImageOrder;
    std::vector<std::unique_ptr<SceneObject>> m_Objects;
};

inline int FrameTime(int frame)
{
    // Pack frames are 1/30 s; keys fall on whole milliseconds.
    return int(std::lround(frame * 1000.0 / 30.0));
}
} // namespace Assets
