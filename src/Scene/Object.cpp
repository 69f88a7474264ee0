// The scene node: construction from pack records, hierarchy, transform
// update with key-frame animation and billboards, modifiers.
#include "Engine/Scene/Object.h"

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <new>

#include "Engine/Scene/Camera.h"
#include "Engine/Scene/ObjectUserData.h"
#include "Engine/Utils/Globals.h"
#include "Engine/Utils/Log.h"
#include "Engine/Utils/MathUtil.h"
#include "Engine/Scene/SceneConvert.h"
#include "Storage/Scene.pb.h"

namespace
{
const float kFramePeriod = 1.0f / 30.0f; // 0.033333335
const float kFrameGrid = 33.333332f;     // ms, the 30 frames-per-second grid
// Entries of a tick table at most: over nine hours of animation on the 30
// frames-per-second grid, 4 MiB of table.
const double kMaxTickTable = 1 << 20;

D3DXMATRIX Identity()
{
    // The default constructor of D3DXMATRIX sets no elements, so they must be filled before the
    // matrix is used.
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    return m;
}

// Nearest integer, halves away from zero.
double Rnd(double v)
{
    return std::round(v);
}

// Normalises in place; false for a vector too short to have a direction.
bool NormalizeChecked(D3DXVECTOR3& v)
{
    const float length = D3DXVec3Length(&v);
    // The vector is left unchanged here, and dividing by a length near zero is avoided.
    if (length < kFloatEpsilon)
        return false;
    v /= length;
    return true;
}

// With row vectors, the rows are the directions to which the local x, y and z axes are turned. The
// fourth row leaves the position alone.
D3DXMATRIX RowsMatrix(const D3DXVECTOR3& x, const D3DXVECTOR3& y, const D3DXVECTOR3& z)
{
    return D3DXMATRIX(x.x, x.y, x.z, 0, y.x, y.y, y.z, 0, z.x, z.y, z.z, 0, 0, 0, 0, 1);
}
} // namespace

// --- Construction --------------------------------------------------------

Object::Object(const std::string& name)
    : m_AnimClock(1.0f, GetGlobalTimer()->GetTime(), GetGlobalTimer()), m_Name(name),
      m_KeyFrames(std::make_shared<std::vector<D3DXMATRIX>>()), m_KeyFrameTimes(std::make_shared<std::vector<float>>())
{
    D3DXMatrixIdentity(&m_Local);
    D3DXMatrixIdentity(&m_World);
    D3DXMatrixIdentity(&m_BlendStart);
}

// The copy shares the key frames and their times with the source until MakeAnimationDataUnique is
// called; user data is duplicated. Children and active modifiers are not taken over, but pending
// modifiers are.
Object::Object(const Object& source, const std::string& name)
    : m_Local(source.m_Local), m_World(source.m_World), m_BlendStart(source.m_BlendStart), m_Playing(source.m_Playing),
      m_Cycles(source.m_Cycles), m_Duration(source.m_Duration), m_Start(source.m_Start),
      m_ResetOnEnd(source.m_ResetOnEnd), m_LastClockReading(source.m_LastClockReading), m_AnimClock(source.m_AnimClock),
      m_StartWithParent(source.m_StartWithParent), m_Blending(source.m_Blending), m_BlendTime(source.m_BlendTime),
      m_Static(source.m_Static), m_Name(name), m_PendingModifiers(source.m_PendingModifiers),
      m_pParent(source.m_pParent), m_ParentName(source.m_ParentName), m_AnimStartMs(source.m_AnimStartMs),
      m_AnimEndMs(source.m_AnimEndMs), m_KeyFrames(source.m_KeyFrames), m_KeyFrameTimes(source.m_KeyFrameTimes),
      m_TickPeriod(source.m_TickPeriod), m_TickTable(source.m_TickTable), m_HasChildren(false),
      m_Billboard(source.m_Billboard), m_BillboardAroundZ(source.m_BillboardAroundZ),
      m_BillboardAlongView(source.m_BillboardAlongView), m_FramePeriod(source.m_FramePeriod),
      m_LastEventTime(source.m_LastEventTime), m_Events(source.m_Events), m_Reversed(source.m_Reversed),
      m_ShowDebugInfo(source.m_ShowDebugInfo),
      m_UserData(source.m_UserData ? std::make_unique<ObjectUserData>(*source.m_UserData) : nullptr)
{
    // m_pParent is already copied, so AddChild first looks for this node in the parent's list,
    // finds nothing to remove, and then appends it.
    if (m_pParent)
        m_pParent->AddChild(this);
}

