// Base of everything that holds default-pool Direct3D resources: registered
// with the device manager, which asks it to let them go before a reset.
#pragma once

class CDeviceObject
{
public:
    CDeviceObject();
    virtual ~CDeviceObject();
    CDeviceObject(const CDeviceObject&) = delete;
    CDeviceObject& operator=(const CDeviceObject&) = delete;

    // Releases every default-pool resource; the object re-creates them on its
    // next use.
    virtual void InvalidateDeviceObjects() = 0;
};
