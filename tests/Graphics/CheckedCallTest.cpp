// The checked Direct3D result: one log line per failure, in the caller's own
// words, and nothing at all for a success.
#include "Engine/Graphics/CheckedCall.h"

#include "support/LogCapture.h"

#include <d3d9.h>
#include <gtest/gtest.h>

#include <string>

TEST(CheckedCallTest, FailuresLogTheCallersLineAndSuccessesNothing)
{
    const HRESULT results[] = {S_OK, S_FALSE, D3DERR_INVALIDCALL, E_FAIL};
    for (HRESULT hr : results)
    {
        SCOPED_TRACE(GetD3DErrorName(hr));
        LogCapture log;
        const unsigned line = __LINE__ + 1;
        const bool failed = D3D_FAILED(hr);
        EXPECT_EQ(failed, FAILED(hr));
        // Outside "src" and "include" the log names a file by its base name.
        const std::string expected =
            FAILED(hr) ? "Error in CheckedCallTest.cpp, line " + std::to_string(line) + "\n" : "";
        EXPECT_EQ(log.Messages(), expected);
    }
}

TEST(CheckedCallTest, TheCallersTextIsFormattedWithItsArgumentsAndTheErrorName)
{
    struct Case
    {
        HRESULT hr;
        std::string expected;
    } cases[] = {
        {S_OK, ""},
        {D3DERR_INVALIDCALL, "Failed to lock face 3 of normalization cube map: D3DERR_INVALIDCALL\n"},
        {E_OUTOFMEMORY, "Failed to lock face 3 of normalization cube map: E_OUTOFMEMORY\n"},
    };
    for (const Case& c : cases)
    {
        LogCapture log;
        EXPECT_EQ(D3DFailedLog(c.hr, "Failed to lock face %u of normalization cube map: %s\n", 3u), FAILED(c.hr));
        EXPECT_EQ(log.Messages(), c.expected);
    }

    // A text that does not show the error name logs exactly itself.
    LogCapture log;
    EXPECT_TRUE(D3DFailedLog(E_FAIL, "error %x\n", static_cast<unsigned>(E_FAIL)));
    EXPECT_TRUE(D3DFailedLog(E_FAIL, "FAILED to lock source texture!\n"));
    EXPECT_EQ(log.Messages(), "error 80004005\nFAILED to lock source texture!\n");
}
