// DirectShow lives in this file alone: its headers bring the safe string
// functions, which must not replace the C library's in other files.
#define NO_DSHOW_STRSAFE
#include "Engine/Sound/DirectShowObject.h"

#include <dshow.h>

#include "Engine/Sound/DirectSound.h"
#include "Engine/Utils/Log.h"

namespace
{
// Plays a media file through a DirectShow filter graph, with a worker thread that waits for the
// graph's events. Create builds the graph and fetches its interfaces, Open loads a file into it,
// and Play starts it and resumes the worker, whose body is Run. The field state links the two
// sides: 0 before Create, 1 stopped, 2 playing, 3 paused. Control methods change it, and Run reads
// it to decide whether to park, wait or finish. An interface that could not be fetched stays null,
// and the methods that need it test for that.
DirectShowObject::GraphFactory g_GraphFactory = nullptr;

// Clears the caller's pointer as well, so a second call on it does nothing.
template <class Interface> void ReleaseInterface(Interface*& pointer)
{
    if (pointer)
    {
        pointer->Release();
        pointer = nullptr;
    }
}
} // namespace

// Affects only later calls of Create; null selects CoCreateInstance again.
void DirectShowObject::SetGraphFactory(GraphFactory factory)
{
    g_GraphFactory = factory;
}

DirectShowObject::DirectShowObject() = default;

DirectShowObject::~DirectShowObject()
{
    if (state == 2)
        Stop();
    // The worker has to end before the releases below, because Run uses the event, position and
    // control interfaces.
    Terminate();
    ReleaseInterface(m_pBasicAudio);
    ReleaseInterface(m_pMediaPosition);
    ReleaseInterface(m_pMediaEvent);
    ReleaseInterface(m_pMediaControl);
    ReleaseInterface(m_pGraphBuilder);
    state = 0;
}

bool DirectShowObject::Create()
{
    // A second call keeps the existing graph and reports success.
    if (state != 0)
        return true;
    // Either way the object owns the reference it receives and releases it in the destructor. The
    // CoCreateInstance path needs COM to be initialised on the calling thread.
    HRESULT hr = g_GraphFactory ? g_GraphFactory(&m_pGraphBuilder)
                                : CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                                   reinterpret_cast<void**>(&m_pGraphBuilder));
    if (FAILED(hr))
    {
        m_pGraphBuilder = nullptr;
        LogPrintf(g_Log, "CoCreateInstance(CLSID_FilterGraph) FAILED: %x\n", static_cast<unsigned>(hr));
        return false;
    }
    // From here on a failed query is logged but does not fail Create; the object merely lacks that
    // ability, such as volume without IBasicAudio.
    hr = m_pGraphBuilder->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&m_pMediaControl));
    if (FAILED(hr))
    {
        m_pMediaControl = nullptr;
        LogPrintf(g_Log, "m_pGraphBuilder->QueryInterface(IID_IMediaControl) FAILED: %x\n", static_cast<unsigned>(hr));
    }
    hr = m_pGraphBuilder->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&m_pMediaEvent));
    if (FAILED(hr))
    {
        m_pMediaEvent = nullptr;
        LogPrintf(g_Log, "m_pGraphBuilder->QueryInterface(IID_IMediaEvent) FAILED: %x\n", static_cast<unsigned>(hr));
    }
    hr = m_pGraphBuilder->QueryInterface(IID_IMediaPosition, reinterpret_cast<void**>(&m_pMediaPosition));
    if (FAILED(hr))
    {
        m_pMediaPosition = nullptr;
        LogPrintf(g_Log, "m_pGraphBuilder->QueryInterface(IID_IMediaPosition) FAILED: %x\n",
                  static_cast<unsigned>(hr));
    }
    hr = m_pGraphBuilder->QueryInterface(IID_IBasicAudio, reinterpret_cast<void**>(&m_pBasicAudio));
    if (FAILED(hr))
    {
        m_pBasicAudio = nullptr;
        LogPrintf(g_Log, "m_pGraphBuilder->QueryInterface(IID_IBasicAudio) FAILED: %x\n", static_cast<unsigned>(hr));
    }
    state = 1;
    return true;
}

bool DirectShowObject::Open(const char* fileName)
{
    if (!m_pGraphBuilder || !fileName)
        return false;
    // Room for 260 characters and the terminator, which the length of -1 includes in the
    // conversion. A longer name makes the conversion return 0, and Open fails.
    WCHAR wide[261];
    if (MultiByteToWideChar(CP_ACP, 0, fileName, -1, wide, 261) == 0)
        return false;
    HRESULT hr = m_pGraphBuilder->RenderFile(wide, nullptr);
    if (FAILED(hr))
    {
        LogPrintf(g_Log, "m_pGraphBuilder->RenderFile FAILED: %x\n", static_cast<unsigned>(hr));
        return false;
    }
    IVideoWindow* window = nullptr;
    if (SUCCEEDED(m_pGraphBuilder->QueryInterface(IID_IVideoWindow, reinterpret_cast<void**>(&window))) && window)
    {
        // Keeps a file with video from opening a window by itself when the graph runs.
        window->put_AutoShow(OAFALSE);
        window->Release();
    }
    return true;
}

