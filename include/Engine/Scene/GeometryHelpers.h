// Direction, angle and bounding-volume helpers of the scene graph. World space
// is Z-up: yaw turns about +z, pitch is measured against the x-y plane.
// Angles are radians; nothing here keeps state.
#pragma once
#include <d3d9.h>
#include <d3dx9math.h>

// Yaw and pitch of a (unit) direction; either output may be null. A vertical
// direction gives yaw 0; a z outside [-1, 1] gives pitch 0. Yaw lies in
// [-pi/2, 3pi/2).
void DirectionToAngles(const D3DXVECTOR3& direction, float* yaw, float* pitch);

// (cos pitch cos yaw, cos pitch sin yaw, -sin pitch).
D3DXVECTOR3 AnglesToDirection(float yaw, float pitch);

// a + d x t with d the shorter way round from a to b; not wrapped.
float LerpAngle(float from, float to, float t);

// Interpolates yaw and pitch of the two directions the shorter way round.
D3DXVECTOR3 InterpolateDirection(const D3DXVECTOR3& from, const D3DXVECTOR3& to, float t);

// Slab test of a ray (origin, direction; any length) against an axis-aligned
// box. Touching counts; a ray starting inside hits.
bool RayHitsBox(const D3DXVECTOR3& origin, const D3DXVECTOR3& direction, const D3DXVECTOR3& boxMin,
                const D3DXVECTOR3& boxMax);

// Whether a sphere reaches the box (closed: touching counts).
bool SphereTouchesBox(const D3DXVECTOR3& boxMin, const D3DXVECTOR3& boxMax, float radius, const D3DXVECTOR3& centre);

// Whether a light of the given range at a world position reaches a box given
// in the object space of the world matrix (exact for rotations and uniform scales).
bool LightTouchesBox(const D3DXVECTOR3& boxMin, const D3DXVECTOR3& boxMax, float range, const D3DXMATRIX& world,
                     const D3DXVECTOR3& lightPosition);
