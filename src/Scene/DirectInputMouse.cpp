// DirectInput 8 object and system mouse with running movement totals.
#include "Engine/Scene/DirectInputMouse.h"

#include "Engine/Utils/Log.h"

#include <memory>

namespace
{
// Both objects are made on first use by the getters below. Destruction at exit runs in reverse
// order of declaration, so the mouse device is released before the interface that created it.
std::unique_ptr<CDirectInput> s_DirectInput;
std::unique_ptr<CDirectInputMouse> s_Mouse;
} // namespace

CDirectInput::CDirectInput()
{
    void* out = nullptr;
    if (FAILED(DirectInput8Create(GetModuleHandleA(nullptr), DIRECTINPUT_VERSION, IID_IDirectInput8A, &out, nullptr)) ||
        !out)
    {
        LogPrintf(g_Log, "Failed to create DirectInput8\n");
        return;
    }
    m_DirectInput = static_cast<IDirectInput8A*>(out);
}

CDirectInput::~CDirectInput()
{
    if (m_DirectInput)
        m_DirectInput->Release();
}

CDirectInputMouse::CDirectInputMouse()
{
    IDirectInput8A* directInput = GetDirectInput()->GetInterface();
    if (!directInput)
        return;
    if (FAILED(directInput->CreateDevice(GUID_SysMouse, &m_Device, nullptr)))
    {
        m_Device = nullptr;
        return;
    }
    m_Device->SetDataFormat(&c_dfDIMouse);
}

CDirectInputMouse::~CDirectInputMouse()
{
    if (m_Device)
    {
        m_Device->Unacquire();
        m_Device->Release();
    }
}

// Adds the axis values of this reading to the running totals. A failed reading leaves them
// unchanged, and the returned pointer aims at the member array, so later calls change what the
// caller sees through it.
const int* CDirectInputMouse::Update()
{
    DIMOUSESTATE state;
    if (m_Device && SUCCEEDED(m_Device->GetDeviceState(sizeof state, &state)))
    {
        m_Totals[0] += state.lX;
        m_Totals[1] += state.lY;
        m_Totals[2] += state.lZ;
    }
    return m_Totals;
}

CDirectInput* GetDirectInput()
{
    if (!s_DirectInput)
        s_DirectInput.reset(new CDirectInput);
    return s_DirectInput.get();
}

CDirectInputMouse* GetDirectInputMouse()
{
    if (!s_Mouse)
        s_Mouse.reset(new CDirectInputMouse);
    return s_Mouse.get();
}

// Takes ownership and deletes the previous mouse, so pointers from GetDirectInputMouse become
// invalid. After a null, the next GetDirectInputMouse creates a new one.
void SetDirectInputMouse(CDirectInputMouse* mouse)
{
    s_Mouse.reset(mouse);
}
