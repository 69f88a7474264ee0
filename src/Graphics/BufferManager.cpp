// Vertex and index buffer pools: placement, growth, uploads and device resets.
#include "Engine/Graphics/BufferManager.h"
#include "Engine/Graphics/DeviceManager.h"
#include "Engine/Utils/Log.h"
#include <cstring>
#include <d3dx9.h>
#include <malloc.h>

namespace
{
// What differs between the vertex and the index pools.
template <typename BufferType> struct BufferTraits;

template <> struct BufferTraits<IDirect3DVertexBuffer9*>
{
    // The key of a vertex pool is its FVF code, and the stride follows from it: position plus
    // diffuse colour gives 12 + 4 = 16 bytes.
    static UINT ElementSize(unsigned long fvf) { return D3DXGetFVFVertexSize(fvf); }
    static HRESULT Create(UINT size, DWORD usage, unsigned long fvf, D3DPOOL pool, IDirect3DVertexBuffer9** out)
    {
        return CDeviceManager::Instance()->CreateVertexBuffer(size, usage, fvf, pool, out);
    }
    // Callers pass the size the buffer was created with, not the bytes in use, so that what is
    // reported as released matches what was created.
    static void Released(UINT size) { CDeviceManager::Instance()->OnVertexBufferReleased(size); }
    static const char* RoutineName()
    {
        // Only the creation failure message uses this text. The template arguments are spelled out
        // by hand, so a change to the instantiations at the end of the file does not reach it.
        return "CBufferManager<struct IDirect3DVertexBuffer9 *,unsigned long,4294967295,5000>::TBufferInfo::"
               "UpdateManagedBuffers";
    }
};

template <> struct BufferTraits<IDirect3DIndexBuffer9*>
{
    // Every format other than D3DFMT_INDEX16 counts as four bytes per index.
    static UINT ElementSize(D3DFORMAT format) { return format == D3DFMT_INDEX16 ? 2 : 4; }
    static HRESULT Create(UINT size, DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DIndexBuffer9** out)
    {
        return CDeviceManager::Instance()->CreateIndexBuffer(size, usage, format, pool, out);
    }
    static void Released(UINT size) { CDeviceManager::Instance()->OnIndexBufferReleased(size); }
    static const char* RoutineName()
    {
        return "CBufferManager<struct IDirect3DIndexBuffer9 *,enum _D3DFORMAT,1000000,40000>::TBufferInfo::"
               "UpdateManagedBuffers";
    }
};
} // namespace

#define BUFFER_TEMPLATE                                                                                                \
    template <typename BufferType, typename KeyType, unsigned long MaxElementsPerPool, unsigned long GrowthElements>
#define BUFFER_ARGS BufferType, KeyType, MaxElementsPerPool, GrowthElements

// --- CBufferManager -----------------------------------------------------------

BUFFER_TEMPLATE
std::unique_ptr<CBufferManager<BUFFER_ARGS>>& CBufferManager<BUFFER_ARGS>::Holder()
{
    // The device manager is made first so that it is destroyed after this
    // holder at exit: the manager's destructor unregisters from it.
    CDeviceManager::Instance();
    // A static local of a template member exists once per instantiation, so the vertex and index
    // managers are separate singletons.
    static std::unique_ptr<CBufferManager> s_Instance;
    return s_Instance;
}

BUFFER_TEMPLATE
CBufferManager<BUFFER_ARGS>* CBufferManager<BUFFER_ARGS>::Instance()
{
    std::unique_ptr<CBufferManager>& holder = Holder();
    // The manager is made on first use, and made again if asked for after DeleteInstance. Pointers
    // from before that call must not be kept.
    if (!holder)
        holder.reset(new CBufferManager);
    return holder.get();
}

BUFFER_TEMPLATE
void CBufferManager<BUFFER_ARGS>::DeleteInstance()
{
    Holder().reset();
}

BUFFER_TEMPLATE
CBufferManager<BUFFER_ARGS>::~CBufferManager()
{
    // Pools release their buffers without touching the counters (shutdown only).
    m_Pools.clear();
}

