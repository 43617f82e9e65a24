// Pages, palettes, fades and the BMP readers of the machine's video.
// BMP files are 8-bit with a 40-byte information header, little-endian; every
// field is checked against the file's length before a byte is read.
#include "GameVideo.h"

#include <byteorder.h>

#include "GameVM.h"
#include "GameVMHost.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace {

// The STORED_ constants index the palettes loaded from this list, so its order has to match them.
const char* const k_StoredPaletteFiles[CGameVideo::NUM_STORED_PALETTES] = {
    "e3006.bmp", "e3008.bmp", "t3008.bmp", "t3009.bmp", "p23t.bmp",  "p24t.bmp", "p24f.bmp",
    "p26t.bmp",  "p26f.bmp",  "e3001.bmp", "p02.bmp",   "e3007.bmp", "t3001.bmp"};

// Larger pictures are taken as damaged: no game bitmap comes near this.
const int k_MaxBmpSide = 16384;

// A BMP file checked against its length: pixels hold the bottom row first,
// rows padded to 4 bytes.
struct SBmpView {
  int m_Width;
  int m_Height;
  int m_ColourCount;
  // Both pointers reach into the file buffer, so that buffer must outlive the view.
  const BYTE* m_Palette;
  const BYTE* m_Pixels;
};

// Takes the palette to follow the 54 header bytes directly and the pixels to follow the palette;
// the file's own pixel offset is not read. A 320 by 200 picture with 256 colours needs 54 + 1024 +
// 64000 = 65078 bytes. Negative heights, which BMP uses for top-down rows, are refused.
bool ParseBmp(const BYTE* file, int length, SBmpView* view) {
  if (!file || length < 54) return false;
  int count = static_cast<int>(ReadLe32(file + 46));
  if (ReadLe32(file + 46) == 0 || ReadLe32(file + 46) > 256) count = 256;
  LONG width = static_cast<LONG>(ReadLe32(file + 18));
  LONG height = static_cast<LONG>(ReadLe32(file + 22));
  if (width <= 0 || height <= 0 || width > k_MaxBmpSide || height > k_MaxBmpSide) return false;
  long long pixelStart = 54 + 4LL * count;
  // Rounds up to a multiple of 4: a width of 321 takes 324 bytes a row.
  long long stride = (static_cast<long long>(width) + 3) & ~3LL;
  if (pixelStart + stride * height > length) return false;
  view->m_Width = static_cast<int>(width);
  view->m_Height = static_cast<int>(height);
  view->m_ColourCount = count;
  view->m_Palette = file + 54;
  view->m_Pixels = file + pixelStart;
  return true;
}

// BMP entries run blue, green, red, spare. At most 256 colours are written, and entries beyond the
// file's count keep their old value.
void BmpPaletteToXrgb(const SBmpView& view, DWORD* destination) {
  for (int i = 0; i < view.m_ColourCount; ++i) {
    const BYTE* e = view.m_Palette + 4 * i;
    destination[i] = (static_cast<DWORD>(e[2]) << 16) | (static_cast<DWORD>(e[1]) << 8) | e[0];
  }
}

// The file bytes handed to ConvertBitmap are the pixel rows, bottom row first.
const BYTE* FileRow(const BYTE* pixels, int fileWidth, int fileHeight, int row) {
  int stride = (fileWidth + 3) & ~3;
  // Row 0 is the top row and lies last in the file: for a height of 200, it starts 199 strides in.
  return pixels + static_cast<size_t>(fileHeight - 1 - row) * stride;
}

void WarnDamaged(const char* name) { printf("Warning: damaged bitmap '%s'\n", name); }

}  // namespace

