// Body of TexPacker.h.
//
// Materials are placed largest first (by max and then min of 3/4 of the
// mapping width and the mapping height), equal keys in list order. A page's
// corner locations are kept in ascending x + y / 2, values less than 1 apart
// counting as equal, so an image is tried below the previous one before it is
// tried to its right. The fill translates each image once (palette
// translation or pixel conversion) and then copies it by runs: a mapped area
// wider or taller than its image repeats it.
#include "TexPacker.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "KelPrint.h"

namespace {

constexpr int k_CellsPerChannel = 32;  // the colour count's 5 bits a channel
// Keeps the top 5 bits of a channel, so 0x47 becomes 0x40 and colours that differ only in the low
// 3 bits share one page palette entry.
constexpr BYTE k_ColourMask = 0xF8;
constexpr BYTE k_NotBlack = 8;           // what a black colour becomes, so that index 0 stays the only black
// Halving one side of a page needs at least 0.5 of its area free, and halving both needs 0.75, so
// the two thresholds lie a little above those bounds and skip attempts that could hardly succeed.
constexpr float k_WasteRepack = 0.54f;   // a last page wasting more is packed again
constexpr float k_WasteQuarter = 0.78f;  // ... and first tried at a quarter of its size
constexpr int k_FewColours = 192;        // LowColor pages below this may grow instead of splitting
constexpr int k_MaxPaletteEntries = CKelBitmapX8::PALETTE_SIZE;

// The 0.75 weights height over width: a 64 x 64 mapping has the keys 64 and 48, a 256 x 128 one
// 192 and 128. The product is cut to an integer before the comparison.
int SortKeyLarge(const CMatTex* m) { return std::max(static_cast<int>(0.75 * m->m_MappingWidth), m->m_MappingHeight); }
int SortKeySmall(const CMatTex* m) { return std::min(static_cast<int>(0.75 * m->m_MappingWidth), m->m_MappingHeight); }

// A strict order, larger keys first. Equal keys give false both ways, which lets the stable sort
// leave such materials in their list order and keeps the packing repeatable.
bool PackedBefore(const CMatTex* a, const CMatTex* b) {
  const int a1 = SortKeyLarge(a), b1 = SortKeyLarge(b);
  if (a1 != b1) return a1 > b1;
  return SortKeySmall(a) > SortKeySmall(b);
}

void SortForPacking(std::vector<CMatTex*>& materials) {
  std::stable_sort(materials.begin(), materials.end(), PackedBefore);
}

// Twice x + y / 2, so that the values stay integers.
int LocationValue(const STexLocation& l) { return 2 * l.m_X + l.m_Y; }

// "Less than 1 apart is equal" is no strict order, so the table is kept by
// insertion: an entry moves before another only when clearly below it.
void SortLocations(TPage* page) {
  // Insertion sort on the doubled values, where a gap of 2 stands for 1 in x + y / 2. An entry of
  // 128 moves ahead of one of 130 but stays behind one of 129.
  for (int i = 1; i < page->m_NumLocations; ++i) {
    const STexLocation moving = page->m_Locations[i];
    int j = i;
    while (j > 0 && LocationValue(page->m_Locations[j - 1]) - LocationValue(moving) >= 2) {
      page->m_Locations[j] = page->m_Locations[j - 1];
      --j;
    }
    page->m_Locations[j] = moving;
  }
}

bool HasImage(const CMatTex* m) { return m->m_Pixels != nullptr; }

// Gives 1 for zero and negative values, 128 for both 100 and 128. The bound at 1 << 30 ends the
// loop before the shift could overflow an int.
int PowerOfTwoAtLeast(int value) {
  int p = 1;
  while (p < value && p < (1 << 30)) p <<= 1;
  return p;
}

// A new page at the end of the table; null past MAX_PAGE.
TPage* AppendPage(CMatLib* library) {
  if (library->m_NumPages >= MAX_PAGE) {
    std::printf("Error: d\xe9passement de MAX_PAGE\n");
    return nullptr;
  }
  // The new page has neither class nor size yet; FitTextureInPage gives it both from the first
  // material that reaches it.
  TPage* page = new TPage;
  library->m_Pages[library->m_NumPages++] = page;
  return page;
}

bool Overlaps(const STexPlacement& p, int x, int y, int w, int h) {
  // The rectangles are half open, so images that share only an edge do not overlap and can be
  // packed without a gap.
  return x < p.m_X + p.m_Width && p.m_X < x + w && y < p.m_Y + p.m_Height && p.m_Y < y + h;
}

// Places the material at the first location of the page that fits.
bool PlaceInPage(TPage* page, int pageNumber, CMatTex* material, int w, int h) {
  // A placement adds one location and one placement entry, so both tables need a free slot before
  // anything is written. A page with either table full takes no more materials, whatever area is
  // left.
  if (page->m_NumLocations >= MAX_LOCATION || page->m_NumPlacements >= MAX_TEX) return false;
  const int pageWidth = static_cast<int>(page->m_Width), pageHeight = static_cast<int>(page->m_Height);
  for (int l = 0; l < page->m_NumLocations; ++l) {
    const int x = page->m_Locations[l].m_X, y = page->m_Locations[l].m_Y;
    if (x + w > pageWidth || y + h > pageHeight) continue;
    bool free = true;
    // The overlap test is needed although locations start as free corners: an image placed from
    // another corner may have grown over this one since.
    for (int p = 0; p < page->m_NumPlacements && free; ++p) free = !Overlaps(page->m_Placements[p], x, y, w, h);
    if (!free) continue;
    page->m_Placements[page->m_NumPlacements++] = {x, y, w, h, material};
    page->m_UsedArea += w * h;
    page->m_ExtentX = std::max(page->m_ExtentX, x + w);
    page->m_ExtentY = std::max(page->m_ExtentY, y + h);
    material->m_PageX = static_cast<short>(x);
    material->m_PageY = static_cast<short>(y);
    material->m_PageNumber = static_cast<BYTE>(pageNumber);
    material->m_Page = page;
    // The used corner is replaced by the one to the right of the image, and the one below it is
    // appended. After a 64 x 32 image at (0, 0) these are (64, 0) with the value 128 and (0, 32)
    // with the value 32, so the sort puts the lower one first.
    page->m_Locations[page->m_NumLocations++] = {x, y + h};
    page->m_Locations[l] = {x + w, y};
    if (page->m_NumLocations >= MAX_LOCATION) std::printf("Error: d\xe9passement de MAX_LOCATION\n");
    SortLocations(page);
    return true;
  }
  return false;
}

void SetWaste(TPage* page) {
  // The unused share of the page: 32768 texels used of 256 x 256 give 0.5. It depends on the
  // current page size, so it must be set again after the size changes. A page without area counts
  // as wasting nothing.
  const double area = static_cast<double>(page->m_Width) * page->m_Height;
  page->m_Waste = area > 0.0 ? static_cast<float>(1.0 - page->m_UsedArea / area) : 0.0f;
}

// The materials of the destroyed page no longer point to it.
void ForgetPage(CMatLib* library, TPage* page) {
  for (CMatTex* m = library->m_FirstMaterial; m; m = m->m_Next)
    if (m->m_Page == page) {
      m->m_Page = nullptr;
      m->m_PageNumber = 0;
    }
}

// Animation frames follow their material in the list and count its uses:
// faces name only the material.
int UseCount(const CMatLib* library, const CMatTex* material) {
  // The owner stands before its frames in the list, so the walk meets it first and returns its
  // count for a frame. A material that is neither an owner nor a frame in the list falls back to
  // its own count.
  for (const CMatTex* m = library->m_FirstMaterial; m; m = m->m_Next) {
    int frames = m->m_NumFrames;
    const CMatTex* frame = m->m_Next;
    for (; frames > 0 && frame; --frames, frame = frame->m_Next)
      if (frame == material) return m->m_UseCount;
    if (m == material) return m->m_UseCount;
  }
  return material->m_UseCount;
}

// A material about to be destroyed leaves no placement behind.
void DropPlacements(CMatLib* library, const CMatTex* material) {
  for (int p = 0; p < library->m_NumPages; ++p) {
    TPage* page = library->m_Pages[p];
    int kept = 0;
    // Closes the gaps in place and keeps the order of the rest. The used area and the locations
    // stay as they were, so the freed rectangle is not offered to later materials.
    for (int k = 0; k < page->m_NumPlacements; ++k)
      if (page->m_Placements[k].m_Material != material) page->m_Placements[kept++] = page->m_Placements[k];
    page->m_NumPlacements = kept;
  }
}

// FitTextureInPage overwrites the page, number and position of the materials it places, even when
// it fails later on. The old page's placements still hold the earlier values, from which they are
// written back here.
void RestorePlacements(TPage* page, int pageNumber) {
  for (int p = 0; p < page->m_NumPlacements; ++p) {
    const STexPlacement& placed = page->m_Placements[p];
    placed.m_Material->m_Page = page;
    placed.m_Material->m_PageNumber = static_cast<BYTE>(pageNumber);
    placed.m_Material->m_PageX = static_cast<short>(placed.m_X);
    placed.m_Material->m_PageY = static_cast<short>(placed.m_Y);
  }
}

// Packs the last page again at a smaller size while it wastes too much.
void RepackLastPage(CMatLib* library) {
  const int last = library->m_NumPages - 1;
  std::vector<CMatTex*> materials;
  // The list is taken from the placements before any attempt, since a successful one destroys the
  // page that holds them.
  for (int p = 0; p < library->m_Pages[last]->m_NumPlacements; ++p)
    materials.push_back(library->m_Pages[last]->m_Placements[p].m_Material);
  SortForPacking(materials);
  int widest = 0, tallest = 0;
  for (const CMatTex* m : materials) {
    widest = std::max(widest, m->m_MappingWidth);
    tallest = std::max(tallest, m->m_MappingHeight);
  }
  for (int attempt = 0; attempt < 3; ++attempt) {
    TPage* before = library->m_Pages[last];
    const int w = static_cast<int>(before->m_Width), h = static_cast<int>(before->m_Height);
    int tryW = w, tryH = h;
    float threshold = k_WasteRepack;
    if (attempt == 0) {
      threshold = k_WasteQuarter;
      tryW = w / 2;
      tryH = h / 2;
    } else if ((attempt == 1) == (w > h)) {
      tryW = w / 2;  // the larger side in attempt 2, the smaller in 3; the height when square
    } else {
      tryH = h / 2;
    }
    // Keeps a square page to halving its height, also in the last attempt, where the branches
    // above would pick the width. For instance, 512 x 256 may become 256 x 256 and then 256 x 128.
    if (w == h && attempt > 0) tryW = w, tryH = h / 2;
    // The checks against the widest and tallest mapping must come before the packing:
    // FitTextureInPage cuts a mapping that exceeds the page limits, and that cut would outlast a
    // failed attempt.
    if (before->m_Waste <= threshold || tryW < widest || tryH < tallest || tryW < 1 || tryH < 1) continue;
    TPage* fresh = new TPage;
    // The new page takes the old one's slot first, because FitTextureInPage works on the library's
    // table. The old page is kept until the outcome is known, so that a failure can put it back.
    library->m_Pages[last] = fresh;
    if (FitTextureInPage(library, materials.data(), static_cast<int>(materials.size()), tryW, tryH, tryW, tryH,
                         RANGE_ONLY_LAST_PAGE)) {
      DeleteTexturePage(before);
      SetWaste(fresh);
    } else {
      DeleteTexturePage(fresh);
      library->m_Pages[last] = before;
      RestorePlacements(before, last);
    }
  }
}

// A palettised image translated into a page's palette, kept until the next
// placing: a page filled again with the same palette translates nothing anew.
struct STranslatedImage {
  const CMatTex* m_Material = nullptr;
  const BYTE* m_Pixels = nullptr;
  int m_Width = 0, m_Height = 0;
  bool m_Occurs[CKelBitmapX8::PALETTE_SIZE] = {};
  BYTE m_Table[CKelBitmapX8::PALETTE_SIZE] = {};
  std::vector<BYTE> m_Image;
};
// FillTexturePages fills this list and the placing functions empty it. It may move its elements
// when it grows, so a reference into it holds only until the next image is added.
std::vector<STranslatedImage> g_TranslatedImages;

// Placing may destroy materials: what was kept of them goes.
void ForgetTranslatedImages() { std::vector<STranslatedImage>().swap(g_TranslatedImages); }

// An image is recognised by its material, pixel pointer and size, not by its contents. Code that
// changes texels in the same buffer must have the list emptied before the next fill.
STranslatedImage& TranslatedImageOf(const CMatTex* m) {
  for (STranslatedImage& kept : g_TranslatedImages)
    if (kept.m_Material == m && kept.m_Pixels == m->m_Pixels && kept.m_Width == m->m_BitmapWidth &&
        kept.m_Height == m->m_BitmapHeight)
      return kept;
  g_TranslatedImages.emplace_back();
  STranslatedImage& made = g_TranslatedImages.back();
  made.m_Material = m;
  made.m_Pixels = m->m_Pixels;
  made.m_Width = m->m_BitmapWidth;
  made.m_Height = m->m_BitmapHeight;
  const size_t texels = static_cast<size_t>(m->m_BitmapWidth) * m->m_BitmapHeight;
  // Four tables break the dependency between equal neighbours.
  std::vector<unsigned> counts(4 * k_MaxPaletteEntries, 0);
  size_t t = 0;
  for (; t + 4 <= texels; t += 4)
    for (int k = 0; k < 4; ++k) ++counts[k * k_MaxPaletteEntries + m->m_Pixels[t + k]];
  // The last one to three texels go into the first table. The sum of the four does not matter,
  // since an index occurs as soon as one of its counts is not zero.
  for (; t < texels; ++t) ++counts[m->m_Pixels[t]];
  for (int s = 0; s < k_MaxPaletteEntries; ++s)
    made.m_Occurs[s] = counts[s] || counts[k_MaxPaletteEntries + s] || counts[2 * k_MaxPaletteEntries + s] ||
                       counts[3 * k_MaxPaletteEntries + s];
  return made;
}

// Page palette index of every material index (the material's 256 entries).
void BuildTranslation(const CMatTex* material, const bool* occurs, TPage* page, BYTE table[k_MaxPaletteEntries]) {
  std::memset(table, 0, k_MaxPaletteEntries);
  BitmapPalette* entries = page->m_Palette;
  // Continues from the colours earlier materials put into this page, so images on one page share
  // equal entries and the order of the materials decides the indices.
  int counter = page->m_ColoursUsed;
  for (int s = 0; s < k_MaxPaletteEntries; ++s) {
    // Only indices that texels use take a palette entry, so unused colours of the material cost
    // the page nothing.
    if (!occurs[s]) continue;
    // Index 0 of an opacity map goes to page entry 0, which is kept for it. The search below
    // starts at 1, so no other colour can land there.
    if (s == 0 && material->m_OpacityMap) {
      table[s] = 0;
      continue;
    }
    const BitmapPalette& colour = material->m_Palette[s];
    BYTE q[3] = {static_cast<BYTE>(colour.m_Red & k_ColourMask), static_cast<BYTE>(colour.m_Green & k_ColourMask),
                 static_cast<BYTE>(colour.m_Blue & k_ColourMask)};
    // Applied after masking, so dark colours are caught as well: (3, 5, 7) is masked to black and
    // becomes (0, 0, 8).
    if (!q[0] && !q[1] && !q[2]) q[2] = k_NotBlack;
    int found = -1;
    const int stored = std::min(counter, k_MaxPaletteEntries);
    for (int e = 1; e < stored && found < 0; ++e)
      if ((entries[e].m_Red & k_ColourMask) == q[0] && (entries[e].m_Green & k_ColourMask) == q[1] &&
          (entries[e].m_Blue & k_ColourMask) == q[2])
        found = e;
    if (found < 0) {
      // The counter runs on past the end of the palette while nothing more is stored, which lets
      // the caller report how many entries were asked for. A colour that found no room is counted
      // again each time it is looked up.
      found = counter;
      if (counter < k_MaxPaletteEntries) entries[counter] = {q[0], q[1], q[2], 0};
      ++counter;
    }
    // With the palette full, the stored colour with the smallest sum of channel differences stands
    // in. For (248, 0, 0), an entry (248, 8, 0) at distance 8 beats (240, 0, 8) at distance 16; of
    // equal distances the lowest index wins.
    if (found >= k_MaxPaletteEntries) {
      int best = 1, bestDistance = -1;
      for (int e = 1; e < k_MaxPaletteEntries; ++e) {
        const int d = std::abs((entries[e].m_Red & k_ColourMask) - q[0]) +
                      std::abs((entries[e].m_Green & k_ColourMask) - q[1]) +
                      std::abs((entries[e].m_Blue & k_ColourMask) - q[2]);
        if (bestDistance < 0 || d < bestDistance) best = e, bestDistance = d;
      }
      found = best;
    }
    table[s] = static_cast<BYTE>(found);
  }
  page->m_ColoursUsed = counter;
}

// The image in a HiColor page's pixel format, texel for texel: a palettised
// one through its palette (black made (0, 0, 8) but for an opacity map's
// index 0), a true-colour one by its first three bytes.
std::vector<BYTE> ConvertImage(const CMatTex* material, const TPage* page) {
  const long long texels = static_cast<long long>(material->m_BitmapWidth) * material->m_BitmapHeight;
  const int out = page->m_PixelSize;
  // Zeroed because at most three bytes a texel are written below; in a four-byte format the last
  // byte stays 0.
  std::vector<BYTE> image(static_cast<size_t>(texels * out), 0);
  const BYTE* src = material->m_Pixels;
  const int copied = std::min(out, 3);
  if (material->m_PixelSize == 1) {
    BitmapPalette palette[k_MaxPaletteEntries] = {};
    // Works on a copy, so the black replacement below does not alter the material's own palette.
    if (material->m_Palette) std::memcpy(palette, material->m_Palette, sizeof palette);
    if (material->m_OpacityMap) palette[0].m_Red = palette[0].m_Green = palette[0].m_Blue = 0;
    const int count = std::min(material->m_PaletteCount, k_MaxPaletteEntries);
    for (int e = 1; e < count; ++e)
      if (palette[e].m_Red < k_NotBlack && palette[e].m_Green < k_NotBlack && palette[e].m_Blue < k_NotBlack)
        palette[e].m_Blue = k_NotBlack;
    for (long long t = 0; t < texels; ++t) {
      const BitmapPalette& c = palette[src[t]];
      // Blue comes first, the byte order in memory of Direct3D's R8G8B8 and X8R8G8B8 formats.
      const BYTE bytes[3] = {c.m_Blue, c.m_Green, c.m_Red};
      std::memcpy(&image[static_cast<size_t>(t * out)], bytes, static_cast<size_t>(copied));
    }
  } else {
    const int in = material->m_PixelSize;
    for (long long t = 0; t < texels; ++t)
      std::memcpy(&image[static_cast<size_t>(t * out)], src + t * in, static_cast<size_t>(std::min(copied, in)));
  }
  return image;
}

// Copies the mapped area of one image (rows of bytesPerTexel x bitmap width)
// into the page by runs, repeating the image where the area passes its edge.
void CopyArea(const BYTE* image, const CMatTex* material, TPage* page) {
  const int bw = material->m_BitmapWidth, bh = material->m_BitmapHeight;
  const int ps = page->m_PixelSize;
  const int pageWidth = static_cast<int>(page->m_Width), pageHeight = static_cast<int>(page->m_Height);
  const int x0 = material->m_PageX, y0 = material->m_PageY;
  if (x0 < 0 || y0 < 0) return;
  // The area is cut at the page's right and bottom edges, so a mapping that reaches past the page
  // cannot write outside its buffer.
  const int w = std::min(material->m_MappingWidth, pageWidth - x0);
  const int h = std::min(material->m_MappingHeight, pageHeight - y0);
  if (w <= 0 || h <= 0) return;
  const long long c0 = static_cast<long long>(static_cast<double>(bw) * material->m_UMin);
  const long long r0 = static_cast<long long>(static_cast<double>(bh) * material->m_VMin);
  // C++'s remainder keeps the sign of the dividend, so the width is added to bring a negative
  // offset into range. With a width of 64 and m_UMin of -0.25, c0 is -16 and the first column is
  // 48.
  const int startColumn = static_cast<int>(((c0 % bw) + bw) % bw);
  int row = static_cast<int>(((r0 % bh) + bh) % bh);
  const size_t pageRow = static_cast<size_t>(pageWidth) * ps;
  for (int j = 0; j < h; ++j) {
    BYTE* dst = page->m_Pixels + static_cast<size_t>(y0 + j) * pageRow + static_cast<size_t>(x0) * ps;
    const BYTE* srcRow = image + static_cast<size_t>(row) * bw * ps;
    int column = startColumn;
    for (int i = 0; i < w;) {
      // A run ends at the area's or the image's edge, whichever comes first. Starting at column 48
      // of a 64 wide image, an area 64 wide takes 16 texels and then 48 from column 0.
      const int run = std::min(w - i, bw - column);
      std::memcpy(dst + static_cast<size_t>(i) * ps, srcRow + static_cast<size_t>(column) * ps,
                  static_cast<size_t>(run) * ps);
      i += run;
      column = 0;
    }
    if (++row == bh) row = 0;
  }
}

// Placements never overlap: when their areas, inside the page, add up to the
// page's, every texel is written by the fill and none needs clearing.
bool CoveredWhole(const TPage* page) {
  const long long w = static_cast<long long>(page->m_Width), h = static_cast<long long>(page->m_Height);
  long long covered = 0;
  // A placement counts only if the fill will really write that rectangle. A material whose mapping
  // or position changed since it was placed makes the answer false, and the page is then cleared
  // as a whole.
  for (int p = 0; p < page->m_NumPlacements; ++p) {
    const STexPlacement& placed = page->m_Placements[p];
    const CMatTex* m = placed.m_Material;
    // The fill writes the material's mapping at its page position, cut to the page.
    if (!m || m->m_Page != page || !m->m_Pixels || !m->m_Used || m->m_BitmapWidth <= 0 || m->m_BitmapHeight <= 0 ||
        m->m_PageX != placed.m_X || m->m_PageY != placed.m_Y || m->m_MappingWidth != placed.m_Width ||
        m->m_MappingHeight != placed.m_Height || placed.m_X + placed.m_Width > w || placed.m_Y + placed.m_Height > h)
      return false;
    covered += static_cast<long long>(placed.m_Width) * placed.m_Height;
  }
  return covered == w * h;
}

}  // namespace

