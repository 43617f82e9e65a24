// The texture pages on a real windowed device: loads found and shared by name,
// the fallbacks to page 0, masks, palettes, the mirror target's size, the
// formats chosen for a device's texture formats, and bad files going on.
#include <gtest/gtest.h>

#include <d3d8.h>
#include <d3d8testhooks.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Dispx8.h"
#include "ImageFiles.h"
#include "KelIni.h"
#include "KelPrint.h"
#include "KelSystem.h"
#include "Mot3dInit.h"
#include "Shader.h"
#include "TestDir.h"
#include "TexturePagesFixture.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// A 24-bit TGA whose pixel (x, y) has green x * 16 + y and red 0x40.
std::string GreenRamp(int width, int height) {
  ImageFiles::STgaSpec layout;
  layout.m_Width = width;
  layout.m_Height = height;
  layout.m_Bits = 24;
  // Pixels go in row by row. The green value fits its byte while both sides are at most 16: (15,
  // 15) gives 255, but x = 16 would give 256, and the shift by 8 would carry that into red.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) layout.m_Argb.push_back(0xFF400000u | static_cast<std::uint32_t>(x * 16 + y) << 8);
  return ImageFiles::MakeTga(layout);
}

// Sets just the size and the pixels, leaving the rest of the spec at its defaults. The test that
// uses it compares colour with the alpha masked off.
std::string Bmp24(int width, int height, std::uint32_t argb) {
  ImageFiles::SBmpSpec layout;
  layout.m_Width = width;
  layout.m_Height = height;
  layout.m_Argb.assign(static_cast<size_t>(width * height), argb);
  return ImageFiles::MakeBmp(layout);
}

// Adds nothing to the fixture but the suite's name. Each test calls Start itself, because ini
// text, device hooks and a changed White.Tga must be in place before the device, the formats and
// page 0 are made.
class CTexturePagesTest : public CTexturePagesFixture {};

TEST_F(CTexturePagesTest, PageZeroIsWhiteWithOneReference) {
  Start();
  EXPECT_STREQ(Page(0).m_Name, "#White");
  EXPECT_EQ(Page(0).m_RefCount, 1);
  ASSERT_NE(Page(0).m_Bitmap.m_Texture, nullptr);
  EXPECT_EQ(Texel(&Page(0), 7, 7), 0xFFFFFFFFu);
  // The scale is 256 divided by the side: 256 / 8 = 32 for the 8x8 white image. The free pages
  // checked below hold 1 instead, with an empty name and palette slot -1.
  EXPECT_FLOAT_EQ(Page(0).m_ScaleU, 32.0f);
  for (int i = 1; i < MAX_TEXTURE_PAGES; ++i) {
    ASSERT_EQ(Page(i).m_Name[0], '\0');
    ASSERT_EQ(Page(i).m_PaletteSlot, -1);
    ASSERT_EQ(Page(i).m_ScaleV, 1.0f);
  }
  EXPECT_EQ(g_NumTexturePages, MAX_TEXTURE_PAGES);
  EXPECT_EQ(g_NumPalettes, MAX_PALETTES);
}

TEST_F(CTexturePagesTest, ATextureLoadedTwiceIsOnePageCountedTwice) {
  Start();
  WriteFile("Textures/Sub/Rock.Tga", Tga32(16, 8, 0x80112233u));
  STexPage* first = Load("Sub/Rock");
  // The path is g_TexturesPath plus the name with its slashes turned round and the extension that
  // was found. The page keeps the name without the path and the extension, and later lookups
  // compare against that form.
  EXPECT_EQ(m_Log, "\tBitmap(16*8*32)->Tex: Textures\\Sub\\Rock.Tga (Format: RgbA)\n");
  ASSERT_NE(first, &Page(0));
  EXPECT_EQ(Slot(first), 1);
  EXPECT_STREQ(first->m_Name, "Sub\\Rock");
  EXPECT_EQ(first->m_RefCount, 1);
  // Load passes -1 for the mips, which takes g_MipLevels, set to 3 at the end of Start. The
  // texture then has 3 + 1 levels: 16x8, 8x4, 4x2 and 2x1.
  EXPECT_EQ(first->m_MipLevels, 3);
  EXPECT_FLOAT_EQ(first->m_ScaleU, 16.0f);
  EXPECT_FLOAT_EQ(first->m_ScaleV, 32.0f);
  EXPECT_EQ(first->m_Bitmap.m_Texture->GetLevelCount(), 4u);  // the mips below level 0
  EXPECT_EQ(Texel(first, 3, 3), 0x80112233u);

  // By either separator and with the extension, the same page.
  EXPECT_EQ(Load("Sub\\Rock.Tga"), first);
  // An empty log shows that the second load was answered from the table: loading the file would
  // have printed the Bitmap line again.
  EXPECT_EQ(m_Log, "");
  EXPECT_EQ(first->m_RefCount, 2);
  // Names match whatever their case. A different mip count does not make a second page: the caller
  // shares the one with 3 mips, gets a reference and a warning is printed.
  EXPECT_EQ(Load("sub/ROCK", 0, 1), first);
  EXPECT_EQ(m_Log, "Warning: Texture 'Sub\\Rock' loaded with 3 mipmap(s) is now wanted with 1 mipmap(s)\n");
  EXPECT_EQ(first->m_RefCount, 3);

  // Three loads need three releases, and the last one frees the texture and clears the name. The
  // pointer can still be read afterwards because it points into the g_TexturePages table, not at
  // an object of its own.
  ReleaseTexturePage(first);
  ReleaseTexturePage(first);
  EXPECT_EQ(first->m_RefCount, 1);
  ReleaseTexturePage(first);
  EXPECT_EQ(first->m_RefCount, 0);
  EXPECT_EQ(first->m_Name[0], '\0');
  EXPECT_EQ(first->m_Bitmap.m_Texture, nullptr);
  EXPECT_EQ(PlatD3DLiveObjects(), m_LivePages);
}

