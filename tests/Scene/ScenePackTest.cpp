// The scene-pack schema and the pack writer: the schema matches the pack
// format, every record kind survives a round trip, and the wire forms the
// readers must accept parse as the format says.
#include "ScenePackSample.h"
#include "support/TestPaths.h"

#include <d3dx9.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>
#include <cstdio>
#include <cstring>

using namespace ScenePack;
using google::protobuf::util::MessageDifferencer;

namespace
{
// Parses a whole pack the way the scene loader does: through a coded stream
// with the 640 MiB total limit. protobuf 3.21 takes the one-argument form of
// SetTotalBytesLimit (the warning threshold argument is gone).
bool ParsePack(const std::string& bytes, Scene& scene)
{
    google::protobuf::io::ArrayInputStream input(bytes.data(), static_cast<int>(bytes.size()));
    google::protobuf::io::CodedInputStream coded(&input);
    coded.SetTotalBytesLimit(671088640);
    return scene.ParseFromCodedStream(&coded);
}

std::string SampleBytes()
{
    CScenePackWriter writer;
    ScenePackSample::Build(writer);
    std::string bytes;
    EXPECT_TRUE(writer.Serialize(bytes));
    return bytes;
}
} // namespace

TEST(ScenePackSchema, DescriptorHasTheSizeOfTheFormatWithoutJsonNames)
{
    const google::protobuf::FileDescriptor* file = Scene::descriptor()->file();
    EXPECT_EQ(file->name(), "Scene.proto");
    EXPECT_EQ(file->package(), "ScenePack");
    EXPECT_EQ(file->message_type_count(), 15);

    google::protobuf::FileDescriptorProto proto;
    file->CopyTo(&proto);
    file->CopyJsonNameTo(&proto);
    // protoc 3.21 records a json_name for every field, which the format's own
    // 2012 bytes predate; measured without them, the same names, numbers,
    // labels and types give the same bytes.
    EXPECT_EQ(proto.SerializeAsString().size(), 2681u);
    for (google::protobuf::DescriptorProto& message : *proto.mutable_message_type())
        for (google::protobuf::FieldDescriptorProto& field : *message.mutable_field())
            field.clear_json_name();
    EXPECT_EQ(proto.SerializeAsString().size(), 2012u);
}

TEST(ScenePackSchema, LightTypesAreTheDirect3DNumbers)
{
    EXPECT_EQ(Light::POINT, 0);
    EXPECT_EQ(Light::SPOT, 1);
    EXPECT_EQ(Light::DIRECTIONAL, 2);
    EXPECT_EQ(Light::POINT, static_cast<int>(D3DLIGHT_POINT) - 1);
    EXPECT_FALSE(Light::Type_IsValid(3));
    EXPECT_EQ(Light::Type_Name(Light::SPOT), "SPOT");
}

TEST(ScenePackWriter, PackWithEveryRecordKindRoundTrips)
{
    CScenePackWriter writer;
    ScenePackSample::Build(writer);
    std::string bytes;
    ASSERT_TRUE(writer.Serialize(bytes));

    Scene parsed;
    ASSERT_TRUE(ParsePack(bytes, parsed));
    EXPECT_TRUE(MessageDifferencer::Equals(parsed, writer.GetScene()));
    EXPECT_EQ(parsed.textureimage_size(), 2);
    EXPECT_EQ(parsed.material_size(), 2);
    EXPECT_EQ(parsed.geomobject_size(), 5);
    EXPECT_EQ(parsed.light_size(), 3);
    EXPECT_EQ(parsed.camera_size(), 1);

    // Spot checks through the accessors a loader reads.
    const Mesh& quad = parsed.geomobject(0).meshframe(0).mesh(0);
    EXPECT_EQ(quad.vertexformat(), 0x212);
    EXPECT_EQ(quad.numvertices(), 4);
    EXPECT_EQ(quad.vertices().size(), 4u * 40u);
    EXPECT_EQ(quad.numindices(), 6);
    EXPECT_EQ(quad.indices(), std::string("\0\0\1\0\2\0\0\0\2\0\3\0", 12));
    const Mesh& skin = parsed.geomobject(4).meshframe(0).mesh(0);
    EXPECT_EQ(skin.vertexformat(), 0x121C);
    EXPECT_EQ(skin.vertices().size(), 3u * 56u);
    EXPECT_EQ(skin.vertices().substr(24, 4), std::string("\0\1\xFF\xFF", 4));
    EXPECT_EQ(parsed.material(0).texturemap(2).addressmodes(), 40);
    EXPECT_EQ(parsed.light(0).excludedobject(0), "Table");
    EXPECT_FLOAT_EQ(parsed.camera(0).projectionmatrix().values(11), 1.0f);
    EXPECT_EQ(parsed.environment().ambientexcludedobject(0), "Flame");

    // An empty file is a pack with no records.
    Scene empty;
    EXPECT_TRUE(ParsePack(std::string(), empty));
    EXPECT_EQ(empty.ByteSizeLong(), 0u);
}

