// Registration of default-pool resource holders with the device manager.
#include "Engine/Graphics/DeviceObject.h"
#include "Engine/Graphics/DeviceManager.h"

CDeviceObject::CDeviceObject()
{
    CDeviceManager::Instance()->AddDeviceObject(this);
}

CDeviceObject::~CDeviceObject()
{
    CDeviceManager::Instance()->RemoveDeviceObject(this);
}
