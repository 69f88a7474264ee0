// How the walking people move, with the global clock stepped by hand at 25
// frames a second: turning and its yaw steps, placement on the sloped
// ground, the speed models, paths stepped without collisions, path
// following with pushing, detours, avoiding and soft contact, and the
// animations (speed-dependent rates, the collision animation, the set).
#include "UnitSceneFixture.h"

#include <algorithm>
#include <cfloat>

namespace
{
const float kFrame = 0.04f;

float Apart(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    const D3DXVECTOR3 d = a - b;
    return D3DXVec3Length(&d);
}

class UnitMovementTest : public UnitSceneTest
{
protected:
    void SetUp() override
    {
        UnitSceneTest::SetUp();
        GetGlobalTimer()->SetSpeed(kFrame);
    }

    // The first person of a test from the pack, the others its clones, all
    // without AI, standing on the ground at (x, y); every test names its own.
    CUnit* Person(const std::string& name, float x, float y)
    {
        if (!m_Controller)
            Start(UnitScript("", m_ScriptMore));
        EXPECT_TRUE(m_Controller->IsReady());
        if (m_First.empty())
        {
            EXPECT_EQ(Run("Manager:AddUnit('Unit_f01_Dummy01', 'Unit_f01', '" + name + "', 'Idle')"), "");
            m_First = name;
        }
        else
        {
            EXPECT_EQ(Run("Manager:Clone('" + m_First + "', '" + name.substr(m_First.size()) + "', 'Idle')"), "")
                << "clone names start with the first person's name";
        }
        CUnit* unit = Unit(name);
        EXPECT_NE(unit, nullptr) << name;
        if (unit)
            unit->ForceSetPosition(D3DXVECTOR3(x, y, 0));
        return unit;
    }
    static void Frame() { GetGlobalTimer()->Update(); }

    // The root's local matrix as the unit's fields say it must be.
    static void ExpectMatrixOfFields(CUnit* unit, const char* what)
    {
        D3DXMATRIX scaling, user, yaw, translation;
        D3DXMatrixScaling(&scaling, unit->GetScale(), unit->GetScale(), unit->GetScale());
        D3DXMatrixRotationYawPitchRoll(&user, unit->GetUserAngles().y, unit->GetUserAngles().x,
                                       unit->GetUserAngles().z);
        D3DXMatrixRotationZ(&yaw, unit->GetYaw());
        D3DXMatrixTranslation(&translation, unit->GetPosition().x, unit->GetPosition().y, unit->GetPosition().z);
        const D3DXMATRIX expected = scaling * (user * yaw) * translation;
        const D3DXMATRIX& actual = unit->GetRootObject()->GetLocalMatrix();
        for (int i = 0; i < 16; ++i)
            EXPECT_NEAR(actual[i], expected[i], 1e-3f) << what << " element " << i;
    }

    std::string m_First;
    std::string m_ScriptMore;
};

} // namespace

// ---- Turning ------------------------------------------------------------------------------

TEST_F(UnitMovementTest, TurningStepsTheYawAtTheRotationSpeed)
{
    CUnit* unit = Person("Turn", 0, 0);
    const D3DXVECTOR3 east(100, 0, 0), north(0, 100, 0);

    // Smooth rotation off: every turn is done at once.
    unit->SetUseSmoothRotation(false);
    EXPECT_TRUE(unit->TurnTowards(north));
    EXPECT_FLOAT_EQ(unit->GetYaw(), D3DX_PI);
    unit->SetUseSmoothRotation(true);

    // 180 degrees a second, a quarter turn at 25 frames a second: 12 frames
    // on the way, done in the 13th.
    unit->SetRotationSpeedDegrees(180);
    EXPECT_FLOAT_EQ(unit->GetRotationSpeedDegrees(), 180);
    unit->TurnToPositionAtOnce(east);
    EXPECT_FLOAT_EQ(unit->GetYaw(), D3DX_PI / 2);
    int frames = 0;
    bool done = false;
    while (!done && frames < 30)
    {
        Frame();
        ++frames;
        done = unit->TurnTowards(north);
        ExpectMatrixOfFields(unit, "turning");
    }
    EXPECT_EQ(frames, 13);
    EXPECT_FLOAT_EQ(unit->GetYaw(), D3DX_PI);
    EXPECT_EQ(unit->GetRotationStartDirection(), CUnit::kNoPoint);

    // The short way round through 0: stored unwrapped, then snapped.
    unit->SetYaw(0.1f);
    EXPECT_NEAR(unit->StepYaw(6.2f), 0.1f - 0.12566f, 1e-4f);
    EXPECT_FLOAT_EQ(unit->StepYaw(6.2f), 6.2f);

    // A turn toward the unit's own position changes nothing.
    const D3DXVECTOR3 direction = unit->GetDirection();
    const float yaw = unit->GetYaw();
    EXPECT_TRUE(unit->TurnTowards(unit->GetPosition()));
    EXPECT_EQ(unit->GetDirection(), direction);
    EXPECT_EQ(unit->GetYaw(), yaw);

    // Degrees for the rotation speed, radians for the limits.
    unit->SetRotationSpeedDegrees(90);
    EXPECT_NEAR(unit->GetRotationSpeedDegrees(), 90, 1e-4f);
    unit->SetMaxRotSpeed(90);
    EXPECT_FLOAT_EQ(unit->GetMaxRotationSpeed(), 90);

    // Half a turn: the direction at once, the drawn yaw over the next frames.
    unit->SetRotationSpeedDegrees(180);
    unit->TurnToPositionAtOnce(east);
    unit->TurnByAngle(D3DX_PI);
    EXPECT_NEAR(unit->GetDirection().x, -1, 1e-6f);
    // Exactly opposite: the step goes the way through 0.
    EXPECT_NEAR(unit->GetYaw(), D3DX_PI / 2 - 0.12566f, 1e-4f);
    for (int i = 0; i < 30; ++i)
    {
        Frame();
        unit->TurnByAngle(0.0f);
    }
    EXPECT_NEAR(unit->GetYaw(), 3 * D3DX_PI / 2, 1e-5f);

    // A path direction toward a point the grid cannot reach gives the turn up.
    EXPECT_TRUE(unit->TurnAlongPath(D3DXVECTOR3(90000, 90000, 0)));
    EXPECT_EQ(unit->GetTarget(), CUnit::kNoPoint);
}

