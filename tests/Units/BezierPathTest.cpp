// The Bezier smooth path: the chain of overlapping segments, its measure,
// the resampling into a spline and the queries through it.
#include "Engine/Units/BezierPath.h"

#include "Units/VectorPrinter.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
typedef std::vector<D3DXVECTOR3> Points;

const char* const kTooFewPoints = "Error: spline must have more than one point!";

void AddAll(CBezierPath& path, const Points& points)
{
    for (const D3DXVECTOR3& p : points)
        path.AddPoint(p);
}

// Within four units in the last place per coordinate.
void ExpectFloatEq(const D3DXVECTOR3& actual, const D3DXVECTOR3& expected, const char* what)
{
    EXPECT_FLOAT_EQ(actual.x, expected.x) << what;
    EXPECT_FLOAT_EQ(actual.y, expected.y) << what;
    EXPECT_FLOAT_EQ(actual.z, expected.z) << what;
}

void ExpectNear(const D3DXVECTOR3& actual, const D3DXVECTOR3& expected, float tolerance, const char* what)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

// A bent route, as the grid gives them.
const Points kRoute = {{0, 0, 0}, {4, 0, 0}, {8, 2, 0}, {8, 6, 1}, {4, 9, 1}, {1, 12, 0}};
} // namespace

TEST(BezierPathTest, StraightChainOfOneAndTwoSegments)
{
    CBezierPath path;
    AddAll(path, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}});
    ASSERT_EQ(path.GetSegments().size(), 1u);
    EXPECT_NEAR(path.GetChainLength(), 3.0f, 1e-5f);
    EXPECT_NEAR(path.GetLength(), 3.0f, 1e-4f);
    const CSpline& samples = path.GetSamples();
    EXPECT_EQ(samples.GetPoints().front().position, D3DXVECTOR3(0, 0, 0));
    EXPECT_EQ(samples.GetPoints().back().position, D3DXVECTOR3(3, 0, 0));
    // Two or three regular samples and the end point.
    EXPECT_GE(samples.GetPoints().size(), 3u);
    EXPECT_LE(samples.GetPoints().size(), 4u);

    path.AddPoint(D3DXVECTOR3(4, 0, 0));
    ASSERT_EQ(path.GetSegments().size(), 2u);
    const CBezierPath::TBezierSegment& second = path.GetSegments()[1];
    ExpectNear(second.p0, D3DXVECTOR3(1.5f, 0, 0), 0, "p0");
    ExpectNear(second.p1, D3DXVECTOR3(2, 0, 0), 0, "p1");
    ExpectNear(second.p2, D3DXVECTOR3(3, 0, 0), 0, "p2");
    ExpectNear(second.p3, D3DXVECTOR3(4, 0, 0), 0, "p3");
    EXPECT_NEAR(second.start, 1.5f, 1e-5f);
    EXPECT_NEAR(second.end, 4.0f, 1e-5f);
    EXPECT_EQ(path.GetChainLength(), second.end);

    // Chain distance 2 lies on both; the newer segment answers. Its control
    // points are not evenly spaced, so its parameter 0.2 lies at 1.856, where
    // the first segment would give 2.
    D3DXVECTOR3 p;
    ASSERT_TRUE(path.GetBezierPosition(2.0f, &p));
    EXPECT_NEAR(p.x, 1.856f, 1e-4f);
    EXPECT_EQ(path.GetDirection(), D3DXVECTOR3(1, 0, 0));
}

TEST(BezierPathTest, MiddleAndTangentOfTheJoin)
{
    CBezierPath path;
    AddAll(path, kRoute);
    const auto& segments = path.GetSegments();
    ASSERT_EQ(segments.size(), kRoute.size() - 3);
    for (size_t k = 1; k < segments.size(); ++k)
    {
        const CBezierPath::TBezierSegment& previous = segments[k - 1];
        const CBezierPath::TBezierSegment& segment = segments[k];
        // The new segment begins at its predecessor's point of parameter 0.5,
        // halfway along its chain range, and leaves it along the same tangent.
        const D3DXVECTOR3 middle = 0.125f * previous.p0 + 0.375f * previous.p1 + 0.375f * previous.p2 +
                                   0.125f * previous.p3;
        ExpectNear(segment.p0, middle, 1e-5f, "J");
        // K - J is a third of the second half's starting derivative, half the whole's.
        ExpectNear(segment.p1 - segment.p0, (previous.p2 + previous.p3 - previous.p0 - previous.p1) * 0.125f, 1e-5f,
                   "K");
        EXPECT_EQ(segment.p2, kRoute[k + 2]);
        EXPECT_EQ(segment.p3, kRoute[k + 3]);
        EXPECT_FLOAT_EQ(segment.start, previous.start + (previous.end - previous.start) * 0.5f);
        EXPECT_FLOAT_EQ(segment.end, segment.start + path.GetCubicLength(segment.p0, segment.p1, segment.p2,
                                                                         segment.p3));
    }
    EXPECT_EQ(path.GetChainLength(), segments.back().end);
}

