// The frame overlay: frame-rate line, tuning editor, on-screen messages and
// the frame statistics.
#include "Engine/D3DApplication/FrameOverlay.h"

#include "Engine/D3DApplication/ScreenMessages.h"
#include "Engine/Graphics/CachedText.h"
#include "Engine/Graphics/DeviceManager.h"
#include "Engine/Graphics/TuningEditorCanvas.h"
#include "Engine/Utils/FormatString.h"
#include "Engine/Utils/Log.h"
#include "Engine/Utils/TuningControl.h"

#include <string>

namespace
{
// The low byte of the truncated value, as a colour channel 0..1.
float TuningChannel(TuningControl& tuning, const char* name)
{
    // For example, 255 gives 1.0, 300 wraps to 44 and gives about 0.17, and -1 gives 1.0.
    const int value = static_cast<int>(*tuning.GetValuePtr(name));
    return static_cast<float>(value & 0xFF) / 255.0f;
}

// The channels are taken as stored, without the division by 255 that TuningChannel makes, and
// alpha is fixed at 1.
TuningControl::EditorColour TuningColour(TuningControl& tuning, const std::string& prefix)
{
    TuningControl::EditorColour colour;
    colour.r = *tuning.GetValuePtr(prefix + ".r");
    colour.g = *tuning.GetValuePtr(prefix + ".g");
    colour.b = *tuning.GetValuePtr(prefix + ".b");
    colour.a = 1.0f;
    return colour;
}

// Converts to double before dividing so that the fraction survives: 1572864 bytes give 1.5.
double Mebibytes(UINT bytes)
{
    return static_cast<double>(bytes) / 1048576.0;
}

// The editor's look from the "Tuning." parameters. Missing ones are created
// here, in this order, with 0 (the font scale with 1).
TuningControl::CDrawStyle BuildDrawStyle(TuningControl& tuning, float textScale)
{
    TuningControl::CDrawStyle style;
    style.m_Active = TuningColour(tuning, "Tuning.Colors.ActiveAdd");
    style.m_Branch = TuningColour(tuning, "Tuning.Colors.Branches");
    style.m_Leaf = TuningColour(tuning, "Tuning.Colors.Leaves");
    style.m_Value = TuningColour(tuning, "Tuning.Colors.Values");
    style.m_Details = TuningColour(tuning, "Tuning.Colors.Details");
    style.m_Background = TuningColour(tuning, "Tuning.Colors.BackgroundColor");
    style.m_Path = TuningColour(tuning, "Tuning.Colors.Path");
    style.m_Filter = TuningColour(tuning, "Tuning.Colors.Filter");
    // Parameters are floats, so a switch counts as on above 0.5.
    style.m_BackgroundEnabled = *tuning.GetValuePtr("Tuning.EnableBackground") > 0.5f;
    style.m_MarginX = *tuning.GetValuePtr("Tuning.BackgroundDispl.x");
    style.m_MarginY = *tuning.GetValuePtr("Tuning.BackgroundDispl.y");
    // The parameter multiplies the caller's scale: 1.5 with a font scale of 2 gives 3.
    style.m_TextScale = textScale * *tuning.GetValue("Tuning.FontScale", 1.0f);
    // The cast drops the fraction, so 2.9 becomes a step of 2.
    style.m_IndentStep = static_cast<int>(*tuning.GetValuePtr("Tuning.TabShift"));
    style.m_PosX = *tuning.GetValuePtr("Tuning.Pos.x");
    style.m_PosY = *tuning.GetValuePtr("Tuning.Pos.y");
    style.m_VisibleDistance = static_cast<int>(*tuning.GetValuePtr("Tuning.ShowedParametersDispl"));
    return style;
}
} // namespace

// Returns false and changes nothing while the display is locked. Otherwise 0 becomes 1, any other
// value becomes 0, and m_bShowFPSChanged records that a toggle took place.
bool FrameOverlay::ToggleShowFPS()
{
    if (m_bFPSLocked)
        return false;
    m_bShowFPSChanged = true;
    m_nShowFPS = m_nShowFPS == 0 ? 1 : 0;
    return true;
}

// Rewrites the start time until EndFrame clears m_bFirstFrame, so the statistics begin at the
// start of the first finished frame.
void FrameOverlay::BeginFrame(double localClockSeconds)
{
    if (m_bFirstFrame)
        m_Statistics.startTime = static_cast<float>(localClockSeconds);
}