// Does bookkeeping only: the allocation joins the first pool with the same key, usage and memory
// pool that has room, or starts a new one. No device buffer is made until UpdateManagedBuffers
// runs, so this also works before a device exists. Pools hold their members weakly, so the
// returned pointer is what keeps the allocation alive.
BUFFER_TEMPLATE
std::shared_ptr<typename CBufferManager<BUFFER_ARGS>::Buffer> CBufferManager<BUFFER_ARGS>::CreateBuffer(
    UINT size, KeyType key, DWORD usage, D3DPOOL pool, bool ownBuffer, const std::string& name,
    std::shared_ptr<const void> contents)
{
    // Without stream offsets every allocation must start at offset 0 of a
    // buffer of its own.
    CDeviceManager* deviceManager = CDeviceManager::Instance();
    if (deviceManager->GetDevice() && !deviceManager->SupportsStreamOffset())
        ownBuffer = true;

    std::shared_ptr<Buffer> allocation =
        std::make_shared<Buffer>(this, size, key, usage, pool, ownBuffer, name, std::move(contents));

    std::shared_ptr<TBufferInfo> target;
    if (!ownBuffer)
    {
        for (const std::shared_ptr<TBufferInfo>& info : m_Pools)
        {
            if (info->key != key || info->usage != usage || info->pool != pool)
                continue;
            // The sum is 64-bit because the vertex limit is the largest 32-bit value: in 32 bits,
            // 4294967295 + 1 would wrap to 0 and pass the test. For indices, a pool of 990000
            // cannot take 20000 more, since 1010000 exceeds 1000000. The limit governs joining
            // only; a larger allocation still gets a new pool.
            const unsigned long long elements =
                static_cast<unsigned long long>(info->elementCount) + allocation->GetElementCount();
            if (elements > MaxElementsPerPool)
                continue;
            target = info;
            break;
        }
    }
    if (target)
    {
        // Only dataSize grows here. Once it exceeds allocatedSize, the next UpdateManagedBuffers
        // replaces the device buffer with a larger one.
        target->dataSize += allocation->GetSize();
        target->elementCount += allocation->GetElementCount();
        target->members.push_back(allocation);
    }
    else
    {
        target = std::make_shared<TBufferInfo>();
        target->dataSize = allocation->GetSize();
        target->elementCount = allocation->GetElementCount();
        target->usage = usage;
        target->pool = pool;
        target->key = key;
        target->elementSize = allocation->GetElementSize();
        target->members.push_back(allocation);
        m_Pools.push_back(target);
    }
    allocation->m_PoolInfo = target;
    return allocation;
}

// Drops the device buffers but keeps pools and members, so the next update can recreate and refill
// them from memory. Direct3D 9 refuses to reset a device while default-pool resources are still
// alive.
BUFFER_TEMPLATE
void CBufferManager<BUFFER_ARGS>::InvalidateDeviceObjects()
{
    for (const std::shared_ptr<TBufferInfo>& info : m_Pools)
    {
        BufferTraits<BufferType>::Released(info->allocatedSize);
        info->allocatedSize = 0;
        info->ReleaseBuffer();
        for (const std::weak_ptr<Buffer>& weak : info->members)
        {
            // Members hold a plain copy of the buffer pointer, which would dangle after the
            // release. Expired members are skipped here and leave the list during a later upload.
            if (std::shared_ptr<Buffer> member = weak.lock())
            {
                member->m_Uploaded = false;
                member->m_Buffer = nullptr;
            }
        }
    }
}

// --- TBufferInfo --------------------------------------------------------------

BUFFER_TEMPLATE
CBufferManager<BUFFER_ARGS>::TBufferInfo::~TBufferInfo()
{
    ReleaseBuffer();
}

BUFFER_TEMPLATE
void CBufferManager<BUFFER_ARGS>::TBufferInfo::ReleaseBuffer()
{
    if (buffer)
    {
        buffer->Release();
        // Clearing the pointer lets the destructor run after an earlier release without releasing
        // twice.
        buffer = nullptr;
    }
}

