// The engine's start-up and shut-down on a live display: the settings it
// clamps, the cameras it sets up, the meshes it builds and finds, the TexWad
// archive it reads, and what a second start-up and the shut-down leave.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <d3d8.h>
#include <d3d8testhooks.h>

#include "ChildProcess.h"
#include "Dispx8.h"
#include "EngineFiles.h"
#include "KelDevice.h"
#include "KelFile.h"
#include "KelIni.h"
#include "KelPrint.h"
#include "KelSystem.h"
#include "Mesh.h"
#include "Mot3dInit.h"
#include "Shader.h"
#include "EngineWindowTest.h"
#include "TestDir.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// A TexWad file: magic, directory offset, then at that offset N, A, B, L, a
// reserved word, N entries of 18 bytes, 8 x (A + B) skipped bytes, L name bytes.
struct STexWadBytes {
  // The literal has 11 characters; the length of 12 also takes in its closing zero, which is part
  // of the magic.
  std::string m_Magic = std::string("TEXWAD-KEL1", 12);
  // With these defaults a whole file is 101 bytes: 16 of header, 20 of directory, 36 of entries,
  // 24 skipped and 5 of names. The cuts in the cases below are worked from those sizes.
  int32_t m_Entries = 2, m_CountA = 1, m_CountB = 2, m_NameBytes = 5;
  int m_CutAt = -1;  // the file ends there (-1: whole)

  // Appends the value lowest byte first, whatever the host's byte order. The cast to unsigned
  // keeps the shifts well defined for negative counts: -2 becomes FE FF FF FF.
  static void Le32(std::string& out, int32_t value) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((static_cast<uint32_t>(value) >> (8 * i)) & 0xFF);
  }
  // Builds the file so that the counts in the directory can disagree with the data behind them.
  // The damaged cases rely on this: changing a count alters what the header claims, while the data
  // keeps its size, except that a count of 0 entries writes none.
  std::string Bytes() const {
    std::string out = m_Magic;
    // The directory follows at once: 12 bytes of magic and these 4 make 16. A replacement magic
    // must therefore also be 12 bytes long, or the offset would point elsewhere.
    Le32(out, 16);
    Le32(out, m_Entries);
    Le32(out, m_CountA);
    Le32(out, m_CountB);
    Le32(out, m_NameBytes);
    Le32(out, 0);
    // Two entries' bytes whatever the count says (none for a count of 0).
    const int written = m_Entries == 0 ? 0 : 2;
    // The letters run on over both entries, so the first one reads "abcdefghijklmnopqr", which the
    // reading test compares against.
    for (int i = 0; i < 18 * written; ++i) out += static_cast<char>('a' + i % 26);
    out += std::string(8 * 3, '\xEE');  // A + B as written by a good file
    out += "Names";
    // A cut must be shorter than the bytes built so far, since resize would otherwise lengthen the
    // file with zeros.
    if (m_CutAt >= 0) out.resize(m_CutAt);
    return out;
  }
};

// A file in memory for ReadTexWad; the buffer is owned by the test.
struct SMemoryFile {
  // The file points straight into m_Bytes, so the string has to be in place first and must not
  // change while the file is in use. A copy of this struct would still point into the first one's
  // string, so use it where it is made.
  explicit SMemoryFile(std::string bytes) : m_Bytes(std::move(bytes)) {
    m_File.m_Buffer = m_Bytes.data();
    m_File.m_Size = static_cast<int>(m_Bytes.size());
    m_File.m_Ownership = 0;
  }
  // Takes the pointer away before m_File is destroyed, so that its destructor finds no buffer
  // belonging to the string. m_Bytes is declared first and so is destroyed last.
  ~SMemoryFile() { m_File.m_Buffer = nullptr; }
  std::string m_Bytes;
  CKelMemoryFile m_File;
};

// Fixture for tests that may start the engine several times. Between starts they delete the
// devices from the head of g_DeviceList, which also shuts the engine down; that loop ends because
// a deleted device leaves the list.
class CEngineStartTest : public CEngineWindowTest {
 protected:
  void SetUp() override {
    CEngineWindowTest::SetUp();
    // This camera is a global and keeps a focal once it has one, so a value from an earlier test
    // would hide the Focale setting. Zero means that none has been chosen yet.
    g_DefaultCamera.m_InverseFocal = 0.0f;
  }

  // The engine started on a main ini of these lines (no main ini with null).
  // display: more lines of [Display].
  bool Start(const char* extra, int width = 320, int height = 240, const char* display = "") {
    // The extra lines come last and so belong to [3dEngine] until they open a section of their
    // own, as "[Camera]\nFocale = 3\n" does. The display lines must end with a newline, or the
    // next section's heading would be joined to them.
    const std::string ini = "[Display]\nWidth = " + std::to_string(width) + "\nHeight = " + std::to_string(height) +
                            "\nWindow = 1\n" + display + "[3dEngine]\n1stTime = 0\n" + (extra ? extra : "");
    // Null and an empty string differ here: null starts without a main ini and ignores the size
    // and display lines, while "" still gives the ini with its [Display] section.
    return StartEngine(extra ? &ini : nullptr, &m_Log);
  }

  // Receives the output of the latest Start; the next one replaces it, so check it before starting
  // again.
  std::string m_Log;
};

// The clamped settings: each row one key and the value it leaves.
struct SClampCase {
  const char* m_Lines;
  // A pointer rather than a value, because the setting is only known once Start has run. It also
  // lets one table cover two different globals.
  const int* m_Global;
  int m_Expected;
};

