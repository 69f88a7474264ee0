// Texture maps: frames, frame and transform animation, and the loading of a
// scene-pack texture record into a map.
#include "Engine/Graphics/DeviceManager.h"
#include "Engine/Graphics/EnvironmentMap.h"
#include "Engine/Utils/Log.h"
#include "Engine/Graphics/MapKinds.h"
#include "Engine/Graphics/PixelFormats.h"
#include "Engine/Storage/MainStorage.h"
#include "Storage/Scene.pb.h"

#include <cmath>
#include <cstdlib>

namespace
{
// One modifier serves every map in the program; it is borrowed and never deleted here.
Map::CTextureSizeModifier* g_TextureSizeModifier = nullptr;

const Map::TransformAnimation kIdentityAnimation = {0, 0, 0, 0, 0, 1, 1};

// Integer part of log2(quotient) as the loader has always computed it: log10
// in single precision times 3.321928, truncated.
int32_t SkipLevelsFor(uint32_t recordWidth, uint32_t modifiedWidth)
{
    if (modifiedWidth == 0)
        return 0;
    // Whole-number division comes first: 1024 to 300 gives 3, whose log2 of about 1.58 truncates
    // to 1 level. Enlarging, such as 256 to 512, gives 0. Quotients that are powers of two sit
    // right at the truncation edge, so a change of precision can change the result.
    const uint32_t quotient = recordWidth / modifiedWidth;
    if (quotient == 0)
        return 0; // log of 0 has no level count; nothing to drop
    return static_cast<int32_t>(std::log10(static_cast<float>(quotient)) * 3.321928f);
}
} // namespace

Map::Map()
    : m_FrameTimer(1.0f, 0.0, GetGlobalTimer()), m_TransformTimer(1.0f, 0.0, GetGlobalTimer()),
      m_Animation(kIdentityAnimation), m_Current(kIdentityAnimation)
{
    m_Noise = NoiseAnimation();
    // Three passes of two draws: phases 1 and 4, 2 and 5, 3 and 6.
    for (int i = 0; i < 3; ++i)
    {
        // Each phase lies between 0 and 1000, as rand() goes up to 32767 on this platform. Every
        // map constructed takes six values from the shared rand() sequence.
        m_Noise.phases[i] = rand() / 32767.0f * 1000.0f;
        m_Noise.phases[i + 3] = rand() / 32767.0f * 1000.0f;
    }
    D3DXMatrixIdentity(&m_Transform);
}

// Everything but the timers is copied by the assignment operator, so a new field has to be added
// there or copies will lack it.
Map::Map(const Map& other) : m_FrameTimer(other.m_FrameTimer), m_TransformTimer(other.m_TransformTimer)
{
    *this = other;
}

Map& Map::operator=(const Map& other)
{
    if (this == &other)
        return *this;
    m_Name = other.m_Name;
    m_TexCoordIndex = other.m_TexCoordIndex;
    // The copy refers to the same texture objects; no texture is duplicated.
    m_Textures = other.m_Textures;
    m_FrameTimer = other.m_FrameTimer;
    m_FrameRate = other.m_FrameRate;
    m_AddressBits = other.m_AddressBits;
    m_AddressU = other.m_AddressU;
    m_AddressV = other.m_AddressV;
    m_TransformTimer = other.m_TransformTimer;
    m_TransformAnimated = other.m_TransformAnimated;
    m_NoiseAnimated = other.m_NoiseAnimated;
    m_Animation = other.m_Animation;
    m_Noise = other.m_Noise;
    m_Current = other.m_Current;
    m_BaseOffsetU = other.m_BaseOffsetU;
    m_BaseOffsetV = other.m_BaseOffsetV;
    m_BaseScaleU = other.m_BaseScaleU;
    m_BaseScaleV = other.m_BaseScaleV;
    m_Transform = other.m_Transform;
    m_LoadedNew = other.m_LoadedNew;
    m_Changed = other.m_Changed;
    m_StartFrame = other.m_StartFrame;
    m_FixedFrame = other.m_FixedFrame;
    return *this;
}

Map::~Map() = default;

// --- frames -----------------------------------------------------------------------

int32_t Map::GetCurrentFrame()
{
    // A fixed frame overrides the animation and is returned without a range check;
    // GetCurrentTexture does that check.
    if (m_FixedFrame >= 0)
        return m_FixedFrame;
    if (m_FrameRate <= 0.0f || m_Textures.empty())
        return 0;
    const double t = m_FrameTimer.GetTime();
    // At 10 frames per second, 1.25 seconds from start frame 0 give position 12, which with five
    // textures is frame 2. Because of the unsigned wrap, position -1 becomes frame 3 of four but
    // frame 0 of three.
    const int32_t frame = static_cast<int32_t>(static_cast<double>(m_FrameRate) * t + m_StartFrame);
    // A negative position (during a start delay) wraps through 2^32 first.
    return static_cast<int32_t>(static_cast<uint32_t>(frame) % static_cast<uint32_t>(m_Textures.size()));
}

