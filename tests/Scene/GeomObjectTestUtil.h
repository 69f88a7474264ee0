// Shared fixtures of the GeomObject and mesh-drawing tests: pack records of
// known geometry, a camera on the +z axis looking at the origin, and the
// device manager routed through a recording device.
#pragma once
#include "Engine/Scene/Camera.h"
#include "Engine/Graphics/DeviceManager.h"
#include "Engine/Scene/GeomObject.h"
#include "Engine/Scene/Mesh.h"
#include "ScenePackWriter/ScenePackWriter.h"
#include "support/D3DTestDevice.h"
#include "support/RecordingDevice.h"

#include <memory>
#include <vector>

namespace GeomTest
{
const int kFvf = D3DFVF_XYZ | D3DFVF_NORMAL; // 24-byte vertices

// Vertices (position, normal +z) and triangles of one mesh record.
struct Shape
{
    std::vector<D3DXVECTOR3> positions;
    std::vector<uint16_t> indices;
};

// A square of side 2 * half centred on (x, y) in the plane at height z.
inline Shape Square(float x, float y, float z, float half = 1.0f)
{
    return Shape{{D3DXVECTOR3(x - half, y - half, z), D3DXVECTOR3(x + half, y - half, z),
                  D3DXVECTOR3(x + half, y + half, z), D3DXVECTOR3(x - half, y + half, z)},
                 {0, 1, 2, 0, 2, 3}};
}

// Two unit-half squares at heights z0 and z1: a box's top and bottom.
inline Shape Slab(float z0, float z1)
{
    Shape a = Square(0, 0, z0), b = Square(0, 0, z1);
    for (const D3DXVECTOR3& p : b.positions)
        a.positions.push_back(p);
    for (uint16_t i : b.indices)
        a.indices.push_back(static_cast<uint16_t>(i + 4));
    return a;
}

// One frame of an object: its time and one shape per mesh.
struct Frame
{
    int timeMs;
    std::vector<Shape> meshes;
};

inline ScenePack::GeomObject MakeRecord(const std::string& name, const std::vector<Frame>& frames,
                                        const std::string& material = "Stone")
{
    ScenePack::CScenePackWriter pack;
    ScenePack::GeomObject& object = pack.AddGeomObject(name, "", ScenePack::IdentityMatrix());
    for (const Frame& frame : frames)
    {
        ScenePack::MeshFrame& meshFrame = pack.AddMeshFrame(object, frame.timeMs);
        for (const Shape& shape : frame.meshes)
        {
            ScenePack::CVertexWriter writer(kFvf);
            for (const D3DXVECTOR3& p : shape.positions)
                writer.Float3(p.x, p.y, p.z).Float3(0, 0, 1);
            pack.AddMesh(meshFrame, material, writer, shape.indices);
        }
    }
    return object;
}

inline D3DXMATRIX Translation(float x, float y, float z)
{
    D3DXMATRIX m;
    D3DXMatrixTranslation(&m, x, y, z);
    return m;
}

// Objects are freed through their own aligned delete.
struct ObjectDeleter
{
    void operator()(Object* object) const { delete object; }
};
template <class T> using Owned = std::unique_ptr<T, ObjectDeleter>;

// A camera at (0, 0, distance) looking down -z (90 degree field of view,
// near plane 1), applied as the current camera.
inline Owned<Camera> LookAtOrigin(float distance = 10.0f)
{
    Owned<Camera> camera(new Camera("Eye"));
    camera->SetNearPlane(1.0f);
    camera->SetWorldMatrix(Translation(0, 0, distance));
    camera->Apply(nullptr);
    return camera;
}

// The device manager drawing through a recorder of the shared device.
class DrawTest : public DeviceTest
{
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        m_Recorder.reset(new RecordingDevice(m_Device));
        CDeviceManager::Instance()->SetDevice(m_Recorder.get());
        D3DVIEWPORT9 viewport = {0, 0, 256, 256, 0.0f, 1.0f};
        m_Device->SetViewport(&viewport);
    }
    void TearDown() override { CDeviceManager::Instance()->SetDevice(m_Device); }

    RecordingDevice& Recorder() { return *m_Recorder; }
    std::unique_ptr<RecordingDevice> m_Recorder;
};
} // namespace GeomTest
