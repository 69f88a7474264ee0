// The font manager singleton.
#include "Engine/D3DApplication/FontManager.h"

#include <algorithm>

#include "Engine/Scene/Camera.h"
#include "Engine/Graphics/DebugInfo.h"
#include "Engine/Utils/FormatString.h"
#include "Engine/Scene/Object.h"
#include "Engine/Scene/ObjectInfo.h"

namespace
{
// Holds the single font manager and runs the object inspector that belongs to it. Clicks come in
// through HandleObjectClick, which either picks an object under the pointer or toggles the
// selected one, and DrawObjectPanel prints the selection's details to the debug console. The
// selection itself lives in CObjectInformation; the select and get methods here pass straight
// through to it. From a click the manager keeps the point and the picked index, which let repeated
// clicks step through overlapping objects.
FontManager* g_FontManager = nullptr;

// Deletes the manager at process exit when nothing destroyed it earlier.
struct FontManagerCleanup
{
    // Does nothing after an earlier Destroy, since that leaves the pointer null.
    ~FontManagerCleanup() { FontManager::Destroy(); }
} g_FontManagerCleanup;
} // namespace

// Creates the manager on first use, which also loads the font. After Destroy the next call builds
// a new one, so pointers kept from before must not be used.
FontManager* FontManager::Instance()
{
    if (!g_FontManager)
        g_FontManager = new FontManager();
    return g_FontManager;
}

void FontManager::Destroy()
{
    delete g_FontManager;
    g_FontManager = nullptr;
}

FontManager::FontManager()
{
    // The file only: the program resources are not searched.
    m_Font.LoadFromFile("NewFont.fnt");
    m_CachedText.SetFont(&m_Font);
}

// Null is ignored and the earlier camera stays. Only the pointer is stored and DrawObjectPanel
// follows it, so the camera has to live as long as the panel is drawn.
void FontManager::SetPanelCamera(Camera* camera)
{
    if (camera)
        m_pPanelCamera = camera;
}

// --- object inspector -----------------------------------------------------------

namespace
{
// The letter groups of the material's map slots 0..10.
const char* const kMapSlotLetters[11] = {"D", "D", "D", "B", "E", "A", "L", "Da", "Ea", "P", "S"};
} // namespace

GeomObject* FontManager::GetSelectedObject() const
{
    return CObjectInformation::GetSelectedObject();
}

CObjectInformation* FontManager::GetSelectedInformation() const
{
    return CObjectInformation::GetSelected();
}

void FontManager::SelectObject(GeomObject* object)
{
    CObjectInformation::SelectObject(object);
}

void FontManager::SelectInformation(CObjectInformation* info)
{
    CObjectInformation::Select(info);
}

// Command 0 picks, 1 toggles visibility, and other values do nothing. The point matters only to a
// pick.
void FontManager::HandleObjectClick(int command, int x, int y)
{
    if (command == 0)
        PickAt(x, y);
    else if (command == 1)
        SwitchSelectedVisibility();
}

// Selects the nearest object under the point; another click on the same point moves to the next
// one behind it. With A in front of B, three clicks select A, then B, then A again. With A alone,
// the second click deselects it.
void FontManager::PickAt(int x, int y)
{
    if (x != m_LastClickX || y != m_LastClickY)
        m_LastPickIndex = -1;

    struct Hit
    {
        float distance;
        int index;
    };
    std::vector<Hit> hits;
    for (size_t i = 0; i < CObjectInformation::GetRegistry().size(); ++i)
    {
        CObjectInformation* info = CObjectInformation::GetRegistry()[i];
        if (!info->IsPickable())
            continue;
        float distance = 0;
        if (info->PickAtScreenPoint(static_cast<unsigned>(x), static_cast<unsigned>(y), &distance) &&
            distance > 0)
            hits.push_back(Hit{distance, static_cast<int>(i)});
    }
    // A click that hits nothing leaves the current selection as it is.
    if (hits.empty())
        return;
    // The stable sort keeps hits at equal distance in registry order, so repeated clicks step
    // through them in a fixed order.
    std::stable_sort(hits.begin(), hits.end(),
                     [](const Hit& a, const Hit& b) { return a.distance < b.distance; });

    // Stays at the nearest hit unless the last pick is found with another behind it. The search
    // goes by registry index because an object's place in hits can change as things move.
    size_t chosen = 0;
    for (size_t i = 0; i < hits.size(); ++i)
    {
        if (hits[i].index == m_LastPickIndex)
        {
            if (i + 1 < hits.size())
                chosen = i + 1;
            break;
        }
    }
    m_LastPickIndex = hits[chosen].index;
    CObjectInformation* info = CObjectInformation::GetRegistry()[hits[chosen].index];

    // Picking the selected object again deselects it. The click point is not stored here, so after
    // a deselection at a new point the next click there starts from the nearest hit.
    if (info == CObjectInformation::GetSelected())
    {
        SelectInformation(nullptr);
        return;
    }
    SelectInformation(info);
    m_LastClickX = x;
    m_LastClickY = y;
}

