// Vertex and index buffer pools on the real device: placement, growth,
// partial and whole uploads, re-packing, device resets and failures.
#include "Engine/Graphics/BufferManager.h"
#include "Engine/Graphics/DeviceManager.h"
#include "Engine/Utils/Log.h"
#include "support/D3DTestDevice.h"
#include "support/LogCapture.h"
#include "support/RecordingDevice.h"
#include <cstring>
#include <d3dx9.h>
#include <memory>
#include <vector>

namespace
{
// A vertex here is 12 bytes of position, 12 of normal and 8 for one texture coordinate pair, 32 in
// all, so a growth step of 5000 vertices is 160000 bytes.
const DWORD kFvf32 = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1; // 32-byte vertices
// A vertex here is 12 bytes of position and 4 of colour, so a growth step of 5000 vertices is
// 80000 bytes.
const DWORD kFvf16 = D3DFVF_XYZ | D3DFVF_DIFFUSE;              // 16-byte vertices

using D3DTest::CurrentPresentParameters;

// Copies a range out of a buffer under a read-only lock, which LockRecordingVertexBuffer leaves
// out of its list. A null buffer or a failed lock gives a vector of zeros, so a comparison with a
// non-zero fill value fails instead of crashing.
template <typename Buffer> std::vector<unsigned char> ReadBack(Buffer* buffer, UINT offset, UINT size)
{
    std::vector<unsigned char> bytes(size);
    void* p = nullptr;
    if (buffer && SUCCEEDED(buffer->Lock(offset, size, &p, D3DLOCK_READONLY)))
    {
        std::memcpy(bytes.data(), p, size);
        buffer->Unlock();
    }
    return bytes;
}

// An empty vector counts as a mismatch; otherwise a check over no bytes would pass without proving
// anything.
bool AllBytes(const std::vector<unsigned char>& bytes, unsigned char value)
{
    for (unsigned char b : bytes)
        if (b != value)
            return false;
    return !bytes.empty();
}

// Fills the allocation's memory copy, not the device buffer. With write set to false the bytes
// change but no write is announced, and the tests use this to see whether a later upload took that
// member along.
template <typename Allocation> void Fill(Allocation& allocation, unsigned char value, bool write = true)
{
    std::memset(allocation.GetData(write), value, allocation.GetSize());
}

// The zeroed description makes the result 0 for a null buffer, so a missing buffer shows up as a
// wrong size.
UINT VertexBufferSize(IDirect3DVertexBuffer9* buffer)
{
    D3DVERTEXBUFFER_DESC desc = {};
    if (buffer)
        buffer->GetDesc(&desc);
    return desc.Size;
}

// A vertex buffer that records the ranges it is locked with.
class LockRecordingVertexBuffer : public IDirect3DVertexBuffer9
{
public:
    struct Range
    {
        UINT offset, size;
        DWORD flags;
    };
    // Takes over the caller's reference to the real buffer and gives it back in the destructor.
    // The list is only borrowed and must outlive any lock for writing; releasing the wrapper does
    // not touch it.
    LockRecordingVertexBuffer(IDirect3DVertexBuffer9* real, std::vector<Range>* locks) : m_Real(real), m_Locks(locks) {}
    virtual ~LockRecordingVertexBuffer() { m_Real->Release(); }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override
    {
        return m_Real->QueryInterface(riid, out);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_Refs; }
    // The wrapper counts its own references, apart from the real buffer's count. The new count is
    // held in a local because m_Refs no longer exists after the delete.
    ULONG STDMETHODCALLTYPE Release() override
    {
        ULONG refs = --m_Refs;
        if (refs == 0)
            delete this;
        return refs;
    }
    HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9** device) override { return m_Real->GetDevice(device); }
    HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID guid, const void* data, DWORD size, DWORD flags) override
    {
        return m_Real->SetPrivateData(guid, data, size, flags);
    }
    HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID guid, void* data, DWORD* size) override
    {
        return m_Real->GetPrivateData(guid, data, size);
    }
    HRESULT STDMETHODCALLTYPE FreePrivateData(REFGUID guid) override { return m_Real->FreePrivateData(guid); }
    DWORD STDMETHODCALLTYPE SetPriority(DWORD priority) override { return m_Real->SetPriority(priority); }
    DWORD STDMETHODCALLTYPE GetPriority() override { return m_Real->GetPriority(); }
    void STDMETHODCALLTYPE PreLoad() override { m_Real->PreLoad(); }
    D3DRESOURCETYPE STDMETHODCALLTYPE GetType() override { return m_Real->GetType(); }
    HRESULT STDMETHODCALLTYPE Lock(UINT offset, UINT size, void** data, DWORD flags) override
    {
        // Read-only locks are skipped so that ReadBack does not disturb the list the tests check.
        // The range is noted before the real call and therefore also when that call fails.
        if (!(flags & D3DLOCK_READONLY))
            m_Locks->push_back(Range{offset, size, flags});
        return m_Real->Lock(offset, size, data, flags);
    }
    HRESULT STDMETHODCALLTYPE Unlock() override { return m_Real->Unlock(); }
    HRESULT STDMETHODCALLTYPE GetDesc(D3DVERTEXBUFFER_DESC* desc) override { return m_Real->GetDesc(desc); }