// Brings the device buffer in line with the member list: grow it if the data no longer fits, find
// the first member that is not uploaded, then copy from there to the end, back to back. Offsets
// are assigned during the copy, so a member's offset may change whenever an earlier member has
// gone.
BUFFER_TEMPLATE
void CBufferManager<BUFFER_ARGS>::TBufferInfo::UpdateManagedBuffers()
{
    typedef BufferTraits<BufferType> Traits;
    if (members.empty())
    {
        Traits::Released(allocatedSize);
        dataSize = allocatedSize = elementCount = 0;
        ReleaseBuffer();
        return;
    }

    bool recreated = false;
    if (allocatedSize < dataSize)
    {
        // The old buffer goes before the new one is created, so the two never take up memory
        // together. Its contents are not carried over; the members supply them again. If creation
        // fails, allocatedSize stays 0 and the next call tries again.
        Traits::Released(allocatedSize);
        ReleaseBuffer();
        allocatedSize = 0;
        // An element size of 0 (an FVF without position data) grows by bytes.
        const UINT step = (elementSize ? elementSize : 1) * static_cast<UINT>(GrowthElements);
        // Rounds up to whole growth steps and always adds room: with 16-byte vertices a step is
        // 80000 bytes, so 100000 bytes of data get 160000, and exactly 80000 also get 160000.
        const UINT newSize = (dataSize / step + 1) * step;
        BufferType created = nullptr;
        HRESULT hr = Traits::Create(newSize, usage, key, pool, &created);
        if (SUCCEEDED(hr) && created)
        {
            buffer = created;
            allocatedSize = newSize;
            creationFailureLogged = false;
        }
        else if (!creationFailureLogged)
        {
            LogPrintf(g_Log, "FAILED to create buffer: %s (%s)\n", Traits::RoutineName(), GetD3DErrorName(hr));
            creationFailureLogged = true;
        }
        recreated = true;
    }
    if (!buffer)
        return;

    // The range to upload: from the first member that needs it to the end of
    // the pool's data, so that the copy below, which always runs to the end of
    // the member list, stays inside the locked range.
    UINT rangeStart = 0;
    UINT rangeEnd = dataSize;
    typename std::list<std::weak_ptr<Buffer>>::iterator start = members.begin();
    // A new buffer is empty and a dynamic one is locked with discard, which loses the old
    // contents, so both need every member copied again.
    if (!recreated && !(usage & D3DUSAGE_DYNAMIC))
    {
        UINT offset = 0;
        bool found = false;
        for (auto it = members.begin(); it != members.end(); ++it)
        {
            std::shared_ptr<Buffer> member = it->lock();
            if (!member)
            {
                // Re-pack the whole pool without the dead member.
                rangeStart = 0;
                start = members.begin();
                found = true;
                break;
            }
            if (!member->m_Buffer || !member->m_Uploaded)
            {
                rangeStart = offset;
                start = it;
                found = true;
                break;
            }
            // With members of 100, 200 and 50 bytes of which only the last is new, the upload
            // starts at byte 300 and the first two keep their offsets.
            offset += member->m_Size;
        }
        if (!found)
        {
            rangeStart = 0;
            rangeEnd = 0; // lock the whole buffer
            start = members.begin();
        }
    }

    const UINT lockSize = rangeEnd - rangeStart;
    // A lock size of 0 means the whole buffer to Direct3D, so the space available then comes from
    // the allocated size.
    const UINT room = lockSize ? lockSize : allocatedSize - rangeStart;
    const DWORD flags = (usage & D3DUSAGE_DYNAMIC) ? D3DLOCK_DISCARD : 0;
    void* locked = nullptr;
    if (FAILED(buffer->Lock(rangeStart, lockSize, &locked, flags)) || !locked)
        return;

    unsigned char* target = static_cast<unsigned char*>(locked);
    UINT p = 0;
    bool changed = false;
    for (auto it = start; it != members.end();)
    {
        std::shared_ptr<Buffer> member = it->lock();
        if (!member)
        {
            it = members.erase(it);
            changed = true;
            continue;
        }
        // p only grows by sizes that passed this test, so it never exceeds room and the unsigned
        // subtraction cannot wrap.
        if (member->m_Size > room - p)
            break; // never write past the locked range
        member->m_Offset = rangeStart + p;
        member->m_Buffer = buffer;
        if (member->m_Size)
            std::memcpy(target + p, member->Bytes(), member->m_Size);
        member->m_Uploaded = true;
        p += member->m_Size;
        ++it;
    }
    buffer->Unlock();

    // The totals still include the erased members, whose sizes went with them, so they are summed
    // afresh. The device buffer keeps its size.
    if (changed)
    {
        dataSize = 0;
        elementCount = 0;
        for (const std::weak_ptr<Buffer>& weak : members)
        {
            if (std::shared_ptr<Buffer> member = weak.lock())
            {
                dataSize += member->m_Size;
                elementCount += member->m_ElementCount;
            }
        }
    }
}

