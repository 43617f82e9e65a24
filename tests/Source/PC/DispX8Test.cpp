/*
 * Drives CDispX8 through gtest and compares it with the Direct3D 8 device underneath. Most tests
 * use a fixture that owns one display: they set the shared hooks, create a device, call the
 * display, and then check the return value, the captured console text and the display's own
 * fields. Hooks and mode lists have to be in place before the Create call that is meant to meet
 * them. Several tests change the device directly, past the display, to tell a call that reached
 * the device from one that the cache swallowed. The two tests at the end need no display and check
 * free functions for names, pixel formats and adapters.
 */
#include "Dispx8.h"

#include <d3d8testhooks.h>
#include <d3dx8.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "TestDir.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// Software vertex processing is part of this set, so a test that wants the hardware attempt first
// has to mask DISP_SOFTWARE_VP out again.
const int WINDOWED = DISP_WINDOWED | DISP_AUTO_DEPTH | DISP_LOCKABLE | DISP_SOFTWARE_VP;
const int FULLSCREEN = DISP_ONE_BACKBUFFER | DISP_AUTO_DEPTH | DISP_LOCKABLE;

// The constructor alone makes no device: a test must call Create before it touches m_Device. Mode
// enumeration and palette conversion are tested without one.
class CDispX8Test : public CTestDir {
 protected:
  void SetUp() override {
    CTestDir::SetUp();
    // The hooks are global, so they are reset before the display is constructed. Otherwise a
    // setting left by an earlier test could reach the constructor.
    PlatD3DResetTestHooks();
    m_Display = new CDispX8(0);
    // A fatal failure here skips the test body, but gtest still runs TearDown, which then deletes
    // the display.
    ASSERT_EQ(g_DisplayStatus, DISPSTATUS_OK);
  }
  void TearDown() override {
    // The display goes first, while the hooks still hold the values the test ran with; the base
    // class is torn down last, mirroring SetUp.
    delete m_Display;
    PlatD3DResetTestHooks();
    CTestDir::TearDown();
  }
  // Replaces the adapter's modes, then reads them as CreateDevice does.
  void SetModes(const std::vector<D3DDISPLAYMODE>& modes, int failIndex = -1) {
    SPlatD3DTestHooks& hooks = PlatD3DTestHooks();
    hooks.m_NumModes = static_cast<int>(modes.size());
    for (std::size_t i = 0; i < modes.size(); ++i) hooks.m_Modes[i] = modes[i];
    // The default of -1 is no mode's index, so no read is made to fail.
    hooks.m_FailModeIndex = failIndex;
    // gtest allows one stdout capture at a time, so neither this helper nor Create may be called
    // between a test's own CaptureStdout and GetCapturedStdout.
    CaptureStdout();
    m_Display->EnumModes();
    m_Log = GetCapturedStdout();
  }
  // Each call overwrites m_Log, so text from one creation has to be checked before the next. The
  // depth default of -1 names no preferred format.
  int Create(int width, int height, int bits, int flags, int depth = -1) {
    CaptureStdout();
    const int status = m_Display->CreateDevice(width, height, bits, flags, 0, 0, depth);
    m_Log = GetCapturedStdout();
    return status;
  }
  // Asks the device itself and not the display's cache, which is what lets a test see the two
  // disagree. If the read fails, the test is marked failed and 0 comes back.
  DWORD DeviceState(D3DRENDERSTATETYPE state) {
    DWORD value = 0;
    EXPECT_EQ(m_Display->m_Device->GetRenderState(state, &value), D3D_OK);
    return value;
  }

  CDispX8* m_Display = nullptr;
  // Console text of the latest SetModes or Create call; some tests also store the output of other
  // calls here.
  std::string m_Log;
};

// D3DDISPLAYMODE holds the refresh rate before the format, so the initializer swaps the last two
// parameters.
D3DDISPLAYMODE Mode(UINT w, UINT h, D3DFORMAT format, UINT refresh = 60) { return {w, h, refresh, format}; }

// One FindMode request and its answer. m_What is printed when the case fails, so it says what the
// case is about.
struct SFindCase {
  const char* m_What;
  int m_Width, m_Height, m_Bits, m_Refresh, m_Flags;
  int m_Expected;  // index into the sorted table, or -1
};

TEST_F(CDispX8Test, FindModeScoresSizeBitsAndRefresh) {
  // Sorted: 0 640x480x16@60, 1 640x480x16@75, 2 641x480x24, 3 800x600x32, 4 1024x768x32
  SetModes({Mode(1024, 768, D3DFMT_X8R8G8B8), Mode(640, 480, D3DFMT_R5G6B5, 75), Mode(800, 600, D3DFMT_X8R8G8B8),
            Mode(640, 480, D3DFMT_R5G6B5, 60), Mode(641, 480, D3DFMT_R8G8B8)});
  // The 24-bit mode is counted too: it stays in the table, and only the search passes over it.
  ASSERT_EQ(m_Display->m_NumModes, 5);
  // The modes were handed over unsorted, with 75 Hz before 60 Hz. Size and depth being equal, the
  // lower rate must come first, since the expected indices below rely on it.
  EXPECT_EQ(m_Display->m_Modes[0].m_Refresh, 60);
  EXPECT_EQ(m_Display->m_Modes[2].m_Bits, 24);
  // For 70 Hz the distances are 10 to mode 0 and 5 to mode 1, so 1 wins; for 67 Hz they are 7 and
  // 8, so 0 wins. Without a flag the depth is a hard condition: 800x600x16 falls back to the
  // smaller 16-bit mode. DISP_ANY_BITS drops the condition and the exact size wins, while the
  // weighted flag makes the wrong depth cost more than the wrong size.
  const SFindCase cases[] = {
      {"70 Hz: 75 is nearer", 640, 480, 16, 70, 0, 1},
      {"67 Hz: 60 is nearer", 640, 480, 16, 67, 0, 0},
      {"16 bits asked, only 32 at that size", 800, 600, 16, 60, 0, 0},
      {"bits may differ", 800, 600, 16, 60, DISP_ANY_BITS, 3},
      {"bits weighted", 800, 600, 16, 60, DISP_ANY_BITS_WEIGHTED, 0},
      {"exact 32", 1024, 768, 32, 60, 0, 4},
      {"24-bit modes never", 641, 480, 24, 60, 0, -1},
      {"no 8-bit mode", 640, 480, 8, 60, 0, -1},
  };
  for (const SFindCase& c : cases)
    EXPECT_EQ(m_Display->FindMode(c.m_Width, c.m_Height, c.m_Bits, c.m_Refresh, c.m_Flags), c.m_Expected) << c.m_What;
}

TEST_F(CDispX8Test, FindModeWithOnly32BitModes) {
  SetModes({Mode(1024, 768, D3DFMT_X8R8G8B8), Mode(800, 600, D3DFMT_X8R8G8B8)});
  // With no flag a depth that no mode offers gives -1 instead of the nearest mode, even though the
  // size matches exactly.
  EXPECT_EQ(m_Display->FindMode(800, 600, 16, 60, 0), -1);
  const int i = m_Display->FindMode(800, 600, 16, 60, DISP_ANY_BITS);
  // The result is used as an index next, so -1 has to stop the test here.
  ASSERT_GE(i, 0);
  EXPECT_EQ(m_Display->m_Modes[i].m_Width, 800);
}

TEST_F(CDispX8Test, AFailedModeReadIsLeftOut) {
  // The first of the three reads fails. A loop that gave up at a failure would find nothing, and
  // one that kept the bad entry would count three modes instead of two.
  SetModes({Mode(640, 480, D3DFMT_R5G6B5), Mode(800, 600, D3DFMT_R5G6B5), Mode(1024, 768, D3DFMT_R5G6B5)}, 0);
  EXPECT_NE(m_Log.find("Warning: Disp::EnumModes 0\n"), std::string::npos);
  ASSERT_EQ(m_Display->m_NumModes, 2);
  // The modes after the failed one are still found.
  const int i = m_Display->FindMode(1024, 768, 16, 60, 0);
  ASSERT_GE(i, 0);
  EXPECT_EQ(m_Display->m_Modes[i].m_Width, 1024);
}

