// The adapter table over made-up adapters and mode lists (through the test
// Direct3D object), the depth-format candidates, the mode lookup, and the
// monitor table against what the system reports.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

#include "Engine/D3DApplication/D3DApplication.h"
#include "support/D3DTestDevice.h"
#include "support/Direct3DWrapper.h"
#include "support/LogCapture.h"

namespace
{
// The made-up modes in this file use one of these two formats. For one size the expected lists put
// R5 before X8, although D3DFMT_R5G6B5 (23) has the higher enum value than D3DFMT_X8R8G8B8 (22),
// so the order can't be derived from the numbers.
const D3DFORMAT R5 = D3DFMT_R5G6B5;
const D3DFORMAT X8 = D3DFMT_X8R8G8B8;
// These are compared with the recorded behaviour as whole values, not as bits, so an extra flag in
// what the application offers or stores would fail a test.
const DWORD HardwareVP = D3DCREATE_HARDWARE_VERTEXPROCESSING;
const DWORD SoftwareVP = D3DCREATE_SOFTWARE_VERTEXPROCESSING;

// What tells two modes apart in a device's list. The refresh rate is left out because modes that
// differ only in it are merged into one entry.
struct Size
{
    UINT width;
    UINT height;
    D3DFORMAT format;
};

// EXPECT_EQ on two vectors of Size needs this. The format counts too: 800x600 in R5 and 800x600 in
// X8 are different modes.
bool operator==(const Size& a, const Size& b)
{
    return a.width == b.width && a.height == b.height && a.format == b.format;
}

// GoogleTest prints a failed comparison through this operator; without it the output would be raw
// bytes. The format appears as its number, such as 22 for X8R8G8B8.
std::ostream& operator<<(std::ostream& out, const Size& s)
{
    return out << s.width << "x" << s.height << " fmt " << s.format;
}

// D3DDISPLAYMODE keeps the refresh rate before the format, while the parameters here have it last
// so that it can be left out.
D3DDISPLAYMODE Mode(UINT width, UINT height, D3DFORMAT format, UINT refresh = 60)
{
    return D3DDISPLAYMODE{width, height, refresh, format};
}

// Reads just the first NumModes entries, so whatever the fixed array holds past the count has no
// part in a comparison.
std::vector<Size> ModesOf(const DeviceEntry& device)
{
    std::vector<Size> sizes;
    for (DWORD m = 0; m < device.NumModes; ++m)
        sizes.push_back({device.Modes[m].Width, device.Modes[m].Height, device.Modes[m].Format});
    return sizes;
}

// Records the vertex-processing kinds offered and refuses the chosen ones.
class TestApp : public CD3DApplication
{
public:
    TestApp() : CD3DApplication("") {}

    // The offer is recorded before it is judged, so a refused kind is in the list as well. With
    // HardwareVP refused, one format gives two offers: HardwareVP, answered with E_FAIL, then
    // SoftwareVP, answered with 0.
    HRESULT AcceptDevice(const D3DCAPS9*, DWORD behaviour, D3DFORMAT format) override
    {
        offers.push_back({behaviour, format});
        for (DWORD refused : refusedBehaviours)
            if (refused == behaviour)
                return E_FAIL;
        return 0;
    }

    // Grows with each build and is not emptied by the class; a test that compares it after several
    // builds has to clear it first.
    std::vector<std::pair<DWORD, D3DFORMAT>> offers;
    std::vector<DWORD> refusedBehaviours;
};

// Puts a Direct3D wrapper between the application and the real Direct3D object. A test describes
// its adapters to the wrapper, calls BuildDeviceList and reads the resulting table through
// Displays(). Refusals given to the wrapper stay in force for later builds in the same test.
class DeviceListTest : public testing::Test
{
protected:
    // A failed ASSERT_NE leaves SetUp early and GoogleTest skips the test body, but TearDown still
    // runs, with m_Wrapper null and m_App empty.
    void SetUp() override
    {
        IDirect3D9* real = D3DTest::Direct3D();
        ASSERT_NE(real, nullptr) << "Direct3D 9 is not available";
        m_Wrapper = new Direct3DWrapper(real);
        m_App.reset(new TestApp());
        m_App->Device().SetD3D(m_Wrapper);
    }
    // Takes the wrapper out of the application before destroying it, so that nothing in the
    // destructor can reach the wrapper, and gives up the fixture's own reference last. Both checks
    // cover a SetUp that stopped early.
    void TearDown() override
    {
        if (m_App)
            m_App->Device().SetD3D(nullptr);
        m_App.reset();
        if (m_Wrapper)
            m_Wrapper->Release();
    }

    // An adapter with the real one's caps and the given modes, desktop
    // 1024x768 X8R8G8B8.
    MadeUpAdapter Adapter(const std::vector<D3DDISPLAYMODE>& modes, const char* description = "Made-up adapter")
    {
        // Starting from the real adapter keeps every field that is not set here plausible. The
        // shader versions and the transform-and-light bit are then forced, so that the outcome of
        // a build does not hang on how capable the test machine's card is.
        MadeUpAdapter a = m_Wrapper->CopyOfReal(0);
        a.Modes = modes;
        a.DesktopMode = Mode(1024, 768, X8);
        // lstrcpynA cuts a long description to the array and still ends it with a null, so later
        // string comparisons stay within the field.
        lstrcpynA(a.Identifier.Description, description, sizeof(a.Identifier.Description));
        a.Caps.PixelShaderVersion = D3DPS_VERSION(3, 0);
        a.Caps.VertexShaderVersion = D3DVS_VERSION(3, 0);
        a.Caps.DevCaps |= D3DDEVCAPS_HWTRANSFORMANDLIGHT;
        return a;
    }

