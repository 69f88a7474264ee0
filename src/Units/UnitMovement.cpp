// How a walking person moves: the transform written from its fields, the
// speed model, placement on the surface, paths stepped without collision
// handling, turning with its yaw steps, and path following with the
// collision handling (pushing, detours, avoiding, soft contact).
#include "Engine/Units/Unit.h"

#include "Engine/Graphics/DebugInfo.h"
#include "Engine/Scene/GeometryHelpers.h"
#include "Engine/Scene/Object.h"
#include "Engine/Units/LuaScene.h"
#include "Engine/Units/UnitManager.h"
#include "Engine/Units/UnitSurface.h"
#include "Engine/Utils/Log.h"
#include "Engine/Utils/MathUtil.h"
#include "VectorMath.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

using UnitsVectorMath::Length;
using UnitsVectorMath::Normalized;

namespace
{
// The spacing of floats just above 1 (2^-23). It serves both as the smallest coordinate change
// that counts as a new destination and as the threshold above which a stored deadline counts as
// set, zero meaning unset.
const float kTolerance = 1.1920929e-07f;
const float kTwoPi = 2 * D3DX_PI;

// atan2 of cross length and dot product gives the unsigned angle in [0, pi] without needing unit
// vectors or a clamp as acos would. A zero vector gives 0, since both arguments are then 0.
float Angle(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    D3DXVECTOR3 cross;
    D3DXVec3Cross(&cross, &a, &b);
    return std::atan2(Length(cross), D3DXVec3Dot(&a, &b));
}

D3DXVECTOR3 Flat(const D3DXVECTOR3& v)
{
    return D3DXVECTOR3(v.x, v.y, 0);
}

float DistanceXY(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    return Length(Flat(a - b));
}

// Rotates about the z axis by radians and returns a unit vector. A positive angle takes +x towards
// +y: (1, 0, 0) turned by pi/2 becomes (0, 1, 0).
D3DXVECTOR3 RotatedZ(const D3DXVECTOR3& v, float angle)
{
    D3DXMATRIX rotation;
    D3DXMatrixRotationZ(&rotation, angle);
    D3DXVECTOR3 out;
    D3DXVec3TransformNormal(&out, &v, &rotation);
    return Normalized(out);
}

// Brings an angle into [0, 2 pi] with at most one turn each way.
void WrapOnce(float& angle)
{
    if (angle > kTwoPi)
        angle -= kTwoPi;
    if (angle < 0)
        angle += kTwoPi;
}

// The profile of the "Automatic" speed model over a span of length total,
// at done from its start: minimum at both ends, maximum between the zones.
float Profile(float total, float done, float accelerate, float decelerate, float minimum, float maximum)
{
    float decelerationZone = decelerate;
    // A span too short for both zones is shared in their ratio. With total 4, accelerate 2 and
    // decelerate 6, the acceleration zone ends at 1 and the deceleration zone is 3 long. At done =
    // 1 both ramps give t = 0.5, so the value peaks halfway between the limits and never reaches
    // the maximum.
    if (!(total > accelerate + decelerate))
        decelerationZone = total - accelerate * total / (accelerate + decelerate);
    float value = maximum;
    const float accelerationEnd =
        total > accelerate + decelerate ? accelerate : accelerate * total / (accelerate + decelerate);
    if (done >= 0 && done < accelerationEnd)
        value = (1 - done / accelerate) * minimum + done / accelerate * maximum;
    if (total - done < decelerationZone)
    {
        // The slope uses the full deceleration distance even when the zone was shortened, which is
        // what makes the two ramps meet. At done == total, t is 0 and the value is the minimum.
        const float t = (total - done) / decelerate;
        value = (1 - t) * minimum + t * maximum;
    }
    return value;
}

void LogUnitName(const std::string& name)
{
    LogPrintf(g_Log, "\tUnit name: \"%s\"\n", name.c_str());
}

// Turns the heading one step towards the target the short way round; the step
// never passes the target on the near side.
void StepYawTowards(float& yaw, float target, float step)
{
    if (yaw > target)
    {
        // Half a turn or more apart, the short way runs through 0 / 2 pi, so yaw moves away from
        // the target. From 6.0 to 0.2 the plain difference is 5.8, so yaw grows. It may pass 2 pi
        // here; the next call of StepYaw or StepYawAccelerated wraps it before comparing again.
        if (yaw - target >= D3DX_PI)
            yaw += step;
        else
            yaw = std::max(yaw - step, target);
    }
    else if (target > yaw)
    {
        if (target - yaw >= D3DX_PI)
            yaw -= step;
        else
            yaw = std::min(yaw + step, target);
    }
}
} // namespace

// ---- The transform -----------------------------------------------------------------------

float CUnit::TargetYaw() const
{
    // A direction without a horizontal part has no heading; pi / 2 is the yaw that +x gives.
    if (m_Direction.x == 0 && m_Direction.y == 0)
        return D3DX_PI / 2;
    // The quarter turn makes yaw 0 stand for the heading -y: (0, -1) gives -pi/2 + pi/2 = 0, and
    // (1, 0) gives pi/2. atan2 reaches down to -pi, so the sum can drop to -pi/2 and is lifted by
    // one turn, which keeps the result in [0, 2 pi).
    float yaw = std::atan2(m_Direction.y, m_Direction.x) + D3DX_PI / 2;
    if (yaw < 0)
        yaw += kTwoPi;
    return yaw;
}

void CUnit::WriteMatrix()
{
    if (!m_RootObject)
        return;
    D3DXMATRIX scaling, userRotation, yaw, translation;
    D3DXMatrixScaling(&scaling, m_Scale, m_Scale, m_Scale);
    D3DXMatrixRotationYawPitchRoll(&userRotation, m_UserAngles.y, m_UserAngles.x, m_UserAngles.z);
    D3DXMatrixRotationZ(&yaw, m_Yaw);
    D3DXMatrixTranslation(&translation, m_Position.x, m_Position.y, m_Position.z);
    // D3DX matrices act on row vectors, so the factors apply from left to right: scale, the user's
    // own rotation, heading, then translation. Moving the translation further left would swing the
    // unit around the world origin.
    m_RootObject->SetLocalMatrix(scaling * (userRotation * yaw) * translation);
}

