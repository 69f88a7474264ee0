// What the screensaver draws over every frame besides the scene: the
// frame-rate line, the on-screen tuning editor and the on-screen messages,
// and the frame statistics logged at shutdown. Owned by the application
// object; the look is read from the tuning tree once, on the first drawn
// frame, and kept for the object's life.
#pragma once
#include <windows.h>
#include <d3d9.h>

class CachedText;
class CDeviceManager;
class TuningControl;

class FrameOverlay
{
public:
    // Frames with a known rate (above 1 per second) set the extremes; every
    // drawn frame counts. The start is the local clock at the first frame.
    struct Statistics
    {
        int frames = 0;
        float lowestFPS = 0.0f;
        float highestFPS = 0.0f;
        float startTime = 0.0f;
    };

    // --- The frame-rate line ---
    // Locked: no F hot key and no frame-rate line at all.
    bool IsFrameRateLocked() const { return m_bFPSLocked; }
    void SetFrameRateLocked(bool locked) { m_bFPSLocked = locked; }
    int GetShowFPS() const { return m_nShowFPS; }
    void SetShowFPS(int show) { m_nShowFPS = show; }
    // True once the user switched the line this run: only then is the
    // setting written back.
    bool HasShowFPSChanged() const { return m_bShowFPSChanged; }
    // The F hot key. Returns false, and changes nothing, while locked.
    bool ToggleShowFPS();

    const Statistics& GetStatistics() const { return m_Statistics; }
    void SetStatistics(const Statistics& statistics) { m_Statistics = statistics; }

    // --- Steps of a frame, in this order ---
    // The first frame fixes the statistics' start.
    void BeginFrame(double localClockSeconds);
    // The first drawn frame reads the editor switch and the text shadow.
    void ReadLookOnce(TuningControl& tuning);
    void DrawEditor(TuningControl& tuning, CachedText& text, IDirect3DDevice9* device, float textScale);
    // The colour is read from the tuning tree the first time the line shows.
    void DrawFrameRate(TuningControl& tuning, CachedText& text, float fps, float scaleX, float scaleY, float textScale);
    void DrawMessages(CachedText& text, float scaleX, float scaleY);
    void CountFrame(float fps);
    // After the first frame, drawn or not: the video memory in use, once.
    void EndFrame(CDeviceManager& deviceManager);

private:
    int m_nShowFPS = 0;
    bool m_bShowFPSChanged = false;
    bool m_bFPSLocked = true;
    Statistics m_Statistics;

    bool m_bFirstFrame = true;
    bool m_bFirstRate = true;
    bool m_bDrawnFrameSeen = false;
    bool m_bEditorOn = false;
    float m_fShadowX = 0.0f;
    float m_fShadowY = 0.0f;
    bool m_bFPSColorRead = false;
    float m_fFPSColor[3] = {0.0f, 0.0f, 0.0f};
};
