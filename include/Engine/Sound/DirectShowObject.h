// A track played through a DirectShow filter graph: any file that the graph
// can render. A worker thread waits for the end of the media and rewinds the
// track, to loop it or to stop it.
#pragma once
#include <windows.h>

#include <atomic>
#include <cstdint>

#include "Engine/Sound/Thread.h"

struct IGraphBuilder;
struct IMediaControl;
struct IMediaPosition;
struct IMediaEvent;
struct IBasicAudio;

class DirectShowObject final : public CThreadImpl<DirectShowObject, CThreadT<1>>
{
public:
    DirectShowObject();
    ~DirectShowObject();

    bool Create();
    // An ANSI file name.
    bool Open(const char* fileName);
    bool Play(bool loop);
    bool Stop();
    bool Pause();
    bool Resume();
    bool Rewind();
    float GetPosition();
    float GetDuration();
    bool IsPlaying() const { return state == 2; }
    bool SetVolume(int percent);
    int GetVolume();
    void ToggleMute();

    // The worker's body.
    DWORD Run();

    int GetState() const { return state; }

    // Test hook: how Create makes its filter graph (null: CoCreateInstance of
    // the filter graph), so that a test can wrap the real one.
    typedef HRESULT (*GraphFactory)(IGraphBuilder** graph);
    static void SetGraphFactory(GraphFactory factory);

private:
    IGraphBuilder* m_pGraphBuilder = nullptr;
    IMediaControl* m_pMediaControl = nullptr;
    IMediaPosition* m_pMediaPosition = nullptr;
    IMediaEvent* m_pMediaEvent = nullptr;
    IBasicAudio* m_pBasicAudio = nullptr;
    int savedVolume = 0;
    BYTE muted = 0;
    std::atomic<BYTE> loop{0};
    std::atomic<int32_t> state{0};
};