// Settles height and heading after m_Position or m_Direction has changed, then writes the matrix.
// previousHeight is the height the limit counts from: the walking steps pass the height from
// before the move, while placement passes the height just set. Each call also advances a smooth
// turn by one frame's step, so calling it twice in a frame turns the unit twice as far.
void CUnit::ApplyTransform(float previousHeight)
{
    if (m_PositionFromSurface && m_Surface)
        m_Surface->GetSurfacePosition(m_Position.x, m_Position.y, &m_Position);
    m_Direction = Normalized(m_Direction);
    StepYaw(TargetYaw());
    if (m_PositionFromSurface)
    {
        const float h = m_Position.z;
        // The largest climb or drop for this frame. With m_ZChangeSpeed 2 and a frame of 0.05 s it
        // is 0.1, so a surface 0.5 higher is reached over several frames instead of in one jump.
        const float limit = static_cast<float>(m_Clock.GetFrameTime()) * m_ZChangeSpeed;
        if (h > previousHeight && h - previousHeight > limit)
            m_Position.z = previousHeight + limit;
        else if (h < previousHeight && previousHeight - h > limit)
            m_Position.z = previousHeight - limit;
    }
    WriteMatrix();
}

// ---- The speed model ----------------------------------------------------------------------

void CUnit::UpdateSpeed()
{
    // Cleared at the start of the step; FindCollidingUnits sets it again if the step ends in
    // contact.
    m_CollisionDetected = false;
    if (!m_UseAcceleration)
        return;
    if (m_AccelerationType == AccelerationAutomatic)
    {
        // The speed is derived anew from the place on the path, so any other value written to
        // m_Speed lasts only until the next call. m_MinSpeed has to be above zero when there is an
        // acceleration distance: at distance 0 the profile yields exactly the minimum, and a
        // minimum of 0 would keep the unit at the start.
        m_Speed = Profile(m_Path.GetLength(), m_PathDistance, m_AccelerationDistance, m_DecelerationDistance,
                          m_MinSpeed, m_MaxSpeed);
    }
    else if (m_AccelerationType == AccelerationManual && m_Speed != m_DestinationSpeed)
    {
        const float frame = static_cast<float>(m_Clock.GetFrameTime());
        const float span = m_MaxSpeed - m_MinSpeed;
        const float distance = m_Speed > m_DestinationSpeed ? m_DecelerationDistance : m_AccelerationDistance;
        // Constant acceleration of span² / (2 * distance), the rate that gains span over that
        // distance from rest. With limits 1 and 3, distance 2 and a frame of 0.1 s the step is 0.5
        // / 2 * 2 * (2 * 0.1) = 0.1. The clamps below stop it at m_DestinationSpeed, so the speed
        // doesn't oscillate around it.
        const float step = std::fabs(0.5f / distance * span * (span * frame));
        if (m_Speed < m_DestinationSpeed)
            m_Speed = m_Speed + step > m_DestinationSpeed ? m_DestinationSpeed : m_Speed + step;
        else
            m_Speed = m_Speed - step < m_DestinationSpeed ? m_DestinationSpeed : m_Speed - step;
    }
}

void CUnit::SetUseAcceleration(bool on)
{
    // UpdateSpeed leaves m_Speed alone once acceleration is off, so without this the unit would
    // keep whatever speed the ramp had reached.
    if (m_UseAcceleration && !on)
        m_Speed = m_MaxSpeed;
    m_UseAcceleration = on;
}

// The names are matched exactly, including case. An unknown name is logged and leaves the current
// type in force.
bool CUnit::SetAccelerationType(const std::string& type)
{
    if (type == "Automatic")
        m_AccelerationType = AccelerationAutomatic;
    else if (type == "Manual")
        m_AccelerationType = AccelerationManual;
    else
    {
        LogPrintf(g_Log, "Error at function CUnit::SetAccelerationType, bad acceleration type, only valid values are "
                         "(Automatic, Manual).\n");
        return false;
    }
    return true;
}

// ---- Placement ----------------------------------------------------------------------------

bool CUnit::SetPositionChecked(const D3DXVECTOR3& position)
{
    // Occupancy is tested at the requested point, before it is put on the surface. Both checks
    // come before m_Position is written, so a refused call leaves the unit where it was.
    if (m_Manager && m_Manager->IsPositionOccupied(position, this))
    {
        LogPrintf(g_Log,
                  "Error in function Unit:SetPosition. Failed to set new position, position already occupied.\n");
        LogUnitName(m_Name);
        return false;
    }
    D3DXVECTOR3 point = position;
    if (m_PositionFromSurface && m_Surface && !m_Surface->GetSurfacePosition(point.x, point.y, &point))
    {
        LogPrintf(
            g_Log,
            "Error in function Unit:SetPosition. Trying to set incorrect position. Position must be on surface\n");
        LogUnitName(m_Name);
        return false;
    }
    m_Position = point;
    // Passing the new height as the previous one lets the unit appear on the surface at once
    // instead of sliding there at m_ZChangeSpeed.
    ApplyTransform(m_Position.z);
    return true;
}

// Skips the occupancy test and does not report a missing surface point, so the unit may end up
// overlapping others.
void CUnit::ForceSetPosition(const D3DXVECTOR3& position)
{
    m_Position = position;
    if (m_PositionFromSurface && m_Surface)
        m_Surface->GetSurfacePosition(m_Position.x, m_Position.y, &m_Position);
    ApplyTransform(m_Position.z);
}

// Tries up to ten random points on the circle of exactly this radius and takes the first that is
// free and, where required, on the surface. On false the unit has not moved.
bool CUnit::PlaceAround(const D3DXVECTOR3& centre, float radius)
{
    for (int attempt = 0; attempt < 10; ++attempt)
    {
        const float angle = RandomFloat(0, kTwoPi);
        D3DXVECTOR3 point(centre.x + radius * std::cos(angle), centre.y + radius * std::sin(angle), centre.z);
        if (m_Manager && m_Manager->IsPositionOccupied(point, this))
            continue;
        if (m_PositionFromSurface && m_Surface && !m_Surface->GetSurfacePosition(point.x, point.y, &point))
            continue;
        m_Position = point;
        ApplyTransform(m_Position.z);
        return true;
    }
    return false;
}