// Restarts the animation at frame 0, whereas ChangeFrameRate goes on from the position reached.
void Map::SetFrameRate(float framesPerSecond)
{
    m_StartFrame = 0.0f;
    m_FrameTimer.SetTime(0.0f);
    m_FrameRate = framesPerSecond;
}

void Map::ChangeFrameRate(float framesPerSecond)
{
    // The position must be taken before the timer and the rate are overwritten. After 2 seconds at
    // 10 frames per second the start frame becomes 20, and one more second at rate 5 leads to 25.
    m_StartFrame = static_cast<float>(static_cast<double>(m_FrameRate) * m_FrameTimer.GetTime() + m_StartFrame);
    m_FrameTimer.SetTime(0.0f);
    m_FrameRate = framesPerSecond;
}

// Sets the timer back so that the position stays negative until the delay is over. Call it after
// SetFrameRate or ChangeFrameRate, since both set the timer to zero.
void Map::SetStartDelay(float seconds)
{
    m_FrameTimer.SetTime(-seconds);
}

// Reading the flag clears it, so a change is reported once. Maps with a running animation or a
// fixed frame report a change on every call and leave the flag alone.
bool Map::HasChanged()
{
    if (!m_Textures.empty() && (m_FrameRate > 0.0f || m_FixedFrame >= 0))
        return true;
    const bool changed = m_Changed;
    m_Changed = false;
    return changed;
}

void Map::AddTexture(IDirect3DBaseTexture9* texture)
{
    m_Textures.push_back(texture);
    MarkChanged();
}

void Map::ClearTextures()
{
    m_Textures.clear();
    MarkChanged();
}

IDirect3DBaseTexture9* Map::GetCurrentTexture()
{
    const int32_t frame = GetCurrentFrame();
    // Covers an empty map, for which the frame is 0, as well as a fixed frame beyond the list.
    if (frame < 0 || static_cast<size_t>(frame) >= m_Textures.size())
        return nullptr;
    return m_Textures[frame];
}

uint32_t Map::GetTexCoordIndex() const
{
    return m_TexCoordIndex;
}

// Uses the same two conditions as UpdateTransform, so the matrix is switched on only for maps
// whose matrix is kept up to date.
uint32_t Map::GetTransformFlags() const
{
    return !m_Textures.empty() && m_TransformAnimated ? D3DTTFF_COUNT2 : D3DTTFF_DISABLE;
}

// --- transform ------------------------------------------------------------------------

void Map::SetTransformAnimation(const TransformAnimation& animation, float startTime)
{
    // The matrix stays identity until the next UpdateTransform; startTime sets where on the timer
    // the motion begins.
    m_TransformAnimated = true;
    m_TransformTimer.SetTime(startTime);
    m_Animation = animation;
    m_Current = kIdentityAnimation;
    D3DXMatrixIdentity(&m_Transform);
    MarkChanged();
}

void Map::GetTransformAnimation(TransformAnimation& animation) const
{
    animation = m_Animation;
}

void Map::SetNoiseAnimation(const NoiseAnimation& noise)
{
    m_NoiseAnimated = true;
    m_Noise = noise;
}

// Works out the matrix from the total time rather than adding steps, so the result does not depend
// on how often it is called. m_Animation keeps the speeds, and m_Current reuses the same structure
// for the values reached. Both arguments are ignored here.
void Map::UpdateTransform(int32_t, int32_t)
{
    if (m_Textures.empty() || !m_TransformAnimated)
        return;
    const float t = static_cast<float>(m_TransformTimer.GetTime());
    m_Current.rotationSpeed = t * m_Animation.rotationSpeed; // the angle
    m_Current.centerU = m_Animation.centerU;
    m_Current.centerV = m_Animation.centerV;
    m_Current.offsetSpeedU = t * m_Animation.offsetSpeedU; // the offset reached
    m_Current.offsetSpeedV = t * m_Animation.offsetSpeedV;
    m_Current.scaleU = m_Animation.scaleU;
    m_Current.scaleV = m_Animation.scaleV;

    // A quaternion takes half the angle: a quarter turn of 1.5708 about z uses the sine and cosine
    // of 0.7854.
    const float half = m_Current.rotationSpeed / 2.0f;
    // The base scale multiplies the animated one, while the base offset further down is added to
    // the animated one.
    const D3DXVECTOR3 scaling(m_BaseScaleU * m_Current.scaleU, m_BaseScaleV * m_Current.scaleV, 0.0f);
    const D3DXVECTOR3 centre(m_Current.centerU, m_Current.centerV, 0.0f);
    const D3DXQUATERNION rotation(0.0f, 0.0f, static_cast<float>(std::sin(static_cast<double>(half))),
                                  static_cast<float>(std::cos(static_cast<double>(half))));
    const D3DXVECTOR3 translation(m_BaseOffsetU + m_Current.offsetSpeedU, m_BaseOffsetV + m_Current.offsetSpeedV, 0.0f);
    // Scales about the origin, then rotates about the centre, then translates; the two null
    // arguments leave out a scaling centre and a scaling rotation.
    D3DXMatrixTransformation(&m_Transform, nullptr, nullptr, &scaling, &centre, &rotation, &translation);
    // Two-component texture coordinates take their translation from the third row.
    m_Transform._31 = m_Transform._41;
    m_Transform._32 = m_Transform._42;
    MarkChanged();
}