TEST_F(UnitMovementTest, OneYawStepGoesTheShortWayRoundInBothDirections)
{
    CUnit* unit = Person("Wrap", 0, 0);
    Frame();
    // 180 degrees a second at 25 frames a second: steps of pi / 25.
    unit->SetRotationSpeedDegrees(180);
    const float step = D3DX_PI / 25;
    struct Case
    {
        const char* what;
        float yaw, target;
        float next; // the yaw after one step, stored unwrapped
    } cases[] = {
        {"up through 2 pi", 6.2f, 0.1f, 6.2f + step},
        {"down through 0", 0.1f, 6.2f, 0.1f - step},
        {"down without wrapping", 2.0f, 1.0f, 2.0f - step},
        {"up without wrapping", 1.0f, 2.0f, 1.0f + step},
    };
    for (const Case& c : cases)
    {
        unit->SetYaw(c.yaw);
        EXPECT_NEAR(unit->StepYaw(c.target), c.next, 1e-4f) << c.what;
        EXPECT_NEAR(unit->GetYaw(), c.next, 1e-4f) << c.what;
    }
    // Across the wrap the target is reached in the next step.
    unit->SetYaw(6.2f);
    unit->StepYaw(0.1f);
    EXPECT_FLOAT_EQ(unit->StepYaw(0.1f), 0.1f);
}

TEST_F(UnitMovementTest, AcceleratedTurnsStartAndEndSlowAndEqualSpeedLimitsStayFinite)
{
    CUnit* unit = Person("Acc", 0, 0);
    unit->SetRotationSpeedDegrees(180);
    unit->SetUseRotAcceleration(true);
    unit->SetMinRotSpeed(D3DX_PI / 20);
    unit->SetMaxRotSpeed(D3DX_PI);
    unit->TurnToPositionAtOnce(D3DXVECTOR3(100, 0, 0));
    std::vector<float> steps;
    float last = unit->GetYaw();
    for (int i = 0; i < 200 && !unit->TurnTowards(D3DXVECTOR3(0, 100, 0)); ++i)
    {
        steps.push_back(unit->GetYaw() - last);
        last = unit->GetYaw();
        Frame();
    }
    ASSERT_GT(steps.size(), 4u);
    float largest = 0;
    for (float step : steps)
        largest = std::max(largest, step);
    EXPECT_NEAR(steps.front(), D3DX_PI / 20 * kFrame, 1e-5f); // the minimum at the start
    EXPECT_GT(largest, 0.5f * D3DX_PI * kFrame);              // near the maximum in the middle
    EXPECT_LE(largest, D3DX_PI * kFrame + 1e-5f);
    EXPECT_LT(steps.back(), largest); // slower again at the end

    // Both accelerations on and equal speed limits: the maximum rotation speed, never NaN.
    unit->SetUseAcceleration(true);
    unit->SetMinSpeed(10);
    unit->SetMaxSpeed(10);
    unit->SetYaw(1.0f);
    const float yaw = unit->StepYaw(2.0f);
    EXPECT_FALSE(std::isnan(yaw));
    EXPECT_NEAR(yaw, 1.0f + D3DX_PI * kFrame, 1e-5f);
}

// ---- Placement and speed --------------------------------------------------------------------

TEST_F(UnitMovementTest, HeightsFollowTheSlopeAtTheZChangeSpeed)
{
    struct Case
    {
        const char* name;
        float zChangeSpeed; // < 0: the manager's default, the mean cell size
        bool follows;
    } cases[] = {{"Flat", 0, false}, {"Flat_def", -1, true}};
    for (const Case& c : cases)
    {
        // A fresh first person each time: clones copy the Z change speed.
        m_Controller.reset();
        m_First.clear();
        CUnit* unit = Person(c.name, 0, 0);
        ASSERT_NEAR(unit->GetPosition().z, 500, 0.5f) << c.name; // jumps to the ground
        if (c.zChangeSpeed >= 0)
            unit->SetZPosChangeSpeed(c.zChangeSpeed);
        ASSERT_TRUE(unit->BuildPath(D3DXVECTOR3(2000, 0, 0))) << c.name;
        unit->SetSpeed(200);
        for (int i = 0; i < 25; ++i)
        {
            Frame();
            unit->Move();
            ExpectMatrixOfFields(unit, c.name);
        }
        const float ground = (unit->GetPosition().x + 5000) / 10;
        ASSERT_GT(unit->GetPosition().x, 150) << c.name;
        EXPECT_NEAR(unit->GetPosition().z, c.follows ? ground : 500, 0.5f) << c.name;
    }
}