// Makes up to five draws from the surface net without moving the unit. *position is written only
// on success, so the caller's value survives a failure.
bool CUnit::FindRandomSurfacePosition(D3DXVECTOR3* position)
{
    for (int attempt = 0; attempt < 5; ++attempt)
    {
        RegularNet::TNode* node = m_Surface ? m_Surface->GetNet().GetRandomNode() : nullptr;
        if (!node)
            continue;
        D3DXVECTOR3 point(node->x, node->y, node->z);
        if (m_Manager && m_Manager->IsPositionOccupied(point, this))
            continue;
        // m_Surface needs no test here, because a node can only have come from it.
        if (m_PositionFromSurface && !m_Surface->GetSurfacePosition(point.x, point.y, &point))
            continue;
        *position = point;
        return true;
    }
    return false;
}

// Prefers a net node inside the ring, which is not checked for occupancy. If there is none it
// falls back to a free point anywhere on the surface, possibly outside the ring. The origin is
// returned when both fail, so a caller can't tell that apart from a real result at (0, 0, 0).
D3DXVECTOR3 CUnit::GetRandomSurfacePositionEx(const D3DXVECTOR3& centre, float innerRadius, float outerRadius)
{
    RegularNet::TNode* node =
        m_Surface ? m_Surface->GetNet().GetRandomNodeInRing(innerRadius, outerRadius, centre) : nullptr;
    if (node)
        return D3DXVECTOR3(node->x, node->y, node->z);
    D3DXVECTOR3 point(0, 0, 0);
    if (FindRandomSurfacePosition(&point))
        return point;
    return D3DXVECTOR3(0, 0, 0);
}

void CUnit::SetGetPositionFromSurface(bool on)
{
    m_PositionFromSurface = on;
    // The path carries its own flag; both have to agree, or path points and the unit's own
    // placement would take their heights from different rules.
    m_Path.m_SnapToSurface = on;
}

bool CUnit::SetZPosChangeSpeed(float speed)
{
    // Zero is accepted and makes the limit in ApplyTransform zero, which holds the unit at its
    // previous height.
    if (speed < 0)
    {
        LogPrintf(g_Log, "Units Error: Unable to set ZPosChangeSpeed as negative value. \n");
        return false;
    }
    m_ZChangeSpeed = speed;
    return true;
}

void CUnit::SetScale(float scale)
{
    m_Scale = scale;
    ApplyTransform(m_Position.z);
}

// ---- Paths without collision handling -------------------------------------------------------

bool CUnit::BuildPath(const D3DXVECTOR3& point)
{
    // Only x and y are compared. The same target again returns true without building, so repeated
    // calls don't restart the walk from distance 0.
    if (!(std::fabs(point.x - m_Target.x) > kTolerance) && !(std::fabs(point.y - m_Target.y) > kTolerance))
        return true;
    m_Target = point;
    m_OnPosition = false;
    if (!m_Path.BuildPath(m_Position, m_Target))
    {
        // Forgetting the target makes a repeated call with the same point try again instead of
        // passing the check above as already planned.
        m_Target = kNoPoint;
        return false;
    }
    m_MovementState = StateMoving;
    m_PathDistance = 0;
    return true;
}

// Moves one frame along m_Path without looking at other units. When the path gives no point for
// the new distance, position and direction stay as they are and m_OnPosition reports the end.
void CUnit::Move()
{
    UpdateSpeed();
    m_MovementState = StateMoving;
    // Read before m_Position changes, so that ApplyTransform can limit the climb relative to the
    // last frame.
    const float previousHeight = m_Position.z;
    float distance = m_PathDistance + static_cast<float>(m_Clock.GetFrameTime()) * m_Speed;
    D3DXVECTOR3 point = m_Position;
    const bool found = m_Path.GetPosition(&distance, &point);
    if (found)
    {
        m_Position = point;
        m_Direction = m_Path.GetDirection();
    }
    m_OnPosition = !found;
    m_PathDistance = distance;
    ApplyTransform(previousHeight);
}

bool CUnit::SetDistanceOnPath(float distance)
{
    // GetPosition may write to the distance it is given; the copy keeps the requested value for
    // m_PathDistance and for the comparison with the path length.
    float d = distance;
    D3DXVECTOR3 point = m_Position;
    if (!m_Path.GetPosition(&d, &point))
    {
        LogPrintf(g_Log, "Warning unable to set new path position, failed to get position from path.\n");
        LogUnitName(m_Name);
        return false;
    }
    if (m_Manager && m_Manager->IsPositionOccupied(point, this))
    {
        LogPrintf(g_Log, "Warning unable to set new path position, collisions detected.\n");
        LogUnitName(m_Name);
        return false;
    }
    m_PathDistance = distance;
    m_Position = point;
    m_Direction = m_Path.GetDirection();
    m_OnPosition = distance == m_Path.GetLength();
    // The point is put on the surface before the call below reads its height, so the height limit
    // finds no difference and the jump is immediate.
    if (m_PositionFromSurface && m_Surface)
        m_Surface->GetSurfacePosition(m_Position.x, m_Position.y, &m_Position);
    ApplyTransform(m_Position.z);
    return true;
}

CPath* CUnit::FindCustomPath(const std::string& name) const
{
    if (!m_Manager)
        return nullptr;
    std::map<std::string, CPath*>::iterator found = m_Manager->GetCustomPaths().find(name);
    return found != m_Manager->GetCustomPaths().end() ? found->second : nullptr;
}

bool CUnit::SetCustomPath(const std::string& name)
{
    CPath* path = FindCustomPath(name);
    if (!path)
    {
        LogPrintf(g_Log, "Failed to set custom path '%s' (doesn't exist)\n", name.c_str());
        return false;
    }
    // Only the path and m_OnPosition change: m_PathDistance and m_Target keep their values, so a
    // caller that wants another starting place has to set it with SetDistanceOnPath.
    m_Path = *path;
    m_OnPosition = false;
    return true;
}

bool CUnit::BuildIntermediatePath(const std::string& name, float joinLength, float* joinedDistance)
{
    CPath* path = FindCustomPath(name);
    if (!path)
    {
        LogPrintf(g_Log, "Error at function CUnit::BuildIntermediatePath, no path with name %s.\n", name.c_str());
        LogUnitName(m_Name);
        return false;
    }
    if (!m_Path.BuildIntermediatePath(m_PathDistance, path, joinedDistance, joinLength))
    {
        LogPrintf(g_Log, "Error at function CUnit::BuildIntermediatePath failed to build path.\n");
        LogUnitName(m_Name);
        return false;
    }
    // m_Path now begins at the join, so the distance measured on the old path no longer applies.
    SetDistanceOnPath(0);
    return true;
}

// ---- Turning ---------------------------------------------------------------------------------