Object::Object(const ScenePack::ObjectProperties& record) : Object(record.name())
{
    m_ParentName = record.parentname();
    m_FramePeriod = kFramePeriod;
    m_BillboardAroundZ = true;
    // The name prefix alone decides this; a name shorter than three characters simply does not
    // match.
    if (m_Name.compare(0, 3, "bb3") == 0)
    {
        m_Billboard = true;
        m_BillboardAlongView = true;
    }
    m_AnimStartMs = record.animtimestart();
    m_AnimEndMs = record.animtimeend();

    // The walk counts records with a 16-bit counter.
    const int n = std::min(record.matrixframe_size(), 65535);
    if (n > 0)
    {
        // Frame 0 sits at time 0 and also supplies the starting local matrix. The later frames are
        // filled in further down.
        m_KeyFrames->assign(n, Identity());
        m_KeyFrameTimes->assign(n, 0.0f);
        CopyMatrixValues((*m_KeyFrames)[0], record.matrixframe(0).matrix());
        m_Local = (*m_KeyFrames)[0];
    }
    m_TickTable.assign(1, 0);

    if (n >= 2)
    {
        // Differences in 64 bits: two 32-bit times may lie further apart than
        // a 32-bit difference holds.
        auto gap = [&record](int i) {
            return static_cast<int64_t>(record.matrixframe(i).time()) - record.matrixframe(i - 1).time();
        };
        // The smallest gap between neighbouring records decides the grid, and a gap of 0 or less
        // shows that the times do not ascend.
        int64_t smallest = gap(1);
        for (int i = 2; i < n; ++i)
            smallest = std::min(smallest, gap(i));
        // A tick table holds one entry per grid step of the whole animation:
        // times far apart against the smallest step would make it huge.
        double tableSize = 1;
        if (smallest > 0)
        {
            // Gaps of 32 to 34 ms count as the 30 frames-per-second grid, whose step whole
            // milliseconds cannot express. Gaps of 33, 33 and 67 are then 1, 1 and 2 steps, which
            // makes a table of 5 entries.
            const double grid = std::abs(smallest - 33) <= 1 ? kFrameGrid : static_cast<double>(smallest);
            for (int i = 1; i < n; ++i)
                tableSize += Rnd(static_cast<float>(gap(i)) / static_cast<float>(grid));
        }
        const bool tooFarApart = tableSize > kMaxTickTable;

        if (smallest <= 0 || tooFarApart)
        {
            // Times that do not ascend, or too far apart for a tick grid: keep
            // the record times (made non-decreasing) and let the evaluation
            // search them.
            if (tooFarApart)
                LogPrintf(g_Log, "Warning: object \"%s\" has key frame times too far apart for a tick table\n",
                          m_Name.c_str());
            else
                LogPrintf(g_Log, "Warning: object \"%s\" has key frame times that do not ascend\n", m_Name.c_str());
            // Running maximum that keeps the times from falling: records at 0, 100 and 50 ms
            // become 0, 0.1 and 0.1 s.
            float last = 0;
            for (int i = 1; i < n; ++i)
            {
                (*m_KeyFrames)[i] = (*m_KeyFrames)[i - 1];
                // A record without a matrix repeats the frame before it, copied just above.
                if (record.matrixframe(i).has_matrix())
                    CopyMatrixValues((*m_KeyFrames)[i], record.matrixframe(i).matrix());
                const float t = static_cast<float>(
                    static_cast<int64_t>(record.matrixframe(i).time()) - record.matrixframe(0).time()) * 0.001f;
                last = std::max(last, t);
                (*m_KeyFrameTimes)[i] = last;
            }
            // A period of 0 makes EvaluateMatrixAnimation search the times and not use the table.
            m_TickPeriod = 0;
        }
        else
        {
            const float grid = std::abs(smallest - 33) <= 1 ? kFrameGrid : static_cast<float>(smallest);
            // One entry for frame 0, then one for each grid step, so ticks - 1 is the number of
            // steps.
            int ticks = 1;
            for (int i = 1; i < n; ++i)
            {
                const float diff = static_cast<float>(gap(i));
                ticks = static_cast<int>(Rnd(diff / grid) + ticks);
            }
            m_TickTable.resize(ticks, 0);
            // Length of a tick in milliseconds. Apart from the 33 ms case it comes from the end
            // time: an end of 400 ms over 5 ticks gives 100. A single tick has no step to divide
            // by.
            float period;
            if (smallest == 33)
                period = grid;
            else if (ticks >= 2)
                period = static_cast<float>(static_cast<unsigned>(m_AnimEndMs)) / static_cast<float>(ticks - 1);
            else
                period = 0;
            m_TickPeriod = period;

            // q is the next table entry and s the time in milliseconds that belongs to it. Both
            // advance together, so the frame times below come from the grid and agree with the
            // table.
            size_t q = 1;
            float s = period;
            for (int i = 1; i < n; ++i)
            {
                const float diff = static_cast<float>(gap(i));
                const int stepTicks = static_cast<int>(Rnd(diff / grid));
                // Ticks between two key frames point to the earlier one. Gaps of 33, 33 and 67 ms
                // fill the table with 0, 1, 2, 2, 3 and give times of 0, 0.033, 0.067 and 0.133 s.
                for (int k = 0; k < stepTicks - 1; ++k)
                {
                    if (q < m_TickTable.size())
                        m_TickTable[q] = i - 1;
                    ++q;
                    s += period;
                }
                if (q < m_TickTable.size())
                    m_TickTable[q] = i;
                (*m_KeyFrames)[i] = (*m_KeyFrames)[i - 1];
                // As above, a record without a matrix repeats the previous frame.
                if (record.matrixframe(i).has_matrix())
                    CopyMatrixValues((*m_KeyFrames)[i], record.matrixframe(i).matrix());
                (*m_KeyFrameTimes)[i] = static_cast<float>(static_cast<int>(Rnd(s)) * 0.001);
                s += period;
                ++q;
            }
        }
    }

    if (record.has_metadata())
    {
        // Bad user data must not stop the object from loading: log and keep null.
        nlohmann::json parsed = nlohmann::json::parse(record.metadata(), nullptr, false);
        // With exceptions turned off in the parse call, a syntax error comes back as a discarded
        // value.
        if (parsed.is_discarded())
            LogPrintf(g_Log, "Error: user data of object \"%s\" is not valid JSON, ignored\n", m_Name.c_str());
        else
            GetUserData() = std::move(parsed);
    }
}