// Direct children that are geometry objects take the selected object's new state instead of being
// toggled one by one: hiding a visible parent leaves an already hidden child hidden.
void FontManager::SwitchSelectedVisibility()
{
    CObjectInformation* selected = CObjectInformation::GetSelected();
    if (!selected)
        return;
    const bool visible = !selected->IsVisible();
    selected->SetVisible(visible, false);
    Object* node = selected->GetInspectedObject();
    if (!node)
        return;
    for (Object* child : node->GetChildren())
    {
        CObjectInformation* info = CObjectInformation::Find(child);
        if (info && info->AsGeomObject())
            info->SetVisible(visible, true);
    }
}

void FontManager::DrawObjectPanel()
{
    CObjectInformation* info = CObjectInformation::GetSelected();
    if (!info)
        return;
    Object* node = info->GetInspectedObject();
    CDebugInfo* console = CDebugInfo::Instance();

    m_CachedText.Clear();
    console->PrintToConsole("Object: %s", info->GetName().c_str());
    const D3DXVECTOR3* position = info->GetWorldPosition();
    // An object that reports no world position is shown at the origin, and the camera distance is
    // then measured from there.
    const D3DXVECTOR3 where = position ? *position : D3DXVECTOR3(0, 0, 0);
    console->PrintToConsole("Position: %f, %f, %f", where.x, where.y, where.z);
    console->PrintToConsole("Animation time: %f", node ? node->GetMatrixAnimationTime() : 0.0f);
    if (m_pPanelCamera)
    {
        const D3DXVECTOR3 offset = where - *m_pPanelCamera->GetWorldPosition();
        console->PrintToConsole("Distance from camera: %f", D3DXVec3Length(&offset));
    }
    if (node && node->GetParent())
        console->PrintToConsole("Parent: %s", node->GetParentName().c_str());
    console->PrintToConsole("Visible: %s", info->IsVisible() ? "true" : "false");

    const unsigned meshCount = info->GetInformationMeshCount();
    for (unsigned i = 0; i < meshCount; ++i)
    {
        ObjectMeshInformation mesh;
        // A mesh that gives no information is skipped, but i still advances, so the printed number
        // stays the mesh's own index.
        if (!info->GetInformationMesh(i, mesh))
            continue;
        std::string line = FormatString("Mesh %u: [faces: %u   vertices: %u", i, mesh.faceCount, mesh.vertexCount);
        if (mesh.hasMaterial)
        {
            line += FormatString("   material: %s", mesh.materialName.c_str());
            line += "   maps: ";
            for (unsigned slot = 0; slot < 11; ++slot)
            {
                // Each map slot has one bit: a mask of 0x9 has bits 0 and 3 set and prints "DB".
                if (mesh.mapSlots & (1u << slot))
                    line += kMapSlotLetters[slot];
            }
            console->PrintToConsole("%s", line.c_str());
            line = FormatString("   effect: %s", mesh.effectName.c_str());
        }
        console->PrintToConsole("%s", line.c_str());
        console->PrintToConsole("   format: %s\n", DescribeVertexFormat(mesh).c_str());
        if (mesh.hasMaterial)
        {
            console->PrintToConsole("   material props: (D %s, A %s, S %s)", FormatColourRow(mesh.ambient).c_str(),
                                    FormatColourRow(mesh.diffuse).c_str(), FormatColourRow(mesh.specular).c_str());
            line = mesh.hasMetadata ? FormatString("   metadata: %s", mesh.metadata.c_str()) : std::string();
        }
        line += "]";
        console->PrintToConsole("%s", line.c_str());
    }
}