// Has to run before DrawEditor, DrawFrameRate and DrawMessages, which use the switch and the
// shadow shifts set here. Later calls return at once, so changing these parameters afterwards does
// not alter the overlay.
void FrameOverlay::ReadLookOnce(TuningControl& tuning)
{
    if (m_bDrawnFrameSeen)
        return;
    m_bDrawnFrameSeen = true;
    m_bEditorOn = *tuning.GetValuePtr("Tuning.EnableDraw") > 0.5f && *tuning.GetValuePtr("EnableControl") > 0.5f;
    m_fShadowX = *tuning.GetValuePtr("NamesTextShadowShiftX");
    m_fShadowY = *tuning.GetValuePtr("NamesTextShadowShiftY");
}

void FrameOverlay::DrawEditor(TuningControl& tuning, CachedText& text, IDirect3DDevice9* device, float textScale)
{
    if (!m_bEditorOn)
        return;
    // The editor is drawn without a pixel shader. The earlier shader is not put back here, so
    // later drawing that needs one has to set it.
    device->SetPixelShader(nullptr);
    // Built anew on each call, so a changed editor colour or position shows the next time the
    // editor is drawn, unlike the values from ReadLookOnce.
    const TuningControl::CDrawStyle style = BuildDrawStyle(tuning, textScale);
    CTuningEditorCanvas canvas(text, device);
    tuning.DrawEditorLines(canvas, style);
}

void FrameOverlay::DrawFrameRate(TuningControl& tuning, CachedText& text, float fps, float scaleX, float scaleY,
                                 float textScale)
{
    if (!m_nShowFPS)
        return;
    // The colour is read when the line is first shown and then kept; while the line stays off, its
    // parameters are not looked up.
    if (!m_bFPSColorRead)
    {
        m_bFPSColorRead = true;
        m_fFPSColor[0] = TuningChannel(tuning, "LogoColorR");
        m_fFPSColor[1] = TuningChannel(tuning, "LogoColorG");
        m_fFPSColor[2] = TuningChannel(tuning, "LogoColorB");
    }
    const std::string line = FormatString("FPS: %4.1f", fps);
    // The black copy is the shadow and stays at the fixed place, while the coloured copy is moved
    // by the shift. With scaleX 2 and a shift of 1, black is at x 16 and colour at 14. Black is
    // added first so that the colour comes after it.
    text.AddText(line, 8.0f * scaleX, 8.0f * scaleY, 0.0f, 0.0f, 0.0f, 1.0f, textScale);
    text.AddText(line, 8.0f * scaleX - m_fShadowX * scaleX, 8.0f * scaleY - m_fShadowY * scaleY, m_fFPSColor[0],
                 m_fFPSColor[1], m_fFPSColor[2], 1.0f, textScale);
}

void FrameOverlay::DrawMessages(CachedText& text, float scaleX, float scaleY)
{
    CScreenMessages* messages = CScreenMessages::Instance();
    // The message object is shared and its Draw takes only the text, so the offsets are set on it
    // beforehand, scaled anew on each call.
    messages->m_fShadowOffsetX = m_fShadowX * scaleX;
    messages->m_fShadowOffsetY = m_fShadowY * scaleY;
    messages->Draw(text);
}

// Counts the frame in any case, but rates of 1 or less stay out of the extremes. Rates of 0, 60,
// 45 and 75 give 4 frames, lowest 45 and highest 75.
void FrameOverlay::CountFrame(float fps)
{
    ++m_Statistics.frames;
    if (fps <= 1.0f)
        return;
    // The first accepted rate sets both extremes, so the values they held before do not matter.
    if (m_bFirstRate)
    {
        m_bFirstRate = false;
        m_Statistics.lowestFPS = fps;
        m_Statistics.highestFPS = fps;
    }
    if (fps < m_Statistics.lowestFPS)
        m_Statistics.lowestFPS = fps;
    if (fps > m_Statistics.highestFPS)
        m_Statistics.highestFPS = fps;
}

// Acts once, at the end of the first frame: it logs the video memory in use at that point and
// clears the flag that lets BeginFrame move the start time.
void FrameOverlay::EndFrame(CDeviceManager& deviceManager)
{
    if (!m_bFirstFrame)
        return;
    m_bFirstFrame = false;
    LogPrintf(g_Log, "Total video memory used: %.1f\n", Mebibytes(deviceManager.GetTotalVideoMemory()));
    LogPrintf(g_Log, " vertex buffers: %.1f\n", Mebibytes(deviceManager.GetVertexBufferMemory()));
    LogPrintf(g_Log, " index buffers: %.1f\n", Mebibytes(deviceManager.GetIndexBufferMemory()));
    LogPrintf(g_Log, " created textures: %.1f\n", Mebibytes(deviceManager.GetCreatedTextureMemory()));
    LogPrintf(g_Log, " loaded textures: %.1f\n", Mebibytes(deviceManager.GetLoadedTextureMemory()));
}