TEST_F(UnitMovementTest, SpeedModelsFollowThePathOrTheClock)
{
    CUnit* unit = Person("Spd", 0, 0);
    unit->SetGetPositionFromSurface(false);
    unit->ForceSetPosition(D3DXVECTOR3(0, 0, 0));
    // "Automatic" on a straight path of 400: the zones meet at 200.
    unit->StepMoveTo(D3DXVECTOR3(400, 0, 0));
    ASSERT_FLOAT_EQ(unit->GetPath().GetLength(), 400);
    unit->SetUseAcceleration(true);
    unit->SetAccelerationDist(300);
    unit->SetDecelerationDist(300);
    unit->SetMinSpeed(100);
    unit->SetMaxSpeed(1000);
    struct Point
    {
        float distance, speed;
    } points[] = {{100, 400}, {350, 250}, {200, 1000}};
    for (const Point& p : points)
    {
        ASSERT_TRUE(unit->SetDistanceOnPath(p.distance));
        unit->UpdateSpeed();
        EXPECT_NEAR(unit->GetSpeed(), p.speed, 1e-2f) << p.distance;
    }

    // "Manual" from 100 toward 1000: 1350 a second, never past the destination.
    ASSERT_TRUE(unit->SetAccelerationType("Manual"));
    unit->SetSpeed(100);
    unit->SetDestSpeed(1000);
    float previous = 100;
    for (int i = 0; i < 25; ++i)
    {
        Frame();
        unit->UpdateSpeed();
        EXPECT_GE(unit->GetSpeed(), previous);
        EXPECT_LE(unit->GetSpeed(), 1000);
        previous = unit->GetSpeed();
    }
    EXPECT_FLOAT_EQ(unit->GetSpeed(), 1000);

    LogCapture log;
    EXPECT_FALSE(unit->SetAccelerationType("manual"));
    EXPECT_TRUE(log.Contains("Error at function CUnit::SetAccelerationType, bad acceleration type, only valid values "
                             "are (Automatic, Manual).\n"));
    EXPECT_EQ(unit->GetAccelerationType(), CUnit::AccelerationManual);

    // Switching the model off gives the maximum speed, once.
    unit->SetSpeed(123);
    unit->SetUseAcceleration(false);
    EXPECT_FLOAT_EQ(unit->GetSpeed(), 1000);
    unit->SetSpeed(123);
    unit->SetUseAcceleration(false);
    EXPECT_FLOAT_EQ(unit->GetSpeed(), 123);
    unit->SetAccelerationDist(0.0f);
    EXPECT_FLOAT_EQ(unit->GetAccelerationDistance(), 0.1f);
    EXPECT_FALSE(unit->SetZPosChangeSpeed(-1));
    EXPECT_TRUE(log.Contains("Units Error: Unable to set ZPosChangeSpeed as negative value. \n"));
}

TEST_F(UnitMovementTest, PlacementChecksOtherUnitsAndTheSurface)
{
    CUnit* first = Person("Pl", 0, 0);
    CUnit* second = Person("Pl_b", 1000, 0);
    std::srand(3);
    EXPECT_TRUE(second->PlaceAround(D3DXVECTOR3(500, 0, 0), 0));
    EXPECT_NEAR(Apart(second->GetPosition(), D3DXVECTOR3(500, 0, 550)), 0, 1e-3f); // on the ground
    // The centre is taken: all ten tries fail and nothing moves.
    EXPECT_FALSE(second->PlaceAround(D3DXVECTOR3(0, 0, 0), 0));
    EXPECT_NEAR(Apart(second->GetPosition(), D3DXVECTOR3(500, 0, 550)), 0, 1e-3f);

    LogCapture log;
    EXPECT_FALSE(second->SetPositionChecked(D3DXVECTOR3(10, 0, 0)));
    EXPECT_NE(log.Messages().find("Error in function Unit:SetPosition. Failed to set new position, position already "
                                  "occupied.\n\tUnit name: \"Pl_b\"\n"),
              std::string::npos)
        << log.Messages();
    EXPECT_FALSE(second->SetPositionChecked(D3DXVECTOR3(20000, 0, 0)));
    EXPECT_TRUE(log.Contains("Error in function Unit:SetPosition. Trying to set incorrect position. Position must be "
                             "on surface\n"));
    EXPECT_EQ(second->GetPosition().x, 500);
    EXPECT_TRUE(second->SetPositionChecked(D3DXVECTOR3(1000, 100, 0)));
    EXPECT_NEAR(second->GetPosition().z, 600, 0.5f);
    ExpectMatrixOfFields(second, "placed");

    // A random surface position is a free grid node.
    D3DXVECTOR3 random;
    ASSERT_TRUE(first->FindRandomSurfacePosition(&random));
    EXPECT_FALSE(Manager()->IsPositionOccupied(random, first));
    EXPECT_NEAR(random.z, (random.x + 5000) / 10, 0.5f);
}