private:
    IDirect3DVertexBuffer9* m_Real;
    std::vector<Range>* m_Locks;
    ULONG m_Refs = 1;
};

// Hands out vertex buffers that record their locks.
class LockRecordingDevice : public RecordingDevice
{
public:
    using RecordingDevice::RecordingDevice;
    // Creates the real buffer through the base class and wraps it only on success; on failure the
    // caller's pointer is left as it was. The real buffer's reference passes to the wrapper.
    HRESULT STDMETHODCALLTYPE CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                                 IDirect3DVertexBuffer9** out, HANDLE* shared) override
    {
        IDirect3DVertexBuffer9* real = nullptr;
        HRESULT hr = RecordingDevice::CreateVertexBuffer(length, usage, fvf, pool, &real, shared);
        if (SUCCEEDED(hr))
            *out = new LockRecordingVertexBuffer(real, &m_Locks);
        return hr;
    }
    // Shared by the buffers this device creates, in lock order. Tests clear it just before the
    // step they want to observe.
    std::vector<LockRecordingVertexBuffer::Range> m_Locks;
};

// A device without stream offsets.
class NoStreamOffsetDevice : public RecordingDevice
{
public:
    using RecordingDevice::RecordingDevice;
    HRESULT STDMETHODCALLTYPE GetDeviceCaps(D3DCAPS9* caps) override
    {
        HRESULT hr = RecordingDevice::GetDeviceCaps(caps);
        // The bit is cleared after the base class has filled the structure, so the other
        // capabilities stay those of the underlying device.
        caps->DevCaps2 &= ~D3DDEVCAPS2_STREAMOFFSET;
        return hr;
    }
};

// A device that has no memory for vertex buffers.
class NoMemoryDevice : public RecordingDevice
{
public:
    using RecordingDevice::RecordingDevice;
    HRESULT STDMETHODCALLTYPE CreateVertexBuffer(UINT, DWORD, DWORD, D3DPOOL, IDirect3DVertexBuffer9** out,
                                                 HANDLE*) override
    {
        // The base class is not called, so the attempts have to be counted here.
        ++m_Attempts;
        *out = nullptr;
        return E_OUTOFMEMORY;
    }
    int m_Attempts = 0;
};
} // namespace

// Fresh managers for every test, over the shared device.
class BufferManagerTest : public DeviceTest
{
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        CDeviceManager::Instance()->SetDevice(m_Device);
    }
    // The test body's local devices are already destroyed when this runs. The managers are deleted
    // first, then the shared device is installed again so that the device manager does not keep a
    // pointer to one of those locals.
    void TearDown() override
    {
        CVertexBufferManager::DeleteInstance();
        CIndexBufferManager::DeleteInstance();
        CDeviceManager::Instance()->SetDevice(m_Device);
    }
    CVertexBufferManager* Vertices() { return CVertexBufferManager::Instance(); }
    CIndexBufferManager* Indices() { return CIndexBufferManager::Instance(); }
};