Object::~Object() = default;

// Creates the user data on first access. The const version creates nothing and returns one shared
// empty object in its place.
ObjectUserData& Object::GetUserData()
{
    if (!m_UserData)
        m_UserData = std::make_unique<ObjectUserData>();
    return *m_UserData;
}

const ObjectUserData& Object::GetUserData() const
{
    static const ObjectUserData s_None;
    return m_UserData ? *m_UserData : s_None;
}

void* Object::operator new(size_t size)
{
    // Aligned to 16 bytes. Memory from _aligned_malloc must go back through _aligned_free, which
    // is why the matching operator delete exists.
    void* p = _aligned_malloc(size, 16);
    if (!p)
        throw std::bad_alloc();
    return p;
}

void Object::operator delete(void* p)
{
    _aligned_free(p);
}

// --- Hierarchy -----------------------------------------------------------

void Object::AddChild(Object* child)
{
    if (!child)
        return;
    // Detached from its old parent first, so that the child does not stand in two lists.
    if (child->m_pParent)
        child->m_pParent->RemoveChild(child);
    // Has to follow the removal: if the child was already this node's only one, RemoveChild has
    // just cleared the flag.
    m_HasChildren = true;
    child->m_pParent = this;
    child->m_ParentName = m_Name;
    // The list holds plain pointers and the defaulted destructor deletes no children, so ownership
    // stays elsewhere.
    m_Children.push_back(child);
}

// Changes the list and the flag; the child's own m_pParent stays, and AddChild overwrites it right
// after its call. A child not in the list is ignored.
void Object::RemoveChild(Object* child)
{
    auto it = std::find(m_Children.begin(), m_Children.end(), child);
    if (it != m_Children.end())
        m_Children.erase(it);
    m_HasChildren = !m_Children.empty();
}

// Visits all direct children first, then descends into one after another. The callable must not
// add or remove children of the nodes being walked, as that would upset the running loops.
void Object::ForEachDescendant(const std::function<void(Object*)>& callable)
{
    for (Object* child : m_Children)
        callable(child);
    for (Object* child : m_Children)
        child->ForEachDescendant(callable);
}

void Object::PrintHierarchy(const std::string& prefix)
{
    LogPrintf(g_Log, "%s%s\n", prefix.c_str(), m_Name.c_str());
    for (Object* child : m_Children)
        child->PrintHierarchy(prefix + "\t");
}