float CUnit::StepYaw(float targetYaw)
{
    if (!m_SmoothRotation)
    {
        m_Yaw = targetYaw;
        return m_Yaw;
    }
    float speed = m_RotationSpeed;
    if (m_UseAcceleration && m_UseRotationAcceleration)
    {
        // Equal speed limits leave no range to weigh by: the maximum applies.
        const float range = m_MaxSpeed - m_MinSpeed;
        // Turning speed follows walking speed: with speed limits 1 and 3 and a speed of 2, t is
        // 0.5 and the turn runs halfway between its own two limits.
        const float t = range != 0 ? (m_Speed - m_MinSpeed) / range : 1.0f;
        speed = (1 - t) * m_MinRotationSpeed + t * m_MaxRotationSpeed;
    }
    // FLT_MAX marks a yaw that was never set; the first call then takes the target without a turn.
    if (m_Yaw == FLT_MAX)
        m_Yaw = targetYaw;
    float target = targetYaw;
    WrapOnce(m_Yaw);
    WrapOnce(target);
    const float step = static_cast<float>(m_Clock.GetFrameTime()) * speed;
    const float difference = std::fabs(std::fabs(target) - std::fabs(m_Yaw));
    // The second test covers targets just across 0 / 2 pi. From 6.2 to 0.1 the difference is 6.1,
    // but the way through the wrap is only about 0.18, so a step of 0.2 has to land on the target.
    if (step >= difference || step >= std::fabs(kTwoPi - difference))
    {
        m_Yaw = target;
        return m_Yaw;
    }
    StepYawTowards(m_Yaw, target, step);
    return m_Yaw;
}

// Runs the speed profile over the whole angle of the turn, which is why the starting direction
// must be kept in m_RotationStartDirection from the first frame to the last. With rotation
// acceleration on, m_SmoothRotation has no influence here.
float CUnit::StepYawAccelerated(float targetYaw)
{
    if (!m_UseRotationAcceleration)
        return StepYaw(targetYaw);
    if (m_Yaw == FLT_MAX)
        m_Yaw = targetYaw;
    float target = targetYaw;
    WrapOnce(m_Yaw);
    WrapOnce(target);
    const float frame = static_cast<float>(m_Clock.GetFrameTime());
    if (frame * m_RotationSpeed >= std::fabs(target - m_Yaw))
    {
        m_Yaw = target;
        return m_Yaw;
    }

    // The heading at which the turn began.
    const D3DXVECTOR3& start = m_RotationStartDirection;
    float a = std::asin(start.y / std::sqrt(start.x * start.x + start.y * start.y));
    float startYaw = D3DX_PI / 2;
    // A zero start direction divides 0 by 0 and yields NaN; startYaw then keeps pi / 2, as
    // TargetYaw does for a missing heading.
    if (!std::isnan(a))
    {
        // asin covers only the half with x >= 0, so the other half is mirrored. For (-1, 0) a goes
        // from 0 to pi and startYaw is 3 pi / 2, the same yaw that TargetYaw gives.
        if (start.x < 0)
            a = D3DX_PI - a;
        startYaw = a < -D3DX_PI / 2 ? a + 5 * D3DX_PI / 2 : a + D3DX_PI / 2;
    }
    float total, done;
    if (startYaw > target)
    {
        total = startYaw - target;
        done = m_Yaw - target;
        if (total >= D3DX_PI)
        {
            total = kTwoPi - total;
            done = m_Yaw - startYaw;
            // The turn crosses 2 pi, so yaw can be numerically below its start. From 6.0 to 0.5
            // the total is about 0.78; at yaw 0.1 the difference is -5.9, which wraps to about
            // 0.38.
            WrapOnce(done);
        }
    }
    else
    {
        total = target - startYaw;
        done = m_Yaw - startYaw;
        if (total >= D3DX_PI)
        {
            total = kTwoPi - total;
            done = m_Yaw - target;
            WrapOnce(done);
        }
    }
    const float speed = std::fabs(Profile(total, done, m_RotationAccelerationAngle, m_RotationDecelerationAngle,
                                          m_MinRotationSpeed, m_MaxRotationSpeed));
    const float step = frame * speed;
    StepYawTowards(m_Yaw, target, step);
    return m_Yaw;
}

// Turns on the spot by one frame; call it again until it returns true. A point equal to the unit's
// position gives no direction and counts as reached.
bool CUnit::TurnTowards(const D3DXVECTOR3& point)
{
    if (point == m_Position)
        return true;
    // Must come before m_Direction is replaced below, since the old direction is where the turn
    // starts. kNoPoint means that no turn is under way, so later frames of the same turn keep the
    // first value.
    if (m_RotationStartDirection == kNoPoint)
        m_RotationStartDirection = Normalized(Flat(m_Direction));
    m_Direction = Normalized(Flat(point - m_Position));
    return StepTurnToDirection();
}

// Turns the standing unit to the direction its path to the point takes one unit of length from the
// start. The path is built only when x or y of the target changes. True is also returned when no
// path can be built, so a caller that waits for the turn is not held up.
bool CUnit::TurnAlongPath(const D3DXVECTOR3& point)
{
    if (point.x != m_Target.x || point.y != m_Target.y)
    {
        m_Target = point;
        m_OnPosition = false;
        if (!m_Path.BuildPath(m_Position, m_Target))
        {
            m_Target = kNoPoint;
            return true;
        }
        m_MovementState = StateMoving;
    }
    // A local distance, so that looking ahead does not move the unit along the path.
    float distance = 1.0f;
    D3DXVECTOR3 ahead = m_Position;
    if (m_Path.GetPosition(&distance, &ahead))
        m_Direction = Normalized(Flat(m_Path.GetDirection()));

    if (m_RotationStartDirection == kNoPoint)
        m_RotationStartDirection = Normalized(Flat(m_Direction));
    return StepTurnToDirection();
}

bool CUnit::StepTurnToDirection()
{
    float heading = 0;
    DirectionToAngles(m_Direction, &heading, nullptr);
    float target = heading + D3DX_PI / 2;
    if (target < 0)
        target += kTwoPi;
    bool reached = false;
    // Exact equality is meant: both stepping functions assign the target itself on the last step.
    // It holds because the target was brought up to zero or more first, leaving WrapOnce nothing
    // to change in an ordinary heading.
    if (StepYawAccelerated(target) == target)
    {
        m_RotationStartDirection = kNoPoint;
        reached = true;
    }
    // Not ApplyTransform, which would step the yaw a second time in the same frame.
    WriteMatrix();
    return reached;
}