CGameVideo::CGameVideo(CGameVM* machine)
    : m_Machine(machine),
      m_WorkPage(nullptr),
      m_ShownPage(nullptr),
      m_DrawPage(nullptr),
      m_ApplyBitmapPalette(0),
      m_AlternatePalette(0),
      m_Native(0),
      m_TLoaded(0),
      m_PLoaded(0),
      m_PolygonBase(m_PartPolygons),
      m_FadeState(0),
      m_FontRows(3),
      m_RequestedPalette(0),
      m_CurrentPalette(0),
      m_FadeLevel(0),
      m_Alternation(0),
      m_Width(0),
      m_Height(0),
      m_Font{nullptr, 0, 0},
      m_FontOriginal{nullptr, 0, 0},
      m_Heads{nullptr, 0, 0},
      m_ScaleX(1.0f),
      m_ScaleY(1.0f),
      m_ShapeBudget(0),
      m_FrameWork(0),
      m_FilledBytes(0) {
  // Resize deletes the old pages, so the pointers must be null before its first call.
  for (BYTE*& page : m_Page) page = nullptr;
  memset(m_BitmapPaletteE, 0, sizeof(m_BitmapPaletteE));
  memset(m_BitmapPaletteT, 0, sizeof(m_BitmapPaletteT));
  memset(m_BitmapPaletteP, 0, sizeof(m_BitmapPaletteP));
  memset(m_LivePalette, 0, sizeof(m_LivePalette));
  memset(m_FadeBase, 0, sizeof(m_FadeBase));
  memset(m_StoredPalette, 0, sizeof(m_StoredPalette));
  memset(m_PaletteData, 0, sizeof(m_PaletteData));
  memset(m_PartPolygons, 0, sizeof(m_PartPolygons));
  memset(m_SharedPolygons, 0, sizeof(m_SharedPolygons));
  Resize();
  StartFrameWork();
  // Entry i is 0x4000 / i rounded down, so entry 3 is 5461; entry 0 is set apart to avoid a
  // division by zero.
  m_Inverse[0] = 0x4000;
  for (int i = 1; i < INVERSE_SIZE; ++i) m_Inverse[i] = static_cast<WORD>(0x4000 / i);
  LoadBitmaps();
  m_FontRows = 3;
}

void CGameVideo::LoadBitmaps() {
  FreeBitmaps();
  LoadFont("Font.bmp", &m_Font);
  LoadFont("Font_Original.bmp", &m_FontOriginal);
  LoadFont("Heads.bmp", &m_Heads);
  for (int i = 0; i < NUM_STORED_PALETTES; ++i) ReadBmpPalette(k_StoredPaletteFiles[i], m_StoredPalette[i]);
}

CGameVideo::~CGameVideo() { FreePages(); }

// With no destination, LoadBmp8 allocates at the picture's own size. A missing or damaged file
// yields a single zero pixel, so m_Pixels is not null afterwards.
void CGameVideo::LoadFont(const char* name, SBitmap* bitmap) {
  bitmap->m_Pixels = LoadBmp8(name, nullptr, &bitmap->m_Width, &bitmap->m_Height);
}

void CGameVideo::FreePages() {
  for (BYTE*& page : m_Page) {
    delete[] page;
    page = nullptr;
  }
  m_WorkPage = m_ShownPage = m_DrawPage = nullptr;
  FreeBitmaps();
}

void CGameVideo::FreeBitmaps() {
  for (SBitmap* bitmap : {&m_Font, &m_FontOriginal, &m_Heads}) {
    delete[] bitmap->m_Pixels;
    *bitmap = SBitmap{nullptr, 0, 0};
  }
}

// Discards the page contents and fits the pages to the host. A host narrower than 320:200 gets a
// lower page: 640 by 480 becomes 640 by 400 with scale 2 both ways. A wider one keeps its full
// size with a larger horizontal scale.
void CGameVideo::Resize() {
  CGameVMHost* owner = m_Machine->m_Owner;
  int width = owner->m_Width > 0 ? owner->m_Width : 1;
  int height = owner->m_Height > 0 ? owner->m_Height : 1;
  m_ScaleX = static_cast<float>(width) / 320.0f;
  m_ScaleY = static_cast<float>(height) / 200.0f;
  if (m_ScaleX < m_ScaleY) {
    m_ScaleY = m_ScaleX;
    height = static_cast<int>(m_ScaleX * 200.0f);
    // A width of 1 gives 0.625, which is cut to 0.
    if (height < 1) height = 1;
  }
  m_Width = width;
  m_Height = height;
  m_Native = (width == 320 && height == 200);
  for (BYTE*& page : m_Page) {
    delete[] page;
    page = new BYTE[static_cast<size_t>(width) * height];
  }
  m_WorkPage = m_Page[1];
  m_DrawPage = m_Page[1];
  m_ShownPage = m_Page[0];
  m_ApplyBitmapPalette = 0;
  m_TLoaded = 0;
  m_RequestedPalette = 0;
  ClearPages();
  // The host may still hold a page deleted above, so it needs the new one before it shows a frame
  // again.
  owner->SetFrame(m_Page[0], m_LivePalette);
}