TEST_F(CTexturePagesTest, AMissingTextureGivesPageZeroCounted) {
  Start();
  // A failed load hands out page 0 and counts it, so callers can release whatever Load returned
  // without checking for failure. The count goes 1, 2, 3 over the two failures here.
  STexPage* page = Load("Rock");
  EXPECT_EQ(page, &Page(0));
  EXPECT_EQ(m_Log, "Warning: can't find file 'Rock', with all kind of known extensions\n");
  EXPECT_EQ(Page(0).m_RefCount, 2);
  // A damaged file is not found either, and what is left is page 0.
  WriteFile("Textures/Rock.Tga", "not an image at all");
  EXPECT_EQ(Load("Rock"), &Page(0));
  EXPECT_NE(m_Log.find("Warning: can't find file 'Rock', with all kind of known extensions\n"), std::string::npos);
  EXPECT_EQ(Page(0).m_RefCount, 3);
  ReleaseTexturePage(&Page(0));
  ReleaseTexturePage(&Page(0));
  // Three releases on a count of 3 would reach 0, yet the count stops at 1. Surplus releases
  // therefore cannot free the page that every failed load falls back to.
  ReleaseTexturePage(&Page(0));  // the start-up's reference stays
  EXPECT_EQ(Page(0).m_RefCount, 1);
  EXPECT_STREQ(Page(0).m_Name, "#White");
}

TEST_F(CTexturePagesTest, ATooSmallJpegIsPassedOverForTheNextExtension) {
  Start();
  ImageFiles::SJpegSpec small;
  small.m_Width = small.m_Height = 4;
  // 16 is 4 x 4 pixels, a side below the minimum of 8 that the warning names. The BMP beside it
  // has the same base name, so the search has somewhere to go after the JPEG is refused.
  small.m_Argb.assign(16, 0xFF0000FFu);
  WriteFile("Textures/Rock.Jpg", ImageFiles::MakeJpeg(small));
  WriteFile("Textures/Rock.Bmp", Bmp24(8, 8, 0xFF00FF00u));
  STexPage* page = Load("Rock");
  EXPECT_EQ(m_Log,
            "Warning: .Jpg file 'Textures\\Rock.Jpg' is too small; it's 4x4; at least, it should be 8x8\n"
            "\tBitmap(8*8*32)->Tex: Textures\\Rock.Bmp (Format: Rgb)\n");
  ASSERT_NE(page, &Page(0));
  EXPECT_EQ(Texel(page, 0, 0) & 0xFFFFFF, 0x00FF00u);
  // With no other file the JPEG leaves only page 0; as named, then in the list.
  WriteFile("Textures/Tiny.Jpg", ImageFiles::MakeJpeg(small));
  EXPECT_EQ(Load("Tiny.Jpg"), &Page(0));
  const std::string tooSmall =
      "Warning: .Jpg file 'Textures\\Tiny.Jpg' is too small; it's 4x4; at least, it should be 8x8\n";
  EXPECT_EQ(m_Log, tooSmall + tooSmall + "Warning: can't find file 'Tiny.Jpg', with all kind of known extensions\n");
}

