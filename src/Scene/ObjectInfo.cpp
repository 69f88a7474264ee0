// Registration of inspectable objects and the panel's text helpers.
#include "Engine/ObjectInfo.h"

#include "Engine/FontManager.h"
#include "Engine/FormatString.h"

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
    FontManager::Instance()->AddObjectInformation(this);
    m_Pickable = true;
}

CObjectInformation::~CObjectInformation()
{
    FontManager::Instance()->RemoveObjectInformation(this);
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