// The expected sizes follow (elements / step + 1) * step. For example, 100000 bytes are 3125
// vertices and give one step of 5000, while 160000 bytes are exactly 5000 vertices and give 10000,
// or 320000 bytes.
TEST_F(BufferManagerTest, BuffersGrowInWholeStepsAboveTheData)
{
    struct Case
    {
        bool index;
        UINT dataBytes, bufferBytes;
    };
    const Case cases[] = {
        {false, 100000, 160000}, // 32-byte vertices, steps of 5000 vertices
        {false, 160000, 320000}, // exactly one step of data still grows by one
        {true, 80000, 160000},   // 16-bit indices, steps of 40000 indices
        {false, 32, 160000},
    };
    CDeviceManager* m = CDeviceManager::Instance();
    for (const Case& c : cases)
    {
        // Memory is compared as a difference from here because the device manager's counters are
        // not assumed to start at zero.
        const UINT vbBefore = m->GetVertexBufferMemory();
        const UINT ibBefore = m->GetIndexBufferMemory();
        const UINT totalBefore = m->GetTotalVideoMemory();
        UINT size = 0;
        if (c.index)
        {
            auto allocation = Indices()->CreateBuffer(c.dataBytes, D3DFMT_INDEX16, 0, D3DPOOL_MANAGED, false, "test");
            IDirect3DIndexBuffer9* buffer = allocation->GetBuffer();
            ASSERT_NE(buffer, nullptr);
            D3DINDEXBUFFER_DESC desc;
            buffer->GetDesc(&desc);
            size = desc.Size;
            EXPECT_EQ(m->GetIndexBufferMemory() - ibBefore, c.bufferBytes);
        }
        else
        {
            auto allocation = Vertices()->CreateBuffer(c.dataBytes, kFvf32, 0, D3DPOOL_MANAGED, false, "test");
            EXPECT_EQ(allocation->GetElementSize(), 32u);
            size = VertexBufferSize(allocation->GetBuffer());
            EXPECT_EQ(m->GetVertexBufferMemory() - vbBefore, c.bufferBytes);
        }
        EXPECT_EQ(size, c.bufferBytes) << c.dataBytes;
        // The allocation went out of scope at the end of its branch, yet its buffer still counts:
        // destroying an allocation does not release the pool's buffer.
        EXPECT_EQ(m->GetTotalVideoMemory() - totalBefore, c.bufferBytes);
        // The next case needs a pool without a buffer. Left in place, the 320000-byte buffer of
        // the second case could serve the 32-byte case and hide its real growth.
        CVertexBufferManager::DeleteInstance();
        CIndexBufferManager::DeleteInstance();
        // Managers deleted at shutdown do not report their buffers.
        m->OnVertexBufferReleased(m->GetVertexBufferMemory() - vbBefore);
        m->OnIndexBufferReleased(m->GetIndexBufferMemory() - ibBefore);
    }
}

// The limit is on indices, not bytes. 500000 + 600000 would pass a million, so the second
// allocation opens a new pool.
TEST_F(BufferManagerTest, IndexPoolsHoldAtMostAMillionIndicesVertexPoolsHaveNoLimit)
{
    auto first = Indices()->CreateBuffer(500000 * 2, D3DFMT_INDEX16, 0, D3DPOOL_MANAGED, false, "a");
    auto tooMany = Indices()->CreateBuffer(600000 * 2, D3DFMT_INDEX16, 0, D3DPOOL_MANAGED, false, "b");
    EXPECT_EQ(Indices()->GetPools().size(), 2u);
    // Only the first pool has room: 500000 + 500000 is exactly the limit and still allowed, while
    // the second would reach 1100000.
    auto exactlyFull = Indices()->CreateBuffer(500000 * 2, D3DFMT_INDEX16, 0, D3DPOOL_MANAGED, false, "c");
    ASSERT_EQ(Indices()->GetPools().size(), 2u);
    EXPECT_EQ(Indices()->GetPools()[0]->elementCount, 1000000u);
    EXPECT_EQ(Indices()->GetPools()[0]->members.size(), 2u);
    EXPECT_EQ(exactlyFull->GetElementCount(), 500000u);

    // At 12 bytes a vertex these are 700000 vertices each. Together they pass the index limit but
    // still share one pool. The counts are kept from creation on, as no buffer is asked for in
    // this test.
    auto v1 = Vertices()->CreateBuffer(700000 * 12, D3DFVF_XYZ, 0, D3DPOOL_MANAGED, false, "v1");
    auto v2 = Vertices()->CreateBuffer(700000 * 12, D3DFVF_XYZ, 0, D3DPOOL_MANAGED, false, "v2");
    ASSERT_EQ(Vertices()->GetPools().size(), 1u);
    EXPECT_EQ(Vertices()->GetPools()[0]->elementCount, 1400000u);
    // 32-bit indices are 4 bytes each.
    auto wide = Indices()->CreateBuffer(400, D3DFMT_INDEX32, 0, D3DPOOL_MANAGED, false, "w");
    EXPECT_EQ(wide->GetElementSize(), 4u);
    EXPECT_EQ(wide->GetElementCount(), 100u);
}

