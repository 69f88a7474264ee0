// Intrusive reference count: a new object starts at 0, every holder adds one,
// and the release that reaches 0 deletes the object through its virtual
// destructor.
#pragma once

class RefCounter
{
public:
    RefCounter() = default;
    // A copy is a new object with no holders yet.
    RefCounter(const RefCounter&) : m_RefCount(0) {}
    RefCounter& operator=(const RefCounter&) { return *this; }
    virtual ~RefCounter() = default;

    int AddRef() { return ++m_RefCount; }
    // Returns the count left; the object is gone when it is 0.
    int Release()
    {
        const int left = --m_RefCount;
        if (left <= 0)
            delete this;
        return left;
    }
    int GetRefCount() const { return m_RefCount; }

private:
    int m_RefCount = 0;
};