TEST_F(CTexturePagesTest, AMaskGivesAlphaOverTheCommonArea) {
  struct SCase {
    int m_MaskSide;
    const char* m_Warning;
  } cases[] = {
      {16, "Warning: sizes of texture and mask don't match (8x8 vs 16x16)\n"},
      {4, "Warning: sizes of texture and mask don't match (8x8 vs 4x4)\n"},
      {8, ""},
  };
  // Each case needs its own Start and Stop. With the page still in the table, the next Load would
  // find Rock by name and not read the new mask. TearDown calls Stop once more after the last
  // case, so Stop must cope with a display already deleted.
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.m_MaskSide);
    Start();
    WriteFile("Textures/Rock.Tga", Tga32(8, 8, 0xFF102030u));
    WriteFile("Textures/Rock_mask.Tga", GreenRamp(c.m_MaskSide, c.m_MaskSide));
    STexPage* page = Load("Rock.Tga");
    ASSERT_NE(page, &Page(0)) << m_Log;
    // A masked load also prints the NumTex line, the one AllocTexturePage prints for the bitmaps
    // handed to it in the palette test. The unmasked load of Sub/Rock prints just the Bitmap line.
    // NumPal is -1 because no palette slot is taken.
    EXPECT_EQ(m_Log, std::string(c.m_Warning) + "\tBitmap(8*8*32)->Tex: Textures\\Rock.Tga (Format: RgbA)\n" +
                         "\tNumTex: 1; NumPal: -1; Dx: 8; Dy; 8; Name: Rock\n");
    EXPECT_EQ(Desc(page).Format, D3DFMT_A8R8G8B8);
    EXPECT_EQ(page->m_Bitmap.m_Texture->GetLevelCount(), 4u);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        const bool common = x < c.m_MaskSide && y < c.m_MaskSide;
        // The mask's green becomes the alpha, pixel for pixel and unscaled: (3, 2) gives 3 * 16 +
        // 2 = 0x32, so the texel is 0x32102030. As x and y weigh differently, a transposed or
        // flipped mask would fail. With the 4x4 mask, (5, 0) lies outside and stays 0xFF.
        const DWORD alpha = common ? static_cast<DWORD>(x * 16 + y) : 0xFF;
        EXPECT_EQ(Texel(page, x, y), alpha << 24 | 0x102030u) << x << "," << y;
      }
    Stop();
  }
}

TEST_F(CTexturePagesTest, ADamagedMaskIsLoggedAndTheTextureLoadsWithout) {
  Start();
  // The alpha 0x7F is neither 0 nor 0xFF, so the texel check below shows that the texture's own
  // alpha survives when its mask cannot be read.
  WriteFile("Textures/Rock.Tga", Tga32(4, 4, 0x7F102030u));
  WriteFile("Textures/Rock_mask.Tga", "damaged");
  STexPage* page = Load("Rock");
  ASSERT_NE(page, &Page(0));
  EXPECT_NE(m_Log.find("Warning: 'Textures\\Rock_mask.Tga' is an unsupported image format !\n"), std::string::npos)
      << m_Log;
  EXPECT_EQ(Texel(page, 1, 1), 0x7F102030u);
}

TEST_F(CTexturePagesTest, TheMirrorTargetIsRoundedToAPowerOfTwoOfTheScaledSize) {
  struct SCase {
    int m_MirrorWidth;
    UINT m_Width;
  } cases[] = {{300, 256}, {320, 512}, {0, 1}, {5000, 2048}};  // 5000: the device's largest side first
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.m_MirrorWidth);
    PlatD3DTestHooks().m_MaxTextureSize = 2048;
    Start(800, 600, 1, "[SpecialFx]\nMirrorWidth = " + std::to_string(c.m_MirrorWidth) + "\n");
    // The flags are set after Start and in every case because Stop clears them. They must come
    // through unchanged below: a mirror target that cannot be made would have cleared FX_MIRRORS.
    g_SpecialFxFlags = FX_MIRRORS | FX_MIRROR_TEXTURE;
    const int slot = FindTexture("#Mirror", 0, nullptr);
    ASSERT_EQ(slot, 1);
    ASSERT_EQ(g_MirrorPage, &Page(1));
    EXPECT_STREQ(Page(1).m_Name, "#Mirror");
    EXPECT_EQ(Desc(g_MirrorPage).Width, c.m_Width);
    EXPECT_EQ(Desc(g_MirrorPage).Height, 256u);  // 256 x 1.25 = 320, not above 384
    EXPECT_EQ(Desc(g_MirrorPage).Usage, static_cast<DWORD>(D3DUSAGE_RENDERTARGET));
    EXPECT_EQ(g_SpecialFxFlags, FX_MIRRORS | FX_MIRROR_TEXTURE);
    // The target given back was the screen's.
    IDirect3DSurface8* target = nullptr;
    m_Display->m_Device->GetRenderTarget(&target);
    D3DSURFACE_DESC desc{};
    target->GetDesc(&desc);
    // GetRenderTarget adds a reference to the surface. It has to be given back here, or the
    // surface would outlive this check.
    target->Release();
    EXPECT_EQ(desc.Width, 800u);
    // A reset keeps the page and gives it new device objects; the lookup finds it.
    ReleaseMirrorTarget(0);
    EXPECT_EQ(Page(1).m_Bitmap.m_Texture, nullptr);
    EXPECT_EQ(CreateMirrorTarget(), D3D_OK);
    EXPECT_EQ(g_MirrorPage, &Page(1));
    EXPECT_NE(Page(1).m_Bitmap.m_Texture, nullptr);
    EXPECT_EQ(FindTexture("#MIRROR", 0, nullptr), 1);
    ReleaseMirrorTarget(1);
    EXPECT_EQ(g_MirrorPage, nullptr);
    EXPECT_EQ(Page(1).m_Name[0], '\0');
    EXPECT_EQ(PlatD3DLiveObjects(), m_LivePages);
    Stop();
  }
}