// --- Transforms ----------------------------------------------------------

const D3DXVECTOR3* Object::GetWorldPosition()
{
    // _41, _42 and _43 lie side by side and are read as a vector. The pointer leads into m_World,
    // so what it shows changes with the next transform update.
    return reinterpret_cast<const D3DXVECTOR3*>(&m_World._41);
}

const D3DXVECTOR3* Object::GetLocalPosition()
{
    return reinterpret_cast<const D3DXVECTOR3*>(&m_Local._41);
}

// Goes down the whole subtree, because the children's world matrices are built from this one.
void Object::SetDynamic()
{
    m_Static = false;
    for (Object* child : m_Children)
        child->SetDynamic();
}

bool Object::SetShowDebugInfo(bool show)
{
    m_ShowDebugInfo = show;
    return true;
}

void Object::SetLocalPosition(float x, float y, float z)
{
    m_Local._41 = x;
    m_Local._42 = y;
    m_Local._43 = z;
    m_Static = false;
}

void Object::SetLocalMatrix(const D3DXMATRIX& m)
{
    m_Local = m;
    if (m_Static)
        SetDynamic();
}

void Object::DumpMatrix(CLog& log, const D3DXMATRIX& m)
{
    for (int r = 0; r < 4; ++r)
        LogPrintf(log, "%f %f %f %f\n", m(r, 0), m(r, 1), m(r, 2), m(r, 3));
}

// The animation writes m_Local, the product with the parent gives m_World, and the billboard then
// turns m_World alone, so its turn does not build up in m_Local. A static node keeps its last
// world matrix.
void Object::UpdateTransform(const D3DXMATRIX& parentWorld)
{
    if (m_Static)
        return;
    EvaluateMatrixAnimation();
    D3DXMatrixMultiply(&m_World, &m_Local, &parentWorld);
    if (m_Billboard && GetBillboardCamera())
        ApplyBillboard();
}

void Object::ApplyBillboard()
{
    Camera* camera = GetBillboardCamera();
    D3DXMATRIX inverseWorld;
    // A world matrix that cannot be inverted, for example one with a scale of 0, stays unturned.
    if (!D3DXMatrixInverse(&inverseWorld, nullptr, &m_World))
        return;
    const D3DXVECTOR3 cameraPosition = *camera->GetWorldPosition();
    const D3DXVECTOR3 zAxis(0, 0, 1);

    if (m_BillboardAlongView)
    {
        const D3DXMATRIX& view = *camera->GetViewMatrix();
        const float d = D3DXVec3Length(&cameraPosition);
        // The second column of a D3D view matrix is the camera's y axis in world space.
        // Transforming both ends of a line along it gives that direction in the node's space; its
        // length drops out when f is normalised.
        const D3DXVECTOR3 q = cameraPosition + d * D3DXVECTOR3(view._12, view._22, view._32);
        D3DXVECTOR3 p1, q1;
        D3DXVec3TransformCoord(&p1, &cameraPosition, &inverseWorld);
        D3DXVec3TransformCoord(&q1, &q, &inverseWorld);
        D3DXVECTOR3 f = q1 - p1;
        if (!NormalizeChecked(f))
            return;
        // Turns about the local z axis only. x is the flat part of f rotated by a quarter turn and
        // y is x rotated once more, so f = (0, 1, 0) gives x = (-1, 0, 0) and y = (0, -1, 0).
        D3DXVECTOR3 x(-f.y, f.x, 0);
        if (!NormalizeChecked(x))
            return;
        D3DXVECTOR3 y(-x.y, x.x, 0);
        NormalizeChecked(y);
        const D3DXMATRIX r = RowsMatrix(x, y, zAxis);
        // Multiplied in front, the turn takes place in the node's own space and keeps its
        // position.
        m_World = r * m_World;
    }
    else if (m_BillboardAroundZ)
    {
        // The fourth row holds the camera position in the node's space. The local y axis is turned
        // towards it about z: a camera at (0, 5, 2) gives y = (0, 1, 0) and no turn. One exactly
        // on the z axis gives no direction.
        const D3DXMATRIX m = camera->GetWorldMatrix() * inverseWorld;
        D3DXVECTOR3 y(m._41, m._42, 0);
        if (!NormalizeChecked(y))
            return;
        const D3DXVECTOR3 x(y.y, -y.x, 0);
        const D3DXMATRIX r = RowsMatrix(x, y, zAxis);
        m_World = r * m_World;
    }
    else
    {
        // Turns the node freely so that its y axis points at the camera. If the camera sits on the
        // node, or the look direction runs along the up vector, there is no usable axis and the
        // matrix stays.
        D3DXVECTOR3 look = cameraPosition - *reinterpret_cast<const D3DXVECTOR3*>(&m_World._41);
        if (!NormalizeChecked(look))
            return;
        const D3DXVECTOR3 up = camera->GetUpVector();
        D3DXVECTOR3 x;
        D3DXVec3Cross(&x, &look, &up);
        if (!NormalizeChecked(x))
            return;
        D3DXVECTOR3 z;
        D3DXVec3Cross(&z, &x, &look);
        NormalizeChecked(z);
        const D3DXMATRIX r = RowsMatrix(x, look, z);
        D3DXMATRIX translation, scale, rotation;
        // The old rotation is dropped and replaced by r, while scale and position are kept.
        DecomposeMatrix(m_World, translation, scale, rotation);
        m_World = r * scale * translation;
    }
}