TEST(BezierPathTest, CubicLengthIsTwentyChords)
{
    CBezierPath path;
    const D3DXVECTOR3 p0(0, 0, 0), p1(0, 4, 0), p2(4, 4, 0), p3(4, 0, 0);
    double sum = 0, previous[2] = {0, 0};
    for (int i = 1; i <= 20; ++i)
    {
        const double t = i / 20.0, u = 1 - t;
        const double x = 3 * t * t * u * 4 + t * t * t * 4, y = 3 * t * u * u * 4 + 3 * t * t * u * 4;
        sum += std::hypot(x - previous[0], y - previous[1]);
        previous[0] = x;
        previous[1] = y;
    }
    EXPECT_NEAR(path.GetCubicLength(p0, p1, p2, p3), sum, 1e-5);
}

TEST(BezierPathTest, QueriesThroughTheResampledSpline)
{
    CBezierPath path;
    AddAll(path, kRoute);
    const float length = path.GetLength();
    ASSERT_GT(length, 15.0f);

    struct Case
    {
        const char* what;
        float distance;
        bool found;
    };
    const Case cases[] = {
        {"start", 0, true},
        {"middle", length / 2, true},
        {"end", length, true},
        {"before the start", -0.001f, false},
        {"beyond the end", length + 0.001f, false},
    };
    for (const Case& c : cases)
    {
        D3DXVECTOR3 p(-9, -9, -9);
        const D3DXVECTOR3 direction = path.GetDirection();
        EXPECT_EQ(path.GetPosition(c.distance, &p), c.found) << c.what;
        if (c.found)
        {
            EXPECT_EQ(path.GetDirection(), path.GetSamples().GetDirection()) << c.what;
            EXPECT_NEAR(D3DXVec3Length(&path.GetDirection()), 1.0f, 1e-5f) << c.what;
        }
        else
        {
            EXPECT_EQ(p, D3DXVECTOR3(-9, -9, -9)) << c.what;
            EXPECT_EQ(path.GetDirection(), direction) << c.what;
        }
    }

    // The ends are the corner points: the start exactly, the end as the last
    // spline segment's polynomial at 1, which single precision rounds when its
    // other control points are arbitrary samples.
    D3DXVECTOR3 p;
    ASSERT_TRUE(path.GetPosition(0, &p));
    EXPECT_EQ(p, kRoute.front());
    ASSERT_TRUE(path.GetPosition(length, &p));
    ExpectFloatEq(p, kRoute.back(), "end");
}

TEST(BezierPathTest, SamplesStepEvenlyAlongTheChain)
{
    CBezierPath path;
    AddAll(path, kRoute);
    path.Sample();
    ASSERT_TRUE(path.IsSampled());
    const std::vector<TSplinePoint>& samples = path.GetSamples().GetPoints();
    const size_t segments = path.GetSegments().size();
    const float step = path.GetChainLength() / static_cast<float>(segments * 3);
    // Regular samples from 0 while more than one step is left, then the last corner.
    ASSERT_GE(samples.size(), segments * 3);
    ASSERT_LE(samples.size(), segments * 3 + 1);
    float d = 0;
    for (size_t i = 0; i + 1 < samples.size(); ++i)
    {
        D3DXVECTOR3 expected;
        ASSERT_TRUE(path.GetBezierPosition(d, &expected)) << i;
        EXPECT_EQ(samples[i].position, expected) << i;
        d += step;
    }
    EXPECT_LE(path.GetChainLength() - d, step);
    EXPECT_EQ(samples.back().position, kRoute.back());
}