TEST_F(CDispX8Test, FindModeScoreDoesNotOverflow) {
  // 60000 x 60000 against a request of 0 x 0 scores 7.2e9, beyond 32 bits.
  SetModes({Mode(100, 100, D3DFMT_R5G6B5), Mode(60000, 60000, D3DFMT_R5G6B5)});
  // In a signed 32-bit score 7.2e9 would wrap to -1389934592, and the huge mode would look like
  // the nearest one.
  EXPECT_EQ(m_Display->m_Modes[m_Display->FindMode(0, 0, 16, 60, 0)].m_Width, 100);
}

TEST_F(CDispX8Test, ChooseDepthFormatTakesTheFirstTheDeviceHas) {
  // The device has to exist first, because the choice depends on which depth formats it offers.
  // The request itself is windowed and plain, so nothing else affects the result.
  ASSERT_EQ(Create(640, 480, 32, WINDOWED), DISPSTATUS_OK);
  // m_Preferred is a D3DFORMAT held as an int, with -1 for no preference.
  struct SCase {
    int m_Bits, m_Stencil, m_Preferred;
    D3DFORMAT m_Expected;
  };
  // Asking for stencil gives D24S8 at either colour depth, and without stencil a 16-bit target
  // gets D16. A preferred format comes before the stencil wish, as the fifth case shows: D16 is
  // taken although stencil was asked for. In the last case the preferred D32 is not taken and the
  // search goes on to D16.
  const SCase cases[] = {
      {32, 1, -1, D3DFMT_D24S8}, {16, 1, -1, D3DFMT_D24S8},       {32, 0, -1, D3DFMT_D24S8},
      {16, 0, -1, D3DFMT_D16},   {32, 1, D3DFMT_D16, D3DFMT_D16}, {16, 0, D3DFMT_D32, D3DFMT_D16},
  };
  for (const SCase& c : cases) {
    // The result is written to m_Params, and the return value only reports that a format was
    // found. Each case overwrites the format of the one before.
    EXPECT_EQ(m_Display->ChooseDepthFormat(c.m_Bits, c.m_Stencil, c.m_Preferred), 1);
    EXPECT_EQ(m_Display->m_Params.AutoDepthStencilFormat, c.m_Expected) << c.m_Bits << " " << c.m_Stencil;
  }
}

TEST_F(CDispX8Test, CreatesWindowedAtTheClientSize) {
  // The request is 800x600 at 16 bits, and neither number survives: in a window the client area
  // gives the size and the result has 32 bits.
  ASSERT_EQ(Create(800, 600, 16, WINDOWED), DISPSTATUS_OK);
  EXPECT_NE(m_Display->m_Device, nullptr);
  EXPECT_NE(m_Display->m_BackBuffer, nullptr);
  // No window in this test: the device's default client area.
  EXPECT_EQ(m_Display->m_Width, 640.0f);
  EXPECT_EQ(m_Display->m_ScaleX, 1.0f);
  EXPECT_EQ(m_Display->m_Bits, 32);
  EXPECT_EQ(m_Display->m_SurfaceFlags, 8u);
  EXPECT_EQ(m_Display->m_MaxTextureWidth, static_cast<float>(m_Display->m_Caps.MaxTextureWidth));
  // Depth 24 and stencil 8 in the log are the two halves of the D24S8 format chosen for this
  // device.
  EXPECT_NE(m_Log.find("(ZBuf: 24; Stencil: 8; Sample: 0; Windowed)"), std::string::npos) << m_Log;
  // The projection centre follows the real width and not the requested one: 640 / 2 = 320, where
  // 800 would have given 400.
  EXPECT_EQ(g_ProjectionCenter.x, 320.0f);
}

TEST_F(CDispX8Test, FullscreenTreats24BitsAs32) {
  // 640x480 is offered at both depths and 800x600 only at 32 bits, so the checks below need both
  // the right size and the right depth.
  SetModes({Mode(640, 480, D3DFMT_R5G6B5), Mode(640, 480, D3DFMT_X8R8G8B8), Mode(800, 600, D3DFMT_X8R8G8B8)});
  // FindMode refuses 24 bits outright, so this succeeds only because the creation turns the
  // request into 32 bits before it looks for a mode.
  ASSERT_EQ(Create(800, 600, 24, FULLSCREEN), DISPSTATUS_OK);
  EXPECT_EQ(m_Display->m_Bits, 32);
  EXPECT_EQ(m_Display->m_AdapterFormat, D3DFMT_X8R8G8B8);
  EXPECT_EQ(m_Display->m_Width, 800.0f);
  EXPECT_NE(m_Log.find("Fullscreen"), std::string::npos);
}

TEST_F(CDispX8Test, WindowedWithoutWindowedRenderingGoesFullscreen) {
  PlatD3DTestHooks().m_NoWindowedRendering = true;
  // Once the window is refused, the request needs a matching fullscreen mode, so the list has to
  // offer 640x480 at 16 bits.
  SetModes({Mode(640, 480, D3DFMT_R5G6B5)});
  ASSERT_EQ(Create(640, 480, 16, WINDOWED), DISPSTATUS_OK);
  EXPECT_FALSE(m_Display->m_Params.Windowed);
  // The stored flags must lose the bit as well as the present parameters, or later code reading
  // m_CreationFlags would still take the display for a windowed one.
  EXPECT_EQ(m_Display->m_CreationFlags & DISP_WINDOWED, 0);
}

TEST_F(CDispX8Test, HardwareRefusedFallsBackToSoftware) {
  PlatD3DTestHooks().m_RefuseHardwareVertexProcessing = true;
  // Software processing is masked out so that the hardware attempt is made at all, and the pure
  // device is asked for to see that the fallback drops it.
  ASSERT_EQ(Create(640, 480, 32, (WINDOWED & ~DISP_SOFTWARE_VP) | DISP_PURE_DEVICE), DISPSTATUS_OK);
  EXPECT_NE(m_Log.find("Info: Can't create D3D Device with Hardware vertex processing ! (D3DERR_INVALIDCALL)\n"
                       "       ==> Going to try Software vertex processing\n"),
            std::string::npos);
  // Compared as a whole and not bit by bit: Direct3D allows a pure device only with hardware
  // vertex processing, so no other behaviour bit may remain beside the software one.
  EXPECT_EQ(m_Display->m_Behavior, static_cast<DWORD>(D3DCREATE_SOFTWARE_VERTEXPROCESSING));
  EXPECT_EQ(m_Display->m_DisplayFlags & DISPFLAG_PURE, 0u);
}

TEST_F(CDispX8Test, OutOfVideoMemoryTriesSmallerModes) {
  SetModes({Mode(640, 480, D3DFMT_R5G6B5), Mode(800, 600, D3DFMT_R5G6B5), Mode(1024, 768, D3DFMT_R5G6B5)});
  // The limit is 350000 pixels. 1024x768 needs 786432 and 800x600 needs 480000, so both are
  // refused; 640x480 needs 307200 and is the first that fits.
  PlatD3DTestHooks().m_MaxBackBufferPixels = 700 * 500;
  ASSERT_EQ(Create(1024, 768, 16, FULLSCREEN), DISPSTATUS_OK);
  EXPECT_EQ(m_Display->m_Width, 640.0f);
  EXPECT_EQ(m_Display->m_Height, 480.0f);
  // Nothing small enough: the creation fails.
  PlatD3DTestHooks().m_MaxBackBufferPixels = 100;
  // Even the smallest mode is far above 100 pixels, so the retries run out and the error that
  // started them is the one reported.
  EXPECT_EQ(Create(1024, 768, 16, FULLSCREEN), DISPSTATUS_NO_DEVICE);
  EXPECT_NE(m_Log.find("Error: Can't create D3D Device (D3DERR_OUTOFVIDEOMEMORY)\n"), std::string::npos);
}