void CUnit::TurnToPositionAtOnce(const D3DXVECTOR3& point)
{
    if (point == m_Position)
        return;
    m_Direction = Normalized(Flat(point - m_Position));
    // Sets the yaw directly and writes the matrix without StepYaw, so the turn is complete at once
    // even with smooth rotation on.
    m_Yaw = TargetYaw();
    WriteMatrix();
}

// Takes radians and changes the heading at once; the visible yaw follows through ApplyTransform,
// by only one step per call when rotation is smooth.
void CUnit::TurnByAngle(float angle)
{
    m_Direction = RotatedZ(m_Direction, angle);
    ApplyTransform(m_Position.z);
}

void CUnit::SetPositionFromObject(lua_Object* wrapper)
{
    Object* object = wrapper ? wrapper->GetObject() : nullptr;
    if (!object)
        return;
    const D3DXMATRIX& world = object->GetWorldMatrix();
    // The fourth row of a D3DX matrix holds the translation.
    m_Position = D3DXVECTOR3(world._41, world._42, world._43);
    // The second Euler angle of the world matrix, as the scene scripts see it.
    const float a = static_cast<float>(std::asin(static_cast<double>(world._13)));
    const float t = std::atan2(world._21, world._22);
    // For a plain rotation by r about z, _21 is -sin r and _22 is cos r, so t = -r and b = r -
    // pi/2. TargetYaw adds the quarter turn back and arrives at r, the object's own rotation.
    const float b = (a < 1.5707964f ? -t : t) - D3DX_PI / 2;
    m_Direction = D3DXVECTOR3(std::cos(b), std::sin(b), 0);
    const bool smooth = m_SmoothRotation;
    // Smoothing is switched off for this one call so that the heading is taken over whole, then
    // put back to the caller's setting.
    m_SmoothRotation = false;
    ApplyTransform(m_Position.z);
    m_SmoothRotation = smooth;
}

void CUnit::SetRotationSpeedDegrees(float degrees)
{
    m_RotationSpeed = degrees * 0.017453294f;
}

float CUnit::GetRotationSpeedDegrees() const
{
    return m_RotationSpeed * 57.295776f;
}

void CUnit::SetUseRotAcceleration(bool on)
{
    // Without acceleration StepYaw turns at m_RotationSpeed, so that is set to the upper limit
    // when the ramp is switched off.
    if (m_UseRotationAcceleration && !on)
        m_RotationSpeed = m_MaxRotationSpeed;
    m_UseRotationAcceleration = on;
}

// Takes degrees and stores radians. The model shows the change only when WriteMatrix next runs.
void CUnit::SetUserAngles(float x, float y, float z)
{
    m_UserAngles = D3DXVECTOR3(x * 0.017453294f, y * 0.017453294f, z * 0.017453294f);
}

// Axis 0 is x and 1 is y; any other number sets z.
void CUnit::SetUserAngle(int axis, float degrees)
{
    (axis == 0 ? m_UserAngles.x : axis == 1 ? m_UserAngles.y : m_UserAngles.z) = degrees * 0.017453294f;
}

// ---- Path following: the common pieces --------------------------------------------------------

bool CUnit::Paused()
{
    if (m_PauseUntil == 0)
        return false;
    if (static_cast<float>(m_Clock.GetTime()) < m_PauseUntil)
        return true;
    m_PauseUntil = 0;
    return false;
}

// Overwrites m_PathDistance, m_Position and m_Direction, so callers save all three first for
// CheckCollisions to restore. The returned step length lets a detour begin with a step of the same
// size.
float CUnit::Advance(bool* found)
{
    const float step = static_cast<float>(m_Clock.GetFrameTime()) * m_Speed;
    m_PathDistance += step;
    *found = m_Path.GetPosition(&m_PathDistance, &m_Position);
    m_Direction = m_Path.GetDirection();
    return step;
}

void CUnit::CheckCollisions(float savedDistance, const D3DXVECTOR3& savedPosition, const D3DXVECTOR3& savedDirection,
                            float step)
{
    // The order matters: FindCollidingUnits fills m_CollidingUnits, so front() exists only once it
    // has returned true. If that first unit can be pushed away, the step stands; otherwise it is
    // taken back and a detour begins from the old place.
    if (FindCollidingUnits() && !PushLowerPriorityUnit(m_CollidingUnits.front()))
    {
        m_PathDistance = savedDistance;
        m_Position = savedPosition;
        m_Direction = savedDirection;
        StartResolving(step);
    }
}

// ---- Path following: the states Moving and Resolve, shared by the three steps ----------------------

bool CUnit::PlanGridPath()
{
    return m_Path.BuildPath(m_Position, m_Target);
}

bool CUnit::PlanLine()
{
    return m_Path.BuildLine(m_Position, m_Target);
}

bool CUnit::PlanRoundPath()
{
    return m_RoundPathCentre != kNoPoint && m_Path.BuildArcPath(m_Position, m_RoundPathCentre, m_RoundPathDestination);
}

// With kNoPoint as target, the next StepFollowPath or StepMoveTo sees its destination as new and
// plans from the current position.
void CUnit::ForgetTarget()
{
    m_Target = kNoPoint;
}

void CUnit::ForgetRoundPath()
{
    m_RoundPathCentre = kNoPoint;
    m_RoundPathDestination = kNoPoint;
}