TEST_F(CEngineStartTest, PacketSizeAndMipLevelsAreClamped) {
  // The rows pin the ranges from both sides: packet sizes stay within 1 to 16384 and are 64 when
  // the key is missing; mip levels stay within -1 to 7 and are 3 when missing. Values on a limit,
  // 16384 and -1, pass unchanged.
  const SClampCase cases[] = {
      {"PacketSize = 0\n", &g_PacketSize, 1},     {"PacketSize = -5\n", &g_PacketSize, 1},
      {"PacketSize = 20000\n", &g_PacketSize, 16384}, {"PacketSize = 16384\n", &g_PacketSize, 16384},
      {"", &g_PacketSize, 64},                    {"NbMipMap = -3\n", &g_MipLevels, -1},
      {"NbMipMap = 12\n", &g_MipLevels, 7},       {"NbMipMap = 5\n", &g_MipLevels, 5},
      {"NbMipMap = -1\n", &g_MipLevels, -1},      {"", &g_MipLevels, 3},
  };
  for (const SClampCase& c : cases) {
    ASSERT_TRUE(Start(c.m_Lines)) << c.m_Lines << m_Log;
    EXPECT_EQ(*c.m_Global, c.m_Expected) << c.m_Lines;
    while (g_DeviceList) delete g_DeviceList;
  }
}

// The projection of a fresh camera over the whole 640 x 480 screen: scale x
// is 640 x f / 2, scale y 480 x aspect x f / 2.
struct SProjectionCase {
  const char* m_Lines;
  float m_ScaleX, m_ScaleY, m_InverseFocal, m_Aspect;
};