// The five pools are one for each own buffer and one for each differing usage, memory pool and
// vertex format; the joiner adds none.
TEST_F(BufferManagerTest, PoolsAreSharedByKeyUsageAndMemoryPoolAndOwnBuffersStartNewOnes)
{
    auto own1 = Vertices()->CreateBuffer(64, kFvf16, 0, D3DPOOL_MANAGED, true, "own1");
    auto own2 = Vertices()->CreateBuffer(64, kFvf16, 0, D3DPOOL_MANAGED, true, "own2");
    // Asking for an own buffer forces a new pool but does not close it to others, so this
    // allocation lands behind own1, in the first pool that matches.
    auto joiner = Vertices()->CreateBuffer(64, kFvf16, 0, D3DPOOL_MANAGED, false, "joiner");
    auto otherUsage = Vertices()->CreateBuffer(64, kFvf16, D3DUSAGE_WRITEONLY, D3DPOOL_MANAGED, false, "u");
    auto otherPool = Vertices()->CreateBuffer(64, kFvf16, 0, D3DPOOL_SYSTEMMEM, false, "p");
    auto otherKey = Vertices()->CreateBuffer(64, kFvf32, 0, D3DPOOL_MANAGED, false, "k");
    const auto& pools = Vertices()->GetPools();
    ASSERT_EQ(pools.size(), 5u);
    EXPECT_EQ(pools[0]->members.size(), 2u); // own1 and the joiner
    EXPECT_EQ(pools[0]->dataSize, 128u);
    EXPECT_EQ(joiner->GetBuffer(), own1->GetBuffer());
    EXPECT_EQ(joiner->GetOffset(), 64u);
    // 64 bytes of 16-byte vertices put the joiner's first vertex at element 4.
    EXPECT_EQ(joiner->GetStartElement(), 4u);
    EXPECT_NE(own2->GetBuffer(), own1->GetBuffer());
    EXPECT_EQ(own2->GetOffset(), 0u);
}

// Without stream offsets data has to begin at byte 0 of its buffer, so allocations that did not
// ask for an own buffer are turned into owners and never share.
TEST_F(BufferManagerTest, DeviceWithoutStreamOffsetsGivesEveryAllocationItsOwnBuffer)
{
    NoStreamOffsetDevice device(m_Device);
    // The device is installed before the first allocation, because its capabilities decide where
    // an allocation is placed.
    CDeviceManager::Instance()->SetDevice(&device);
    auto v1 = Vertices()->CreateBuffer(64, kFvf16, 0, D3DPOOL_MANAGED, false, "v1");
    auto v2 = Vertices()->CreateBuffer(64, kFvf16, 0, D3DPOOL_MANAGED, false, "v2");
    auto i1 = Indices()->CreateBuffer(64, D3DFMT_INDEX16, 0, D3DPOOL_MANAGED, false, "i1");
    auto i2 = Indices()->CreateBuffer(64, D3DFMT_INDEX16, 0, D3DPOOL_MANAGED, false, "i2");
    EXPECT_EQ(Vertices()->GetPools().size(), 2u);
    EXPECT_EQ(Indices()->GetPools().size(), 2u);
    EXPECT_TRUE(v2->IsOwnBuffer());
    EXPECT_TRUE(i2->IsOwnBuffer());
    EXPECT_EQ(v2->GetOffset(), 0u);
    EXPECT_EQ(i2->GetStartElement(), 0u);
    EXPECT_NE(v1->GetBuffer(), v2->GetBuffer());
    EXPECT_NE(i1->GetBuffer(), i2->GetBuffer());
}

TEST_F(BufferManagerTest, StreamOffsetSupportIsAskedOnceForEachInstalledDevice)
{
    // A load of many meshes asks the device once; a device installed later
    // is asked afresh, so its answer is not the previous device's.
    NoStreamOffsetDevice lacking(m_Device);
    CDeviceManager::Instance()->SetDevice(&lacking);
    auto v1 = Vertices()->CreateBuffer(64, kFvf16, 0, D3DPOOL_MANAGED, false, "v1");
    auto i1 = Indices()->CreateBuffer(64, D3DFMT_INDEX16, 0, D3DPOOL_MANAGED, false, "i1");
    auto v2 = Vertices()->CreateBuffer(64, kFvf16, 0, D3DPOOL_MANAGED, false, "v2");
    // One query covers three allocations from two managers, so the answer is shared between the
    // vertex and the index side.
    EXPECT_EQ(lacking.Count("GetDeviceCaps"), 1u);
    EXPECT_TRUE(v2->IsOwnBuffer());

    RecordingDevice capable(m_Device);
    CDeviceManager::Instance()->SetDevice(&capable);
    // A different vertex format from the one above keeps these two out of the pools made under the
    // previous device, so their sharing depends on the new device's answer alone.
    auto p1 = Vertices()->CreateBuffer(64, kFvf32, 0, D3DPOOL_MANAGED, false, "p1");
    auto p2 = Vertices()->CreateBuffer(64, kFvf32, 0, D3DPOOL_MANAGED, false, "p2");
    EXPECT_EQ(capable.Count("GetDeviceCaps"), 1u);
    EXPECT_FALSE(p2->IsOwnBuffer());
    EXPECT_EQ(p2->GetBuffer(), p1->GetBuffer());
    EXPECT_EQ(p2->GetOffset(), 64u);
}