// Walks one frame in the states Moving and Resolve; the route supplies how to plan, how to forget
// the goal and where the path ends. Collisions are checked after the advance, so a blocked step is
// undone and may put the unit into Resolve.
void CUnit::StepAlongRoute(const Route& route)
{
    const float frame = static_cast<float>(m_Clock.GetFrameTime());
    const float savedDistance = m_PathDistance;
    const D3DXVECTOR3 savedPosition = m_Position, savedDirection = m_Direction;
    bool found = false;
    if (m_MovementState == StateMoving)
    {
        const float step = Advance(&found);
        if (!found)
        {
            // The path gives no point beyond its end, so the unit is put exactly on the goal
            // instead of stopping short by part of a step.
            m_Position = route.end;
            m_OnPosition = true;
            m_PathDistance = 0;
        }
        CheckCollisions(savedDistance, savedPosition, savedDirection, step);
    }
    else if (m_MovementState == StateResolve)
    {
        const float step = Advance(&found);
        if (!found)
        {
            // The detour arc is walked: back onto a path to the goal.
            if (!(this->*route.plan)())
            {
                if (!route.replanForgetsGoal)
                    (this->*route.forget)();
                m_MovementState = StateMoving;
                m_OnPosition = false;
            }
            m_PathDistance = 0;
            // Zero makes the time check below fire in this same call and return the unit to
            // Moving, unless CheckCollisions starts a new detour and sets a fresh time.
            m_ResolveTime = 0;
        }
        CheckCollisions(savedDistance, savedPosition, savedDirection, step);
        m_ResolveTime -= frame;
        if (m_ResolveTime <= 0)
        {
            const bool planned = (this->*route.plan)();
            m_MovementState = StateMoving;
            m_PathDistance = 0;
            m_ResolveTime = 0;
            // For the grid path and the line the flag is true, so a successful plan forgets the
            // target and the next call plans again, while a failed one keeps it. For the round
            // path the flag is false and the failed plan forgets.
            if (planned == route.replanForgetsGoal)
                (this->*route.forget)();
        }
    }
}

// ---- Path following: the three movement steps --------------------------------------------------

void CUnit::UpdateSoftContact(float now, float frame)
{
    // Units that stay close let their collision radii shrink.
    const float change = frame * 0.25f;
    if (!m_NearOtherUnit && m_MovementState != StateResolve)
        m_CollisionRadiusFactor += change;
    else
        m_CollisionRadiusFactor -= change;
    if (m_CollisionRadiusFactor < 0.1f)
    {
        // Set only once per close contact; renewing it each frame would push the deadline ahead
        // forever.
        if (m_CloseContactDeadline < kTolerance)
            m_CloseContactDeadline = now + 1.0f;
    }
    else
        m_CloseContactDeadline = 0;
    m_CollisionRadiusFactor =
        m_CollisionRadiusFactor < 0 ? 0 : (m_CollisionRadiusFactor > 1 ? 1 : m_CollisionRadiusFactor);
    if (!(m_SlowDownEndTime > kTolerance) && m_CloseContactDeadline > kTolerance && now > m_CloseContactDeadline)
    {
        m_CloseContactDeadline = 0;
        bool nearSlowed = false;
        // If a neighbour is already slowed this unit keeps its speed, since slowing both would
        // leave them side by side.
        for (CUnit* neighbour : m_NearUnits)
            nearSlowed = nearSlowed || neighbour->m_Slowed;
        if (!nearSlowed)
        {
            // With rand() reaching up to 32767, as in the Windows runtime, the factor lies between
            // 0.5 and 0.75.
            SlowDown(static_cast<float>(std::rand()) / 32767.0f * 0.25f + 0.5f);
            m_SlowDownEndTime = now + 3.0f;
        }
    }
    // Passing the time is not enough: the slow-down lasts until no other unit is near, and only
    // then does the radius return to full size.
    if (m_SlowDownEndTime > kTolerance && now > m_SlowDownEndTime && !m_NearOtherUnit)
    {
        m_SlowDownEndTime = 0;
        m_CollisionRadiusFactor = 1.0f;
        EndSlowDown();
    }
}

bool CUnit::PlanFollowPath(const D3DXVECTOR3& destination)
{
    m_Target = destination;
    m_OnPosition = false;
    if (m_Path.BuildPath(m_Position, m_Target))
    {
        m_PathDistance = 0;
        m_MovementState = StateMoving;
        return true;
    }
    if (m_DebugOutput)
    {
        m_DebugStrings.push_back("___Debug_Error: Failed to build path");
        CDebugInfo* overlay = CDebugInfo::Instance();
        const D3DXVECTOR4 red(1, 0, 0, 1);
        CPath::DrawMarker(overlay, m_Position, red, 10);
        CPath::DrawMarker(overlay, m_Target, red, 10);
        overlay->AddLine(m_Position, m_Target, red);
    }
    // A failed plan reports the unit as arrived, yet forgets the target so that the next step
    // tries again.
    m_Target = kNoPoint;
    m_OnPosition = true;
    return false;
}

void CUnit::StartAvoiding(float now)
{
    if (CUnit* other = FindUnitToAvoid())
    {
        m_MovementState = StateAvoid;
        // The unit with the higher priority picks the side for both, as ChooseAvoidSide also sets
        // its own. For units facing each other the same side number means opposite turns in the
        // world, so they part.
        if (m_Priority > other->m_Priority)
            other->m_AvoidSide = ChooseAvoidSide(other);
        m_AvoidEndTime = now + 3.0f;
    }
}

// Leaves the path and walks along m_Direction, turning away for as long as a unit comes head-on.
// m_PathDistance still advances, giving the point where the unit would have been as a measure of
// how far it has strayed.
void CUnit::StepAvoid(float now, float frame)
{
    const float savedDistance = m_PathDistance;
    const D3DXVECTOR3 savedPosition = m_Position, savedDirection = m_Direction;
    if (FindUnitToAvoid())
    {
        const float turn = frame * m_RotationSpeed;
        m_Direction = RotatedZ(m_Direction, m_AvoidSide == 1 ? turn : -turn);
    }
    const float step = frame * m_Speed;
    m_PathDistance += step;
    D3DXVECTOR3 reference = m_Position;
    m_Path.GetPosition(&m_PathDistance, &reference);
    m_Direction = Normalized(m_Direction);
    m_Position += m_Direction * step;
    // More than three radii off the path, going back to it makes no sense; forgetting the target
    // makes the next StepFollowPath plan from here.
    if (Length(m_Position - reference) > 3 * m_Radius)
    {
        m_Target = kNoPoint;
        m_MovementState = StateMoving;
        m_PathDistance = 0;
        m_AvoidEndTime = 0;
    }
    CheckCollisions(savedDistance, savedPosition, savedDirection, step);
    if (now > m_AvoidEndTime)
    {
        m_Target = kNoPoint;
        m_AvoidEndTime = 0;
        m_PathDistance = 0;
        m_MovementState = StateMoving;
    }
}

