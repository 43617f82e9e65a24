// The texture pages: every texture the engine draws with lives in one slot of
// a fixed table, found by name and shared by reference count. Names beginning
// with '#' are built in or generated: page 0 "#White" (the fallback of every
// failed load), "#Mirror" (the mirror's render target), the water effect's.
// The formats all loads convert to are chosen here once per display set-up.
#pragma once

#include <windows.h>
#include <d3d8.h>

#include "Dispx8.h"
#include "ImageX8.h"

struct STextureLimits;

constexpr int MAX_TEXTURE_PAGES = 512;
constexpr int MAX_PALETTES = 256;
constexpr int TEXTURE_NAME_SIZE = 128;
// A texture's path as the loads take it, from the textures folder.
constexpr int TEXTURE_PATH_SIZE = 256;
// Page 0's file.
inline constexpr char k_WhiteTextureFile[] = "Scripts\\White.Tga";

// Lookup and page flags.
enum : DWORD { TEXPAGE_BUMP = 0x4000, TEXPAGE_CONVERT = 0x8000, TEXPAGE_NORMAL = 0x10000 };

// SelectTextureFormats' result.
enum : int {
  TEXFMT_PAL8 = 0x2,
  TEXFMT_15BIT = 0x4,
  TEXFMT_16BIT = 0x8,
  TEXFMT_24BIT = 0x10,
  TEXFMT_TRUE_COLOUR = 0x20,
  TEXFMT_ALPHA = 0x40,
};

struct STexPage {
  STexPage();
  ~STexPage();
  STexPage(const STexPage&) = delete;
  STexPage& operator=(const STexPage&) = delete;

  CKelBitmapX8 m_Bitmap;
  int m_RefCount = 0;                   // 0: a free slot
  char m_Name[TEXTURE_NAME_SIZE] = {};  // empty: a free slot
  short m_PaletteSlot = -1;
  int m_SharesPalette = 0;  // slot 0 given when every palette was taken: never freed by this page
  DWORD m_Flags = 0;
  int m_MipLevels = 0;
  BitmapPalette m_PaletteCopy[CKelBitmapX8::PALETTE_SIZE] = {};
  int m_HasPaletteCopy = 0;                // found only by a lookup giving the same palette
  float m_ScaleU = 1.0f, m_ScaleV = 1.0f;  // 256 / width, 256 / height
};

struct SPaletteSlot {
  DWORD m_Reserved;
  DWORD m_Used;
};

// Created by the first start-up (null before).
extern STexPage* g_TexturePages;
extern int g_NumTexturePages;
extern SPaletteSlot* g_Palettes;
extern int g_NumPalettes;
extern STexPage* g_MirrorPage;
extern IDirect3DTexture8* g_MirrorTexture;
extern IDirect3DSurface8* g_MirrorSurface;
extern IDirect3DSurface8* g_MirrorDepth;
extern PixelFormatInfo g_Pal8Format, g_RgbXFormat, g_RgbAFormat;
extern D3DFORMAT g_BumpFormat;

// The table of MAX_TEXTURE_PAGES free slots and the palette table; false
// when they exist already.
bool CreateTexturePages();
// Page 0 "#White" from k_WhiteTextureFile, with the start-up's one reference
// (a missing or damaged file: the loader's warning, and page 0 draws white
// without a texture, as a stage without a texture does).
void LoadWhitePage();
// Frees every page with a count, then deletes both tables; with warn, a
// page still held (page 0 aside) is reported.
void DeleteTexturePages(int warn);
// Frees every page that has a count, page 0 too (a full display change).
void FreeUsedTexturePages();

// The slot (slot -1: the first free from 1), or 0 when none is free or the
// texture cannot be made; a bitmap with a texture is taken over whole.
int AllocTexturePage(int slot, CKelBitmapX8* bitmap, const char* name, int mipLevels);
// The used slot of that name (extension aside), or 0; creates "#Mirror" and
// the water pages on first use.
int FindTexture(const char* name, DWORD flags, const BitmapPalette* palette);
// The format to load the file with, or 0 when found under no extension; path
// (room for 4 more characters) gets the extension found.
D3DFORMAT LoadTextureFile(CKelBitmapX8* bitmap, char* path);
// A page with one more reference; page 0 when the texture cannot be loaded.
STexPage* LoadTexture(const STextureLimits* limits, const char* name, DWORD flags, int mipLevels);
// Drops one reference; at 0 the page is freed (page 0 keeps the start-up's).
void ReleaseTexturePage(STexPage* page);
void FreeTexturePage(STexPage* page);
int SelectTextureFormats();
void PrintFormatInfo(const PixelFormatInfo* info, const char* label);
HRESULT CreateMirrorTarget();
void ReleaseMirrorTarget(int dropPage);
STexPage* ResetTexturePages();