TEST_F(CDispX8Test, OtherCreationFailuresSetStatus5) {
  // Two failures are needed: the first uses up the hardware attempt and the second the software
  // fallback. With one, the fallback could still succeed.
  PlatD3DTestHooks().m_FailCreations = 2;
  PlatD3DTestHooks().m_FailResult = D3DERR_NOTAVAILABLE;
  EXPECT_EQ(Create(640, 480, 32, WINDOWED & ~DISP_SOFTWARE_VP), DISPSTATUS_NO_DEVICE);
  EXPECT_EQ(g_DisplayStatus, DISPSTATUS_NO_DEVICE);
  // After a failed creation the pointer has to be null, so that a caller can't go on with a device
  // that was not made.
  EXPECT_EQ(m_Display->m_Device, nullptr);
  EXPECT_NE(m_Log.find("Error: Can't create D3D Device (D3DERR_NOTAVAILABLE)\n"), std::string::npos);
}

TEST_F(CDispX8Test, ResetWithUnchangedSettingsStillReachesTheDevice) {
  ASSERT_EQ(Create(640, 480, 32, WINDOWED), DISPSTATUS_OK);
  // The lock is still held when ResetDevice runs below, so the reset has to succeed in spite of
  // it.
  ASSERT_NE(m_Display->LockBackBuffer(), nullptr);
  // A state set behind the cache's back: only a real device reset clears it.
  m_Display->m_Device->SetRenderState(D3DRS_FOGENABLE, TRUE);
  CaptureStdout();
  // Zeros and -1 ask for no change of size, depth or format. The call must still reset the device,
  // because recovery from a lost device uses these same arguments.
  const HRESULT hr = m_Display->ResetDevice(0, 0, 0, -1, -1, 0, -1);
  m_Log = GetCapturedStdout();
  ASSERT_EQ(hr, D3D_OK);
  EXPECT_EQ(DeviceState(D3DRS_FOGENABLE), static_cast<DWORD>(FALSE));
  // The pitch is 640 pixels times 4 bytes, which is 2560.
  EXPECT_NE(m_Log.find("\tMode Reset to (640,480); Pitch: 2560\n"), std::string::npos) << m_Log;
  EXPECT_EQ(m_Display->Present(), D3D_OK);
}

TEST_F(CDispX8Test, RecoversFromALostDevice) {
  ASSERT_EQ(Create(640, 480, 32, WINDOWED), DISPSTATUS_OK);
  PlatD3DLoseDevice(m_Display->m_Device);
  EXPECT_EQ(m_Display->Present(), D3DERR_DEVICELOST);
  // These two calls depend on their order: the first still reports the device as lost, and the
  // second reports that it may now be reset.
  EXPECT_EQ(m_Display->m_Device->TestCooperativeLevel(), D3DERR_DEVICELOST);
  EXPECT_EQ(m_Display->m_Device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
  CaptureStdout();
  EXPECT_EQ(m_Display->ResetDevice(0, 0, 0, -1, -1, 0, -1), D3D_OK);
  GetCapturedStdout();
  // A successful Present is the proof of recovery, since the same call returned D3DERR_DEVICELOST
  // before the reset.
  EXPECT_EQ(m_Display->Present(), D3D_OK);
}

TEST_F(CDispX8Test, FailedResetIsReported) {
  ASSERT_EQ(Create(640, 480, 32, WINDOWED), DISPSTATUS_OK);
  // Direct3D 8 refuses to reset while a resource in the default pool is alive, so holding this
  // texture makes the reset fail without any hook.
  IDirect3DTexture8* texture = nullptr;
  ASSERT_EQ(
      m_Display->m_Device->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture),
      D3D_OK);
  CaptureStdout();
  EXPECT_EQ(m_Display->ResetDevice(0, 0, 0, -1, -1, 0, -1), D3DERR_INVALIDCALL);
  EXPECT_NE(GetCapturedStdout().find("Warning: can't Reset D3D Device ! (D3DERR_INVALIDCALL)\n"), std::string::npos);
  // Released only after the reset has been tried; letting go earlier would remove the cause of the
  // failure.
  texture->Release();
}

TEST_F(CDispX8Test, ConvertPaletteUsesTheBackBufferLayout) {
  // The layout is set by hand, so this test needs no device. Clearing it first keeps fields of an
  // earlier format from mixing in.
  m_Display->m_BackBufferFormat = {};
  GetFormatInfo(D3DFMT_R5G6B5, &m_Display->m_BackBufferFormat);
  const DWORD entries[] = {0x00FF8040, 0xFF000000};
  WORD out16[2] = {};
  m_Display->ConvertPalette(entries, out16, 2);
  // Red 0xFF >> 3 is 31, green 0x80 >> 2 is 32 and blue 0x40 >> 3 is 8, each moved to its place in
  // the 5-6-5 word.
  EXPECT_EQ(out16[0], (31 << 11) | (32 << 5) | 8);
  EXPECT_EQ(out16[1], 0);  // no alpha is written
  GetFormatInfo(D3DFMT_X8R8G8B8, &m_Display->m_BackBufferFormat);
  // Given no output buffer, the method allocates one and hands it to the caller, who must release
  // it with free and not delete.
  DWORD* out32 = static_cast<DWORD*>(m_Display->ConvertPalette(entries, nullptr, 2));
  ASSERT_NE(out32, nullptr);
  EXPECT_EQ(out32[0], 0x00FF8040u);
  std::free(out32);
  // With no entries to convert, the caller's buffer pointer is simply returned.
  EXPECT_EQ(m_Display->ConvertPalette(nullptr, out16, 2), out16);
}

TEST_F(CDispX8Test, AnchorsRestoreWhatWasPushed) {
  ASSERT_EQ(Create(640, 480, 32, WINDOWED), DISPSTATUS_OK);
  CDispX8& d = *m_Display;
  // Anchors are numbered from 0 in the order they are pushed, and the number is what PopToAnchor
  // takes to unwind several levels at once.
  EXPECT_EQ(d.PushAnchor(), 0);
  d.PushRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  EXPECT_EQ(d.PushAnchor(), 1);
  d.PushTextureStageState(2, D3DTSS_MAGFILTER, D3DTEXF_POINT);
  // The key packs the kind and place of the state into one int: the top bit marks a texture stage
  // state, then state * 256 + stage. MAGFILTER is 16, so for stage 2 the key is 0x80001002. Render
  // states need no such mark.
  EXPECT_EQ(d.m_Stack[d.m_StackDepth - 1].m_Key, static_cast<int>(0x80000000u + 16 * 256 + 2));
  d.PushRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
  // -1 means the newest anchor. Only the two pushes above anchor 1 are undone, so the cull mode
  // set below it stays at NONE.
  EXPECT_EQ(d.PopToAnchor(-1), 1);
  EXPECT_EQ(DeviceState(D3DRS_ZENABLE), static_cast<DWORD>(D3DZB_TRUE));
  // The cache is one flat array, indexed by stage * NUM_STAGE_STATES + state.
  EXPECT_EQ(d.m_TssValue[2 * CDispX8::NUM_STAGE_STATES + D3DTSS_MAGFILTER], static_cast<DWORD>(D3DTEXF_LINEAR));
  EXPECT_EQ(DeviceState(D3DRS_CULLMODE), static_cast<DWORD>(D3DCULL_NONE));
  EXPECT_EQ(d.PushAnchor(), 1);  // the popped number is used again
  d.PushRenderState(D3DRS_LIGHTING, FALSE);
  EXPECT_EQ(d.PopToAnchor(0), 0);  // discards anchor 1 on the way
  EXPECT_EQ(DeviceState(D3DRS_CULLMODE), static_cast<DWORD>(D3DCULL_CCW));
  EXPECT_EQ(DeviceState(D3DRS_LIGHTING), static_cast<DWORD>(TRUE));
  // Anchors take up stack entries themselves, so an empty stack shows that they were removed along
  // with the saved states.
  EXPECT_EQ(d.m_StackDepth, 0);

  d.PushRenderState(D3DRS_FOGENABLE, TRUE);
  CaptureStdout();
  // No anchor is on the stack, so the search reaches the bottom. The states passed on the way are
  // still restored, which is why fog is off again afterwards.
  d.PopToAnchor(5);
  EXPECT_EQ(GetCapturedStdout(), "Warning: Anchor 5 not found !!!\n");
  EXPECT_EQ(DeviceState(D3DRS_FOGENABLE), static_cast<DWORD>(FALSE));
}

