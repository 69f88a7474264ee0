// The camera: projection from parameters and from pack records, view with and
// without targets, frustum planes, field-of-view animation, mirror mode, Apply
// on a real device and the view it hands to the cube maps.
#include <gtest/gtest.h>

#include <cmath>

#include "Engine/Graphics/DeviceManager.h"
#include "Engine/Graphics/EnvironmentMap.h"
#include "Engine/Scene/Camera.h"
#include "Engine/Effects/ShaderLightList.h"
#include "Storage/Scene.pb.h"
#include "support/D3DTestDevice.h"
#include "support/LogCapture.h"

namespace
{
const float kPi = 3.1415927f;

void ExpectMatrixNear(const D3DXMATRIX& a, const D3DXMATRIX& b, float tolerance, const char* what = "")
{
    // EXPECT rather than ASSERT lets the loop report every wrong entry at once; "entry 31" means
    // row 3, column 1, counted from 0. A tolerance of 0 demands equal values and suits matrices
    // computed the same way from the same numbers.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(a(r, c), b(r, c), tolerance) << what << " entry " << r << c;
}

D3DXMATRIX Translation(float x, float y, float z)
{
    D3DXMATRIX m;
    // D3DX works with row vectors, so the offset stands in the fourth row, _41 to _43, which later
    // tests read directly.
    D3DXMatrixTranslation(&m, x, y, z);
    return m;
}

D3DXMATRIX IdentityMatrix()
{
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    return m;
}

ScenePack::Camera CameraRecord(const char* name, const D3DXMATRIX& projection, int extraValues = 0)
{
    // The record holds an identity frame and the projection's sixteen floats row by row. Values
    // beyond them are a conspicuous 1234, which would show up if one were taken for part of the
    // matrix.
    ScenePack::Camera record;
    record.mutable_object()->set_name(name);
    ScenePack::Matrix* frame = record.mutable_object()->add_matrixframe()->mutable_matrix();
    // The identity is a temporary that lives until the end of the statement, so reading a float
    // through the pointer is valid within it.
    for (int i = 0; i < 16; ++i)
        frame->add_values(static_cast<const float*>(IdentityMatrix())[i]);
    for (int i = 0; i < 16; ++i)
        record.mutable_projectionmatrix()->add_values(static_cast<const float*>(projection)[i]);
    for (int i = 0; i < extraValues; ++i)
        record.mutable_projectionmatrix()->add_values(1234.0f);
    return record;
}

// Moves the camera's world matrix to the given one.
void Place(Camera& camera, const D3DXMATRIX& world)
{
    // Setting the local matrix is only half the step; UpdateTransform derives the world matrix
    // from it and the parent's, here the identity.
    camera.SetLocalMatrix(world);
    camera.UpdateTransform(IdentityMatrix());
}

// Gives the tests a hand on the field-of-view clock.
class TestCamera : public Camera
{
public:
    using Camera::Camera;
    // Returned by reference, so that a test can set the time left instead of waiting for it.
    CTimer& FovClock() { return m_FovClock; }
};

float PlaneValue(const D3DXPLANE& p, const D3DXVECTOR3& v)
{
    // The sign tells the side: 0 or more is the inner side. The planes are not scaled to unit
    // normals, so the value is no distance.
    return p.a * v.x + p.b * v.y + p.c * v.z + p.d;
}
} // namespace

TEST(Camera, NameConstructorDefaults)
{
    Camera camera("free");
    EXPECT_EQ(camera.GetType(), Object::TypeCamera);
    EXPECT_FLOAT_EQ(camera.GetFov(), 1.5707964f);
    EXPECT_FLOAT_EQ(camera.GetNearPlane(), 10.0f);
    EXPECT_FLOAT_EQ(camera.GetFarPlane(), 10000.0f);
    EXPECT_FLOAT_EQ(camera.GetAspect(), 1.3333334f);
    EXPECT_FALSE(camera.IsOrthographic());
    D3DXMATRIX expected;
    // Built from the same literals the getters were checked against and compared with tolerance 0,
    // so the constructor must already have a finished projection.
    D3DXMatrixPerspectiveFovLH(&expected, 1.5707964f, 1.3333334f, 10.0f, 10000.0f);
    ExpectMatrixNear(*camera.GetProjectionMatrix(), expected, 0);
    // No target: the camera looks along -z of its world matrix.
    camera.UpdateView();
    // With the camera at the origin only the depth changes sign: a point at world z = -5 lies at
    // depth 5 in front of it.
    D3DXMATRIX view = IdentityMatrix();
    view._33 = -1;
    ExpectMatrixNear(*camera.GetViewMatrix(), view, 0);
    EXPECT_FLOAT_EQ(camera.GetLookDirection().z, -1.0f);
}

