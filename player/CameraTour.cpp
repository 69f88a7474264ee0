// The camera tour's draws, glides and frame step.
#include "CameraTour.h"

#include <algorithm>
#include <cmath>

#include "Engine/Scene/Camera.h"
#include "Engine/Scene/Object.h"
#include "Engine/Utils/MathUtil.h"
#include "Engine/Utils/TuningControl.h"

// Carries a camera from stop to stop, gliding eye and look-at point together and pausing before
// each leg. Update counts down the wait, advances both glides and, once both rest, makes the
// reached stop the current one and draws another. StartLeg then loads the two points. The
// candidate list below is shared by the pickers and refilled by each GetCandidates call, so a
// result must be used before the next call.
std::vector<int>& LeastUsedPickerCandidates()
{
    static std::vector<int> candidates;
    return candidates;
}

// --- EasedPoint ----------------------------------------------------------------------

namespace
{
bool Equal(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

D3DXVECTOR3 WorldPosition(Object* object)
{
    // A missing object, or one without a position, counts as the world origin.
    const D3DXVECTOR3* position = object ? object->GetWorldPosition() : nullptr;
    return position ? *position : D3DXVECTOR3(0, 0, 0);
}
} // namespace

float EasedPoint::Ease(float s)
{
    // Shifting the angle by half a turn flips the cosine's sign: s = 0 gives 0, s = 0.25 about
    // 0.146, s = 0.5 gives 0.5 and s = 1 gives 1.
    const float angle = (1.0f - s) * -3.1415927f;
    return (static_cast<float>(std::cos(static_cast<double>(angle))) + 1.0f) * 0.5f;
}

void EasedPoint::SetDuration(float duration)
{
    m_Duration = duration;
    m_Elapsed = duration;
    // Throws away a running glide and returns to the last placed point, so this must come before
    // PlaceAt and MoveTo.
    m_Current = m_From = m_To = m_StartPoint;
}

void EasedPoint::PlaceAt(const D3DXVECTOR3& point)
{
    m_StartPoint = point;
    m_Current = m_From = m_To = point;
    m_Elapsed = m_Duration;
}

void EasedPoint::MoveTo(const D3DXVECTOR3& point)
{
    // Asking again for the destination under way must not restart the glide from zero.
    if (Equal(point, m_Current) || Equal(point, m_To))
        return;
    m_From = m_Current;
    m_To = point;
    m_Elapsed = 0.0f;
}

void EasedPoint::Advance(float elapsed)
{
    if (Equal(m_Current, m_To))
        return;
    // The clamp makes the equality test below succeed on the last step, and copying the
    // destination lets IsAtRest compare exactly.
    m_Elapsed = std::min(m_Elapsed + elapsed, m_Duration);
    if (m_Elapsed == m_Duration)
    {
        m_Current = m_To;
        return;
    }
    const float e = Ease(m_Elapsed / m_Duration);
    m_Current.x = m_From.x + (m_To.x - m_From.x) * e;
    m_Current.y = m_From.y + (m_To.y - m_From.y) * e;
    m_Current.z = m_From.z + (m_To.z - m_From.z) * e;
}

bool EasedPoint::IsAtRest() const
{
    return Equal(m_Current, m_To);
}

// --- CameraTour ----------------------------------------------------------------------

void CameraTour::AddStop(Object* camera, Object* lookAt)
{
    TourStop stop;
    stop.camera = camera;
    stop.lookAt = lookAt;
    m_Picker.Add(stop);
}

void CameraTour::ApplySettings(TuningControl& tuning)
{
    const float legDuration = *tuning.GetValue("Camera.InterpolationTime", 15.0f);
    // At least one second, which also keeps the division in Advance away from zero.
    m_fLegDuration = legDuration < 1.0f ? 1.0f : legDuration;
    const float minWait = *tuning.GetValue("Camera.WaitInPositionMin", 5.0f);
    m_fMinWait = static_cast<double>(minWait) < 0.1 ? 0.1f : minWait;
    const float maxWait = *tuning.GetValue("Camera.WaitInPositionMax", 10.0f);
    m_fMaxWait = static_cast<double>(maxWait) < 0.2 ? 0.2f : maxWait;
}

void CameraTour::StartLeg()
{
    m_Eye.SetDuration(m_fLegDuration);
    // Positions are read once per leg; an object that moves later is not followed until the next
    // leg.
    m_Eye.PlaceAt(WorldPosition(m_CurrentStop.camera));
    m_Eye.MoveTo(WorldPosition(m_NextStop.camera));
    m_LookAt.SetDuration(m_fLegDuration);
    m_LookAt.PlaceAt(WorldPosition(m_CurrentStop.lookAt));
    m_LookAt.MoveTo(WorldPosition(m_NextStop.lookAt));
}

void CameraTour::Update(float elapsed)
{
    // Without stops there is no place to show: the camera stays as it is.
    if (m_Picker.GetCount() == 0)
        return;
    if (m_fWaitRemaining > 0.0f)
    {
        // The overshoot of the last waiting frame is dropped; gliding begins on the following
        // frame.
        m_fWaitRemaining -= elapsed;
        return;
    }
    m_LookAt.Advance(elapsed);
    m_Eye.Advance(elapsed);
    // Only the first leg needs two draws; later legs reuse the stop just reached.
    if (m_CurrentStop.IsEmpty() && m_NextStop.IsEmpty())
    {
        m_CurrentStop = m_Picker.Next();
        m_NextStop = ChooseNextStop();
        StartLeg();
        m_fWaitRemaining = RandomFloat(m_fMinWait, m_fMaxWait);
    }
    else if (m_LookAt.IsAtRest() && m_Eye.IsAtRest())
    {
        m_CurrentStop = m_NextStop;
        m_NextStop = ChooseNextStop();
        StartLeg();
        m_fWaitRemaining = RandomFloat(m_fMinWait, m_fMaxWait);
    }
    // On the frame that starts a leg the points are still at the departure stop, so the camera
    // stands there throughout the wait.
    if (m_pDrivenCamera)
    {
        const D3DXVECTOR3& target = m_LookAt.GetCurrent();
        m_pDrivenCamera->SetTargetPoint(target.x, target.y, target.z);
        const D3DXVECTOR3& eye = m_Eye.GetCurrent();
        m_pDrivenCamera->SetPosition(eye.x, eye.y, eye.z);
    }
}