TEST_F(CDispX8Test, FullStackRefusesThePush) {
  ASSERT_EQ(Create(640, 480, 32, WINDOWED), DISPSTATUS_OK);
  CDispX8& d = *m_Display;
  // The values run from 0 to 511, and each entry saves the value before it: the bottom one holds
  // the original 0 and the top one 510.
  for (int i = 0; i < CDispX8::MAX_STACK; ++i) ASSERT_EQ(d.PushRenderState(D3DRS_AMBIENT, i), D3D_OK);
  CaptureStdout();
  // A push that can't save the old value must not set the new one either, or nothing could bring
  // the old one back. The cache therefore stays at 511.
  EXPECT_EQ(d.PushRenderState(D3DRS_AMBIENT, 9999), E_OUTOFMEMORY);
  EXPECT_EQ(d.PushAnchor(), -1);
  EXPECT_EQ(GetCapturedStdout(), "Warning: state stack full (max = 512)\nWarning: state stack full (max = 512)\n");
  EXPECT_EQ(d.m_StackDepth, CDispX8::MAX_STACK);
  EXPECT_EQ(d.m_RsValue[D3DRS_AMBIENT], 511u);
  CaptureStdout();
  // Although refused, the anchor still counts as an open level, so that a block's push and pop
  // stay paired. This pop closes that level and leaves the 512 entries alone.
  d.PopToAnchor(-1);  // the refused anchor's own level
  EXPECT_EQ(d.m_StackDepth, CDispX8::MAX_STACK);
  d.PopToAnchor(-1);  // no anchor left: everything
  GetCapturedStdout();
  // Entries are restored from the top down, so the last one written is the original 0. In any
  // other order a middle value would remain.
  EXPECT_EQ(DeviceState(D3DRS_AMBIENT), 0u);
}

TEST_F(CDispX8Test, AnAnchorTheFullStackRefusedUnwindsOnlyItsOwnLevel) {
  ASSERT_EQ(Create(640, 480, 32, WINDOWED), DISPSTATUS_OK);
  CDispX8& d = *m_Display;
  // The refused anchor's pop, with -1 or with the number the push gave; then
  // the enclosing block's own pop.
  struct SCase {
    bool m_ByReturnedValue;
    int m_Refused;  // anchors refused in a row
    int m_OuterPop;
  };
  // The three cases are a pop with -1, a pop with the returned number, and two refused anchors
  // nested in each other. The second case also unwinds the outer block by its number 0 instead of
  // -1.
  const SCase cases[] = {{false, 1, -1}, {true, 1, 0}, {false, 2, -1}};
  for (const SCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.m_ByReturnedValue << " " << c.m_Refused);
    // Clears what the previous case left behind, so that the outer anchor gets number 0 again.
    d.ResetStateCache();
    ASSERT_EQ(d.PushAnchor(), 0);
    d.PushRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    // The anchor and the cull mode take two of the 512 entries, so 510 pushes follow and the last
    // ambient value is 509, or MAX_STACK - 3.
    for (int i = 0; d.m_StackDepth < CDispX8::MAX_STACK; ++i) ASSERT_EQ(d.PushRenderState(D3DRS_AMBIENT, i), D3D_OK);
    CaptureStdout();
    std::vector<int> refused;
    for (int i = 0; i < c.m_Refused; ++i) {
      refused.push_back(d.PushAnchor());
      // A push inside the refused level fails as well, so depth testing must still be on when the
      // outer block ends.
      EXPECT_EQ(d.PushRenderState(D3DRS_ZENABLE, D3DZB_FALSE), E_OUTOFMEMORY);
    }
    // Levels close from the inside out, and each pop must end exactly one of them.
    for (int i = c.m_Refused - 1; i >= 0; --i) {
      EXPECT_EQ(refused[i], -1);
      EXPECT_EQ(d.PopToAnchor(c.m_ByReturnedValue ? refused[i] : -1), -1);
      // Only the refused level went: the block around it stands whole.
      EXPECT_EQ(d.m_StackDepth, CDispX8::MAX_STACK);
      EXPECT_EQ(DeviceState(D3DRS_CULLMODE), static_cast<DWORD>(D3DCULL_NONE));
      EXPECT_EQ(DeviceState(D3DRS_AMBIENT), static_cast<DWORD>(CDispX8::MAX_STACK - 3));
    }
    // The text may hold the warnings about the full stack, but none about a missing anchor: a
    // refused level is known and not an error.
    EXPECT_EQ(GetCapturedStdout().find("Anchor"), std::string::npos);
    // With the refused levels closed, this pop finds the real anchor 0 and unwinds everything. If
    // one were still counted, it would return -1 and leave the stack full.
    EXPECT_EQ(d.PopToAnchor(c.m_OuterPop), 0);
    EXPECT_EQ(d.m_StackDepth, 0);
    EXPECT_EQ(DeviceState(D3DRS_CULLMODE), static_cast<DWORD>(D3DCULL_CCW));
    EXPECT_EQ(DeviceState(D3DRS_ZENABLE), static_cast<DWORD>(D3DZB_TRUE));
  }
  // Popping straight to an anchor on the stack also ends the refused levels.
  d.ResetStateCache();
  ASSERT_EQ(d.PushAnchor(), 0);
  while (d.m_StackDepth < CDispX8::MAX_STACK) d.PushRenderState(D3DRS_FOGENABLE, TRUE);
  CaptureStdout();
  EXPECT_EQ(d.PushAnchor(), -1);
  GetCapturedStdout();
  // Anchor 0 lies below the refused level, so going straight to it has to close that level too.
  EXPECT_EQ(d.PopToAnchor(0), 0);
  EXPECT_EQ(d.m_StackDepth, 0);
  EXPECT_EQ(d.PushAnchor(), 0);
  // Had the refused level survived the pop above, this call would be spent on closing it and would
  // return -1 without restoring anything.
  EXPECT_EQ(d.PopToAnchor(-1), 0);
  EXPECT_EQ(DeviceState(D3DRS_FOGENABLE), static_cast<DWORD>(FALSE));
}

TEST_F(CDispX8Test, CacheIsReappliedAfterReset) {
  ASSERT_EQ(Create(640, 480, 32, WINDOWED), DISPSTATUS_OK);
  CDispX8& d = *m_Display;
  // These five calls go through the display, so the cache knows about them; the reset wipes the
  // device, and the display decides what it puts back.
  d.SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  d.SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADD);
  d.SetVertexShader(D3DFVF_XYZ);
  d.LightEnable(1, TRUE);
  d.SetCurrentTexturePalette(3);
  CaptureStdout();
  ASSERT_EQ(d.ResetDevice(0, 0, 0, -1, -1, 0, -1), D3D_OK);
  GetCapturedStdout();
  EXPECT_EQ(DeviceState(D3DRS_ALPHABLENDENABLE), static_cast<DWORD>(TRUE));
  DWORD value = 0;
  d.m_Device->GetTextureStageState(1, D3DTSS_COLOROP, &value);
  EXPECT_EQ(value, static_cast<DWORD>(D3DTOP_ADD));
  d.m_Device->GetTextureStageState(0, D3DTSS_MIPFILTER, &value);
  // This was not set by the test. Direct3D's own default for the mip filter is none, so linear
  // here means that the display's defaults were applied again after the reset.
  EXPECT_EQ(value, static_cast<DWORD>(D3DTEXF_LINEAR));
  // The vertex shader and the palette are not carried over but go back to their starting values.
  // With -1 in the cache, the next palette call differs from it and can't be skipped.
  EXPECT_EQ(d.m_VertexShader, 0u);
  EXPECT_EQ(d.m_TexturePalette, -1);
  // One bit per light: light 1 is 1 << 1, which is 2.
  EXPECT_EQ(d.m_LightMask, 2u);
}