TEST(Camera, PackProjectionGivesBackItsParameters)
{
    // The projection holds all four parameters: _22 is the cotangent of half the angle, _22 / _11
    // the aspect, -_43 / _33 the near plane. The far plane depends on how far _33 lies above 1.
    // For 10 and 10000 that is only about 0.001, where float rounding weighs heavily, so the
    // planes get a relative tolerance.
    const struct
    {
        float fov, aspect, zn, zf;
    } perspective[] = {{kPi / 2, 4.0f / 3, 10, 10000}, {0.8f, 16.0f / 9, 1, 500}, {1.2f, 1.0f, 0.5f, 50}};
    for (const auto& c : perspective)
    {
        D3DXMATRIX projection;
        D3DXMatrixPerspectiveFovLH(&projection, c.fov, c.aspect, c.zn, c.zf);
        Camera camera(CameraRecord("cam", projection));
        EXPECT_NEAR(camera.GetFov(), c.fov, 1e-5f);
        EXPECT_NEAR(camera.GetAspect(), c.aspect, 1e-5f);
        EXPECT_NEAR(camera.GetNearPlane(), c.zn, c.zn * 1e-3f);
        EXPECT_NEAR(camera.GetFarPlane(), c.zf, c.zf * 1e-3f);
        EXPECT_FALSE(camera.IsOrthographic());
        ExpectMatrixNear(*camera.GetProjectionMatrix(), projection, 1e-3f, "perspective");
    }
    D3DXMATRIX ortho;
    // An orthographic matrix has _34 = 0 and _44 = 1 where a perspective one has 1 and 0. Its
    // sizes follow from _11 = 2 / 200 and _22 = 2 / 100.
    D3DXMatrixOrthoLH(&ortho, 200, 100, 5, 1000);
    Camera camera(CameraRecord("top", ortho));
    EXPECT_TRUE(camera.IsOrthographic());
    EXPECT_NEAR(camera.GetOrthoWidth(), 200, 1e-3f);
    EXPECT_NEAR(camera.GetOrthoHeight(), 100, 1e-3f);
    EXPECT_NEAR(camera.GetNearPlane(), 5, 1e-3f);
    EXPECT_NEAR(camera.GetFarPlane(), 1000, 1e-2f);
    ExpectMatrixNear(*camera.GetProjectionMatrix(), ortho, 1e-6f, "orthographic");

    // A longer record: the first sixteen values are the matrix.
    D3DXMATRIX projection;
    D3DXMatrixPerspectiveFovLH(&projection, 0.9f, 1.5f, 2, 200);
    // Four values too many must not make the record unusable; falling back would show as the
    // default angle and a far plane of 10000.
    Camera longer(CameraRecord("longer", projection, 4));
    EXPECT_NEAR(longer.GetFov(), 0.9f, 1e-5f);
    EXPECT_NEAR(longer.GetFarPlane(), 200, 0.2f);
}

