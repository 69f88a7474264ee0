// Scene-pack building for tests and asset tools.
#include "ScenePackWriter/ScenePackWriter.h"

#include <cstring>
#include <fstream>

namespace ScenePack
{
// Builds a scene pack in memory as a protobuf message tree, then turns it into bytes or a file.
// Vertex components are first gathered as raw bytes in a vertex writer, whose format, record count
// and bytes then go into a mesh. Records nest, so a caller adds an object, then a mesh frame on
// it, then a mesh in that frame, then bones, passing each returned reference to the next call.
// Names are stored as given; nothing here checks that a parent, material or texture name matches a
// record. Both outputs share one serializing step that refuses an incomplete message.
MatrixValues IdentityMatrix()
{
    return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}

MatrixValues TranslationMatrix(float x, float y, float z)
{
    MatrixValues m = IdentityMatrix();
    // With the matrix stored row by row, elements 12 to 14 are the first three of the fourth row,
    // where a row-vector transform keeps its translation.
    m[12] = x;
    m[13] = y;
    m[14] = z;
    return m;
}

// ---- Vertex records ----

CVertexWriter::CVertexWriter(int vertexFormat)
    : m_VertexFormat(vertexFormat), m_VertexSize(GetPackVertexSize(vertexFormat))
{
}

void CVertexWriter::Append(const void* data, size_t size)
{
    // Packs are little-endian, as are the machines that read and write them.
    m_Bytes.append(static_cast<const char*>(data), size);
}

CVertexWriter& CVertexWriter::Float3(float x, float y, float z)
{
    const float v[3] = {x, y, z};
    Append(v, sizeof v);
    return *this;
}

CVertexWriter& CVertexWriter::Float2(float u, float v)
{
    const float t[2] = {u, v};
    Append(t, sizeof t);
    return *this;
}

CVertexWriter& CVertexWriter::BlendIndices(uint8_t i0, uint8_t i1, uint8_t i2, uint8_t i3)
{
    const uint8_t b[4] = {i0, i1, i2, i3};
    Append(b, sizeof b);
    return *this;
}

// The value goes out in memory order, so on a little-endian machine 0x11223344 is stored as the
// bytes 44 33 22 11.
CVertexWriter& CVertexWriter::PackedColor(uint32_t argb)
{
    Append(&argb, sizeof argb);
    return *this;
}

// Integer division drops a trailing partial record: with 32-byte vertices, 80 bytes count as 2. A
// vertex size of zero or less gives 0 and so never reaches the division.
int CVertexWriter::GetVertexCount() const
{
    return m_VertexSize > 0 ? static_cast<int>(m_Bytes.size() / static_cast<size_t>(m_VertexSize)) : 0;
}

// An empty writer with a positive vertex size counts as complete. AddMesh does not call this, so a
// caller who wants partial records caught must ask before adding the mesh.
bool CVertexWriter::IsComplete() const
{
    return m_VertexSize > 0 && m_Bytes.size() % static_cast<size_t>(m_VertexSize) == 0;
}

std::string PackIndices(const std::vector<uint16_t>& indices)
{
    std::string bytes;
    bytes.reserve(indices.size() * 2);
    for (uint16_t index : indices)
    {
        // Shifts put the low byte first whatever the host's byte order, unlike Append, which
        // copies memory as it lies. Index 0x0102 becomes the bytes 02 01.
        bytes.push_back(static_cast<char>(index & 0xFF));
        bytes.push_back(static_cast<char>(index >> 8));
    }
    return bytes;
}

// ---- Records ----

void CScenePackWriter::SetColor(Color& color, const ColorValue& value)
{
    color.set_r(value.r);
    color.set_g(value.g);
    color.set_b(value.b);
    color.set_a(value.a);
}

void CScenePackWriter::SetMatrix(Matrix& matrix, const MatrixValues& values)
{
    // Adding to a repeated field appends, so without this clear a second call on the same matrix
    // would leave 32 values instead of 16.
    matrix.clear_values();
    for (float v : values)
        matrix.add_values(v);
}

// Frames are kept in the order of the calls; nothing sorts them by time or rejects a time that is
// already there.
MatrixFrame& CScenePackWriter::AddMatrixFrame(ObjectProperties& object, int time, const MatrixValues& values)
{
    MatrixFrame& frame = *object.add_matrixframe();
    frame.set_time(time);
    SetMatrix(*frame.mutable_matrix(), values);
    return frame;
}

void CScenePackWriter::SetObject(ObjectProperties& object, const std::string& name, const std::string& parentName,
                                 const MatrixValues& rest)
{
    object.set_name(name);
    // An empty parent name leaves the field unset instead of storing an empty string, so a reader
    // can tell a root object by the field's absence.
    if (!parentName.empty())
        object.set_parentname(parentName);
    // The rest matrix becomes the frame at time 0, so an animated object's further frames are
    // added after this one.
    AddMatrixFrame(object, 0, rest);
}

TextureImage& CScenePackWriter::AddTextureImage(const std::string& name, const std::string& data)
{
    // Protobuf keeps repeated messages behind pointers, so adding more records later does not move
    // this one and the reference handed back stays usable.
    TextureImage& image = *m_Scene.add_textureimage();
    image.set_name(name);
    image.set_data(data);
    return image;
}

Material& CScenePackWriter::AddMaterial(const std::string& name, const ColorValue& diffuse,
                                        const ColorValue& ambient, const ColorValue& specular,
                                        const ColorValue& emissive, float power, bool twoSided)
{
    Material& material = *m_Scene.add_material();
    material.set_name(name);
    SetColor(*material.mutable_diffuse(), diffuse);
    SetColor(*material.mutable_ambient(), ambient);
    SetColor(*material.mutable_specular(), specular);
    SetColor(*material.mutable_emissive(), emissive);
    material.set_power(power);
    material.set_twosided(twoSided);
    return material;
}

TextureMap& CScenePackWriter::AddTextureMap(Material& material, const std::string& typeName, int texCoordChannel,
                                            int addressModes, const std::vector<std::string>& textures)
{
    TextureMap& map = *material.add_texturemap();
    // The trailing underscore comes from protobuf, which adds it where a field name is a C++
    // keyword.
    map.set_typename_(typeName);
    map.set_texcoordchannel(texCoordChannel);
    // Zero leaves the field unset, so a reader gets the schema's default for it.
    if (addressModes != 0)
        map.set_addressmodes(addressModes);
    for (const std::string& texture : textures)
        map.add_texture(texture);
    return map;
}

GeomObject& CScenePackWriter::AddGeomObject(const std::string& name, const std::string& parentName,
                                            const MatrixValues& rest)
{
    GeomObject& object = *m_Scene.add_geomobject();
    SetObject(*object.mutable_object(), name, parentName, rest);
    return object;
}

MeshFrame& CScenePackWriter::AddMeshFrame(GeomObject& object, int time)
{
    MeshFrame& frame = *object.add_meshframe();
    frame.set_time(time);
    return frame;
}

Mesh& CScenePackWriter::AddMesh(MeshFrame& frame, const std::string& materialName, const CVertexWriter& vertices,
                                const std::vector<uint16_t>& indices)
{
    Mesh& mesh = *frame.add_mesh();
    if (!materialName.empty())
        mesh.set_materialname(materialName);
    mesh.set_vertexformat(vertices.GetVertexFormat());
    // The count covers whole records, while the bytes are passed on in full, so the two agree when
    // the writer's IsComplete holds.
    mesh.set_numvertices(vertices.GetVertexCount());
    mesh.set_vertices(vertices.GetBytes());
    // A mesh without indices leaves both index fields unset. When present, the count is in indices
    // and not bytes: 6 indices go with 12 bytes.
    if (!indices.empty())
    {
        mesh.set_numindices(static_cast<int>(indices.size()));
        mesh.set_indices(PackIndices(indices));
    }
    return mesh;
}

Bone& CScenePackWriter::AddBone(Mesh& mesh, const std::string& name, int index)
{
    Bone& bone = *mesh.add_bone();
    bone.set_name(name);
    bone.set_index(index);
    return bone;
}

Light& CScenePackWriter::AddLight(const std::string& name, const std::string& parentName, Light::Type type,
                                  const ColorValue& diffuse, const ColorValue& specular, const ColorValue& ambient,
                                  const MatrixValues& rest)
{
    Light& light = *m_Scene.add_light();
    SetObject(*light.mutable_object(), name, parentName, rest);
    light.set_type(type);
    SetColor(*light.mutable_diffuse(), diffuse);
    SetColor(*light.mutable_specular(), specular);
    SetColor(*light.mutable_ambient(), ambient);
    return light;
}

Camera& CScenePackWriter::AddCamera(const std::string& name, const std::string& parentName,
                                    const MatrixValues& rest, const MatrixValues& projection)
{
    Camera& camera = *m_Scene.add_camera();
    SetObject(*camera.mutable_object(), name, parentName, rest);
    SetMatrix(*camera.mutable_projectionmatrix(), projection);
    return camera;
}

void CScenePackWriter::SetAmbient(const ColorValue& ambient, const std::vector<std::string>& excludedObjects)
{
    Environment& environment = *m_Scene.mutable_environment();
    SetColor(*environment.mutable_ambient(), ambient);
    // The environment is a single record, so a later call works on the same one. Clearing the list
    // makes that call replace the earlier exclusions, as it does the colour, instead of adding to
    // them.
    environment.clear_ambientexcludedobject();
    for (const std::string& name : excludedObjects)
        environment.add_ambientexcludedobject(name);
}

// ---- Output ----

bool CScenePackWriter::Serialize(std::string& out) const
{
    // SerializeToString expects every required field to be set, so this is tested first and
    // reported as a plain false.
    if (!m_Scene.IsInitialized())
        return false;
    std::string bytes;
    if (!m_Scene.SerializeToString(&bytes))
        return false;
    // Working in a local string and swapping at the end keeps the caller's string unchanged on
    // either failure.
    out.swap(bytes);
    return true;
}

bool CScenePackWriter::WriteFile(const std::string& path) const
{
    std::string bytes;
    // Serializing comes before the file is opened, because opening truncates: an incomplete pack
    // must not wipe a file already at that path.
    if (!Serialize(bytes))
        return false;
    // Binary mode matters on Windows, where text mode would expand each 0x0A byte to two bytes and
    // corrupt the pack.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file)
        return false;
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes what is still buffered and sets the fail bit if that goes wrong, so the
    // state is tested after it; a full disk may not show up any earlier.
    file.close();
    return !file.fail();
}
} // namespace ScenePack
