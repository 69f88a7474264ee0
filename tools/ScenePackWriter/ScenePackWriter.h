// Building scene packs: every record kind of the ScenePack schema, with
// vertex records laid out by their FVF code. Depends only on the generated
// message classes and the standard library, so the asset tools that run on
// the build machine use it as well as the tests.
#pragma once
#include "Engine/Storage/ScenePackFormat.h"
#include "Storage/Scene.pb.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace ScenePack
{
// 4 x 4 floats row by row, as Direct3D lays out a matrix.
typedef std::array<float, 16> MatrixValues;
MatrixValues IdentityMatrix();
MatrixValues TranslationMatrix(float x, float y, float z);

struct ColorValue
{
    float r, g, b, a;
};

// Vertex records of one FVF code; the caller appends each vertex's
// components in FVF order (position, blend data, normal, colours, texture sets).
class CVertexWriter
{
public:
    explicit CVertexWriter(int vertexFormat);

    CVertexWriter& Float3(float x, float y, float z);
    CVertexWriter& Float2(float u, float v);
    CVertexWriter& BlendIndices(uint8_t i0, uint8_t i1, uint8_t i2, uint8_t i3);
    CVertexWriter& PackedColor(uint32_t argb);

    int GetVertexFormat() const { return m_VertexFormat; }
    int GetVertexSize() const { return m_VertexSize; }
    // Whole records so far; a partly written record does not count.
    int GetVertexCount() const;
    bool IsComplete() const;
    const std::string& GetBytes() const { return m_Bytes; }

private:
    void Append(const void* data, size_t size);

    int m_VertexFormat;
    int m_VertexSize;
    std::string m_Bytes;
};

// Little-endian 16-bit indices as a pack's `indices` bytes.
std::string PackIndices(const std::vector<uint16_t>& indices);

// One pack under construction. The returned records stay valid while the
// writer lives; callers may fill in optional fields through them.
class CScenePackWriter
{
public:
    Scene& GetScene() { return m_Scene; }
    const Scene& GetScene() const { return m_Scene; }

    TextureImage& AddTextureImage(const std::string& name, const std::string& data);
    Material& AddMaterial(const std::string& name, const ColorValue& diffuse, const ColorValue& ambient,
                          const ColorValue& specular, const ColorValue& emissive, float power, bool twoSided);
    TextureMap& AddTextureMap(Material& material, const std::string& typeName, int texCoordChannel,
                              int addressModes, const std::vector<std::string>& textures);
    GeomObject& AddGeomObject(const std::string& name, const std::string& parentName, const MatrixValues& rest);
    MeshFrame& AddMeshFrame(GeomObject& object, int time);
    Mesh& AddMesh(MeshFrame& frame, const std::string& materialName, const CVertexWriter& vertices,
                  const std::vector<uint16_t>& indices);
    Bone& AddBone(Mesh& mesh, const std::string& name, int index);
    Light& AddLight(const std::string& name, const std::string& parentName, Light::Type type,
                    const ColorValue& diffuse, const ColorValue& specular, const ColorValue& ambient,
                    const MatrixValues& rest);
    Camera& AddCamera(const std::string& name, const std::string& parentName, const MatrixValues& rest,
                      const MatrixValues& projection);
    void SetAmbient(const ColorValue& ambient, const std::vector<std::string>& excludedObjects);

    static void SetColor(Color& color, const ColorValue& value);
    static void SetMatrix(Matrix& matrix, const MatrixValues& values);
    static MatrixFrame& AddMatrixFrame(ObjectProperties& object, int time, const MatrixValues& values);

    // The pack's bytes; false (and out untouched) when a record lacks a
    // required field.
    bool Serialize(std::string& out) const;
    bool WriteFile(const std::string& path) const;

private:
    static void SetObject(ObjectProperties& object, const std::string& name, const std::string& parentName,
                          const MatrixValues& rest);

    Scene m_Scene;
};
} // namespace ScenePack