TEST(Camera, DegeneratePackProjectionFallsBackToDefaultsAndLogs)
{
    const D3DXMATRIX zero = IdentityMatrix() * 0.0f;
    D3DXMATRIX unitZ;
    D3DXMatrixPerspectiveFovLH(&unitZ, 1, 1, 1, 100);
    // _33 is far / (far - near) and reaches 1 only for an infinitely distant far plane. Solving
    // for the far plane would divide by _33 - 1 = 0.
    unitZ._33 = 1;
    D3DXMATRIX zeroWidth;
    D3DXMatrixPerspectiveFovLH(&zeroWidth, 1, 1, 1, 100);
    // The aspect is _22 / _11, so a zero here leaves it undefined although the rest of the matrix
    // is sound.
    zeroWidth._11 = 0;
    const D3DXMATRIX cases[] = {zero, unitZ, zeroWidth};
    int index = 0;
    for (const D3DXMATRIX& m : cases)
    {
        // A name for each case ties the logged message to its camera.
        const std::string name = "broken" + std::to_string(index++);
        // A new capture in each pass, created before the camera because the constructor is what
        // logs; the count of 1 then belongs to this camera alone.
        LogCapture log;
        Camera camera(CameraRecord(name.c_str(), m));
        EXPECT_FLOAT_EQ(camera.GetFov(), 1.5707964f) << name;
        EXPECT_FLOAT_EQ(camera.GetNearPlane(), 10.0f) << name;
        EXPECT_FLOAT_EQ(camera.GetFarPlane(), 10000.0f) << name;
        EXPECT_FLOAT_EQ(camera.GetAspect(), 1.3333334f) << name;
        EXPECT_FALSE(camera.IsOrthographic()) << name;
        // An infinity or NaN from a division by zero would show here even if the getters already
        // answered with defaults.
        EXPECT_TRUE(std::isfinite(camera.GetProjectionMatrix()->_33)) << name;
        EXPECT_EQ(log.Count("camera \"" + name + "\" has an unusable projection matrix"), 1u)
            << name << ": " << log.Text();
    }
    // Too few values.
    ScenePack::Camera record = CameraRecord("short", unitZ);
    record.mutable_projectionmatrix()->mutable_values()->Truncate(12);
    Camera camera(record);
    EXPECT_FLOAT_EQ(camera.GetFov(), 1.5707964f);
}

TEST(Camera, HorizontalFovKeepsTheWidthOfAFourByThreePicture)
{
    Camera camera("wide");
    camera.SetFov(kPi / 2);
    // The setting takes 4:3 as its reference, so at the default aspect the matrix must not change.
    camera.SetHorizontalFov(true);
    D3DXMATRIX plain;
    D3DXMatrixPerspectiveFovLH(&plain, kPi / 2, 1.3333334f, 10, 10000);
    ExpectMatrixNear(*camera.GetProjectionMatrix(), plain, 1e-5f, "4:3");
    camera.SetAspect(16.0f / 9);
    D3DXMATRIX wide;
    // The width of the 4:3 picture is kept and the height shrinks. Half the height is tan(pi/4) *
    // (4/3) / (16/9) = 0.75 at distance 1, and 0.75 * 16/9 gives back the half width of 1.3333.
    D3DXMatrixPerspectiveFovLH(&wide, 2 * std::atan(0.75f), 16.0f / 9, 10, 10000);
    ExpectMatrixNear(*camera.GetProjectionMatrix(), wide, 1e-5f, "16:9");
    // _22 is the cotangent of half the vertical angle, so this recovers the angle really in use,
    // about 1.287, while GetFov still reports pi/2.
    EXPECT_NEAR(2 * std::atan(1 / camera.GetProjectionMatrix()->_22), 1.2870022f, 1e-5f);
    EXPECT_FLOAT_EQ(camera.GetFov(), kPi / 2); // the stored angle stays
}

TEST(Camera, TargetsGiveALookAtWithTheFirstColumnNegated)
{
    Camera camera("aim");
    Object target("target");
    Place(camera, Translation(10, -4, 3));
    target.SetLocalMatrix(Translation(-2, 6, 1));
    // The target's world position has to be up to date before the camera reads it in UpdateView.
    target.UpdateTransform(IdentityMatrix());

    const D3DXVECTOR3 eye(10, -4, 3), up(0, 0, 1);
    D3DXMATRIX lookAt;
    D3DXVECTOR3 at(-2, 6, 1);
    D3DXMatrixLookAtLH(&lookAt, &eye, &at, &up);
    // With row vectors the first column produces the view's x, so negating it mirrors the picture
    // from left to right.
    for (int r = 0; r < 4; ++r)
        lookAt(r, 0) = -lookAt(r, 0);

    // A deliberately different point: if it won over the object, the matrix comparison would fail.
    camera.SetTargetPoint(5, 5, 5);
    camera.SetTargetObject(&target); // the object wins over a point
    camera.UpdateView();
    ExpectMatrixNear(*camera.GetViewMatrix(), lookAt, 1e-5f, "object");
    // This compares addresses, not coordinates. The camera hands out the target object's own
    // position, so the result follows the object as it moves.
    EXPECT_EQ(camera.GetTargetPosition(), target.GetWorldPosition());

    // Setting a point drops the target object. The point equals the object's position, so the same
    // expected matrix serves again.
    camera.SetTargetPoint(-2, 6, 1);
    EXPECT_EQ(camera.GetTargetObject(), nullptr);
    camera.UpdateView();
    ExpectMatrixNear(*camera.GetViewMatrix(), lookAt, 1e-5f, "point");

    // Camera x cross camera y = minus the look direction.
    D3DXVECTOR3 right = camera.GetRightVector(), camUp = camera.GetUpVector(), cross;
    const D3DXVECTOR3 look = camera.GetLookDirection();
    // In an unmirrored left-handed look-at this product would be the look direction itself; the
    // negated x axis turns its sign round.
    D3DXVec3Cross(&cross, &right, &camUp);
    EXPECT_NEAR(cross.x, -look.x, 1e-5f);
    EXPECT_NEAR(cross.y, -look.y, 1e-5f);
    EXPECT_NEAR(cross.z, -look.z, 1e-5f);
    // The look direction points from the eye to the target.
    D3DXVECTOR3 toTarget = at - eye;
    D3DXVec3Normalize(&toTarget, &toTarget);
    EXPECT_NEAR(D3DXVec3Dot(&look, &toTarget), 1.0f, 1e-5f);

    // The pointer stays usable after clearing and then leads to a zero vector.
    camera.ClearTarget();
    EXPECT_EQ(*camera.GetTargetPosition(), D3DXVECTOR3(0, 0, 0));
}

