// The main scene's cameras: fields of view fitted to the display, the tour's
// stops, the driven camera and its rocking.
#include "ThornwickApp.h"

#include <map>

#include "Engine/Scene/Camera.h"
#include "Engine/Scene/Scene.h"
#include "Engine/Utils/FormatString.h"
#include "Engine/Utils/MathUtil.h"
#include "Engine/Utils/TuningControl.h"

namespace
{
// One display shape: the name used in its tuning key, the width-to-height ratio and the
// "MonitorAspectRatio" setting that also selects it.
struct AspectClass
{
    const char* name;
    float aspect;
    int monitorAspectRatio;
};

// In the order they are tried.
const AspectClass kAspectClasses[] = {
    {"5_4", 1.25f, 0},
    {"4_3", 1.3333334f, 1},
    {"16_10", 1.6f, 3},
    {"16_9", 1.7777778f, 2},
};

// Each camera's field of view when it was first seen, so that scaling twice
// scales the same value.
std::map<std::string, float>& FirstSeenFov()
{
    // Allocated once and never deleted, so the values last for the whole run.
    static std::map<std::string, float>* fovs = new std::map<std::string, float>;
    return *fovs;
}

// The type is checked before the cast, because an object of another kind can carry the name. The
// scene must not be null.
Camera* FindCamera(Scene* scene, const std::string& name)
{
    Object* object = scene->GetObject(name);
    return object && object->GetType() == Object::TypeCamera ? static_cast<Camera*>(object) : nullptr;
}
} // namespace

void CThornwickApp::ApplyAspectFovScale(Camera* camera)
{
    if (!camera)
        return;
    std::map<std::string, float>& fovs = FirstSeenFov();
    // InitCameras can reach the driven camera twice, in its loop and again at the end. With a
    // field of view of 1.0 and a scale of 0.9, both calls give 0.9, not 0.81. The key is the name,
    // so cameras of the same name share one value.
    if (fovs.find(camera->GetName()) == fovs.end())
        fovs[camera->GetName()] = camera->GetFov();
    const int monitorAspectRatio = m_Settings.Get("MonitorAspectRatio").GetInt();
    for (const AspectClass& aspectClass : kAspectClasses)
    {
        // The first class that fits wins. A ratio of 1.5 passes 5_4 and 4_3 and takes 16_10,
        // unless the setting names one of the earlier two. A ratio wider than 16_9 with no
        // matching setting leaves the field of view alone.
        if (aspectClass.aspect + kFloatEpsilon > m_fAspectRatio || monitorAspectRatio == aspectClass.monitorAspectRatio)
        {
            const float scale =
                *m_TuningControl.GetValue(FormatString("Camera.Aspect_%s.FOVScale", aspectClass.name), 1.0f);
            camera->SetFov(scale * fovs[camera->GetName()]);
            return;
        }
    }
}

void CThornwickApp::InitCameras()
{
    if (!m_pMainScene)
        return;
    for (Scene::RegexObjectIterator it(m_pMainScene->GetObjects()); it.IsValid(); ++it)
    {
        if ((*it)->GetType() != Object::TypeCamera)
            continue;
        Camera* camera = static_cast<Camera*>(*it);
        ApplyAspectFovScale(camera);
        camera->SetAspect(m_fAspectRatio);
    }

    // Numbering must have no gaps: a group ends at the first index lacking its camera or its
    // dummy, and the search ends at the first group without a stop. With Camera01_01, Camera01_02
    // and Camera02_01, each with a dummy, three stops are added and group 3 ends the search.
    for (int group = 1;; ++group)
    {
        int index = 1;
        for (;; ++index)
        {
            Camera* camera = FindCamera(m_pMainScene, FormatString("Camera%02i_%02i", group, index));
            Object* lookAt = m_pMainScene->GetObject(FormatString("Camera_dummy%02i_%02i", group, index));
            if (!camera || !lookAt)
                break;
            m_CameraTour.AddStop(camera, lookAt);
        }
        if (index == 1)
            break;
    }

    m_CameraTour.m_pDrivenCamera = FindCamera(m_pMainScene, "MainCamera01");

    const CSettingsValue& rocking = m_Settings.Get("CameraRockingPercentage");
    // A setting of 50 gives 0.5; a value that isn't an integer turns the rocking share to 0.
    const float r = rocking.GetType() == CSettingsValue::Int ? static_cast<float>(rocking.GetInt()) / 100.0f : 0.0f;
    m_CameraRocking.Bind(m_TuningControl, r);
    m_CameraRocking.DrawTimeOffsets();

    if (Camera* driven = m_CameraTour.m_pDrivenCamera)
    {
        driven->SetAspect(m_fAspectRatio);
        ApplyAspectFovScale(driven);
        m_CameraRocking.AttachTo(*driven);
    }
    m_CameraTour.ApplySettings(m_TuningControl);
}
