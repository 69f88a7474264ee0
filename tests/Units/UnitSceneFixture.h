// The scene of the unit tests: a pack with a 10000 x 5000 sloped ground, two people
// (one skinned, with a hat, a bone, a lamp and a child of the lamp) and a
// camera looking down, written once per program into a scratch folder that
// the main storage reads; the unit script written around a manager
// initialisation; one controller, and so one Lua state, per test.
#pragma once
#include "Engine/Units/UnitController.h"

#include "Engine/Graphics/DebugInfo.h"
#include "Engine/Graphics/DeviceManager.h"
#include "Engine/Scene/Camera.h"
#include "Engine/Scene/GeomObject.h"
#include "Engine/Scene/Mesh.h"
#include "Engine/Scene/Scene.h"
#include "Engine/Scene/SkeletalAnimationModifierSSE.h"
#include "Engine/Storage/DiskStorage.h"
#include "Engine/Storage/MainStorage.h"
#include "Engine/Units/LuaScene.h"
#include "Engine/Units/Unit.h"
#include "Engine/Units/UnitManager.h"
#include "Engine/Utils/TuningControl.h"
#include "ScenePackWriter/ScenePackWriter.h"
#include "support/D3DTestDevice.h"
#include "support/LogCapture.h"
#include "support/TestPaths.h"
#include "PackSceneTest.h"
#include "VectorPrinter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace
{
// A GeomObject with one mesh of the given corner points (a fan of
// triangles), optionally skinned to one bone.
ScenePack::GeomObject& AddShape(ScenePack::CScenePackWriter& pack, const std::string& name, const std::string& parent,
                                float x, float y, float z, const std::vector<D3DXVECTOR3>& corners,
                                const char* bone = nullptr)
{
    ScenePack::GeomObject& object = pack.AddGeomObject(name, parent, ScenePack::TranslationMatrix(x, y, z));
    if (corners.empty())
        return object;
    ScenePack::MeshFrame& frame = pack.AddMeshFrame(object, 0);
    ScenePack::CVertexWriter writer(bone ? D3DFVF_XYZB4 | D3DFVF_LASTBETA_UBYTE4 : D3DFVF_XYZ);
    for (const D3DXVECTOR3& corner : corners)
    {
        writer.Float3(corner.x, corner.y, corner.z);
        if (bone)
            writer.Float3(1, 0, 0).BlendIndices(0, 255, 255, 255);
    }
    std::vector<uint16_t> indices;
    for (uint16_t i = 1; i + 1u < corners.size(); ++i)
        indices.insert(indices.end(), {0, i, static_cast<uint16_t>(i + 1)});
    ScenePack::Mesh& mesh = pack.AddMesh(frame, "Stone", writer, indices);
    if (bone)
        pack.AddBone(mesh, bone, 0);
    return object;
}

// A person 40 wide and 20 deep (radius 20) and 80 high, standing on z = 0.
const std::vector<D3DXVECTOR3> kPerson = {{-20, -10, 0}, {20, -10, 0}, {20, 10, 80}, {-20, 10, 80}};

void WritePack(const std::string& path)
{
    using namespace ScenePack;
    CScenePackWriter pack;
    const ColorValue grey{0.5f, 0.5f, 0.5f, 1}, black{0, 0, 0, 1}, white{1, 1, 1, 1};
    pack.AddMaterial("Stone", grey, grey, black, black, 10, false);
    pack.AddMaterial("Wood", grey, grey, black, black, 10, false);
    // Rising along x: z = (x + 5000) / 10.
    AddShape(pack, "Ground", "", 0, 0, 0,
             {{-5000, -2500, 0}, {5000, -2500, 1000}, {5000, 2500, 1000}, {-5000, 2500, 0}});
    AddShape(pack, "Unit_f01_Dummy01", "", 100, 0, 0, {});
    // Ten seconds of key frames (300 frames at 30 a second) for the animation tests.
    ScenePack::GeomObject& bone = AddShape(pack, "Unit_f01_Bip01", "Unit_f01_Dummy01", 0, 0, 0, {});
    for (int ms = 0; ms <= 10000; ms += 500)
        CScenePackWriter::AddMatrixFrame(*bone.mutable_object(), ms, TranslationMatrix(0, 0, ms * 0.001f));
    AddShape(pack, "Unit_f01", "Unit_f01_Dummy01", 0, 0, 0, kPerson, "Unit_f01_Bip01");
    AddShape(pack, "Unit_hat01", "Unit_f01", 0, 0, 80, {{-5, -5, 0}, {5, -5, 0}, {0, 5, 10}});
    pack.AddLight("Unit_f01_Lamp", "Unit_f01_Dummy01", ScenePack::Light::POINT, white, white, black, IdentityMatrix());
    AddShape(pack, "Unit_f01_Glow", "Unit_f01_Lamp", 0, 0, 0, {});
    AddShape(pack, "Unit_m01_Dummy01", "", -100, 0, 0, {});
    AddShape(pack, "Unit_m01", "Unit_m01_Dummy01", 0, 0, 0, kPerson);
    D3DXMATRIX projection;
    D3DXMatrixPerspectiveFovLH(&projection, D3DX_PI / 2, 1, 1, 10000);
    // Above the ground at z = 1000, looking down.
    pack.AddCamera("Cam", "", TranslationMatrix(0, 0, 1000), Values(projection));
    ASSERT_TRUE(pack.WriteFile(path));
}

// The unit script around a manager initialisation: the ground as surface,
// generated with 20 x 20 cells, and an AI function that only yields.
std::string UnitScript(const std::string& managerInit, const std::string& more = "")
{
    return "UnitSurface = 'Ground'\nLoadSurface = false\nWidthCells = 20\nHeightCells = 20\n"
           "function lua_Proxy:Init() MainScene = self:GetScene() end\n"
           "Frames = 0\nfunction lua_Proxy:Render() Frames = Frames + 1 end\n"
           "function Unit:Idle() while true do coroutine.yield() end end\n"
           "function UnitManager:Init()\n" +
           managerInit + "\nend\n" + more;
}

class UnitSceneTest : public PackSceneTest
{
protected:
    static void SetUpTestSuite()
    {
        SetUpPackFolder(testing::UnitTest::GetInstance()->current_test_suite()->name(), "Units.sss", &WritePack);
    }
    static void TearDownTestSuite() { TearDownPackFolder(); }

    void SetUp() override
    {
        LoadScene("Units.sss");
        Write("UnitUtil.lua", "LoadedUtility = true\n");
        std::srand(1);
    }
    void TearDown() override
    {
        m_Controller.reset();
        m_Scene.reset();
    }

    // Scripts are written with CR LF line ends, as the shipped ones are.
    static void Write(const std::string& name, const std::string& lines)
    {
        std::string text;
        for (char c : lines)
            text += c == '\n' ? std::string("\r\n") : std::string(1, c);
        FILE* file = std::fopen((*s_Folder + "\\" + name).c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
    }
    static void Remove(const std::string& name) { std::remove((*s_Folder + "\\" + name).c_str()); }

    // A fresh controller on the test's scene running the script.
    void Start(const std::string& script, const std::string& surfaceFile = "Missing.bin")
    {
        Write("Test.lua", script);
        m_Controller.reset(new UnitController);
        m_Controller->Init(m_Scene.get(), &m_Tuning, "Test.lua", surfaceFile);
        L = m_Controller->GetLuaState();
    }
    bool Flag(const char* global)
    {
        bool value = false;
        return GetLuaGlobalBoolean(L, global, value) && value;
    }
    std::string Text(const char* global)
    {
        std::string value;
        GetLuaGlobalString(L, global, value);
        return value;
    }
    bool IsNil(const char* global)
    {
        lua_getglobal(L, global);
        const bool nil = lua_isnil(L, -1);
        lua_pop(L, 1);
        return nil;
    }
    UnitManager* Manager() { return m_Controller->GetManager(); }
    CUnit* Unit(const std::string& name) { return Manager()->FindUnit(name); }
    Object* Find(const std::string& name)
    {
        Scene::ObjectMap& objects = m_Scene->GetObjects();
        Scene::ObjectMap::iterator found = objects.find(name);
        return found != objects.end() ? found->second : nullptr;
    }

    std::unique_ptr<UnitController> m_Controller;
};
} // namespace