TEST_F(CTexturePagesTest, AMirrorTargetThatCannotBeMadeTurnsMirrorsOff) {
  Start(800, 600);
  // FX_WATER and FX_MIRROR_TEXTURE are set as well to show that the failure clears FX_MIRRORS and
  // leaves the other flags alone.
  g_SpecialFxFlags = FX_MIRRORS | FX_MIRROR_TEXTURE | FX_WATER;
  // A depth format no depth surface can be made in.
  const D3DFORMAT depth = m_Display->m_Params.AutoDepthStencilFormat;
  m_Display->m_Params.AutoDepthStencilFormat = D3DFMT_A8R8G8B8;
  CaptureStdout();
  EXPECT_EQ(FindTexture("#Mirror", 0, nullptr), 0);
  const std::string log = GetCapturedStdout();
  m_Display->m_Params.AutoDepthStencilFormat = depth;
  // rfind with position 0 tests that the log starts with this text. The error code that follows
  // the bracket is left open.
  EXPECT_EQ(log.rfind("Error: Can't create Mirror DepthBuffer (", 0), 0u) << log;
  EXPECT_EQ(g_SpecialFxFlags, FX_MIRROR_TEXTURE | FX_WATER);
  EXPECT_EQ(g_MirrorPage, nullptr);
  EXPECT_EQ(g_MirrorTexture, nullptr);
  EXPECT_EQ(Page(1).m_Name[0], '\0');
  // The live object count must be back where Start left it, so a failure part of the way through
  // may not leave a surface or texture behind.
  EXPECT_EQ(PlatD3DLiveObjects(), m_LivePages);
}

TEST_F(CTexturePagesTest, WaterPagesThatCannotStartTurnTheWaterEffectOff) {
  Start();
  g_SpecialFxFlags = FX_WATER | FX_WATER_EFFECT;
  // FindTexture answers 0 both for effect pages that cannot be started and for plain names it does
  // not know, so 0 means nothing was found rather than a match with page 0. The failure clears
  // FX_WATER_EFFECT but keeps FX_WATER.
  EXPECT_EQ(FindTexture("#WaterFxBump", TEXPAGE_BUMP, nullptr), 0);
  EXPECT_EQ(g_SpecialFxFlags, FX_WATER);
  EXPECT_EQ(FindTexture("#waterfxnormal", TEXPAGE_NORMAL, nullptr), 0);
  EXPECT_EQ(FindTexture("Anything", 0, nullptr), 0);
}

// A hand-made 8-bit image with its own palette, as a reader leaves it.
void MakeIndexed(CKelBitmapX8* bitmap, BYTE shade) {
  bitmap->m_Width = bitmap->m_Height = 8;
  // One byte for each of the 8 x 8 pixels, all of them index 1, so the single palette entry set
  // below colours the whole image. The bitmap owns both arrays, and AllocTexturePage leaves both
  // pointers null once it has used them.
  bitmap->m_Pixels = new BYTE[64];
  std::memset(bitmap->m_Pixels, 1, 64);
  bitmap->m_Palette = new BitmapPalette[CKelBitmapX8::PALETTE_SIZE]();
  bitmap->m_Palette[1] = {shade, 0, 0, 255};
  bitmap->m_PaletteCount = CKelBitmapX8::PALETTE_SIZE;
  bitmap->m_BytesPerPixel = 1;
  bitmap->m_Format = D3DFMT_P8;
}

TEST_F(CTexturePagesTest, WhenEveryPaletteIsTakenPagesShareTheFirstAndNeverFreeIt) {
  Start();
  g_EngineFlags |= ENGINE_PAL8_TEXTURES;
  std::string log;
  // Page i takes palette slot i - 1, so page 256 gets slot 255, the last one. The extra round
  // makes page 257, which finds no free slot and shares slot 0.
  for (int i = 1; i <= MAX_PALETTES + 1; ++i) {
    CKelBitmapX8 bitmap;
    MakeIndexed(&bitmap, static_cast<BYTE>(i));
    CaptureStdout();
    // The empty name makes the page name itself after its slot, as Tex007 for slot 7, and the -1
    // for mips takes g_MipLevels.
    ASSERT_EQ(AllocTexturePage(-1, &bitmap, "", -1), i);
    log += GetCapturedStdout();
    EXPECT_EQ(bitmap.m_Pixels, nullptr);
    EXPECT_EQ(bitmap.m_Palette, nullptr);
  }
  EXPECT_NE(log.find("\tNumTex: 7; NumPal: 6; Dx: 8; Dy; 8; Name: Tex007\n"), std::string::npos);
  EXPECT_STREQ(Page(7).m_Name, "Tex007");
  EXPECT_EQ(Page(7).m_MipLevels, 3);
  EXPECT_EQ(Desc(&Page(7)).Format, D3DFMT_P8);
  EXPECT_EQ(Page(256).m_PaletteSlot, 255);
  EXPECT_EQ(Page(257).m_PaletteSlot, 0);  // shared
  PALETTEENTRY entries[256] = {};
  m_Display->m_Device->GetPaletteEntries(0, entries);
  EXPECT_EQ(entries[1].peRed, 1);  // the first page's palette, not the sharer's

  // The sharer goes first: page 257 uses slot 0 without owning it, so freeing it must leave the
  // slot marked used for page 1. Freeing page 1, the owner, releases the slot.
  FreeTexturePage(&Page(257));
  EXPECT_EQ(g_Palettes[0].m_Used, 1u);
  FreeTexturePage(&Page(1));
  EXPECT_EQ(g_Palettes[0].m_Used, 0u);
  FreeTexturePage(&Page(7));
  EXPECT_EQ(g_Palettes[6].m_Used, 0u);
  // Without 8-bit textures no palette slot is taken.
  g_EngineFlags &= ~ENGINE_PAL8_TEXTURES;
  CKelBitmapX8 bitmap;
  MakeIndexed(&bitmap, 9);
  CaptureStdout();
  // Slots 1, 7 and 257 are free by now and the lowest is taken. With the flag off the indexed
  // image becomes a true-colour texture, so it needs no palette slot.
  EXPECT_EQ(AllocTexturePage(-1, &bitmap, "Plain", -1), 1);
  GetCapturedStdout();
  EXPECT_EQ(Page(1).m_PaletteSlot, -1);
  EXPECT_EQ(Desc(&Page(1)).Format, D3DFMT_X8R8G8B8);
}