TPage::TPage() { m_Locations[0] = {0, 0}; }

void DeleteTexturePage(TPage* page) { delete page; }

bool IsLowColorMaterial(const CMatLib* library, const CMatTex* material) {
  // The second condition lets a library turn palettised materials into HiColor ones: once
  // PackTexturePages raises m_LowColorPixelSize to the HiColor size, this is false for all of
  // them.
  return material->m_Palette && library->m_LowColorPixelSize == 1;
}

// Tries the pages in table order and appends one when the last refuses the material. It returns 0
// only under RANGE_ONLY_LAST_PAGE, when a material does not fit; those before it stay placed, so
// the caller must undo them. Past MAX_PAGE it still returns 1.
int FitTextureInPage(CMatLib* library, CMatTex** materials, int count, int lowWidth, int lowHeight, int hiWidth,
                     int hiHeight, int flags) {
  ForgetTranslatedImages();
  for (int k = 0; k < count; ++k) {
    CMatTex* m = materials[k];
    const bool low = IsLowColorMaterial(library, m);
    const int limitW = low ? lowWidth : hiWidth, limitH = low ? lowHeight : hiHeight;
    if (m->m_MappingWidth > limitW || m->m_MappingHeight > limitH) {
      std::printf(
          low ? "Warning: Texture '%s' (%s) too big to fit in LowColor TPage !!! Bmp: %dx%d; Coord mapping: %dx%d\n"
              : "Warning: Texture '%s' (%s) too big to fit in HiColor TPage !!! Bmp: %dx%d; Coord mapping: %dx%d\n",
          m->m_Name, m->m_TextureFile, m->m_BitmapWidth, m->m_BitmapHeight, m->m_MappingWidth, m->m_MappingHeight);
      // Without this cut the material would fit no page of its class, and the loop below would
      // append pages until the table is full.
      m->m_MappingWidth = limitW;
      m->m_MappingHeight = limitH;
    }
    const int w = std::max(m->m_MappingWidth, 0), h = std::max(m->m_MappingHeight, 0);
    if (library->m_NumPages == 0 && !AppendPage(library)) continue;
    const int first = (flags & RANGE_ONLY_LAST_PAGE) ? library->m_NumPages - 1 : 0;
    for (int p = first; p < library->m_NumPages; ++p) {
      TPage* page = library->m_Pages[p];
      // A pixel size of -1 marks a page without a class. The first material to reach it settles
      // its class and size, and materials of the other class are then refused.
      if (page->m_PixelSize == -1) {
        page->m_PixelSize = low ? 1 : library->m_HiColorPixelSize;
        page->m_Width = static_cast<float>(limitW);
        page->m_Height = static_cast<float>(limitH);
      }
      // When both pixel sizes are the same, the two halves together accept palettised and
      // true-colour materials on one page.
      const bool accepts = (page->m_PixelSize == library->m_LowColorPixelSize && m->m_Palette) ||
                           (page->m_PixelSize == library->m_HiColorPixelSize && !m->m_Palette);
      if (accepts && PlaceInPage(page, p, m, w, h)) break;
      // The appended page raises m_NumPages, so this same loop visits it next and tries the
      // material there.
      if (p == library->m_NumPages - 1) {
        if (flags & RANGE_ONLY_LAST_PAGE) return 0;
        if (!AppendPage(library)) break;  // past MAX_PAGE: the material stays unplaced
      }
    }
  }
  return 1;
}

