// The camera tour: the least-used draws, the eased glide and the tour's
// holds, legs and settings, on plain scene objects and a real camera object.
#include "CameraTour.h"

#include "Engine/Scene/Camera.h"
#include "Engine/Scene/Object.h"
#include "Engine/Utils/MathUtil.h"
#include "Engine/Utils/TuningControl.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace
{
// A stop object placed at a fixed point.
std::unique_ptr<Object> PlacedObject(const char* name, float x, float y, float z)
{
    std::unique_ptr<Object> object(new Object(name));
    D3DXMATRIX placement;
    D3DXMatrixTranslation(&placement, x, y, z);
    object->SetLocalMatrix(placement);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    // The world position is read later, so the transform has to be worked out here. An identity
    // parent makes the world position equal the local one.
    object->UpdateTransform(identity);
    return object;
}

// The camera's eye as the scene would place it (a camera without a parent).
D3DXVECTOR3 Eye(Camera* camera)
{
    // A position set on the camera must go through UpdateTransform before it can be read as a
    // world position, so the tests come here instead of asking the camera directly.
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    camera->UpdateTransform(identity);
    return *camera->GetWorldPosition();
}

// Compares without tolerance, for positions that must be taken over unchanged rather than worked
// out.
bool Same(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z;
}
} // namespace

// The picker draws among the least used items and avoids the one drawn last. With two items that
// forces strict alternation; with five, each block of five draws uses every item once.
TEST(LeastUsedPickerTest, TwoItemsAlternateAndFiveAreDrawnEvenly)
{
    // Fixes the random sequence so a failing run can be repeated. The checks do not depend on this
    // particular seed.
    std::srand(7);
    LeastUsedPicker<int> two;
    two.Add(10);
    two.Add(20);
    int previous = two.Next();
    for (int i = 0; i < 20; ++i)
    {
        const int drawn = two.Next();
        EXPECT_NE(drawn, previous) << "draw " << i;
        previous = drawn;
    }

    LeastUsedPicker<int> five;
    for (int i = 1; i <= 5; ++i)
        five.Add(i);
    // 0 is not among the items 1 to 5, so the first draw cannot fail the comparison.
    previous = 0;
    for (int round = 1; round <= 6; ++round)
    {
        for (int i = 0; i < 5; ++i)
        {
            const int drawn = five.Next();
            // Matters most where a new round starts: the use counts are equal again, so only the
            // rule against repeats keeps the last item from coming straight back.
            EXPECT_NE(drawn, previous);
            previous = drawn;
        }
        // Use counts are asked for by the order of adding, so index 0 is the item 1.
        for (size_t item = 0; item < 5; ++item)
            EXPECT_EQ(five.GetUseCount(item), round) << "item " << item << " after round " << round;
    }

    // One item comes every time; no item gives the empty one.
    LeastUsedPicker<int> one;
    one.Add(42);
    EXPECT_EQ(one.Next(), 42);
    EXPECT_EQ(one.Next(), 42);
    LeastUsedPicker<int> none;
    EXPECT_EQ(none.Next(), 0);
}

TEST(EasedPointTest, EaseIsFlatAtBothEndsAndTheEndIsExact)
{
    EXPECT_EQ(EasedPoint::Ease(0.0f), 0.0f);
    EXPECT_FLOAT_EQ(EasedPoint::Ease(0.5f), 0.5f);
    EXPECT_EQ(EasedPoint::Ease(1.0f), 1.0f);

    EasedPoint point;
    // The duration is set before MoveTo so that the move below takes 2 seconds.
    point.SetDuration(2.0f);
    point.PlaceAt(D3DXVECTOR3(1, 2, 3));
    EXPECT_TRUE(point.IsAtRest());
    point.MoveTo(D3DXVECTOR3(3.3f, -7.1f, 0.7f));
    EXPECT_FALSE(point.IsAtRest());
    point.Advance(1.0f);
    // One of two seconds is half the way in time, and the ease maps 0.5 to 0.5, so x is 1 + 2.3 x
    // 0.5 = 2.15.
    EXPECT_FLOAT_EQ(point.GetCurrent().x, 1.0f + 2.3f * 0.5f);
    point.Advance(0.5f);
    EXPECT_FALSE(point.IsAtRest());
    // Beyond the end lands exactly on the destination.
    point.Advance(10.0f);
    // Compared exactly: start plus the full difference could miss the destination by a rounding
    // error, and resting there has to mean being there.
    EXPECT_TRUE(Same(point.GetCurrent(), D3DXVECTOR3(3.3f, -7.1f, 0.7f)));
    EXPECT_TRUE(point.IsAtRest());

    // A move to where it already is starts nothing.
    point.MoveTo(D3DXVECTOR3(3.3f, -7.1f, 0.7f));
    EXPECT_TRUE(point.IsAtRest());
}

