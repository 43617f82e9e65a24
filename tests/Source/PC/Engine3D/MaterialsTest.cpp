// The material library: the current library, material chunks (names, maps in
// either order, both percentage forms), duplicates, animation frames found
// beside the texture, mapping sizes, and the loading of the images of marked
// materials on a real device.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "ImageFiles.h"
#include "Model3dsFixture.h"
#include "TexturePagesFixture.h"

namespace {

using CMaterialsTest = C3dsFixture;

S3dsMaterialDesc Material(const std::string& name, const std::string& texture = "") {
  S3dsMaterialDesc m;
  m.m_Name = name;
  m.m_Texture = texture;
  return m;
}

TEST_F(CMaterialsTest, ASecondLibraryWarnsAndLeavesTheFirstCurrent) {
  CMatLib first;
  EXPECT_EQ(g_MatLib, &first);
  EXPECT_EQ(first.m_LowColorPixelSize, 1);
  EXPECT_EQ(first.m_HiColorPixelSize, 2);
  testing::internal::CaptureStdout();
  CMatLib* second = new CMatLib;
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Warning: CMatLib -> création d'une instance supplémentaire\n");
  EXPECT_EQ(g_MatLib, &first);
  // A material unlinks from its own library, not from the current one.
  CMatTex* a = new CMatTex;
  CMatTex* b = new CMatTex;
  // Both go into the library that is not current, so an unlink through g_MatLib would look in the
  // wrong list.
  second->Append(a);
  second->Append(b);
  CMatTex* mine = new CMatTex;
  first.Append(mine);
  // a heads the second list, so its removal must move that list's head to b and clear b's back
  // link; the first list, holding mine, must not change.
  delete a;
  EXPECT_EQ(second->m_FirstMaterial, b);
  EXPECT_EQ(b->m_Previous, nullptr);
  EXPECT_EQ(first.m_FirstMaterial, mine);
  // Deleting a library that is not the current one must leave g_MatLib alone.
  delete second;
  EXPECT_EQ(g_MatLib, &first);
  EXPECT_EQ(first.m_FirstMaterial, mine);
}

TEST_F(CMaterialsTest, ASecondMaterialOfTheSameNameIsReportedAndNotAdded) {
  S3dsModelDesc model;
  // Names are compared without regard to case, so the second material is a duplicate. The first
  // one stays, with its own texture a.bmp.
  model.m_Materials = {Material("Water", "a.bmp"), Material("WATER", "b.bmp")};
  Read(model);
  EXPECT_EQ(m_Log, "\tInfo: le matériau 'WATER' existe déjà\n");
  ASSERT_NE(g_MatLib->m_FirstMaterial, nullptr);
  EXPECT_STREQ(g_MatLib->m_FirstMaterial->m_TextureFile, "a.bmp");
  EXPECT_EQ(g_MatLib->m_FirstMaterial->m_Next, nullptr);
  EXPECT_EQ(g_MatLib->m_NumMaterials, 1);
}

// Frames are looked for by replacing the texture's extension with .001, .002 and so on, up to the
// first number with no file. A frame's name comes from the material (Water.001), its file from the
// texture (water.001).
TEST_F(CMaterialsTest, FramesBesideTheTextureFollowTheirMaterial) {
  WriteFile("Skin/water.001", "1");
  WriteFile("Skin/water.002", "2");
  WriteFile("Skin/water.004", "not reached: .003 is missing");
  S3dsModelDesc model;
  model.m_Materials = {Material("Water", "water.bmp"), Material("Rock")};
  Free();
  m_Library = new CMatLib;
  // The folder has to be set before InitFromMemory, because the search for frames takes place
  // during that call and the files lie in Skin.
  std::strcpy(m_Library->m_TextureFolder, "Skin\\");
  testing::internal::CaptureStdout();
  m_Tree = new C3dsObj;
  const Bytes3ds bytes = Write3dsModel(model);
  m_Tree->InitFromMemory(bytes.data(), bytes.size(), "x.3DS");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\tWater => NbAnim: 2\n");
  CMatTex* water = g_MatLib->m_FirstMaterial;
  EXPECT_EQ(water->m_NumFrames, 2);
  EXPECT_STREQ(water->m_Next->m_Name, "Water.001");
  EXPECT_STREQ(water->m_Next->m_TextureFile, "water.001");
  EXPECT_STREQ(water->m_Next->m_Next->m_Name, "Water.002");
  // Frames are linked directly behind their material, ahead of the next one read: Water,
  // Water.001, Water.002, Rock, which makes 4.
  EXPECT_STREQ(water->m_Next->m_Next->m_Next->m_Name, "Rock");
  EXPECT_EQ(g_MatLib->m_NumMaterials, 4);
}

TEST_F(CMaterialsTest, FramesStopAt999) {
  char name[32];
  for (int k = 1; k <= 1000; ++k) {
    // %03d pads to three digits but does not cut, so k = 1000 writes fire.1000. The frames
    // therefore end at the limit and not at a missing file.
    std::snprintf(name, sizeof name, "fire.%03d", k);
    WriteFile(name, "x");
  }
  S3dsModelDesc model;
  model.m_Materials = {Material("Fire", "fire.tga")};
  Read(model);
  EXPECT_EQ(g_MatLib->m_FirstMaterial->m_NumFrames, 999);
  // The 999 frames and Fire itself.
  EXPECT_EQ(g_MatLib->m_NumMaterials, 1000);
}

// Each map's file name belongs to its own chunk, in either order; the
// opacity map sets its flag.
TEST_F(CMaterialsTest, MapFileNamesBelongToTheirOwnMapChunk) {
  // The cases with a single map show that a name does not spill into the other field: a mask alone
  // leaves the texture file empty, and a texture alone leaves the opacity flag at 0.
  struct SCase {
    const char* m_Texture;
    const char* m_Mask;
    bool m_MaskFirst;
  } const cases[] = {{"t.bmp", "m.bmp", false}, {"t.bmp", "m.bmp", true}, {"", "m.bmp", true}, {"t.bmp", "", false}};
  for (const SCase& c : cases) {
    S3dsModelDesc model;
    model.m_Materials = {Material("Glass", c.m_Texture)};
    model.m_Materials[0].m_Mask = c.m_Mask;
    model.m_Materials[0].m_MaskFirst = c.m_MaskFirst;
    model.m_Materials[0].m_TwoSided = true;
    // Each read has to begin with an empty library: all cases use the name Glass, and a duplicate
    // would be refused, leaving the previous case's material to be checked.
    Read(model);
    const CMatTex* m = g_MatLib->m_FirstMaterial;
    EXPECT_STREQ(m->m_TextureFile, c.m_Texture) << c.m_MaskFirst;
    EXPECT_STREQ(m->m_MaskFile, c.m_Mask) << c.m_MaskFirst;
    EXPECT_EQ(m->m_OpacityMap, c.m_Mask[0] != 0);
    EXPECT_EQ(m->m_TwoSided, 1);
  }
}

// Percentages: 0x0030 holds a u16, 0x0031 a float, rounded.
TEST_F(CMaterialsTest, PercentagesOfEitherFormAreRead) {
  // Rounding is to the nearest whole number, 40.6 to 41 and 39.4 to 39. Negative values and NaN
  // become 0, and 1e9 stops at 65535, the largest WORD; nothing caps the result at 100.
  struct SCase {
    WORD m_Id;
    float m_Float;
    WORD m_Int;
    WORD m_Expected;
  } const cases[] = {
      {CHUNK_PERCENT_I, 0, 40, 40},      {CHUNK_PERCENT_F, 40.0f, 0, 40},
      {CHUNK_PERCENT_F, 40.6f, 0, 41},   {CHUNK_PERCENT_F, 39.4f, 0, 39},
      {CHUNK_PERCENT_F, -5.0f, 0, 0},    {CHUNK_PERCENT_F, std::numeric_limits<float>::quiet_NaN(), 0, 0},
      {CHUNK_PERCENT_F, 1e9f, 0, 65535},
  };
  for (const SCase& c : cases) {
    C3dsWriter w;
    w.Begin(CHUNK_MAIN);
    w.Begin(CHUNK_EDITOR);
    w.Begin(CHUNK_MATERIAL);
    w.Begin(CHUNK_MAT_NAME);
    w.String("Glass");
    w.End();
    // The percentage is a chunk nested inside the transparency or self-illumination chunk, so each
    // pass opens two chunks and must close two before the next begins.
    for (WORD which : {CHUNK_MAT_TRANSPARENCY, CHUNK_MAT_SELF_ILLUM}) {
      w.Begin(which);
      w.Begin(c.m_Id);
      if (c.m_Id == CHUNK_PERCENT_F) w.Float(c.m_Float);
      else w.U16(c.m_Int);
      w.End();
      w.End();
    }
    w.End();
    w.End();
    w.End();
    Read(w.Data());
    EXPECT_EQ(g_MatLib->m_FirstMaterial->m_Transparency, c.m_Expected) << c.m_Float;
    EXPECT_EQ(g_MatLib->m_FirstMaterial->m_SelfIllumination, c.m_Expected) << c.m_Float;
  }
}

TEST_F(CMaterialsTest, TheMappingSizeIsTheSpanOfTheBoundsInTexels) {
  // The upper bound has 0.95 added before it is truncated, so a partly covered last texel counts
  // while a whole bound gains nothing: 64 x 1.5 gives trunc(96.95) = 96 and 64 x 1 gives
  // trunc(64.95) = 64. With bounds 1 and 0 the difference is 0 - 64, which is raised to 0.
  struct SCase {
    int m_Size;
    float m_Min, m_Max;
    int m_Expected;
  } const cases[] = {
      {256, 0.1f, 0.6f, 129},                       // trunc(154.55) - trunc(25.6)
      {64, 0.0f, 1.5f, 96},                         // past the image: the packer finds it tiled
      {64, 0.0f, 1.0f, 64},   {64, 1.0f, 0.0f, 0},  // never widened: not negative
      {32, 0.0f, 1e30f, 512},                       // kept in range: 16 images
      {0, 0.0f, 1.0f, 0},
  };
  for (const SCase& c : cases) {
    CMatTex m;
    m.m_BitmapWidth = c.m_Size;
    m.m_BitmapHeight = c.m_Size;
    // Both axes get the same bounds and size, so one expected value serves width and height.
    m.m_UMin = m.m_VMin = c.m_Min;
    m.m_UMax = m.m_VMax = c.m_Max;
    ComputeMappingSize(&m);
    EXPECT_EQ(m.m_MappingWidth, c.m_Expected) << c.m_Size << " " << c.m_Max;
    EXPECT_EQ(m.m_MappingHeight, c.m_Expected) << c.m_Size << " " << c.m_Max;
  }
}

// The images of marked materials on a real device: palettised, true colour
// and 16-bit images, masks, and what is not loaded.
class CMaterialTexturesTest : public CTexturePagesFixture {
 protected:
  void TearDown() override {
    // The library goes before the base class cleans up, because its materials hold surfaces that
    // must be released while the device still exists.
    delete m_Library;
    m_Library = nullptr;
    CTexturePagesFixture::TearDown();
  }
  // Appends a material to m_Library, which must exist by then. The bounds 0 to 0.5 give a mapping
  // of half the image; a test that needs other bounds changes them before LoadAll.
  CMatTex* Add(const char* name, const char* texture, int used = 1) {
    CMatTex* m = new CMatTex;
    std::strcpy(m->m_Name, name);
    std::strcpy(m->m_TextureFile, texture);
    m->m_Used = used;
    m->m_UseCount = 1;
    m->m_UMin = m->m_VMin = 0.0f;
    m->m_UMax = m->m_VMax = 0.5f;
    m_Library->Append(m);
    return m;
  }
  void LoadAll() {
    testing::internal::CaptureStdout();
    LoadMaterialTextures(m_Library);
    m_Log = testing::internal::GetCapturedStdout();
  }
  CMatLib* m_Library = nullptr;
};

// Makes a BMP of one colour. In the 8-bit form every pixel is index 1 and entry 0 is black, so a
// lookup that ignores the index gives the wrong colour.
std::string Bmp(int bits, int width, int height, std::uint32_t argb) {
  ImageFiles::SBmpSpec layout;
  layout.m_Width = width;
  layout.m_Height = height;
  layout.m_Bits = bits;
  if (bits == 8) {
    layout.m_Palette = {0xFF000000u, argb};
    layout.m_Indices.assign(static_cast<size_t>(width * height), 1);
  } else {
    layout.m_Argb.assign(static_cast<size_t>(width * height), argb);
  }
  return ImageFiles::MakeBmp(layout);
}

TEST_F(CMaterialTexturesTest, MarkedMaterialsTakeTheirImagesAndMappingSizes) {
  Start();
  WriteFile("Skin/pal.bmp", Bmp(8, 8, 4, 0xFF102030u));
  WriteFile("Skin/rgb.bmp", Bmp(24, 16, 8, 0xFF405060u));
  m_Library = new CMatLib;
  std::strcpy(m_Library->m_TextureFolder, "Skin\\");
  CMatTex* pal = Add("Pal", "pal.bmp");
  CMatTex* rgb = Add("Rgb", "rgb.bmp");
  // Its file exists, so an empty surface can only mean that the unused material was passed over.
  CMatTex* idle = Add("Idle", "rgb.bmp", 0);
  CMatTex* faceless = Add("Faceless", "rgb.bmp");
  // Inverted bounds are those of a material no face has widened. It is marked as used, yet its
  // image must not be loaded and its mapping size must be 0.
  faceless->m_UMin = faceless->m_VMin = 1.0f;
  faceless->m_UMax = faceless->m_VMax = 0.0f;
  CMatTex* missing = Add("Missing", "none.bmp");
  LoadAll();
  EXPECT_NE(m_Log.find("\tFile 'pal.bmp' loaded; Dx: 8; Dy: 4\n"), std::string::npos) << m_Log;
  EXPECT_NE(m_Log.find("\tFile 'rgb.bmp' loaded; Dx: 16; Dy: 8\n"), std::string::npos) << m_Log;
  EXPECT_NE(m_Log.find("Warning: impossible de charger 'Skin\\none.bmp'\n"), std::string::npos) << m_Log;

  EXPECT_EQ(pal->m_PixelSize, 1);
  ASSERT_NE(pal->m_Palette, nullptr);
  // The pixel is followed through the palette, so the check holds even if the loader renumbers the
  // entries.
  EXPECT_EQ(pal->m_Palette[pal->m_Pixels[0]].m_Red, 0x10);
  EXPECT_EQ(pal->m_Palette[pal->m_Pixels[0]].m_Blue, 0x30);
  EXPECT_EQ(pal->m_MappingWidth, 4 + 0);  // trunc(8 x 0.5 + 0.95) - 0
  EXPECT_EQ(pal->m_MappingHeight, 2);

  ASSERT_NE(rgb->m_Pixels, nullptr);
  // Either 3 or 4 bytes a pixel is accepted; blue is byte 0 and red byte 2 in both layouts.
  EXPECT_GE(rgb->m_PixelSize, 3);
  EXPECT_EQ(rgb->m_BitmapWidth, 16);
  EXPECT_EQ(rgb->m_Pixels[0], 0x60);  // blue first
  EXPECT_EQ(rgb->m_Pixels[2], 0x40);
  EXPECT_NE(rgb->m_Surface, nullptr);

  EXPECT_EQ(idle->m_Surface, nullptr);
  EXPECT_EQ(faceless->m_Surface, nullptr);
  EXPECT_EQ(faceless->m_MappingWidth, 0);
  EXPECT_EQ(missing->m_Surface, nullptr);
  // The library gives every surface back.
  delete m_Library;
  // TearDown deletes m_Library again, which is harmless only once the pointer is null.
  m_Library = nullptr;
}

// No file loads as a 2-byte image here; a surface made so stands in.
TEST_F(CMaterialTexturesTest, TwoByteImagesAreTakenAs24BitTexels) {
  Start();
  m_Library = new CMatLib;
  // The two 16-bit formats are widened to 3 bytes a pixel, while a 32-bit image keeps its 4.
  struct SCase {
    D3DFORMAT m_Format;
    int m_PixelSize;
  } const cases[] = {{D3DFMT_R5G6B5, 3}, {D3DFMT_X1R5G5B5, 3}, {D3DFMT_X8R8G8B8, 4}};
  for (const SCase& c : cases) {
    // Eight texels of 3 bytes, blue first: blue 0, green 0x10, red 0xFF.
    const BYTE red[4 * 2 * 3] = {0, 0x10, 0xFF, 0, 0x10, 0xFF, 0, 0x10, 0xFF, 0, 0x10, 0xFF,
                                 0, 0x10, 0xFF, 0, 0x10, 0xFF, 0, 0x10, 0xFF, 0, 0x10, 0xFF};
    CKelBitmapX8 bitmap;
    ASSERT_TRUE(
        SUCCEEDED(bitmap.CreateFromMemory(g_Display, red, BITMAP_SURFACE, 4, 2, nullptr, D3DFMT_R8G8B8, c.m_Format)));
    CMatTex* m = Add("Hi", "hi.bmp");
    CMatTex::TakeTexInfos(&bitmap, m);
    ASSERT_NE(m->m_Pixels, nullptr) << c.m_Format;
    EXPECT_EQ(m->m_PixelSize, c.m_PixelSize) << c.m_Format;
    EXPECT_EQ(m->m_BitmapWidth, 4);
    // The last of the 8 texels, at 7 x 3 = 21 or 7 x 4 = 28 bytes. Rows must follow each other
    // without padding, or this would read another texel.
    const BYTE* last = m->m_Pixels + (4 * 2 - 1) * c.m_PixelSize;
    EXPECT_EQ(last[2], 0xFF) << c.m_Format;
    EXPECT_EQ(last[0], 0x00) << c.m_Format;
    // Green passes through 5 or 6 bits in the 16-bit formats. A 5-bit step is about 8, so 4 allows
    // half a step; 0 and 0xFF are the ends of the range and come back exactly.
    EXPECT_NEAR(last[1], 0x10, 4) << c.m_Format;
    // The bitmap gives up its surface when the image is taken, so its destructor has none left to
    // release.
    EXPECT_EQ(bitmap.m_Surface, nullptr);
    // Taken once: a second image leaves the first.
    CKelBitmapX8 other;
    ASSERT_TRUE(SUCCEEDED(
        other.CreateFromMemory(g_Display, red, BITMAP_SURFACE, 2, 2, nullptr, D3DFMT_R8G8B8, D3DFMT_X8R8G8B8)));
    // This image is 2 wide, so the width of 4 proves it was refused; a refused bitmap keeps its
    // surface.
    CMatTex::TakeTexInfos(&other, m);
    EXPECT_EQ(m->m_BitmapWidth, 4);
    EXPECT_NE(other.m_Surface, nullptr);
  }
}

TEST_F(CMaterialTexturesTest, OtherPixelSizesAreNotTextured) {
  Start();
  m_Library = new CMatLib;
  const BYTE texels[4 * 3] = {};
  CKelBitmapX8 bitmap;
  ASSERT_TRUE(SUCCEEDED(
      bitmap.CreateFromMemory(g_Display, texels, BITMAP_SURFACE, 2, 2, nullptr, D3DFMT_R8G8B8, D3DFMT_X8R8G8B8)));
  // The surface is an ordinary 32-bit one; just the size that TakeTexInfos reads is changed.
  bitmap.m_BytesPerPixel = 8;
  CMatTex* m = Add("Wide", "wide.dds");
  testing::internal::CaptureStdout();
  CMatTex::TakeTexInfos(&bitmap, m);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Warning: CMatTex::TakeTexInfos -> 8 bytes a pixel in 'wide.dds'; not textured\n");
  EXPECT_EQ(m->m_Surface, nullptr);
  EXPECT_EQ(m->m_Pixels, nullptr);
  // Refusal leaves the material without an image and the surface with the bitmap.
  EXPECT_NE(bitmap.m_Surface, nullptr);
}

TEST_F(CMaterialTexturesTest, AMaskIsLoadedAndReportedOnly) {
  Start();
  WriteFile("t.bmp", Bmp(24, 4, 4, 0xFF405060u));
  WriteFile("m.bmp", Bmp(24, 4, 4, 0xFFFFFFFFu));
  m_Library = new CMatLib;
  CMatTex* withMask = Add("Glass", "t.bmp");
  std::strcpy(withMask->m_MaskFile, "m.bmp");
  CMatTex* badMask = Add("Frost", "t.bmp");
  std::strcpy(badMask->m_MaskFile, "gone.bmp");
  LoadAll();
  EXPECT_NE(m_Log.find("\tLoad mask File m.bmp\n"), std::string::npos) << m_Log;
  EXPECT_NE(m_Log.find("\tInfo: impossible de charger le masque 'gone.bmp'\n"), std::string::npos) << m_Log;
  // Both texture files exist, so the image reported as absent is the mask gone.bmp.
  EXPECT_NE(m_Log.find("Error: CMatTex::TakeTexInfos -> pas d'image Bmp disponible...\n"), std::string::npos);
  // The texture's pixels stay the texture's.
  ASSERT_NE(withMask->m_Pixels, nullptr);
  // The mask is all 0xFF, so blue 0x60 shows that it did not replace the texture.
  EXPECT_EQ(withMask->m_Pixels[0], 0x60);
  // A mask that cannot be loaded does not cost the material its texture.
  EXPECT_NE(badMask->m_Surface, nullptr);
}

}  // namespace