TEST_F(CTexturePagesTest, AFullTableOrATakenSlotFallsBackToPageZero) {
  Start();
  WriteFile("Textures/Rock.Tga", Tga32(4, 4, 0xFF102030u));
  // Fills slots 1 to MAX_TEXTURE_PAGES - 2 by hand with a name and a count, without textures. That
  // leaves exactly one free slot for the real load that follows.
  for (int i = 1; i < MAX_TEXTURE_PAGES - 1; ++i) {
    std::strcpy(Page(i).m_Name, "Taken");
    Page(i).m_RefCount = 1;
  }
  // The last free slot is used, then none is left.
  STexPage* last = Load("Rock");
  EXPECT_EQ(Slot(last), MAX_TEXTURE_PAGES - 1);
  // The directory is part of the name, so this is not the Rock already loaded. No such file
  // exists, and the failure raises page 0's count to 2; the Stone load below makes it 3.
  EXPECT_EQ(Load("Other/Rock"), &Page(0));
  EXPECT_EQ(m_Log, "Warning: can't find file 'Other\\Rock', with all kind of known extensions\n");
  WriteFile("Textures/Stone.Tga", Tga32(4, 4, 0xFF102030u));
  const int live = PlatD3DLiveObjects();
  EXPECT_EQ(Load("Stone"), &Page(0));
  EXPECT_NE(m_Log.find("Warning: can't create texture surface; all texture slots used (NbTex = 512) !\n"),
            std::string::npos)
      << m_Log;
  EXPECT_EQ(Page(0).m_RefCount, 3);
  EXPECT_EQ(PlatD3DLiveObjects(), live);  // the texture loaded for nothing is gone

  CKelBitmapX8 bitmap;
  MakeIndexed(&bitmap, 1);
  CaptureStdout();
  // Here the caller asks for a fixed slot. A slot in use is refused instead of being replaced, and
  // so is slot 0, which page 0 holds.
  EXPECT_EQ(AllocTexturePage(5, &bitmap, "Five", -1), 0);
  EXPECT_EQ(AllocTexturePage(0, &bitmap, "Zero", -1), 0);
  EXPECT_EQ(GetCapturedStdout(),
            "Warning: can't load TPage to slot 5; it isn't available !\n"
            "Warning: can't load TPage to slot 0; it isn't available !\n");
  EXPECT_STREQ(Page(5).m_Name, "Taken");
  EXPECT_STREQ(Page(0).m_Name, "#White");
}

TEST_F(CTexturePagesTest, AFailedPageFreesItsSlotAndLeavesPageZeroAlone) {
  Start();
  CKelBitmapX8 bitmap;
  bitmap.m_Width = bitmap.m_Height = 4;
  bitmap.m_Pixels = new BYTE[64]();
  bitmap.m_Format = D3DFMT_X8R8G8B8;
  // The hook is changed after Start, so page 0 and the chosen formats already exist and just the
  // texture made next fails.
  PlatD3DTestHooks().m_TextureFormats[0] = D3DFMT_P8;  // nothing true colour can be made now
  PlatD3DTestHooks().m_NumTextureFormats = 1;
  CaptureStdout();
  EXPECT_EQ(AllocTexturePage(-1, &bitmap, "Grey", -1), 0);
  const std::string log = GetCapturedStdout();
  EXPECT_NE(log.find("Warning: BitmapX8, can't create texture (4x4)"), std::string::npos) << log;
  EXPECT_EQ(Page(1).m_Name[0], '\0');
  EXPECT_EQ(Page(1).m_RefCount, 0);
  // AllocTexturePage returns 0 on failure without counting page 0, unlike LoadTexture. A caller
  // that gets 0 here holds no reference to give back. The bitmap's pixels are used up even so.
  EXPECT_EQ(Page(0).m_RefCount, 1);
  EXPECT_EQ(bitmap.m_Pixels, nullptr);
}