TEST(Camera, FovAnimationEasesToTheTargetAndEnds)
{
    TestCamera camera("zoom");
    camera.SetFov(1.0f);
    // A duration of 0 takes effect at once, without waiting for an UpdateView.
    camera.SetFovAnimated(0.5f, 0);
    EXPECT_FLOAT_EQ(camera.GetFov(), 0.5f);

    camera.SetFovAnimated(1.5f, 2.0f);
    EXPECT_TRUE(camera.IsFovAnimating());
    // The clock holds the time left and runs down. The angle follows start + (end - start) * (1 -
    // cos(pi * t)) / 2, where t is the elapsed share. With 1.5 s of 2 s left, t is 0.25 and the
    // factor 0.14644661; at half time it is 0.5, which gives an angle of 1.0.
    const struct
    {
        float remaining, fov;
    } steps[] = {{2.0f, 0.5f}, {1.5f, 0.5f + 0.14644661f}, {1.0f, 1.0f}, {0.5f, 1.5f - 0.14644661f}};
    for (const auto& s : steps)
    {
        camera.FovClock().SetTime(s.remaining);
        // UpdateView advances the animation and also rebuilds the projection. Only _22 is
        // compared, because it depends on the angle alone.
        camera.UpdateView();
        EXPECT_NEAR(camera.GetFov(), s.fov, 1e-5f) << s.remaining;
        D3DXMATRIX expected;
        D3DXMatrixPerspectiveFovLH(&expected, camera.GetFov(), camera.GetAspect(), 10, 10000);
        EXPECT_NEAR(camera.GetProjectionMatrix()->_22, expected._22, 1e-4f);
    }
    // Once the time is below zero the angle is set to the target itself, hence the exact
    // comparison.
    camera.FovClock().SetTime(-0.01f);
    camera.UpdateView();
    EXPECT_EQ(camera.GetFov(), 1.5f);
    EXPECT_FALSE(camera.IsFovAnimating());
    camera.FovClock().SetTime(1.0f); // an ended animation no longer moves the angle
    camera.UpdateView();
    EXPECT_EQ(camera.GetFov(), 1.5f);
}

TEST(Camera, MirrorModeReflectsThroughZZeroAndFlipsTheImage)
{
    Camera camera("mirror");
    D3DXMATRIX rotation;
    // A tilted camera away from the origin keeps the check honest: looking straight along z, an
    // error in the reflection could cancel out.
    D3DXMatrixRotationX(&rotation, 0.4f);
    Place(camera, rotation * Translation(1, 2, 8));
    camera.UpdateView();
    const D3DXMATRIX plain = *camera.GetViewMatrix();
    camera.m_Mirrored = true;
    camera.UpdateView();
    const D3DXMATRIX mirrored = *camera.GetViewMatrix();
    const D3DXVECTOR3 points[] = {D3DXVECTOR3(0, 0, 5), D3DXVECTOR3(3, -2, 1), D3DXVECTOR3(-4, 7, -2)};
    for (const D3DXVECTOR3& p : points)
    {
        // The mirrored view of a point must equal the plain view of its image below z = 0, turned
        // upside down. The point (3, -2, 1), for example, is compared with (3, -2, -1), and only y
        // changes sign.
        D3DXVECTOR3 reflected(p.x, p.y, -p.z), a, b;
        D3DXVec3TransformCoord(&a, &p, &mirrored);
        D3DXVec3TransformCoord(&b, &reflected, &plain);
        EXPECT_NEAR(a.x, b.x, 1e-4f);
        EXPECT_NEAR(a.y, -b.y, 1e-4f);
        EXPECT_NEAR(a.z, b.z, 1e-4f);
    }
    // Two reflections: the winding order is unchanged.
    EXPECT_GT(D3DXMatrixDeterminant(&mirrored) * D3DXMatrixDeterminant(&plain), 0);
}

