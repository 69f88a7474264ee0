// The program-wide DirectInput 8 object and system mouse. The mouse sums its
// relative movements into running totals; readers take the change of the totals.
#pragma once
#ifndef DIRECTINPUT_VERSION
#define DIRECTINPUT_VERSION 0x0800
#endif
#include <windows.h>
#include <dinput.h>

class CDirectInput
{
public:
    CDirectInput();
    ~CDirectInput();
    CDirectInput(const CDirectInput&) = delete;
    CDirectInput& operator=(const CDirectInput&) = delete;

    // Null when DirectInput8Create failed.
    IDirectInput8A* GetInterface() const { return m_DirectInput; }

private:
    IDirectInput8A* m_DirectInput = nullptr;
};

class CDirectInputMouse
{
public:
    CDirectInputMouse();
    virtual ~CDirectInputMouse();
    CDirectInputMouse(const CDirectInputMouse&) = delete;
    CDirectInputMouse& operator=(const CDirectInputMouse&) = delete;

    // Adds the movement since the last read to the totals when the device can
    // be read (it must have been acquired); returns the totals x, y and wheel.
    virtual const int* Update();

    // Null when there is no mouse device.
    IDirectInputDevice8A* GetDevice() const { return m_Device; }
    const int* GetTotals() const { return m_Totals; }

protected:
    int m_Totals[3] = {0, 0, 0};

private:
    IDirectInputDevice8A* m_Device = nullptr;
};

// Created on first use and kept to the end of the process.
CDirectInput* GetDirectInput();
CDirectInputMouse* GetDirectInputMouse();
// Replaces the mouse instance, deleting the previous one.
void SetDirectInputMouse(CDirectInputMouse* mouse);