TEST_F(BufferManagerTest, StaticPoolUploadsFromTheFirstChangedAllocationAndStaysInsideTheLock)
{
    LockRecordingDevice device(m_Device);
    CDeviceManager::Instance()->SetDevice(&device);
    auto a = Vertices()->CreateBuffer(64, kFvf16, 0, D3DPOOL_MANAGED, false, "a");
    auto b = Vertices()->CreateBuffer(96, kFvf16, 0, D3DPOOL_MANAGED, false, "b");
    auto c = Vertices()->CreateBuffer(128, kFvf16, 0, D3DPOOL_MANAGED, false, "c");
    Fill(*a, 1);
    Fill(*b, 2);
    Fill(*c, 3);
    // The first request for a buffer uploads the whole pool, although only a is asked. The offsets
    // follow creation order: 0, then 64, then 64 + 96 = 160, which is vertex 10.
    IDirect3DVertexBuffer9* buffer = a->GetBuffer();
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(b->GetOffset(), 64u);
    EXPECT_EQ(c->GetOffset(), 160u);
    EXPECT_EQ(c->GetStartElement(), 10u);
    EXPECT_TRUE(AllBytes(ReadBack(buffer, 0, 64), 1));
    EXPECT_TRUE(AllBytes(ReadBack(buffer, 64, 96), 2));
    EXPECT_TRUE(AllBytes(ReadBack(buffer, 160, 128), 3));

    // a's copy changes without a write access: it must not be uploaded again.
    Fill(*a, 9, false);
    Fill(*b, 5);
    device.m_Locks.clear();
    EXPECT_EQ(b->GetBuffer(), buffer);
    ASSERT_EQ(device.m_Locks.size(), 1u);
    EXPECT_EQ(device.m_Locks[0].offset, 64u);
    EXPECT_EQ(device.m_Locks[0].flags, 0u); // static pools keep their contents
    // Everything written from b on lies inside the locked range.
    EXPECT_GE(device.m_Locks[0].offset + device.m_Locks[0].size, c->GetOffset() + c->GetSize());
    EXPECT_TRUE(AllBytes(ReadBack(buffer, 0, 64), 1));
    EXPECT_TRUE(AllBytes(ReadBack(buffer, 64, 96), 5));
    EXPECT_TRUE(AllBytes(ReadBack(buffer, 160, 128), 3));
    EXPECT_EQ(c->GetOffset(), 160u);

    // Nothing to upload: no lock at all.
    device.m_Locks.clear();
    // Both getters can trigger an upload, so both are called to show that they leave the buffer
    // alone when nothing has changed.
    a->GetBuffer();
    b->GetOffset();
    EXPECT_TRUE(device.m_Locks.empty());
}

// Discarding throws away the old contents of the buffer, so a single changed member forces all of
// them to be written again from offset 0.
TEST_F(BufferManagerTest, DynamicPoolRewritesEveryMemberWithDiscard)
{
    LockRecordingDevice device(m_Device);
    CDeviceManager::Instance()->SetDevice(&device);
    auto a = Vertices()->CreateBuffer(64, kFvf16, D3DUSAGE_DYNAMIC, D3DPOOL_DEFAULT, false, "a");
    auto b = Vertices()->CreateBuffer(96, kFvf16, D3DUSAGE_DYNAMIC, D3DPOOL_DEFAULT, false, "b");
    Fill(*a, 1);
    Fill(*b, 2);
    IDirect3DVertexBuffer9* buffer = b->GetBuffer();
    ASSERT_NE(buffer, nullptr);
    // This change is not announced, but it must still reach the buffer, because the discard lock
    // for b rewrites a from its current copy.
    Fill(*a, 9, false);
    Fill(*b, 5);
    device.m_Locks.clear();
    b->Update();
    ASSERT_EQ(device.m_Locks.size(), 1u);
    EXPECT_EQ(device.m_Locks[0].offset, 0u);
    // The lock covers the data, 64 + 96 bytes, and not the whole buffer.
    EXPECT_EQ(device.m_Locks[0].size, 160u);
    EXPECT_EQ(device.m_Locks[0].flags, (DWORD)D3DLOCK_DISCARD);
    EXPECT_TRUE(AllBytes(ReadBack(buffer, 0, 64), 9));
    EXPECT_TRUE(AllBytes(ReadBack(buffer, 64, 96), 5));
}

