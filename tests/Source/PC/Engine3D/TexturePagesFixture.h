// The fixture of the tests that load textures on a real windowed device: the
// display, the formats, the tables and page 0 made as the engine's start-up
// makes them, and everything put back at the end.
#pragma once

#include <gtest/gtest.h>

#include <d3d8.h>
#include <d3d8testhooks.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "Dispx8.h"
#include "ImageFiles.h"
#include "KelIni.h"
#include "KelPrint.h"
#include "KelSystem.h"
#include "Mot3dInit.h"
#include "TestDir.h"

inline constexpr int k_TexturePagesWindowed = DISP_WINDOWED | DISP_AUTO_DEPTH | DISP_LOCKABLE | DISP_SOFTWARE_VP;

inline std::string Tga32(int width, int height, std::uint32_t argb) {
  ImageFiles::STgaSpec layout;
  layout.m_Width = width;
  layout.m_Height = height;
  layout.m_Bits = 32;
  layout.m_AlphaBits = 8;
  layout.m_Argb.assign(static_cast<size_t>(width * height), argb);
  return ImageFiles::MakeTga(layout);
}

class CTexturePagesFixture : public CTestDir {
 protected:
  void SetUp() override {
    CTestDir::SetUp();
    KelPrintReset();
    PlatD3DResetTestHooks();
    WriteFile("Scripts/White.Tga", Tga32(8, 8, 0xFFFFFFFFu));
    WriteFile("kel.ini", "[KelPrint]\r\nVerbose=1\r\nFlush=1\r\n");
  }
  void TearDown() override {
    Stop();
    PlatD3DResetTestHooks();
    KelPrintReset();
    CTestDir::TearDown();
  }

  // The display at that size, the formats, the tables and page 0, as the
  // engine's start-up makes them; ini holds the main ini's text.
  void Start(int width = 640, int height = 480, int textures32 = 1, const std::string& ini = "") {
    WriteFile("Orvale.Ini", ini);
    g_MainIni = new CKelIni("Orvale.Ini");
    m_LiveBefore = PlatD3DLiveObjects();
    // A window of the client size: a windowed back buffer takes it.
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "Orvale Texture Pages Test";
    RegisterClassA(&wc);
    RECT outer{0, 0, width, height};
    AdjustWindowRectEx(&outer, WS_OVERLAPPEDWINDOW, FALSE, 0);
    g_MainWindow =
        CreateWindowExA(0, wc.lpszClassName, wc.lpszClassName, WS_OVERLAPPEDWINDOW, 0, 0, outer.right - outer.left,
                        outer.bottom - outer.top, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(g_MainWindow, nullptr);
    m_Display = new CDispX8(0);
    g_Display = m_Display;
    testing::internal::CaptureStdout();
    ASSERT_EQ(m_Display->CreateDevice(width, height, 32, k_TexturePagesWindowed, 0, 0, -1), DISPSTATUS_OK);
    g_Textures32 = textures32;
    m_Formats = SelectTextureFormats();
    ASSERT_TRUE(CreateTexturePages());
    LoadWhitePage();
    m_Log = testing::internal::GetCapturedStdout();
    std::strcpy(g_TexturesPath, "Textures\\");
    g_MipLevels = 3;
    m_LivePages = PlatD3DLiveObjects();
  }
  void Stop() {
    testing::internal::CaptureStdout();
    DeleteTexturePages(0);
    testing::internal::GetCapturedStdout();
    delete m_Display;
    m_Display = nullptr;
    if (g_MainWindow) DestroyWindow(g_MainWindow);
    g_MainWindow = nullptr;
    delete g_MainIni;
    g_MainIni = nullptr;
    g_EngineFlags = 0;
    g_SpecialFxFlags = 0;
    g_Textures32 = 0;
    g_MipLevels = 0;
    g_TexturesPath[0] = '\0';
  }

  STexPage* Load(const char* name, DWORD flags = 0, int mips = -1, const STextureLimits* limits = nullptr) {
    testing::internal::CaptureStdout();
    STexPage* page = LoadTexture(limits, name, flags, mips);
    m_Log = testing::internal::GetCapturedStdout();
    return page;
  }
  static STexPage& Page(int i) { return g_TexturePages[i]; }
  static int Slot(const STexPage* page) { return static_cast<int>(page - g_TexturePages); }

  // The pixel at (x, y) of a page's level 0.
  static DWORD Texel(STexPage* page, int x, int y) {
    D3DLOCKED_RECT locked{};
    if (!page->m_Bitmap.m_Texture || FAILED(page->m_Bitmap.m_Texture->LockRect(0, &locked, nullptr, 0)))
      return 0xDEADBEEF;
    DWORD v = 0;
    std::memcpy(&v, static_cast<BYTE*>(locked.pBits) + y * locked.Pitch + x * 4, 4);
    page->m_Bitmap.m_Texture->UnlockRect(0);
    return v;
  }
  static D3DSURFACE_DESC Desc(STexPage* page) {
    D3DSURFACE_DESC desc{};
    if (page->m_Bitmap.m_Texture) page->m_Bitmap.m_Texture->GetLevelDesc(0, &desc);
    return desc;
  }

  CDispX8* m_Display = nullptr;
  int m_Formats = 0;
  int m_LiveBefore = 0, m_LivePages = 0;
  std::string m_Log;
};