// Called once per frame with the same destination until m_OnPosition is set. A changed destination
// uses up the call for planning, and walking starts with the next one.
void CUnit::StepFollowPath(const D3DXVECTOR3& destination)
{
    UpdateSpeed();
    if (Paused())
        return;
    const float now = static_cast<float>(m_Clock.GetTime());
    const float frame = static_cast<float>(m_Clock.GetFrameTime());
    // Must run before the two lines below clear the neighbours found in the last step, or the
    // radius factor would never shrink from closeness.
    UpdateSoftContact(now, frame);
    m_NearOtherUnit = false;
    m_NearUnits.clear();

    const float previousHeight = m_Position.z;
    if (std::fabs(destination.x - m_Target.x) > kTolerance || std::fabs(destination.y - m_Target.y) > kTolerance)
    {
        if (PlanFollowPath(destination))
            ApplyTransform(previousHeight);
        return;
    }

    // A successful re-plan after a detour forgets the target, so that the
    // next call plans afresh from where the unit stands.
    const Route route = {&CUnit::PlanGridPath, &CUnit::ForgetTarget, m_Target, true};
    switch (m_MovementState)
    {
    case StateMoving:
        StepAlongRoute(route);
        StartAvoiding(now);
        break;
    case StateResolve:
        StepAlongRoute(route);
        break;
    case StateAvoid:
        StepAvoid(now, frame);
        break;
    default:
        break;
    }
    ApplyTransform(previousHeight);
}

void CUnit::StepMoveTo(const D3DXVECTOR3& destination)
{
    // Exact comparison works because the end of the line puts the unit on m_Target itself.
    if (destination.x == m_Position.x && destination.y == m_Position.y)
    {
        m_OnPosition = true;
        return;
    }
    UpdateSpeed();
    // StepAlongRoute handles only Moving and Resolve; a unit left in Avoid by StepFollowPath would
    // otherwise stand still.
    if (m_MovementState == StateAvoid)
        m_MovementState = StateMoving;
    if (Paused())
        return;
    const float previousHeight = m_Position.z;
    if (destination.x != m_Target.x || destination.y != m_Target.y)
    {
        m_Target = destination;
        m_OnPosition = false;
        if (!m_Path.BuildLine(m_Position, m_Target))
        {
            m_Target = kNoPoint;
            return;
        }
        m_PathDistance = 0;
        m_MovementState = StateMoving;
        ApplyTransform(previousHeight);
        return;
    }
    StepAlongRoute(Route{&CUnit::PlanLine, &CUnit::ForgetTarget, m_Target, true});
    ApplyTransform(previousHeight);
}

void CUnit::StepRoundPath(const D3DXVECTOR3& centre, const D3DXVECTOR3& destination)
{
    UpdateSpeed();
    if (m_MovementState == StateAvoid)
        m_MovementState = StateMoving;
    if (Paused())
        return;
    const float previousHeight = m_Position.z;
    // Centre and destination are compared exactly in all three coordinates, so a caller must pass
    // the same values each frame or the arc is rebuilt every time.
    if (centre != m_RoundPathCentre || destination != m_RoundPathDestination)
    {
        m_RoundPathCentre = centre;
        m_RoundPathDestination = destination;
        m_OnPosition = false;
        if (!m_Path.BuildArcPath(m_Position, centre, destination))
        {
            ForgetRoundPath();
            return;
        }
        m_MovementState = StateMoving;
        ApplyTransform(previousHeight);
        return;
    }
    // The round path is kept while re-planning succeeds and forgotten when it fails.
    StepAlongRoute(Route{&CUnit::PlanRoundPath, &CUnit::ForgetRoundPath, m_RoundPathDestination, false});
    ApplyTransform(previousHeight);
}

// ---- Collision handling -----------------------------------------------------------------------

void CUnit::ForgetUnit(const CUnit* other)
{
    m_NearUnits.erase(const_cast<CUnit*>(other));
    m_CollidingUnits.erase(std::remove(m_CollidingUnits.begin(), m_CollidingUnits.end(), other),
                           m_CollidingUnits.end());
}

bool CUnit::FindCollidingUnits()
{
    m_CollidingUnits.clear();
    bool result = false;
    if (m_Manager)
    {
        const std::vector<CUnit*>& units = m_Manager->GetUnits();
        const size_t count = units.size();
        for (size_t i = 0; i < count && i < units.size(); ++i)
        {
            CUnit* other = units[i];
            if (!other || other == this)
                continue;
            // Contact uses the shrunken radii, nearness below twice the full ones. Two units of
            // radius 0.5 with factor 0.5 touch below 0.5 and are near below 2, so at 0.8 they pass
            // each other but their radii keep shrinking.
            const float contact = other->m_Radius * other->m_CollisionRadiusFactor + m_Radius * m_CollisionRadiusFactor;
            const float distance = DistanceXY(m_Position, other->m_Position);
            if (2 * (other->m_Radius + m_Radius) > distance)
            {
                m_NearOtherUnit = true;
                m_NearUnits.insert(other);
            }
            if (contact > distance)
            {
                result = true;
                m_CollidingUnits.push_back(other);
            }
        }
    }
    // Contact has ended, so a unit that stood blocked is released and its animation marked to
    // resume.
    if (!result && m_Blocked)
    {
        m_Blocked = false;
        m_ResumeAnimation = true;
    }
    m_CollisionDetected = result;
    return result;
}

bool CUnit::PushLowerPriorityUnit(CUnit* other)
{
    // Equal priority may be pushed too; only a higher one refuses.
    if (!m_PushLowerPriority || m_Priority < other->m_Priority)
        return false;
    const D3DXVECTOR3 v = Flat(other->m_Position - m_Position);
    const float distance = Length(v);
    const D3DXVECTOR3 u = Normalized(v);
    const D3DXVECTOR3 w = Normalized(Flat(m_Direction));
    const float ahead = std::cos(Angle(w, u)) * distance;
    const float reach = (other->m_Radius + m_Radius) * 1.01f;
    // Keeps the other unit level along the heading and moves it sideways until it is 1.01 radius
    // sums away. With radii 0.5 each and ahead 0.6 this is sqrt(1.0201 - 0.36), about 0.81. The
    // root stays real while radius factors are at most 1, as contact then means a distance below
    // the full radius sum.
    const float aside = std::sqrt(reach * reach - ahead * ahead);
    D3DXVECTOR3 normal(w.y, -w.x, 0);
    // Pushes towards the side the other unit is already on, so it doesn't cross this unit's way.
    if (Angle(normal, u) > D3DX_PI / 2)
        normal = -normal;
    D3DXVECTOR3 point = m_Position + w * ahead + normal * aside;
    point.z = m_Position.z;
    return other->MoveAsideTo(point);
}