TEST(Camera, ZUpExchangesYAndZ)
{
    Camera camera("zup");
    // Has to be set before Place, because the exchange is applied while matrices and positions are
    // handed over, not when they are read.
    camera.SetZUp(true);
    Place(camera, Translation(1, 2, 3));
    const D3DXVECTOR3 position = *camera.GetWorldPosition();
    EXPECT_EQ(position, D3DXVECTOR3(1, 3, 2));
    camera.SetPosition(1, 2, 3);
    // SetPosition exchanges the axes on the way in, so the local position read back already
    // differs from its arguments.
    EXPECT_EQ(*camera.GetLocalPosition(), D3DXVECTOR3(1, 3, 2));
}

TEST(Camera, LockedEyeHeightStaysWhereTheLockTookEffect)
{
    Camera camera("walker");
    Place(camera, Translation(0, 0, 1.7f));
    camera.LockHeight();
    camera.UpdateView();
    Place(camera, Translation(5, 0, 3.0f));
    // UpdateView is what enforces the lock: Place has just put 3.0 into the world matrix, and this
    // call writes 1.7 back.
    camera.UpdateView();
    EXPECT_FLOAT_EQ(camera.GetWorldMatrix()._43, 1.7f);
    EXPECT_FLOAT_EQ(camera.GetViewMatrix()->_43, 1.7f); // -z row negated: z goes to +_43
    camera.UnlockHeight();
    // Placed again because the locked update overwrote the height in the world matrix; unlocking
    // alone does not bring 3.0 back.
    Place(camera, Translation(5, 0, 3.0f));
    camera.UpdateView();
    EXPECT_FLOAT_EQ(camera.GetWorldMatrix()._43, 3.0f);
}

TEST(Camera, EulerAnglesAndPickDirection)
{
    Camera camera("angles");
    D3DXMATRIX rotation;
    D3DXMatrixRotationY(&rotation, 0.3f);
    // A rotation by 0.3 about y puts -sin(0.3) into _13, and the angle is reported from that
    // entry, hence the negative sign.
    Place(camera, rotation);
    float x, y, z;
    EXPECT_TRUE(camera.GetEulerAngles(x, y, z));
    EXPECT_NEAR(x, 0, 1e-6f);
    EXPECT_NEAR(y, -0.3f, 1e-6f);
    EXPECT_NEAR(z, 0, 1e-6f);
    D3DXMatrixRotationY(&rotation, -kPi / 2);
    // The rounded value of pi may leave this entry just short of 1, so it is set exactly. At the
    // pole x and z turn about the same axis and cannot be told apart; the function then returns
    // false and reports z as 0.
    rotation._13 = 1; // exactly at the pole
    Place(camera, rotation);
    EXPECT_FALSE(camera.GetEulerAngles(x, y, z));
    EXPECT_FLOAT_EQ(y, kPi / 2);
    EXPECT_EQ(z, 0);

    Camera picker("picker");
    Place(picker, Translation(0, 0, 0));
    picker.UpdateView();
    // Picture coordinates run from 0 to 1 with y counted from the top, so this is the centre and
    // gives the look direction, -z for a camera without a target.
    const D3DXVECTOR3 centre = picker.GetPickDirection(0.5f, 0.5f);
    EXPECT_NEAR(centre.x, 0, 1e-4f);
    EXPECT_NEAR(centre.y, 0, 1e-4f);
    EXPECT_NEAR(centre.z, -1, 1e-4f);
    // The left and right picture edges lie at half the horizontal angle.
    const D3DXVECTOR3 left = picker.GetPickDirection(0, 0.5f), right = picker.GetPickDirection(1, 0.5f);
    // The default angle of pi/2 is vertical. Half the width at distance 1 is tan(pi/4) * 4/3 =
    // 1.3333, which makes about 0.927 radians from the centre to either side.
    const float halfWidth = std::atan(std::tan(kPi / 4) * 1.3333334f);
    // The arc cosine gives the angle to the look direction only because the pick direction has
    // unit length.
    EXPECT_NEAR(std::acos(-left.z), halfWidth, 1e-3f);
    EXPECT_NEAR(std::acos(-right.z), halfWidth, 1e-3f);
    EXPECT_NEAR(left.x, -right.x, 1e-4f);
    const D3DXVECTOR3 top = picker.GetPickDirection(0.5f, 0);
    EXPECT_NEAR(std::acos(-top.z), kPi / 4, 1e-3f);
}

