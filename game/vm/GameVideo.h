// The picture state of the bytecode machine: four 8-bit pages at the game
// screen size, the live palette and the part's 16-colour palettes, polygon
// data, the two bitmap fonts, the head sprites and the enhanced backgrounds.
// The bytecode speaks in 320 x 200 units; at exactly that size the video is
// native and uses integer fills, at any other it scales in single precision.
//
// Page byte layout: 0-15 the bytecode's colours, 128-143 copies of 8-15 (so
// OR 0x80 highlights), 16-127 and 144-255 the two bands of a background.
#pragma once

#include <windows.h>

class CGameVM;

class CGameVideo {
 public:
  enum {
    NUM_PAGES = 4,
    PALETTE_DATA_SIZE = 2048,
    NUM_PART_PALETTES = 64,
    POLYGON_DATA_SIZE = 150000,
    INVERSE_SIZE = 1024,
    NUM_STORED_PALETTES = 13,
    MAX_GROUP_DEPTH = 16,
    // Shapes one drawing instruction may draw through its groups: far above
    // any real group, and a bound on groups that name each other many times.
    MAX_GROUP_SHAPES = 8192,
    // The drawing work of one frame, in bytes filled: every row walked counts
    // as ROW_WORK bytes, every shape, glyph or sprite as SHAPE_WORK, and each
    // pixel that glyphs, sprites and points write one by one as PIXEL_WORK.
    // A frame may do FRAME_WORK_PAGES pages of it (of the page size, or of
    // 320 x 200 when smaller): the demo's frames do at most 7, a busy frame
    // of 480 polygons about 15; bytecode that loops on drawing instructions is
    // refused past it, so that no frame takes seconds.
    FRAME_WORK_PAGES = 64,
    ROW_WORK = 16,
    SHAPE_WORK = 64,
    PIXEL_WORK = 8,
  };
  enum { PAGE_WORK = 0xFF, PAGE_SHOWN = 0xFE };
  enum { COLOUR_OWN = 0xFF, COLOUR_HIGHLIGHT = 0x10, COLOUR_FROM_PAGE0 = 0x11 };
  // Indices into m_StoredPalette, in the order they are read.
  enum {
    STORED_E3006,
    STORED_E3008,
    STORED_T3008,
    STORED_T3009,
    STORED_P23T,
    STORED_P24T,
    STORED_P24F,
    STORED_P26T,
    STORED_P26F,
    STORED_E3001,
    STORED_P02,
    STORED_E3007,
    STORED_T3001
  };

  struct SBitmap {
    BYTE* m_Pixels;
    int m_Width;
    int m_Height;
  };

  explicit CGameVideo(CGameVM* machine);
  ~CGameVideo();
  CGameVideo(const CGameVideo&) = delete;
  CGameVideo& operator=(const CGameVideo&) = delete;

  void Resize();
  void FreePages();
  // Reads the fonts, the head sprites and the stored palettes (as the video
  // is made; again whenever the data files change under it).
  void LoadBitmaps();

  // Pages and palettes.
  BYTE* GetPage(int index) const;
  void SelectPage(int index);
  void FillPage(int index, int colour);
  void CopyPage(int source, int destination);
  void ClearPages();
  void UpdateDisplay(int index);
  void SetPalette();
  void FadePalette();
  void EndFade();

  // Bitmaps.
  void LoadBackground(int id);
  // Reads the palette of a BMP file; false when missing or damaged.
  bool ReadBmpPalette(const char* name, DWORD* destination, int warn = 1);
  BYTE* LoadBmp8(const char* name, BYTE* destination, int* widthOut, int* heightOut);
  BYTE* ConvertBitmap(BYTE* destination, int width, int height, const BYTE* file, int fileWidth, int fileHeight,
                      int colourCount, int bandOffset);
  BYTE* LoadBitmapFile(int id, BYTE* destination, int* widthOut, int* heightOut);
  void LoadDeluxeBitmap(int id, BYTE* destination);

  // Shapes, points, heads and texts (GameShapes.cpp).
  void DrawShape(const BYTE* data, int x, int y, WORD zoom, int colour);
  bool PolygonOnPage(const BYTE* data, int x, int y, WORD zoom, int* points, int* left, int* top);
  void FillPolygonNative(const BYTE* data, int x, int y, WORD zoom, int colour);
  void FillPolygonScaled(const BYTE* data, int x, int y, WORD zoom, int colour);
  void DrawPoint(int x, int y, int colour);
  void DrawHead(int x, int y, int rightHalf);
  void DrawGameString(int id, int column, int line, int colour);
  void DrawCharScaled(int character, int column, int line, int colour);
  void DrawCharNative(int character, int column, int line, int colour);

  // The polygon data that holds data, with the bytes left from data on; 0 when
  // data lies in neither.
  int ShapeBytesLeft(const BYTE* data) const;

  // The frame's drawing work: StartFrameWork gives a frame its whole bound;
  // SpendWork takes units from it, and once it is spent refuses (false) with
  // the machine's warning, so the caller draws nothing more.
  void StartFrameWork();
  bool SpendWork(long long units);
  long long FrameWorkBound() const;

  CGameVM* m_Machine;
  BYTE* m_Page[NUM_PAGES];
  BYTE* m_WorkPage;
  BYTE* m_ShownPage;
  BYTE* m_DrawPage;
  WORD m_Inverse[INVERSE_SIZE];
  int m_ApplyBitmapPalette;
  int m_AlternatePalette;
  int m_Native;
  DWORD m_BitmapPaletteE[256];
  DWORD m_BitmapPaletteT[256];
  DWORD m_BitmapPaletteP[256];
  int m_TLoaded;
  int m_PLoaded;
  DWORD m_LivePalette[256];
  DWORD m_FadeBase[256];
  DWORD m_StoredPalette[NUM_STORED_PALETTES][256];
  BYTE m_PaletteData[PALETTE_DATA_SIZE];
  BYTE m_PartPolygons[POLYGON_DATA_SIZE];
  BYTE m_SharedPolygons[POLYGON_DATA_SIZE];
  const BYTE* m_PolygonBase;
  int m_FadeState;
  int m_FontRows;
  SHORT m_RequestedPalette;
  SHORT m_CurrentPalette;
  int m_FadeLevel;
  int m_Alternation;
  int m_Width;
  int m_Height;
  SBitmap m_Font;
  SBitmap m_FontOriginal;
  SBitmap m_Heads;
  float m_ScaleX;
  float m_ScaleY;
  int m_ShapeBudget;      // shapes left to the drawing instruction being run
  long long m_FrameWork;  // drawing work left to the frame being run
  // Bytes written by page fills and polygon spans, for measurements.
  unsigned long long m_FilledBytes;

 private:
  void DrawShapeAt(const BYTE* data, int x, int y, WORD zoom, int colour, int depth);
  void FillSpan(BYTE* row, int offset, int from, int to, int colour);
  void LoadFont(const char* name, SBitmap* bitmap);
  void FreeBitmaps();
};
