// The materials of the one model being read and converted: a library
// (CMatLib) of records (CMatTex) filled from the file's material chunks. For
// the materials the converted object uses it loads the texture images and
// measures the part of each that the faces use; the packer (TexPacker.h)
// packs those parts into the library's pages.
#pragma once

#include <windows.h>
#include <d3d8.h>

#include "ImageX8.h"

struct S3dsStream;
struct TPage;
class CMatLib;

constexpr int MAT_NAME_SIZE = 32;
constexpr int MAT_FOLDER_SIZE = 256;
constexpr int MAX_PAGE = 64;
// Animation frames are looked for up to ".999".
constexpr int MAX_MATERIAL_FRAMES = 999;

// Material chunk identifiers.
enum : WORD {
  CHUNK_PERCENT_I = 0x0030,
  CHUNK_PERCENT_F = 0x0031,
  CHUNK_MAT_NAME = 0xA000,
  CHUNK_MAT_TRANSPARENCY = 0xA050,
  CHUNK_MAT_TWO_SIDED = 0xA081,
  CHUNK_MAT_SELF_ILLUM = 0xA084,
  CHUNK_MAT_TEXTURE_MAP = 0xA200,
  CHUNK_MAT_OPACITY_MAP = 0xA210,
  CHUNK_MAT_MAP_FILE = 0xA300,
};

class CMatTex {
 public:
  CMatTex() = default;
  // Gives back the image and palette, and unlinks the record from the list
  // of the library it belongs to.
  ~CMatTex();
  CMatTex(const CMatTex&) = delete;
  CMatTex& operator=(const CMatTex&) = delete;

  // Takes the image of bitmap (level 0 locked) into material, unless material
  // has one already; the bitmap forgets what it gave. 2-byte images are taken
  // as 24-bit copies; other sizes but 1, 3 and 4 are refused with a warning.
  static void TakeTexInfos(CKelBitmapX8* bitmap, CMatTex* material);

  CMatTex* m_Next = nullptr;
  CMatTex* m_Previous = nullptr;
  char m_Name[MAT_NAME_SIZE] = {};
  char m_TextureFile[MAT_NAME_SIZE] = {};
  char m_MaskFile[MAT_NAME_SIZE] = {};
  IDirect3DSurface8* m_Surface = nullptr;  // locked while held
  IDirect3DTexture8* m_Texture = nullptr;
  BYTE* m_Pixels = nullptr;            // rows width x pixel size bytes apart
  int m_PixelSize = 0;                 // 1 (palettised), 3 or 4
  BitmapPalette* m_Palette = nullptr;  // CKelBitmapX8::PALETTE_SIZE entries, owned
  int m_PaletteCount = 0;
  int m_BitmapWidth = 0, m_BitmapHeight = 0;
  int m_MappingWidth = 0, m_MappingHeight = 0;  // texels the faces use
  float m_UMin = 1.0f, m_VMin = 1.0f;
  float m_UMax = 0.0f, m_VMax = 0.0f;
  int m_UseCount = 0;  // faces that use the material
  int m_Used = 0;      // marked: loaded and packed
  int m_OpacityMap = 0;
  int m_TwoSided = 0;
  WORD m_Transparency = 0;      // percent
  WORD m_SelfIllumination = 0;  // percent
  int m_NumFrames = 0;          // animation frames following in the list
  int m_XTiled = 0, m_YTiled = 0;
  BYTE m_PageNumber = 0;
  TPage* m_Page = nullptr;
  short m_PageX = 0, m_PageY = 0;

  // The library whose list holds the record (null: none).
  CMatLib* m_Library = nullptr;
  // A 24-bit copy of a 2-byte image (new[]): m_Pixels points into it.
  BYTE* m_OwnedPixels = nullptr;
};

class CMatLib {
 public:
  // Becomes the current library unless one is.
  CMatLib();
  // Destroys every material and page; no longer current.
  ~CMatLib();
  CMatLib(const CMatLib&) = delete;
  CMatLib& operator=(const CMatLib&) = delete;

  // Appends a record at the end of the list.
  void Append(CMatTex* material);

  char m_TextureFolder[MAT_FOLDER_SIZE] = {};
  CMatTex* m_FirstMaterial = nullptr;
  int m_NumMaterials = 0;  // added so far, frames included; never lowered
  TPage* m_Pages[MAX_PAGE] = {};
  int m_NumPages = 0;
  int m_MaxPageWidth = 0, m_MaxPageHeight = 0;
  int m_LowColorPixelSize = 1;
  int m_HiColorPixelSize = 2;
};

// The current library, or null.
extern CMatLib* g_MatLib;

// Reads the material chunk at the stream's position (within end) into the
// current library: the new material, or the library's one of the same name.
// Null without a current library.
CMatTex* ReadMaterial(S3dsStream* stream, long long end, int depth);
// The first material named name, without case; null when none is.
CMatTex* FindMaterial(CMatLib* library, const char* name);
// Loads the image of every marked material that has none and a texture file.
void LoadMaterialTextures(CMatLib* library);
// The mapping size of a material from its bounds and bitmap size.
void ComputeMappingSize(CMatTex* material);

// Destroys a page of the packer (TexPacker.cpp).
void DeleteTexturePage(TPage* page);