bool CUnit::MoveAsideTo(const D3DXVECTOR3& point)
{
    D3DXVECTOR3 place = point;
    if (m_PositionFromSurface && m_Surface)
        m_Surface->GetSurfacePosition(place.x, place.y, &place);
    // Tested where the unit would really stand. A refusal leaves it unchanged and sends the
    // pushing unit into a detour.
    if (m_Manager && m_Manager->IsPositionOccupied(place, this))
        return false;
    m_Position = place;
    m_PauseUntil = static_cast<float>(m_Clock.GetTime()) + 0.5f;
    m_MovementState = StateMoving;
    // The old path no longer starts where the unit stands; after the half-second pause its next
    // step plans from the new place.
    m_Target = kNoPoint;
    m_PathDistance = 0;
    m_ResolveTime = 0;
    ApplyTransform(m_Position.z);
    return true;
}

void CUnit::StartResolving(float stepLength)
{
    CUnit* other = m_CollidingUnits.front();
    // A unit already going round has chosen its side, and taking the same one sends both round in
    // the same sense instead of into each other again.
    const int side = other->m_MovementState == StateMoving ? ChooseAvoidSide(other) : other->m_AvoidSide;
    bool detour;
    if (m_AllowPriorityWhileResolving && other->m_Priority > m_Priority)
    {
        // Gives way to the higher priority: the detour is prepared without a first step and the
        // unit waits 0.3 s.
        detour = BuildDetour(other, side, 0);
        m_PauseUntil = static_cast<float>(m_Clock.GetTime()) + 0.3f;
    }
    else
        detour = BuildDetour(other, side, stepLength);
    // Set even when the detour's first step is blocked; the arc and its time limit remain, so
    // later steps can try it or plan anew.
    m_MovementState = StateResolve;
    if (m_Blocked && detour)
        m_ResumeAnimation = true;
    m_Blocked = !detour;
}

int CUnit::ChooseAvoidSide(CUnit* other)
{
    const D3DXVECTOR3 normal(m_Direction.y, -m_Direction.x, 0);
    // Heading (0, 1) gives the normal (1, 0): a unit at +x, or dead ahead, yields 1 and one at -x
    // yields 2. StepAvoid turns by a positive angle for 1, which is away from +x.
    m_AvoidSide = Angle(normal, other->m_Position - m_Position) > D3DX_PI / 2 ? 2 : 1;
    return m_AvoidSide;
}

bool CUnit::BuildDetour(CUnit* other, int side, float stepLength)
{
    m_PathDistance = 0;
    const float theta = Angle(m_Direction, other->m_Position - m_Position);
    // The angle round the other unit between where a straight walk enters the circle and where it
    // leaves. Dead ahead, theta 0, gives half a circle; theta pi/4 gives a quarter. At least 0.5
    // is used, then varied by up to a fifth either way.
    const float widest = D3DX_PI - 2 * theta;
    const float sweep = (widest > 0.5f ? widest : 0.5f) * (static_cast<float>(std::rand()) / 32767.0f * 0.4f + 0.8f);
    float startAngle = 0;
    DirectionToAngles(Normalized(m_Position - other->m_Position), &startAngle, nullptr);
    m_Path.Clear();
    m_Path.m_Kind = CPath::kArc;
    m_Path.m_Loop = false;
    m_Path.m_ArcCentre = other->m_Position;
    // Slightly wider than the present distance, so walking the arc moves the unit away from
    // contact.
    m_Path.m_ArcRadius = 1.01f * DistanceXY(m_Position, other->m_Position);
    m_Path.m_ArcStartAngle = startAngle;
    m_Path.m_ArcSweep = sweep;
    m_Path.m_ArcSense = side;
    // Half the time the arc takes, so the unit usually turns back to its goal midway. Radius 2,
    // sweep 1 and speed 4 give 0.25 s.
    m_ResolveTime = m_Path.m_ArcRadius * sweep / m_Speed * 0.5f;

    const D3DXVECTOR3 savedPosition = m_Position, savedDirection = m_Direction;
    m_PathDistance = stepLength;
    D3DXVECTOR3 point = m_Position;
    if (m_Path.GetPosition(&m_PathDistance, &point))
    {
        m_Position = point;
        m_Direction = m_Path.GetDirection();
        // The first step is kept only if it is free of all units; otherwise the position is
        // restored while the arc stays in m_Path.
        if (!m_Manager || !m_Manager->OverlapsAnyUnit(this))
            return true;
    }
    m_PathDistance = 0;
    m_Position = savedPosition;
    m_Direction = savedDirection;
    return false;
}

// Returns the nearest unit coming head-on, or null. Both units must allow avoiding, so one that
// doesn't is left to the collision handling.
CUnit* CUnit::FindUnitToAvoid()
{
    if (!m_AllowAvoidingCollisions || !m_Manager)
        return nullptr;
    CUnit* nearest = nullptr;
    float best = 0;
    for (CUnit* other : m_Manager->GetUnits())
    {
        if (other == this || !other->m_AllowAvoidingCollisions || !IsHeadOn(other))
            continue;
        const float distance = Length(other->m_Position - m_Position);
        if (!nearest || distance < best)
        {
            nearest = other;
            best = distance;
        }
    }
    return nearest;
}

bool CUnit::IsHeadOn(CUnit* other)
{
    const D3DXVECTOR3 toOther = other->m_Position - m_Position;
    // The headings must be within 20 degrees of opposite, the other unit within 10 degrees of
    // straight ahead and no farther than ten of this unit's radii.
    return std::fabs(Angle(m_Direction, other->m_Direction) - D3DX_PI) <= 0.34906587f &&
           Angle(m_Direction, Normalized(toOther)) <= 0.17453294f && Length(toOther) <= 10 * m_Radius;
}

void CUnit::SlowDown(float factor)
{
    // A second call would remember the slowed speed as the normal one, and EndSlowDown could not
    // bring the original back.
    if (m_Slowed)
        return;
    m_RememberedSpeed = m_Speed;
    m_Slowed = true;
    m_Speed *= factor;
}

void CUnit::EndSlowDown()
{
    if (!m_Slowed)
        return;
    m_Speed = m_RememberedSpeed;
    m_Slowed = false;
}

bool CUnit::IsInFieldOfView(const CUnit* other) const
{
    if (!other || other == this)
        return false;
    // The field of view is the full angle in radians, half to each side. Distance plays no part,
    // but a difference in height adds to the angle.
    return Angle(m_Direction, Normalized(other->m_Position - m_Position)) <= m_FieldOfView / 2;
}
