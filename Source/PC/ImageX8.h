// The engine's image holder and its bitmap font. A CKelBitmapX8 is one
// texture with its mip levels, or one plain surface, made from an image file
// (through D3DX first, then the own readers of ImageReaders.h) or from
// decoded pixels, with an optional 256-entry palette and a lock on one level.
// A CKelFont2D is a 16 x 16 grid of glyph cells in such a bitmap, with the
// metrics the display's text and the engine fonts draw with.
#pragma once

#include <windows.h>
#include <d3d8.h>

class CDispX8;

// Mip levels argument of the loaders.
enum {
  BITMAP_SURFACE = -2,  // a plain image surface, no texture
  BITMAP_ONE_LEVEL = -1,  // (any other negative value too)
  BITMAP_FULL_CHAIN = 0,
};

// File kinds GetImageInfo reports beside the D3DX image file formats.
enum : DWORD {
  BITMAP_KIND_OWN_BMP = 0,
  BITMAP_KIND_PCX = 0x7FFFFFFC,
  BITMAP_KIND_RAW = 0x7FFFFFFD,
  BITMAP_KIND_GIF = 0x7FFFFFFE,
  BITMAP_KIND_UNKNOWN = 0x7FFFFFFF,
};

struct BitmapPalette {
  BYTE m_Red, m_Green, m_Blue, m_Flags;
};

class CSpriteX8 {};

class CKelBitmapX8 : public CSpriteX8 {
 public:
  static constexpr int PALETTE_SIZE = 256;

  CKelBitmapX8(CDispX8* display = nullptr, const char* name = nullptr, D3DFORMAT format = D3DFMT_UNKNOWN,
               int levels = BITMAP_ONE_LEVEL);
  ~CKelBitmapX8();
  CKelBitmapX8(const CKelBitmapX8&) = delete;
  CKelBitmapX8& operator=(const CKelBitmapX8&) = delete;

  int Load(CDispX8* display, const char* name, D3DFORMAT format, int levels, int reuse = 0,
           const BitmapPalette* paletteOverride = nullptr, const SIZE* minimum = nullptr);
  D3DFORMAT GetImageInfo(CDispX8* display, const char* name, int dropData);
  // The palette (PALETTE_SIZE entries from new[], or null) becomes the
  // bitmap's: kept with a P8 surface, freed otherwise.
  HRESULT CreateFromMemory(CDispX8* display, const void* pixels, int levels, int width, int height,
                           BitmapPalette* palette, D3DFORMAT sourceFormat, D3DFORMAT wantedFormat,
                           const SIZE* minimum = nullptr);
  HRESULT FillMipLevels(CDispX8* display, int levels);
  HRESULT Lock(int level);
  HRESULT Unlock();
  void Free();

  float m_Width = 0.0f, m_Height = 0.0f;
  float m_Spare[2] = {};
  float m_ExtentU = 1.0f, m_ExtentV = 1.0f;
  IDirect3DTexture8* m_Texture = nullptr;
  // Locked: the level's pixels. Otherwise the file data GetImageInfo kept, or
  // a reader's decoded pixels (owned).
  BYTE* m_Pixels = nullptr;
  BitmapPalette* m_Palette = nullptr;  // PALETTE_SIZE entries, owned
  WORD m_PaletteCount = 0;
  WORD m_BytesPerPixel = 0;
  int m_LockedLevel = -1;
  int m_Pitch = 0;  // locked: bytes per row; after GetImageInfo: the kept data's size
  IDirect3DSurface8* m_Surface = nullptr;
  D3DFORMAT m_Format = D3DFMT_UNKNOWN;
  DWORD m_FileKind = BITMAP_KIND_UNKNOWN;
  int m_IntWidth = 0, m_IntHeight = 0;
  int m_HasAlpha = 0;
};

// Font flags.
enum { FONT_WORD_WRAP = 0x1, FONT_FIXED_WIDTH = 0x2 };

// The metrics block; it also stands alone in the menus' font settings.
struct CKelFont {
  CKelFont();

  int m_Kind;              // 1 a bitmap font, 3 an engine font
  float m_CellWidth;       // pixels of the 640 x 480 space
  float m_CellHeight;
  float m_LineHeight;
  float m_VerticalOffset;
  float m_Spacing;         // sixteenths of a cell width
  float m_WidestGlyph;     // in cells
  int m_Flags;             // FONT_*
  D3DCOLOR m_Background;   // a non-zero alpha byte draws a box behind the text
  D3DCOLOR m_TextColor;
  int m_Align;
  int m_VerticalAlign;
  int m_BackgroundKind;
  float m_Shadow;
};

struct GlyphInfo {
  float m_Width, m_Height;  // sixteenths of a cell: 16 is a whole cell
  float m_U0, m_V0, m_U1, m_V1;
  float m_OffsetX, m_OffsetY;
  float m_Spare[2];
  IDirect3DTexture8* m_Texture;
};

class CKelFont2D : public CKelBitmapX8, public CKelFont {
 public:
  static constexpr int NUM_GLYPHS = 256;

  CKelFont2D(CDispX8* display, const char* name, D3DCOLOR textColor, D3DCOLOR background);
  void BuildGlyphTable(CKelBitmapX8* bitmap);

  int m_Reserved = 0;
  GlyphInfo m_Glyphs[NUM_GLYPHS] = {};
  float m_WrapWidth = 0.0f;  // 0: WordWrap leaves the text alone
};