TEST_F(CEngineStartTest, FocalAndAspectRatioAreClampedByTheProjection) {
  // The focal is held within 0.1 to 10 and the aspect ratio within 0.01 to 100. Focale = 0.05
  // becomes 0.1, giving 640 x 0.1 / 2 = 32 and an inverse of 10; AspectRatio = 500 becomes 100,
  // giving 480 x 100 / 2 = 24000.
  const SProjectionCase cases[] = {
      {"", 320.0f, 319.99992f, 1.0f, 1.333333f},
      {"[Camera]\nFocale = 0.05\n", 32.0f, 31.999992f, 10.0f, 1.333333f},
      {"[Camera]\nFocale = 50\n", 3200.0f, 3199.9992f, 0.1f, 1.333333f},
      {"[Camera]\nAspectRatio = 0\n", 320.0f, 2.4f, 1.0f, 0.01f},
      {"[Camera]\nAspectRatio = 500\n", 320.0f, 24000.0f, 1.0f, 100.0f},
      {"[Camera]\nFocale = 2\nAspectRatio = 1\n", 640.0f, 480.0f, 0.5f, 1.0f},
  };
  for (const SProjectionCase& c : cases) {
    ASSERT_TRUE(Start(c.m_Lines, 640, 480)) << c.m_Lines << m_Log;
    // A new camera for each row, since one that already has a focal would ignore the row's Focale.
    CCam camera;
    // The viewport is in fractions of the screen, not pixels.
    const float whole[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    EXPECT_EQ(SetupCameraProjection(&camera, whole), 1);
    EXPECT_NEAR(camera.m_Scale[0], c.m_ScaleX, 1e-3) << c.m_Lines;
    EXPECT_NEAR(camera.m_Scale[1], c.m_ScaleY, 1e-3) << c.m_Lines;
    EXPECT_FLOAT_EQ(camera.m_Scale[2], 1.0f);
    // The tolerance is much finer than for the scales because the reciprocals are small: 1 / 3200
    // is only 0.0003125.
    EXPECT_NEAR(camera.m_InverseScale[0], 1.0f / c.m_ScaleX, 1e-7) << c.m_Lines;
    EXPECT_NEAR(camera.m_InverseFocal, c.m_InverseFocal, 1e-6) << c.m_Lines;
    EXPECT_NEAR(camera.m_Aspect, c.m_Aspect, 1e-6) << c.m_Lines;
    while (g_DeviceList) delete g_DeviceList;
  }
}

TEST_F(CEngineStartTest, ACameraWithAFocalKeepsItOverRepeatedSetUps) {
  ASSERT_TRUE(Start("[Camera]\nFocale = 3\n", 640, 480)) << m_Log;
  CCam camera;
  camera.m_InverseFocal = 0.5f;  // focal 2, whatever Focale says
  const float half[4] = {0.0f, 0.0f, 0.5f, 1.0f};
  // Repeated on purpose: a set-up that multiplied into its own earlier result would drift from the
  // second round on.
  for (int i = 0; i < 3; ++i) {
    SetupCameraProjection(&camera, half);
    EXPECT_FLOAT_EQ(camera.m_InverseFocal, 0.5f);
    EXPECT_FLOAT_EQ(camera.m_Scale[0], 320.0f);  // 320 pixels x 2 / 2
    EXPECT_FLOAT_EQ(camera.m_Viewport[2], 0.5f);
  }
  // One without a focal takes Focale once and keeps it.
  CCam fresh;
  SetupCameraProjection(&fresh, half);
  EXPECT_FLOAT_EQ(fresh.m_InverseFocal, 1.0f / 3.0f);
  // Changes the setting behind the camera's back. Were it read again, the inverse focal would
  // become 0.2 and the x scale 320 x 5 / 2 = 800 instead of 320 x 3 / 2 = 480.
  g_MainIni->SetNumber("Camera", "Focale", 5);
  SetupCameraProjection(&fresh, half);
  EXPECT_FLOAT_EQ(fresh.m_InverseFocal, 1.0f / 3.0f);
  EXPECT_FLOAT_EQ(fresh.m_Scale[0], 480.0f);
}

// SetDefaultCamera worked by hand: sx = width / 640 x 22.544643; sy = height /
// (640 / 1.3333331) x -22.544643; the orientation's rows are sx x 1.12, sy x
// 1.12 and 1, so the view position of (320, 240, -25.25) is (320 x 25.25 x
// width / 640, -240 x 25.25 x height / 480, -25.25).
struct SDefaultCameraCase {
  int m_Width, m_Height;
  float m_Sx, m_Sy, m_ViewX, m_ViewY, m_DefaultX, m_DefaultY;
};

TEST_F(CEngineStartTest, TheDefaultCamerasFollowTheBackBuffer) {
  const SDefaultCameraCase cases[] = {
      {640, 480, 22.544643f, -22.544641f, 8080.0f, -6060.0f, 320.0f, 319.99992f},
      {800, 600, 28.180804f, -28.180802f, 10100.0f, -7575.0f, 400.0f, 399.9999f},
  };
  for (const SDefaultCameraCase& c : cases) {
    // SetUp clears this only once per test, so the second row would otherwise begin with the first
    // row's focal.
    g_DefaultCamera.m_InverseFocal = 0.0f;
    ASSERT_TRUE(Start("", c.m_Width, c.m_Height)) << m_Log;
    // All the expected numbers are derived from this size, so the row stops here if the display
    // was made with another one.
    ASSERT_EQ(static_cast<int>(g_Display->m_Width), c.m_Width);
    SetDefaultCamera();
    // The overlay camera's y scale and y orientation are negative, while the default camera
    // checked at the end keeps a positive y scale.
    const CCam& o = g_OverlayCamera;
    EXPECT_NEAR(o.m_Scale[0], c.m_Sx, 1e-4) << c.m_Width;
    EXPECT_NEAR(o.m_Scale[1], c.m_Sy, 1e-4) << c.m_Width;
    EXPECT_FLOAT_EQ(o.m_Scale[2], 1.0f);
    EXPECT_NEAR(o.m_InverseScale[0], 1.0f / c.m_Sx, 1e-6);
    EXPECT_NEAR(o.m_InverseScale[1], 1.0f / c.m_Sy, 1e-6);
    EXPECT_NEAR(o.m_Orientation[0][0], c.m_Sx * 1.12f, 1e-4);
    EXPECT_NEAR(o.m_Orientation[1][1], c.m_Sy * 1.12f, 1e-4);
    EXPECT_FLOAT_EQ(o.m_Orientation[2][2], 1.0f);
    EXPECT_FLOAT_EQ(o.m_Orientation[0][1], 0.0f);
    // The view positions are compared more loosely because they are large: at 10100 neighbouring
    // floats are already about 0.001 apart.
    EXPECT_NEAR(o.m_ViewPosition[0], c.m_ViewX, 0.01) << c.m_Width;
    EXPECT_NEAR(o.m_ViewPosition[1], c.m_ViewY, 0.01) << c.m_Width;
    EXPECT_FLOAT_EQ(o.m_ViewPosition[2], -25.25f);
    EXPECT_FLOAT_EQ(o.m_InverseFocal, 1.0f);  // the engine device's constructor set it
    EXPECT_NEAR(g_DefaultCamera.m_Scale[0], c.m_DefaultX, 1e-3);
    EXPECT_NEAR(g_DefaultCamera.m_Scale[1], c.m_DefaultY, 1e-3);
    while (g_DeviceList) delete g_DeviceList;
  }
}

TEST_F(CEngineStartTest, TheStaticCamerasStartFromTheConstructor) {
  // Needs no engine: only the constructor's own values are checked. The camera is still alive when
  // g_CameraList is tested, so making one does not put it on the list.
  const CCam camera;
  EXPECT_EQ(camera.m_Flags, CCam::CAM_CONSTRUCTED);
  EXPECT_FLOAT_EQ(camera.m_Aspect, 1.3333331f);
  EXPECT_FLOAT_EQ(camera.m_Viewport[2], 1.0f);
  EXPECT_FLOAT_EQ(camera.m_Orientation[1][1], 1.0f);
  EXPECT_EQ(camera.m_FillMode, static_cast<DWORD>(D3DFILL_SOLID));
  EXPECT_EQ(camera.m_Overlay, nullptr);
  EXPECT_EQ(g_CameraList, nullptr);
}

TEST_F(CEngineStartTest, TheBuiltInMeshesFollowTheHead) {
  ASSERT_TRUE(Start("")) << m_Log;
  ASSERT_NE(g_MeshList, nullptr);
  EXPECT_STREQ(g_MeshList->m_Name, "^_^1st!_!");
  EXPECT_STREQ(g_MeshList->m_FileName, "^_^1st!_!");
  // The head has no geometry; it is a fixed anchor, and new meshes go in behind it without
  // g_MeshList changing.
  EXPECT_EQ(g_MeshList->m_NumPoints, 0u);
  // Each is linked right after the head, so the last made comes first.
  EXPECT_EQ(g_MeshList->next, g_RoundedRectMesh);
  EXPECT_EQ(g_RoundedRectMesh->next, g_PrintBufferMesh);
  EXPECT_EQ(g_PrintBufferMesh->next, g_DefaultQuadMesh);

  const CMesh& quad = *g_DefaultQuadMesh;
  ASSERT_EQ(quad.m_NumPoints, 4u);
  ASSERT_EQ(quad.m_NumFaces, 2u);
  EXPECT_FLOAT_EQ(quad.m_Points[0][0], -1.0f);
  EXPECT_FLOAT_EQ(quad.m_Points[0][1], 1.0f);
  EXPECT_FLOAT_EQ(quad.m_Points[3][1], -1.0f);
  EXPECT_FLOAT_EQ(quad.m_TexCoords[1][0], 1.0f);
  EXPECT_FLOAT_EQ(quad.m_TexCoords[2][1], 1.0f);
  // Both triangles share the diagonal from point 1 to point 2, and both run round the quad in the
  // same direction.
  const int quadFaces[2][3] = {{0, 2, 1}, {1, 2, 3}};
  for (int f = 0; f < 2; ++f)
    for (int k = 0; k < 3; ++k) EXPECT_EQ(quad.m_Faces[f].m_Points[k], quadFaces[f][k]);
  ASSERT_NE(quad.m_Shader, nullptr);
  EXPECT_STREQ(quad.m_Shader->m_Name, "DefaultQuad");
  EXPECT_NE(quad.m_Shader->m_Flags & SHADER_UNLIT, 0u);
  EXPECT_EQ(quad.m_Dynamic, 0);

  const CMesh& print = *g_PrintBufferMesh;
  // Room for 120 quads that share nothing: 120 x 4 points and 120 x 2 faces.
  ASSERT_EQ(print.m_NumPoints, 480u);
  ASSERT_EQ(print.m_NumFaces, 240u);
  EXPECT_EQ(print.m_Dynamic, 1);

  const CMesh& rounded = *g_RoundedRectMesh;
  // A grid of 4 x 4 points makes 3 x 3 cells of two faces each, hence 16 and 18.
  ASSERT_EQ(rounded.m_NumPoints, 16u);
  ASSERT_EQ(rounded.m_NumFaces, 18u);
  EXPECT_EQ(rounded.m_Dynamic, 1);

  // Worked corners: quad 119 of the print buffer is faces 238 and 239 over
  // points 476 to 479; rounded-rectangle cell 4 (column 1, row 1) has base
  // point 5, cell 8 base point 10.
  struct SFaceCase {
    const CMesh* m_Mesh;
    int m_Face;
    int m_Points[3];
  };
  // Cell c owns faces 2c and 2c + 1, and its base point is column + 4 x row. Cell 4 has base 1 + 4
  // = 5, so face 8 is 5, 5 + 4, 5 + 1 and face 9 is 6, 9, 10.
  const SFaceCase faces[] = {
      {&print, 238, {476, 478, 477}},  {&print, 239, {477, 478, 479}},  {&rounded, 0, {0, 4, 1}},
      {&rounded, 8, {5, 9, 6}},        {&rounded, 9, {6, 9, 10}},       {&rounded, 17, {11, 14, 15}},
  };
  for (const SFaceCase& c : faces)
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(c.m_Mesh->m_Faces[c.m_Face].m_Points[k], c.m_Points[k]) << c.m_Mesh->m_Name << " face " << c.m_Face;
      // Vertex and point numbers agree in these meshes, as no point is split into several
      // vertices.
      EXPECT_EQ(c.m_Mesh->m_Faces[c.m_Face].m_Vertices[k], c.m_Points[k]) << c.m_Mesh->m_Name << " face " << c.m_Face;
    }

  EXPECT_EQ(g_BatchKinds[0].m_Mesh, g_PrintBufferMesh);
  EXPECT_EQ(g_BatchKinds[0].m_FacesPerElement, 2);
  EXPECT_EQ(g_BatchKinds[0].m_PointsPerElement, 4);
  // These figures have to match the mesh: 120 elements of 4 points and 2 faces fill exactly the
  // 480 points and 240 faces checked above.
  EXPECT_EQ(g_BatchKinds[0].m_ElementsPerBatch, 120);
  EXPECT_EQ(g_BatchKinds[1].m_Mesh, g_RoundedRectMesh);
  EXPECT_EQ(g_BatchKinds[1].m_FacesPerElement, 18);
  EXPECT_EQ(g_BatchKinds[1].m_PointsPerElement, 16);
  EXPECT_EQ(g_BatchKinds[1].m_ElementsPerBatch, 16);
}

