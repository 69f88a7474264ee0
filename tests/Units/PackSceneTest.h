// The base of the script tests on a loaded scene: a pack written once per
// program into a scratch folder that the main storage reads, the scene loaded
// from it on the test device for each test, and the readers of the test's
// Lua state.
#pragma once
#include "Engine/Graphics/DeviceManager.h"
#include "Engine/Scene/Scene.h"
#include "Engine/Storage/DiskStorage.h"
#include "Engine/Storage/MainStorage.h"
#include "Engine/Units/LuaBinding.h"
#include "Engine/Utils/TuningControl.h"
#include "ScenePackWriter/ScenePackWriter.h"
#include "support/D3DTestDevice.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

inline ScenePack::MatrixValues Values(const D3DXMATRIX& m)
{
    ScenePack::MatrixValues values;
    for (int i = 0; i < 16; ++i)
        values[i] = m[i];
    return values;
}

class PackSceneTest : public DeviceTest
{
protected:
    // For SetUpTestSuite: the global clock becomes the debug clock, stepped
    // by hand; the scratch folder of that name (one per test program, as
    // programs run side by side) joins the main storage and write puts the
    // pack into it under packName.
    static void SetUpPackFolder(const std::string& folderName, const std::string& packName,
                                void (*write)(const std::string& path))
    {
        SetTestingMode();
        s_Folder = new std::string(TestPaths::Scratch(folderName));
        s_Disk = new Storage::CDiskStorage;
        s_Disk->SetRoot(*s_Folder);
        Storage::GetMainStorage()->AddStorage(s_Disk, true);
        write(*s_Folder + "\\" + packName);
    }
    // For TearDownTestSuite.
    static void TearDownPackFolder()
    {
        Storage::GetMainStorage()->RemoveStorage(s_Disk);
        delete s_Disk;
        delete s_Folder;
    }

    // For SetUp: the scene of the pack on the test device, its transforms
    // updated.
    void LoadScene(const std::string& packName)
    {
        DeviceTest::SetUp();
        CDeviceManager::Instance()->SetDevice(m_Device);
        m_Scene.reset(new Scene(m_Device));
        m_Scene->Load(packName);
        m_Scene->GetRoot()->Update();
    }

    // The error message of the code run in L, "" when it ran.
    std::string Run(const std::string& code)
    {
        std::string error;
        if (luaL_dostring(L, code.c_str()) != 0)
        {
            error = lua_tostring(L, -1) ? lua_tostring(L, -1) : "(no message)";
            lua_pop(L, 1);
        }
        return error;
    }
    double Number(const char* global)
    {
        double value = -99;
        EXPECT_TRUE(GetLuaGlobalNumber(L, global, value)) << global;
        return value;
    }

    static inline std::string* s_Folder = nullptr;
    static inline Storage::CDiskStorage* s_Disk = nullptr;
    std::unique_ptr<Scene> m_Scene;
    TuningControl m_Tuning;
    lua_State* L = nullptr;
};
