// The raven: after a random wait it plays one stretch of its vertex
// animation, drawn so that every stretch comes as often as any other and none
// twice in a row; then it waits again.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "CameraTour.h"
#include "Engine/Utils/Timer.h"

class GeomObject;
class TuningControl;

class RavenAnimator
{
public:
    RavenAnimator();
    RavenAnimator(const RavenAnimator&) = delete;
    RavenAnimator& operator=(const RavenAnimator&) = delete;

    void SetRavenObject(GeomObject* raven) { m_pRaven = raven; }
    GeomObject* GetRavenObject() const { return m_pRaven; }
    // A stretch in key frames of the raven's vertex animation.
    void AddAnimation(int fromFrame, int toFrame);
    // prefix + "WaitFrom" and prefix + "WaitTo" give the wait bounds.
    void BindTuning(TuningControl& tuning, const std::string& prefix);
    // Stores the bounds and restarts the wait with a new random time.
    void SetWaitRange(float from, float to);
    // The frame step; nothing without a raven.
    void Update();

    // Milliseconds of the raven's animation, in the order added.
    const std::vector<std::pair<float, float>>& GetRanges() const { return m_Ranges; }
    const LeastUsedPicker<int>& GetPicker() const { return m_Picker; }
    bool IsWaiting() const { return m_bWaiting; }
    // Seconds left before the next stretch (below 0: due).
    double GetWaitLeft() { return m_WaitTimer.GetTime(); }

private:
    LeastUsedPicker<int> m_Picker;
    std::vector<std::pair<float, float>> m_Ranges;
    CLocalTimer m_WaitTimer; // runs backwards
    GeomObject* m_pRaven;
    float m_fWaitFrom;
    float m_fWaitTo;
    bool m_bWaiting;
};
