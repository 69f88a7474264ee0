// Vertex noise and vertex jitter on real GeomObjects: the positions in the
// meshes' pooled vertex copies, on the testing-mode global clock (fixed
// steps), so every clock reading is known.
#include "Engine/Scene/Noise.h"

#include "Engine/Utils/MathUtil.h"
#include "Engine/Scene/PerlinNoise.h"
#include "Engine/Scene/Scene.h"
#include "GeomObjectTestUtil.h"

#include <cmath>
#include <cstdlib>

using namespace GeomTest;

namespace
{
// Moves the global clock on by the given seconds. Apply works from the time passed since its last
// run, so tests call this before each Apply that should move something.
void Advance(double seconds)
{
    CTimer* clock = GetGlobalTimer();
    clock->SetTime(static_cast<float>(clock->GetTime() + seconds));
}

// Vertices at distances 0, 2 and 4 from the object's origin.
Shape Spokes()
{
    return Shape{{D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(2, 0, 0), D3DXVECTOR3(0, 4, 0)}, {0, 1, 2}};
}

class VertexNoiseTest : public DrawTest
{
protected:
    void SetUp() override
    {
        DrawTest::SetUp();
        SetTestingMode();
        // A known start. The steps used here, such as 0.25, 0.5 and 16 seconds, add to 10 without
        // rounding in single precision.
        GetGlobalTimer()->SetTime(10.0f);
        SetNoiseModifierCamera(nullptr);
    }
    void TearDown() override
    {
        // The modifier camera is global, and a test's own camera is already destroyed when this
        // runs, so the pointer must not stay set for the next test.
        SetNoiseModifierCamera(nullptr);
        DrawTest::TearDown();
    }

    // Current position of vertex v of mesh m, from the pooled copy.
    static D3DXVECTOR3 Position(GeomObject& object, unsigned m, unsigned v)
    {
        Mesh* mesh = object.GetMesh(m);
        const uint8_t* data = static_cast<const uint8_t*>(mesh->GetManagedVertexBuffer()->GetData(false));
        // Steps by the mesh's own vertex size and takes the first three floats of the vertex as
        // its position.
        const float* p = reinterpret_cast<const float*>(data + v * mesh->GetVertexSize());
        return D3DXVECTOR3(p[0], p[1], p[2]);
    }
    static void ExpectNear(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const char* what)
    {
        EXPECT_NEAR(a.x, b.x, 1e-5f) << what;
        EXPECT_NEAR(a.y, b.y, 1e-5f) << what;
        EXPECT_NEAR(a.z, b.z, 1e-5f) << what;
    }