int CountPageColours(TPage* page) {
  // One flag for each of the 32768 colours of 5 bits a channel. (255, 128, 7) falls into the cell
  // (31 * 32 + 16) * 32 + 0 = 32256. Every palette entry counts here, whether texels use it or
  // not, and true-colour materials add nothing.
  std::vector<bool> present(k_CellsPerChannel * k_CellsPerChannel * k_CellsPerChannel);
  int count = 0;
  for (int p = 0; p < page->m_NumPlacements; ++p) {
    const CMatTex* m = page->m_Placements[p].m_Material;
    if (!m->m_Palette || m->m_PaletteCount <= 0) continue;
    const int entries = std::min(m->m_PaletteCount, k_MaxPaletteEntries);
    for (int e = 0; e < entries; ++e) {
      const BitmapPalette& c = m->m_Palette[e];
      const int cell = ((c.m_Red / 8) * k_CellsPerChannel + c.m_Green / 8) * k_CellsPerChannel + c.m_Blue / 8;
      if (!present[cell]) {
        present[cell] = true;
        ++count;
      }
    }
  }
  // PackTexturePages reads this count to decide whether LowColor pages may grow. FillTexturePages
  // starts it anew for the entries it really builds.
  page->m_ColoursUsed = count;
  return count;
}

int RangeTexture(CMatLib* library, int lowWidth, int lowHeight, int hiWidth, int hiHeight, int flags) {
  ForgetTranslatedImages();
  if ((flags & RANGE_RETAIN_HICOLOR) && (flags & RANGE_RETAIN_LOWCOLOR)) {
    std::printf("Warning: Ask for RangeTexture() with nothing to do !\n");
    return library->m_NumPages;
  }
  const int retainedSize = (flags & RANGE_RETAIN_HICOLOR)    ? library->m_HiColorPixelSize
                           : (flags & RANGE_RETAIN_LOWCOLOR) ? 1
                                                             : 0;
  int kept = 0;
  for (int p = 0; p < library->m_NumPages; ++p) {
    TPage* page = library->m_Pages[p];
    // The slot is cleared before a retained page is stored, because the page may go back into the
    // same slot. Retained pages move to the front, so their materials need the new page number.
    library->m_Pages[p] = nullptr;
    if (retainedSize && page->m_PixelSize == retainedSize) {
      library->m_Pages[kept] = page;
      for (CMatTex* m = library->m_FirstMaterial; m; m = m->m_Next)
        if (m->m_Page == page) m->m_PageNumber = static_cast<BYTE>(kept);
      ++kept;
    } else {
      // The materials must lose their pointer before the page is deleted. The null pointer also
      // marks them below as needing a place.
      ForgetPage(library, page);
      DeleteTexturePage(page);
    }
  }
  library->m_NumPages = kept;

  std::vector<CMatTex*> work;
  for (CMatTex* m = library->m_FirstMaterial; m;) {
    // Read before the body, which may delete the material.
    CMatTex* next = m->m_Next;
    if (!HasImage(m) || !m->m_Used) {
      if (UseCount(library, m) == 0) {
        if (m->m_Name[0]) std::printf("Warning: Texture '%s' (%s) not used\n", m->m_Name, m->m_TextureFile);
        // The material may still stand on a retained page, whose placements are walked again by
        // later counts and fills.
        DropPlacements(library, m);
        delete m;
      } else if (!HasImage(m)) {
        KelPrint("\tInfo: Material '%s' not textured\n", m->m_Name);
      }
    } else if (!m->m_Page) {
      work.push_back(m);
    }
    m = next;
  }
  SortForPacking(work);
  FitTextureInPage(library, work.data(), static_cast<int>(work.size()), lowWidth, lowHeight, hiWidth, hiHeight, 0);

  for (int p = 0; p < library->m_NumPages; ++p) {
    TPage* page = library->m_Pages[p];
    KelPrint("\tNbColors for TPage %d: %d; MaxCoord(%d, %d)\n", p, CountPageColours(page), page->m_ExtentX,
             page->m_ExtentY);
    while (page->m_Width > 1.0f && page->m_ExtentX <= page->m_Width / 2) page->m_Width /= 2;
    while (page->m_Height > 1.0f && page->m_ExtentY <= page->m_Height / 2) page->m_Height /= 2;
    // Measured after the halving above. A 256 x 256 page with an extent of 100 x 60 shrinks to 128
    // x 64; with 6000 texels used its waste is then about 0.27 instead of 0.91, and it needs no
    // repacking.
    SetWaste(page);
    if (p == library->m_NumPages - 1 && page->m_Waste > k_WasteRepack) RepackLastPage(library);
  }
  KelPrint("\tNbPages : %d\n", library->m_NumPages);
  return library->m_NumPages;
}