TEST(BezierPathTest, TooFewPointsLogTheSplineError)
{
    CBezierPath path;
    AddAll(path, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}});
    LogCapture log;
    D3DXVECTOR3 p;
    EXPECT_FALSE(path.GetPosition(0, &p));
    EXPECT_EQ(path.GetLength(), 0.0f);
    EXPECT_EQ(log.Count(kTooFewPoints), 2u) << log.Text();
    // The spline holds only the last point.
    ASSERT_EQ(path.GetSamples().GetPoints().size(), 1u);
    EXPECT_EQ(path.GetSamples().GetPoints()[0].position, D3DXVECTOR3(2, 0, 0));
}

TEST(BezierPathTest, SampleWithoutPointsLeavesTheSplineEmpty)
{
    CBezierPath path;
    path.Sample();
    EXPECT_TRUE(path.IsSampled());
    EXPECT_TRUE(path.GetSamples().GetPoints().empty());
}

TEST(BezierPathTest, AddPointAfterAQueryResamples)
{
    CBezierPath path;
    AddAll(path, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}});
    D3DXVECTOR3 p;
    ASSERT_TRUE(path.GetPosition(1, &p));
    const float before = path.GetLength();

    path.AddPoint(D3DXVECTOR3(3, 3, 0));
    EXPECT_FALSE(path.IsSampled());
    const float after = path.GetLength();
    EXPECT_TRUE(path.IsSampled());
    EXPECT_GT(after, before + 2.0f);
    ASSERT_TRUE(path.GetPosition(after, &p));
    ExpectFloatEq(p, D3DXVECTOR3(3, 3, 0), "end");
    // Old samples are gone: the first segment now covers a third of the chain.
    EXPECT_EQ(path.GetSamples().GetPoints().size(), 7u);
}

TEST(BezierPathTest, ClearedPathBehavesLikeAFreshOne)
{
    const Points square = {{0, 0, 0}, {5, 0, 0}, {5, 5, 0}, {0, 5, 2}};
    CBezierPath used;
    AddAll(used, kRoute);
    D3DXVECTOR3 p;
    ASSERT_TRUE(used.GetPosition(3, &p));
    used.Clear();
    EXPECT_FALSE(used.IsSampled());
    EXPECT_TRUE(used.GetPoints().empty());
    EXPECT_TRUE(used.GetSamples().GetPoints().empty());
    EXPECT_TRUE(used.GetSamples().GetSegments().empty());
    AddAll(used, square);

    CBezierPath fresh;
    AddAll(fresh, square);
    EXPECT_EQ(used.GetChainLength(), fresh.GetChainLength());
    EXPECT_EQ(used.GetLength(), fresh.GetLength());
    ASSERT_EQ(used.GetSamples().GetPoints().size(), fresh.GetSamples().GetPoints().size());
    for (float d = 0; d <= fresh.GetLength(); d += 0.37f)
    {
        D3DXVECTOR3 a, b;
        ASSERT_TRUE(used.GetPosition(d, &a)) << d;
        ASSERT_TRUE(fresh.GetPosition(d, &b)) << d;
        EXPECT_EQ(a, b) << d;
        EXPECT_EQ(used.GetDirection(), fresh.GetDirection()) << d;
    }
}

TEST(BezierPathTest, CopySharesTheSampledSpline)
{
    CBezierPath source;
    AddAll(source, kRoute);
    D3DXVECTOR3 expected;
    ASSERT_TRUE(source.GetPosition(4, &expected));
    CBezierPath copy = source;
    EXPECT_EQ(copy.GetSamples().GetSegments()[0].get(), source.GetSamples().GetSegments()[0].get());
    source.Clear();
    D3DXVECTOR3 p;
    ASSERT_TRUE(copy.GetPosition(4, &p));
    EXPECT_EQ(p, expected);
}

TEST(BezierPathTest, CoincidingSamplesGiveAZeroDirection)
{
    // Three equal control points: the curve leaves them so slowly that at
    // this size the samples at 0 and 0.01 round to the same point.
    CBezierPath path;
    AddAll(path, {{1000, 1000, 0}, {1000, 1000, 0}, {1000, 1000, 0}, {1003, 1000, 0}});
    D3DXVECTOR3 p;
    ASSERT_TRUE(path.GetBezierPosition(0.0f, &p));
    EXPECT_EQ(p, D3DXVECTOR3(1000, 1000, 0));
    EXPECT_EQ(path.GetDirection(), D3DXVECTOR3(0, 0, 0));
}
