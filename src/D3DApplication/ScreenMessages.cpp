// The list of timed on-screen messages and their fading.
#include "Engine/D3DApplication/ScreenMessages.h"

#include "Engine/Graphics/CachedText.h"

// Keeps one shared list of timed messages and passes the visible ones on as text at each Draw. Add
// stamps a message with a start time and appends it; Draw first drops the expired ones, then works
// out the fade of each remaining message and adds its text twice. Both read m_Clock, because a
// message's age is the difference between the two readings.
CScreenMessages* CScreenMessages::Instance()
{
    // Never deleted: the render of the last frame may still draw it.
    static CScreenMessages* instance = new CScreenMessages();
    return instance;
}

CScreenMessages::CScreenMessages()
    : m_fFadeInTime(0.25f), m_fFadeOutTime(0.25f), m_fShadowOffsetX(0.8f), m_fShadowOffsetY(0.9f),
      m_Clock(1.0f, 0.0, GetGlobalTimer())
{
}

void CScreenMessages::Add(const std::string& text, float x, float y, const D3DXCOLOR& color, float scale, float delay,
                          float duration)
{
    CMessage message;
    message.text = text;
    message.startTime = static_cast<float>(m_Clock.GetTime() + delay);
    message.duration = duration;
    message.x = x;
    message.y = y;
    message.color[0] = color.r;
    message.color[1] = color.g;
    message.color[2] = color.b;
    message.color[3] = color.a;
    message.scale = scale;
    message.currentAlpha = 0;
    m_Messages.push_back(message);
}

void CScreenMessages::Draw(CachedText& text)
{
    for (size_t i = 0; i < m_Messages.size();)
    {
        // Negative while a delayed message still waits for its start, so such a message stays in
        // the list.
        const float elapsed = static_cast<float>(m_Clock.GetTime() - m_Messages[i].startTime);
        if (elapsed > m_Messages[i].duration)
            m_Messages.erase(m_Messages.begin() + static_cast<std::ptrdiff_t>(i));
        else
            ++i;
    }

    for (CMessage& message : m_Messages)
    {
        const float elapsed = static_cast<float>(m_Clock.GetTime() - message.startTime);
        if (!(elapsed > 0.0f && elapsed < message.duration))
            continue;
        float alpha = message.color[3];
        if (elapsed < m_fFadeInTime)
            alpha = elapsed / m_fFadeInTime * alpha;
        // Not "else": a message shorter than both fades gets both factors.
        if (elapsed > message.duration - m_fFadeOutTime)
            alpha = alpha * (message.duration - elapsed) / m_fFadeOutTime;
        // With duration 0.4, colour alpha 1 and elapsed 0.2, both fades apply: 0.8 * 0.8 = 0.64,
        // stored as 163.
        message.currentAlpha = static_cast<int>(alpha * 255.0f);

        // The black copy sits at the message's own position; the coloured one is the copy that is
        // shifted.
        text.AddText(message.text, message.x, message.y, 0.0f, 0.0f, 0.0f, alpha, message.scale);
        text.AddText(message.text, message.x - m_fShadowOffsetX, message.y - m_fShadowOffsetY, message.color[0],
                     message.color[1], message.color[2], alpha, message.scale);
    }
}