int PackTexturePages(CMatLib* library) {
  // One model whose textures are of both classes packs them all as HiColor,
  // so that its one page holds them.
  bool palettised = false, trueColour = false;
  for (const CMatTex* m = library->m_FirstMaterial; m; m = m->m_Next)
    if (HasImage(m) && m->m_Used) (m->m_Palette ? palettised : trueColour) = true;
  // Must come before the materials are sorted into classes below, since IsLowColorMaterial reads
  // this size.
  if (palettised && trueColour) library->m_LowColorPixelSize = library->m_HiColorPixelSize;

  struct SClass {
    int m_Widest = 0, m_Tallest = 0;
    long long m_Area = 0;
    int m_Width = 1, m_Height = 1;
    bool m_Settled = false;
  } low, high;
  const int maxW = library->m_MaxPageWidth, maxH = library->m_MaxPageHeight;
  for (CMatTex* m = library->m_FirstMaterial; m; m = m->m_Next) {
    if (!HasImage(m) || !m->m_Used) continue;
    // A mapping that repeats its image is cut to one copy and flagged as tiled, so the page stores
    // the image once and the area sums below count it once.
    if (m->m_MappingWidth > m->m_BitmapWidth) {
      KelPrint("Info: Tex '%s' (%s) File X-tiled\n", m->m_Name, m->m_TextureFile);
      m->m_MappingWidth = m->m_BitmapWidth;
      m->m_XTiled = 1;
    }
    if (m->m_MappingHeight > m->m_BitmapHeight) {
      KelPrint("Info: Tex '%s' (%s) File Y-tiled\n", m->m_Name, m->m_TextureFile);
      m->m_MappingHeight = m->m_BitmapHeight;
      m->m_YTiled = 1;
    }
    SClass& c = IsLowColorMaterial(library, m) ? low : high;
    c.m_Widest = std::max(c.m_Widest, std::min(m->m_MappingWidth, maxW));
    c.m_Tallest = std::max(c.m_Tallest, std::min(m->m_MappingHeight, maxH));
    c.m_Area += static_cast<long long>(std::max(m->m_MappingWidth, 0)) * std::max(m->m_MappingHeight, 0);
  }
  for (SClass* c : {&low, &high}) {
    c->m_Width = PowerOfTwoAtLeast(c->m_Widest);
    c->m_Height = PowerOfTwoAtLeast(c->m_Tallest);
  }
  KelPrint("\tTex: MinXpal: %d; MinYpal: %d; MinXrgb: %d; MinYrgb: %d\n", low.m_Width, low.m_Height, high.m_Width,
           high.m_Height);
  // Starts from a size whose area could hold the whole class. From 64 x 64 with 10000 texels to
  // place, the width doubles first (8192 texels), then the height (16384), and the growth stops.
  for (SClass* c : {&low, &high}) {
    // Grows the shorter side, never past the largest page.
    while ((c->m_Width < maxW || c->m_Height < maxH) && static_cast<long long>(c->m_Width) * c->m_Height < c->m_Area) {
      if ((c->m_Height < c->m_Width && c->m_Height < maxH) || c->m_Width >= maxW) c->m_Height *= 2;
      else c->m_Width *= 2;
    }
    // A class without area has nothing to place, so it is not tried. If both are empty, no packing
    // runs and the result is 0.
    c->m_Settled = c->m_Area == 0;
  }
  KelPrint("\tFLTP: MinXpal: %d; MinYpal: %d; MinXrgb: %d; MinYrgb: %d\n", low.m_Width, low.m_Height, high.m_Width,
           high.m_Height);

  int pages = 0;
  // Each round packs the unsettled classes anew and keeps the pages of a settled one. A class then
  // either doubles a side or settles, and the sides are bounded, so the loop ends. The flags are
  // not both set, as the loop would have stopped.
  while (!low.m_Settled || !high.m_Settled) {
    const int flags = (low.m_Settled ? RANGE_RETAIN_LOWCOLOR : 0) | (high.m_Settled ? RANGE_RETAIN_HICOLOR : 0);
    pages = RangeTexture(library, low.m_Width, low.m_Height, high.m_Width, high.m_Height, flags);
    if (pages <= 1) break;
    if (!high.m_Settled) {
      int hiPages = 0;
      for (int p = 0; p < library->m_NumPages; ++p)
        if (library->m_Pages[p]->m_PixelSize == library->m_HiColorPixelSize) ++hiPages;
      if (hiPages < 2) high.m_Settled = true;
      else if (high.m_Height < maxH && high.m_Height < high.m_Width) high.m_Height *= 2;
      else if (high.m_Width < maxW) high.m_Width *= 2;
      else high.m_Settled = true;
    }
    if (!low.m_Settled) {
      int lowPages = 0;
      // All LowColor pages must be below the limit, because a larger page puts more images under a
      // single palette of 256 entries. Pages with 150 and 100 colours may grow; with 150 and 200
      // the class settles.
      bool fewColours = true;
      for (int p = 0; p < library->m_NumPages; ++p)
        if (library->m_Pages[p]->m_PixelSize == 1) {
          ++lowPages;
          fewColours = fewColours && library->m_Pages[p]->m_ColoursUsed < k_FewColours;
        }
      bool grew = false;
      if (library->m_LowColorPixelSize == 1 && lowPages > 1 && fewColours) {
        if (low.m_Height < maxH && low.m_Height < low.m_Width) low.m_Height *= 2, grew = true;
        else if (low.m_Width < maxW) low.m_Width *= 2, grew = true;
      }
      if (!grew) low.m_Settled = true;
    }
  }
  KelPrint("\tNbTp: %d; CurXpal: %d; CurYpal: %d; CurXrgb: %d; CurYrgb: %d\n", pages, low.m_Width, low.m_Height,
           high.m_Width, high.m_Height);
  return pages;
}