void Object::Update()
{
    if (m_ShowDebugInfo)
        DrawDebugInfo();
    // The node's own transform is already done here, so modifiers work on the final m_World, and
    // the children below are built on whatever they leave.
    for (ObjectModifier* modifier : m_Modifiers)
        modifier->Apply(*this);
    // Merged after the loop: a new modifier first runs in the next Update, and the list being
    // walked does not change here.
    if (!m_PendingModifiers.empty())
    {
        m_Modifiers.insert(m_Modifiers.end(), m_PendingModifiers.begin(), m_PendingModifiers.end());
        m_PendingModifiers.clear();
    }
    if (m_HasChildren)
    {
        // Walked by index with the size read anew each time, so a child appended during the loop
        // is reached as well.
        for (size_t i = 0; i < m_Children.size(); ++i)
        {
            Object* child = m_Children[i];
            // The order matters: the child's world matrix must be finished before its Update runs
            // modifiers and passes the matrix on to its own children.
            child->UpdateAnimation();
            child->UpdateTransform(m_World);
            child->Update();
        }
    }
}

// --- Matrix animation ----------------------------------------------------

void Object::FireEvents(float a)
{
    const float last = m_LastEventTime;
    for (const AnimationEvent& event : m_Events)
    {
        const float e = event.time;
        // Events outside the section being played stay silent.
        if (e < m_Start || e > m_Start + m_Duration)
            continue;
        bool fire = e == a;
        // Forwards, the events after the last time and up to a fire. A smaller a means that the
        // pass has started over: going from 0.9 to 0.1 fires events at 0.95 and 0.05, but not one
        // at 0.5.
        if (!fire && a > last)
            fire = last < e && e <= a;
        else if (!fire && a < last)
            fire = e > last || e <= a;
        if (fire && event.callback)
            event.callback(event.userValue, *this, a);
    }
    m_LastEventTime = a;
}

