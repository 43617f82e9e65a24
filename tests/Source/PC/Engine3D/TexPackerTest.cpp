// The texture-page packer on materials made by hand: the packing order, the
// corner locations, the limits of the page tables, the page sizes and the
// fill with its palette merging.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Materials.h"
#include "TexPacker.h"

namespace {

class CTexPackerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_Library.reset(new CMatLib);
    m_Library->m_MaxPageWidth = m_Library->m_MaxPageHeight = 256;
    m_Library->m_LowColorPixelSize = 1;
    m_Library->m_HiColorPixelSize = 3;
  }
  void TearDown() override { m_Library.reset(); }

  // A used true-colour material whose image is its mapping size, every texel of one colour.
  CMatTex* TrueColour(const char* name, int w, int h, BYTE shade = 0x40) {
    CMatTex* m = Add(name, w, h, 3);
    std::memset(m->m_Pixels, shade, static_cast<size_t>(w) * h * 3);
    return m;
  }
  // A used palettised material of entries colours, texel i of index i % entries.
  CMatTex* Palettised(const char* name, int w, int h, const std::vector<BitmapPalette>& entries, int opacity = 0) {
    CMatTex* m = Add(name, w, h, 1);
    m->m_Palette = new BitmapPalette[CKelBitmapX8::PALETTE_SIZE]();
    for (size_t i = 0; i < entries.size(); ++i) m->m_Palette[i] = entries[i];
    m->m_PaletteCount = static_cast<int>(entries.size());
    for (int t = 0; t < w * h; ++t) m->m_Pixels[t] = static_cast<BYTE>(t % entries.size());
    m->m_OpacityMap = opacity;
    return m;
  }
  CMatTex* Add(const char* name, int w, int h, int pixelSize) {
    CMatTex* m = new CMatTex;
    std::strncpy(m->m_Name, name, MAT_NAME_SIZE - 1);
    std::strncpy(m->m_TextureFile, (std::string(name) + ".tga").c_str(), MAT_NAME_SIZE - 1);
    m->m_BitmapWidth = m->m_MappingWidth = w;
    m->m_BitmapHeight = m->m_MappingHeight = h;
    m->m_UMin = m->m_VMin = 0.0f;
    m->m_UMax = m->m_VMax = 1.0f;
    m->m_PixelSize = pixelSize;
    m->m_OwnedPixels = new BYTE[static_cast<size_t>(w) * h * pixelSize]();
    m->m_Pixels = m->m_OwnedPixels;
    m->m_UseCount = 1;
    m->m_Used = 1;
    m_Library->Append(m);
    return m;
  }
  int Fit(std::vector<CMatTex*> materials, int size, int flags = 0) {
    return FitTextureInPage(m_Library.get(), materials.data(), static_cast<int>(materials.size()), size, size, size,
                            size, flags);
  }
  // Standard output while f runs.
  template <typename F>
  static std::string Output(F f) {
    testing::internal::CaptureStdout();
    f();
    return testing::internal::GetCapturedStdout();
  }

  std::unique_ptr<CMatLib> m_Library;
};

TEST_F(CTexPackerTest, MaterialsArePlacedLargestFirstAndEqualKeysInListOrder) {
  CMatTex* wide = TrueColour("Wide", 100, 80);  // keys 80 and 75
  CMatTex* tall = TrueColour("Tall", 80, 100);  // keys 100 and 60: first
  CMatTex* a = TrueColour("A", 32, 32);
  CMatTex* b = TrueColour("B", 32, 32);
  RangeTexture(m_Library.get(), 256, 256, 256, 256, 0);
  EXPECT_EQ(tall->m_PageX, 0);
  EXPECT_EQ(tall->m_PageY, 0);
  EXPECT_EQ(wide->m_PageX, 0);  // below the first before beside it
  EXPECT_EQ(wide->m_PageY, 100);
  // Equal keys: A before B wherever they land.
  EXPECT_LT(2 * a->m_PageX + a->m_PageY, 2 * b->m_PageX + b->m_PageY);
}

TEST_F(CTexPackerTest, AFreshPageTriesBelowAnImageBeforeBesideIt) {
  CMatTex* m = TrueColour("First", 64, 64);
  ASSERT_EQ(Fit({m}, 256), 1);
  TPage* page = m_Library->m_Pages[0];
  ASSERT_EQ(page->m_NumLocations, 2);
  EXPECT_EQ(page->m_Locations[0].m_X, 0);
  EXPECT_EQ(page->m_Locations[0].m_Y, 64);
  EXPECT_EQ(page->m_Locations[1].m_X, 64);
  EXPECT_EQ(page->m_Locations[1].m_Y, 0);
}

TEST_F(CTexPackerTest, TwoSquaresStackAndThePageHalvesToThem) {
  CMatTex* first = TrueColour("First", 128, 128);
  CMatTex* second = TrueColour("Second", 128, 128);
  ASSERT_EQ(RangeTexture(m_Library.get(), 256, 256, 256, 256, 0), 1);
  TPage* page = m_Library->m_Pages[0];
  EXPECT_EQ(first->m_PageY, 0);
  EXPECT_EQ(second->m_PageX, 0);
  EXPECT_EQ(second->m_PageY, 128);
  EXPECT_EQ(page->m_ExtentX, 128);
  EXPECT_EQ(page->m_ExtentY, 256);
  EXPECT_EQ(page->m_Width, 128.0f);
  EXPECT_EQ(page->m_Height, 256.0f);
  EXPECT_EQ(page->m_Waste, 0.0f);
}