TEST_F(UnitMovementTest, PathsWithoutCollisionHandling)
{
    CUnit* unit = Person("Pa", 0, 0);
    const D3DXVECTOR3 goal(3000, 1500, 0);
    ASSERT_TRUE(unit->BuildPath(goal));
    EXPECT_FALSE(unit->GetOnPosition());
    // The same target again: nothing is planned, also after the arrival.
    ASSERT_TRUE(unit->SetDistanceOnPath(100));
    EXPECT_TRUE(unit->BuildPath(goal));
    EXPECT_FLOAT_EQ(unit->GetPathDistance(), 100);
    unit->SetSpeed(5000);
    for (int i = 0; i < 100 && !unit->GetOnPosition(); ++i)
    {
        Frame();
        unit->Move();
        ExpectMatrixOfFields(unit, "moving");
    }
    ASSERT_TRUE(unit->GetOnPosition());
    const float arrived = unit->GetPathDistance();
    EXPECT_TRUE(unit->BuildPath(goal));
    EXPECT_FLOAT_EQ(unit->GetPathDistance(), arrived);

    // A smooth custom path answers at its exact length; a line does not.
    CPath* custom = new CPath;
    custom->m_pSurface = &m_Controller->GetSurface();
    ASSERT_TRUE(custom->BuildCustomPath(
        {D3DXVECTOR3(0, 0, 500), D3DXVECTOR3(500, 500, 550), D3DXVECTOR3(1000, 0, 600), D3DXVECTOR3(1500, 500, 650)}));
    Manager()->GetCustomPaths()["Wave"] = custom;
    ASSERT_TRUE(unit->SetCustomPath("Wave"));
    ASSERT_EQ(unit->GetPath().m_Kind, CPath::kSmooth);
    EXPECT_FALSE(unit->GetOnPosition());
    ASSERT_TRUE(unit->SetDistanceOnPath(unit->GetPath().GetLength()));
    EXPECT_TRUE(unit->GetOnPosition());

    unit->StepMoveTo(D3DXVECTOR3(unit->GetPosition().x, unit->GetPosition().y + 300, unit->GetPosition().z));
    ASSERT_EQ(unit->GetPath().m_Kind, CPath::kLine);
    LogCapture log;
    EXPECT_FALSE(unit->SetDistanceOnPath(unit->GetPath().GetLength()));
    EXPECT_NE(log.Messages().find("Warning unable to set new path position, failed to get position from path.\n\tUnit "
                                  "name: \"Pa\"\n"),
              std::string::npos);

    // A looped path is never done.
    ASSERT_TRUE(unit->BuildPath(D3DXVECTOR3(0, 0, 0)));
    unit->SetPathLoop(true);
    for (int i = 0; i < 100; ++i)
    {
        Frame();
        unit->Move();
        ASSERT_FALSE(unit->GetOnPosition()) << i;
    }
    ExpectMatrixOfFields(unit, "looped");

    EXPECT_FALSE(unit->SetCustomPath("Nowhere"));
    EXPECT_TRUE(log.Contains("Failed to set custom path 'Nowhere' (doesn't exist)\n"));
}

// ---- Path following and collisions ------------------------------------------------------------

TEST_F(UnitMovementTest, FollowPathPlansOnceForADestinationAndGivesUpOnUnreachablePoints)
{
    CUnit* unit = Person("Fo", 0, 0);
    unit->SetSpeed(100);
    const D3DXVECTOR3 goal(2000, 0, 0);
    unit->StepFollowPath(goal);
    EXPECT_EQ(unit->GetTarget(), goal);
    EXPECT_FLOAT_EQ(unit->GetPathDistance(), 0);
    Frame();
    unit->StepFollowPath(D3DXVECTOR3(2000 + 1e-8f, 0, 0));
    EXPECT_NEAR(unit->GetPathDistance(), 100 * kFrame, 1e-4f);
    Frame();
    unit->StepFollowPath(D3DXVECTOR3(2000, 0, 300)); // a new height alone plans nothing
    EXPECT_NEAR(unit->GetPathDistance(), 200 * kFrame, 1e-4f);
    ExpectMatrixOfFields(unit, "following");

    // Unreachable: on position at once, no target, and the debug string.
    unit->SetDebugOutput(true);
    unit->StepFollowPath(D3DXVECTOR3(90000, 0, 0));
    EXPECT_TRUE(unit->GetOnPosition());
    EXPECT_EQ(unit->GetTarget(), CUnit::kNoPoint);
    ASSERT_EQ(unit->GetDebugStrings().size(), 1u);
    EXPECT_EQ(unit->GetDebugStrings()[0], "___Debug_Error: Failed to build path");
    unit->GetDebugStrings().clear();
    CDebugInfo::Instance()->BeginFrame();

    // MoveTo to the own x and y: done at once, the speed model not even asked.
    unit->SetUseAcceleration(true);
    unit->SetSpeed(77);
    unit->StepMoveTo(D3DXVECTOR3(unit->GetPosition().x, unit->GetPosition().y, 900));
    EXPECT_TRUE(unit->GetOnPosition());
    EXPECT_FLOAT_EQ(unit->GetSpeed(), 77);
}