TPage** FillTexturePages(CMatLib* library) {
  for (int p = 0; p < library->m_NumPages; ++p) {
    TPage* page = library->m_Pages[p];
    page->m_ColoursUsed = 1;  // page palette entry 0 stays black
    const size_t bytes =
        page->m_PixelSize > 0
            ? static_cast<size_t>(static_cast<double>(page->m_PixelSize) * page->m_Width * page->m_Height)
            : 0;
    // A page filled again keeps its buffers.
    const bool keep = page->m_Pixels && page->m_LockedLevel < 0 && page->m_PixelBytes == bytes &&
                      (page->m_PixelSize == 1) == (page->m_Palette != nullptr);
    if (!keep) {
      page->Free();
      page->m_PixelBytes = 0;
      if (!bytes) continue;
      page->m_Pixels = new BYTE[bytes];
      page->m_PixelBytes = bytes;
      if (page->m_PixelSize == 1) page->m_Palette = new BitmapPalette[k_MaxPaletteEntries];
    }
    // New buffers hold no defined values, so the clearing may be left out only when the placements
    // write every texel.
    if (!CoveredWhole(page)) std::memset(page->m_Pixels, 0, bytes);
    page->m_BytesPerPixel = static_cast<WORD>(page->m_PixelSize);
    page->m_IntWidth = static_cast<int>(page->m_Width);
    page->m_IntHeight = static_cast<int>(page->m_Height);
    if (page->m_PixelSize == 1) {
      std::memset(page->m_Palette, 0, sizeof(BitmapPalette) * k_MaxPaletteEntries);
      page->m_PaletteCount = k_MaxPaletteEntries;
      page->m_Format = D3DFMT_P8;
    } else {
      page->m_Format = page->m_PixelSize == 4 ? D3DFMT_X8R8G8B8 : D3DFMT_R8G8B8;
    }
  }
  // The list order fixes the order in which colours enter each page palette. Filling the same
  // pages again therefore builds the same tables, and the kept images can be used once more.
  for (CMatTex* m = library->m_FirstMaterial; m; m = m->m_Next) {
    if (!HasImage(m) || !m->m_Used) continue;
    KelPrint("\t'%12s' (%c); Tp: %2d; BmpSrc: %.1f %.1f; TpDst: %3d %3d; Use: %3d %3d; Size: %3d %3d\n",
             m->m_TextureFile, m->m_OpacityMap ? 't' : 'o', m->m_PageNumber, m->m_BitmapWidth * m->m_UMin,
             m->m_BitmapHeight * m->m_VMin, m->m_PageX, m->m_PageY, m->m_MappingWidth, m->m_MappingHeight,
             m->m_BitmapWidth, m->m_BitmapHeight);
    TPage* page = m->m_Page;
    if (!page || !page->m_Pixels || m->m_BitmapWidth <= 0 || m->m_BitmapHeight <= 0) continue;
    if (page->m_PixelSize == library->m_HiColorPixelSize) {
      // Equal pixel sizes are copied straight from the material. A converted image is a temporary
      // that lives until the end of the call, so CopyArea may read it but must not keep the
      // pointer.
      if (m->m_PixelSize == page->m_PixelSize) CopyArea(m->m_Pixels, m, page);
      else CopyArea(ConvertImage(m, page).data(), m, page);
    } else if (page->m_PixelSize == 1 && m->m_PixelSize == 1 && m->m_Palette) {
      STranslatedImage& kept = TranslatedImageOf(m);
      BYTE table[k_MaxPaletteEntries];
      BuildTranslation(m, kept.m_Occurs, page, table);
      // The page palette depends on the materials filled before this one, so the table is rebuilt
      // each time and compared. The texels are translated again only when an index has changed.
      if (kept.m_Image.empty() || std::memcmp(table, kept.m_Table, sizeof table) != 0) {
        const size_t texels = static_cast<size_t>(m->m_BitmapWidth) * m->m_BitmapHeight;
        kept.m_Image.resize(texels);
        for (size_t t = 0; t < texels; ++t) kept.m_Image[t] = table[m->m_Pixels[t]];
        std::memcpy(kept.m_Table, table, sizeof table);
      }
      CopyArea(kept.m_Image.data(), m, page);
    }
  }
  for (int p = 0; p < library->m_NumPages; ++p) {
    const int used = library->m_Pages[p]->m_ColoursUsed;
    // A higher count means that some colours found no entry and were replaced by near ones.
    // HiColor pages keep the count of 1 set above and are not reported.
    if (used > k_MaxPaletteEntries)
      std::printf("Warning: %d%s colors used for TPage %d\n", used, used == 1024 ? " (and maybe more)" : "", p);
  }
  return library->m_Pages;
}