// --- setters ------------------------------------------------------------------------------

void Map::SetTextureOffset(float u, float v)
{
    // Only stored here; the offset reaches the matrix with the next UpdateTransform that
    // recomputes it, and so does the scale below.
    m_BaseOffsetU = u;
    m_BaseOffsetV = v;
}

void Map::SetTextureScale(float u, float v)
{
    m_BaseScaleU = u;
    m_BaseScaleV = v;
}

// LoadFrames overwrites both modes from the record, so a call made before loading has no lasting
// effect.
void Map::SetAddressModes(D3DTEXTUREADDRESS u, D3DTEXTUREADDRESS v)
{
    m_AddressU = u;
    m_AddressV = v;
    MarkChanged();
}

void Map::SetTexCoordIndex(uint16_t channel)
{
    m_TexCoordIndex = channel;
    MarkChanged();
}

// The pointer is not owned and must stay valid as long as maps are loaded; null turns size changes
// off.
void Map::SetTextureSizeModifier(CTextureSizeModifier* modifier)
{
    g_TextureSizeModifier = modifier;
}

Map::CTextureSizeModifier* Map::GetTextureSizeModifier()
{
    return g_TextureSizeModifier;
}

// --- loading ---------------------------------------------------------------------------------

void Map::LoadFrames(const ScenePack::TextureMap& record, const TextureImageMap& images, CTextureCache* cache,
                     const std::string& prefix)
{
    // Fills the map name by name. Each texture is sought in the cache first, then among the images
    // passed in, then in main storage, and a name found nowhere is logged and left out.
    MarkChanged();
    const int n = record.texture_size();
    // The map is named after its first texture; for an environment map this is also the key under
    // which its cube is shared.
    m_Name = n > 0 ? prefix + record.texture(0) : std::string("Unloaded");
    const int slot = GetType();

    m_AddressBits = static_cast<uint16_t>(record.addressmodes());
    // Bits 2 and 3 hold the U mode and bits 4 and 5 the V mode, plus one because the Direct3D
    // modes start at 1. For example 0x24 gives U = 1 + 1 = 2, mirror, and V = 2 + 1 = 3, clamp.
    m_AddressU = static_cast<D3DTEXTUREADDRESS>(((m_AddressBits >> 2) & 3) + 1);
    m_AddressV = static_cast<D3DTEXTUREADDRESS>(((m_AddressBits >> 4) & 3) + 1);
    m_TexCoordIndex = static_cast<uint16_t>(record.texcoordchannel());
    if (n == 0)
        return;

    IDirect3DDevice9* device = cache ? cache->GetDevice() : nullptr;
    if (!device)
        device = CDeviceManager::Instance()->GetDevice();
    for (int i = 0; i < n; ++i)
    {
        const std::string& name = record.texture(i);
        const std::string fullName = prefix + name;
        uint32_t width = static_cast<uint32_t>(record.width());
        uint32_t height = static_cast<uint32_t>(record.height());
        // The modifier sees the name without the prefix and may change the record's size in place;
        // the changed width also decides how many levels to skip.
        if (g_TextureSizeModifier)
            g_TextureSizeModifier->ModifyTextureSize(name, &width, &height);

        // The key includes the prefix and the slot, so a texture combined with another map's is
        // kept apart from the plain one of the same name.
        IDirect3DBaseTexture9* texture = cache ? cache->GetTexture(fullName, slot) : nullptr;
        if (texture)
            m_LoadedNew = false;
        else
        {
            TextureLoadRequest request;
            request.width = width;
            request.height = height;
            request.name = name;
            request.frameCount = n;
            request.frameIndex = i;
            request.skipLevels = SkipLevelsFor(static_cast<uint32_t>(record.width()), width);

            Storage::IStorage* storage = nullptr;
            Storage::IStorageFile* file = nullptr;
            TextureImageData image = {nullptr, 0};
            bool found = false;
            // The image bytes stay in the pack's own record, so nothing has to be released on this
            // path, unlike with a storage file.
            const auto packImage = images.find(name);
            if (packImage != images.end() && packImage->second)
            {
                image.data = packImage->second->data().data();
                image.size = static_cast<uint32_t>(packImage->second->data().size());
                found = true;
            }
            else
            {
                storage = Storage::GetMainStorage();
                file = storage ? storage->Open(name.c_str()) : nullptr;
                if (file)
                {
                    image.size = file->GetSize();
                    image.data = file->GetData(image.size);
                    found = true;
                }
                else
                    LogPrintf(g_Log, "FAILED to find and load texture: %s\n", name.c_str());
            }
            if (found)
            {
                // Null is a normal answer for an environment map, whose cube is kept in the map
                // itself, so it is neither logged nor cached here.
                texture = LoadTexture(device, image, request);
                if (texture && cache)
                    cache->AddTexture(fullName, slot, texture);
            }
            m_LoadedNew = true;
            // The file may be closed only after LoadTexture, because the image points into the
            // file's data.
            if (file)
            {
                file->ReleaseData();
                storage->Close(file);
            }
        }
        // Missing textures take no slot, so the list can be shorter than the record's count and
        // later frames move up.
        if (texture)
            m_Textures.push_back(texture);

        // A cube already shared under the first name makes the remaining faces unnecessary. The
        // cast relies on only environment maps reporting this slot.
        if (i == 0 && slot == MapSlotEnvironment && static_cast<EnvironmentMap*>(this)->TakeCachedCubeTexture(fullName))
            break;
    }
}