// --- CManagedBuffer -------------------------------------------------------------

BUFFER_TEMPLATE
CManagedBuffer<BUFFER_ARGS>::CManagedBuffer(Manager* manager, UINT size, KeyType key, DWORD usage, D3DPOOL pool,
                                            bool ownBuffer, const std::string& name,
                                            std::shared_ptr<const void> contents)
    : m_Size(size), m_Manager(manager), m_OwnBuffer(ownBuffer), m_Key(key), m_Usage(usage), m_Pool(pool), m_Name(name)
{
    // Borrowed contents make the copy only when the data is asked for, which
    // most static geometry never is.
    if (contents && size > 0)
        m_Contents = std::move(contents);
    else
    {
        // 16-byte aligned for vector loads; at least one block so that an
        // empty allocation still has a valid pointer.
        m_Data = static_cast<unsigned char*>(_aligned_malloc(size ? size : 16, 16));
        if (m_Data)
            std::memset(m_Data, 0, size ? size : 16);
    }
    // A trailing partial element is not counted: 100 bytes of 16-byte vertices make 6. The zero
    // test avoids a division by zero for an FVF without a size.
    m_ElementSize = BufferTraits<BufferType>::ElementSize(key);
    m_ElementCount = m_ElementSize ? size / m_ElementSize : 0;
}

BUFFER_TEMPLATE
CManagedBuffer<BUFFER_ARGS>::~CManagedBuffer()
{
    // Nothing tells the pool; it finds the expired weak pointer at its next update and closes the
    // gap. A null pointer is fine for _aligned_free.
    _aligned_free(m_Data);
}

// Swaps the borrowed bytes for a private copy that may be written to. Call it only while
// m_Contents is set; the constructor sets it only for a size above 0. The copy comes before the
// reset because this may be the last owner of the borrowed bytes.
BUFFER_TEMPLATE
bool CManagedBuffer<BUFFER_ARGS>::TakeContents()
{
    unsigned char* own = static_cast<unsigned char*>(_aligned_malloc(m_Size, 16));
    if (own == nullptr)
        return false; // the borrowed bytes stay what an upload copies
    std::memcpy(own, m_Contents.get(), m_Size);
    m_Data = own;
    m_Contents.reset();
    return true;
}

BUFFER_TEMPLATE
void CManagedBuffer<BUFFER_ARGS>::UpdatePool()
{
    // Updates the whole pool, so other members waiting for upload are served too. Once the manager
    // has been deleted the link has expired and nothing happens.
    if (std::shared_ptr<Pool> pool = m_PoolInfo.lock())
        pool->UpdateManagedBuffers();
}

// The member definitions live in this source file, so each combination used elsewhere must be
// instantiated here. A new buffer type also needs its own BufferTraits.
template class CBufferManager<IDirect3DVertexBuffer9*, unsigned long, 4294967295UL, 5000>;
template class CBufferManager<IDirect3DIndexBuffer9*, D3DFORMAT, 1000000, 40000>;
template class CManagedBuffer<IDirect3DVertexBuffer9*, unsigned long, 4294967295UL, 5000>;
template class CManagedBuffer<IDirect3DIndexBuffer9*, D3DFORMAT, 1000000, 40000>;
