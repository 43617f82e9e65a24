// The present dump of the test mode: each Present writes the back buffer as a
// numbered 24-bit BMP into the folder ORVALE_PRESENT_DUMP names.
#include "PlatformLocal.h"

#include <TestDir.h>
#include <byteorder.h>
#include <d3d8.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace {

// Three tests share a fixture that puts a 3 x 2 device on an SDL window and makes an empty folder
// under the test's work directory. The tests set or clear the environment variable themselves,
// after the device exists, then call Present and look at which numbered files appeared. The first
// test also checks the bytes of a file. TearDown clears the variable and lets the device go before
// its window.
class CPresentDumpTest : public CTestDir {
 protected:
  void SetUp() override {
    CTestDir::SetUp();
    ASSERT_TRUE(PlatInitSdl(SDL_INIT_VIDEO)) << SDL_GetError();
    m_Window = SDL_CreateWindow("dump", 0, 0, 3, 2, 0);
    ASSERT_NE(m_Window, nullptr) << SDL_GetError();
    m_Record.m_SdlWindow = m_Window;
    m_D3D = Direct3DCreate8(D3D_SDK_VERSION);
    ASSERT_NE(m_D3D, nullptr);
    D3DPRESENT_PARAMETERS p;
    std::memset(&p, 0, sizeof(p));
    p.BackBufferWidth = 3;  // 9 bytes a row: each row is padded to 12
    p.BackBufferHeight = 2;
    p.BackBufferFormat = D3DFMT_X8R8G8B8;
    p.SwapEffect = D3DSWAPEFFECT_DISCARD;
    p.hDeviceWindow = &m_Record;
    p.Windowed = TRUE;
    ASSERT_EQ(m_D3D->CreateDevice(0, D3DDEVTYPE_HAL, &m_Record, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p, &m_Device),
              D3D_OK);
    m_Folder = m_WorkDir + "/frames";
    ASSERT_EQ(0, mkdir(m_Folder.c_str(), 0755));
  }
  void TearDown() override {
    // The environment belongs to the whole process, so a variable left set would reach the tests
    // that run after this one.
    unsetenv("ORVALE_PRESENT_DUMP");
    // TearDown also runs after a failed ASSERT in SetUp, so a pointer may still be null here.
    if (m_Device) m_Device->Release();
    if (m_D3D) m_D3D->Release();
    if (m_Window) SDL_DestroyWindow(m_Window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    CTestDir::TearDown();
  }
  // The top row red, the bottom row the given colour.
  void Paint(D3DCOLOR bottom) {
    // The order matters: this clears both rows, and the second clear then covers row 0 alone, as
    // the rectangle's right and bottom edges are exclusive.
    m_Device->Clear(0, nullptr, D3DCLEAR_TARGET, bottom, 1.0f, 0);
    const D3DRECT top = {0, 0, 3, 1};
    m_Device->Clear(1, &top, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0);
  }

  SDL_Window* m_Window = nullptr;
  HWND__ m_Record;
  IDirect3D8* m_D3D = nullptr;
  IDirect3DDevice8* m_Device = nullptr;
  std::string m_Folder;
};

TEST_F(CPresentDumpTest, EachPresentIsANumberedBottomUpBmp) {
  setenv("ORVALE_PRESENT_DUMP", m_Folder.c_str(), 1);
  Paint(0xFF0080C0);
  ASSERT_EQ(D3D_OK, m_Device->Present(nullptr, nullptr, nullptr, nullptr));
  Paint(0xFF00FF00);
  ASSERT_EQ(D3D_OK, m_Device->Present(nullptr, nullptr, nullptr, nullptr));

  const std::string first = ReadFile(m_Folder + "/frame00000.bmp");
  // 54 is the 14-byte file header plus the 40-byte info header. An ASSERT, since the reads below
  // index into the string.
  ASSERT_EQ(54u + 2 * 12, first.size());
  const char* h = first.data();
  EXPECT_EQ(0, std::memcmp(h, "BM", 2));
  EXPECT_EQ(78u, ReadLe32(h + 2));   // the file's size
  EXPECT_EQ(54u, ReadLe32(h + 10));  // the pixels' offset
  EXPECT_EQ(40u, ReadLe32(h + 14));
  EXPECT_EQ(3u, ReadLe32(h + 18));
  EXPECT_EQ(2u, ReadLe32(h + 22));  // positive: the bottom row comes first
  EXPECT_EQ(1u, ReadLe16(h + 26));
  EXPECT_EQ(24u, ReadLe16(h + 28));
  EXPECT_EQ(0u, ReadLe32(h + 30));  // no compression
  // Blue, green, red a pixel: the bottom row (0x0080C0) then the top (red).
  const unsigned char expected[24] = {0xC0, 0x80, 0,    0xC0, 0x80, 0,    0xC0, 0x80, 0,    0, 0, 0,
                                      0,    0,    0xFF, 0,    0,    0xFF, 0,    0,    0xFF, 0, 0, 0};
  // The three padding bytes of each row are compared too and must be zero.
  EXPECT_EQ(0, std::memcmp(expected, h + 54, sizeof(expected)));

  const std::string second = ReadFile(m_Folder + "/frame00001.bmp");
  ASSERT_EQ(first.size(), second.size());
  // Offset 54 is the first pixel's blue and 55 its green. The cast matters where char is signed,
  // as 0xFF would read as -1.
  EXPECT_EQ(0xFF, static_cast<unsigned char>(second[54 + 1]));  // the green bottom row
  EXPECT_FALSE(Exists(m_Folder + "/frame00002.bmp"));
}

TEST_F(CPresentDumpTest, ANewFolderCountsFromZeroAndAnUnwritableOneIsSkipped) {
  setenv("ORVALE_PRESENT_DUMP", (m_Folder + "/missing").c_str(), 1);
  Paint(0xFF000000);
  // The frame still reaches the window.
  EXPECT_EQ(D3D_OK, m_Device->Present(nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(D3D_OK, m_Device->Present(nullptr, nullptr, nullptr, nullptr));
  setenv("ORVALE_PRESENT_DUMP", m_Folder.c_str(), 1);
  EXPECT_EQ(D3D_OK, m_Device->Present(nullptr, nullptr, nullptr, nullptr));
  EXPECT_TRUE(Exists(m_Folder + "/frame00000.bmp"));
  // Two Presents failed to write before this one. Had they used up numbers, the file would be
  // frame00002.
  EXPECT_FALSE(Exists(m_Folder + "/frame00001.bmp"));
  EXPECT_FALSE(Exists(m_Folder + "/frame00002.bmp"));
}

TEST_F(CPresentDumpTest, NothingIsWrittenWithoutTheVariableOrInsideAScene) {
  unsetenv("ORVALE_PRESENT_DUMP");
  EXPECT_EQ(D3D_OK, m_Device->Present(nullptr, nullptr, nullptr, nullptr));
  setenv("ORVALE_PRESENT_DUMP", m_Folder.c_str(), 1);
  ASSERT_EQ(D3D_OK, m_Device->BeginScene());
  // The variable is set by now, so the refusal alone must keep the file from being written.
  EXPECT_EQ(D3DERR_INVALIDCALL, m_Device->Present(nullptr, nullptr, nullptr, nullptr));
  m_Device->EndScene();
  EXPECT_FALSE(Exists(m_Folder + "/frame00000.bmp"));
}

}  // namespace
