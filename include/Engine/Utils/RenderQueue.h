// The render queue: the list of drawable parts one drawing pass draws, the
// two interfaces through which drawables hand their parts to it, and the
// operations that fill, empty and draw it in priority and distance order.
#pragma once
#include <cstdint>
#include <vector>

// One element of a render queue, typically one mesh of one object. The queue
// holds bare pointers: a part belongs to its object and must outlive its
// presence in any queue. Queues never delete parts.
class RenderQueueObjectPart
{
public:
    // Virtual operations, in this order.
    virtual void Render() = 0;
    // Sets the part's priority and sort key for this frame.
    virtual void Prepare() = 0;

    // Read by the queue: ascending priority first, then ascending key.
    int32_t m_Priority = 0;
    float m_SortKey = 0;

protected:
    RenderQueueObjectPart() = default;
    RenderQueueObjectPart(const RenderQueueObjectPart&) = default;
    RenderQueueObjectPart& operator=(const RenderQueueObjectPart&) = default;
    ~RenderQueueObjectPart() = default;
};

// Anything that draws through a render queue offers its parts by index; a
// returned part stays valid while the object lives.
class RenderQueueObject
{
public:
    virtual unsigned GetPartCount() = 0;
    virtual RenderQueueObjectPart* GetPart(unsigned index) = 0;

protected:
    RenderQueueObject() = default;
    RenderQueueObject(const RenderQueueObject&) = default;
    RenderQueueObject& operator=(const RenderQueueObject&) = default;
    ~RenderQueueObject() = default;
};

// Non-owning; persists from frame to frame and may hold a part twice.
typedef std::vector<RenderQueueObjectPart*> RenderQueue;

// Appends every part of the object, in index order.
void AppendItems(RenderQueue& queue, RenderQueueObject* object);
// Erases the first occurrence of each part of the object, keeping the order
// of the rest; parts not in the queue are skipped.
void RemoveItems(RenderQueue& queue, RenderQueueObject* object);
// Prepare on every part in queue order, sort by RenderQueueLess (not stable),
// then Render on every part in the new order.
void UpdateSorted(RenderQueue& queue);
// Priority (signed) first, then sort key; a key that is not a number sorts
// as 0.
bool RenderQueueLess(const RenderQueueObjectPart* a, const RenderQueueObjectPart* b);