    Scene m_Scene{nullptr};
};

TEST_F(VertexNoiseTest, VerticesMoveByNoiseOfTheirScaledRestPositionAndThePhase)
{
    GeomObject object(MakeRecord("Banner", {{0, {Square(1, 2, 3, 0.5f), Spokes()}}}), &m_Scene);
    // Noted before the first Apply, which adds the dynamic flag to whatever usage the buffer had.
    const DWORD usage = object.GetMesh(0)->GetManagedVertexBuffer()->GetUsage();
    // The rest positions have to be copied now, because Apply overwrites the vertices in place.
    std::vector<std::vector<D3DXVECTOR3>> rest(2);
    for (unsigned m = 0; m < 2; ++m)
        for (unsigned v = 0; v < object.GetMesh(m)->GetFullVertexCount(); ++v)
            rest[m].push_back(Position(object, m, v));

    MaxNoiseModifier noise;
    const D3DXVECTOR3 strength(0.5f, 2.0f, -1.0f);
    // In order: scale 0.75, speed 3, phase offset 0.25, strength per axis and no falloff. The
    // strengths differ, one even in sign, so swapped axes would show.
    noise.SetParameters(0.75f, 3.0f, 0.25f, strength, false);
    noise.SetDrift(D3DXVECTOR3(1.0f, -2.0f, 0.5f), 0.125f);

    // The clock has not moved since the modifier was made: nothing changes,
    // but the vertex lists are built and the buffers made dynamic.
    noise.Apply(object);
    EXPECT_TRUE(noise.IsBuilt());
    EXPECT_EQ(noise.GetPhase(), 0.0f);
    EXPECT_EQ(object.GetMesh(0)->GetManagedVertexBuffer()->GetUsage(), usage | D3DUSAGE_DYNAMIC);
    ExpectNear(Position(object, 0, 0), rest[0][0], "still clock");

    // Puts mesh 0 in the uploaded state, so the loop can see that Apply marks it as needing a new
    // upload.
    object.GetMesh(0)->GetManagedVertexBuffer()->GetBuffer(); // uploaded
    ASSERT_TRUE(object.GetMesh(0)->GetManagedVertexBuffer()->IsUploaded());
    for (int frame = 1; frame <= 2; ++frame)
    {
        Advance(0.5);
        noise.Apply(object);
        // Phase grows by the clock's frame time x speed; the drift once per frame.
        const float phase = frame * static_cast<float>(GetGlobalTimer()->GetFrameTime()) * 3.0f;
        EXPECT_FLOAT_EQ(noise.GetPhase(), phase);
        // Drift adds 0.125 of the direction per frame, whatever the time step: (0.125, -0.25,
        // 0.0625), then double that. The run on the still clock has added none.
        const D3DXVECTOR3 offset = frame * 0.125f * D3DXVECTOR3(1.0f, -2.0f, 0.5f);
        ExpectNear(noise.GetNoiseOffset(), offset, "drift");
        EXPECT_FALSE(object.GetMesh(0)->GetManagedVertexBuffer()->IsUploaded());
        EXPECT_FALSE(object.GetMesh(1)->GetManagedVertexBuffer()->IsUploaded());
        const float t = phase + 0.25f;
        for (unsigned m = 0; m < 2; ++m)
        {
            for (unsigned v = 0; v < rest[m].size(); ++v)
            {
                const D3DXVECTOR3& r = rest[m][v];
                const D3DXVECTOR3 s = 0.75f * r + offset;
                // Each axis takes its noise from the other two coordinates. The result is added to
                // the rest position, not the current one, so displacements do not pile up over the
                // frames.
                const D3DXVECTOR3 expected(PerlinNoise(s.y, s.z, t) * strength.x + r.x,
                                           PerlinNoise(s.x, s.z, t) * strength.y + r.y,
                                           PerlinNoise(s.x, s.y, t) * strength.z + r.z);
                ExpectNear(Position(object, m, v), expected, "displaced");
            }
        }
    }
    // Guards against noise that happens to be 0 everywhere, which would satisfy the comparisons
    // above without moving anything.
    EXPECT_NE(Position(object, 0, 0), rest[0][0]);
}

TEST_F(VertexNoiseTest, WithoutAStrengthTheVerticesStayAtRest)
{
    GeomObject object(MakeRecord("Plain", {{0, {Square(1, 2, 3)}}}), &m_Scene);
    const D3DXVECTOR3 rest = Position(object, 0, 2);
    MaxNoiseModifier noise;
    for (int frame = 0; frame < 3; ++frame)
    {
        Advance(0.5);
        noise.Apply(object);
    }
    // The phase has grown, so the modifier did run; only the missing strength keeps the vertices
    // in place.
    EXPECT_GT(noise.GetPhase(), 0.0f);
    ExpectNear(Position(object, 0, 2), rest, "no strength");
    for (float c : {Position(object, 0, 2).x, Position(object, 0, 2).y, Position(object, 0, 2).z})
        EXPECT_FALSE(std::isnan(c));
}

TEST_F(VertexNoiseTest, FalloffScalesByTheSquaredRelativeDistance)
{
    GeomObject object(MakeRecord("Spokes", {{0, {Spokes()}}}), &m_Scene);
    MaxNoiseModifier noise;
    const D3DXVECTOR3 strength(1.0f, 1.0f, 1.0f);
    noise.SetParameters(1.0f, 1.0f, 0.5f, strength, true);
    Advance(0.5);
    noise.Apply(object);
    const float t = noise.GetPhase() + 0.5f;
    const D3DXVECTOR3 rest[3] = {D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(2, 0, 0), D3DXVECTOR3(0, 4, 0)};
    // Squares of the distance over the largest distance in the mesh, 4: (0/4)² = 0, (2/4)² = 0.25
    // and (4/4)² = 1.
    const float weights[3] = {0.0f, 0.25f, 1.0f};
    for (unsigned v = 0; v < 3; ++v)
    {
        const D3DXVECTOR3& r = rest[v];
        const float k = weights[v];
        const D3DXVECTOR3 expected(PerlinNoise(r.y, r.z, t) * k + r.x, PerlinNoise(r.x, r.z, t) * k + r.y,
                                   PerlinNoise(r.x, r.y, t) * k + r.z);
        ExpectNear(Position(object, 0, v), expected, "falloff");
    }

    // A mesh whose vertices all lie on the origin does not move (no NaN).
    Shape point{{D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 0)}, {0, 1, 2}};
    // The largest distance is 0 here, so a plain division by it would be 0/0.
    GeomObject dot(MakeRecord("Dot", {{0, {point}}}), &m_Scene);
    // A modifier of its own, as the first one has already built its vertex lists from the other
    // object.
    MaxNoiseModifier dotNoise;
    dotNoise.SetParameters(1.0f, 1.0f, 0.5f, strength, true);
    // A new modifier counts from the clock reading at which it was made; without this step it
    // would leave the vertices alone whatever the falloff did.
    Advance(0.5);
    dotNoise.Apply(dot);
    ExpectNear(Position(dot, 0, 1), D3DXVECTOR3(0, 0, 0), "all on the origin");
}

