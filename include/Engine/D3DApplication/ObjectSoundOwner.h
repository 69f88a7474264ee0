// A scene object as the owner that a sound follows: the sound takes the
// object's world position at every update.
#pragma once
#include "Engine/Scene/Object.h"
#include "Engine/Sound/SoundObject.h"

class CObjectSoundOwner : public SoundObject::COwner
{
public:
    // The object is not owned and must outlive the sounds bound to it.
    explicit CObjectSoundOwner(Object* object) : m_pObject(object) {}

    D3DVECTOR GetSoundPosition() override
    {
        const D3DXVECTOR3* position = m_pObject ? m_pObject->GetWorldPosition() : nullptr;
        return position ? D3DVECTOR{position->x, position->y, position->z} : D3DVECTOR{0, 0, 0};
    }

private:
    Object* m_pObject;
};