// An index that is neither a page nor one of the two roles falls back to page 0, so callers need
// no check of their own.
BYTE* CGameVideo::GetPage(int index) const {
  if (index >= 0 && index < NUM_PAGES) return m_Page[index];
  if (index == PAGE_WORK) return m_WorkPage;
  if (index == PAGE_SHOWN) return m_ShownPage;
  return m_Page[0];
}

void CGameVideo::SelectPage(int index) { m_DrawPage = GetPage(index); }

long long CGameVideo::FrameWorkBound() const {
  long long area = static_cast<long long>(m_Width) * m_Height;
  if (area < 320 * 200) area = 320 * 200;
  return FRAME_WORK_PAGES * area;
}

void CGameVideo::StartFrameWork() { m_FrameWork = FrameWorkBound(); }

// Work is granted while anything is left and may push the budget below zero: with 1 unit left a
// fill of 64000 still goes through whole, and the next request is refused.
bool CGameVideo::SpendWork(long long units) {
  if (m_FrameWork <= 0) {
    m_Machine->Fault(CGameVM::FAULT_DRAW_WORK, "drawing of one frame past its bound; refused");
    return false;
  }
  m_FrameWork -= units;
  return true;
}

void CGameVideo::FillPage(int index, int colour) {
  if (!SpendWork(static_cast<long long>(m_Width) * m_Height)) return;
  memset(GetPage(index), colour & 0xFF, static_cast<size_t>(m_Width) * m_Height);
  m_FilledBytes += static_cast<size_t>(m_Width) * m_Height;
}

// The 0x80 bit in source asks for a copy scrolled by variable 0xF9, except for the two role
// indices, which copy whole pages. A scrolled copy takes its page from the low two bits.
void CGameVideo::CopyPage(int source, int destination) {
  if (!SpendWork(static_cast<long long>(m_Width) * m_Height)) return;
  BYTE* to = GetPage(destination);
  size_t pitch = static_cast<size_t>(m_Width);
  if ((source & 0x80) && source != PAGE_SHOWN && source != PAGE_WORK) {
    BYTE* from = GetPage(source & 3);
    int scroll = m_Machine->m_Var[0xF9];
    if (from == to || scroll < -199 || scroll > 199) return;
    // The scroll counts lines of a 200-line page. At scale 2, -10 gives -20 rows: the picture
    // moves up, and the bottom 20 rows of the target keep what they had.
    int rows = static_cast<int>(static_cast<float>(scroll) * m_ScaleY);
    if (rows < -m_Height) rows = -m_Height;
    if (rows > m_Height) rows = m_Height;
    if (rows < 0) {
      memmove(to, from + static_cast<size_t>(-rows) * pitch, static_cast<size_t>(m_Height + rows) * pitch);
    } else {
      memmove(to + static_cast<size_t>(rows) * pitch, from, static_cast<size_t>(m_Height - rows) * pitch);
    }
    return;
  }
  BYTE* from = GetPage(source);
  if (from != to) memcpy(to, from, pitch * m_Height);
}

void CGameVideo::ClearPages() {
  for (BYTE* page : m_Page) {
    if (page) memset(page, 0, static_cast<size_t>(m_Width) * m_Height);
  }
  memset(m_LivePalette, 0, sizeof(m_LivePalette));
}

void CGameVideo::EndFade() {
  m_FadeState = 0;
  m_Alternation = 0;
}