TEST_F(VertexNoiseTest, CameraFadeScalesWithDistanceAndStopsOutsideTheRange)
{
    GeomObject object(MakeRecord("Far", {{0, {Square(1, 2, 3)}}}), &m_Scene);
    object.SetWorldMatrix(Translation(0, 0, 0));
    const D3DXVECTOR3 rest = Position(object, 0, 1);
    Owned<Camera> camera(new Camera("Eye"));

    MaxNoiseModifier noise;
    const D3DXVECTOR3 strength(1.0f, 2.0f, 3.0f);
    noise.SetParameters(1.0f, 1.0f, 0.0f, strength, false);
    // Full strength up to distance 10, then a linear fall to nothing at 30. At 25 that is (30 -
    // 25) / (30 - 10) = 0.25.
    noise.SetCameraFade(true, 10.0f, 30.0f);

    struct Case
    {
        bool camera;
        float distance;
        bool moves;
        float fade;
    };
    const Case cases[] = {
        {false, 0, false, 0}, // no noise-modifier camera
        {true, 5.0f, true, 1.0f},     {true, 10.0f, true, 1.0f}, {true, 25.0f, true, 0.25f},
        {true, 30.0f, false, 0},      {true, 80.0f, false, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.distance);
        camera->SetWorldMatrix(Translation(0, c.distance, 0));
        SetNoiseModifierCamera(c.camera ? camera.get() : nullptr);
        // Not the rest position: outside the range the vertices keep what the last moving case
        // gave them, so the case at 30 still shows the displacement made at 25.
        const D3DXVECTOR3 before = Position(object, 0, 1);
        Advance(0.5);
        noise.Apply(object);
        if (!c.moves)
        {
            ExpectNear(Position(object, 0, 1), before, "unchanged");
            continue;
        }
        // Read back rather than computed, so the test makes no claim about how the phase runs in
        // cases that move nothing. The phase offset is 0 here.
        const float t = noise.GetPhase();
        const D3DXVECTOR3 expected(PerlinNoise(rest.y, rest.z, t) * strength.x * c.fade + rest.x,
                                   PerlinNoise(rest.x, rest.z, t) * strength.y * c.fade + rest.y,
                                   PerlinNoise(rest.x, rest.y, t) * strength.z * c.fade + rest.z);
        ExpectNear(Position(object, 0, 1), expected, "faded");
    }
}