void Object::EvaluateMatrixAnimation()
{
    if (!m_Playing)
        return;
    const std::vector<D3DXMATRIX>& frames = *m_KeyFrames;
    const std::vector<float>& times = *m_KeyFrameTimes;

    float t = static_cast<float>(m_AnimClock.GetTime());
    // An unchanged clock means the same pose, so the work is skipped and no event fires twice.
    if (std::fabs(t - m_LastClockReading) <= 0.00001f)
        return;
    m_LastClockReading = t;

    // The blend is over: the clock is set back by the blend time so that the pass starts from its
    // beginning. A blend of 0.5 s noticed at 0.52 s continues at 0.02 s.
    if (m_Blending && t > m_BlendTime)
    {
        m_AnimClock.SetTime(t - m_BlendTime);
        m_Blending = false;
        m_BlendTime = 0;
        D3DXMatrixIdentity(&m_BlendStart);
        t = static_cast<float>(m_AnimClock.GetTime());
        m_LastClockReading = t;
    }

    float h;
    if (m_Blending)
    {
        // The section's start is held as the blend's destination until the blend ends.
        h = 0;
    }
    else if (m_Duration <= 0)
    {
        // A pass without length has nothing to play.
        h = 0;
        if (m_Cycles != -1)
            m_Playing = false;
    }
    else
    {
        h = std::fmod(t, m_Duration);
        // fmod keeps the sign of t, so a clock running backwards needs this shift: -0.25 in a pass
        // of 1 s becomes 0.75.
        if (h < 0)
            h += m_Duration;
        // The quotient counts finished passes: 2 cycles of 1.5 s stop at t = 3. The pose then
        // lands exactly on the end or the start of the section; -1 cycles play on without end.
        if (m_Cycles != -1 && std::floor(t / m_Duration) >= m_Cycles)
        {
            m_Playing = false;
            h = m_ResetOnEnd ? 0.0f : m_Duration;
        }
    }
    const float a = m_Start + h;
    FireEvents(a);

    // The frames may have been cleared while playing (they are shared).
    if (frames.empty())
        return;
    const size_t lastFrame = frames.size() - 1;
    if (a >= static_cast<float>(static_cast<unsigned>(m_AnimEndMs)) * 0.001f)
    {
        m_Local = frames[lastFrame];
        return;
    }

    // The key frame at or before a: one table lookup; past the table, or
    // without a usable tick period, the last frame or a search of the times.
    size_t u = lastFrame;
    if (m_TickPeriod > 0 && !m_TickTable.empty())
    {
        // With a period of 33.333 ms and the table 0, 1, 2, 2, 3, a time of 0.1 s falls on tick 3
        // and so on key frame 2.
        const double tick = std::floor(static_cast<double>(a) * 1000.0 / m_TickPeriod);
        if (tick >= 0 && tick < static_cast<double>(m_TickTable.size()))
            u = static_cast<size_t>(std::max(m_TickTable[static_cast<size_t>(tick)], 0));
    }
    else
    {
        u = 0;
        // The last frame whose time is not after a wins, so of several frames with equal times the
        // latest is taken.
        for (size_t i = 1; i < frames.size() && i < times.size(); ++i)
            if (times[i] <= a)
                u = i;
    }
    // Without a following frame there is nothing to interpolate towards.
    if (u >= lastFrame || u + 1 >= times.size())
    {
        m_Local = frames[std::min(u, lastFrame)];
        return;
    }

    if (m_Blending)
    {
        double f = m_BlendTime > 0 ? static_cast<double>(t) / m_BlendTime : 1.0;
        f = std::min(std::max(f, 0.0), 1.0);
        // Moves from the pose saved at the start of the blend to the frame after u, in proportion
        // to the blend time passed.
        BlendMatrices(frames[u + 1], m_BlendStart, static_cast<float>(f), m_Local);
    }
    else
    {
        // Between frames at 0.067 and 0.133 s, a time of 0.1 s gives a weight of 0.5. Frames at
        // the same time would divide by zero, so the later one is taken whole.
        const float span = times[u + 1] - times[u];
        const float g = span > 0 ? (a - times[u]) / span : 1.0f;
        BlendMatrices(frames[u + 1], frames[u], g, m_Local);
    }
}

void Object::StartMatrixAnimation(unsigned fromMs, unsigned toMs, float offsetMs, float speed, int cycles,
                                  bool recursive, bool resetOnEnd)
{
    // A node with fewer than two frames, or an empty section, keeps its state, but the call is
    // still passed on to the children.
    if (GetMatrixFrameCount() >= 2 && fromMs != toMs)
    {
        m_Cycles = cycles;
        m_Start = fromMs * 0.001f;
        if (fromMs < toMs)
            m_Duration = (toMs - fromMs) * 0.001f;
        else
            m_Duration = (m_KeyFrameTimes->empty() ? 0.0f : m_KeyFrameTimes->back()) - (fromMs - toMs) * 0.001f;
        m_AnimClock.SetSpeed(speed);
        m_Playing = true;
        m_AnimClock.SetTime(offsetMs * 0.001f);
        m_ResetOnEnd = resetOnEnd;
        // Otherwise the first event check would compare with a time left over from the previous
        // playback and might take it for a restart.
        m_LastEventTime = m_Start;
        m_Blending = false;
        m_BlendTime = 0;
    }
    if (recursive)
    {
        // A child whose flag is off is passed over together with everything below it.
        for (Object* child : m_Children)
            if (child->m_StartWithParent)
                child->StartMatrixAnimation(fromMs, toMs, offsetMs, speed, cycles, recursive, resetOnEnd);
    }
    // UpdateTransform returns early for static nodes, so the animation would not be evaluated.
    if (m_Static)
        SetDynamic();
}