TEST_F(BufferManagerTest, NewAllocationIsUploadedFromItsOffsetUntilThePoolMustGrow)
{
    CDeviceManager* m = CDeviceManager::Instance();
    const UINT before = m->GetVertexBufferMemory();
    auto a = Vertices()->CreateBuffer(1600, kFvf16, 0, D3DPOOL_MANAGED, false, "a");
    Fill(*a, 1);
    IDirect3DVertexBuffer9* first = a->GetBuffer();
    // 1600 bytes are 100 vertices, which take one step of 5000 vertices at 16 bytes.
    EXPECT_EQ(VertexBufferSize(first), 80000u);

    // Tells the two kinds of upload apart: a partial one leaves the old 1 in the buffer, a full
    // one brings the 9.
    Fill(*a, 9, false);
    auto b = Vertices()->CreateBuffer(1600, kFvf16, 0, D3DPOOL_MANAGED, false, "b");
    Fill(*b, 2);
    EXPECT_EQ(b->GetBuffer(), first);
    EXPECT_EQ(b->GetOffset(), 1600u);
    EXPECT_TRUE(AllBytes(ReadBack(first, 0, 1600), 1)); // a not rewritten
    EXPECT_TRUE(AllBytes(ReadBack(first, 1600, 1600), 2));

    // 3200 + 80000 bytes are 5200 vertices, more than the 5000 the buffer holds, so a second step
    // is needed. The pointer in first must not be used after the growth.
    auto c = Vertices()->CreateBuffer(80000, kFvf16, 0, D3DPOOL_MANAGED, false, "c");
    Fill(*c, 3);
    IDirect3DVertexBuffer9* grown = c->GetBuffer();
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(VertexBufferSize(grown), 160000u);
    EXPECT_EQ(a->GetBuffer(), grown);
    EXPECT_TRUE(AllBytes(ReadBack(grown, 0, 1600), 9)); // everything re-uploaded from 0
    EXPECT_TRUE(AllBytes(ReadBack(grown, 1600, 1600), 2));
    EXPECT_TRUE(AllBytes(ReadBack(grown, 3200, 80000), 3));
    // Had the old buffer still been counted, the difference would be 240000.
    EXPECT_EQ(m->GetVertexBufferMemory() - before, 160000u); // the first buffer was reported released
}

TEST_F(BufferManagerTest, DestroyedAllocationIsPackedAwayAndTheBufferKeepsItsSize)
{
    auto a = Vertices()->CreateBuffer(64, kFvf16, 0, D3DPOOL_MANAGED, false, "a");
    auto b = Vertices()->CreateBuffer(96, kFvf16, 0, D3DPOOL_MANAGED, false, "b");
    auto c = Vertices()->CreateBuffer(128, kFvf16, 0, D3DPOOL_MANAGED, false, "c");
    Fill(*a, 1);
    Fill(*b, 2);
    Fill(*c, 3);
    IDirect3DVertexBuffer9* buffer = c->GetBuffer();
    const UINT size = VertexBufferSize(buffer);
    // Removing b closes the gap: c moves from offset 160 to 64, and the pool shrinks to 64 + 128 =
    // 192 bytes, or 12 vertices.
    b.reset();
    Fill(*c, 4);
    // The offset is read before the buffer is asked for again, so the new layout must not depend
    // on a GetBuffer call coming first.
    EXPECT_EQ(c->GetOffset(), 64u);
    const auto& pool = Vertices()->GetPools()[0];
    EXPECT_EQ(pool->dataSize, 192u);
    EXPECT_EQ(pool->elementCount, 12u);
    EXPECT_EQ(pool->members.size(), 2u);
    EXPECT_EQ(VertexBufferSize(c->GetBuffer()), size);
    // Reading through the earlier pointer relies on the pool keeping its buffer when its data
    // shrinks.
    EXPECT_TRUE(AllBytes(ReadBack(buffer, 0, 64), 1));
    EXPECT_TRUE(AllBytes(ReadBack(buffer, 64, 128), 4));
}