TEST_F(UnitMovementTest, OverlappingUnitsDetourPushOrWait)
{
    struct Case
    {
        const char* what;
        float gap;          // between the two, radius sum 40
        bool push;          // the later (higher priority) pushes
        bool priorityWaits; // the earlier waits for the later
        int firstState;     // of the earlier after the later's step
        bool firstBlocked;
        float firstPause; // after now, 0 for none
    } cases[] = {
        {"detour that still overlaps", 30, false, false, CUnit::StateResolve, true, 0},
        {"detour that frees", 39.8f, false, false, CUnit::StateResolve, false, 0},
        {"pushed aside", 30, true, false, CUnit::StateMoving, false, 0.5f},
        {"waits for the higher priority", 30, false, true, CUnit::StateResolve, true, 0.3f},
    };
    int index = 0;
    for (const Case& c : cases)
    {
        const std::string base = "Ov" + std::to_string(index++);
        m_Controller.reset();
        m_First.clear();
        CUnit* first = Person(base, 0, 0);
        CUnit* second = Person(base + "_" + base, c.gap, 0); // clone postfixes of their own
        std::srand(5);
        second->PushLowerPriorityFromPath(c.push);
        first->SetAllowPriorityWhileResolving(c.priorityWaits);
        // Both head for points beyond the other.
        first->StepFollowPath(D3DXVECTOR3(2000, 0, 0));
        second->StepFollowPath(D3DXVECTOR3(-2000, 0, 0));
        Frame();
        const D3DXVECTOR3 before = first->GetPosition();
        if (c.push)
        {
            second->StepFollowPath(D3DXVECTOR3(-2000, 0, 0));
            const float now = static_cast<float>(first->GetClock().GetTime());
            const D3DXVECTOR3 apart = first->GetPosition() - second->GetPosition();
            EXPECT_NEAR(std::hypot(apart.x, apart.y), 40 * 1.01f, 1e-3f) << c.what;
            EXPECT_NEAR(first->GetPauseUntil(), now + c.firstPause, 1e-4f) << c.what;
            EXPECT_EQ(first->GetTarget(), CUnit::kNoPoint) << c.what;
        }
        else
        {
            const float now = static_cast<float>(first->GetClock().GetTime());
            first->StepFollowPath(D3DXVECTOR3(2000, 0, 0));
            EXPECT_EQ(first->GetMovementState(), c.firstState) << c.what;
            EXPECT_EQ(first->GetBlocked(), c.firstBlocked) << c.what;
            EXPECT_TRUE(first->GetCollisionDetected()) << c.what;
            EXPECT_EQ(first->GetPath().m_Kind, CPath::kArc) << c.what;
            EXPECT_EQ(first->GetPath().m_ArcCentre, second->GetPosition()) << c.what;
            EXPECT_EQ(first->GetPosition() == before, c.firstBlocked) << c.what;
            if (c.firstPause > 0)
            {
                EXPECT_NEAR(first->GetPauseUntil(), now + c.firstPause, 1e-4f) << c.what;
            }
        }
        ExpectMatrixOfFields(first, c.what);
    }
}

TEST_F(UnitMovementTest, TheRoundPathIsPlannedAgainWhereTheDetourEnds)
{
    // Leaving the detour: the resolve time runs out, or a fast unit walks
    // past the end of its detour arc first.
    struct Case
    {
        const char* what;
        float speedInDetour;
    } cases[] = {{"resolve time over", 100}, {"detour arc done", 100000}};
    int index = 0;
    for (const Case& c : cases)
    {
        const std::string base = "Ro" + std::to_string(index++);
        m_Controller.reset();
        m_First.clear();
        CUnit* walker = Person(base, 0, 0);
        CUnit* stander = Person(base + "_" + base, 1000, 1000);
        std::srand(5);
        walker->SetSpeed(100);
        const D3DXVECTOR3 centre(1000, -3000, 0), destination(2000, 0, 0);
        walker->StepRoundPath(centre, destination);
        ASSERT_EQ(walker->GetPath().m_Kind, CPath::kSmooth) << c.what;
        // The other stands on the round path, just within the radius sum.
        CPath ahead = walker->GetPath();
        float distance = 39.8f;
        D3DXVECTOR3 onPath = walker->GetPosition();
        ASSERT_TRUE(ahead.GetPosition(&distance, &onPath)) << c.what;
        stander->ForceSetPosition(onPath);

        Frame();
        walker->StepRoundPath(centre, destination);
        ASSERT_EQ(walker->GetMovementState(), CUnit::StateResolve) << c.what;
        ASSERT_EQ(walker->GetPath().m_Kind, CPath::kArc) << c.what;
        // The other walks away: nothing starts a second detour.
        stander->ForceSetPosition(D3DXVECTOR3(-3000, 2000, 0));
        walker->SetSpeed(c.speedInDetour);
        int steps = 0;
        while (walker->GetMovementState() == CUnit::StateResolve && steps++ < 200)
        {
            Frame();
            walker->StepRoundPath(centre, destination);
        }
        ASSERT_EQ(walker->GetMovementState(), CUnit::StateMoving) << c.what;
        // A fresh round path from where the unit stands to the destination.
        ASSERT_EQ(walker->GetPath().m_Kind, CPath::kSmooth) << c.what;
        const std::vector<D3DXVECTOR3>& points = walker->GetPath().GetSmoothPath().GetPoints();
        ASSERT_FALSE(points.empty()) << c.what;
        EXPECT_LT(Apart(points.front(), walker->GetPosition()), 1e-3f) << c.what;
        EXPECT_EQ(points.back(), destination) << c.what;
        EXPECT_FLOAT_EQ(walker->GetPathDistance(), 0) << c.what;
        EXPECT_FALSE(walker->GetOnPosition()) << c.what;

        // Centre and destination are kept: the next step walks the new path on.
        walker->SetSpeed(100);
        Frame();
        walker->StepRoundPath(centre, destination);
        EXPECT_NEAR(walker->GetPathDistance(), 100 * kFrame, 1e-3f) << c.what;
        EXPECT_EQ(walker->GetMovementState(), CUnit::StateMoving) << c.what;
        ExpectMatrixOfFields(walker, c.what);
    }
}