void Object::StartMatrixAnimationBlended(float offsetMs, unsigned fromMs, unsigned toMs, float speed, float blendTime,
                                         int cycles, bool recursive, bool resetOnEnd)
{
    // A blend shorter than 5 ms is treated as a plain start.
    if (blendTime < 0.005f)
    {
        StartMatrixAnimation(fromMs, toMs, offsetMs, speed, cycles, recursive, resetOnEnd);
        return;
    }
    if (GetMatrixFrameCount() >= 2 && fromMs != toMs)
    {
        // Called without recursion, as the children get their own blended start below. The blend
        // fields must be set afterwards, because this call clears them; m_Local still holds the
        // old pose to blend from.
        StartMatrixAnimation(fromMs, toMs, offsetMs, speed, cycles, false, resetOnEnd);
        m_BlendStart = m_Local;
        m_Blending = true;
        m_BlendTime = blendTime;
    }
    if (recursive)
    {
        for (Object* child : m_Children)
            if (child->m_StartWithParent)
                child->StartMatrixAnimationBlended(offsetMs, fromMs, toMs, speed, blendTime, cycles, recursive,
                                                   resetOnEnd);
    }
    if (m_Static)
        SetDynamic();
}

void Object::StopMatrixAnimation(bool recursive, bool resetToFirstFrame)
{
    if (GetMatrixFrameCount() >= 2)
    {
        if (resetToFirstFrame)
        {
            // Takes effect in the world matrix with the next transform update, which a static node
            // would skip.
            m_Local = m_KeyFrames->front();
            if (m_Static)
                SetDynamic();
        }
        m_Playing = false;
    }
    // Reaches all children, whether or not they start together with their parent.
    if (recursive)
        for (Object* child : m_Children)
            child->StopMatrixAnimation(recursive, resetToFirstFrame);
}

void Object::SetAnimationSpeed(float speed)
{
    m_AnimClock.SetSpeed(speed);
    // Covers the whole subtree, including nodes that do not start with their parent.
    ForEachDescendant([speed](Object* o) { o->m_AnimClock.SetSpeed(speed); });
}

float Object::GetAnimationSpeed()
{
    return static_cast<float>(m_AnimClock.GetSpeed());
}

bool Object::IsMatrixAnimationPlaying(bool recursive)
{
    if (m_Playing || !recursive)
        return m_Playing;
    for (Object* child : m_Children)
        if (child->IsMatrixAnimationPlaying(true))
            return true;
    return false;
}

float Object::GetMatrixAnimationTime()
{
    if (!m_Playing || m_Duration <= 0)
        return 0;
    // In milliseconds on the key frames' time scale: a start of 2 s, a pass of 1.5 s and a clock
    // at 4 s give (1 + 2) * 1000 = 3000.
    return (std::fmod(static_cast<float>(m_AnimClock.GetTime()), m_Duration) + m_Start) * 1000.0f;
}

float Object::GetMatrixAnimationProgress()
{
    if (!m_Playing || m_Duration <= 0)
        return 0;
    const float p = std::fmod(static_cast<float>(m_AnimClock.GetTime()), m_Duration) / m_Duration;
    return std::min(std::max(p, 0.0f), 1.0f);
}

const MatrixFrameRecord* Object::GetFirstMatrixFrame()
{
    // One record for all objects, overwritten by the next call, so copy it if it is to be kept. An
    // object without frames gets time 0 and the identity.
    static MatrixFrameRecord s_Record;
    s_Record.time = m_KeyFrameTimes->empty() ? 0.0f : m_KeyFrameTimes->front();
    if (m_KeyFrames->empty())
    {
        s_Record.time = 0;
        D3DXMatrixIdentity(&s_Record.matrix);
    }
    else
    {
        s_Record.matrix = m_KeyFrames->front();
    }
    return &s_Record;
}

void Object::SetStartAnimationFromParent(bool flag, bool recursive)
{
    m_StartWithParent = flag;
    if (recursive)
        ForEachDescendant([flag](Object* o) { o->m_StartWithParent = flag; });
}

// Appends to vectors that copies of this object may share. The search in the evaluation expects
// ascending times.
void Object::AddMatrixFrame(unsigned timeMs, const D3DXMATRIX& m)
{
    m_KeyFrames->push_back(m);
    m_KeyFrameTimes->push_back(timeMs * 0.001f);
}

// Also empties the frames of objects sharing them; their evaluation then leaves m_Local as it is.
void Object::ClearMatrixFrames()
{
    m_KeyFrames->clear();
    m_Reversed = false;
}