TEST_F(VertexNoiseTest, PhaseAndFalloffChangesRebuildOnlyWhenTheyDiffer)
{
    MaxNoiseModifier noise;
    GeomObject object(MakeRecord("Flag", {{0, {Square(0, 0, 0)}}}), &m_Scene);
    const D3DXVECTOR3 strength(1, 1, 1);
    noise.SetParameters(1.0f, 1.0f, 0.5f, strength, false);
    // The clock has not moved, yet this run builds the lists that the cases below start from.
    noise.Apply(object);
    ASSERT_TRUE(noise.IsBuilt());

    struct Case
    {
        const char* name;
        std::function<void()> change;
        bool rebuilds;
    };
    // The cases run in this order on one modifier, each starting from the settings the previous
    // one left. SetParameters drops the lists only for a new phase offset or falloff, while
    // SetPhase and SetFalloff drop them even for the value already set, here 0.75 and true.
    const Case cases[] = {
        {"same parameters", [&] { noise.SetParameters(2.0f, 3.0f, 0.5f, D3DXVECTOR3(4, 4, 4), false); }, false},
        {"other phase offset", [&] { noise.SetParameters(2.0f, 3.0f, 0.75f, strength, false); }, true},
        {"other falloff", [&] { noise.SetParameters(2.0f, 3.0f, 0.75f, strength, true); }, true},
        {"scale", [&] { noise.SetScale(5.0f); }, false},
        {"speed", [&] { noise.SetSpeed(5.0f); }, false},
        {"strength", [&] { noise.SetStrength(strength); }, false},
        {"SetPhase", [&] { noise.SetPhase(0.75f); }, true},
        {"SetFalloff", [&] { noise.SetFalloff(true); }, true},
    };
    for (const Case& c : cases)
    {
        c.change();
        EXPECT_EQ(noise.IsBuilt(), !c.rebuilds) << c.name;
        // Builds the lists again, so the next case starts from a built modifier.
        noise.Apply(object);
        EXPECT_TRUE(noise.IsBuilt()) << c.name;
    }

    // Other objects than GeomObjects are left alone.
    MaxNoiseModifier other;
    Owned<Object> node(new Object("Node"));
    other.Apply(*node);
    EXPECT_FALSE(other.IsBuilt());
}