TEST_F(CTexturePagesTest, PagesWithAPaletteCopyAreFoundOnlyWithThatPalette) {
  Start();
  WriteFile("Textures/Rock.Tga", Tga32(4, 4, 0xFF102030u));
  STexPage* page = Load("Rock");
  ASSERT_EQ(Slot(page), 1);
  BitmapPalette mine[CKelBitmapX8::PALETTE_SIZE] = {}, other[CKelBitmapX8::PALETTE_SIZE] = {};
  // The two palettes differ by one in a single byte of entry 200, so the lookup has to compare the
  // whole table to tell them apart.
  mine[200] = {1, 2, 3, 255};
  other[200] = {1, 2, 4, 255};
  std::memcpy(page->m_PaletteCopy, mine, sizeof mine);
  page->m_HasPaletteCopy = 1;
  struct SCase {
    const BitmapPalette* m_Palette;
    int m_Found;
  } cases[] = {{nullptr, 0}, {mine, 1}, {other, 0}};
  for (const SCase& c : cases) EXPECT_EQ(FindTexture("Rock", 0, c.m_Palette), c.m_Found);
  // Without a palette copy the rule turns round: the page is found when no palette is given and
  // missed when one is. The extension in the request is ignored, although the file loaded was a
  // TGA.
  page->m_HasPaletteCopy = 0;
  EXPECT_EQ(FindTexture("Rock.Jpg", 0, nullptr), 1);
  EXPECT_EQ(FindTexture("Rock", 0, mine), 0);
}

TEST_F(CTexturePagesTest, BumpAndNormalPagesKeepTheirFlagForTheNextLookup) {
  Start();
  WriteFile("Textures/Rock.Tga", Tga32(4, 4, 0x80102030u));
  STexPage* bump = Load("Rock", TEXPAGE_CONVERT | TEXPAGE_BUMP);
  ASSERT_EQ(Slot(bump), 1) << m_Log;
  // TEXPAGE_CONVERT is not kept in the page's flags, while TEXPAGE_BUMP is, since later lookups
  // select by it. The page also has a single level although g_MipLevels is 3.
  EXPECT_EQ(bump->m_Flags, static_cast<DWORD>(TEXPAGE_BUMP));
  EXPECT_EQ(Desc(bump).Format, g_BumpFormat);
  EXPECT_EQ(bump->m_Bitmap.m_Texture->GetLevelCount(), 1u);
  EXPECT_EQ(Load("Rock", TEXPAGE_CONVERT | TEXPAGE_BUMP), bump);
  EXPECT_EQ(bump->m_RefCount, 2);
  // A normal map is another page; a plain lookup takes the first of the name.
  STexPage* normal = Load("Rock", TEXPAGE_CONVERT | TEXPAGE_NORMAL);
  EXPECT_EQ(Slot(normal), 2);
  EXPECT_EQ(normal->m_Flags, static_cast<DWORD>(TEXPAGE_NORMAL));
  EXPECT_EQ(Desc(normal).Format, D3DFMT_X8R8G8B8);
  EXPECT_EQ(FindTexture("Rock", TEXPAGE_NORMAL, nullptr), 2);
  EXPECT_EQ(FindTexture("Rock", TEXPAGE_BUMP, nullptr), 1);
  EXPECT_EQ(FindTexture("Rock", 0, nullptr), 1);
}

TEST_F(CTexturePagesTest, FormatsAreChosenFromTheDeviceTextureFormats) {
  struct SCase {
    bool m_Worked;  // the device of R8G8B8 .. A4R4G4B4, else the software device's own list
    int m_Textures32;
    D3DFORMAT m_RgbX, m_RgbA, m_Pal8;
    // The two results differ in bit 0x02, which is set in the rows where an 8-bit palette format
    // is found and clear where m_Pal8 is D3DFMT_UNKNOWN.
    int m_Result;
  } cases[] = {
      {true, 0, D3DFMT_R5G6B5, D3DFMT_A4R4G4B4, D3DFMT_UNKNOWN, 0x7C},
      {true, 1, D3DFMT_R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_UNKNOWN, 0x7C},
      {false, 0, D3DFMT_R5G6B5, D3DFMT_A4R4G4B4, D3DFMT_P8, 0x7E},
      {false, 1, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_P8, 0x7E},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.m_Worked) + " " + std::to_string(c.m_Textures32));
    if (c.m_Worked) {
      const D3DFORMAT formats[] = {D3DFMT_R8G8B8,   D3DFMT_X8R8G8B8, D3DFMT_R5G6B5,  D3DFMT_X1R5G5B5,
                                   D3DFMT_A8R8G8B8, D3DFMT_A1R5G5B5, D3DFMT_A4R4G4B4};
      SPlatD3DTestHooks& hooks = PlatD3DTestHooks();
      hooks.m_NumTextureFormats = 0;
      // The count doubles as the write index, so it is zeroed first. The list must be complete
      // before Start, which chooses the formats.
      for (D3DFORMAT f : formats) hooks.m_TextureFormats[hooks.m_NumTextureFormats++] = f;
    }
    Start(640, 480, c.m_Textures32);
    EXPECT_EQ(m_Formats, c.m_Result);
    EXPECT_EQ(g_RgbXFormat.m_Format, static_cast<DWORD>(c.m_RgbX));
    EXPECT_EQ(g_RgbAFormat.m_Format, static_cast<DWORD>(c.m_RgbA));
    EXPECT_EQ(g_Pal8Format.m_Format, static_cast<DWORD>(c.m_Pal8));
    EXPECT_EQ(g_BumpFormat, D3DFMT_X8R8G8B8);
    Stop();
    // The list set for one case would otherwise still apply to the last two, which expect the
    // software device's own formats.
    PlatD3DResetTestHooks();
  }
}