// Showing the work page swaps it with the shown one, while m_DrawPage keeps its buffer and may
// then point at the visible page. The palette change comes after the page choice, and SetFrame
// last, so the host receives the finished pair.
void CGameVideo::UpdateDisplay(int index) {
  if (index == PAGE_WORK) {
    BYTE* shown = m_ShownPage;
    m_ShownPage = m_WorkPage;
    m_WorkPage = shown;
  } else if (index != PAGE_SHOWN) {
    m_ShownPage = GetPage(index);
  }
  int part = m_Machine->m_CurrentPart;
  if (m_RequestedPalette != -1) {
    m_CurrentPalette = m_RequestedPalette;
    if (part == 16001) {
      // Picture palettes of the introduction: entries 16-119 and 144-247.
      int low = -1, high = -1;
      // Copies picture colours into two bands of 104 entries, or starts the alternation. Palettes
      // 2 and 25 leave a running alternation alone, so that SetPalette can switch pictures with
      // each request.
      switch (m_CurrentPalette) {
        case 2:
        case 25:
          if (m_Alternation == 0) m_Alternation = 1;
          if (m_CurrentPalette == 25) high = STORED_T3001;
          break;
        case 21:
          low = STORED_E3008;
          high = STORED_T3009;
          m_Alternation = 0;
          break;
        case 22:
          low = STORED_E3008;
          high = STORED_T3008;
          m_Alternation = 0;
          break;
        case 23:
          low = STORED_E3007;
          high = STORED_P23T;
          m_Alternation = 0;
          break;
        case 24:
          low = STORED_P24F;
          high = STORED_P24T;
          m_Alternation = 0;
          break;
        case 26:
          low = STORED_P26F;
          high = STORED_P26T;
          m_Alternation = 0;
          break;
        default:
          m_Alternation = 0;
          FadePalette();
          break;
      }
      if (low >= 0) memcpy(m_LivePalette + 16, m_StoredPalette[low], 104 * sizeof(DWORD));
      if (high >= 0) memcpy(m_LivePalette + 144, m_StoredPalette[high], 104 * sizeof(DWORD));
    }
    SetPalette();
    // -1 means no request, so the palette is rebuilt once per request and not with every update.
    m_RequestedPalette = -1;
  }
  // Part 16001 calls this in the switch above instead. For the others it runs with each update,
  // which moves a fade on by one step.
  if (part != 16001) FadePalette();
  m_Machine->m_Owner->SetFrame(m_ShownPage, m_LivePalette);
}

void CGameVideo::SetPalette() {
  int part = m_Machine->m_CurrentPart;
  int var67 = m_Machine->m_Var[0x67];
  if (m_CurrentPalette >= 0 && m_CurrentPalette < NUM_PART_PALETTES) {
    // A palette is 16 big-endian words of 4 bits per channel, times 16: 0x0F80 becomes 0xF08000,
    // and a full channel is 240.
    const BYTE* entry = m_PaletteData + m_CurrentPalette * 32;
    for (int c = 0; c < 16; ++c) {
      int rgb = ReadBe16(entry + 2 * c);
      DWORD r = ((rgb >> 8) & 0xF) * 16, g = ((rgb >> 4) & 0xF) * 16, b = (rgb & 0xF) * 16;
      m_LivePalette[c] = (r << 16) | (g << 8) | b;
    }
  } else {
    m_Machine->Fault(CGameVM::FAULT_PALETTE_NUMBER, "palette number above 63; refused");
  }
  m_AlternatePalette = 0;
  if (part == 16003 && var67 == 1) {
    m_ApplyBitmapPalette = 1;
    if (m_CurrentPalette == 15) m_AlternatePalette = 1;
  } else if (part == 16006 && var67 == 75) {
    m_ApplyBitmapPalette = 1;
    if (m_CurrentPalette == 2) m_AlternatePalette = 1;
  }
  // Colours 8 to 15 are repeated twice, filling entries 128 to 143. These and 0 to 15 are the
  // entries that the picture bands leave free.
  for (int c = 0; c < 8; ++c) {
    m_LivePalette[128 + c] = m_LivePalette[8 + c];
    m_LivePalette[136 + c] = m_LivePalette[8 + c];
  }
  if (part == 16001) {
    // State 1 shows the first picture palette and moves to 2, state 2 shows the other and moves
    // back to 1.
    if (m_Alternation == 1) {
      memcpy(m_LivePalette + 16, m_StoredPalette[STORED_E3001], 104 * sizeof(DWORD));
      m_Alternation = 2;
    } else if (m_Alternation == 2) {
      memcpy(m_LivePalette + 16, m_StoredPalette[STORED_P02], 104 * sizeof(DWORD));
      m_Alternation = 1;
    }
  }
}