class CameraTourTest : public testing::Test
{
protected:
    void SetUp() override
    {
        std::srand(1);
        m_Camera.reset(new Camera("MainCamera01"));
        m_Tour.m_pDrivenCamera = m_Camera.get();
    }

    // A stop with its eye at x = index x 100 and its look-at 10 above.
    void AddStops(int count)
    {
        for (int i = 0; i < count; ++i)
        {
            m_Objects.push_back(PlacedObject("eye", static_cast<float>(i) * 100.0f, 0, 0));
            // The pointer stays valid when the vector grows at the next push_back, because only
            // the unique_ptr moves, not the object it owns.
            Object* eye = m_Objects.back().get();
            m_Objects.push_back(PlacedObject("at", static_cast<float>(i) * 100.0f, 10, 0));
            m_Tour.AddStop(eye, m_Objects.back().get());
        }
    }

    // Runs the tour until it has drawn n more next stops, with steps of dt.
    std::vector<Object*> Legs(int n, float dt)
    {
        std::vector<Object*> stops;
        Object* next = m_Tour.GetNextStop().camera;
        // The guard ends the loop if the tour never draws a new stop. The list is then shorter
        // than n, which the caller has to check.
        for (int guard = 0; static_cast<int>(stops.size()) < n && guard < 100000; ++guard)
        {
            m_Tour.Update(dt);
            if (m_Tour.GetNextStop().camera != next)
            {
                next = m_Tour.GetNextStop().camera;
                stops.push_back(next);
            }
        }
        return stops;
    }

    TuningControl m_Tuning;
    std::unique_ptr<Camera> m_Camera;
    std::vector<std::unique_ptr<Object>> m_Objects;
    // Declared last and so destroyed first: the tour is gone before the camera and stop objects it
    // was given pointers to.
    CameraTour m_Tour;
};

// Runs without ApplySettings, so the wait of 5 to 10 seconds comes from the tour's own defaults.
// The first update both places the camera and draws the next stop.
TEST_F(CameraTourTest, FirstUpdateShowsTheFirstStopAndHolds)
{
    AddStops(2);
    m_Tour.Update(0.02f);
    const TourStop first = m_Tour.GetCurrentStop();
    ASSERT_NE(first.camera, nullptr);
    EXPECT_NE(m_Tour.GetNextStop().camera, first.camera);
    EXPECT_TRUE(Same(*m_Camera->GetTargetPosition(), *first.lookAt->GetWorldPosition()));
    EXPECT_TRUE(Same(Eye(m_Camera.get()), *first.camera->GetWorldPosition()));
    const float wait = m_Tour.GetWaitRemaining();
    EXPECT_GE(wait, 5.0f);
    EXPECT_LE(wait, 10.0f);

    // Holding counts the wait down and leaves the camera alone.
    m_Camera->SetPosition(-1, -1, -1);
    m_Tour.Update(1.0f);
    EXPECT_FLOAT_EQ(m_Tour.GetWaitRemaining(), wait - 1.0f);
    EXPECT_TRUE(Same(Eye(m_Camera.get()), D3DXVECTOR3(-1, -1, -1)));
}

TEST_F(CameraTourTest, TwoStopsAlternateAndNoStopOfFiveComesTwiceInARow)
{
    struct Case
    {
        int stops;
        int legs;
    } cases[] = {{2, 8}, {5, 20}};
    for (const Case& c : cases)
    {
        // Replaces the tour before the objects are cleared, since the old one still refers to
        // them. The new tour has no camera yet and needs it set again.
        m_Tour = CameraTour();
        m_Tour.m_pDrivenCamera = m_Camera.get();
        m_Objects.clear();
        AddStops(c.stops);
        std::vector<Object*> legs = Legs(c.legs, 0.5f);
        ASSERT_EQ(legs.size(), static_cast<size_t>(c.legs));
        for (size_t i = 1; i < legs.size(); ++i)
            EXPECT_NE(legs[i], legs[i - 1]) << c.stops << " stops, leg " << i;
    }
}