TEST_F(BufferManagerTest, ResetReportsTheBuffersReleasedAndTheNextUseRefillsThemFromTheCopies)
{
    CDeviceManager* m = CDeviceManager::Instance();
    const UINT vbBefore = m->GetVertexBufferMemory();
    const UINT ibBefore = m->GetIndexBufferMemory();
    auto v1 = Vertices()->CreateBuffer(320, kFvf32, 0, D3DPOOL_DEFAULT, false, "v1");
    auto v2 = Vertices()->CreateBuffer(640, kFvf32, 0, D3DPOOL_DEFAULT, false, "v2");
    auto i1 = Indices()->CreateBuffer(200, D3DFMT_INDEX16, 0, D3DPOOL_DEFAULT, false, "i1");
    Fill(*v1, 1);
    Fill(*v2, 2);
    Fill(*i1, 7);
    ASSERT_NE(v1->GetBuffer(), nullptr);
    ASSERT_NE(i1->GetBuffer(), nullptr);
    // The 960 bytes of v1 and v2 are 30 vertices and the 200 bytes of i1 are 100 indices, so one
    // step each: 5000 * 32 and 40000 * 2 bytes.
    EXPECT_EQ(m->GetVertexBufferMemory() - vbBefore, 160000u);
    EXPECT_EQ(m->GetIndexBufferMemory() - ibBefore, 80000u);

    D3DPRESENT_PARAMETERS pp = CurrentPresentParameters(m_Device);
    // Direct3D refuses a reset while default-pool resources exist, so the managers have to let go
    // of their buffers during this call. The memory copies survive it.
    ASSERT_TRUE(m->ResetDevice(&pp)); // fails if a default-pool buffer were still alive
    EXPECT_EQ(m->GetVertexBufferMemory(), vbBefore);
    EXPECT_EQ(m->GetIndexBufferMemory(), ibBefore);
    EXPECT_FALSE(v1->IsUploaded());
    EXPECT_FALSE(v2->IsUploaded());

    // Only v2 is asked, yet v1 has to come back with it, since both live in the same buffer.
    IDirect3DVertexBuffer9* rebuilt = v2->GetBuffer();
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_TRUE(v1->IsUploaded()); // the whole pool is laid out again
    EXPECT_EQ(v1->GetOffset(), 0u);
    EXPECT_EQ(v2->GetOffset(), 320u);
    EXPECT_TRUE(AllBytes(ReadBack(rebuilt, 0, 320), 1));
    EXPECT_TRUE(AllBytes(ReadBack(rebuilt, 320, 640), 2));
    IDirect3DIndexBuffer9* indices = i1->GetBuffer();
    ASSERT_NE(indices, nullptr);
    EXPECT_TRUE(AllBytes(ReadBack(indices, 0, 200), 7));
    EXPECT_EQ(m->GetVertexBufferMemory() - vbBefore, 160000u);
    EXPECT_EQ(m->GetIndexBufferMemory() - ibBefore, 80000u);

    // Leave no default-pool buffer behind for later resets in this program.
    Vertices()->InvalidateDeviceObjects();
    Indices()->InvalidateDeviceObjects();
}

// A user whose bytes already sit in memory lends them instead of filling a
// copy; the allocation copies them only when its data is asked for, since
// the pointer it hands out may be written.
TEST_F(BufferManagerTest, BorrowedContentsAreUploadedAndCopiedWhenTheDataIsAskedFor)
{
    auto lent = std::make_shared<std::vector<unsigned char>>(320, 3);
    std::weak_ptr<std::vector<unsigned char>> watch = lent;
    const unsigned char* lentBytes = lent->data();
    auto own = Vertices()->CreateBuffer(640, kFvf32, 0, D3DPOOL_DEFAULT, false, "own");
    // The pointer passed shares ownership of the whole vector while pointing at its bytes, so
    // holding it keeps the vector alive.
    auto borrowing = Vertices()->CreateBuffer(320, kFvf32, 0, D3DPOOL_DEFAULT, false, "borrowing",
                                              std::shared_ptr<const void>(lent, lent->data()));
    Fill(*own, 4);
    // From here on only the allocation keeps the vector alive, which lets watch show when it lets
    // go.
    lent.reset();
    EXPECT_FALSE(watch.expired()) << "the allocation holds the lent bytes";

    // No data has been asked for yet, so this upload reads the lent bytes themselves, placed
    // behind the 640 bytes of own.
    IDirect3DVertexBuffer9* buffer = borrowing->GetBuffer();
    ASSERT_NE(buffer, nullptr);
    EXPECT_TRUE(AllBytes(ReadBack(buffer, 0, 640), 4));
    EXPECT_TRUE(AllBytes(ReadBack(buffer, 640, 320), 3));

    // The first pass finds the lent 3 in the fresh copy and leaves 5 there unannounced. The second
    // must find that 5, which shows the copy is made once and kept, and then leaves 6 for the
    // upload.
    for (bool write : {false, true})
    {
        SCOPED_TRACE(write ? "data asked for writing" : "data asked for reading");
        unsigned char* data = static_cast<unsigned char*>(borrowing->GetData(write));
        ASSERT_NE(data, nullptr);
        EXPECT_NE(data, lentBytes);
        EXPECT_TRUE(AllBytes(std::vector<unsigned char>(data, data + 320), write ? 5 : 3));
        EXPECT_TRUE(watch.expired()) << "the lent bytes are let go once copied";
        // The write is announced by GetData but the bytes are set afterwards, so the upload has to
        // wait for the next request for the buffer.
        std::memset(data, write ? 6 : 5, 320);
    }
    ASSERT_EQ(borrowing->GetBuffer(), buffer);
    EXPECT_TRUE(AllBytes(ReadBack(buffer, 640, 320), 6));

    // After a reset the pool is refilled from the allocation's own copy.
    D3DPRESENT_PARAMETERS pp = CurrentPresentParameters(m_Device);
    ASSERT_TRUE(CDeviceManager::Instance()->ResetDevice(&pp));
    buffer = borrowing->GetBuffer();
    ASSERT_NE(buffer, nullptr);
    EXPECT_TRUE(AllBytes(ReadBack(buffer, 0, 640), 4));
    EXPECT_TRUE(AllBytes(ReadBack(buffer, 640, 320), 6));
    Vertices()->InvalidateDeviceObjects();
}