bool DirectShowObject::Play(bool looping)
{
    if (!m_pMediaControl)
        return false;
    // A track that is already playing starts again from the beginning, since Stop rewinds. A
    // paused one is not rewound and goes on from where it was.
    if (state == 2)
        Stop();
    const HRESULT hr = m_pMediaControl->Run();
    if (FAILED(hr))
    {
        LogPrintf(g_Log, "m_pMediaControl->Run FAILED: %x\n", static_cast<unsigned>(hr));
        return false;
    }
    loop = looping ? 1 : 0;
    // Must be set before the worker is resumed, because Run parks when it reads state 1.
    state = 2;
    // The qualified name selects the thread's Resume; a plain call would reach this class's own,
    // which runs the graph.
    CThreadT<1>::Resume();
    return true;
}

bool DirectShowObject::Stop()
{
    if (!m_pMediaControl)
        return false;
    if (state == 1)
        return true;
    const HRESULT hr = m_pMediaControl->Stop();
    if (FAILED(hr))
    {
        LogPrintf(g_Log, "m_pMediaControl->Stop FAILED: %x\n", static_cast<unsigned>(hr));
        return false;
    }
    // Stopping a graph keeps its position, so without this the next Play would continue from the
    // middle.
    Rewind();
    // Set before Wake, or the worker could wake, still read the old state and go back to waiting.
    state = 1;
    // The worker sees the stopped state and parks.
    Wake();
    return true;
}

bool DirectShowObject::Pause()
{
    if (!m_pMediaControl)
        return false;
    const HRESULT hr = m_pMediaControl->Pause();
    if (FAILED(hr))
    {
        LogPrintf(g_Log, "m_pMediaControl->Pause FAILED: %x\n", static_cast<unsigned>(hr));
        return false;
    }
    state = 3;
    return true;
}

// Runs the graph from its current position; unlike Play it neither rewinds nor changes loop.
bool DirectShowObject::Resume()
{
    if (!m_pMediaControl)
        return false;
    const HRESULT hr = m_pMediaControl->Run();
    if (FAILED(hr))
    {
        LogPrintf(g_Log, "m_pMediaControl->Run FAILED: %x\n", static_cast<unsigned>(hr));
        return false;
    }
    state = 2;
    return true;
}

// False means only that there is no position interface; a failed seek is logged and still returns
// true.
bool DirectShowObject::Rewind()
{
    if (!m_pMediaPosition)
        return false;
    const HRESULT hr = m_pMediaPosition->put_CurrentPosition(0.0);
    if (FAILED(hr))
        LogPrintf(g_Log, "m_pMediaPosition->put_CurrentPosition FAILED: %x\n", static_cast<unsigned>(hr));
    return true;
}

// The position is in seconds. 0 is returned on failure too, so it does not prove that the track is
// at its start.
float DirectShowObject::GetPosition()
{
    if (!m_pMediaPosition)
        return 0.0f;
    REFTIME position = 0.0;
    const HRESULT hr = m_pMediaPosition->get_CurrentPosition(&position);
    if (FAILED(hr))
    {
        LogPrintf(g_Log, "m_pMediaPosition->get_CurrentPosition FAILED: %x\n", static_cast<unsigned>(hr));
        return 0.0f;
    }
    return static_cast<float>(position);
}

float DirectShowObject::GetDuration()
{
    if (!m_pMediaPosition)
        return 0.0f;
    REFTIME duration = 0.0;
    const HRESULT hr = m_pMediaPosition->get_Duration(&duration);
    if (FAILED(hr))
    {
        LogPrintf(g_Log, "m_pMediaPosition->get_Duration FAILED: %x\n", static_cast<unsigned>(hr));
        return 0.0f;
    }
    return static_cast<float>(duration);
}

bool DirectShowObject::SetVolume(int percent)
{
    if (!m_pBasicAudio)
        return false;
    // While muted, the new level is only remembered. After SetVolume(40) the track stays silent
    // until ToggleMute applies the 40.
    if (muted)
    {
        savedVolume = percent;
        return true;
    }
    const HRESULT hr = m_pBasicAudio->put_Volume(PercentToVolume(percent));
    if (FAILED(hr))
    {
        LogPrintf(g_Log, "m_pBasicAudio->put_Volume FAILED: %x\n", static_cast<unsigned>(hr));
        return false;
    }
    return true;
}

