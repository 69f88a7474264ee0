// Render queue: filling and emptying per object, and the prepare, sort and
// draw pass.
#include "Engine/Utils/RenderQueue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace
{
// A part that takes the keys it is given in Prepare and notes every call.
class FakePart : public RenderQueueObjectPart
{
public:
    // The priority and key go into the m_Next fields, not into the ones the sort reads. A part
    // therefore sorts by them only after Prepare has run. The call list is borrowed and must
    // outlive the calls made on the part.
    FakePart(std::string name, std::vector<std::string>* calls, int32_t priority, float key)
        : m_Name(std::move(name)), m_Calls(calls), m_NextPriority(priority), m_NextKey(key)
    {
    }
    void Render() override { m_Calls->push_back("Render " + m_Name); }
    void Prepare() override
    {
        m_Calls->push_back("Prepare " + m_Name);
        m_Priority = m_NextPriority;
        m_SortKey = m_NextKey;
    }

    std::string m_Name;
    // Shared by the parts of a test, so one list shows how their Prepare and Render calls
    // interleave.
    std::vector<std::string>* m_Calls;
    int32_t m_NextPriority;
    float m_NextKey;
};

// Owns its parts, while the queue holds plain pointers to them, so the object must live as long as
// the queue is used.
class FakeObject : public RenderQueueObject
{
public:
    unsigned GetPartCount() override { return static_cast<unsigned>(m_Parts.size()); }
    // The index is not checked and must be below GetPartCount.
    RenderQueueObjectPart* GetPart(unsigned index) override { return m_Parts[index].get(); }
    FakePart* Add(const std::string& name, std::vector<std::string>* calls, int32_t priority = 0, float key = 0)
    {
        m_Parts.push_back(std::make_unique<FakePart>(name, calls, priority, key));
        return m_Parts.back().get();
    }
    // Held by pointer so that a part keeps its address when the vector grows; queued pointers and
    // the result of Add stay valid.
    std::vector<std::unique_ptr<FakePart>> m_Parts;
};

// The unchecked cast is right only because these tests queue nothing but FakePart objects.
std::vector<std::string> Names(const RenderQueue& queue)
{
    std::vector<std::string> names;
    for (RenderQueueObjectPart* part : queue)
        names.push_back(static_cast<FakePart*>(part)->m_Name);
    return names;
}

typedef std::vector<std::string> Strings;
} // namespace

TEST(RenderQueueTest, AppendAndRemoveWorkPerObjectAndKeepTheOrder)
{
    std::vector<std::string> calls;
    FakeObject a, b, empty;
    a.Add("a0", &calls);
    a.Add("a1", &calls);
    b.Add("b0", &calls);
    RenderQueue queue;

    AppendItems(queue, &empty);
    EXPECT_TRUE(queue.empty());
    AppendItems(queue, &a);
    AppendItems(queue, &b);
    AppendItems(queue, &a); // no duplicate check: each part twice
    EXPECT_EQ(Names(queue), (Strings{"a0", "a1", "b0", "a0", "a1"}));

    RemoveItems(queue, &empty);
    // Out of a0 a1 b0 a0 a1 this takes the first a0 and the first a1, leaving the second pair
    // behind b0.
    RemoveItems(queue, &a); // first occurrence of each part only
    EXPECT_EQ(Names(queue), (Strings{"b0", "a0", "a1"}));
    RemoveItems(queue, &a);
    RemoveItems(queue, &a); // parts no longer queued are skipped
    EXPECT_EQ(Names(queue), (Strings{"b0"}));
    EXPECT_TRUE(calls.empty()) << "filling the queue neither prepares nor draws";
}