TEST_F(CEngineStartTest, TheBuiltInShadersAreMadeAndCounted) {
  ASSERT_TRUE(Start("")) << m_Log;
  ASSERT_NE(g_Pic2DShader, nullptr);
  EXPECT_STREQ(g_Pic2DShader->m_Name, "#Pic2D");
  // Comparing with the whole mask demands that every one of its bits is set; a test against zero
  // would pass with just one of them.
  EXPECT_EQ(g_Pic2DShader->m_Flags & 0x92000u, 0x92000u);
  EXPECT_NE(g_Pic2DShader->m_Flags & SHADER_FROM_TEXTURE, 0u);
  EXPECT_EQ(g_Pic2DShader->m_CullMode, static_cast<DWORD>(D3DCULL_NONE));
  ASSERT_NE(g_Pic2DShader->m_Stages, nullptr);
  EXPECT_STREQ(g_Pic2DShader->m_Stages[0].m_TextureName, "#NULL");
  EXPECT_NE(g_Pic2DShader->m_Stages[0].m_Flags & STAGE_NO_LOAD, 0u);
  EXPECT_EQ(g_Pic2DShader->m_RefCount, 1);
  EXPECT_STREQ(g_RectangleShader->m_Name, "Rectangle");
  EXPECT_STREQ(g_RectangleBlendShader->m_Name, "RectangleBlend");
  EXPECT_STREQ(g_CircleShader->m_Name, "Circle");
  ASSERT_NE(g_MirrorStencilShader, nullptr);
  EXPECT_STREQ(g_MirrorStencilShader->m_Name, "MirrorStencilMask");
  EXPECT_EQ(g_MirrorStencilShader->m_Flags, 0x91u);
  EXPECT_EQ(g_MirrorStencilShader->m_RefCount, 1);

  EngineShutdown();
  // Goes over the whole table, not just the shaders named above, so a reference leaked by any of
  // the start-up's users shows here with the shader's name.
  for (int i = 0; i < MAX_SHADERS; ++i) EXPECT_EQ(g_Shaders[i].m_RefCount, 0) << g_Shaders[i].m_Name;
  EXPECT_EQ(g_Pic2DShader, nullptr);
  EXPECT_EQ(g_MirrorStencilShader, nullptr);
}