TEST_F(CTexturePagesTest, TheFormatLinesNameEachCandidateAndTheChoices) {
  const D3DFORMAT formats[] = {D3DFMT_X8R8G8B8, D3DFMT_A4R4G4B4, D3DFMT_P8};
  SPlatD3DTestHooks& hooks = PlatD3DTestHooks();
  // This appends at the count left by the hook reset in SetUp, so the three formats fill the list
  // from wherever that reset puts it.
  for (D3DFORMAT f : formats) hooks.m_TextureFormats[hooks.m_NumTextureFormats++] = f;
  Start(640, 480, 1);
  EXPECT_NE(m_Log.find("\tTexture:  X8R8G8B8 32 bits RGB \n"
                       "\tTexture:  A4R4G4B4 16 bits ALPHA RGB \n"
                       "\tTexture:        P8 08 bits PAL \n"
                       "\t==> Pal8 Tex:        P8 08 bits PAL \n"
                       "\t==> RgbX Tex:  X8R8G8B8 32 bits RGB \n"
                       "\t==> RgbA Tex:  A4R4G4B4 16 bits ALPHA RGB \n"),
            std::string::npos)
      << m_Log;
  // Without an alpha format nothing is chosen and the line says so.
  Stop();
  PlatD3DResetTestHooks();
  PlatD3DTestHooks().m_TextureFormats[0] = D3DFMT_R5G6B5;
  PlatD3DTestHooks().m_NumTextureFormats = 1;
  Start(640, 480, 1);
  // With R5G6B5 as the one format offered, the RGB choice can be made but the alpha choice cannot.
  // Start still completes, and the bump format falls to R5G6B5 too.
  EXPECT_EQ(m_Formats, 0x28);
  EXPECT_NE(m_Log.find("\t==> RgbA Tex:   UNKNOWN -8 bits \n"), std::string::npos) << m_Log;
  EXPECT_EQ(g_BumpFormat, D3DFMT_R5G6B5);
}

// What one pixel of a quad drawn with page 0 and a grey diffuse becomes.
DWORD DrawnWithPageZero(CDispX8* display) {
  IDirect3DDevice8* device = display->m_Device;
  // The field order must match the vertex format set below: position with rhw, diffuse, then one
  // texture coordinate pair. With rhw given, positions are screen pixels, so the strip covers the
  // top left 64x64 pixels.
  struct SVertex {
    float x, y, z, rhw;
    DWORD diffuse;
    float u, v;
  } quad[4] = {{0, 0, 0.5f, 1, 0xFF808080u, 0, 0},
               {64, 0, 0.5f, 1, 0xFF808080u, 1, 0},
               {0, 64, 0.5f, 1, 0xFF808080u, 0, 1},
               {64, 64, 0.5f, 1, 0xFF808080u, 1, 1}};
  device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
  device->BeginScene();
  device->SetVertexShader(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
  device->SetRenderState(D3DRS_LIGHTING, FALSE);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->SetTexture(0, g_TexturePages[0].m_Bitmap.m_Texture);
  // The output is texture times diffuse. White leaves the grey as it is, 0x80 x 0xFF / 0xFF =
  // 0x80, while a black texture would give 0.
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  IDirect3DVertexBuffer8* buffer = nullptr;
  BYTE* to = nullptr;
  if (SUCCEEDED(device->CreateVertexBuffer(sizeof quad, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &buffer)) &&
      SUCCEEDED(buffer->Lock(0, sizeof quad, &to, 0))) {
    std::memcpy(to, quad, sizeof quad);
    buffer->Unlock();
    device->SetStreamSource(0, buffer, sizeof(SVertex));
    device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
    // The device holds a reference to the bound buffer, so it is unbound before the release below.
    // The texture is unbound later for the same reason, since Stop frees page 0.
    device->SetStreamSource(0, nullptr, 0);
  }
  if (buffer) buffer->Release();
  device->EndScene();
  device->SetTexture(0, nullptr);
  IDirect3DSurface8* back = nullptr;
  device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back);
  D3DLOCKED_RECT locked{};
  DWORD pixel = 0xDEADBEEF;
  if (back && SUCCEEDED(back->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
    // Reads (32, 32), the middle of the quad, at 4 bytes a pixel because Start asks for a 32-bit
    // display. If the lock fails, the preset value comes back as 0xADBEEF after masking and cannot
    // pass for the expected grey.
    std::memcpy(&pixel, static_cast<BYTE*>(locked.pBits) + 32 * locked.Pitch + 32 * 4, 4);
    back->UnlockRect();
  }
  if (back) back->Release();
  return pixel & 0xFFFFFF;
}

TEST_F(CTexturePagesTest, ADamagedOrMissingWhitePageIsLoggedAndStillDrawsWhite) {
  Start();
  // The result with a good White.Tga is kept as the reference. The cases below draw with a null
  // texture on page 0 and must give the same grey.
  const DWORD white = DrawnWithPageZero(m_Display);
  EXPECT_EQ(white, 0x808080u);
  Stop();
  struct SCase {
    const char* m_File;  // null: no White.Tga at all
    const char* m_Line;
  } cases[] = {
      {"garbage", "'Scripts\\White.Tga' is an unsupported image format !\n"},
      {nullptr, "Warning: Scripts\\White.Tga File not found !\n"},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.m_Line);
    if (c.m_File) WriteFile("Scripts/White.Tga", c.m_File);
    else std::remove("Scripts/White.Tga");
    Start();
    EXPECT_NE(m_Log.find(c.m_Line), std::string::npos) << m_Log;
    EXPECT_STREQ(Page(0).m_Name, "#White");
    EXPECT_EQ(Page(0).m_RefCount, 1);
    EXPECT_EQ(Page(0).m_Bitmap.m_Texture, nullptr);
    EXPECT_EQ(DrawnWithPageZero(m_Display), white);
    // Loads still fall back to it.
    EXPECT_EQ(Load("Rock"), &Page(0));
    EXPECT_EQ(Page(0).m_RefCount, 2);
    Stop();
  }
}

