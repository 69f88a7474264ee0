// The camera tour: one scene camera held at a stop for a random wait, then
// glided with a cosine ease to another stop drawn so that every stop is
// shown as often as any other and none twice in a row.
#pragma once
#include <d3dx9.h>

#include <cstdlib>
#include <vector>

class Object;
class Camera;
class TuningControl;

// The indices a draw chooses from; one list for every picker, reused.
std::vector<int>& LeastUsedPickerCandidates();

// Uniform random choice among the least-used items, never the item drawn
// last while another exists.
template <class Item> class LeastUsedPicker
{
public:
    void Add(const Item& item)
    {
        m_Items.push_back(item);
        m_UseCounts.push_back(0);
        m_LastIndex = -1;
    }

    // One draw; the empty item when there is nothing to draw.
    Item Next()
    {
        const int count = static_cast<int>(m_Items.size());
        if (count > 0)
        {
            const std::vector<int>& candidates = GetCandidates();
            if (candidates.empty())
                m_LastIndex = std::rand() % count;
            else
                m_LastIndex = candidates[static_cast<size_t>(std::rand() % static_cast<int>(candidates.size()))];
        }
        if (m_LastIndex >= 0 && m_LastIndex < count)
        {
            ++m_UseCounts[static_cast<size_t>(m_LastIndex)];
            return m_Items[static_cast<size_t>(m_LastIndex)];
        }
        return Item();
    }

    // The least-used indices other than the last one drawn; the last one
    // alone when it is the only item.
    const std::vector<int>& GetCandidates() const
    {
        std::vector<int>& candidates = LeastUsedPickerCandidates();
        candidates.clear();
        int lowest = 0;
        for (int i = 0; i < static_cast<int>(m_Items.size()); ++i)
        {
            if (i == m_LastIndex)
                continue;
            const int uses = m_UseCounts[static_cast<size_t>(i)];
            if (candidates.empty() || uses < lowest)
            {
                candidates.clear();
                lowest = uses;
            }
            if (uses == lowest)
                candidates.push_back(i);
        }
        if (candidates.empty() && m_LastIndex != -1)
            candidates.push_back(m_LastIndex);
        return candidates;
    }

    size_t GetCount() const { return m_Items.size(); }
    int GetUseCount(size_t index) const { return m_UseCounts[index]; }
    int GetLastIndex() const { return m_LastIndex; }

private:
    std::vector<Item> m_Items;
    std::vector<int> m_UseCounts;
    int m_LastIndex = -1;
};

// A point that glides from one value to another along (1 - cos(pi s)) / 2.
class EasedPoint
{
public:
    void SetDuration(float duration);
    void PlaceAt(const D3DXVECTOR3& point);
    void MoveTo(const D3DXVECTOR3& point);
    void Advance(float elapsed);
    bool IsAtRest() const;

    const D3DXVECTOR3& GetCurrent() const { return m_Current; }
    const D3DXVECTOR3& GetDestination() const { return m_To; }
    float GetDuration() const { return m_Duration; }

    // (1 - cos(pi s)) / 2, the cosine taken in double precision.
    static float Ease(float s);

private:
    float m_Duration = 15.0f;
    D3DXVECTOR3 m_Current = D3DXVECTOR3(0, 0, 0);
    D3DXVECTOR3 m_From = D3DXVECTOR3(0, 0, 0);
    D3DXVECTOR3 m_To = D3DXVECTOR3(0, 0, 0);
    float m_Elapsed = 15.0f;
    D3DXVECTOR3 m_StartPoint = D3DXVECTOR3(0, 0, 0);
};

// A stop of the tour: the eye at the camera object, looking at the look-at
// object. Neither is owned.
struct TourStop
{
    Object* camera = nullptr;
    Object* lookAt = nullptr;
    bool IsEmpty() const { return camera == nullptr && lookAt == nullptr; }
};

class CameraTour
{
public:
    void AddStop(Object* camera, Object* lookAt);
    // Leg duration and the wait bounds from "Camera.InterpolationTime",
    // "Camera.WaitInPositionMin" and "Camera.WaitInPositionMax"; they apply
    // from the next leg and the next wait on.
    void ApplySettings(TuningControl& tuning);
    // The frame step, while a driven camera is set. Without stops the camera
    // stays where it is.
    void Update(float elapsed);

    Camera* m_pDrivenCamera = nullptr; // not owned

    const LeastUsedPicker<TourStop>& GetPicker() const { return m_Picker; }
    const TourStop& GetCurrentStop() const { return m_CurrentStop; }
    const TourStop& GetNextStop() const { return m_NextStop; }
    const EasedPoint& GetEyeMover() const { return m_Eye; }
    const EasedPoint& GetLookAtMover() const { return m_LookAt; }
    float GetWaitRemaining() const { return m_fWaitRemaining; }
    float GetMinWait() const { return m_fMinWait; }
    float GetMaxWait() const { return m_fMaxWait; }
    float GetLegDuration() const { return m_fLegDuration; }

private:
    void StartLeg();
    TourStop ChooseNextStop() { return m_Picker.Next(); }

    LeastUsedPicker<TourStop> m_Picker;
    TourStop m_CurrentStop;
    TourStop m_NextStop;
    EasedPoint m_Eye;
    EasedPoint m_LookAt;
    float m_fWaitRemaining = 0.0f;
    float m_fMinWait = 5.0f;
    float m_fMaxWait = 10.0f;
    float m_fLegDuration = 15.0f;
};