// Puts a pending picture palette into force, then takes one fade step. The order matters: a fade
// starting in this call overwrites the full colours just copied before the host is given them.
void CGameVideo::FadePalette() {
  int part = m_Machine->m_CurrentPart;
  int var67 = m_Machine->m_Var[0x67];
  bool usesP = m_AlternatePalette && m_PLoaded;
  if (m_ApplyBitmapPalette) {
    const DWORD* main = usesP ? m_BitmapPaletteP : m_BitmapPaletteE;
    memcpy(m_LivePalette + 16, main, 112 * sizeof(DWORD));
    // Without a separate palette for the upper band, the main one supplies it from its entry 112
    // on.
    if (m_TLoaded) {
      memcpy(m_LivePalette + 144, m_BitmapPaletteT, 104 * sizeof(DWORD));
    } else {
      memcpy(m_LivePalette + 144, main + 112, 112 * sizeof(DWORD));
    }
    // Cleared so that the copy is made once per request; the fade below then starts once per
    // picture as well.
    m_ApplyBitmapPalette = 0;
    if (m_CurrentPalette == 27 && var67 == 203 && part == 16006) {
      m_FadeState = 1;
      m_FadeLevel = 0;
      memcpy(m_FadeBase, m_BitmapPaletteE, sizeof(m_FadeBase));
    }
  }
  if (m_CurrentPalette == 17 && part == 16002 && var67 == 5) {
    m_FadeState = 2;
    m_FadeLevel = 32;
    memcpy(m_FadeBase, m_BitmapPaletteE, sizeof(m_FadeBase));
  }
  if (part == 16006 && var67 == 235) m_FadeState = 0;
  if (m_FadeState == 0) return;
  // 120 limits the fade to the lower band, because m_FadeBase has no colours of a separate upper
  // palette.
  int end = (m_TLoaded || usesP) ? 120 : 240;
  // Level 32 gives 256, full brightness; level 16 gives 128, so a channel of 200 becomes 100.
  int factor = m_FadeLevel * 8;
  for (int i = 16; i < end; ++i) {
    DWORD base = m_FadeBase[i - 16];
    DWORD colour = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
      int c = static_cast<int>((base >> shift) & 0xFF) * factor / 256;
      if (c < 0) c = 0;
      if (c > 255) c = 255;
      colour |= static_cast<DWORD>(c) << shift;
    }
    // Skips entries 128 to 143: i = 127 stays 127, and i = 128 goes to 144 with base colour 112.
    m_LivePalette[i < 128 ? i : i + 16] = colour;
  }
  if (m_FadeState == 2) {
    m_FadeLevel -= 4;
    if (m_FadeLevel < 0) m_FadeState = 0;
  } else {
    // Levels run 0, 4 and so on to 32, so a fade-in takes nine calls and its last step leaves the
    // full colours.
    m_FadeLevel += 4;
    if (m_FadeLevel > 32) m_FadeState = 0;
  }
}

// On failure, destination keeps its old colours. A missing file is no damage, so it brings no
// second warning.
bool CGameVideo::ReadBmpPalette(const char* name, DWORD* destination, int warn) {
  BYTE* file = nullptr;
  int length = m_Machine->m_Owner->LoadDataFile(name, &file, warn);
  SBmpView view;
  bool ok = false;
  if (length > 0) {
    ok = ParseBmp(file, length, &view);
    if (ok) {
      BmpPaletteToXrgb(view, destination);
    } else {
      WarnDamaged(name);
    }
  }
  delete[] file;
  return ok;
}

// Writes the picture top row first, scaled by picking the nearest earlier pixel. A null
// destination is allocated zeroed, and the caller frees it with delete[].
BYTE* CGameVideo::ConvertBitmap(BYTE* destination, int width, int height, const BYTE* file, int fileWidth,
                                int fileHeight, int /*colourCount*/, int bandOffset) {
  if (width < 1 || height < 1) return destination;
  if (!destination) destination = new BYTE[static_cast<size_t>(width) * height]();
  if (!file || fileWidth < 1 || fileHeight < 1) return destination;
  BYTE map[256];
  for (int v = 0; v < 256; ++v) {
    // With an offset of 16, values 0 to 111 move to 16 to 127 and 112 to 223 move to 144 to 255,
    // clear of the part's own colours. That is the layout FadePalette fills.
    map[v] = bandOffset == 0 ? static_cast<BYTE>(v) : static_cast<BYTE>((v + (v / 112 + 1) * bandOffset) & 0xFF);
  }
  if (width == fileWidth && height == fileHeight) {
    for (int row = 0; row < height; ++row) {
      const BYTE* src = FileRow(file, fileWidth, fileHeight, row);
      BYTE* dst = destination + static_cast<size_t>(row) * width;
      if (bandOffset == 0) {
        memcpy(dst, src, static_cast<size_t>(width));
      } else {
        for (int x = 0; x < width; ++x) dst[x] = map[src[x]];
      }
    }
    return destination;
  }
  float step =
      width > 1 ? static_cast<float>((fileWidth - 0.001) / (width - 1) + 0.0001) : static_cast<float>(fileWidth);
  for (int row = 0; row < height; ++row) {
    // From 200 rows to 400, row 200 reads file row 100 and row 399 reads file row 199; the 0.001
    // keeps the last row inside the file.
    int fileRow = height > 1 ? static_cast<int>(row * (fileHeight - 0.001) / (height - 1)) : 0;
    if (fileRow >= fileHeight) fileRow = fileHeight - 1;
    const BYTE* src = FileRow(file, fileWidth, fileHeight, fileRow);
    BYTE* dst = destination + static_cast<size_t>(row) * width;
    float x = 0.0f;
    for (int col = 0; col < width && x < static_cast<float>(fileWidth); ++col) {
      int column = static_cast<int>(x);
      if (column >= fileWidth) break;
      dst[col] = map[src[column]];
      x += step;
    }
  }
  return destination;
}