void Map::Load(const ScenePack::TextureMap& record, const TextureImageMap& images, CTextureCache* cache, Map* other)
{
    if (!other)
    {
        LoadFrames(record, images, cache, std::string());
        return;
    }
    // The other map's name becomes the prefix, so each pairing gets its own cache key.
    LoadFrames(record, images, cache, other->GetName());
    // Textures taken from the cache under the prefixed key were combined when they were first
    // loaded, so they must not be combined again.
    if (m_LoadedNew)
        CombineTextures(other);
}

// Works frame by frame on the textures of this map, changing them in place and only reading the
// other's. It does nothing unless both maps have the same number of frames.
void Map::CombineTextures(Map* other)
{
    if (!other || other->m_Textures.size() != m_Textures.size() || m_Textures.empty())
        return;
    for (size_t i = 0; i < m_Textures.size(); ++i)
    {
        IDirect3DBaseTexture9* mine = m_Textures[i];
        IDirect3DBaseTexture9* theirs = other->m_Textures[i];
        // The casts below hold only for 2D textures, so cubes and empty entries are passed over.
        if (!mine || !theirs || mine->GetType() != D3DRTYPE_TEXTURE || theirs->GetType() != D3DRTYPE_TEXTURE)
            continue;
        IDirect3DTexture9* destination = static_cast<IDirect3DTexture9*>(mine);
        IDirect3DTexture9* source = static_cast<IDirect3DTexture9*>(theirs);
        // A failure is logged with the likely causes, and the loop goes on with the next pair;
        // this frame stays in the list.
        if (CopyTextureColour(destination, source))
            continue;
        LogPrintf(g_Log, "Can't combine two textures: '%s' and '%s'. ", m_Name.c_str(), other->m_Name.c_str());
        const DWORD myLevels = destination->GetLevelCount();
        const DWORD theirLevels = source->GetLevelCount();
        if (myLevels != theirLevels)
            LogPrintf(g_Log, "There are have different mipmap levels: %u and %u. ", static_cast<unsigned>(myLevels),
                      static_cast<unsigned>(theirLevels));
        // Both descriptions start zeroed, so a failed query compares and prints as 0 instead of
        // stray values.
        D3DSURFACE_DESC myDesc = {}, theirDesc = {};
        destination->GetLevelDesc(0, &myDesc);
        source->GetLevelDesc(0, &theirDesc);
        if (myDesc.Width != theirDesc.Width || myDesc.Height != theirDesc.Height)
            LogPrintf(g_Log, "There are have different sizes: (%u, %u) and (%u, %u).", myDesc.Width, myDesc.Height,
                      theirDesc.Width, theirDesc.Height);
        LogPrintf(g_Log, "\n");
    }
}
