// Pooled vertex and index buffers: every allocation is a system-memory copy
// placed in a pool that shares one Direct3D buffer with the other allocations
// of the same format, usage and memory pool. The buffer is created lazily,
// grown in steps, refilled from the copies and rebuilt after a device reset.
#pragma once
#include "Engine/Graphics/DeviceObject.h"
#include <d3d9.h>
#include <list>
#include <memory>
#include <string>
#include <vector>

template <typename BufferType, typename KeyType, unsigned long MaxElementsPerPool, unsigned long GrowthElements>
class CManagedBuffer;

template <typename BufferType, typename KeyType, unsigned long MaxElementsPerPool, unsigned long GrowthElements>
class CBufferManager : public CDeviceObject
{
public:
    typedef CManagedBuffer<BufferType, KeyType, MaxElementsPerPool, GrowthElements> Buffer;

    // One pool: one Direct3D buffer shared by its members, laid out back to
    // back in member order from offset 0 after every upload.
    struct TBufferInfo
    {
        TBufferInfo() = default;
        ~TBufferInfo();
        TBufferInfo(const TBufferInfo&) = delete;
        TBufferInfo& operator=(const TBufferInfo&) = delete;

        // Creates or grows the Direct3D buffer and uploads the members that need it.
        void UpdateManagedBuffers();
        void ReleaseBuffer();

        UINT dataSize = 0;      // bytes, sum over the members
        UINT allocatedSize = 0; // bytes of the current Direct3D buffer
        DWORD usage = 0;
        D3DPOOL pool = D3DPOOL_DEFAULT;
        KeyType key = KeyType();
        BufferType buffer = nullptr;
        UINT elementSize = 0;
        UINT elementCount = 0;
        std::list<std::weak_ptr<Buffer>> members;
        // A failed creation is logged once, not on every retry.
        bool creationFailureLogged = false;
    };

    static CBufferManager* Instance();
    // Deletes the manager (the application does so at shutdown); a later
    // Instance call makes a fresh one.
    static void DeleteInstance();

    ~CBufferManager() override;

    // contents, when given, are the allocation's bytes (at least size of
    // them, left unchanged by their owner) until its data is first asked for:
    // a user whose bytes already sit in memory then needs no second copy.
    std::shared_ptr<Buffer> CreateBuffer(UINT size, KeyType key, DWORD usage, D3DPOOL pool, bool ownBuffer,
                                         const std::string& name, std::shared_ptr<const void> contents = nullptr);
    void InvalidateDeviceObjects() override;

    const std::vector<std::shared_ptr<TBufferInfo>>& GetPools() const { return m_Pools; }

private:
    CBufferManager() = default;
    static std::unique_ptr<CBufferManager>& Holder();

    std::vector<std::shared_ptr<TBufferInfo>> m_Pools;
};

template <typename BufferType, typename KeyType, unsigned long MaxElementsPerPool, unsigned long GrowthElements>
class CManagedBuffer
{
public:
    typedef CBufferManager<BufferType, KeyType, MaxElementsPerPool, GrowthElements> Manager;
    typedef typename Manager::TBufferInfo Pool;

    CManagedBuffer(Manager* manager, UINT size, KeyType key, DWORD usage, D3DPOOL pool, bool ownBuffer,
                   const std::string& name, std::shared_ptr<const void> contents = nullptr);
    ~CManagedBuffer();
    CManagedBuffer(const CManagedBuffer&) = delete;
    CManagedBuffer& operator=(const CManagedBuffer&) = delete;

    // The system-memory copy; with write true the allocation is uploaded
    // again at its next use. Write at most GetSize() bytes. An allocation
    // made over borrowed contents takes its own copy of them here, since any
    // caller may write through the pointer.
    void* GetData(bool write)
    {
        if (m_Contents && !TakeContents())
            return nullptr;
        if (write)
            m_Uploaded = false;
        return m_Data;
    }
    void Update()
    {
        if (!m_Uploaded)
            UpdatePool();
    }
    BufferType GetBuffer()
    {
        Update();
        return m_Buffer;
    }
    // Byte offset inside the pool's buffer (a stream offset for vertices).
    UINT GetOffset()
    {
        Update();
        return m_Offset;
    }
    // First vertex or index of the allocation inside the pool's buffer.
    UINT GetStartElement()
    {
        Update();
        return m_ElementSize ? m_Offset / m_ElementSize : 0;
    }

    UINT GetSize() const { return m_Size; }
    KeyType GetKey() const { return m_Key; }
    DWORD GetUsage() const { return m_Usage; }
    D3DPOOL GetPool() const { return m_Pool; }
    bool IsOwnBuffer() const { return m_OwnBuffer; }
    UINT GetElementSize() const { return m_ElementSize; }
    UINT GetElementCount() const { return m_ElementCount; }
    const std::string& GetName() const { return m_Name; }
    bool IsUploaded() const { return m_Uploaded; }

private:
    friend Manager;
    friend Pool;
    void UpdatePool();
    bool TakeContents();
    // What an upload copies: the borrowed contents until they are taken.
    const unsigned char* Bytes() const
    {
        return m_Contents ? static_cast<const unsigned char*>(m_Contents.get()) : m_Data;
    }

    unsigned char* m_Data = nullptr;
    std::shared_ptr<const void> m_Contents;
    UINT m_Size = 0;
    Manager* m_Manager;
    std::weak_ptr<Pool> m_PoolInfo;
    BufferType m_Buffer = nullptr;
    UINT m_Offset = 0;
    bool m_Uploaded = false;
    bool m_OwnBuffer;
    KeyType m_Key;
    DWORD m_Usage;
    D3DPOOL m_Pool;
    UINT m_ElementSize = 0;
    UINT m_ElementCount = 0;
    std::string m_Name;
};

// The two managers of the program: vertices keyed by FVF code (no element
// limit, grown by 5000 vertices) and indices keyed by format (at most
// 1,000,000 per pool, grown by 40,000 indices).
typedef CBufferManager<IDirect3DVertexBuffer9*, unsigned long, 4294967295UL, 5000> CVertexBufferManager;
typedef CBufferManager<IDirect3DIndexBuffer9*, D3DFORMAT, 1000000, 40000> CIndexBufferManager;
typedef CVertexBufferManager::Buffer CManagedVertexBuffer;
typedef CIndexBufferManager::Buffer CManagedIndexBuffer;

extern template class CBufferManager<IDirect3DVertexBuffer9*, unsigned long, 4294967295UL, 5000>;
extern template class CBufferManager<IDirect3DIndexBuffer9*, D3DFORMAT, 1000000, 40000>;
extern template class CManagedBuffer<IDirect3DVertexBuffer9*, unsigned long, 4294967295UL, 5000>;
extern template class CManagedBuffer<IDirect3DIndexBuffer9*, D3DFORMAT, 1000000, 40000>;
