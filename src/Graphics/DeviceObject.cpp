// Registration of default-pool resource holders with the device manager.
#include "Engine/DeviceObject.h"
#include "Engine/DeviceManager.h"

CDeviceObject::CDeviceObject()
{
    CDeviceManager::Instance()->AddDeviceObject(this);
}

CDeviceObject::~CDeviceObject()
{
    CDeviceManager::Instance()->RemoveDeviceObject(this);
}
