// The fixture of the 2D batch and engine font tests: the engine started at
// 640 x 480 on one drawing path, with a shader script of its own (the engine's
// rectangles, a glyph page the test paints, a framed rectangle, a directory
// template and a centred Scale deformation), the batch's queued vertices read
// back from either path, and a frame rendered through the overlay pass.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Dispx8.h"
#include "EngineWindowTest.h"
#include "ImageFiles.h"
#include "KelFontEx.h"
#include "Mesh.h"
#include "Mot3dInit.h"
#include "RenderFrame.h"
#include "ShaderLibrary.h"
#include "SpriteBatch.h"

// The drawing paths: "T&L" 0 (software pipeline), 1 and 2 on the reference device.
struct SDrawPath {
  const char* m_Name;
  const char* m_Lines;  // of [3dEngine]
};
inline const SDrawPath k_DrawPaths[] = {
    {"T&L 0", "T&L = 0\n"},
    {"T&L 1", "T&L = 1\n"},
    {"T&L 2", "T&L = 2\n"},
};

// An ARGB picture of w x h as a 32-bit TGA, painted by paint (x, y).
inline std::string PaintedTga(int width, int height, const std::function<std::uint32_t(int, int)>& paint) {
  ImageFiles::STgaSpec layout;
  layout.m_Width = width;
  layout.m_Height = height;
  layout.m_Bits = 32;
  layout.m_AlphaBits = 8;
  layout.m_TopOrigin = true;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) layout.m_Argb.push_back(paint(x, y));
  return ImageFiles::MakeTga(layout);
}

// The glyph page: 256 x 256, cells of 16 pixels; 'A' a block with a hole
// (columns 3 to 12), 'B' a half-alpha bar (columns 4 to 7), 'C' a diagonal,
// 'a' a small square low in its cell, '_' a bar that sets the blank's width.
inline std::uint32_t GlyphPixel(int x, int y) {
  const int glyph = (y / 16) * 16 + x / 16, cx = x % 16, cy = y % 16;
  switch (glyph) {
    case 'A':
      return cx >= 3 && cx <= 12 && cy >= 2 && cy < 14 && !(cx >= 6 && cx <= 9 && cy >= 6 && cy < 10) ? 0xFFFFFFFFu
                                                                                                       : 0u;
    case 'B': return cx >= 4 && cx <= 7 && cy >= 1 && cy < 15 ? 0x80FFFFFFu : 0u;
    case 'C': return cx >= 1 && cx < 15 && cx - cy <= 1 && cy - cx <= 1 ? 0xFFFFFFFFu : 0u;
    case 'a': return cx >= 4 && cx < 12 && cy >= 8 && cy < 14 ? 0xFFFFFFFFu : 0u;
    case '_': return cx >= 2 && cx < 10 && cy == 14 ? 0xFFFFFFFFu : 0u;
    default: return 0u;
  }
}

// The frame texture: 64 x 32, an 8-pixel border (yellow left, cyan
// elsewhere) round a half-transparent white inside.
inline std::uint32_t FramePixel(int x, int y) {
  const bool border = x < 8 || x >= 56 || y < 8 || y >= 24;
  return border ? (x < 8 ? 0xFFE0C020u : 0xFF20C0E0u) : 0x80FFFFFFu;
}

// A rectangle's corners in the batch's order: top-left, top-right, bottom-left, bottom-right.
inline void Corners(float x0, float y0, float x1, float y1, float (*corners)[3]) {
  const float c[4][3] = {{x0, y0, 0}, {x1, y0, 0}, {x0, y1, 0}, {x1, y1, 0}};
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 3; ++k) corners[i][k] = c[i][k];
}

inline constexpr char k_BatchShaders[] =
    "Rectangle\n{\n\tNoMipMap\n\t{\n\t\tMap #White\n\t\tRgbGen Entity\n\t\tAlphaGen Entity\n\t}\n}\n"
    "RectangleBlend\n{\n\tNoMipMap\n\t{\n\t\tMap #White\n\t\tblendFunc blend\n\t\tRgbGen Entity\n\t\tAlphaGen "
    "Entity\n\t}\n}\n"
    "Circle\n{\n\tNoMipMap\n\t{\n\t\tMap Art\\Disc\n\t\tAddressMode Clamp\n\t\tblendFunc blend\n\t\tRgbGen "
    "Entity\n\t\tAlphaGen Entity\n\t}\n}\n"
    "TestFont\n{\n\tNoMipMap\n\t{\n\t\tMap Art\\Glyphs\n\t\tAddressMode Clamp\n\t\tblendFunc blend\n\t\tRgbGen "
    "Entity\n\t\tAlphaGen Entity\n\t}\n}\n"
    "Frame\n{\n\tRoundSize 8 2\n\tNoMipMap\n\t{\n\t\tMap Art\\Frame\n\t\tAddressMode Clamp\n\t\tblendFunc "
    "blend\n\t\tRgbGen Entity\n\t\tAlphaGen Entity\n\t}\n}\n"
    "Pics\n{\n\tNoMipMap\n\t{\n\t\tMap Art\\Template NoLoad\n\t\tAddressMode Clamp\n\t\tblendFunc blend\n\t}\n}\n"
    "Pulse\n{\n\tNoMipMap\n\t{\n\t\tDeformVertexes Scale Sin 1.5 0 0 0\n\t\tMap Art\\Frame\n\t\tAddressMode "
    "Clamp\n\t\tRgbGen Entity\n\t\tAlphaGen Entity\n\t}\n}\n"
    "Bare\n{\n}\n";