void Object::SetMatrixAnimationReversed(bool reversed)
{
    // Does nothing if the direction is already right. Otherwise it flips the shared data, so call
    // MakeAnimationDataUnique first if copies are to keep their direction.
    if (reversed != m_Reversed)
    {
        std::reverse(m_KeyFrames->begin(), m_KeyFrames->end());
        if (!m_KeyFrameTimes->empty())
        {
            // Read before the reversal, which moves another time to the back. Mirroring keeps the
            // order ascending: 0, 0.1 and 0.4 become 0, 0.3 and 0.4.
            const float total = m_KeyFrameTimes->back();
            std::reverse(m_KeyFrameTimes->begin(), m_KeyFrameTimes->end());
            for (float& t : *m_KeyFrameTimes)
                t = total - t;
        }
    }
    m_Reversed = reversed;
}

void Object::MakeAnimationDataUnique()
{
    // From here on, changes to the frames no longer reach the objects that shared them.
    m_KeyFrames = std::make_shared<std::vector<D3DXMATRIX>>(*m_KeyFrames);
    m_KeyFrameTimes = std::make_shared<std::vector<float>>(*m_KeyFrameTimes);
}

// The time is in seconds on the key frames' scale, as FireEvents compares it with the start of the
// section plus the time within the pass.
void Object::AddMatrixAnimationEvent(float time, const AnimationEventCallback& callback, int userValue)
{
    m_Events.push_back(AnimationEvent{time, callback, userValue});
}

// --- Modifiers -----------------------------------------------------------

void Object::RemoveModifier(ObjectModifier* modifier)
{
    // Searches the active list alone; a modifier that is still pending stays pending. The modifier
    // itself is not deleted.
    auto it = std::find(m_Modifiers.begin(), m_Modifiers.end(), modifier);
    if (it != m_Modifiers.end())
        m_Modifiers.erase(it);
}

ObjectModifier* Object::GetModifier(int index) const
{
    if (index < 0 || index >= static_cast<int>(m_Modifiers.size()))
        return nullptr;
    return m_Modifiers[index];
}

// The index counts modifiers of the same name from 0, so index 1 finds the second one. Pending
// modifiers are not considered.
ObjectModifier* Object::FindModifier(const std::string& name, int index) const
{
    int found = 0;
    for (ObjectModifier* modifier : m_Modifiers)
    {
        if (modifier->GetName() == name)
        {
            if (found == index)
                return modifier;
            ++found;
        }
    }
    return nullptr;
}

// --- Geometry ------------------------------------------------------------

float Object::GetDistanceTo(float x, float y, float z)
{
    const D3DXVECTOR3 d = *GetWorldPosition() - D3DXVECTOR3(x, y, z);
    const float squared = D3DXVec3LengthSq(&d);
    // A distance of zero is answered directly and not passed to FastSqrt.
    return squared == 0 ? 0.0f : FastSqrt(squared);
}

float Object::GetLocalDistanceTo(float x, float y, float z)
{
    const D3DXVECTOR3 d = *GetLocalPosition() - D3DXVECTOR3(x, y, z);
    const float squared = D3DXVec3LengthSq(&d);
    return squared == 0 ? 0.0f : FastSqrt(squared);
}

// A t of 0 gives b and a t of 1 gives a, so the destination comes first. All 16 elements are
// blended singly, so a rotation shrinks on the way: halfway through a quarter turn the axes
// measure about 0.707.
void Object::BlendMatrices(const D3DXMATRIX& a, const D3DXMATRIX& b, float t, D3DXMATRIX& out)
{
    const float* pa = a;
    const float* pb = b;
    float* po = out;
    for (int i = 0; i < 16; ++i)
        po[i] = pb[i] * (1.0f - t) + pa[i] * t;
}

void Object::DecomposeMatrix(const D3DXMATRIX& m, D3DXMATRIX& translation, D3DXMATRIX& scale, D3DXMATRIX& rotation)
{
    float length[3];
    // The lengths are those of the columns, so the upper part of m equals rotation * scale, the
    // order in which ApplyBillboard puts the pieces together again.
    for (int c = 0; c < 3; ++c)
        length[c] = std::sqrt(m(0, c) * m(0, c) + m(1, c) * m(1, c) + m(2, c) * m(2, c));
    D3DXMatrixScaling(&scale, length[0], length[1], length[2]);
    D3DXMatrixIdentity(&rotation);
    // A column of length 0 becomes zeros, with no division. Lengths are not negative, so any
    // mirroring in m stays in the rotation.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            rotation(r, c) = length[c] > 0 ? m(r, c) / length[c] : 0.0f;
    D3DXMatrixTranslation(&translation, m._41, m._42, m._43);
    translation._44 = m._44;
}