TEST_F(CTexPackerTest, ATooBigImageIsReportedAndTakesTheWholePage) {
  CMatTex* m = TrueColour("Banner", 300, 64);
  const std::string log = Output([&] { Fit({m}, 256); });
  EXPECT_EQ(log,
            "Warning: Texture 'Banner' (Banner.tga) too big to fit in HiColor TPage !!! Bmp: 300x64; Coord "
            "mapping: 300x64\n");
  EXPECT_EQ(m->m_MappingWidth, 256);
  EXPECT_EQ(m->m_MappingHeight, 256);
}

TEST_F(CTexPackerTest, AMappingWiderThanItsImageIsTiledAndStartSizesArePowersOfTwo) {
  CMatTex* tiled = TrueColour("Tiled", 64, 16);
  tiled->m_MappingWidth = 96;  // faces from u 0 to 1.5
  CMatTex* other = TrueColour("Other", 100, 20);
  EXPECT_EQ(PackTexturePages(m_Library.get()), 1);
  EXPECT_EQ(tiled->m_XTiled, 1);
  EXPECT_EQ(tiled->m_MappingWidth, 64);
  EXPECT_EQ(tiled->m_YTiled, 0);
  // The largest width 100 starts at 128, and the page shrinks to what it holds.
  EXPECT_EQ(m_Library->m_Pages[0]->m_Width, 128.0f);
  EXPECT_EQ(other->m_Page, m_Library->m_Pages[0]);
}

// 64 pages can be made; the material that would need a 65th stays unplaced.
TEST_F(CTexPackerTest, The65thPageIsRefusedAndItsMaterialStaysUnplaced) {
  std::vector<CMatTex*> materials;
  for (int i = 0; i < MAX_PAGE + 2; ++i) materials.push_back(TrueColour(("M" + std::to_string(i)).c_str(), 16, 16));
  const std::string log = Output([&] { EXPECT_EQ(Fit(materials, 16), 1); });
  EXPECT_EQ(log, "Error: d\xe9passement de MAX_PAGE\nError: d\xe9passement de MAX_PAGE\n");
  EXPECT_EQ(m_Library->m_NumPages, MAX_PAGE);
  EXPECT_EQ(materials[MAX_PAGE - 1]->m_Page, m_Library->m_Pages[MAX_PAGE - 1]);
  EXPECT_EQ(materials[MAX_PAGE - 1]->m_PageNumber, MAX_PAGE - 1);
  for (int i = MAX_PAGE; i < MAX_PAGE + 2; ++i) EXPECT_EQ(materials[i]->m_Page, nullptr) << i;
}

// A page whose location table is full takes no more images: the next goes to a new page.
TEST_F(CTexPackerTest, AFullLocationTableSendsTheMaterialToTheNextPage) {
  std::vector<CMatTex*> materials;
  for (int i = 0; i < MAX_LOCATION; ++i) materials.push_back(TrueColour(("T" + std::to_string(i)).c_str(), 1, 1));
  const std::string log = Output([&] { EXPECT_EQ(Fit(materials, 64), 1); });
  EXPECT_EQ(log, "Error: d\xe9passement de MAX_LOCATION\n");
  ASSERT_EQ(m_Library->m_NumPages, 2);
  EXPECT_EQ(m_Library->m_Pages[0]->m_NumPlacements, MAX_LOCATION - 1);
  EXPECT_EQ(m_Library->m_Pages[0]->m_NumLocations, MAX_LOCATION);
  EXPECT_EQ(materials.back()->m_Page, m_Library->m_Pages[1]);
}

TEST_F(CTexPackerTest, AMaterialNoFaceUsesIsDroppedWithAWarningButFramesStay) {
  CMatTex* used = TrueColour("Used", 16, 16);
  used->m_NumFrames = 1;
  CMatTex* frame = TrueColour("Used.001", 16, 16);
  frame->m_UseCount = 0;  // faces name only the base material
  frame->m_Used = 0;
  CMatTex* unused = TrueColour("Unused", 16, 16);
  unused->m_UseCount = 0;
  unused->m_Used = 0;
  const std::string log = Output([&] { RangeTexture(m_Library.get(), 64, 64, 64, 64, 0); });
  EXPECT_EQ(log, "Warning: Texture 'Unused' (Unused.tga) not used\n");
  EXPECT_EQ(m_Library->m_FirstMaterial, used);
  EXPECT_EQ(used->m_Next, frame);
  EXPECT_EQ(frame->m_Next, nullptr);
}