TEST_F(CEngineStartTest, MeshesAreFoundByEitherNameAndThroughChildren) {
  ASSERT_TRUE(Start("")) << m_Log;
  // The arguments are the name, an optional texture path, whether to create a mesh that is not
  // found, and the mesh to start from, with null meaning the head of the list.
  EXPECT_EQ(FindOrCreateMesh("^_^1st!_!", nullptr, 0, nullptr), g_MeshList);
  // Names are compared without regard to case; this mesh is called "DefaultQuad" or the like only
  // up to its letters' case.
  EXPECT_EQ(FindOrCreateMesh("defaultquad", nullptr, 0, nullptr), g_DefaultQuadMesh);
  EXPECT_EQ(FindOrCreateMesh("#__NOFILE#", nullptr, 0, nullptr), g_RoundedRectMesh);  // the file name, first in line
  EXPECT_EQ(FindOrCreateMesh("Car", nullptr, 0, nullptr), nullptr);
  EXPECT_EQ(FindOrCreateMesh("", nullptr, 0, nullptr), nullptr);
  EXPECT_EQ(FindOrCreateMesh(nullptr, nullptr, 0, nullptr), nullptr);

  CMesh* car = FindOrCreateMesh("Car", "Cars", 1, nullptr);
  ASSERT_NE(car, nullptr);
  // A created mesh goes right behind the head, ahead of the built-in ones, so later searches reach
  // it before them.
  EXPECT_EQ(g_MeshList->next, car);
  EXPECT_STREQ(car->m_Name, "Car");
  // The texture path counts only when given.
  std::strcpy(car->m_TexturePath, "Cars");
  // The path too is compared without regard to case, and when one is given both it and the name
  // must match.
  EXPECT_EQ(FindOrCreateMesh("CAR", "cars", 0, nullptr), car);
  EXPECT_EQ(FindOrCreateMesh("CAR", "Boats", 0, nullptr), nullptr);
  EXPECT_EQ(FindOrCreateMesh("CAR", nullptr, 0, nullptr), car);

  // A child, and a child's child, are found; no search creates them.
  CMesh* wheel = new CMesh("Wheel", 1, 0);
  CMesh* nut = new CMesh("Nut", 1, 0);
  car->m_Children = wheel;
  wheel->m_Children = nut;
  EXPECT_EQ(FindOrCreateMesh("wheel", nullptr, 0, nullptr), wheel);
  // Creation is allowed here, yet the existing grandchild is returned: the search goes through all
  // levels before anything is made.
  EXPECT_EQ(FindOrCreateMesh("Nut", nullptr, 1, nullptr), nut);
  // A search from a later mesh does not see the earlier ones.
  EXPECT_EQ(FindOrCreateMesh("Wheel", nullptr, 0, g_DefaultQuadMesh), nullptr);

  // An empty name matches nothing, not even when creation is asked for, so a new mesh is made that
  // carries only the path.
  CMesh* nameless = FindOrCreateMesh("", "Boats", 1, nullptr);
  ASSERT_NE(nameless, nullptr);
  EXPECT_EQ(g_MeshList->next, nameless);
  EXPECT_STREQ(nameless->m_Name, "");
  EXPECT_STREQ(nameless->m_TexturePath, "Boats");
}

// ReadTexWad over damaged and good headers.
struct STexWadCase {
  const char* m_What;
  STexWadBytes m_Wad;
  bool m_Good;
};

// Starts from a good file and lets the edit spoil one thing, so a failure points at a single
// field. The edit is a plain function pointer, so the lambdas passed in cannot capture anything.
STexWadCase TexWadCase(const char* what, bool good, void (*edit)(STexWadBytes&)) {
  STexWadCase c{what, {}, good};
  edit(c.m_Wad);
  return c;
}

TEST(TexWad, HeadersAreReadFieldByFieldAndDamageIsReported) {
  // Several rows sit right at a limit: 6 name bytes are claimed where 5 remain, the directory is
  // cut after 10 of its 20 bytes, and the last cut leaves 3 of the 5 names. 0x7FFFFFFF entries of
  // 18 bytes come to more than 32 bits can hold, so a wrapped product must not pass as a small
  // size.
  const STexWadCase cases[] = {
      TexWadCase("good", true, [](STexWadBytes&) {}),
      TexWadCase("lower-case magic", true, [](STexWadBytes& w) { w.m_Magic = std::string("texwad-kel1", 12); }),
      TexWadCase("empty tables", true,
                 [](STexWadBytes& w) {
                   w.m_Entries = 0;
                   w.m_NameBytes = 0;
                   // Ends the file right after the skipped bytes, at 60, because no entries are
                   // written and the names are cut off. Empty tables at the very end of a file are
                   // still good.
                   w.m_CutAt = 16 + 20 + 24;
                 }),
      TexWadCase("other magic", false, [](STexWadBytes& w) { w.m_Magic = std::string("TEXWAD-KEL2", 12); }),
      TexWadCase("magic without its zero", false, [](STexWadBytes& w) { w.m_Magic = "TEXWAD-KEL1!"; }),
      TexWadCase("five bytes", false, [](STexWadBytes& w) { w.m_CutAt = 5; }),
      TexWadCase("no directory", false, [](STexWadBytes& w) { w.m_CutAt = 16 + 10; }),
      TexWadCase("negative entries", false, [](STexWadBytes& w) { w.m_Entries = -1; }),
      TexWadCase("negative A", false, [](STexWadBytes& w) { w.m_CountA = -3; }),
      TexWadCase("negative names", false, [](STexWadBytes& w) { w.m_NameBytes = -5; }),
      TexWadCase("entries past the file", false, [](STexWadBytes& w) { w.m_Entries = 0x7FFFFFFF; }),
      TexWadCase("skipped past the file", false, [](STexWadBytes& w) { w.m_CountB = 1000; }),
      TexWadCase("names past the file", false, [](STexWadBytes& w) { w.m_NameBytes = 6; }),
      TexWadCase("names cut", false, [](STexWadBytes& w) { w.m_CutAt = 16 + 20 + 36 + 24 + 3; }),
  };
  for (const STexWadCase& c : cases) {
    // Must outlive both the reading and the closing of the wad, since it holds the bytes being
    // read.
    SMemoryFile file(c.m_Wad.Bytes());
    STexWad wad;
    CaptureStdout();
    const bool good = ReadTexWad(&file.m_File, "Some.Wad", &wad);
    const std::string log = GetCapturedStdout();
    EXPECT_EQ(good, c.m_Good) << c.m_What;
    if (c.m_Good) {
      EXPECT_EQ(log, "") << c.m_What;
      EXPECT_EQ(wad.m_NumEntries, c.m_Wad.m_Entries) << c.m_What;
      EXPECT_EQ(wad.m_NameBytes, c.m_Wad.m_NameBytes) << c.m_What;
      // The tables are only looked at when they have entries; for an empty one the pointer need
      // not be valid.
      if (wad.m_NumEntries) { EXPECT_EQ(std::memcmp(wad.m_Entries, "abcdefghijklmnopqr", 18), 0) << c.m_What; }
      if (wad.m_NameBytes) { EXPECT_EQ(std::memcmp(wad.m_Names, "Names", 5), 0) << c.m_What; }
    } else {
      // The exact text also shows that the damage is reported once, with the name passed in.
      EXPECT_EQ(log, "Error: Some.Wad isn't a TexWad !\n") << c.m_What;
      // Nothing is kept from a damaged file, even where the fault lies near the end: in the "names
      // cut" row the entries themselves are complete.
      EXPECT_EQ(wad.m_Entries, nullptr) << c.m_What;
      EXPECT_EQ(wad.m_Names, nullptr) << c.m_What;
      EXPECT_EQ(wad.m_NumEntries, 0) << c.m_What;
    }
    // Called after failures as well as successes, so it has to cope with a wad that has no tables.
    CloseTexWad(&wad);
  }
}