TEST_F(CDispX8Test, PaletteIsTheOnlyCallTheCacheSkips) {
  ASSERT_EQ(Create(640, 480, 32, WINDOWED), DISPSTATUS_OK);
  CDispX8& d = *m_Display;
  for (bool cache : {true, false}) {
    d.m_CacheEnabled = cache;
    d.SetCurrentTexturePalette(3);
    // Now the cache says 3 and the device 5. The next call with 3 leaves the 5 in place if it is
    // skipped and replaces it if it is not.
    d.m_Device->SetCurrentTexturePalette(5);  // behind the cache's back
    d.SetCurrentTexturePalette(3);
    UINT palette = 0;
    d.m_Device->GetCurrentTexturePalette(&palette);
    EXPECT_EQ(palette, cache ? 5u : 3u) << cache;
    // Every other setter reaches the device even with an equal value.
    d.SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
    // The same trick for a render state: the device is moved away and the equal value is set
    // again, which must repair it whether the cache is on or off.
    d.m_Device->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
    d.SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
    EXPECT_EQ(DeviceState(D3DRS_ZFUNC), static_cast<DWORD>(D3DCMP_LESS));
  }
}

// Every state the cache knows agrees with the device (a pure device's
// unknown states aside), and so do the bindings the device reports.
::testing::AssertionResult CacheEqualsDevice(CDispX8& d) {
  // The loops walk plain index ranges, which include numbers that are no valid state. The device
  // refuses to read those, and they are passed over.
  for (int s = 0; s < CDispX8::NUM_RENDER_STATES; ++s) {
    DWORD value = 0;
    if (d.m_RsValue[s] == CDispX8::UNKNOWN_STATE) continue;
    if (FAILED(d.m_Device->GetRenderState(static_cast<D3DRENDERSTATETYPE>(s), &value))) continue;
    if (value != d.m_RsValue[s])
      return ::testing::AssertionFailure() << "render state " << s << ": device " << value << ", cache " << d.m_RsValue[s];
  }
  for (int stage = 0; stage < CDispX8::NUM_STAGES; ++stage) {
    for (int s = 0; s < CDispX8::NUM_STAGE_STATES; ++s) {
      const DWORD cached = d.m_TssValue[stage * CDispX8::NUM_STAGE_STATES + s];
      DWORD value = 0;
      if (cached == CDispX8::UNKNOWN_STATE) continue;
      if (FAILED(d.m_Device->GetTextureStageState(static_cast<DWORD>(stage), static_cast<D3DTEXTURESTAGESTATETYPE>(s),
                                                  &value)))
        continue;
      if (value != cached)
        return ::testing::AssertionFailure() << "stage " << stage << " state " << s << ": device " << value
                                             << ", cache " << cached;
    }
    IDirect3DBaseTexture8* texture = nullptr;
    d.m_Device->GetTexture(static_cast<DWORD>(stage), &texture);
    // GetTexture adds a reference, which is given back at once because only the address is
    // compared. Keeping it would leak one reference per check; the stream buffer below is handled
    // the same way.
    if (texture) texture->Release();
    if (texture != d.m_Textures[stage]) return ::testing::AssertionFailure() << "texture " << stage;
    IDirect3DVertexBuffer8* buffer = nullptr;
    UINT stride = 0;
    d.m_Device->GetStreamSource(static_cast<UINT>(stage), &buffer, &stride);
    if (buffer) buffer->Release();
    // The stride is compared only when a buffer is bound, as it has no meaning for an empty
    // stream.
    if (buffer != d.m_StreamBuffer[stage] || (buffer && stride != d.m_StreamStride[stage]))
      return ::testing::AssertionFailure() << "stream " << stage;
  }
  DWORD shader = 0;
  d.m_Device->GetVertexShader(&shader);
  if (shader != d.m_VertexShader) return ::testing::AssertionFailure() << "vertex shader " << shader;
  for (int light = 0; light < 8; ++light) {
    BOOL on = FALSE;
    // The device may fail the query for a light that was never set up, and that counts as off.
    if (FAILED(d.m_Device->GetLightEnable(static_cast<DWORD>(light), &on))) on = FALSE;
    if ((on != FALSE) != ((d.m_LightMask >> light) & 1u)) return ::testing::AssertionFailure() << "light " << light;
  }
  return ::testing::AssertionSuccess();
}

TEST_F(CDispX8Test, StateBlockRecordsBesideTheCacheAndApplyingBringsItAlong) {
  ASSERT_EQ(Create(640, 480, 32, WINDOWED), DISPSTATUS_OK);
  CDispX8& d = *m_Display;
  IDirect3DTexture8* texture = nullptr;
  IDirect3DVertexBuffer8* buffer = nullptr;
  ASSERT_EQ(d.m_Device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture), D3D_OK);
  ASSERT_EQ(d.m_Device->CreateVertexBuffer(64, 0, 0, D3DPOOL_MANAGED, &buffer), D3D_OK);
  for (bool cache : {true, false}) {
    // Switching the cache off stops calls from being skipped, not values from being tracked, so
    // both passes expect the same contents.
    d.m_CacheEnabled = cache;
    // These values differ from the ones recorded below. Without that, neither a recording that
    // leaked through nor an apply that did nothing would show.
    d.SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    d.SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    d.SetVertexShader(D3DFVF_XYZRHW);
    d.SetTexture(1, nullptr);
    d.SetStreamSource(0, nullptr, 0);
    d.LightEnable(2, FALSE);
    ASSERT_EQ(d.BeginStateBlock(), D3D_OK);
    // The refused second call must leave the running recording intact, since the calls that follow
    // still belong to the first block.
    EXPECT_EQ(d.BeginStateBlock(), D3DERR_INVALIDCALL);  // one block at a time
    d.SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    d.SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    d.SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);  // the last call wins
    d.SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADD);
    d.SetVertexShader(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);
    d.SetTexture(1, texture);
    d.SetStreamSource(0, buffer, 32);
    d.LightEnable(2, TRUE);
    DWORD block = CDispX8::NO_BLOCK_HANDLE;
    ASSERT_EQ(d.EndStateBlock(&block), D3D_OK);
    ASSERT_NE(block, CDispX8::NO_BLOCK_HANDLE);
    // Recording changed neither the device nor the cache.
    EXPECT_EQ(DeviceState(D3DRS_ALPHABLENDENABLE), static_cast<DWORD>(FALSE)) << cache;
    EXPECT_EQ(d.m_RsValue[D3DRS_ALPHABLENDENABLE], static_cast<DWORD>(FALSE)) << cache;
    EXPECT_EQ(d.m_Textures[1], nullptr);
    EXPECT_EQ(d.m_LightMask & 4u, 0u);
    EXPECT_TRUE(CacheEqualsDevice(d)) << cache;

    // The device changes its states by itself here, so the display has to replay its own list of
    // the recorded calls into the cache, or the two would drift apart.
    ASSERT_EQ(d.ApplyStateBlock(block), D3D_OK);
    EXPECT_EQ(d.m_RsValue[D3DRS_ALPHABLENDENABLE], static_cast<DWORD>(TRUE)) << cache;
    EXPECT_EQ(d.m_RsValue[D3DRS_SRCBLEND], static_cast<DWORD>(D3DBLEND_SRCALPHA)) << cache;
    EXPECT_EQ(d.m_TssValue[CDispX8::NUM_STAGE_STATES + D3DTSS_COLOROP], static_cast<DWORD>(D3DTOP_ADD));
    EXPECT_EQ(d.m_VertexShader, static_cast<DWORD>(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1));
    EXPECT_EQ(d.m_Textures[1], texture);
    EXPECT_EQ(d.m_StreamStride[0], 32u);
    // Light 2 is bit 1 << 2, which is 4.
    EXPECT_EQ(d.m_LightMask & 4u, 4u);
    EXPECT_TRUE(CacheEqualsDevice(d)) << cache;

    // Deleted, the block is gone from the device and the display alike.
    d.SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    EXPECT_EQ(d.DeleteStateBlock(block), D3D_OK);
    EXPECT_EQ(d.ApplyStateBlock(block), D3DERR_INVALIDCALL);
    // The refused apply must not touch the cache, so blending stays at the value set just before
    // the delete.
    EXPECT_EQ(d.m_RsValue[D3DRS_ALPHABLENDENABLE], static_cast<DWORD>(FALSE));
    EXPECT_EQ(d.m_NumBlocks, 0);
    EXPECT_EQ(d.m_NumBlockEntries, 0);
    // The bindings are cleared before the next pass and before the releases at the end, so that
    // neither cache nor device keeps pointing at a released object.
    d.SetTexture(1, nullptr);
    d.SetStreamSource(0, nullptr, 0);
  }
  texture->Release();
  buffer->Release();
}

