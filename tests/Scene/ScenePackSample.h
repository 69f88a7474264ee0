// A small scene pack with every record kind, shared by the scene-pack tests.
#pragma once
#include "ScenePackWriter/ScenePackWriter.h"

namespace ScenePackSample
{
using namespace ScenePack;

// A left-handed perspective projection: vertical field of view pi/4,
// aspect 4/3, near 1, far 1000 (D3DXMatrixPerspectiveFovLH).
inline MatrixValues Projection()
{
    // Half the vertical field of view is pi/8, and its cotangent scales y.
    const float yScale = 2.4142135f; // cot(pi/8)
    // Dividing by the aspect gives about 1.81.
    const float xScale = yScale / (4.0f / 3.0f);
    const float q = 1000.0f / (1000.0f - 1.0f);
    // Written row by row for row vectors. The 1 in the third row copies view z into w. With q =
    // 1000/999, depth at z = 1 is q - q = 0, and at z = 1000 it is (1000q - q) / 1000 = 1.
    return {xScale, 0, 0, 0, 0, yScale, 0, 0, 0, 0, q, 1, 0, 0, -q * 1.0f, 0};
}

// The order of the calls is part of the contract: the tests reach materials, objects, lights and
// cameras by index, so a new record belongs after the existing ones of its kind.
inline void Build(CScenePackWriter& w)
{
    const ColorValue white = {1, 1, 1, 1}, grey = {0.5f, 0.5f, 0.5f, 1}, black = {0, 0, 0, 1};
    // The explicit length of 8 keeps the zero bytes, at which a plain C string would end.
    w.AddTextureImage("wood.dds", std::string("DDS \x7C\0\0\0", 8) + std::string(120, '\x11'));
    w.AddTextureImage("light.tga", std::string(18, '\0') + std::string(64, '\x7F'));

    Material& wood = w.AddMaterial("Wood", grey, grey, white, black, 100.0f, false);
    wood.set_alpharef(128);
    wood.set_metadata("{\"glow\": true}");
    TextureMap& diffuse = w.AddTextureMap(wood, "Diffuse", 0, 2, {"wood.dds"});
    diffuse.set_width(256);
    diffuse.set_height(256);
    w.AddTextureMap(wood, "Alpha", 0, 0, {"wood.dds"});
    w.AddTextureMap(wood, "Light", 1, 40, {"light.tga"});
    Material& glass = w.AddMaterial("Glass", white, white, white, black, 0.0f, true);
    w.AddTextureMap(glass, "Diffuse", 0, 0, {"frame0.jpg", "frame1.jpg"});

    // A static quad with two texture sets.
    GeomObject& table = w.AddGeomObject("Table", "Scene Root", TranslationMatrix(0, 0, 1));
    // A second key frame; the tests that edit matrixframe(1) of the table depend on it.
    CScenePackWriter::AddMatrixFrame(*table.mutable_object(), 33, TranslationMatrix(0, 0, 2));
    table.mutable_object()->set_animtimestart(0);
    table.mutable_object()->set_animtimeend(33);
    table.mutable_object()->set_metadata("{\"reflect\": 1}");
    CVertexWriter quad(kFvfXyz | kFvfNormal | (2 << kFvfTexCountShift));
    const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (const auto& c : corners)
        quad.Float3(c[0], c[1], 0).Float3(0, 0, 1).Float2(c[0], c[1]).Float2(c[0] * 0.5f, c[1] * 0.5f);
    w.AddMesh(w.AddMeshFrame(table, 0), "Wood", quad, {0, 1, 2, 0, 2, 3});

    // A vertex-animated triangle: two frames, same mesh layout.
    GeomObject& flame = w.AddGeomObject("Flame", "Table", IdentityMatrix());
    // Both frames have three 32-byte vertices and differ only in y, 0 and then 1, at times 0 and
    // 100.
    for (int frame = 0; frame < 2; ++frame)
    {
        CVertexWriter tri(kFvfXyz | kFvfNormal | (1 << kFvfTexCountShift));
        for (int v = 0; v < 3; ++v)
            tri.Float3(static_cast<float>(v), static_cast<float>(frame), 0).Float3(0, 0, 1).Float2(0, 0);
        w.AddMesh(w.AddMeshFrame(flame, frame * 100), "Glass", tri, {0, 1, 2});
    }

    // Bones without geometry and a skinned triangle bound to them.
    w.AddGeomObject("Bone01", "Body", IdentityMatrix());
    w.AddGeomObject("Bone02", "Bone01", TranslationMatrix(0, 1, 0));
    GeomObject& body = w.AddGeomObject("Body", "", IdentityMatrix());
    // The skinned vertex takes 56 bytes: position 12, weights 12, indices 4, normal 12 and two
    // texture sets of 8.
    CVertexWriter skin(kFvfXyzB4 | kFvfLastBetaUByte4 | kFvfNormal | (2 << kFvfTexCountShift));
    for (int v = 0; v < 3; ++v)
        skin.Float3(static_cast<float>(v), 0, 0)
            .Float3(0.5f, 0.25f, 0)
            .BlendIndices(0, 1, 255, 255)
            .Float3(0, 0, 1)
            .Float2(0, 0)
            .Float2(1, 1);
    // No material called "Skin" is added here, yet the intact pack keeps this object, so the name
    // does not have to resolve.
    Mesh& skinned = w.AddMesh(w.AddMeshFrame(body, 0), "Skin", skin, {0, 1, 2});
    // Slots 0 and 1 are the ones the vertices name; their 255 entries need no bone.
    w.AddBone(skinned, "Bone01", 0);
    w.AddBone(skinned, "Bone02", 1);

    Light& candle = w.AddLight("Candle", "Table", Light::POINT, {1, 0.8f, 0.5f, 0}, white, black,
                               TranslationMatrix(0, 0, 3));
    candle.set_range(50);
    candle.set_attenconst(1);
    candle.set_attenlinear(0.1f);
    candle.set_attenquad(0.01f);
    candle.add_excludedobject("Table");
    Light& spot = w.AddLight("Spot", "", Light::SPOT, white, white, black, IdentityMatrix());
    // Direct3D expects the inner cone angle to be no larger than the outer one, here 0.5 against
    // 1.0.
    spot.set_theta(0.5f);
    spot.set_phi(1.0f);
    spot.set_falloff(1.0f);
    w.AddLight("Sun", "", Light::DIRECTIONAL, white, white, black, IdentityMatrix());

    w.AddCamera("Camera01", "", TranslationMatrix(0, -10, 2), Projection());
    w.SetAmbient({255, 255, 255, 1}, {"Flame"});
    // Set on the writer's own scene, so it is part of both the serialised bytes and the scene
    // handed to the tests.
    w.GetScene().set_metadata("sample pack");
}
} // namespace ScenePackSample