TEST_F(CEngineStartTest, ADamagedTexWadIsLoggedAndTheStartUpGoesOn) {
  STexWadBytes damaged;
  damaged.m_Entries = -2;
  WriteFile("TexWad.Wad", damaged.Bytes());
  ASSERT_TRUE(Start("")) << m_Log;
  EXPECT_NE(m_Log.find("Error: TexWad.Wad isn't a TexWad !\n"), std::string::npos) << m_Log;
  // The file stays open until the shut-down, without tables.
  EXPECT_NE(g_TexWad.m_File, nullptr);
  EXPECT_EQ(g_TexWad.m_Entries, nullptr);
  EngineShutdown();
  EXPECT_EQ(g_TexWad.m_File, nullptr);
}

TEST_F(CEngineStartTest, TheNamedTexWadIsReadAndAMissingOneIsSkippedSilently) {
  STexWadBytes lower;
  // Mixed case this time, for the magic is matched whatever the case of its letters.
  lower.m_Magic = std::string("TexWad-Kel1", 12);
  // Written with a forward slash while the setting uses a backslash, so the path must be converted
  // on the way to the file system.
  WriteFile("Wads/Mine.Wad", lower.Bytes());
  ASSERT_TRUE(Start("[Path]\nTexWad = Wads\\Mine.Wad\n")) << m_Log;
  EXPECT_EQ(m_Log.find("TexWad"), std::string::npos) << m_Log;
  EXPECT_EQ(g_TexWad.m_NumEntries, 2);
  ASSERT_NE(g_TexWad.m_Names, nullptr);
  EXPECT_EQ(std::memcmp(g_TexWad.m_Names, "Names", 5), 0);
  while (g_DeviceList) delete g_DeviceList;
  // Deleting the devices is enough to release the archive; no separate call to EngineShutdown is
  // needed.
  EXPECT_EQ(g_TexWad.m_Names, nullptr);

  ASSERT_TRUE(Start("")) << m_Log;  // no TexWad.Wad here
  EXPECT_EQ(m_Log.find("TexWad"), std::string::npos) << m_Log;
  EXPECT_EQ(g_TexWad.m_File, nullptr);
}

TEST_F(CEngineStartTest, WithoutAMainIniTheEngineRunsOnAnEmptyOneWithDefaults) {
  ASSERT_EQ(g_MainIni, nullptr);
  ASSERT_TRUE(Start(nullptr)) << m_Log;
  ASSERT_NE(g_MainIni, nullptr);
  EXPECT_STREQ(g_MainIni->m_Name, "None");
  EXPECT_EQ(g_PacketSize, 64);
  EXPECT_EQ(g_MipLevels, 3);
  EXPECT_STREQ(g_TexturesPath, "Textures\\");
  EXPECT_EQ(g_AllowResize, 0);
  EXPECT_EQ(g_EnlargeWindow, 0);
  EXPECT_EQ(g_AutoShrinkText, 0);
  // The mask also holds the switch for drawing lights, which is missing from the expected value,
  // so the next check proves that it is off by default.
  const DWORD switches = ENGINE_DITHER | ENGINE_MIP_MESH | ENGINE_GOURAUD | ENGINE_DRAW_LIGHTS;
  EXPECT_EQ(g_EngineFlags & switches, ENGINE_DITHER | ENGINE_MIP_MESH | ENGINE_GOURAUD);
  EXPECT_NE(m_Log.find("\t3dEngine Init; version: 2.00.90; date: Nov 14 2006; time: 16:44:28\n"), std::string::npos)
      << m_Log;
}