TEST_F(CDispX8Test, RecordingSkipsNoCall) {
  ASSERT_EQ(Create(640, 480, 32, WINDOWED), DISPSTATUS_OK);
  CDispX8& d = *m_Display;
  d.SetCurrentTexturePalette(3);
  d.m_Device->SetCurrentTexturePalette(5);  // behind the cache's back
  ASSERT_EQ(d.BeginStateBlock(), D3D_OK);
  // The cache already holds 3, so outside a recording this call would be skipped and the device
  // would stay at 5.
  d.SetCurrentTexturePalette(3);
  // Equal to the cache, a render state still reaches the block.
  d.SetRenderState(D3DRS_ZFUNC, d.m_RsValue[D3DRS_ZFUNC]);
  DWORD block = 0;
  ASSERT_EQ(d.EndStateBlock(&block), D3D_OK);
  UINT palette = 0;
  d.m_Device->GetCurrentTexturePalette(&palette);
  // No block has been applied yet, so the palette call acted at once instead of waiting in the
  // block.
  EXPECT_EQ(palette, 3u);
  const DWORD zfunc = d.m_RsValue[D3DRS_ZFUNC];
  // Moves the device off the recorded value. If the equal call had been left out of the block,
  // applying it would not bring the old compare function back.
  d.m_Device->SetRenderState(D3DRS_ZFUNC, D3DCMP_NEVER);
  ASSERT_EQ(d.ApplyStateBlock(block), D3D_OK);
  EXPECT_EQ(DeviceState(D3DRS_ZFUNC), zfunc);
  EXPECT_TRUE(CacheEqualsDevice(d));
}

TEST_F(CDispX8Test, ResetDropsEveryStateBlock) {
  ASSERT_EQ(Create(640, 480, 32, WINDOWED), DISPSTATUS_OK);
  CDispX8& d = *m_Display;
  DWORD blocks[2] = {};
  for (DWORD& block : blocks) {
    ASSERT_EQ(d.BeginStateBlock(), D3D_OK);
    d.SetRenderState(D3DRS_FOGENABLE, TRUE);
    ASSERT_EQ(d.EndStateBlock(&block), D3D_OK);
  }
  // Two blocks are finished and a third is still open, so the reset meets both kinds at once.
  ASSERT_EQ(d.BeginStateBlock(), D3D_OK);  // a block under way ends too
  d.SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  CaptureStdout();
  ASSERT_EQ(d.ResetDevice(0, 0, 0, -1, -1, 0, -1), D3D_OK);
  GetCapturedStdout();
  EXPECT_EQ(d.m_NumBlocks, 0);
  EXPECT_EQ(d.m_NumBlockEntries, 0);
  EXPECT_FALSE(d.m_RecordingBlock);
  for (DWORD block : blocks) EXPECT_EQ(d.ApplyStateBlock(block), D3DERR_INVALIDCALL);
  DWORD late = 0;
  // The recording ended with the reset, so there is nothing to finish and the late call is refused
  // like one without a Begin.
  EXPECT_EQ(d.EndStateBlock(&late), D3DERR_INVALIDCALL);
  // The cull mode set while recording never reached the cache or the device.
  d.SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
  // Had recording mode survived the reset, the state calls that reapply the cache would have gone
  // into a block and not to the device.
  EXPECT_EQ(DeviceState(D3DRS_CULLMODE), static_cast<DWORD>(D3DCULL_CCW));
  EXPECT_TRUE(CacheEqualsDevice(d));
}

TEST_F(CDispX8Test, FullStateBlockTableRefusesTheNextBlock) {
  ASSERT_EQ(Create(640, 480, 32, WINDOWED), DISPSTATUS_OK);
  CDispX8& d = *m_Display;
  DWORD block = 0;
  for (int i = 0; i < CDispX8::MAX_STATE_BLOCKS; ++i) {
    ASSERT_EQ(d.BeginStateBlock(), D3D_OK);
    // Only the low byte of the index is used, so the last of the 2048 blocks, number 2047, holds
    // 0xFF.
    d.SetRenderState(D3DRS_ALPHAREF, static_cast<DWORD>(i & 0xFF));
    ASSERT_EQ(d.EndStateBlock(&block), D3D_OK) << i;
  }
  const DWORD last = block;
  // Starting a block succeeds even with a full table; the shortage is reported when the block is
  // ended and needs its slot.
  ASSERT_EQ(d.BeginStateBlock(), D3D_OK);
  d.SetRenderState(D3DRS_ALPHAREF, 0x99);
  CaptureStdout();
  EXPECT_EQ(d.EndStateBlock(&block), E_OUTOFMEMORY);
  EXPECT_EQ(GetCapturedStdout(), "Warning: state block table full (max = 2048)\n");
  // The variable held the last good handle until now. Overwriting it keeps a caller from applying
  // the previous block by mistake.
  EXPECT_EQ(block, CDispX8::NO_BLOCK_HANDLE);
  EXPECT_EQ(d.m_NumBlocks, CDispX8::MAX_STATE_BLOCKS);
  // The refused block is gone from the device: its handle follows the last.
  EXPECT_EQ(d.m_Device->ApplyStateBlock(last + 1), D3DERR_INVALIDCALL);
  ASSERT_EQ(d.ApplyStateBlock(last), D3D_OK);
  // 2047 & 0xFF is 255. Finding 0x99 instead would mean that the refused block had replaced the
  // last good one.
  EXPECT_EQ(d.m_RsValue[D3DRS_ALPHAREF], static_cast<DWORD>((CDispX8::MAX_STATE_BLOCKS - 1) & 0xFF));
  EXPECT_TRUE(CacheEqualsDevice(d));
  // A deleted block makes room.
  ASSERT_EQ(d.DeleteStateBlock(last), D3D_OK);
  ASSERT_EQ(d.BeginStateBlock(), D3D_OK);
  d.SetRenderState(D3DRS_ALPHAREF, 0x42);
  EXPECT_EQ(d.EndStateBlock(&block), D3D_OK);
}

