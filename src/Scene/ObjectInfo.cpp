// Registration of inspectable objects and the panel's text helpers.
#include "Engine/Scene/ObjectInfo.h"

#include "Engine/Utils/FormatString.h"

#include <algorithm>

namespace
{
// The inspectable objects in creation order, and the one selected of them.
struct TInspectorRegistry
{
    std::vector<CObjectInformation*> objects;
    CObjectInformation* selected = nullptr;
};

TInspectorRegistry& Inspector()
{
    static TInspectorRegistry registry;
    return registry;
}

std::vector<CObjectInformation*>& Registry()
{
    return Inspector().objects;
}

// The debug-display bits a selected object shows: axes, bounding box, name
// label, pinned label and mesh lines.
const unsigned kSelectedDebugBits = 0x3f;
} // namespace

CObjectInformation::CObjectInformation()
{
    Register();
}

CObjectInformation::CObjectInformation(const CObjectInformation&)
{
    Register();
}

void CObjectInformation::Register()
{
    Registry().push_back(this);
    m_Pickable = true;
}

CObjectInformation::~CObjectInformation()
{
    std::vector<CObjectInformation*>& registry = Registry();
    auto it = std::find(registry.begin(), registry.end(), this);
    if (it != registry.end())
        registry.erase(it);
    // An object on its way out cannot stay selected: the controlled camera and
    // the panel would read it after it is gone.
    if (Inspector().selected == this)
        Inspector().selected = nullptr;
}

const std::vector<CObjectInformation*>& CObjectInformation::GetRegistry()
{
    return Registry();
}

CObjectInformation* CObjectInformation::Find(const Object* object)
{
    if (!object)
        return nullptr;
    for (CObjectInformation* info : Registry())
    {
        if (info->GetInspectedObject() == object)
            return info;
    }
    return nullptr;
}

CObjectInformation* CObjectInformation::GetSelected()
{
    return Inspector().selected;
}

GeomObject* CObjectInformation::GetSelectedObject()
{
    CObjectInformation* selected = Inspector().selected;
    return selected ? selected->AsGeomObject() : nullptr;
}

void CObjectInformation::Select(CObjectInformation* info)
{
    CObjectInformation*& selected = Inspector().selected;
    if (selected)
        selected->SetDebugDisplay(selected->GetDebugDisplay() & ~kSelectedDebugBits);
    selected = info;
    if (selected)
        selected->SetDebugDisplay(selected->GetDebugDisplay() | kSelectedDebugBits);
}

void CObjectInformation::SelectObject(GeomObject* object)
{
    CObjectInformation* found = nullptr;
    if (object)
    {
        for (CObjectInformation* info : Registry())
        {
            if (info->AsGeomObject() == object)
            {
                found = info;
                break;
            }
        }
    }
    Select(found);
}

std::string DescribeVertexFormat(DWORD fvf, bool needsTangents, bool hasSkinStream)
{
    std::string text = "S: ";
    switch (fvf & 0x400E)
    {
    case 0x2: text += "POSITION "; break;
    case 0x4: text += "POSITION_RHW "; break;
    case 0x6: text += "POSITION_B1 "; break;
    case 0x8: text += "POSITION_B2 "; break;
    case 0xA: text += "POSITION_B3 "; break;
    case 0xC: text += "POSITION_B4 "; break;
    case 0xE: text += "POSITION_B5 "; break;
    case 0x4002: text += "POSITION_W "; break;
    default: break;
    }
    if (fvf & D3DFVF_NORMAL)
        text += "NORMAL ";
    if (fvf & D3DFVF_DIFFUSE)
        text += "COLOR0 ";
    if (fvf & D3DFVF_SPECULAR)
        text += "COLOR1 ";

    // The count field goes up to 15, but a format word has format bits for
    // eight sets only: larger counts stop at eight.
    unsigned sets = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    if (sets > 8)
        sets = 8;
    for (unsigned i = 0; i < sets; ++i)
    {
        static const char* const kFormats[4] = {"TEXCOORD%i(2) ", "TEXCOORD%i(3) ", "TEXCOORD%i(4) ",
                                                "TEXCOORD%i(1) "};
        text += FormatString(kFormats[(fvf >> (16 + 2 * i)) & 3], static_cast<int>(i));
    }
    if (needsTangents)
        text += " S: TANGENT BINORMAL ";
    if (hasSkinStream)
        text += " S: TEXCOORD0(3) BLENDINDICES ";
    return text;
}

std::string FormatColourRow(float r, float g, float b, float a)
{
    return FormatString("%.2f %.2f %.2f %.2f", r, g, b, a);
}