TEST_F(UnitMovementTest, TheEndOfADetourKeepsOrForgetsTheGoalByTheKindOfRoute)
{
    // A unit whose detour arc is walked within one step plans its route
    // again from where the arc ends; the resolve time, 0 by then, runs out
    // in the same step and plans once more. Grid routes and straight lines
    // forget their target after a successful re-plan (the next call plans
    // afresh) and keep it after a failed one; the round path keeps centre
    // and destination while it can be made again. Straight lines and round
    // paths are always made, so only the grid route can fail here.
    enum Kind
    {
        FollowPath,
        MoveTo,
        RoundPath
    };
    struct Case
    {
        const char* what;
        Kind kind;
        bool noRouteLeft; // the grid loses every link while the unit is in its detour
        bool goalKept;
    } cases[] = {
        {"following a path, planned again", FollowPath, false, false},
        {"following a path, no route left", FollowPath, true, true},
        {"moving to a point", MoveTo, false, false},
        {"the round path", RoundPath, false, true},
    };
    const D3DXVECTOR3 goal(2000, 0, 0), centre(1000, -3000, 0);
    int index = 0;
    for (const Case& c : cases)
    {
        const std::string base = "Dt" + std::to_string(index++);
        m_Controller.reset();
        m_First.clear();
        CUnit* walker = Person(base, 0, 0);
        CUnit* stander = Person(base + "_" + base, 3000, 2000);
        std::srand(5);
        walker->SetSpeed(100);
        auto step = [&]()
        {
            if (c.kind == FollowPath)
                walker->StepFollowPath(goal);
            else if (c.kind == MoveTo)
                walker->StepMoveTo(goal);
            else
                walker->StepRoundPath(centre, goal);
        };
        step();
        // The other stands on the route just within the radius sum: the
        // next step starts a detour round it, then it walks away.
        CPath ahead = walker->GetPath();
        float distance = 39.8f;
        D3DXVECTOR3 onPath = walker->GetPosition();
        ASSERT_TRUE(ahead.GetPosition(&distance, &onPath)) << c.what;
        stander->ForceSetPosition(onPath);
        Frame();
        step();
        ASSERT_EQ(walker->GetMovementState(), CUnit::StateResolve) << c.what;
        ASSERT_EQ(walker->GetPath().m_Kind, CPath::kArc) << c.what;
        stander->ForceSetPosition(D3DXVECTOR3(-3000, 2000, 0));
        if (c.noRouteLeft)
        {
            for (RegularNet::TNode* node : m_Controller->GetSurface().GetNet().GetNodeList())
                node->links.clear();
        }

        walker->SetSpeed(100000);
        Frame();
        step();
        EXPECT_EQ(walker->GetMovementState(), CUnit::StateMoving) << c.what;
        EXPECT_FALSE(walker->GetOnPosition()) << c.what;
        EXPECT_FLOAT_EQ(walker->GetPathDistance(), 0) << c.what;
        EXPECT_FLOAT_EQ(walker->GetResolveTime(), 0) << c.what;
        const D3DXVECTOR3 kept = c.goalKept ? goal : CUnit::kNoPoint;
        if (c.kind == RoundPath)
        {
            EXPECT_EQ(walker->GetRoundPathCentre(), c.goalKept ? centre : CUnit::kNoPoint) << c.what;
            EXPECT_EQ(walker->GetRoundPathDestination(), kept) << c.what;
        }
        else
        {
            EXPECT_EQ(walker->GetTarget(), kept) << c.what;
        }
    }
}

TEST_F(UnitMovementTest, UnitsThatStayCloseShrinkTheirRadiiAndOneSlowsDown)
{
    // A finer grid, so that two walkers 50 apart keep their rows.
    m_ScriptMore = "WidthCells = 200\nHeightCells = 200\n";
    CUnit* first = Person("Near", -3000, 0);
    CUnit* second = Person("Near_b", -3000, 50);
    std::srand(7);
    const D3DXVECTOR3 firstGoal(3000, 0, 0), secondGoal(3000, 50, 0);
    auto step = [&]()
    {
        Frame();
        first->StepFollowPath(firstGoal);
        second->StepFollowPath(secondGoal);
    };
    step();
    for (int i = 0; i < 25; ++i)
        step();
    EXPECT_NEAR(first->GetCollisionRadiusFactor(), 0.75f, 0.02f);
    EXPECT_FALSE(first->GetSlowed());
    // Below 0.1 after 3.6 s, slowed one second later; the other stays as it is.
    for (int i = 0; i < 100 && !first->GetSlowed(); ++i)
        step();
    ASSERT_TRUE(first->GetSlowed());
    EXPECT_GE(first->GetSpeed(), 5.0f);
    EXPECT_LE(first->GetSpeed(), 7.5f);
    for (int i = 0; i < 10; ++i)
        step();
    EXPECT_FALSE(second->GetSlowed());
    EXPECT_FLOAT_EQ(second->GetSpeed(), 10);
    // Three seconds on and once nobody is near: full speed and radius again.
    for (int i = 0; i < 80; ++i)
        step();
    EXPECT_TRUE(first->GetSlowed());
    second->ForceSetPosition(D3DXVECTOR3(2000, 2000, 0));
    for (int i = 0; i < 3; ++i)
    {
        Frame();
        first->StepFollowPath(firstGoal);
    }
    EXPECT_FALSE(first->GetSlowed());
    EXPECT_FLOAT_EQ(first->GetSpeed(), 10);
    EXPECT_GT(first->GetCollisionRadiusFactor(), 0.99f);
}

