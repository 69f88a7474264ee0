// Catmull-Rom splines queried by distance: segment layout and stored
// distances, the arc-length tables against an oracle taken in double, the
// ends and borders of the range, rebuilding, shared segments, the error
// lines, and Lerp.
#include "Engine/Units/Spline.h"

#include "Units/VectorPrinter.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace
{
typedef std::vector<D3DXVECTOR3> Points;

const char* const kTooFewPoints = "Error: spline must have more than one point!";

// The spline comes back unbuilt. A query builds it, but a test that reads segments or stored
// distances first has to call Build itself.
CSpline MakeSpline(const Points& points)
{
    CSpline spline;
    for (const D3DXVECTOR3& p : points)
        spline.AddPoint(p);
    return spline;
}

bool IsFinite(const D3DXVECTOR3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// The curve of the spline definition, in double.
struct DoubleCurve
{
    // First index the control point, second the axis.
    double p[4][3];

    explicit DoubleCurve(const TCatmullRomCurve& c)
    {
        const D3DXVECTOR3* v[4] = {&c.p0, &c.p1, &c.p2, &c.p3};
        for (int i = 0; i < 4; ++i)
        {
            p[i][0] = v[i]->x;
            p[i][1] = v[i]->y;
            p[i][2] = v[i]->z;
        }
    }
    // The curve runs from p1 to p2, with p0 and p3 shaping only its bend. At s = 0 just 0.5 * 2 *
    // p1 is left; at s = 1 the terms of p0, p1 and p3 cancel and leave 0.5 * 2 * p2.
    void At(double s, double out[3]) const
    {
        for (int k = 0; k < 3; ++k)
        {
            const double p0 = p[0][k], p1 = p[1][k], p2 = p[2][k], p3 = p[3][k];
            out[k] = 0.5 * (2 * p1 + (p2 - p0) * s + (2 * p0 - 5 * p1 + 4 * p2 - p3) * s * s +
                            (3 * p1 - p0 - 3 * p2 + p3) * s * s * s);
        }
    }
    // Chords from p1 through the samples at the given parameters.
    double ChordSum(const std::vector<double>& parameters) const
    {
        double previous[3], point[3], sum = 0;
        At(0, previous);
        // The parameters must ascend, and the sum ends at the last one: {0.1, 0.2} measures two
        // chords and nothing beyond 0.2.
        for (double s : parameters)
        {
            At(s, point);
            sum += std::sqrt((point[0] - previous[0]) * (point[0] - previous[0]) +
                             (point[1] - previous[1]) * (point[1] - previous[1]) +
                             (point[2] - previous[2]) * (point[2] - previous[2]));
            for (int k = 0; k < 3; ++k)
                previous[k] = point[k];
        }
        return sum;
    }
};
} // namespace

// --- Queries by distance ------------------------------------------------------------------------

TEST(SplineTest, QueriesByDistance)
{
    // No case has a point here, so a failed query that writes to the position would be noticed.
    const D3DXVECTOR3 unset(-7, -7, -7);
    struct Case
    {
        const char* what;
        Points points;
        // The distance asked for, from the built spline.
        std::function<float(CSpline&)> distance;
        bool found;
        D3DXVECTOR3 position; // unset: the out-parameter must stay untouched
        // Counts what the query itself logs, not what working out the distance may log.
        size_t errorLines;
    };
    const auto at = [](float d) { return [d](CSpline&) { return d; }; };
    const auto atLength = [](CSpline& s) { return s.GetLength(); };
    // The stored distance of a point is filled in by building, so Build must come before the read.
    const auto secondPoint = [](CSpline& s) {
        s.Build();
        return s.GetPoints()[1].distance;
    };
    // The next float above the length: the upper end of the range must hold without any tolerance.
    const auto beyondLength = [](CSpline& s) {
        return std::nextafter(s.GetLength(), std::numeric_limits<float>::infinity());
    };
    const Case cases[] = {
        {"two points at 0", {{1, 2, 3}, {4, 6, 3}}, at(0), true, {1, 2, 3}, 0},
        {"two points at the length", {{1, 2, 3}, {4, 6, 3}}, atLength, true, {4, 6, 3}, 0},
        {"three points at the second point", {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}}, secondPoint, true, {2, 0, 0}, 0},
        {"four points at the length", {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {4, 2, 1}}, atLength, true, {4, 2, 1}, 0},
        {"before the start", {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}}, at(-0.001f), false, unset, 0},
        {"just beyond the length", {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}}, beyondLength, false, unset, 0},
        {"one point", {{1, 1, 1}}, at(0), false, unset, 1},
        {"no point", {}, at(0), false, unset, 1},
    };
    for (const Case& c : cases)
    {
        CSpline spline = MakeSpline(c.points);
        // Taken before the capture starts, because GetLength and Build may already log or build
        // the spline.
        const float distance = c.distance(spline);
        LogCapture log;
        D3DXVECTOR3 position = unset;
        EXPECT_EQ(spline.GetPosition(distance, &position), c.found) << c.what;
        // Compared exactly: the ends and the border between segments must hit the given points
        // without rounding error.
        EXPECT_EQ(position, c.position) << c.what;
        EXPECT_EQ(log.Count(kTooFewPoints), c.errorLines) << c.what;
    }
}

