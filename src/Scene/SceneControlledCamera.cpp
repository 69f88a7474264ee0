// The scene's switch to the free-flying inspection camera.
#include "Engine/Scene/ControlledCamera.h"
#include "Engine/Scene/Scene.h"

void Scene::UseControlledCamera()
{
    // The program-wide controlled camera starts from the scene's camera of
    // this moment the first time; later calls reuse it as it is.
    SetCamera(CControlledCamera::GetInstance(GetCamera()));
}