TEST_F(CDispX8Test, StateBlockEntriesAreCompactedThenRefusedWhenFull) {
  ASSERT_EQ(Create(640, 480, 32, WINDOWED), DISPSTATUS_OK);
  CDispX8& d = *m_Display;
  // Block a, a big block b that fills the pool up to one entry, block c.
  auto record = [&](int calls, D3DRENDERSTATETYPE state, DWORD value) {
    // Records one block of the given number of calls. Only the last call carries the value that
    // counts, the earlier ones being filler, and a refusal comes back as NO_BLOCK_HANDLE with its
    // warning in m_Log.
    EXPECT_EQ(d.BeginStateBlock(), D3D_OK);
    for (int i = 0; i < calls; ++i) d.SetRenderState(state, i + 1 == calls ? value : static_cast<DWORD>(i & 0xFF));
    DWORD handle = CDispX8::NO_BLOCK_HANDLE;
    CaptureStdout();
    const HRESULT hr = d.EndStateBlock(&handle);
    m_Log = GetCapturedStdout();
    return hr == D3D_OK ? handle : CDispX8::NO_BLOCK_HANDLE;
  };
  const DWORD a = record(1, D3DRS_ZFUNC, D3DCMP_ALWAYS);
  // Repeated calls for the same state are not merged: each takes an entry. This makes 65534 of
  // them, and with one each for a and c the pool holds exactly 65536.
  const DWORD b = record(CDispX8::MAX_STATE_BLOCK_ENTRIES - 2, D3DRS_ALPHAREF, 0x10);
  const DWORD c = record(1, D3DRS_CULLMODE, D3DCULL_CW);
  ASSERT_NE(c, CDispX8::NO_BLOCK_HANDLE);
  EXPECT_EQ(d.m_NumBlockEntries, CDispX8::MAX_STATE_BLOCK_ENTRIES);
  // Full: a block of one call more than the room left is refused.
  EXPECT_EQ(record(1, D3DRS_FOGENABLE, TRUE), CDispX8::NO_BLOCK_HANDLE);
  EXPECT_EQ(m_Log, "Warning: state block entries full (max = 65536)\n");
  EXPECT_EQ(d.m_NumBlocks, 3);
  // Recorded calls stay out of the cache, so a refused block leaves nothing behind to undo.
  EXPECT_EQ(d.m_RsValue[D3DRS_FOGENABLE], static_cast<DWORD>(FALSE));
  // Without b, the pool moves c down and the new block fits.
  ASSERT_EQ(d.DeleteStateBlock(b), D3D_OK);
  // The free room lies between a and c, so three entries fit only after c has moved down next to
  // a.
  const DWORD e = record(3, D3DRS_ALPHAREF, 0x77);
  ASSERT_NE(e, CDispX8::NO_BLOCK_HANDLE);
  EXPECT_EQ(m_Log, "");
  // One entry for a, one for c and three for the new block.
  EXPECT_EQ(d.m_NumBlockEntries, 5);
  // Applying c matters most, because its entries have moved: with an outdated start position it
  // would replay the wrong calls and the cull mode below would be wrong.
  for (DWORD handle : {a, c, e}) ASSERT_EQ(d.ApplyStateBlock(handle), D3D_OK);
  EXPECT_EQ(d.m_RsValue[D3DRS_ZFUNC], static_cast<DWORD>(D3DCMP_ALWAYS));
  EXPECT_EQ(d.m_RsValue[D3DRS_CULLMODE], static_cast<DWORD>(D3DCULL_CW));
  EXPECT_EQ(d.m_RsValue[D3DRS_ALPHAREF], 0x77u);
  EXPECT_TRUE(CacheEqualsDevice(d));
}

TEST_F(CDispX8Test, PureDeviceCacheStartsUnknown) {
  // A pure device needs hardware vertex processing, so the software flag is masked out.
  ASSERT_EQ(Create(640, 480, 32, (WINDOWED & ~DISP_SOFTWARE_VP) | DISP_PURE_DEVICE), DISPSTATUS_OK);
  CDispX8& d = *m_Display;
  EXPECT_NE(d.m_DisplayFlags & DISPFLAG_PURE, 0u);
  // A pure device doesn't let its states be read back, so the display can't learn the starting
  // values and marks them as unknown instead of guessing.
  EXPECT_EQ(d.m_RsValue[D3DRS_CULLMODE], CDispX8::UNKNOWN_STATE);
  EXPECT_EQ(d.m_TssValue[3 * CDispX8::NUM_STAGE_STATES + D3DTSS_BORDERCOLOR], CDispX8::UNKNOWN_STATE);
  // The states the reset sets itself are known.
  EXPECT_EQ(d.m_TssValue[D3DTSS_COLOROP], static_cast<DWORD>(D3DTOP_MODULATE));
  d.SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
  // The first set through the display turns an unknown state into a known one.
  EXPECT_EQ(d.m_RsValue[D3DRS_CULLMODE], static_cast<DWORD>(D3DCULL_CW));
}

TEST_F(CDispX8Test, CreatesShadersFromText) {
  ASSERT_EQ(Create(640, 480, 32, WINDOWED), DISPSTATUS_OK);
  const DWORD decl[] = {D3DVSD_STREAM(0), D3DVSD_REG(0, D3DVSDT_FLOAT3), D3DVSD_END()};
  DWORD handle = 0;
  // The text is a printf-style format, so v%d becomes v0. The second argument picks the kind: 0
  // for a vertex shader, which needs the declaration, and 1 for a pixel shader, which gets none
  // here.
  EXPECT_EQ(m_Display->CreateShaderFromText(decl, 0, &handle, "vs.1.1\nmov oPos, v%d\n", 0), 0);
  EXPECT_NE(handle, 0u);
  // Data is never a format: a '%' in the text arrives as it is.
  EXPECT_EQ(m_Display->CreateShaderFromText(nullptr, 1, &handle, "%s", "ps.1.1 ; 100%s %n\nmov r0, v0\n"), 0);
  CaptureStdout();
  EXPECT_TRUE(FAILED(m_Display->CreateShaderFromText(decl, 0, &handle, "vs.1.1\nbogus r0\n")));
  const std::string log = GetCapturedStdout();
  EXPECT_EQ(log.find("Error: can't assemble shader !\n vs.1.1\nbogus r0\n\n(2): error:"), 0u) << log;
  // Seven characters plus a whole buffer's worth of semicolons can't fit. They would be harmless
  // comments to the assembler, so a silently shortened text would have compiled and hidden the
  // loss.
  const std::string longText = "vs.1.1\n" + std::string(CDispX8::TEXT_BUFFER_SIZE, ';');
  CaptureStdout();
  EXPECT_EQ(m_Display->CreateShaderFromText(decl, 0, &handle, "%s", longText.c_str()), E_INVALIDARG);
  EXPECT_EQ(GetCapturedStdout(), "Error: shader text too long (max size = 4095)\n");
}

TEST_F(CDispX8Test, CreatesShadersFromFiles) {
  ASSERT_EQ(Create(640, 480, 32, WINDOWED), DISPSTATUS_OK);
  const DWORD code[] = {D3DPS_VERSION(1, 1), D3DSIO_TEX, 0xB00F0000u, D3DPS_END()};
  // Written with a forward slash and opened below with a backslash, so the display has to accept
  // the Windows separator on the platform the test runs on.
  WriteFile("Shaders/Water.pso", std::string(reinterpret_cast<const char*>(code), sizeof(code)));
  // Six bytes are one whole 4-byte token and half of the next.
  WriteFile("Shaders/Broken.pso", std::string(reinterpret_cast<const char*>(code), 6));
  // Damaged files without an end token: a comment that jumps as far as a
  // comment can, and an instruction cut in its operands. Neither may be read
  // beyond what the display holds (the sanitizer build checks that); the cut
  // one is refused.
  const DWORD jump[] = {D3DPS_VERSION(1, 1), D3DSHADER_COMMENT(0x7FFF)};
  const DWORD cut[] = {D3DPS_VERSION(1, 4), D3DSIO_MAD, 0x800F0000u};
  WriteFile("Shaders/Jump.pso", std::string(reinterpret_cast<const char*>(jump), sizeof(jump)));
  WriteFile("Shaders/Cut.pso", std::string(reinterpret_cast<const char*>(cut), sizeof(cut)));
  DWORD handle = 0;
  CaptureStdout();
  // The return value is left unchecked, since the point is only how far the reader goes.
  m_Display->CreateShaderFromFile("Shaders\\Jump.pso", &handle, 1, nullptr);
  EXPECT_TRUE(FAILED(m_Display->CreateShaderFromFile("Shaders\\Cut.pso", &handle, 1, nullptr)));
  GetCapturedStdout();
  EXPECT_EQ(m_Display->CreateShaderFromFile("Shaders\\Water.pso", &handle, 1, nullptr), 0);
  EXPECT_NE(handle, 0u);
  CaptureStdout();
  EXPECT_EQ(m_Display->CreateShaderFromFile("Shaders\\Missing.pso", &handle, 1, nullptr), E_FAIL);
  EXPECT_TRUE(FAILED(m_Display->CreateShaderFromFile("Shaders\\Broken.pso", &handle, 1, nullptr)));
  // The whole text is compared, so each failure has to print exactly one line: a warning for the
  // missing file and an error for the damaged one.
  EXPECT_EQ(GetCapturedStdout(),
            "Warning : can't find shader file 'Shaders\\Missing.pso'\n"
            "Error: can't create Pixel Shader 'Shaders\\Broken.pso' from assembled code (D3DERR_INVALIDCALL)\n");
}