TEST_F(CameraTourTest, LegGlidesWithTheEaseAndArrivalDrawsTheNextWaitAtOnce)
{
    *m_Tuning.GetValue("Camera.InterpolationTime", 0.5f) = 0.5f;
    m_Tour.ApplySettings(m_Tuning);
    // The 0.5 set above lies under the lowest leg length, so it is raised to 1.
    EXPECT_EQ(m_Tour.GetLegDuration(), 1.0f);
    AddStops(2);
    // A step of zero length places the camera and draws the next stop without using up time.
    m_Tour.Update(0.0f);
    const TourStop from = m_Tour.GetCurrentStop();
    const TourStop to = m_Tour.GetNextStop();
    // Run the wait down.
    while (m_Tour.GetWaitRemaining() > 0.0f)
        m_Tour.Update(1.0f);
    // Time left over from the frame that ended the wait is not passed on to the glide, so 0.5
    // seconds is exactly half of the 1 second leg. With stops at x = 0 and 100 the eye is then at
    // 50, whichever comes first.
    m_Tour.Update(0.5f);
    const float fromX = from.camera->GetWorldPosition()->x;
    const float toX = to.camera->GetWorldPosition()->x;
    EXPECT_FLOAT_EQ(Eye(m_Camera.get()).x, fromX + (toX - fromX) * 0.5f);
    EXPECT_EQ(m_Tour.GetWaitRemaining() <= 0.0f, true);

    // A frame past the leg's end lands on the destination and starts the next wait.
    m_Tour.Update(5.0f);
    // Only half a second of the leg was left, so this frame overshoots it. The tour must still
    // stop at the destination and draw a new wait within the same update.
    EXPECT_EQ(m_Tour.GetCurrentStop().camera, to.camera);
    EXPECT_TRUE(Same(Eye(m_Camera.get()), *to.camera->GetWorldPosition()));
    EXPECT_TRUE(Same(*m_Camera->GetTargetPosition(), *to.lookAt->GetWorldPosition()));
    EXPECT_GT(m_Tour.GetWaitRemaining(), 0.0f);
}

// Low settings are raised one by one: 0.5, 0 and 0 become 1, 0.1 and 0.2. A minimum above the
// maximum is kept as given, and the draw has to cope with it.
TEST_F(CameraTourTest, SettingsAreRaisedToTheirLowestAndApplyFromTheNextLeg)
{
    struct Case
    {
        float interpolation, minWait, maxWait;
        float legDuration, expectedMin, expectedMax;
    } cases[] = {
        {25, 17, 25, 25, 17, 25},
        {0.5f, 0, 0, 1, 0.1f, 0.2f},
        {3, 17, 5, 3, 17, 5},
    };
    for (const Case& c : cases)
    {
        // A tree and a tour of its own for each case, so no setting carries over from the one
        // before.
        TuningControl tuning;
        *tuning.GetValue("Camera.InterpolationTime", 0) = c.interpolation;
        *tuning.GetValue("Camera.WaitInPositionMin", 0) = c.minWait;
        *tuning.GetValue("Camera.WaitInPositionMax", 0) = c.maxWait;
        CameraTour tour;
        tour.ApplySettings(tuning);
        EXPECT_EQ(tour.GetLegDuration(), c.legDuration);
        EXPECT_EQ(tour.GetMinWait(), c.expectedMin);
        EXPECT_EQ(tour.GetMaxWait(), c.expectedMax);
    }

    // Waits drawn with the bounds the wrong way round stay between them.
    *m_Tuning.GetValue("Camera.WaitInPositionMin", 0) = 17;
    *m_Tuning.GetValue("Camera.WaitInPositionMax", 0) = 5;
    *m_Tuning.GetValue("Camera.InterpolationTime", 0) = 2;
    m_Tour.ApplySettings(m_Tuning);
    AddStops(3);
    for (int leg = 0; leg < 6; ++leg)
    {
        m_Tour.Update(0.25f);
        const float wait = m_Tour.GetWaitRemaining();
        if (wait > 0.25f)
        {
            // On later passes the wait was drawn when the last leg ended and has already lost one
            // step of 0.25, so the lower limit allows for that.
            EXPECT_GE(wait, 5.0f - 0.25f);
            EXPECT_LE(wait, 17.0f);
        }
        while (m_Tour.GetWaitRemaining() > 0.0f)
            m_Tour.Update(0.25f);
        // A change during the glide leaves its length alone.
        *m_Tuning.GetValue("Camera.InterpolationTime", 0) = 50;
        m_Tour.ApplySettings(m_Tuning);
        // The tour has already taken over the 50, but the mover under way keeps the 2 seconds it
        // started with.
        EXPECT_EQ(m_Tour.GetEyeMover().GetDuration(), 2.0f);
        *m_Tuning.GetValue("Camera.InterpolationTime", 0) = 2;
        // Put back before the next leg starts, as that leg would otherwise take 50 seconds.
        m_Tour.ApplySettings(m_Tuning);
        // Eight steps of 0.25 cover the 2 second leg. The loop ends sooner if the next wait is
        // already drawn.
        for (int i = 0; i < 8 && m_Tour.GetWaitRemaining() <= 0.0f; ++i)
            m_Tour.Update(0.25f);
    }
}

// The second update matters too: the first is the one that would place the camera, and an empty
// tour must not start a leg after it either.
TEST_F(CameraTourTest, WithoutStopsTheCameraStaysWhereItIs)
{
    m_Camera->SetPosition(4, 5, 6);
    m_Tour.Update(1.0f);
    m_Tour.Update(1.0f);
    EXPECT_TRUE(Same(Eye(m_Camera.get()), D3DXVECTOR3(4, 5, 6)));
    EXPECT_EQ(m_Camera->GetTargetObject(), nullptr);
}