// Apply on the real device: view and projection reach the device and the
// frustum planes are published.
class CameraDevice : public DeviceTest
{
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        // The manager needs the device as well: it keeps the cached transforms, and Apply without
        // an argument has no other source for one.
        CDeviceManager::Instance()->SetDevice(m_Device);
    }
};

TEST_F(CameraDevice, ApplySetsTransformsAndFrustumPlanes)
{
    Camera camera("scene");
    camera.SetNearPlane(1);
    camera.SetFarPlane(100);
    camera.SetAspect(1);
    camera.SetTargetPoint(0, 10, 0);
    Place(camera, Translation(0, 0, 0)); // looks along +y, up +z
    // No UpdateView comes before this, so Apply has to bring the view and the frustum planes up to
    // date by itself.
    camera.Apply(m_Device);
    EXPECT_EQ(Camera::GetCurrent(), &camera);

    D3DMATRIX view, projection;
    ASSERT_EQ(m_Device->GetTransform(D3DTS_VIEW, &view), D3D_OK);
    ASSERT_EQ(m_Device->GetTransform(D3DTS_PROJECTION, &projection), D3D_OK);
    ExpectMatrixNear(D3DXMATRIX(view), *camera.GetViewMatrix(), 1e-6f, "device view");
    ExpectMatrixNear(D3DXMATRIX(projection), *camera.GetProjectionMatrix(), 1e-6f, "device projection");
    // The manager's copy is checked beside the device's own state, since code that reads the cache
    // would otherwise work with an old view.
    ExpectMatrixNear(D3DXMATRIX(*CDeviceManager::Instance()->GetTransform(D3DTS_VIEW)), *camera.GetViewMatrix(), 0,
                     "cached view");

    // Field of view pi/2, aspect 1: the frustum at distance y is |x| <= y, |z| <= y.
    const D3DXPLANE* planes = Camera::GetCurrentFrustumPlanes();
    // Each outside point breaks exactly one plane. At y = 10 the limits are 10 to every side, so z
    // = 11 fails only the top plane and (9, 10, -9) is still inside. The points at y = 0.5 and y =
    // 150 miss the near distance of 1 and the far distance of 100.
    const struct
    {
        D3DXVECTOR3 point;
        int outsidePlane; // -1 = inside all six
    } cases[] = {
        {D3DXVECTOR3(0, 50, 0), -1},
        {D3DXVECTOR3(9, 10, -9), -1},
        {D3DXVECTOR3(0, 0.5f, 0), Camera::PlaneNear},
        {D3DXVECTOR3(0, 150, 0), Camera::PlaneFar},
        {D3DXVECTOR3(0, 10, 11), Camera::PlaneTop},
        {D3DXVECTOR3(0, 10, -11), Camera::PlaneBottom},
        // The camera's x axis is the negation of a plain left-handed look-at's:
        // world +x is on the right of the picture here.
        {D3DXVECTOR3(11, 10, 0), Camera::PlaneRight},
        {D3DXVECTOR3(-11, 10, 0), Camera::PlaneLeft},
    };
    for (const auto& c : cases)
    {
        for (int i = 0; i < Camera::PlaneCount; ++i)
        {
            const bool inside = PlaneValue(planes[i], c.point) >= 0;
            // With -1 no index matches, so all six planes must report the point as inside;
            // otherwise only the named one may reject it.
            EXPECT_EQ(inside, i != c.outsidePlane)
                << "point " << c.point.x << "," << c.point.y << "," << c.point.z << " plane " << i;
        }
    }
    // The camera's own planes are the same, and the near plane is the third column of view x projection.
    const D3DXPLANE* own = camera.GetFrustumPlanes();
    const D3DXMATRIX m = *camera.GetViewMatrix() * *camera.GetProjectionMatrix();
    EXPECT_FLOAT_EQ(own[Camera::PlaneNear].a, m._13);
    EXPECT_FLOAT_EQ(own[Camera::PlaneNear].d, m._43);
    // Clipping keeps points with x >= -w. In row vector form x comes from the first column and w
    // from the fourth, so the left plane is the sum of the two.
    EXPECT_FLOAT_EQ(own[Camera::PlaneLeft].b, m._21 + m._24);
    for (int i = 0; i < Camera::PlaneCount; ++i)
        EXPECT_EQ(own[i], planes[i]);
}