// The settings the start-up reads once, each row a line and what it sets.
TEST_F(CEngineStartTest, SwitchesAndPathsComeFromTheSettings) {
  ASSERT_TRUE(Start("DrawLights = 1\nAutoShrinkText = 1\n[Land]\nMipMesh = 1\n[Path]\nTextures = Art\\Tex\\\n", 320,
                    240, "Dither = 0\nShading = 2\nAllowResize = 1\nEnlargeWindow = 1\n"))
      << m_Log;
  const DWORD switches = ENGINE_DITHER | ENGINE_MIP_MESH | ENGINE_GOURAUD | ENGINE_DRAW_LIGHTS;
  // Against the defaults, dithering and Gouraud shading are now off and the lights on, while the
  // mip mesh stays on.
  EXPECT_EQ(g_EngineFlags & switches, ENGINE_MIP_MESH | ENGINE_DRAW_LIGHTS);
  EXPECT_STREQ(g_TexturesPath, "Art\\Tex\\");
  EXPECT_EQ(g_AllowResize, 1);
  EXPECT_EQ(g_EnlargeWindow, 1);
  EXPECT_EQ(g_AutoShrinkText, 1);
  while (g_DeviceList) delete g_DeviceList;

  ASSERT_TRUE(Start("[Path]\nTextures =\n")) << m_Log;
  EXPECT_STREQ(g_TexturesPath, "");
}

TEST_F(CEngineStartTest, ASecondStartUpBeginsFromNothing) {
  ASSERT_TRUE(Start("")) << m_Log;
  // Remembers the object itself, so that the later check tells the kept ini from a new one with
  // the same contents.
  CKelIni* ini = g_MainIni;
  const int shaders = g_NumShaders;
  ASSERT_NE(FindOrCreateMesh("Extra", nullptr, 1, nullptr), nullptr);
  GetShader("Extra", 0, 1);
  // Like the mesh and shader before it, this is left behind for the next start-up to clear away;
  // the test does not delete it.
  g_SceneCellLists[3] = new CChainedList();

  CaptureStdout();
  // Calls EngineInit directly, since Start would also prepare a new main ini and the check that
  // the old one is kept would mean nothing.
  ASSERT_TRUE(EngineInit(nullptr, nullptr));
  GetCapturedStdout();
  EXPECT_EQ(g_MainIni, ini);  // hidden from the shut-down, kept
  EXPECT_EQ(FindOrCreateMesh("Extra", nullptr, 0, nullptr), nullptr);
  EXPECT_EQ(g_NumShaders, shaders);
  EXPECT_EQ(g_SceneCellLists[3], nullptr);
  // Counting by name catches an engine that registers twice; the total of two leaves room for just
  // the engine and the display.
  int engines = 0, devices = 0;
  for (CKelBaseDevice* d = g_DeviceList; d; d = d->NextDevice()) {
    ++devices;
    if (std::strcmp(d->m_Name, "3D Engine") == 0) ++engines;
  }
  EXPECT_EQ(engines, 1);
  EXPECT_EQ(devices, 2);
  EXPECT_EQ(g_DeviceList, g_Moteur3D);  // registered again at the head
}

TEST_F(CEngineStartTest, TheShutDownReleasesEverythingAndPrintsTheCounters) {
  ASSERT_TRUE(Start("")) << m_Log;
  EXPECT_EQ(g_DisplayReady, 0);
  EXPECT_EQ(g_SceneGridSize, 4);
  EXPECT_FLOAT_EQ(g_SceneHalfExtentX, 52428.8f);
  EXPECT_FLOAT_EQ(g_SceneHalfExtentZ, 52428.8f);
  ASSERT_NE(g_SceneCellLists, nullptr);
  for (int i = 0; i < NUM_SCENE_LISTS; ++i) EXPECT_EQ(g_SceneCellLists[i], nullptr);
  EXPECT_FLOAT_EQ(g_IdentityMatrix[1][1], 1.0f);
  EXPECT_FLOAT_EQ(g_IdentityMatrix[0][1], 0.0f);
  EXPECT_NE(g_ReferenceVertexShader, 0u);
  // Gives the shut-down a cell list of two links and an object list to release; they belong to the
  // engine from here on.
  g_SceneCellLists[0] = new CChainedList();
  (new CChainedList())->AppendTo(g_SceneCellLists[0]);
  g_ObjectList = new CChainedList();

  // Total measured three times; the others once or never.
  g_PerfCounters[PERF_TOTAL].m_Count = 3;
  // With the count of 3 this gives the printed average, 300 / 3 = 100.
  g_PerfCounters[PERF_TOTAL].m_Sum = 300;
  g_PerfCounters[PERF_TOTAL].m_Min = 50;
  g_PerfCounters[PERF_TOTAL].m_Max = 150;
  g_PerfCounters[PERF_LIGHT].m_Count = 1;
  // A counter measured once prints only its maximum as cycles, so neither a sum nor a minimum is
  // needed.
  g_PerfCounters[PERF_LIGHT].m_Max = 42;
  // A page someone still holds twice: one reference is dropped, one reported.
  ASSERT_NE(g_TexturePages, nullptr);
  // Page 0: the start-up's own reference, and one each for "Rectangle",
  // "RectangleBlend" and "Circle", which no script here defines and whose
  // textures are missing; their release gives those back, so it is not reported.
  EXPECT_EQ(g_TexturePages[0].m_RefCount, 4);
  std::strcpy(g_TexturePages[3].m_Name, "Menu/Intro");
  g_TexturePages[3].m_RefCount = 2;
  // The order matters: the file has to exist before the reset, so that the print layer starts
  // afresh with it, and both steps come before the capture.
  WriteFile("kel.ini", "[KelPrint]\nVerbose = 1\n");
  KelPrintReset();
  CaptureStdout();
  EXPECT_EQ(EngineShutdown(), 1);
  // Pushes out what the print layer still holds, so that it lands in the captured text.
  KelPrintFlush();
  const std::string log = GetCapturedStdout();
  // Removing the file and resetting again keeps the verbose setting away from what follows.
  std::remove("kel.ini");
  KelPrintReset();
  // The vertex shaders go first: none was generated.
  EXPECT_EQ(log,
            "\tNbVertexShader created on the fly : 0\n"
            "Warning: texture page 3 still used 1 time(s) at shut-down (Menu/Intro)\n"
            "Total:  Avr:      100;  Min:       50;  Max:      150; (3 loops)\n"
            "2D--Z:  Cycles:        0\n"
            "TestW:  Cycles:        0\n"
            "Flip-:  Cycles:        0\n"
            "-3D--:  Cycles:        0\n"
            "\tLand-:  Cycles:        0\n"
            "\t\tLight:  Cycles:       42\n"
            "\t-Obj-:  Cycles:        0\n"
            "Work-:  Cycles:        0\n");
  // A plain shut-down also drops the main ini, unlike the one inside a second start-up.
  EXPECT_EQ(g_MainIni, nullptr);
  EXPECT_EQ(g_MeshList, nullptr);
  EXPECT_EQ(g_TexturePages, nullptr);
  EXPECT_EQ(g_SceneCellLists, nullptr);
  EXPECT_EQ(g_ObjectList, nullptr);
  EXPECT_EQ(g_EngineState, 0);
  EXPECT_EQ(g_ReferenceVertexShader, 0u);
  // The display object itself survives EngineShutdown; only the engine's use of its index buffer
  // has ended.
  EXPECT_EQ(g_Display->m_IndexBuffer, nullptr);

  // Nothing measured: nothing printed; a second shut-down finds nothing to do.
  CaptureStdout();
  EXPECT_EQ(EngineShutdown(), 1);
  EXPECT_EQ(GetCapturedStdout(), "");
}

