// The texture-page packer: the used part of every marked material's image
// (its mapping size) goes into as few pages as it can. LowColor pages hold
// 8-bit indices into one merged 256-entry palette, HiColor pages the
// library's HiColor pixel size. Page sizes are powers of two; images are
// placed at the first free corner location that fits; wasteful last pages are
// shrunk and packed again; then every image is copied into its page.
//
// Tables are fixed: MAX_PAGE pages (Materials.h), MAX_LOCATION corner
// locations a page. A page whose location table is full takes no more
// images; a material that would need a page past MAX_PAGE stays unplaced.
#pragma once

#include <cstddef>

#include "ImageX8.h"
#include "Materials.h"

constexpr int MAX_LOCATION = 512;
constexpr int MAX_TEX = 512;  // placements a page; the location table fills first

// RangeTexture and FitTextureInPage flags.
enum : int { RANGE_ONLY_LAST_PAGE = 0x10, RANGE_RETAIN_HICOLOR = 0x20, RANGE_RETAIN_LOWCOLOR = 0x40 };

struct STexLocation {
  int m_X, m_Y;
};

struct STexPlacement {
  int m_X, m_Y, m_Width, m_Height;
  CMatTex* m_Material;
};

// The bitmap part's width and height are the page size; FillTexturePages
// gives it its pixels (and a palette for a LowColor page).
struct TPage : public CKelBitmapX8 {
  TPage();

  int m_NumLocations = 1;
  STexLocation m_Locations[MAX_LOCATION] = {};  // the first is (0, 0)
  int m_NumPlacements = 0;
  STexPlacement m_Placements[MAX_TEX] = {};  // in placing order
  int m_ColoursUsed = 0;
  int m_PixelSize = -1;  // -1 until the first image: 1 LowColor, else the HiColor pixel size
  int m_ExtentX = 0, m_ExtentY = 0;
  int m_UsedArea = 0;
  float m_Waste = 0.0f;
  size_t m_PixelBytes = 0;  // of the pixels FillTexturePages gave, kept for its next fill
};

// True when the material goes into LowColor pages: palettised, with 8-bit pages.
bool IsLowColorMaterial(const CMatLib* library, const CMatTex* material);

// Chooses the page sizes and packs every marked material with an image; the
// number of pages.
int PackTexturePages(CMatLib* library);
// One packing pass at the given class sizes (Wl x Hl LowColor, Wh x Hh
// HiColor); RANGE_RETAIN_* pages stay, the others are packed anew. The
// number of pages.
int RangeTexture(CMatLib* library, int lowWidth, int lowHeight, int hiWidth, int hiHeight, int flags);
// Places materials in list order; 0 when RANGE_ONLY_LAST_PAGE is set and one
// did not fit in the last page, else 1.
int FitTextureInPage(CMatLib* library, CMatTex** materials, int count, int lowWidth, int lowHeight, int hiWidth,
                     int hiHeight, int flags);
// Distinct colours (at 5 bits a channel) of the palettes placed in the page;
// also stored as its m_ColoursUsed.
int CountPageColours(TPage* page);
// Copies every placed image into its page; the library's page table
// (MAX_PAGE entries).
TPage** FillTexturePages(CMatLib* library);