TEST_F(CameraDevice, ApplyWithoutAContextAppliesAsTheSceneFrameDoes)
{
    Camera first("first");
    Camera second("second");
    second.SetNearPlane(2);
    second.SetFov(0.8f);
    Place(second, Translation(3, 0, 0));
    // Applied first so that device and planes hold another camera's values. The second one differs
    // in near plane, angle and position, and anything left over from the first would show.
    first.Apply(m_Device);
    second.Apply();
    EXPECT_EQ(Camera::GetCurrent(), &second);

    D3DMATRIX view, projection;
    ASSERT_EQ(m_Device->GetTransform(D3DTS_VIEW, &view), D3D_OK);
    ASSERT_EQ(m_Device->GetTransform(D3DTS_PROJECTION, &projection), D3D_OK);
    ExpectMatrixNear(D3DXMATRIX(view), *second.GetViewMatrix(), 1e-6f, "device view");
    ExpectMatrixNear(D3DXMATRIX(projection), *second.GetProjectionMatrix(), 1e-6f, "device projection");
    const D3DXPLANE* own = second.GetFrustumPlanes();
    for (int i = 0; i < Camera::PlaneCount; ++i)
        EXPECT_EQ(Camera::GetCurrentFrustumPlanes()[i], own[i]) << "plane " << i;
}

TEST(Camera, CopyTakesEveryCameraFieldUnderTheNewName)
{
    Object parent("rig");
    Object target("target");
    Camera source("source");
    parent.AddChild(&source);
    // These numbers differ from the constructor's defaults, 2 against 10 for the near plane and
    // 300 against 10000 for the far plane, so a field that was not copied would be noticed.
    source.SetFov(0.7f);
    source.SetNearPlane(2);
    source.SetFarPlane(300);
    source.SetAspect(2);
    source.SetHorizontalFov(true);
    source.SetZUp(true);
    source.SetTargetObject(&target);
    Camera copy(source, "copy");
    EXPECT_EQ(copy.GetName(), "copy");
    EXPECT_EQ(copy.GetParent(), &parent);
    EXPECT_EQ(copy.GetTargetObject(), &target);
    EXPECT_FLOAT_EQ(copy.GetFov(), 0.7f);
    EXPECT_FLOAT_EQ(copy.GetNearPlane(), 2);
    EXPECT_FLOAT_EQ(copy.GetFarPlane(), 300);
    EXPECT_FLOAT_EQ(copy.GetAspect(), 2);
    EXPECT_TRUE(copy.GetHorizontalFov());
    EXPECT_TRUE(copy.GetZUp());
    // Exact equality, with no Apply or UpdateView on the copy: its projection has to be ready when
    // the constructor returns.
    ExpectMatrixNear(*copy.GetProjectionMatrix(), *source.GetProjectionMatrix(), 0);

    Camera assigned("assigned");
    assigned = source;
    // Assignment takes the camera's settings and target but leaves the name the object was created
    // with.
    EXPECT_EQ(assigned.GetName(), "assigned");
    EXPECT_FLOAT_EQ(assigned.GetFov(), 0.7f);
    EXPECT_EQ(assigned.GetTargetObject(), &target);
}

TEST_F(CameraDevice, ADestroyedCameraIsNoLongerCurrent)
{
    Camera lasting("lasting");
    lasting.Apply(m_Device);
    {
        Camera shortLived("short");
        shortLived.Apply(m_Device);
        EXPECT_EQ(Camera::GetCurrent(), &shortLived);
    }
    // The current camera becomes null and does not return to the one applied before; "lasting" has
    // to be applied again.
    EXPECT_EQ(Camera::GetCurrent(), nullptr);
    lasting.Apply(m_Device);
    EXPECT_EQ(Camera::GetCurrent(), &lasting);
}