// Two empty allocations still make an empty pool, and the growth rule alone would give it a full
// step. No buffer may be created or counted for it, while GetData must still return a usable
// pointer.
TEST_F(BufferManagerTest, EmptyAllocationsNeverCreateABuffer)
{
    CDeviceManager* m = CDeviceManager::Instance();
    const UINT total = m->GetTotalVideoMemory();
    auto a = Vertices()->CreateBuffer(0, kFvf16, 0, D3DPOOL_MANAGED, false, "a");
    auto b = Vertices()->CreateBuffer(0, kFvf16, 0, D3DPOOL_MANAGED, false, "b");
    EXPECT_NE(a->GetData(true), nullptr);
    EXPECT_EQ(a->GetBuffer(), nullptr);
    EXPECT_EQ(b->GetBuffer(), nullptr);
    EXPECT_EQ(m->GetTotalVideoMemory(), total);
}

TEST_F(BufferManagerTest, BufferThatCannotBeCreatedIsLoggedOnceAndRetried)
{
    NoMemoryDevice device(m_Device);
    CDeviceManager::Instance()->SetDevice(&device);
    // The text is matched exactly, template arguments included, so changing the manager's template
    // parameters or the names in it breaks this test.
    const std::string message =
        "FAILED to create buffer: CBufferManager<struct IDirect3DVertexBuffer9 *,unsigned long,4294967295,5000>::"
        "TBufferInfo::UpdateManagedBuffers (E_OUTOFMEMORY)\n";
    LogCapture log;
    const UINT total = CDeviceManager::Instance()->GetTotalVideoMemory();
    auto a = Vertices()->CreateBuffer(64, kFvf16, 0, D3DPOOL_MANAGED, false, "a");
    // The failure is not remembered as final: three requests make three attempts, but only the
    // first is logged, so a shortage does not flood the log with a line per frame.
    for (int frame = 0; frame < 3; ++frame)
        EXPECT_EQ(a->GetBuffer(), nullptr);
    EXPECT_EQ(device.m_Attempts, 3);
    EXPECT_EQ(log.Count(message), 1u) << log.Text();
    EXPECT_EQ(CDeviceManager::Instance()->GetTotalVideoMemory(), total);

    // Once a working device is installed the same allocation recovers on its next request, with
    // its data taken from the memory copy.
    CDeviceManager::Instance()->SetDevice(m_Device);
    Fill(*a, 6);
    IDirect3DVertexBuffer9* buffer = a->GetBuffer();
    ASSERT_NE(buffer, nullptr);
    EXPECT_TRUE(AllBytes(ReadBack(buffer, 0, 64), 6));
}

TEST_F(BufferManagerTest, AllocationOutlivingItsManagerIsLeftAlone)
{
    auto a = Vertices()->CreateBuffer(64, kFvf16, 0, D3DPOOL_MANAGED, false, "a");
    // The manager goes first while the allocation is still held. Its memory copy and name remain
    // usable, but with no pool behind it there is no buffer to return, and destroying it
    // afterwards must not reach for the deleted manager.
    CVertexBufferManager::DeleteInstance();
    Fill(*a, 1);
    EXPECT_EQ(a->GetBuffer(), nullptr);
    EXPECT_EQ(a->GetName(), "a");
}