    Direct3DWrapper* m_Wrapper = nullptr;
    std::unique_ptr<TestApp> m_App;
};
} // namespace

// --- Modes ---------------------------------------------------------------------------------

TEST_F(DeviceListTest, ModesAreSortedFilteredAndMerged)
{
    // The list is sorted by width, then height, then format, whatever order the adapter reports.
    // The size limit applies to each side by itself: 639x480 and 640x479 each miss by one pixel
    // and go, while 640x480 stays. In the refresh case five offered modes become two, because
    // three differ only in their rate and so do the other two.
    const struct
    {
        const char* name;
        std::vector<D3DDISPLAYMODE> offered;
        std::vector<Size> expected;
    } cases[] = {
        {"two sizes in both formats",
         {Mode(1024, 768, X8), Mode(800, 600, X8), Mode(1024, 768, R5), Mode(800, 600, R5)},
         {{800, 600, R5}, {800, 600, X8}, {1024, 768, R5}, {1024, 768, X8}}},
        {"below 640x480 dropped",
         {Mode(320, 240, R5), Mode(639, 480, X8), Mode(640, 479, X8), Mode(640, 480, R5), Mode(1024, 768, X8)},
         {{640, 480, R5}, {1024, 768, X8}}},
        {"refresh rates merged",
         {Mode(1024, 768, X8, 60), Mode(1024, 768, X8, 75), Mode(1024, 768, X8, 85), Mode(1280, 1024, X8, 60),
          Mode(1280, 1024, X8, 75)},
         {{1024, 768, X8}, {1280, 1024, X8}}},
        {"height before format", {Mode(800, 768, X8), Mode(800, 600, X8)}, {{800, 600, X8}, {800, 768, X8}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // One application serves all the cases, so each build must replace the table of the one
        // before; an appended adapter would show as a count of 2.
        m_Wrapper->SetAdapters({Adapter(c.offered)});
        ASSERT_EQ(m_App->BuildDeviceList(), S_OK);
        ASSERT_EQ(m_App->Displays().GetAdapterCount(), 1u);
        const AdapterEntry& entry = m_App->Displays().Adapter(0);
        ASSERT_EQ(entry.NumDevices, 1u);
        const DeviceEntry& device = entry.Devices[0];
        EXPECT_EQ(ModesOf(device), c.expected);
        EXPECT_EQ(device.DeviceType, D3DDEVTYPE_HAL);
        EXPECT_STREQ(device.Description, "HAL");
        for (DWORD m = 0; m < device.NumModes; ++m)
        {
            // Hardware processing is expected because Adapter() forces the caps it needs and
            // refusedBehaviours is empty here.
            EXPECT_EQ(device.Modes[m].BehaviorFlags, HardwareVP);
            // Only the presence of a depth format is checked, since which one is found depends on
            // the real device.
            EXPECT_NE(device.Modes[m].DepthStencilFormat, D3DFMT_UNKNOWN);
        }
        // The desktop format, X8, passes the device-type check, so windowed use is possible, and
        // the build sets both the device's flag and the window's.
        EXPECT_TRUE(device.Windowed);
        EXPECT_TRUE(m_App->Window().IsWindowed());
    }
}

// The limit of 100 cuts the modes before they are sorted: 60 in R5G6B5, then the first 40 in
// X8R8G8B8. Sorting first and cutting afterwards would keep both formats for the 50 narrowest
// sizes instead.
TEST_F(DeviceListTest, MoreThanAHundredModesKeepsTheFirstHundredCollected)
{
    // 60 sizes in both formats: R5G6B5 is collected first, so the last 20
    // sizes lose their X8R8G8B8 mode.
    std::vector<D3DDISPLAYMODE> offered;
    // The widths run from 640 to 1584 in steps of 16, with the height at the lower limit of 480,
    // so no mode is lost to the size filter and just the table's limit can drop any.
    for (D3DFORMAT format : {R5, X8})
        for (UINT i = 0; i < 60; ++i)
            offered.push_back(Mode(640 + 16 * i, 480, format));
    m_Wrapper->SetAdapters({Adapter(offered)});
    ASSERT_EQ(m_App->BuildDeviceList(), S_OK);
    const DeviceEntry& device = m_App->Displays().Adapter(0).Devices[0];
    ASSERT_EQ(device.NumModes, 100u);
    std::vector<Size> expected;
    // Forty sizes with two formats and twenty with one make the 100 entries, already in the sorted
    // order: by width, with R5 ahead of X8.
    for (UINT i = 0; i < 60; ++i)
    {
        expected.push_back({640 + 16 * i, 480, R5});
        if (i < 40)
            expected.push_back({640 + 16 * i, 480, X8});
    }
    EXPECT_EQ(ModesOf(device), expected);
}

// CurrentMode is an index into the sorted list, not into the offered one. The first list sorts to
// 800x600 X8, 1024x768 R5, 1024x768 X8; the desktop is 1024x768 X8, so the answer is 2, and the R5
// mode of the same size at 1 is passed over. The second list lacks the desktop mode, which gives
// 0.
TEST_F(DeviceListTest, CurrentModeIsTheDesktopModeOrTheFirst)
{
    m_Wrapper->SetAdapters({Adapter({Mode(800, 600, X8), Mode(1024, 768, R5), Mode(1024, 768, X8)})});
    ASSERT_EQ(m_App->BuildDeviceList(), S_OK);
    EXPECT_EQ(m_App->Displays().Adapter(0).Devices[0].CurrentMode, 2u);
    EXPECT_EQ(m_App->Displays().Adapter(0).CurrentDevice, 0u);

    m_Wrapper->SetAdapters({Adapter({Mode(800, 600, X8), Mode(1280, 1024, X8)})});
    ASSERT_EQ(m_App->BuildDeviceList(), S_OK);
    EXPECT_EQ(m_App->Displays().Adapter(0).Devices[0].CurrentMode, 0u);
}

// --- Formats, vertex processing and depth ----------------------------------------------------

TEST_F(DeviceListTest, FormatsTheDeviceTypeCheckRefusesAreLeftOut)
{
    const std::vector<D3DDISPLAYMODE> offered = {Mode(800, 600, R5), Mode(800, 600, X8)};

    m_Wrapper->SetAdapters({Adapter(offered)});
    // Refusing the device type for R5 removes every mode in that format, while the desktop format
    // X8 still passes, so the device stays usable in a window.
    m_Wrapper->RefuseDeviceType(R5);
    ASSERT_EQ(m_App->BuildDeviceList(), S_OK);
    EXPECT_EQ(ModesOf(m_App->Displays().Adapter(0).Devices[0]), (std::vector<Size>{{800, 600, X8}}));
    EXPECT_TRUE(m_App->Displays().Adapter(0).Devices[0].CanDoWindowed);

    // The refusal of R5 is still in force, so this one leaves the adapter without a format and the
    // build without an adapter.
    m_Wrapper->RefuseDeviceType(X8);
    // The cast is needed because 0x82000003 does not fit a signed 32-bit value and the literal is
    // unsigned, while HRESULT is signed.
    EXPECT_EQ(m_App->BuildDeviceList(), static_cast<HRESULT>(0x82000003)) << "no format left";
}

// Windowed output has to use the desktop's format. With X8 refused, the R5 modes remain for
// full-screen use and the build still succeeds, but both windowed flags must be off.
TEST_F(DeviceListTest, DesktopFormatDecidesWindowedUse)
{
    MadeUpAdapter adapter = Adapter({Mode(800, 600, R5), Mode(800, 600, X8)});
    m_Wrapper->SetAdapters({adapter});
    m_Wrapper->RefuseDeviceType(X8);
    ASSERT_EQ(m_App->BuildDeviceList(), S_OK);
    const DeviceEntry& device = m_App->Displays().Adapter(0).Devices[0];
    EXPECT_EQ(ModesOf(device), (std::vector<Size>{{800, 600, R5}}));
    EXPECT_FALSE(device.CanDoWindowed);
    EXPECT_FALSE(device.Windowed);
}

// Hardware processing is offered when the device has transform and light and, if
// m_bHwVertexProcessingNeedsShaders is set, also vertex shaders; version 1.0 is enough and 0 is
// not. Software is offered when hardware does not qualify or AcceptDevice refuses it. An accepted
// kind ends the offers, so the plain hardware case records a single one.
TEST_F(DeviceListTest, VertexProcessingKindByCapsAndAcceptance)
{
    const struct
    {
        const char* name;
        bool transformAndLight;
        DWORD vertexShader;
        BOOL needsShaders;
        std::vector<DWORD> refused;
        std::vector<DWORD> offered; // for X8R8G8B8, in order
        DWORD expected;             // 0: the adapter is not counted
    } cases[] = {
        {"hardware", true, D3DVS_VERSION(1, 0), TRUE, {}, {HardwareVP}, HardwareVP},
        {"no vertex shaders", true, 0, TRUE, {}, {SoftwareVP}, SoftwareVP},
        {"no vertex shaders, not needed", true, 0, FALSE, {}, {HardwareVP}, HardwareVP},
        {"no transform and light", false, D3DVS_VERSION(3, 0), TRUE, {}, {SoftwareVP}, SoftwareVP},
        {"hardware refused", true, D3DVS_VERSION(3, 0), TRUE, {HardwareVP}, {HardwareVP, SoftwareVP}, SoftwareVP},
        {"both refused", true, D3DVS_VERSION(3, 0), TRUE, {HardwareVP, SoftwareVP}, {HardwareVP, SoftwareVP}, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        MadeUpAdapter adapter = Adapter({Mode(800, 600, X8)});
        // Adapter() switches this bit on, so a case without transform and light has to clear it
        // again.
        if (!c.transformAndLight)
            adapter.Caps.DevCaps &= ~static_cast<DWORD>(D3DDEVCAPS_HWTRANSFORMANDLIGHT);
        adapter.Caps.VertexShaderVersion = c.vertexShader;
        m_Wrapper->SetAdapters({adapter});
        // The application is shared by the cases, so the shader requirement and the refusals are
        // set anew each time rather than left at what the case before chose.
        m_App->m_bHwVertexProcessingNeedsShaders = c.needsShaders;
        m_App->refusedBehaviours = c.refused;
        // AcceptDevice just appends; without this the offers of earlier cases would be compared as
        // well.
        m_App->offers.clear();

        const HRESULT hr = m_App->BuildDeviceList();
        std::vector<DWORD> offered;
        for (const auto& offer : m_App->offers)
        {
            EXPECT_EQ(offer.second, X8);
            offered.push_back(offer.first);
        }
        EXPECT_EQ(offered, c.offered);
        // With both kinds refused the only mode has no usable processing, so the sole adapter is
        // dropped and there is no table entry to look at.
        if (c.expected == 0)
        {
            EXPECT_EQ(hr, static_cast<HRESULT>(0x82000003));
            continue;
        }
        ASSERT_EQ(hr, S_OK);
        EXPECT_EQ(m_App->Displays().Adapter(0).Devices[0].Modes[0].BehaviorFlags, c.expected);
    }
}

// Without a depth buffer a mode is kept with D3DFMT_UNKNOWN as its depth format. With one, a
// display format that finds no depth format is dropped, which here empties the list. The part
// without a depth buffer comes first, while no depth format is refused yet.
TEST_F(DeviceListTest, DepthBufferNeedsADepthFormat)
{
    m_Wrapper->SetAdapters({Adapter({Mode(800, 600, X8)})});
    m_App->m_bUseDepthBuffer = FALSE;
    ASSERT_EQ(m_App->BuildDeviceList(), S_OK);
    EXPECT_EQ(m_App->Displays().Adapter(0).Devices[0].Modes[0].DepthStencilFormat, D3DFMT_UNKNOWN);

    m_App->m_bUseDepthBuffer = TRUE;
    // These are the six formats the search can try, as DepthFormatCandidatesInOrder lists them;
    // leaving one out could let the build succeed on a device that supports it.
    for (D3DFORMAT depth : {D3DFMT_D32, D3DFMT_D24X8, D3DFMT_D24S8, D3DFMT_D24X4S4, D3DFMT_D16, D3DFMT_D15S1})
        m_Wrapper->RefuseFormat(depth);
    EXPECT_EQ(m_App->BuildDeviceList(), static_cast<HRESULT>(0x82000003));
}

// A candidate is tried if it has at least the wanted depth and stencil bits, and the first usable
// one ends the search. For depth 16 and stencil 4, D32, D24X8 and D16 have no stencil bits and
// D15S1 too few of both, so D24S8 and D24X4S4 are left. Depth 32 with stencil 8 fits none of the
// six, and the device is not asked at all.
TEST_F(DeviceListTest, DepthFormatCandidatesInOrder)
{
    // The order matters to the reader of the cases: it is the order in which the expected
    // candidates are tried, whatever subset the bit counts leave.
    const std::vector<D3DFORMAT> all = {D3DFMT_D32,     D3DFMT_D24X8, D3DFMT_D24S8,
                                        D3DFMT_D24X4S4, D3DFMT_D16,   D3DFMT_D15S1};
    const struct
    {
        int depthBits;
        int stencilBits;
        std::vector<D3DFORMAT> accepted; // every other depth format is refused
        // Ends with the accepted format. With D24X8 and D16 both accepted the search stops at
        // D24X8, so D24S8, D24X4S4 and D16 are absent.
        std::vector<D3DFORMAT> tried;
        D3DFORMAT result; // D3DFMT_UNKNOWN: none found
    } cases[] = {
        {16, 0, {}, {D3DFMT_D32, D3DFMT_D24X8, D3DFMT_D24S8, D3DFMT_D24X4S4, D3DFMT_D16}, D3DFMT_UNKNOWN},
        {16, 0, {D3DFMT_D16}, {D3DFMT_D32, D3DFMT_D24X8, D3DFMT_D24S8, D3DFMT_D24X4S4, D3DFMT_D16}, D3DFMT_D16},
        {16, 0, {D3DFMT_D24X8, D3DFMT_D16}, {D3DFMT_D32, D3DFMT_D24X8}, D3DFMT_D24X8},
        {24, 8, {D3DFMT_D24S8}, {D3DFMT_D24S8}, D3DFMT_D24S8},
        {16, 4, {}, {D3DFMT_D24S8, D3DFMT_D24X4S4}, D3DFMT_UNKNOWN},
        {15, 1, {}, {D3DFMT_D24S8, D3DFMT_D24X4S4, D3DFMT_D15S1}, D3DFMT_UNKNOWN},
        {32, 0, {}, {D3DFMT_D32}, D3DFMT_UNKNOWN},
        {32, 8, {}, {}, D3DFMT_UNKNOWN},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "depth " << c.depthBits << " stencil " << c.stencilBits);
        // Each case gets its own wrapper, because refusals and recorded checks pile up on one and
        // would carry over into the next case.
        Direct3DWrapper* wrapper = new Direct3DWrapper(D3DTest::Direct3D());
        // Formats in the accepted list are merely not refused; the real device still answers for
        // them.
        for (D3DFORMAT f : all)
            if (std::find(c.accepted.begin(), c.accepted.end(), f) == c.accepted.end())
                wrapper->RefuseFormat(f);
        m_App->Device().SetD3D(wrapper);
        m_App->m_nMinDepthBits = c.depthBits;
        m_App->m_nMinStencilBits = c.stencilBits;

        // The display format X8 is passed for the search, and the recorded calls below show it
        // used both as adapter format and as render-target format.
        D3DFORMAT out = D3DFMT_UNKNOWN;
        const bool found = m_App->FindDepthStencilFormat(0, D3DDEVTYPE_HAL, X8, &out);
        if (c.result != D3DFMT_UNKNOWN)
        {
            // An accepted format can still be one the real device lacks.
            if (!found)
            {
                std::printf("skipped: the device lacks format %d\n", static_cast<int>(c.result));
                // Leaving the loop body early needs the same two steps as its end: the application
                // gets the fixture's wrapper back first, and then this one is released. The other
                // way round, the application would hold a pointer to a released object for a
                // moment.
                m_App->Device().SetD3D(m_Wrapper);
                wrapper->Release();
                continue;
            }
            EXPECT_EQ(out, c.result);
        }
        else
            EXPECT_FALSE(found);

        // Rebuilds the order of the search from the recorded calls. The args follow the Direct3D
        // parameter order: for CheckDeviceFormat index 2 is the adapter format, 3 the usage, 4 the
        // resource type and 5 the format asked about.
        std::vector<D3DFORMAT> tried;
        for (const RecordedCall& call : wrapper->Checks())
        {
            if (call.name == "CheckDeviceFormat")
            {
                EXPECT_EQ(call.args[2], static_cast<DWORD>(X8));
                EXPECT_EQ(call.args[3], static_cast<DWORD>(D3DUSAGE_DEPTHSTENCIL));
                EXPECT_EQ(call.args[4], static_cast<DWORD>(D3DRTYPE_SURFACE));
                tried.push_back(static_cast<D3DFORMAT>(call.args[5]));
            }
            else if (call.name == "CheckDepthStencilMatch")
            {
                EXPECT_EQ(call.args[2], static_cast<DWORD>(X8));
                EXPECT_EQ(call.args[3], static_cast<DWORD>(X8));
                // The match check takes the depth format as its fifth argument and is made just
                // for a format that passed CheckDeviceFormat, so refused candidates must not turn
                // up here.
                EXPECT_EQ(call.args[4], static_cast<DWORD>(c.result));
            }
        }
        EXPECT_EQ(tried, c.tried);
        m_App->Device().SetD3D(m_Wrapper);
        wrapper->Release();
    }
}

// --- Adapters ------------------------------------------------------------------------------

TEST_F(DeviceListTest, MinimumPixelShaderVersionLeavesAdaptersOutAndEntriesArePacked)
{
    // The adapter that will be left out comes first, so that the one kept has to move from
    // position 1 to position 0 of the table.
    MadeUpAdapter old = Adapter({Mode(800, 600, X8)}, "ps 1.4");
    old.Caps.PixelShaderVersion = D3DPS_VERSION(1, 4);
    MadeUpAdapter current = Adapter({Mode(1024, 768, X8)}, "ps 2.0");
    current.Caps.PixelShaderVersion = D3DPS_VERSION(2, 0);
    m_Wrapper->SetAdapters({old, current});

    // The minimum is written as major times ten plus minor: 14 admits both versions 1.4 and 2.0,
    // 20 just the second, and 30 neither.
    m_App->m_dwMinPixelShaderVersion = 14;
    ASSERT_EQ(m_App->BuildDeviceList(), S_OK);
    EXPECT_EQ(m_App->Displays().GetAdapterCount(), 2u);

    m_App->m_dwMinPixelShaderVersion = 20;
    ASSERT_EQ(m_App->BuildDeviceList(), S_OK);
    // An adapter that is left out leaves no gap, so an index into this table need not be the
    // adapter's position in the list given to the wrapper.
    ASSERT_EQ(m_App->Displays().GetAdapterCount(), 1u);
    EXPECT_STREQ(m_App->Displays().Adapter(0).Identifier.Description, "ps 2.0");
    // The modes must be those of the kept adapter as well; 800x600 here would mean that the entry
    // still held data of the one left out.
    EXPECT_EQ(ModesOf(m_App->Displays().Adapter(0).Devices[0]), (std::vector<Size>{{1024, 768, X8}}));

    m_App->m_dwMinPixelShaderVersion = 30;
    EXPECT_EQ(m_App->BuildDeviceList(), static_cast<HRESULT>(0x82000003));
}

// Twelve adapters are offered and the table holds ten. The surplus is ignored and the build still
// succeeds, with the first ten in their original order.
TEST_F(DeviceListTest, AdaptersBeyondTheTableAreIgnored)
{
    std::vector<MadeUpAdapter> adapters;
    // The temporary string lives until the end of this statement, which is long enough because
    // Adapter() copies the text into the identifier.
    for (int i = 0; i < 12; ++i)
        adapters.push_back(Adapter({Mode(800, 600, X8)}, ("Adapter " + std::to_string(i)).c_str()));
    m_Wrapper->SetAdapters(adapters);
    m_App->Displays().SetMonitorCount(0);
    ASSERT_EQ(m_App->BuildDeviceList(), S_OK);
    ASSERT_EQ(m_App->Displays().GetAdapterCount(), 10u);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(std::string(m_App->Displays().Adapter(i).Identifier.Description), "Adapter " + std::to_string(i));
    // What follows the table in the object is untouched.
    EXPECT_EQ(m_App->m_bRenderingActive, 0);
    EXPECT_EQ(m_App->m_bStarted, 0);
}

// --- Mode lookup ----------------------------------------------------------------------------

TEST(FindModeIndexTest, IndexWithinTheDeviceEntryOfTheFirstMatch)
{
    // The lookup reads just the table, so the entries are filled by hand and no Direct3D object is
    // needed.
    std::unique_ptr<CD3DApplication> app(new CD3DApplication(""));
    // Adapter 1 is used rather than 0, so that a lookup that ignored its adapter argument would
    // read the wrong entry.
    AdapterEntry& entry = app->Displays().Adapter(1);
    entry.NumDevices = 2;
    entry.Devices[0].NumModes = 2;
    entry.Devices[0].Modes[0] = {640, 480, R5, HardwareVP, D3DFMT_D16};
    entry.Devices[0].Modes[1] = {800, 600, X8, HardwareVP, D3DFMT_D16};
    // A second device shows that the index starts again at 0 for each: 1024x768 X8 is the fourth
    // mode of the adapter but has index 1 within its device, and 800x600 R5 has index 2 rather
    // than 4.
    entry.Devices[1].NumModes = 3;
    entry.Devices[1].Modes[0] = {1280, 1024, X8, HardwareVP, D3DFMT_D16};
    entry.Devices[1].Modes[1] = {1024, 768, X8, HardwareVP, D3DFMT_D16};
    entry.Devices[1].Modes[2] = {800, 600, R5, HardwareVP, D3DFMT_D16};

    // Width, height and format must match, while the refresh rate is ignored, as the cases with 85
    // and 0 show. A mode that is not found gives 0, the same value as a match at the first
    // position, so a caller can't tell the two apart by the result.
    const struct
    {
        D3DDISPLAYMODE mode;
        UINT expected;
    } cases[] = {
        {Mode(800, 600, X8), 1},       {Mode(640, 480, R5), 0},      {Mode(1024, 768, X8, 85), 1},
        {Mode(800, 600, R5, 0), 2},    {Mode(1600, 1200, X8), 0},    {Mode(1024, 768, R5), 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.mode.Width << "x" << c.mode.Height << " fmt " << c.mode.Format);
        EXPECT_EQ(app->FindModeIndex(1, c.mode), c.expected);
    }
}

// --- Monitors --------------------------------------------------------------------------------

namespace
{
// What Windows itself reports about one monitor, gathered without the application's code so that
// the table can be checked against it.
struct ReportedMonitor
{
    HMONITOR handle;
    RECT rect;
    DWORD hertz;
    std::string device;
};

// The context carries the address of the vector to fill. TRUE is returned even when a monitor's
// details can't be read, because FALSE would end the enumeration and lose the monitors after it.
BOOL CALLBACK CollectMonitor(HMONITOR monitor, HDC, LPRECT, LPARAM context)
{
    MONITORINFOEXA info = {};
    // GetMonitorInfoA uses the size to tell the extended structure from the plain one, and the
    // device name exists only in the extended one.
    info.cbSize = sizeof(info);
    if (GetMonitorInfoA(monitor, &info))
    {
        // Zeroed first, so the frequency stays 0 if the settings can't be read.
        DEVMODEA mode = {};
        mode.dmSize = sizeof(mode);
        EnumDisplaySettingsA(info.szDevice, ENUM_CURRENT_SETTINGS, &mode);
        reinterpret_cast<std::vector<ReportedMonitor>*>(context)->push_back(
            {monitor, info.rcMonitor, mode.dmDisplayFrequency, info.szDevice});
    }
    return TRUE;
}
} // namespace

TEST_F(DeviceListTest, MonitorsAreLoggedAndTiedToTheirAdapter)
{
    std::vector<ReportedMonitor> reported;
    EnumDisplayMonitors(nullptr, nullptr, CollectMonitor, reinterpret_cast<LPARAM>(&reported));
    ASSERT_FALSE(reported.empty());

    // The real adapters, so that their device names meet the displays'.
    ASSERT_EQ(m_App->BuildDeviceList(), S_OK);
    // Started after the build, so that it holds the lines of the monitor enumeration and not those
    // of the adapter build.
    LogCapture log;
    m_App->EnumerateMonitors();
    std::printf("%s", log.Text().c_str());

    // The table has room for nine monitors; a machine with more is expected to have nine entries
    // and nine log lines.
    const size_t expectedCount = reported.size() < 9 ? reported.size() : 9;
    ASSERT_EQ(m_App->Displays().GetMonitorCount(), expectedCount);
    EXPECT_EQ(log.Count(" found. l: "), expectedCount);
    for (DWORD i = 0; i < m_App->Displays().GetMonitorCount(); ++i)
    {
        const MonitorEntry& entry = m_App->Displays().Monitor(i);
        SCOPED_TRACE(testing::Message() << "monitor " << i);
        // The pairing goes by handle and not by position, because the two enumerations need not
        // list the monitors in the same order.
        const ReportedMonitor* match = nullptr;
        for (const ReportedMonitor& r : reported)
            if (r.handle == entry.hMonitor)
                match = &r;
        ASSERT_NE(match, nullptr) << "the entry's handle is a monitor the system reports";
        EXPECT_TRUE(EqualRect(&entry.Rect, &match->rect));
        EXPECT_EQ(entry.RefreshRate, match->hertz);
        EXPECT_EQ(entry.hWnd, nullptr);
        char line[160];
        // The log prints left, right, top, bottom, which is not the order of the fields in a RECT.
        std::snprintf(line, sizeof(line), "Monitor %u found. l: %i r: %i t: %i b: %i %u Hz\n", static_cast<unsigned>(i),
                      static_cast<int>(match->rect.left), static_cast<int>(match->rect.right),
                      static_cast<int>(match->rect.top), static_cast<int>(match->rect.bottom),
                      static_cast<unsigned>(match->hertz));
        EXPECT_TRUE(log.Contains(line)) << line;

        // Works out the expected adapter independently: the first table entry whose device name
        // equals the monitor's. It stays -1 when none does.
        int adapter = -1;
        for (DWORD a = 0; a < m_App->Displays().GetAdapterCount() && adapter < 0; ++a)
            if (match->device == m_App->Displays().Adapter(a).Identifier.DeviceName)
                adapter = static_cast<int>(a);
        EXPECT_EQ(entry.Adapter, adapter);
        EXPECT_GE(entry.Adapter, 0) << "the display drives a Direct3D adapter";
    }

    // Adapters whose device names match no display: no monitor is tied to one.
    MadeUpAdapter stranger = Adapter({Mode(800, 600, X8)});
    lstrcpynA(stranger.Identifier.DeviceName, "\\\\.\\NOSUCHDISPLAY", sizeof(stranger.Identifier.DeviceName));
    // The monitors are the same as before and just the adapter table changes, so an index left
    // over from the first enumeration would show up below.
    m_Wrapper->SetAdapters({stranger});
    ASSERT_EQ(m_App->BuildDeviceList(), S_OK);
    m_App->EnumerateMonitors();
    for (DWORD i = 0; i < m_App->Displays().GetMonitorCount(); ++i)
        EXPECT_EQ(m_App->Displays().Monitor(i).Adapter, -1);
}

// --- Monitors the machine does not have --------------------------------------------------------

namespace
{
// One display as the fake queries describe it. The three strings are kept as plain pointers and
// must outlive the entry in g_FakeDisplays, so string literals or static arrays are needed.
struct FakeDisplay
{
    const char* name;
    const char* adapterString;
    const char* monitorString;
    DWORD flags;
    POINT position;
    DWORD width;
    DWORD height;
    DWORD hertz;
};

// Global, because the fake queries are plain functions with no argument through which a test could
// pass its data. The fixture does not empty the list, so each test fills it before enumerating.
std::vector<FakeDisplay> g_FakeDisplays;
// The device names whose settings were asked for, in order, which lets a test see where an
// enumeration stopped.
std::vector<std::string> g_SettingsAsked;

// Answers at two levels, as EnumDisplayDevicesA does. Without a device name, index walks the
// displays and DeviceString is the adapter's text; with one, it counts that display's monitors, of
// which there is one, and DeviceString is the monitor's text. FALSE past the end is what stops the
// caller's loop.
BOOL WINAPI FakeEnumDisplayDevices(LPCSTR device, DWORD index, PDISPLAY_DEVICEA info, DWORD)
{
    if (!device)
    {
        if (index >= g_FakeDisplays.size())
            return FALSE;
        lstrcpynA(info->DeviceName, g_FakeDisplays[index].name, sizeof(info->DeviceName));
        lstrcpynA(info->DeviceString, g_FakeDisplays[index].adapterString, sizeof(info->DeviceString));
        info->StateFlags = g_FakeDisplays[index].flags;
        return TRUE;
    }
    for (const FakeDisplay& d : g_FakeDisplays)
        if (index == 0 && std::string(device) == d.name)
        {
            lstrcpynA(info->DeviceString, d.monitorString, sizeof(info->DeviceString));
            return TRUE;
        }
    return FALSE;
}

// The name is recorded before the lookup, so a request that fails counts too. Just the current
// settings are answered; other modes and unknown names give FALSE.
BOOL WINAPI FakeEnumDisplaySettings(LPCSTR device, DWORD mode, DEVMODEA* settings)
{
    g_SettingsAsked.push_back(device);
    for (const FakeDisplay& d : g_FakeDisplays)
        if (mode == ENUM_CURRENT_SETTINGS && std::string(device) == d.name)
        {
            settings->dmPosition.x = d.position.x;
            settings->dmPosition.y = d.position.y;
            settings->dmPelsWidth = d.width;
            settings->dmPelsHeight = d.height;
            settings->dmDisplayFrequency = d.hertz;
            return TRUE;
        }
    return FALSE;
}

// A made-up handle that carries the rectangle's corner.
HMONITOR WINAPI FakeMonitorFromRect(LPCRECT rect, DWORD)
{
    // The corner (0, 0) gives 0x100000, and (-1280, -24) gives 1048576 - 20480 - 24 = 1028072. The
    // base keeps the handles of the corners used here positive and not null.
    return reinterpret_cast<HMONITOR>(static_cast<LONG_PTR>(0x100000 + rect->left * 16 + rect->top));
}

// Runs the monitor enumeration against the fake queries, without Direct3D. The queries are
// installed before the application is created and taken out again with a null pointer in TearDown,
// since they are not part of the application object and would outlast it.
class FakeDisplayTest : public testing::Test
{
protected:
    void SetUp() override
    {
        const DisplayDeviceQueries fake = {FakeEnumDisplayDevices, FakeEnumDisplaySettings, FakeMonitorFromRect};
        SetDisplayDeviceQueries(&fake);
        g_SettingsAsked.clear();
        m_App.reset(new CD3DApplication(""));
    }
    void TearDown() override { SetDisplayDeviceQueries(nullptr); }

    std::unique_ptr<CD3DApplication> m_App;
};

const DWORD Attached = DISPLAY_DEVICE_ATTACHED_TO_DESKTOP;
} // namespace

// Two of the four displays become entries. The mirroring driver is skipped although it is
// attached, and DISPLAY3 because it is not, so DISPLAY2, fourth in the list, becomes entry 1. The
// primary display reports its position as (300, 200) but must be placed at (0, 0).
TEST_F(FakeDisplayTest, AttachedDisplaysOnlyMirrorsIgnoredPrimaryAtTheOrigin)
{
    g_FakeDisplays = {
        {"\\\\.\\DISPLAY1", "Card one", "Monitor one", Attached | DISPLAY_DEVICE_PRIMARY_DEVICE, {300, 200}, 1920,
         1080, 60},
        {"\\\\.\\MIRROR", "Mirror driver", "", Attached | DISPLAY_DEVICE_MIRRORING_DRIVER, {0, 0}, 1920, 1080, 60},
        {"\\\\.\\DISPLAY3", "Card three", "Monitor three", 0, {1920, 0}, 1024, 768, 60},
        {"\\\\.\\DISPLAY2", "Card two", "Monitor two", Attached, {-1280, -24}, 1280, 1024, 75},
    };
    // The adapters are entered in the opposite order to the displays, so the expected adapter
    // indices, 1 and 0, can come only from comparing names and not from the position.
    m_App->Displays().SetAdapterCount(2);
    lstrcpynA(m_App->Displays().Adapter(0).Identifier.DeviceName, "\\\\.\\DISPLAY2", 32);
    lstrcpynA(m_App->Displays().Adapter(1).Identifier.DeviceName, "\\\\.\\DISPLAY1", 32);

    LogCapture log;
    m_App->EnumerateMonitors();
    ASSERT_EQ(m_App->Displays().GetMonitorCount(), 2u);

    const MonitorEntry& first = m_App->Displays().Monitor(0);
    EXPECT_STREQ(first.AdapterString, "Card one");
    EXPECT_STREQ(first.MonitorString, "Monitor one");
    const RECT firstRect = {0, 0, 1920, 1080};
    EXPECT_TRUE(EqualRect(&first.Rect, &firstRect));
    // The fake handle depends on the corner, so this also shows that the monitor is looked up with
    // the rectangle at the origin; the reported (300, 200) would give a handle 5000 higher.
    EXPECT_EQ(first.hMonitor, FakeMonitorFromRect(&firstRect, 0));
    EXPECT_EQ(first.RefreshRate, 60u);
    EXPECT_EQ(first.Adapter, 1);

    const MonitorEntry& second = m_App->Displays().Monitor(1);
    EXPECT_STREQ(second.AdapterString, "Card two");
    EXPECT_STREQ(second.MonitorString, "Monitor two");
    // The size is added to the position: -1280 + 1280 = 0 on the right and -24 + 1024 = 1000 at
    // the bottom.
    const RECT secondRect = {-1280, -24, 0, 1000};
    EXPECT_TRUE(EqualRect(&second.Rect, &secondRect));
    EXPECT_EQ(second.RefreshRate, 75u);
    EXPECT_EQ(second.Adapter, 0);

    // The unattached display left nothing behind in the next entry.
    EXPECT_STREQ(m_App->Displays().Monitor(2).AdapterString, "");
    EXPECT_EQ(log.Count(" found. "), 2u);
    EXPECT_TRUE(log.Contains("Monitor 0 found. l: 0 r: 1920 t: 0 b: 1080 60 Hz\n"));
    EXPECT_TRUE(log.Contains("Monitor 1 found. l: -1280 r: 0 t: -24 b: 1000 75 Hz\n"));
}

// A display without an adapter still gets its entry; -1 in Adapter is what marks it as belonging
// to none.
TEST_F(FakeDisplayTest, DisplayMatchingNoAdapterHasNone)
{
    g_FakeDisplays = {{"\\\\.\\DISPLAY1", "Card", "Monitor", Attached | DISPLAY_DEVICE_PRIMARY_DEVICE, {0, 0}, 800,
                       600, 60}};
    m_App->Displays().SetAdapterCount(1);
    // Names compare exactly: a different case is another name.
    lstrcpynA(m_App->Displays().Adapter(0).Identifier.DeviceName, "\\\\.\\display1", 32);
    m_App->EnumerateMonitors();
    ASSERT_EQ(m_App->Displays().GetMonitorCount(), 1u);
    EXPECT_EQ(m_App->Displays().Monitor(0).Adapter, -1);
}

TEST_F(FakeDisplayTest, TenAttachedDisplaysGiveNineEntries)
{
    // Static, because g_FakeDisplays keeps just the pointers and still holds them after the test
    // has returned.
    static char names[10][16];
    g_FakeDisplays.clear();
    for (int i = 0; i < 10; ++i)
    {
        std::snprintf(names[i], sizeof(names[i]), "\\\\.\\DISPLAY%d", i + 1);
        g_FakeDisplays.push_back({names[i], "Card", "Monitor", Attached, {1024 * i, 0}, 1024, 768, 60});
    }
    LogCapture log;
    m_App->EnumerateMonitors();
    EXPECT_EQ(m_App->Displays().GetMonitorCount(), 9u);
    EXPECT_EQ(log.Count(" found. "), 9u);
    // names[9] is DISPLAY10. That its settings were never asked for shows the loop ending once the
    // table is full, rather than reading the tenth display and throwing it away.
    EXPECT_EQ(std::count(g_SettingsAsked.begin(), g_SettingsAsked.end(), std::string(names[9])), 0)
        << "the enumeration stops after the ninth";
    // The object after the table is untouched.
    EXPECT_EQ(m_App->Displays().GetChosenAdapter(), 0u);
}