TEST(ScenePackWriter, WritesAFileThatParsesBack)
{
    CScenePackWriter writer;
    ScenePackSample::Build(writer);
    std::string path = TestPaths::Scratch("ScenePackWriter") + "\\sample.sss";
    ASSERT_TRUE(writer.WriteFile(path));
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::string bytes;
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        bytes.append(chunk, n);
    std::fclose(f);
    EXPECT_EQ(bytes, SampleBytes());
}

TEST(ScenePackWriter, RefusesPacksWithMissingRequiredFields)
{
    CScenePackWriter writer;
    Light& light = writer.AddLight("Lamp", "", Light::POINT, {1, 1, 1, 1}, {1, 1, 1, 1}, {0, 0, 0, 1},
                                   IdentityMatrix());
    light.clear_type();
    std::string bytes = "untouched";
    EXPECT_FALSE(writer.Serialize(bytes));
    EXPECT_EQ(bytes, "untouched");
}

TEST(ScenePackWire, MatrixIsWrittenUnpackedAndReadInEitherForm)
{
    Matrix matrix;
    CScenePackWriter::SetMatrix(matrix, TranslationMatrix(1, 2, 3));
    std::string unpacked = matrix.SerializeAsString();
    ASSERT_EQ(unpacked.size(), 80u);
    for (size_t i = 0; i < 16; ++i)
        EXPECT_EQ(unpacked[i * 5], '\x0D') << i;
    float x;
    std::memcpy(&x, &unpacked[12 * 5 + 1], 4);
    EXPECT_EQ(x, 1.0f);

    std::string packed = "\x0A\x40";
    for (size_t i = 0; i < 16; ++i)
        packed += unpacked.substr(i * 5 + 1, 4);
    Matrix fromPacked;
    ASSERT_TRUE(fromPacked.ParseFromString(packed));
    EXPECT_TRUE(MessageDifferencer::Equals(fromPacked, matrix));
}

TEST(ScenePackWire, UnknownLightTypeIsKeptAsAnUnknownFieldAndFailsTheCheck)
{
    CScenePackWriter writer;
    Light light = writer.AddLight("Lamp", "", Light::POINT, {1, 1, 1, 1}, {1, 1, 1, 1}, {0, 0, 0, 1},
                                  IdentityMatrix());
    light.clear_type();
    std::string bytes = light.SerializePartialAsString() + "\x10\x03";

    Light parsed;
    EXPECT_FALSE(parsed.ParseFromString(bytes));
    ASSERT_TRUE(parsed.ParsePartialFromString(bytes));
    EXPECT_FALSE(parsed.has_type());
    EXPECT_FALSE(parsed.IsInitialized());
    std::string again = parsed.SerializePartialAsString();
    EXPECT_NE(again.find(std::string("\x10\x03", 2)), std::string::npos);
}

TEST(ScenePackWire, UnknownFieldsAreSetAsideAndMissingRequiredFieldsReadAsDefaults)
{
    std::string bytes = SampleBytes();
    // Field 9 (varint) is not in the schema.
    bytes += std::string("\x48\x07", 2);
    Scene scene;
    ASSERT_TRUE(ParsePack(bytes, scene));
    EXPECT_EQ(scene.material_size(), 2);
    EXPECT_EQ(scene.SerializeAsString(), bytes);

    // A material without twoSided fails the check and reads as one-sided.
    Material material;
    material.set_name("Bare");
    Scene partial;
    *partial.add_material() = material;
    Scene reparsed;
    EXPECT_FALSE(ParsePack(partial.SerializePartialAsString(), reparsed));
    ASSERT_EQ(reparsed.material_size(), 1);
    EXPECT_FALSE(reparsed.material(0).twosided());
    EXPECT_EQ(reparsed.material(0).alpharef(), 0);
    EXPECT_EQ(reparsed.material(0).diffuse().r(), 0.0f);
}

TEST(ScenePackVertex, RecordSizesMatchDirect3DForPackLayoutsAndRefuseOthers)
{
    const int accepted[] = {0x002, 0x012, 0x112, 0x212, 0x121C, 0x0152, 0x01D2, 0x0802, 0x101C};
    for (int fvf : accepted)
    {
        EXPECT_EQ(GetPackVertexSize(fvf), static_cast<int>(D3DXGetFVFVertexSize(fvf))) << std::hex << fvf;
        EXPECT_GT(GetPackVertexSize(fvf), 0) << std::hex << fvf;
    }
    // Pre-transformed, other blend layouts, point size, texture-coordinate
    // sizes, no position, more than eight sets.
    const int refused[] = {0x004, 0x006, 0x100E, 0x1006, 0x00C, 0x1002, 0x022, 0x10112, 0x4002, 0x000, 0x0902};
    for (int fvf : refused)
        EXPECT_EQ(GetPackVertexSize(fvf), 0) << std::hex << fvf;
}