TEST_F(CEngineStartTest, WithoutTheReferenceVertexShaderTheStartUpFails) {
  std::remove("DxShaders/VertexRef02.vso");
  EXPECT_FALSE(Start("T&L = 1\n")) << m_Log;
  EXPECT_NE(m_Log.find("Error: can't create the reference vertex shader 'DxShaders\\VertexRef02.vso'"),
            std::string::npos)
      << m_Log;
  while (g_DeviceList) delete g_DeviceList;
  // Without transform and lighting no vertex shader is needed.
  EXPECT_TRUE(Start("T&L = 0\n")) << m_Log;
  // The file is still missing at this point, so the successful start shows that it was never asked
  // for.
  EXPECT_EQ(g_ReferenceVertexShader, 0u);
}

TEST_F(CEngineStartTest, ADisplayThatCannotBeMadeAtAllIsToldInAMessageBox) {
  // Set high enough to outlast the fallback attempts too, so that no mode at all can succeed.
  PlatD3DTestHooks().m_FailCreations = 1000;
  EXPECT_FALSE(Start("", 1024, 768, "MultiSample = 4\nAuto2ndCard = 1\n")) << m_Log;
  EXPECT_NE(m_Log.find("Info: message box 'Display Init Error': Can't initialize display.\nTry to reset to the "
                       "default values.\n"),
            std::string::npos)
      << m_Log;
  EXPECT_EQ(g_MainIni->GetInt("Display", "Width", 0), 640);
  EXPECT_EQ(g_MainIni->GetInt("Display", "Height", 0), 480);
  // The default of 9 differs from the expected 0, so a missing key could not pass for one that was
  // reset.
  EXPECT_EQ(g_MainIni->GetInt("Display", "MultiSample", 9), 0);
  EXPECT_EQ(g_MainIni->GetInt("Display", "Auto2ndCard", 9), 0);
  EXPECT_EQ(g_DeviceList, g_Moteur3D);  // registered all the same, so the shut-down runs
  // The hook is shared state and would make the next display fail as well.
  PlatD3DTestHooks().m_FailCreations = 0;
}

TEST_F(CEngineStartTest, TheSmallestModeIsTriedWhenTheConfiguredOneFails) {
  // 1024 x 768 is 786432 pixels, over this limit of 307200, while 640 x 480 just fits.
  PlatD3DTestHooks().m_MaxBackBufferPixels = 640 * 480;
  ASSERT_TRUE(Start("", 1024, 768, "MultiSample = 2\n")) << m_Log;
  EXPECT_EQ(static_cast<int>(g_Display->m_Width), 640);
  EXPECT_EQ(static_cast<int>(g_Display->m_Height), 480);
  EXPECT_EQ(g_MainIni->GetInt("Display", "Width", 0), 640);
  EXPECT_EQ(g_MainIni->GetInt("Display", "Height", 0), 480);
}

TEST_F(CEngineStartTest, WithAnApplicationAndNoWindowTheEngineStartsTheSystemLayer) {
  DestroyWindow(g_MainWindow);
  // DestroyWindow does not clear the global, and the engine decides by this pointer whether a
  // window already exists.
  g_MainWindow = nullptr;
  // In a child: the system layer it starts lives until that process ends.
  const int result = RunInChild({}, [] {
    SAppInfo app;
    // Each step returns its own number, because a failed expectation in the child would not reach
    // the parent's test; only the exit code does.
    if (!EngineInit(&app, nullptr)) return 1;
    if (!g_MainWindow || g_SystemStatus != 0) return 2;
    if (!g_Display || std::strcmp(g_MainIni->m_Name, "None") != 0) return 4;
    ShutdownSystem(1);
    return g_MainIni || g_Display ? 5 : 0;
  });
  EXPECT_EQ(result, 0);
}

TEST_F(CEngineStartTest, NoDisplayObjectOutlivesTheShutDown) {
  ASSERT_TRUE(Start("T&L = 1\n")) << m_Log;
  // Shows that objects are being counted at all, so that the zero at the end proves something.
  EXPECT_GT(PlatD3DLiveObjects(), 0);
  while (g_DeviceList) delete g_DeviceList;
  EXPECT_EQ(PlatD3DLiveObjects(), 0);
}

}  // namespace