int DirectShowObject::GetVolume()
{
    if (!m_pBasicAudio)
        return 0;
    long volume = 0;
    const HRESULT hr = m_pBasicAudio->get_Volume(&volume);
    if (FAILED(hr))
    {
        LogPrintf(g_Log, "m_pBasicAudio->get_Volume FAILED: %x\n", static_cast<unsigned>(hr));
        volume = 0;
    }
    // -10000 is the bottom of DirectShow's scale, in hundredths of a decibel, and is reported as 0
    // percent without conversion. A muted track therefore reads as 0, not as its saved level.
    if (volume == -10000)
        return 0;
    return VolumeToPercent(static_cast<int>(volume));
}

void DirectShowObject::ToggleMute()
{
    if (!muted)
    {
        // Has to be read before the volume is cut, or the saved level would be 0 and unmuting
        // would stay silent.
        savedVolume = GetVolume();
        if (m_pBasicAudio)
        {
            const HRESULT hr = m_pBasicAudio->put_Volume(-10000);
            if (FAILED(hr))
                LogPrintf(g_Log, "m_pBasicAudio->put_Volume FAILED: %x\n", static_cast<unsigned>(hr));
        }
        muted = 1;
        return;
    }
    // The flag is cleared even if the call below fails, so later SetVolume calls reach the graph
    // again.
    muted = 0;
    if (m_pBasicAudio)
    {
        const HRESULT hr = m_pBasicAudio->put_Volume(PercentToVolume(savedVolume));
        if (FAILED(hr))
            LogPrintf(g_Log, "m_pBasicAudio->put_Volume FAILED: %x\n", static_cast<unsigned>(hr));
    }
}

// Worker body: returns 1 when events cannot be obtained or the wait fails, and 0 on the other ways
// out.
DWORD DirectShowObject::Run()
{
    if (!m_pMediaEvent)
        return 1;
    // This handle belongs to the graph and must not be closed here.
    OAEVENT eventHandle = 0;
    HRESULT hr = m_pMediaEvent->GetEventHandle(&eventHandle);
    if (FAILED(hr))
    {
        LogPrintf(g_Log, "m_pMediaEvent->WaitForCompletion FAILED: %x\n", static_cast<unsigned>(hr));
        return 1;
    }
    for (;;)
    {
        // A stopped track has nothing to wait for. Park returning false ends the thread; otherwise
        // state is read afresh.
        if (state == 1)
        {
            if (!Park())
                return 0;
            continue;
        }
        // When several handles are signalled, the wait reports the lowest index, so a stop request
        // comes before a wake and a wake before media events.
        HANDLE handles[3] = {StopEvent(), WakeEvent(), reinterpret_cast<HANDLE>(eventHandle)};
        const DWORD woken = WaitForMultipleObjects(3, handles, FALSE, INFINITE);
        if (woken == WAIT_OBJECT_0 || StopRequested())
            return 0;
        if (woken == WAIT_FAILED)
        {
            LogPrintf(g_Log, "m_pMediaEvent->WaitForCompletion FAILED: %x\n",
                      static_cast<unsigned>(HRESULT_FROM_WIN32(GetLastError())));
            return 1;
        }
        // A wake carries no data; going round again makes the loop look at state.
        if (woken != WAIT_OBJECT_0 + 2)
            continue;
        long code = 0;
        LONG_PTR first = 0, second = 0;
        // One signal can stand for several queued events, so the queue is emptied with a zero
        // timeout until GetEvent fails.
        while (SUCCEEDED(m_pMediaEvent->GetEvent(&code, &first, &second, 0)))
        {
            // Freed before the code is examined, so that the returns and the continue below leak
            // nothing.
            m_pMediaEvent->FreeEventParams(code, first, second);
            if (code == EC_ERRORABORT || code == EC_USERABORT)
                return 0;
            if (code != EC_COMPLETE)
                continue;
            // The graph keeps running after EC_COMPLETE, so for a looping track this seek alone
            // starts it over.
            if (m_pMediaPosition)
            {
                hr = m_pMediaPosition->put_CurrentPosition(0.0);
                if (FAILED(hr))
                    LogPrintf(g_Log, "m_pMediaPosition->put_CurrentPosition FAILED: %x\n",
                              static_cast<unsigned>(hr));
            }
            // The test of state avoids a second stop when Stop has already been called from the
            // other side.
            if (!loop && m_pMediaControl && state != 1)
            {
                hr = m_pMediaControl->Stop();
                if (FAILED(hr))
                    LogPrintf(g_Log, "m_pMediaControl->Stop FAILED: %x\n", static_cast<unsigned>(hr));
                else
                {
                    Rewind();
                    // Once the queue is empty, the outer loop reads this and parks until the next
                    // Play.
                    state = 1;
                }
            }
            // A paused track at its end is left to its owner.
            if (state == 3)
                return 0;
        }
    }
}