TEST_F(CameraDevice, TheEffectBindingReadsTheCurrentCamerasPosition)
{
    D3DVECTOR eye = {0, 0, 0};
    {
        Camera camera("eye");
        camera.SetLocalPosition(3, 4, 5);
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        // The effect binding reads the world position, which exists only after this update; the
        // local position alone would not be enough.
        camera.UpdateTransform(identity);
        camera.Apply(m_Device);
        ASSERT_TRUE(GetCurrentEyePosition(eye));
        const D3DXVECTOR3* position = camera.GetWorldPosition();
        EXPECT_EQ(eye.x, position->x);
        EXPECT_EQ(eye.y, position->y);
        EXPECT_EQ(eye.z, position->z);
        // Checked against the plain number as well, so the test cannot pass with both sides at the
        // origin.
        EXPECT_EQ(eye.x, 3.0f);
    }
    EXPECT_FALSE(GetCurrentEyePosition(eye)) << "no camera is current";
}

TEST_F(CameraDevice, EnvironmentMapCameraHandsItsViewToTheCubeMapsUntilItGoes)
{
    IDirect3DCubeTexture9* cube = nullptr;
    // The contents of the faces are never filled, because the test reads only the transform.
    ASSERT_EQ(m_Device->CreateCubeTexture(16, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr), D3D_OK);
    EnvironmentMap::CacheCubeTexture("CameraTestCube", cube);
    // The test gives up its own reference here, so the cache has to keep the texture alive until
    // the map takes it by name.
    cube->Release();
    EnvironmentMap map;
    ASSERT_TRUE(map.TakeCachedCubeTexture("CameraTestCube"));

    // A camera-space reflection vector becomes the world direction it came
    // from, in the cube's Z-up frame: y and z exchanged, the eye's offset
    // left out.
    auto expectWorldDirections = [&map](Camera& camera, const char* what)
    {
        for (const D3DXVECTOR3& world : {D3DXVECTOR3(1, 0, 0), D3DXVECTOR3(0, 1, 0), D3DXVECTOR3(0.6f, 0, -0.8f)})
        {
            D3DXVECTOR3 seen, out;
            // TransformNormal leaves out the translation, as suits a direction. The map's matrix
            // is then applied with TransformCoord, which does include it, so an eye offset left in
            // that matrix would shift the result. The direction (0.6, 0, -0.8) has to come out as
            // (0.6, -0.8, 0).
            D3DXVec3TransformNormal(&seen, &world, camera.GetViewMatrix());
            D3DXVec3TransformCoord(&out, &seen, &map.GetTransform());
            EXPECT_NEAR(out.x, world.x, 1e-5f) << what;
            EXPECT_NEAR(out.y, world.z, 1e-5f) << what;
            EXPECT_NEAR(out.z, world.y, 1e-5f) << what;
        }
    };
    D3DXMATRIX turn;
    // Turned about all three axes, so that a transposed matrix or a wrong sign cannot pass by
    // symmetry.
    D3DXMatrixRotationYawPitchRoll(&turn, 0.7f, -0.3f, 0.2f);
    {
        Camera camera("probe");
        Place(camera, turn * Translation(4, -2, 9));
        // The map reads the finished view matrix, so the camera's view must be updated before the
        // map's transform.
        camera.UpdateView();
        SetEnvironmentMapCamera(&camera);
        EXPECT_EQ(GetEnvironmentMapCamera(), &camera);
        map.UpdateTransform(0, 0);
        expectWorldDirections(camera, "placed");

        // The view is read on every update, not copied when it was handed in.
        Place(camera, turn * turn);
        camera.UpdateView();
        map.UpdateTransform(0, 0);
        expectWorldDirections(camera, "turned");
    }
    EXPECT_EQ(GetEnvironmentMapCamera(), nullptr) << "a destroyed camera is no longer handed out";
    // A copy by value, so that the comparison still has the old matrix after the next update.
    const D3DXMATRIX kept = map.GetTransform();
    map.UpdateTransform(0, 0);
    EXPECT_EQ(map.GetTransform(), kept) << "without a camera the cube keeps its transform";
}