TEST_F(UnitMovementTest, UnitsMeetingHeadOnAvoidEachOtherOnTheSideTheHigherPriorityChose)
{
    CUnit* first = Person("Head", 0, 0);
    CUnit* second = Person("Head_b", 150, 0);
    first->AllowAvoidingCollisions(true);
    second->AllowAvoidingCollisions(true);
    const D3DXVECTOR3 east(2000, 0, 0), west(-2000, 0, 0);
    for (int frame = 0; frame < 3; ++frame)
    {
        first->StepFollowPath(east);
        second->StepFollowPath(west);
        Frame();
    }
    EXPECT_EQ(std::string(first->GetStateName()), "Avoid");
    EXPECT_EQ(std::string(second->GetStateName()), "Avoid");
    EXPECT_EQ(first->GetAvoidSide(), second->GetAvoidSide());
    // They veer apart and after three seconds plan afresh.
    int frames = 0;
    while (first->GetMovementState() == CUnit::StateAvoid && frames < 100)
    {
        first->StepFollowPath(east);
        second->StepFollowPath(west);
        Frame();
        ++frames;
    }
    EXPECT_GT(frames, 60);
    EXPECT_LE(frames, 76);
    EXPECT_EQ(first->GetTarget(), CUnit::kNoPoint);
    EXPECT_GT(std::fabs(first->GetPosition().y - second->GetPosition().y), 1.0f);
}

TEST_F(UnitMovementTest, ADeletedUnitLeavesTheListsOfTheUnitsNearIt)
{
    m_ScriptMore = "function Unit:Leave() Manager:DeleteUnit(LeavingName)\n coroutine.yield() end\n";
    struct Case
    {
        const char* what;
        bool inItsOwnStep;
    } cases[] = {
        {"deleted by the script", false},
        {"deleting itself in its own step", true},
    };
    int index = 0;
    for (const Case& c : cases)
    {
        const std::string base = "Gone" + std::to_string(index++);
        const std::string name = base + "_b";
        m_Controller.reset();
        m_First.clear();
        CUnit* stays = Person(base, 0, 0);
        CUnit* leaves = Person(name, 30, 0); // radius sum 40
        const D3DXVECTOR3 east(2000, 0, 0), west(-2000, 0, 0);
        stays->StepFollowPath(east);
        leaves->StepFollowPath(west);
        Frame();
        stays->StepFollowPath(east);
        ASSERT_EQ(stays->GetNearUnits().count(leaves), 1u) << c.what;
        ASSERT_EQ(std::count(stays->GetCollidingUnits().begin(), stays->GetCollidingUnits().end(), leaves), 1)
            << c.what;

        if (c.inItsOwnStep)
        {
            ASSERT_EQ(Run("LeavingName = '" + name + "'"), "");
            leaves->AddCoroutine(L, "Leave");
            m_Controller->Update();
        }
        else
        {
            ASSERT_EQ(Run("Manager:DeleteUnit('" + name + "')"), "");
        }
        ASSERT_EQ(Unit(name), nullptr) << c.what;
        // Only the freed unit's address is compared, never read.
        EXPECT_EQ(stays->GetNearUnits().count(leaves), 0u) << c.what;
        EXPECT_EQ(std::count(stays->GetCollidingUnits().begin(), stays->GetCollidingUnits().end(), leaves), 0)
            << c.what;
        Frame();
        stays->StepFollowPath(east);
        EXPECT_TRUE(stays->GetNearUnits().empty()) << c.what;
        EXPECT_FALSE(stays->GetCollisionDetected()) << c.what;
    }
}

// ---- Animation ---------------------------------------------------------------------------------
// Matrix animations of the key-framed bone: 30 frames a second.

TEST_F(UnitMovementTest, SpeedDependentAnimationsPlayInStepWithTheFeet)
{
    CUnit* unit = Person("Anim", 0, 0);
    Object* bone = Find("Unit_f01_Bip01");
    unit->GetAnimations().AddMatrixAnimation("Walk", bone, 0, 30);
    LogCapture log;
    unit->AddSpeedDependentAnimation("Walk", 0);
    unit->AddSpeedDependentAnimation("Run", 100);
    EXPECT_TRUE(log.Contains("Failed to add speed dependent animation, unit speed must be > 0.\n"));
    EXPECT_TRUE(log.Contains("Failed to add speed dependent animation, no animation with name Run at unit Anim.\n"));
    unit->AddSpeedDependentAnimation("Walk", 300);
    unit->AddSpeedDependentAnimation("Walk", 400);
    ASSERT_EQ(unit->GetSpeedDependentAnimations().size(), 1u);
    EXPECT_FLOAT_EQ(unit->GetSpeedDependentAnimations()[0].referenceSpeed, 400);

    ASSERT_TRUE(unit->StartUnblockedAnimation("Walk", -1, true, false));
    unit->SetSpeed(1000);
    unit->SetScale(2);
    m_Controller->Update();
    EXPECT_FLOAT_EQ(unit->GetAnimationSpeed("Walk"), 1.25f);
    EXPECT_FLOAT_EQ(bone->GetAnimationSpeed(), 1.25f);
    unit->SetSpeed(0.0f);
    m_Controller->Update();
    EXPECT_FLOAT_EQ(bone->GetAnimationSpeed(), 0);
}