class CSpriteBatchFixture : public CEngineWindowTest {
 protected:
  void SetUp() override {
    CEngineWindowTest::SetUp();
    m_AutoShrink = g_AutoShrinkText;
    WriteFile("Scripts/White.Tga", PaintedTga(8, 8, [](int, int) { return 0xFFFFFFFFu; }));
    WriteFile("Art/Glyphs.Tga", PaintedTga(256, 256, GlyphPixel));
    WriteFile("Art/Frame.Tga", PaintedTga(64, 32, FramePixel));
    WriteFile("Art/Disc.Tga", PaintedTga(16, 16, [](int x, int y) {
                const int dx = 2 * x - 15, dy = 2 * y - 15;
                return dx * dx + dy * dy <= 225 ? 0xFFFFFFFFu : 0u;
              }));
    WriteFile("Art/Sun.Tga", PaintedTga(8, 8, [](int x, int y) { return (x + y) % 2 ? 0xFFFFD000u : 0x80FF4000u; }));
    WriteFile("Scripts/Batch.Shader", k_BatchShaders);
  }
  void TearDown() override {
    delete m_Font;
    m_Font = nullptr;
    if (g_Display) g_Display->m_CurrentFont = nullptr;
    g_AutoShrinkText = m_AutoShrink;
    ShrinkBandLeft = 0.0f;
    ShrinkBandRight = 640.0f;
    CEngineWindowTest::TearDown();
  }

  // The engine on one path, 640 x 480 in a window, the test's shaders.
  bool Start(const SDrawPath& path) {
    while (g_DeviceList) delete g_DeviceList;
    const std::string ini = std::string("[Display]\nWidth = 640\nHeight = 480\nWindow = 1\nNoHard = 1\n") +
                            "[3dEngine]\n1stTime = 0\n" + path.m_Lines +
                            "[Path]\nTextures =\nShader01 = Scripts\\Batch.Shader\n";
    if (!StartEngine(&ini, &m_Log)) return false;
    // As the framework does once its models are in: the meshes into the static buffers.
    if (g_EngineFlags & ENGINE_HW_TNL) {
      testing::internal::CaptureStdout();
      const bool placed = CreateStaticMeshBuffers();
      m_Log += testing::internal::GetCapturedStdout();
      if (!placed) return false;
    }
    g_DisplayReady = 1;
    return true;
  }
  // The engine font of the test's glyph page, made the display's font.
  CKelFontEx* MakeFont(const char* shader = "TestFont", D3DCOLOR background = 0) {
    delete m_Font;
    m_Font = new CKelFontEx(shader, background);
    g_Display->m_CurrentFont = m_Font;
    return m_Font;
  }
  // Every glyph one whole cell without offsets: a glyph is 32 wide and
  // advances 32 + 2 x 32 / 16 = 36.
  void WholeCellGlyphs() {
    for (GlyphInfo& g : m_Font->m_Glyphs) {
      g = GlyphInfo{};
      g.m_Width = g.m_Height = 16.0f;
      g.m_U1 = g.m_V1 = 1.0f / 16.0f;
    }
  }

  // The vertices the open batch holds, from VertexPrint or the batch mesh.
  static std::vector<SQuadVertex> Queued() {
    std::vector<SQuadVertex> out;
    const SSpriteBatch& b = g_SpriteBatch;
    const SBatchKind& row = g_BatchKinds[b.m_Kind == BATCH_ROUNDED_RECTS ? 1 : 0];
    const int n = b.m_Count * row.m_PointsPerElement;
    if (g_EngineFlags & ENGINE_HW_TNL) {
      if (!g_VertexPrintWrite) return out;
      const SQuadVertex* v = reinterpret_cast<const SQuadVertex*>(g_VertexPrintWrite);
      out.assign(v, v + n);
      return out;
    }
    CMesh* mesh = row.m_Mesh;
    for (int i = 0; i < n && static_cast<DWORD>(i) < mesh->m_NumPoints; ++i)
      out.push_back({mesh->m_Points[i][0], mesh->m_Points[i][1], mesh->m_Points[i][2], 0.0f, 0.0f, -1.0f,
                     mesh->m_TexCoords[i][0], mesh->m_TexCoords[i][1]});
    return out;
  }

  // One frame through the render loop with scene as its 2D hook; the back
  // buffer's BMP bytes.
  std::string RenderPicture(void (*scene)()) {
    RenderWith(scene);
    CaptureStdoutQuiet();
    const int saved = g_Display->SaveScreenshot("picture", 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(saved, 1);
    return ReadFile("picture.Bmp");
  }
  // One frame with scene as its 2D hook, inside a scene of the device.
  static void RenderWith(void (*scene)()) {
    void (*hook)() = Draw2DHook;
    Draw2DHook = scene;
    g_Display->m_Device->BeginScene();
    RenderFrame(1.0, 1);
    g_Display->m_Device->EndScene();
    Draw2DHook = hook;
  }
  static void CaptureStdoutQuiet() { testing::internal::CaptureStdout(); }

  std::string m_Log;
  CKelFontEx* m_Font = nullptr;
  int m_AutoShrink = 0;
};
