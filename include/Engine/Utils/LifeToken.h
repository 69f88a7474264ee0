// CLifeToken: lets a callback that is stored elsewhere (a tuning change
// handler) notice that the object it was bound to has been destroyed, so that
// it never reaches freed memory.
#pragma once
#include <memory>
#include <utility>

// A member of the object that callbacks are bound to. A copy of the object is
// another object: it gets a token of its own, and assignment keeps the token.
class CLifeToken
{
public:
    CLifeToken() : m_Alive(std::make_shared<char>(0)) {}
    CLifeToken(const CLifeToken&) : CLifeToken() {}
    CLifeToken& operator=(const CLifeToken&) { return *this; }

    // The callable wrapped so that it runs only while the token's owner lives;
    // afterwards a call does nothing.
    template <class Callable> auto WhileAlive(Callable callable) const
    {
        std::weak_ptr<char> alive = m_Alive;
        return [alive, callable](auto&&... args) -> void
        {
            if (!alive.expired())
                callable(std::forward<decltype(args)>(args)...);
        };
    }

private:
    std::shared_ptr<char> m_Alive;
};