TEST(SplineTest, TwoPointsRunStraightOverTheirDistance)
{
    CSpline spline = MakeSpline({{1, 2, 3}, {4, 6, 3}});
    // The points differ by (3, 4, 0), which makes the distance 5.
    EXPECT_NEAR(spline.GetLength(), 5.0f, 5e-6f);
    ASSERT_EQ(spline.GetSegments().size(), 1u);
    // Outer control points repeated: a straight curve, direction along it.
    float previousX = 1;
    for (int i = 1; i <= 20; ++i)
    {
        D3DXVECTOR3 p;
        ASSERT_TRUE(spline.GetPosition(spline.GetLength() * static_cast<float>(i) / 20.0f, &p));
        // On the line through both points y - 2 and x - 1 stand in the ratio 4 to 3. At the
        // midpoint (2.5, 4) both sides are 6.
        EXPECT_NEAR((p.y - 2) * 3, (p.x - 1) * 4, 1e-5f) << i;
        // Positions must not run backwards as the distance grows.
        EXPECT_GE(p.x, previousX) << i;
        previousX = p.x;
        // (3, 4) divided by its length 5 gives (0.6, 0.8).
        EXPECT_NEAR(spline.GetDirection().x, 0.6f, 1e-3f) << i;
        EXPECT_NEAR(spline.GetDirection().y, 0.8f, 1e-3f) << i;
    }
}

TEST(SplineTest, SegmentsChainTheirDistancesIntoThePoints)
{
    const Points points = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {5, 3, 1}, {6, 0, 0}};
    CSpline spline = MakeSpline(points);
    spline.Build();
    const auto& segments = spline.GetSegments();
    ASSERT_EQ(segments.size(), points.size() - 1);
    EXPECT_EQ(spline.GetPoints()[0].distance, 0.0f);
    for (size_t k = 0; k < segments.size(); ++k)
    {
        const TCatmullRomCurve& curve = segments[k]->curve;
        // Exact equality, since a gap or overlap between neighbours would leave a distance with no
        // segment or with two.
        EXPECT_EQ(segments[k]->start, k == 0 ? 0.0f : segments[k - 1]->end) << k;
        EXPECT_EQ(segments[k]->end, segments[k]->start + curve.length) << k;
        EXPECT_EQ(spline.GetPoints()[k + 1].distance, segments[k]->end) << k;
        // Segment k runs from point k to point k + 1, the ends repeated outside.
        EXPECT_EQ(curve.p0, points[k == 0 ? 0 : k - 1]) << k;
        EXPECT_EQ(curve.p1, points[k]) << k;
        EXPECT_EQ(curve.p2, points[k + 1]) << k;
        // The last segment has no point after its end. With five points and k = 3 the index 5 is
        // cut to 4, which repeats the end point.
        EXPECT_EQ(curve.p3, points[std::min(k + 2, points.size() - 1)]) << k;
    }
    EXPECT_FALSE(spline.IsDirty());
}