// A null widthOut scales the picture to page size, and a failed load then leaves destination
// untouched. Otherwise it keeps its own size, and a failure reports 1 by 1.
BYTE* CGameVideo::LoadBmp8(const char* name, BYTE* destination, int* widthOut, int* heightOut) {
  BYTE* file = nullptr;
  int length = m_Machine->m_Owner->LoadDataFile(name, &file, 1);
  SBmpView view;
  bool ok = length > 0 && ParseBmp(file, length, &view);
  if (length > 0 && !ok) WarnDamaged(name);
  if (!ok) {
    delete[] file;
    if (widthOut) {
      *widthOut = 1;
      if (heightOut) *heightOut = 1;
      if (!destination) destination = new BYTE[1]();
    }
    return destination;
  }
  if (widthOut) {
    destination = ConvertBitmap(destination, view.m_Width, view.m_Height, view.m_Pixels, view.m_Width, view.m_Height,
                                view.m_ColourCount, 0);
    *widthOut = view.m_Width;
    if (heightOut) *heightOut = view.m_Height;
  } else {
    destination = ConvertBitmap(destination, m_Width, m_Height, view.m_Pixels, view.m_Width, view.m_Height,
                                view.m_ColourCount, 0);
  }
  delete[] file;
  return destination;
}

BYTE* CGameVideo::LoadBitmapFile(int id, BYTE* destination, int* widthOut, int* heightOut) {
  char name[32];
  snprintf(name, sizeof(name), "file%03d.bmp", id);
  return LoadBmp8(name, destination, widthOut, heightOut);
}

// The e file gives picture and main palette; the t and p files add optional palettes, so their
// absence brings no warning. Both flags are cleared first, or palettes of the previous picture
// would stay in use.
void CGameVideo::LoadDeluxeBitmap(int id, BYTE* destination) {
  m_TLoaded = 0;
  m_PLoaded = 0;
  char name[32];
  snprintf(name, sizeof(name), "e%d.bmp", id);
  BYTE* file = nullptr;
  int length = m_Machine->m_Owner->LoadDataFile(name, &file, 1);
  SBmpView view;
  bool ok = length > 0 && ParseBmp(file, length, &view);
  if (length > 0 && !ok) WarnDamaged(name);
  if (ok) BmpPaletteToXrgb(view, m_BitmapPaletteE);
  snprintf(name, sizeof(name), "t%d.bmp", id);
  if (ReadBmpPalette(name, m_BitmapPaletteT, 0)) m_TLoaded = 1;
  snprintf(name, sizeof(name), "p%d.bmp", id);
  if (ReadBmpPalette(name, m_BitmapPaletteP, 0)) m_PLoaded = 1;
  if (ok) {
    ConvertBitmap(destination, m_Width, m_Height, view.m_Pixels, view.m_Width, view.m_Height, view.m_ColourCount, 16);
  }
  // Freed last, since the view's pixels lie in this buffer.
  delete[] file;
}

// The work is charged before the file is read, so a refused picture costs no file access and
// leaves the page as it was.
void CGameVideo::LoadBackground(int id) {
  // A file read and a conversion to the page: counted as four pages.
  if (!SpendWork(4LL * m_Width * m_Height)) return;
  m_Alternation = 0;
  if (id >= 3000 && id <= 4000) {
    LoadDeluxeBitmap(id, m_DrawPage);
    // The picture's colours reach the live palette in the next FadePalette, not here.
    m_ApplyBitmapPalette = 1;
  } else {
    char name[32];
    snprintf(name, sizeof(name), "file%03d.bmp", id);
    // Takes the pixels but not the file's palette, so they show in the live colours. The target is
    // page 0, whatever page is selected.
    LoadBmp8(name, m_Page[0], nullptr, nullptr);
  }
}
