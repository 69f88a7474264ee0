// A walking person of the scene: its objects, its navigation state and its
// script-visible values, and the reader that takes a unit script object off
// the Lua stack.
#pragma once
#include "Engine/Scene/AnimationController.h"

#include <d3dx9math.h>

#include <memory>
#include <string>

struct lua_State;
class CUnitSurface;
class GeomObject;
class Object;
class Scene;
class UnitManager;

class CUnit
{
public:
    const std::string& GetName() const { return m_Name; }
    const D3DXVECTOR3& GetPosition() const { return m_Position; }
    void SetPosition(const D3DXVECTOR3& position) { m_Position = position; }

private:
    std::string m_Name;
    Object* m_RootObject = nullptr;
    GeomObject* m_Mesh = nullptr;
    Scene* m_Scene = nullptr;
    std::unique_ptr<AnimationController> m_Animations{new AnimationController};
    UnitManager* m_Manager = nullptr;
    CUnitSurface* m_Surface = nullptr;
    float m_Radius = 0;
    float m_Speed = 10.0f;
    float m_PathDistance = 0;
    int m_Priority = 0;
    float m_ResolveTime = 0;
    D3DXVECTOR3 m_Position{0, 0, 0};
};

// When the top of the stack is a userdata: checks that it is a "Unit" script
// object (another class raises the Lua argument error), removes it and gives
// its unit. Otherwise false, with the stack untouched.
bool PopLuaUnit(lua_State* state, CUnit*& unit);