TEST(RenderQueueTest, UpdatePreparesEveryPartBeforeDrawingAny)
{
    std::vector<std::string> calls;
    RenderQueue queue;
    // An empty queue must pass through the update without trouble.
    UpdateSorted(queue);
    EXPECT_TRUE(calls.empty());

    FakeObject object;
    object.Add("far", &calls, 0, 9.0f);
    object.Add("near", &calls, 0, 1.0f);
    AppendItems(queue, &object);
    UpdateSorted(queue);
    // Prepare runs in queue order, Render in sorted order: "far" gets key 9 and "near" key 1, so
    // they swap. Sorting before both were prepared would use keys not yet set.
    EXPECT_EQ(calls, (Strings{"Prepare far", "Prepare near", "Render near", "Render far"}));
    // The queue stays sorted until the next pass and keeps its parts.
    EXPECT_EQ(Names(queue), (Strings{"near", "far"}));
    calls.clear();
    UpdateSorted(queue);
    // The second pass prepares "near" first, because it starts from the order that the first pass
    // left.
    EXPECT_EQ(calls, (Strings{"Prepare near", "Prepare far", "Render near", "Render far"}));
}

TEST(RenderQueueTest, FrameOrderFollowsPriorityThenKey)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        const char* what;
        std::vector<std::pair<int32_t, float>> parts; // named p0, p1, ... in queue order
        Strings order;
    };
    // The lower priority goes first, and the key decides only between equal priorities. In the
    // third row p2 leads with 100000 despite its key of 90, p1 follows with 100001, and p0 comes
    // before p3 because -50 is below -1.
    const Case cases[] = {
        {"opaque parts of one buffer: near to far", {{100000, 5.0f}, {100000, 3.0f}}, {"p1", "p0"}},
        {"transparent parts carry negated distances: far to near", {{200000, -3.0f}, {200000, -5.0f}}, {"p1", "p0"}},
        {"every opaque part before every transparent one",
         {{200000, -50.0f}, {100001, 40.0f}, {100000, 90.0f}, {200000, -1.0f}},
         {"p2", "p1", "p0", "p3"}},
        {"opaque parts grouped by buffer before distance", {{100001, 1.0f}, {100000, 8.0f}, {100001, 0.5f}},
         {"p1", "p2", "p0"}},
        {"priorities compare signed", {{0, 0.0f}, {-5, 10.0f}, {std::numeric_limits<int32_t>::min(), 20.0f}},
         {"p2", "p1", "p0"}},
        {"a key that is not a number sorts as 0", {{7, 1.0f}, {7, nan}, {7, -1.0f}}, {"p2", "p1", "p0"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::vector<std::string> calls;
        FakeObject object;
        for (size_t i = 0; i < c.parts.size(); ++i)
            object.Add("p" + std::to_string(i), &calls, c.parts[i].first, c.parts[i].second);
        RenderQueue queue;
        AppendItems(queue, &object);
        UpdateSorted(queue);
        // Compares the queue itself, which the update leaves in drawing order.
        EXPECT_EQ(Names(queue), c.order);
    }
}

TEST(RenderQueueTest, ManyPartsWithUndefinedKeysSortSafely)
{
    // Undefined keys mixed into a queue longer than the sort's insertion
    // threshold must still give a consistent order.
    std::vector<std::string> calls;
    FakeObject object;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Every fourth key is undefined, and the others run from -5 to 5 over three priorities, so
    // there are many ties, including undefined keys against a real 0. Compared directly, a NaN
    // would seem equal to every number, which breaks the ordering that a sort relies on.
    for (int i = 0; i < 200; ++i)
        object.Add(std::to_string(i), &calls, i % 3, (i % 4 == 0) ? nan : static_cast<float>((i * 37) % 11) - 5.0f);
    RenderQueue queue;
    AppendItems(queue, &object);
    UpdateSorted(queue);
    ASSERT_EQ(queue.size(), 200u);
    // Only a later part that is less than the one before it is an error; equal neighbours may
    // stand in either order.
    for (size_t i = 1; i < queue.size(); ++i)
        EXPECT_FALSE(RenderQueueLess(queue[i], queue[i - 1])) << "at " << i;
}
