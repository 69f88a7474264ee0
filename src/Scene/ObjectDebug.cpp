// The debug display of a scene node: its axes, its name and its key-frame path.
#include <algorithm>

#include "Engine/Graphics/DebugInfo.h"
#include "Engine/Graphics/DXUtilDraw.h"
#include "Engine/Graphics/DeviceManager.h"
#include "Engine/Scene/Object.h"

// Queues lines and text on the shared CDebugInfo overlay for three things: the node's world axes,
// its name and the path through its key frames. The axes are added on each call; the label needs a
// device that returns a viewport, and the path needs at least two frames. A label whose projected
// point is outside the viewport or has no positive depth is clamped to the border and tinted.
void Object::DrawDebugInfo()
{
    CDebugInfo* overlay = CDebugInfo::Instance();
    const D3DXVECTOR3 position = *GetWorldPosition();
    const D3DXVECTOR4 axisColors[3] = {D3DXVECTOR4(1, 0, 0, 1), D3DXVECTOR4(0, 1, 0, 1), D3DXVECTOR4(0, 0, 1, 1)};
    for (int axis = 0; axis < 3; ++axis)
    {
        // Row n of the world matrix is local axis n in world space. Normalizing removes the node's
        // scale, so the lines are 10 units long.
        D3DXVECTOR3 direction(m_World(axis, 0), m_World(axis, 1), m_World(axis, 2));
        D3DXVec3Normalize(&direction, &direction);
        overlay->AddLine(position, position + direction * 10.0f, axisColors[axis]);
    }

    D3DVIEWPORT9 viewport = {};
    IDirect3DDevice9* device = CDeviceManager::Instance()->GetDevice();
    if (device && SUCCEEDED(device->GetViewport(&viewport)))
    {
        D3DXVECTOR3 screen;
        DXUtil::ProjectToScreen(&screen, &position);
        const float w = static_cast<float>(viewport.Width);
        const float h = static_cast<float>(viewport.Height);
        if (screen.z > 0 && screen.x >= 0 && screen.x < w && screen.y >= 0 && screen.y < h)
        {
            overlay->DrawText(static_cast<unsigned>(screen.x), static_cast<unsigned>(screen.y), m_Name,
                              D3DXVECTOR4(1, 1, 1, 1), false);
        }
        else
        {
            // Off screen or behind the camera: keep the label at the border.
            const float border = 4.0f;
            const float textWidth = static_cast<float>(overlay->MeasureText(m_Name));
            // For a width of 800 and a text width of 100 the range is 4 to 696, so 900 becomes
            // 696. The inner max keeps the upper limit from dropping below the border when the
            // text is wider than the viewport.
            const float x = std::min(std::max(screen.x, border), std::max(border, w - border - textWidth));
            const float y = std::min(std::max(screen.y, border), std::max(border, h - border - 16.0f));
            overlay->DrawText(static_cast<unsigned>(x), static_cast<unsigned>(y), m_Name, D3DXVECTOR4(1, 0.7f, 0.7f, 1),
                              false);
        }
    }

    const std::vector<D3DXMATRIX>& frames = *m_KeyFrames;
    if (frames.size() >= 2)
    {
        D3DXMATRIX parentWorld;
        if (m_pParent)
            parentWorld = m_pParent->GetWorldMatrix();
        else
            D3DXMatrixIdentity(&parentWorld);
        D3DXVECTOR3 previous;
        for (size_t i = 0; i < frames.size(); ++i)
        {
            // Key frames are relative to the parent, so the path moves with it.
            const D3DXMATRIX m = frames[i] * parentWorld;
            const D3DXVECTOR3 point(m._41, m._42, m._43);
            if (i > 0)
                overlay->AddLine(previous, point, D3DXVECTOR4(1, 1, 1, 0.5f));
            previous = point;
        }
    }
}