TEST_F(UnitMovementTest, ABlockedUnitStandsAndWalksOnWithItsLastAnimation)
{
    CUnit* first = Person("Blk", 0, 0);
    CUnit* second = Person("Blk_b", 30, 0);
    Object* bone = Find("Unit_f01_Bip01");
    // One tenth of a second of walking, played once; standing for ever.
    first->GetAnimations().AddMatrixAnimation("Walk", bone, 0, 3);
    first->GetAnimations().AddMatrixAnimation("Stand", bone, 30, 60);
    first->SetCollisionExternalAnimation("Stand", -1, 0, true, false);
    ASSERT_TRUE(first->StartUnblockedAnimation("Walk", 1, true, false));
    first->StepFollowPath(D3DXVECTOR3(2000, 0, 0));
    Frame();
    first->StepFollowPath(D3DXVECTOR3(2000, 0, 0));
    ASSERT_TRUE(first->GetBlocked());
    // The collision animation starts once the walk has stopped.
    for (int i = 0; i < 10 && first->GetAnimations().GetCurrent()->name != "Stand"; ++i)
    {
        Frame();
        m_Scene->GetRoot()->Update();
        m_Controller->Update();
    }
    EXPECT_EQ(first->GetAnimations().GetCurrent()->name, "Stand");
    EXPECT_EQ(first->GetCurrentAnimation().name, "Walk");

    // Free again: the walk starts again.
    second->ForceSetPosition(D3DXVECTOR3(0, 2000, 0));
    Frame();
    first->StepFollowPath(D3DXVECTOR3(2000, 0, 0));
    EXPECT_FALSE(first->GetBlocked());
    m_Controller->Update();
    EXPECT_EQ(first->GetAnimations().GetCurrent()->name, "Walk");

    // The animation set switches the collision animation off.
    first->SetUseAnimationSet(true);
    second->ForceSetPosition(D3DXVECTOR3(first->GetPosition().x + 30, first->GetPosition().y, 0));
    for (int i = 0; i < 10; ++i)
    {
        Frame();
        m_Scene->GetRoot()->Update();
        first->StepFollowPath(D3DXVECTOR3(2000, 0, 0));
        m_Controller->Update();
    }
    ASSERT_TRUE(first->GetBlocked());
    EXPECT_EQ(first->GetAnimations().GetCurrent()->name, "Walk");
}

TEST_F(UnitMovementTest, TheAnimationSetPlaysBackToBack)
{
    CUnit* unit = Person("Set", 0, 0);
    Object* bone = Find("Unit_f01_Bip01");
    unit->GetAnimations().AddMatrixAnimation("A", bone, 0, 10); // a third of a second
    unit->GetAnimations().AddMatrixAnimation("B", bone, 10, 20);
    LogCapture log;
    unit->AddAnimationToSet("Missing");
    EXPECT_NE(
        log.Messages().find("Error at CUnit::AddAnimationToSet failed to add animation Missing to set,\n animation "
                            "with given name was not added to controller\n"),
        std::string::npos);

    unit->AddAnimationToSet("A");
    unit->AddAnimationToSet("A");
    unit->AddAnimationToSet("B");
    EXPECT_EQ(unit->GetNumAnimationsInSetName("A"), 2u);
    EXPECT_EQ(unit->AdvanceAnimationSet(), "A");
    EXPECT_EQ(unit->GetNumAnimationsInSetName("A"), 1u);
    unit->ClearAnimationSet();
    EXPECT_EQ(unit->GetCurrentSetAnimation(), "");

    struct Case
    {
        bool loop;
        const char* sequence; // the set animation started, frame by frame, until done or 40 frames
    } cases[] = {{false, "AB"}, {true, "ABABA"}};
    for (const Case& c : cases)
    {
        unit->ClearAnimationSet();
        unit->AddAnimationToSet("A");
        unit->AddAnimationToSet("B");
        unit->SetAnimationSetLoop(c.loop);
        unit->AddSetAnimationParameters("A", 100, 200);
        unit->SetUseAnimationSet(true);
        std::string sequence;
        std::string last;
        for (int frame = 0; frame < 40 && sequence.size() < 5; ++frame)
        {
            Frame();
            m_Scene->GetRoot()->Update();
            m_Controller->Update();
            const std::string now = unit->GetCurrentSetAnimation();
            if (!now.empty() && now != last)
                sequence += now;
            last = now;
            if (now == "A")
            {
                EXPECT_GE(unit->GetSpeed(), 100) << frame;
                EXPECT_LE(unit->GetSpeed(), 200) << frame;
            }
        }
        EXPECT_EQ(sequence.substr(0, std::string(c.sequence).size()), c.sequence) << c.loop;
        EXPECT_EQ(unit->GetNumAnimationsInSet(), c.loop ? 2u : 0u);
        unit->SetUseAnimationSet(false);
    }
}
