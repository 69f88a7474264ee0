// Timed texts over the scene (the hot-key help, for one): each shows after a
// delay, fades in, stays, fades out and is dropped.
#pragma once
#include <d3dx9.h>

#include <string>
#include <vector>

#include "Engine/Utils/Timer.h"

class CachedText;

class CScreenMessages
{
public:
    struct CMessage
    {
        std::string text; // shown as given, not translated
        float startTime;  // seconds of the list's clock
        float duration;   // seconds from the start to the removal
        float x, y;       // pixels, where the black copy goes
        float color[4];   // red, green, blue and the full opacity, 0 to 1
        float scale;
        int currentAlpha; // alpha of the last draw x 255, truncated
    };

    // The list of the process, made on first use and kept to the end.
    static CScreenMessages* Instance();

    CScreenMessages();

    void Add(const std::string& text, float x, float y, const D3DXCOLOR& color, float scale, float delay,
             float duration);
    // Drops expired messages and adds the visible ones to the batch; the
    // caller renders the batch.
    void Draw(CachedText& text);

    float m_fFadeInTime;
    float m_fFadeOutTime;
    // The coloured copy goes this far left of and above the black one.
    float m_fShadowOffsetX;
    float m_fShadowOffsetY;
    // Follows the global clock, so the messages pause with the scene.
    CLocalTimer m_Clock;
    std::vector<CMessage> m_Messages; // in the order they were added
};