TEST_F(VertexNoiseTest, JitterHeadsForRandomTargetsAndTurnsWhereItPassesThem)
{
    // Vertices at distances 0, 5 and 10 from the object's centre (weights 0,
    // 0.5 and 1); the y axis stays off.
    GeomObject object(MakeRecord("Jelly", {{0, {Shape{{D3DXVECTOR3(3, 1, 0), D3DXVECTOR3(8, 1, 0), D3DXVECTOR3(3, 1, 10)},
                                                      {0, 1, 2}}}}}),
                      &m_Scene);
    // Puts the object's centre on the first vertex; the distances 0, 5 and 10 are measured from
    // there.
    object.GetLocalMatrix() = Translation(3, 1, 0);
    // Extents for x, y and z, then the lowest and highest speed in units per millisecond. The
    // extent of 0 is what turns the y axis off.
    VertexJitterParameters parameters(2.0f, 0.0f, 1.0f, 0.001f, 0.002f);
    EXPECT_TRUE(parameters.enabled[0]);
    EXPECT_FALSE(parameters.enabled[1]);
    EXPECT_TRUE(parameters.enabled[2]);
    EXPECT_EQ(parameters.lowExtent[2], 0.0f);
    // Targets of at least 1.5 (x) and 0.5 (z) before the weight, so the short
    // step below cannot pass them.
    parameters.lowExtent[0] = 1.5f;
    parameters.lowExtent[2] = 0.5f;
    VertexJitter jitter(parameters);
    const D3DXVECTOR3 rest[3] = {D3DXVECTOR3(3, 1, 0), D3DXVECTOR3(8, 1, 0), D3DXVECTOR3(3, 1, 10)};
    const float weights[3] = {0.0f, 0.5f, 1.0f};

    jitter.Apply(object); // makes the jitter clock: 0 ms, nothing moves
    for (unsigned v = 0; v < 3; ++v)
        ExpectNear(Position(object, 0, v), rest[v], "first run");

    // The first step carries every coordinate past its zero target: each
    // turns back at its rest position and draws a target, then a speed.
    const unsigned seed = 1234;
    // The test draws the same random numbers in advance, from the same seed, to know the targets
    // and speeds that Apply will choose.
    std::srand(seed);
    float target[3][3] = {}, speed[3][3] = {};
    for (unsigned v = 0; v < 3; ++v)
    {
        // The order of the draws is part of the check: vertex by vertex, x before z, target before
        // speed, and none for y. The first vertex has weight 0 but still uses up its numbers, or
        // the later ones would shift.
        for (int axis : {0, 2})
        {
            const float low = parameters.lowExtent[axis], high = parameters.highExtent[axis];
            // For the second vertex on x: a draw between 1.5 and 2, times its weight 0.5, negated,
            // gives a target between -1 and -0.75 from rest.
            target[v][axis] = -(RandomFloat(0, 1) * (high - low) + low) * weights[v];
            speed[v][axis] = (RandomFloat(0, 1) * 0.001f + 0.001f) * weights[v];
        }
    }
    // Restarts the sequence that the loop above has used up, so Apply draws the same numbers.
    std::srand(seed);
    Advance(0.5);
    jitter.Apply(object);
    for (unsigned v = 0; v < 3; ++v)
        ExpectNear(Position(object, 0, v), rest[v], "turned at rest");

    // 250 ms towards the (negative) targets.
    Advance(0.25);
    jitter.Apply(object);
    for (unsigned v = 0; v < 3; ++v)
    {
        // At the top speed of 0.002 the 250 ms cover at most 0.5, no more than the nearest
        // possible target on z. The weight scales speed and target alike, so this holds for each
        // vertex.
        const D3DXVECTOR3 expected(rest[v].x - 250 * speed[v][0], rest[v].y, rest[v].z - 250 * speed[v][2]);
        ExpectNear(Position(object, 0, v), expected, "moving");
    }

    // A long step passes every target of a moving vertex: it stops there and
    // heads the other way.
    Advance(16.0);
    // Even the slowest speed, 0.001, covers 16 units in 16 s, far more than the largest extent of
    // 2, so every vertex with a weight gets past its target.
    jitter.Apply(object);
    ExpectNear(Position(object, 0, 0), rest[0], "the centre never moves");
    for (unsigned v = 1; v < 3; ++v)
    {
        const D3DXVECTOR3 expected(rest[v].x + target[v][0], rest[v].y, rest[v].z + target[v][2]);
        ExpectNear(Position(object, 0, v), expected, "at the target");
    }
    Advance(0.25);
    jitter.Apply(object);
    for (unsigned v = 1; v < 3; ++v)
    {
        const D3DXVECTOR3 p = Position(object, 0, v);
        // The next target is a fresh random draw that the test does not replay, so only the
        // direction is checked: back up from the negative target.
        EXPECT_GT(p.x, rest[v].x + target[v][0]) << v;
        EXPECT_GT(p.z, rest[v].z + target[v][2]) << v;
        // Exactly equal, without a tolerance, because the switched-off axis is never written with
        // a new value.
        EXPECT_EQ(p.y, rest[v].y);
    }
    EXPECT_FALSE(object.GetMesh(0)->GetManagedVertexBuffer()->IsUploaded());
}
} // namespace
