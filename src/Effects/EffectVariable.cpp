// Effect variables: the named, typed values that passes read when applied and
// that materials, the scene and the product write.
#include "Engine/Effects/Effect.h"
#include "Engine/Utils/Log.h"

#include <algorithm>
#include <cstring>

EffectVariable::EffectVariable(const char* name, const char* effectName)
    : m_Name(name ? name : ""), m_EffectName(effectName ? effectName : "")
{
    std::memset(&m_Matrix, 0, sizeof m_Matrix);
    m_Matrix._11 = m_Matrix._22 = m_Matrix._33 = m_Matrix._44 = 1.0f;
}

// --- typed setters --------------------------------------------------------------
// The first typed write fixes the kind; a later write of another kind is dropped
// without a word, so a material feeding every candidate variable blindly cannot
// turn a texture variable into a vector.

void EffectVariable::SetDWORD(uint32_t value)
{
    if (m_Kind != TVUndefined && m_Kind != TVDWORD)
        return;
    m_Kind = TVDWORD;
    m_Value = value;
}

void EffectVariable::SetVector(float x, float y, float z, float w)
{
    if (m_Kind != TVUndefined && m_Kind != TVVector)
        return;
    m_Kind = TVVector;
    m_Vector[0] = x;
    m_Vector[1] = y;
    m_Vector[2] = z;
    m_Vector[3] = w;
}

void EffectVariable::SetMatrix(const D3DMATRIX& matrix)
{
    if (m_Kind != TVUndefined && m_Kind != TVMatrix)
        return;
    m_Kind = TVMatrix;
    m_Matrix = matrix;
}

void EffectVariable::SetTexture(IDirect3DBaseTexture9* texture)
{
    if (m_Kind != TVUndefined && m_Kind != TVTexture)
        return;
    m_Kind = TVTexture;
    m_Texture = texture;
}

// --- arrays ------------------------------------------------------------------------
// Only the pointer is kept: a bone palette is re-pointed before every draw, and
// the rows past the capacity are never read, since the shader has no registers
// for them.

void EffectVariable::SetMatrixArray(const D3DMATRIX* matrices, uint32_t count)
{
    if (count > m_Capacity)
        LogPrintf(g_Log, "Error: constant float4x4 matrix array too big (%u > %u) [%s: %s]\n", count, m_Capacity,
                  m_EffectName.c_str(), m_Name.c_str());
    m_MatrixArray = matrices;
    m_Kind = TVMatrixArray;
    m_MatrixArrayCount = std::min(count, m_Capacity);
}

void EffectVariable::SetVectorArray(const float* rows, uint32_t count)
{
    if (count > m_Capacity)
        LogPrintf(g_Log, "Error: constant float4 vector array too big (%u > %u) [%s: %s]\n", count, m_Capacity,
                  m_EffectName.c_str(), m_Name.c_str());
    m_VectorArray = rows;
    m_Kind = TVVectorArray;
    m_VectorArrayCount = std::min(count, m_Capacity);
}

void EffectVariable::SetEffectName(const char* effectName)
{
    m_EffectName = effectName ? effectName : "";
}

EffectVariable& EffectVariable::operator=(const EffectVariable& other)
{
    if (this == &other)
        return *this;
    m_Value = other.m_Value;
    std::memcpy(m_Vector, other.m_Vector, sizeof m_Vector);
    m_Matrix = other.m_Matrix;
    m_Texture = other.m_Texture;
    m_Kind = other.m_Kind;
    m_Name = other.m_Name;
    m_EffectName = other.m_EffectName;
    m_MatrixArray = other.m_MatrixArray;
    m_MatrixArrayCount = other.m_MatrixArrayCount;
    m_VectorArray = other.m_VectorArray;
    m_VectorArrayCount = other.m_VectorArrayCount;
    m_Capacity = other.m_Capacity;
    return *this;
}

// --- value print ---------------------------------------------------------------------
// The caller ends the line (the technique's variable dump puts the name first).

void EffectVariable::Print() const
{
    switch (m_Kind)
    {
    case TVUndefined:
        LogPrintf(g_Log, "TVUndefined:?;");
        break;
    case TVDWORD:
        LogPrintf(g_Log, "TVDWORD:%i", static_cast<int>(m_Value));
        break;
    case TVVector:
        LogPrintf(g_Log, "TVVector:(%f, %f, %f, %f)", m_Vector[0], m_Vector[1], m_Vector[2], m_Vector[3]);
        break;
    case TVMatrix:
    {
        const D3DMATRIX& m = m_Matrix;
        LogPrintf(g_Log, "TVMatrix:(%f, %f, %f, %f\n", m._11, m._12, m._13, m._14);
        LogPrintf(g_Log, "          %f, %f, %f, %f\n", m._21, m._22, m._23, m._24);
        LogPrintf(g_Log, "          %f, %f, %f, %f\n", m._31, m._32, m._33, m._34);
        LogPrintf(g_Log, "          %f, %f, %f, %f)", m._41, m._42, m._43, m._44);
        break;
    }
    case TVTexture:
        LogPrintf(g_Log, "TVTexture:(-----)");
        break;
    case TVVectorArray:
        for (uint32_t i = 0; i < m_VectorArrayCount; ++i)
        {
            const float* row = m_VectorArray + 4 * i;
            LogPrintf(g_Log, "TVVectorArray[%i]:(%f, %f, %f, %f)", static_cast<int>(i), row[0], row[1], row[2], row[3]);
        }
        break;
    case TVMatrixArray:
        for (uint32_t i = 0; i < m_MatrixArrayCount; ++i)
        {
            const D3DMATRIX& m = m_MatrixArray[i];
            LogPrintf(g_Log, "TVMatrixArray[%i]:(%f, %f, %f, %f\n", static_cast<int>(i), m._11, m._12, m._13, m._14);
            LogPrintf(g_Log, "                  %f, %f, %f, %f\n", m._21, m._22, m._23, m._24);
            LogPrintf(g_Log, "                  %f, %f, %f, %f\n", m._31, m._32, m._33, m._34);
            LogPrintf(g_Log, "                  %f, %f, %f, %f)", m._41, m._42, m._43, m._44);
        }
        break;
    default:
        // A kind outside the enumeration means the object was overwritten.
        LOG_ERROR_HERE();
        break;
    }
}