TEST_F(CTexturePagesTest, AResetFreesEveryPageAndReloadsPageZero) {
  Start(800, 600);
  WriteFile("Textures/Rock.Tga", Tga32(4, 4, 0xFF102030u));
  Load("Rock");
  Load("Rock");
  // Rock holds slot 1 with two references, so the mirror target gets slot 2. With page 0 also
  // counted twice by the missing load, the reset meets shared pages, a render target and a raised
  // count together.
  ASSERT_EQ(FindTexture("#Mirror", 0, nullptr), 2);
  Load("Missing");
  CaptureStdout();
  STexPage* white = ResetTexturePages();
  const std::string log = GetCapturedStdout();
  EXPECT_EQ(white, &Page(0));
  EXPECT_EQ(log.find("Warning"), std::string::npos) << log;
  EXPECT_EQ(g_MirrorPage, nullptr);
  EXPECT_EQ(g_MirrorTexture, nullptr);
  for (int i = 1; i < MAX_TEXTURE_PAGES; ++i) ASSERT_EQ(Page(i).m_RefCount, 0) << i;
  EXPECT_STREQ(Page(0).m_Name, "#White");
  EXPECT_EQ(Page(0).m_RefCount, 1);
  EXPECT_NE(Page(0).m_Bitmap.m_Texture, nullptr);
  // Page 0's texture has been replaced by a new one and all other pages are gone, so the live
  // count matches the one taken at the end of Start.
  EXPECT_EQ(PlatD3DLiveObjects(), m_LivePages);
}

TEST_F(CTexturePagesTest, TheShutDownReportsPagesStillHeld) {
  Start();
  WriteFile("Textures/Rock.Tga", Tga32(4, 4, 0xFF102030u));
  WriteFile("Textures/Stone.Tga", Tga32(4, 4, 0xFF102030u));
  Load("Rock");
  Load("Rock");
  Load("Stone");
  Load("Missing");  // page 0 is never reported
  CaptureStdout();
  DeleteTexturePages(1);
  // The number printed is the count less one: Rock was loaded twice and shows 1, Stone was loaded
  // once and shows 0. A page is thus reported even with a single reference left.
  EXPECT_EQ(GetCapturedStdout(),
            "Warning: texture page 1 still used 1 time(s) at shut-down (Rock)\n"
            "Warning: texture page 2 still used 0 time(s) at shut-down (Stone)\n");
  EXPECT_EQ(g_TexturePages, nullptr);
  EXPECT_EQ(g_Palettes, nullptr);
  EXPECT_EQ(g_NumTexturePages, 0);
  // The display is deleted here so that the live count can be compared with the one taken before
  // it was made. The pointer is set to null because Stop deletes m_Display again in TearDown.
  delete m_Display;
  m_Display = nullptr;
  EXPECT_EQ(PlatD3DLiveObjects(), m_LiveBefore);
  EXPECT_TRUE(CreateTexturePages());  // made anew after a shut-down
  // A second call while the tables exist returns false. The tables made by the call before are
  // freed by Stop in TearDown.
  EXPECT_FALSE(CreateTexturePages());
}

}  // namespace