// The LowColor fill: black becomes (0, 0, 8) unless it is an opacity map's
// index 0, colours merge by their top 5 bits, and past 255 stored colours
// the rest take their nearest entries.
TEST_F(CTexPackerTest, LowColorPagesMergePalettesAndCountEveryNewColour) {
  std::vector<BitmapPalette> first, second;
  first.push_back({0, 0, 0, 0});  // black, no opacity map
  for (int i = 1; i < 150; ++i) first.push_back({static_cast<BYTE>(i * 8 % 256), static_cast<BYTE>(i / 32 * 8), 0, 0});
  second.push_back({0x20, 0x20, 0x20, 0});  // index 0 of an opacity map
  for (int i = 1; i < 151; ++i)
    second.push_back({0, static_cast<BYTE>(i * 8 % 256), static_cast<BYTE>(64 + i / 32 * 8), 0});
  CMatTex* a = Palettised("A", 16, 16, first);
  CMatTex* b = Palettised("B", 16, 16, second, 1);
  ASSERT_EQ(Fit({a, b}, 64), 1);
  ASSERT_EQ(m_Library->m_NumPages, 1);
  TPage* page = m_Library->m_Pages[0];
  ASSERT_EQ(page->m_PixelSize, 1);
  std::string log;
  TPage** pages = nullptr;
  log = Output([&] { pages = FillTexturePages(m_Library.get()); });
  ASSERT_EQ(pages, m_Library->m_Pages);
  // 150 colours of A (black as (0, 0, 8)) and 150 of B after the page's entry 0: 301 counted, 255 stored.
  EXPECT_EQ(page->m_ColoursUsed, 301);
  EXPECT_EQ(log, "Warning: 301 colors used for TPage 0\n");
  const BitmapPalette& black = page->m_Palette[page->m_Pixels[0]];
  EXPECT_EQ(black.m_Red, 0);
  EXPECT_EQ(black.m_Green, 0);
  EXPECT_EQ(black.m_Blue, 8);
  const int bx = b->m_PageX, by = b->m_PageY, width = static_cast<int>(page->m_Width);
  EXPECT_EQ(page->m_Pixels[by * width + bx], 0);  // B's texel 0 is index 0
  EXPECT_EQ(page->m_Palette[0].m_Blue, 0);
}

TEST_F(CTexPackerTest, HiColorFillCopiesTheMappedAreaAndRepeatsTheImage) {
  CMatTex* m = TrueColour("Ramp", 4, 2);
  for (int t = 0; t < 8; ++t) m->m_Pixels[3 * t] = static_cast<BYTE>(t);
  m->m_UMin = 0.5f;  // from column 2
  m->m_MappingWidth = 6;
  m->m_MappingHeight = 3;
  ASSERT_EQ(Fit({m}, 8), 1);
  TPage* page = m_Library->m_Pages[0];
  FillTexturePages(m_Library.get());
  const int width = static_cast<int>(page->m_Width);
  std::vector<int> firstBytes;
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 6; ++i) firstBytes.push_back(page->m_Pixels[3 * (j * width + i)]);
  EXPECT_EQ(firstBytes, (std::vector<int>{2, 3, 0, 1, 2, 3, 6, 7, 4, 5, 6, 7, 2, 3, 0, 1, 2, 3}));
}

// A model of palettised and true-colour textures packs them all as HiColor,
// into one page.
TEST_F(CTexPackerTest, BothColourClassesShareOneHiColorPage) {
  CMatTex* low = Palettised("Low", 32, 32, {{10, 20, 30, 0}, {200, 100, 50, 0}});
  CMatTex* high = TrueColour("High", 32, 32);
  EXPECT_EQ(PackTexturePages(m_Library.get()), 1);
  EXPECT_EQ(low->m_Page, high->m_Page);
  EXPECT_EQ(m_Library->m_Pages[0]->m_PixelSize, 3);
  FillTexturePages(m_Library.get());
  TPage* page = m_Library->m_Pages[0];
  const BYTE* texel = page->m_Pixels + 3 * (low->m_PageY * static_cast<int>(page->m_Width) + low->m_PageX + 1);
  EXPECT_EQ(texel[0], 50);  // entry 1 as blue, green, red
  EXPECT_EQ(texel[1], 100);
  EXPECT_EQ(texel[2], 200);
}

// A last page wasting more than 0.54 is packed again at a smaller size: here
// only the third attempt (the smaller side halved) holds both images.
TEST_F(CTexPackerTest, AWastefulLastPageIsPackedAgainSmaller) {
  CMatTex* wide = TrueColour("Wide", 130, 10);
  CMatTex* small = TrueColour("Small", 10, 10);
  ASSERT_EQ(RangeTexture(m_Library.get(), 256, 256, 256, 256, 0), 1);
  TPage* page = m_Library->m_Pages[0];
  // Packed first at 256 x 32 (waste 0.83): a quarter and half the width are too narrow.
  EXPECT_EQ(page->m_Width, 256.0f);
  EXPECT_EQ(page->m_Height, 16.0f);
  EXPECT_NEAR(page->m_Waste, 1.0f - 1400.0f / 4096.0f, 1e-6f);
  EXPECT_EQ(wide->m_Page, page);
  EXPECT_EQ(small->m_Page, page);
  EXPECT_EQ(small->m_PageX, 130);
  EXPECT_EQ(small->m_PageY, 0);
}

}  // namespace