TEST(SplineTest, LengthAndArcTableFollowTheirChordSums)
{
    // A tightly bent segment, where the choice of samples shows in the sums.
    CSpline spline = MakeSpline({{0, -4, 0}, {0, 0, 0}, {1, 0, 2}, {1, 4, 0}});
    spline.Build();
    // The middle segment has real neighbours on both sides, so no repeated end point simplifies
    // its curve.
    const TCatmullRomCurve& curve = spline.GetSegments()[1]->curve;
    const DoubleCurve oracle(curve);

    // 19 chords: from p1 straight to s = 0.1, then steps of 0.05 up to 1.
    std::vector<double> lengthSamples;
    // k from 0 to 18 gives 0.1, 0.15 and so on up to 1, which makes 19 samples. ChordSum adds the
    // start p1 itself.
    for (int k = 0; k <= 18; ++k)
        lengthSamples.push_back(0.1 + 0.05 * k);
    const double length = oracle.ChordSum(lengthSamples);
    EXPECT_NEAR(curve.length, length, length * 2e-6);
    // Starting at 0.05 instead would measure visibly more.
    std::vector<double> twenty = lengthSamples;
    // Splitting the first chord at 0.05 must lengthen the sum by far more than the tolerance
    // above. Otherwise that check could not tell the two ways of sampling apart.
    twenty.insert(twenty.begin(), 0.05);
    ASSERT_GT(oracle.ChordSum(twenty) - length, length * 1e-4);

    ASSERT_EQ(curve.sampleCount, 10);
    // Ten steps have eleven borders. The first and last entries are exactly 0 and 1, so the table
    // covers the whole range of fractions.
    ASSERT_EQ(curve.arcTable.size(), 11u);
    EXPECT_EQ(curve.arcTable[0], 0.0f);
    EXPECT_EQ(curve.arcTable[10], 1.0f);
    std::vector<double> tableSamples;
    for (int i = 1; i <= 9; ++i)
    {
        // The list grows by one sample each round, so entry i is the sum of the first i chords of
        // 0.1, divided by the segment's length.
        tableSamples.push_back(i / 10.0);
        EXPECT_NEAR(curve.arcTable[i], oracle.ChordSum(tableSamples) / length, 2e-6) << i;
        // Entries must rise strictly: two equal ones would leave no width to interpolate over.
        EXPECT_GT(curve.arcTable[i], curve.arcTable[i - 1]) << i;
    }
    // Chords of 0.1 fall short of the finer measure: the ninth entry stays below 1.
    EXPECT_LT(curve.arcTable[9], 1.0f);
}