TEST_F(CDispX8Test, ClearAndLockTheBackBuffer) {
  ASSERT_EQ(Create(640, 480, 32, WINDOWED), DISPSTATUS_OK);
  // Left, top, right and bottom in pixels. The right edge of 20.5 is cut to 20 and is exclusive,
  // so columns 10 to 19 are cleared and column 20 stays black.
  const float rect[4] = {10.0f, 10.0f, 20.5f, 20.0f};
  m_Display->Clear(D3DCLEAR_TARGET, 0xFF000000, 1.0f, nullptr);
  m_Display->Clear(D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, rect);
  const DWORD* bits = static_cast<const DWORD*>(m_Display->LockBackBuffer());
  ASSERT_NE(bits, nullptr);
  // The pitch is in bytes and the pixels are read as DWORDs, hence the division by 4. Rows may be
  // padded, so the width is not used for this.
  const int stride = m_Display->m_LockPitch / 4;
  // The mask drops the top byte, which carries no colour in this format.
  EXPECT_EQ(bits[10 * stride + 10] & 0xFFFFFF, 0x00FF00u);
  EXPECT_EQ(bits[19 * stride + 19] & 0xFFFFFF, 0x00FF00u);
  EXPECT_EQ(bits[10 * stride + 20] & 0xFFFFFF, 0u);
  m_Display->UnlockBackBuffer();
  EXPECT_EQ(m_Display->m_LockedBits, nullptr);

  ASSERT_EQ(Create(640, 480, 32, WINDOWED & ~DISP_LOCKABLE), DISPSTATUS_OK);
  // Without DISP_LOCKABLE the call returns null, so callers must check the pointer before they
  // write through it.
  EXPECT_EQ(m_Display->LockBackBuffer(), nullptr);
}

TEST_F(CDispX8Test, SavedRenderTargetComesBack) {
  ASSERT_EQ(Create(640, 480, 32, WINDOWED), DISPSTATUS_OK);
  IDirect3DDevice8* device = m_Display->m_Device;
  IDirect3DTexture8* texture = nullptr;
  ASSERT_EQ(device->CreateTexture(64, 64, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture),
            D3D_OK);
  IDirect3DSurface8* level = nullptr;
  texture->GetSurfaceLevel(0, &level);
  // The target has to be saved before it is replaced, as Restore brings back whatever was current
  // at this moment.
  m_Display->SaveRenderTarget();
  device->SetRenderTarget(level, nullptr);
  m_Display->RestoreRenderTarget();
  IDirect3DSurface8* now = nullptr;
  device->GetRenderTarget(&now);
  EXPECT_EQ(now, m_Display->m_BackBuffer);
  // GetRenderTarget added a reference, which would otherwise keep the back buffer alive.
  now->Release();
  level->Release();
  // A count of 0 shows that neither the device nor the display still holds on to the texture after
  // the restore.
  EXPECT_EQ(texture->Release(), 0u);
}

TEST(DispX8Names, ErrorNamesAndFormats) {
  EXPECT_STREQ(D3dErrorName(D3DERR_DEVICELOST), "D3DERR_DEVICELOST");
  EXPECT_STREQ(D3dErrorName(E_OUTOFMEMORY), "E_OUTOFMEMORY");
  // A code without a name is printed as eight hex digits, so the log still tells which error it
  // was.
  EXPECT_STREQ(D3dErrorName(static_cast<HRESULT>(0x8000ABCD)), "Unknown error 0x8000ABCD");
  struct SCase {
    DWORD m_Format;
    const char* m_Name;
    int m_Bytes, m_ColorBits, m_RShift, m_GShift, m_BShift, m_AShift, m_RPos;
    DWORD m_Flags;
  };
  // A shift is 8 minus the channel's width, as in 8 - 6 = 2 for the green of R5G6B5, and the red
  // position is the sum of the widths below it, 6 + 5 = 11. Colour bits leave alpha out, so
  // A1R5G5B5 has 15. Formats without a fixed size per pixel, and unknown ones, give -1 bytes.
  const SCase cases[] = {
      {D3DFMT_R5G6B5, "R5G6B5", 2, 16, 3, 2, 3, 0, 11, PIXFMT_RGB},
      {D3DFMT_A1R5G5B5, "A1R5G5B5", 2, 15, 3, 3, 3, 7, 10, PIXFMT_ALPHA | PIXFMT_RGB},
      {D3DFMT_A8R3G3B2, "A8R3G3B2", 2, 8, 5, 5, 6, 0, 5, PIXFMT_ALPHA | PIXFMT_RGB},
      {D3DFMT_R3G3B2, "R3G3B2", 1, 8, 0, 0, 0, 0, 5, PIXFMT_RGB},
      {D3DFMT_P8, "P8", 1, 0, 0, 0, 0, 0, 0, PIXFMT_PALETTIZED},
      {D3DFMT_Q8W8V8U8, "Q8W8V8U8", 4, 0, 0, 0, 0, 0, 0, PIXFMT_BUMP},
      {D3DFMT_DXT3, "DXT3", -1, 0, 0, 0, 0, 0, 0, PIXFMT_COMPRESSED},
      {12345, "", -1, 0, 0, 0, 0, 0, 0, 0},
  };
  for (const SCase& c : cases) {
    // Left uninitialized, so GetFormatInfo has to fill each field checked below, even for a format
    // it doesn't know.
    PixelFormatInfo info;
    GetFormatInfo(c.m_Format, &info);
    SCOPED_TRACE(c.m_Name);
    EXPECT_STREQ(info.m_Name, c.m_Name);
    EXPECT_EQ(info.m_BytesPerPixel, c.m_Bytes);
    EXPECT_EQ(info.m_ColorBits, c.m_ColorBits);
    EXPECT_EQ(info.m_RedShift, c.m_RShift);
    EXPECT_EQ(info.m_GreenShift, c.m_GShift);
    EXPECT_EQ(info.m_BlueShift, c.m_BShift);
    EXPECT_EQ(info.m_AlphaShift, c.m_AShift);
    EXPECT_EQ(info.m_RedPos, c.m_RPos);
    EXPECT_EQ(info.m_Flags, c.m_Flags);
  }
  PixelFormatInfo depth;
  GetFormatInfo(D3DFMT_D24X4S4, &depth);
  EXPECT_EQ(depth.m_DepthBits, 24);
  EXPECT_EQ(depth.m_StencilBits, 4);
}

TEST(DispX8Names, EnumAdaptersListsAndCapsAtFour) {
  // There is no fixture around this test, so it resets the shared hooks itself, here and again at
  // the end, or five adapters would be left for the next test.
  PlatD3DResetTestHooks();
  EXPECT_EQ(EnumAdapters(), 1);
  EXPECT_STRNE(g_Adapters[0].m_Description, "");
  PlatD3DTestHooks().m_AdapterCount = 5;
  CaptureStdout();
  // With more adapters than the table has room for, the first four are kept and the rest are
  // reported, instead of the whole call failing.
  EXPECT_EQ(EnumAdapters(), 4);
  EXPECT_EQ(GetCapturedStdout(), "Warning: Too much D3D Device (5; max = 4) !\n");
  EXPECT_EQ(g_AdapterCount, 4);
  PlatD3DResetTestHooks();
}

}  // namespace
