// Render queue operations: append and remove an object's parts, and the
// per-frame prepare, sort and draw pass.
#include "Engine/Utils/RenderQueue.h"

#include <algorithm>
#include <cmath>

void AppendItems(RenderQueue& queue, RenderQueueObject* object)
{
    if (object == nullptr || object->GetPartCount() == 0)
        return;
    // The count is asked again after each append: a part made on request may
    // change it.
    for (unsigned i = 0; i < object->GetPartCount(); ++i)
        queue.push_back(object->GetPart(i));
}

void RemoveItems(RenderQueue& queue, RenderQueueObject* object)
{
    if (object == nullptr)
        return;
    for (unsigned i = 0; i < object->GetPartCount(); ++i)
    {
        RenderQueueObjectPart* part = object->GetPart(i);
        RenderQueue::iterator found = std::find(queue.begin(), queue.end(), part);
        if (found != queue.end())
            queue.erase(found);
    }
}

namespace
{
// A key that is not a number would make the ordering inconsistent, which
// std::sort does not survive; it counts as 0 like an undefined distance.
inline float SortableKey(float key)
{
    return std::isnan(key) ? 0.0f : key;
}
} // namespace

bool RenderQueueLess(const RenderQueueObjectPart* a, const RenderQueueObjectPart* b)
{
    if (a->m_Priority != b->m_Priority)
        return a->m_Priority < b->m_Priority;
    return SortableKey(a->m_SortKey) < SortableKey(b->m_SortKey);
}

void UpdateSorted(RenderQueue& queue)
{
    for (RenderQueueObjectPart* part : queue)
        part->Prepare();
    std::sort(queue.begin(), queue.end(), RenderQueueLess);
    for (RenderQueueObjectPart* part : queue)
        part->Render();
}