TEST(SplineTest, FractionMapsThroughTheTableAndDirectionLooksBack)
{
    CSpline spline = MakeSpline({{0, -4, 0}, {0, 0, 0}, {1, 0, 2}, {1, 4, 0}});
    spline.Build();
    // GetPosition also sets the curve's direction, so the test works on a copy and leaves the
    // spline's segment alone.
    TCatmullRomCurve curve = spline.GetSegments()[1]->curve;
    for (int i = 0; i <= 10; ++i)
    {
        // A fraction at an entry gives the sample parameter of that entry.
        D3DXVECTOR3 p;
        // The table is read backwards here, from a fraction of the length to the parameter s.
        curve.GetPosition(curve.arcTable[i], &p);
        const float s = static_cast<float>(i) / 10.0f;
        const D3DXVECTOR3 expected = curve.Evaluate(s);
        EXPECT_NEAR(p.x, expected.x, 1e-6f) << i;
        EXPECT_NEAR(p.y, expected.y, 1e-6f) << i;
        EXPECT_NEAR(p.z, expected.z, 1e-6f) << i;
        // The direction is the normalized step from s - 0.01 to s. For i = 0 this evaluates the
        // curve at -0.01, slightly before its start, which the polynomial allows.
        D3DXVECTOR3 back = p - curve.Evaluate(s - 0.01f);
        D3DXVec3Normalize(&back, &back);
        // The dot product of two unit vectors is 1 only when they point the same way.
        EXPECT_NEAR(D3DXVec3Dot(&back, &curve.direction), 1.0f, 1e-5f) << i;
    }
    // Halfway between two entries: halfway between their parameters.
    D3DXVECTOR3 p;
    // Entries 3 and 4 belong to s = 0.3 and s = 0.4, so linear interpolation has to give 0.35.
    curve.GetPosition(0.5f * (curve.arcTable[3] + curve.arcTable[4]), &p);
    const D3DXVECTOR3 expected = curve.Evaluate(0.35f);
    EXPECT_NEAR(p.x, expected.x, 1e-5f);
    EXPECT_NEAR(p.y, expected.y, 1e-5f);
}

TEST(SplineTest, BorderOfTwoSegmentsBelongsToTheEarlier)
{
    CSpline spline = MakeSpline({{0, 0, 0}, {2, 0, 0}, {2, 2, 0}});
    spline.Build();
    TCatmullRomCurve first = spline.GetSegments()[0]->curve, second = spline.GetSegments()[1]->curve;
    D3DXVECTOR3 p;
    // Both curves pass through the shared point, but each looks back along its own polynomial, so
    // the directions differ. Only this difference can show which segment answered the query below.
    first.GetPosition(1.0f, &p);
    second.GetPosition(0.0f, &p);
    ASSERT_NE(first.direction, second.direction);

    ASSERT_TRUE(spline.GetPosition(spline.GetPoints()[1].distance, &p));
    EXPECT_EQ(spline.GetDirection(), first.direction);
}

TEST(SplineTest, FailedQueryKeepsTheDirection)
{
    CSpline spline = MakeSpline({{0, 0, 0}, {2, 0, 0}, {2, 2, 0}});
    D3DXVECTOR3 p;
    ASSERT_TRUE(spline.GetPosition(0.5f, &p));
    const D3DXVECTOR3 direction = spline.GetDirection();
    // With a zero direction the loop could not tell a kept value from one that was reset.
    EXPECT_NE(direction, D3DXVECTOR3(0, 0, 0));
    // NaN makes every comparison false, so it would pass a test that only rejects values below 0
    // or above the length.
    for (float d : {-0.001f, spline.GetLength() + 0.001f, std::numeric_limits<float>::quiet_NaN()})
    {
        EXPECT_FALSE(spline.GetPosition(d, &p)) << d;
        EXPECT_EQ(spline.GetDirection(), direction) << d;
    }
}

TEST(SplineTest, AddPointAfterAQueryRebuilds)
{
    CSpline spline = MakeSpline({{0, 0, 0}, {3, 0, 0}});
    D3DXVECTOR3 p;
    ASSERT_TRUE(spline.GetPosition(1, &p));
    const float before = spline.GetLength();

    spline.AddPoint(D3DXVECTOR3(3, 4, 0));
    // Adding a point only marks the spline. The old segment stays and the new point's distance is
    // 0 until the next query rebuilds.
    EXPECT_TRUE(spline.IsDirty());
    EXPECT_EQ(spline.GetPoints()[2].distance, 0.0f);
    EXPECT_EQ(spline.GetSegments().size(), 1u);

    // This distance lies beyond the old length, so it can succeed only if the rebuild comes before
    // the range check.
    ASSERT_TRUE(spline.GetPosition(before + 1, &p));
    EXPECT_FALSE(spline.IsDirty());
    EXPECT_EQ(spline.GetSegments().size(), 2u);
    // The new point is 4 away from the one before it, and a curve between them cannot be shorter.
    // The slack covers rounding and the first segment, whose bend changes because the new point
    // becomes its p3.
    EXPECT_GT(spline.GetPoints()[2].distance, before + 3.9f);
    ASSERT_TRUE(spline.GetPosition(spline.GetLength(), &p));
    EXPECT_EQ(p, D3DXVECTOR3(3, 4, 0));
}

TEST(SplineTest, EveryQueryOfTooFewPointsLogsAgain)
{
    CSpline spline = MakeSpline({{1, 1, 1}});
    LogCapture log;
    D3DXVECTOR3 p;
    EXPECT_FALSE(spline.GetPosition(0, &p));
    EXPECT_FALSE(spline.GetPosition(0, &p));
    EXPECT_EQ(spline.GetLength(), 0.0f);
    // A failed build leaves the spline dirty, so the next query tries again. Two positions and one
    // length give three messages.
    EXPECT_TRUE(spline.IsDirty());
    // No line break of its own: the next message continues the line.
    EXPECT_EQ(log.Messages(), std::string(kTooFewPoints) + kTooFewPoints + kTooFewPoints);
}

TEST(SplineTest, CopySharesTheSegments)
{
    CSpline source = MakeSpline({{0, 0, 0}, {2, 0, 0}, {2, 2, 0}});
    source.Build();
    CSpline copy = source;
    ASSERT_EQ(copy.GetSegments().size(), 2u);
    // Copying a built spline copies the shared pointers, not the curves, so each segment then has
    // two owners.
    EXPECT_EQ(copy.GetSegments()[0].get(), source.GetSegments()[0].get());
    EXPECT_EQ(copy.GetSegments()[0].use_count(), 2);

    D3DXVECTOR3 before, after;
    ASSERT_TRUE(source.GetPosition(3, &before));
    // Clearing drops only the source's share. The copy becomes the sole owner and must answer as
    // before.
    source.Clear();
    EXPECT_EQ(copy.GetSegments()[0].use_count(), 1);
    ASSERT_TRUE(copy.GetPosition(3, &after));
    EXPECT_EQ(after, before);
    EXPECT_EQ(copy.GetLength(), copy.GetPoints()[2].distance);
}

TEST(SplineTest, EqualPointsFallBackToTheEndPoint)
{
    CSpline spline = MakeSpline({{2, 3, 4}, {2, 3, 4}});
    // This call builds the spline before the capture starts, so the count at the end covers the
    // query alone.
    EXPECT_EQ(spline.GetLength(), 0.0f);
    LogCapture log;
    D3DXVECTOR3 p(-1, -1, -1);
    // The fraction 0 / 0 lies past every table entry.
    ASSERT_TRUE(spline.GetPosition(0, &p));
    EXPECT_EQ(p, D3DXVECTOR3(2, 3, 4));
    // With all points equal the step back along the curve has no length, and normalizing it must
    // not leave NaN in the direction.
    EXPECT_TRUE(IsFinite(spline.GetDirection()));
    EXPECT_EQ(log.Count("Error! "), 1u) << log.Text();
}

// --- Lerp ---------------------------------------------------------------------------------------

TEST(SplineTest, Lerp)
{
    // The target comes before the start in the argument order, which is easy to swap.
    struct Case
    {
        float t, to, from, expected;
    };
    // The first row is 4 + 0.25 * (8 - 4) = 5. The last two ask for exact ends where float
    // rounding could spoil them: 1e8 + (0.1 - 1e8) gives 0 in float, not 0.1.
    const Case cases[] = {
        {0.25f, 8, 4, 5},
        {0, 8, 4, 4},
        {1, 8, 4, 8},
        {1, 0.7f, 0.1f, 0.7f},
        {0, 1e8f, 0.1f, 0.1f},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Lerp(c.t, c.to, c.from), c.expected) << c.t << " " << c.to << " " << c.from;
}
