// Body of TexturePages.h. A load looks the name up first (a hit only adds a
// reference), then tries the file under each known extension; a file named
// after the texture with "_mask" gives the texture its alpha (the mask's
// green channel). Every failure falls back to page 0, counted, so a caller
// always gets a page to release.
#include "TexturePages.h"

#include <cstdio>
#include <cstring>

#include <d3dx8.h>

#include "KelFile.h"
#include "KelPrint.h"
#include "KelString.h"
#include "Mot3dInit.h"
#include "SpecialFx.h"
#include "Shader.h"

namespace {

const char* const SOURCE_NAME = "Mot3dInit";
#define RELEASE(object) ReleaseDispObject(object, SOURCE_NAME, __LINE__)

// A palette handed to the device is the bitmap's as it stands.
static_assert(sizeof(BitmapPalette) == sizeof(PALETTEENTRY), "palettes go to SetPaletteEntries unconverted");

// The extensions a texture file is looked for under, in this order.
const char* const TEXTURE_EXTENSIONS[] = {".Tga", ".Gif", ".Jpg", ".Bmp", ".Pcx", ".Raw"};
// A JPEG smaller than this on either side is not taken.
const int MIN_JPEG_SIDE = 8;
// The mask's suffix before the extension.
const char MASK_SUFFIX[] = "_mask";
// Names beginning with # belong to pages made by the program instead of read from a file.
// FindTexture creates the water and mirror pages the first time they are asked for; LoadWhitePage
// puts the last name on page 0.
const char* const WATER_NORMAL_PAGE = "#WaterFxNormal";
const char* const WATER_BUMP_PAGE = "#WaterFxBump";
const char* const MIRROR_PAGE = "#Mirror";
const char* const WHITE_PAGE = "#White";
// The mirror target's size before scaling, and the screen width it is meant for.
const int DEFAULT_MIRROR_SIDE = 256;
// Mirror sides are multiplied by screen width / 640, so a side of 256 becomes 320 on an 800-wide
// screen, before it is rounded to a power of two.
const float MIRROR_BASE_WIDTH = 640.0f;

// SelectTextureFormats' candidates, in the order they are tried.
const D3DFORMAT TEXTURE_CANDIDATES[] = {
    D3DFMT_R8G8B8,   D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5,    D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5,
    D3DFMT_A4R4G4B4, D3DFMT_R3G3B2,   D3DFMT_A8,       D3DFMT_A8R3G3B2,  D3DFMT_X4R4G4B4, D3DFMT_A8P8,
    D3DFMT_P8,       D3DFMT_L8,       D3DFMT_A8L8,     D3DFMT_A4L4,      D3DFMT_V8U8,     D3DFMT_L6V5U5,
    D3DFMT_X8L8V8U8, D3DFMT_Q8W8V8U8, D3DFMT_V16U16,   D3DFMT_W11V11U10, D3DFMT_UYVY,     D3DFMT_YUY2,
    D3DFMT_DXT1,     D3DFMT_DXT2,     D3DFMT_DXT3,     D3DFMT_DXT4,      D3DFMT_DXT5,
};
// The bump format wanted most first.
const D3DFORMAT BUMP_PREFERENCE[] = {D3DFMT_Q8W8V8U8, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8};

// The name, not the reference count, tells whether a slot is free. A page in use must therefore
// have a non-empty name, and freeing a page must clear it.
bool IsFree(const STexPage& page) { return page.m_Name[0] == '\0'; }

// The format a texture of this source format is made in.
D3DFORMAT TextureFormatFor(D3DFORMAT source) {
  PixelFormatInfo info;
  GetFormatInfo(source, &info);
  // Alpha is tested before RGB because a format can carry both flags, and one such as A8R8G8B8
  // must not lose its alpha by matching the RGB line first. A format with none of the three flags
  // is kept as it is.
  if (info.m_Flags & PIXFMT_ALPHA) return static_cast<D3DFORMAT>(g_RgbAFormat.m_Format);
  if (info.m_Flags & PIXFMT_RGB) return static_cast<D3DFORMAT>(g_RgbXFormat.m_Format);
  if (info.m_Flags & PIXFMT_PALETTIZED)
    return static_cast<D3DFORMAT>((g_EngineFlags & ENGINE_PAL8_TEXTURES) ? g_Pal8Format.m_Format
                                                                         : g_RgbXFormat.m_Format);
  return source;
}

// Moves one bitmap's record into another, the source left empty.
void TakeBitmap(CKelBitmapX8* to, CKelBitmapX8* from) {
  // The target's own resources go first; the assignments below would otherwise overwrite the only
  // pointers to them.
  to->Free();
  to->m_Width = from->m_Width;
  to->m_Height = from->m_Height;
  to->m_Spare[0] = from->m_Spare[0];
  to->m_Spare[1] = from->m_Spare[1];
  to->m_ExtentU = from->m_ExtentU;
  to->m_ExtentV = from->m_ExtentV;
  to->m_Texture = from->m_Texture;
  to->m_Pixels = from->m_Pixels;
  to->m_Palette = from->m_Palette;
  to->m_PaletteCount = from->m_PaletteCount;
  to->m_BytesPerPixel = from->m_BytesPerPixel;
  to->m_LockedLevel = from->m_LockedLevel;
  to->m_Pitch = from->m_Pitch;
  to->m_Surface = from->m_Surface;
  to->m_Format = from->m_Format;
  to->m_FileKind = from->m_FileKind;
  to->m_IntWidth = from->m_IntWidth;
  to->m_IntHeight = from->m_IntHeight;
  to->m_HasAlpha = from->m_HasAlpha;
  // The texture, pixels, palette and surface now belong to the target. They are cleared here,
  // along with the lock state, so that the Free below can't release what was just handed over.
  from->m_Texture = nullptr;
  from->m_Pixels = nullptr;
  from->m_Palette = nullptr;
  from->m_Surface = nullptr;
  from->m_LockedLevel = -1;
  from->m_Pitch = 0;
  from->Free();
}

// The first lookup pass: the used slot of that name, palette copy and flags.
int SearchPages(const char* name, DWORD flags, const BitmapPalette* palette) {
  // The search starts at 1 because page 0 is the fallback and a result of 0 means that nothing was
  // found.
  for (int i = 1; i < g_NumTexturePages; ++i) {
    const STexPage& page = g_TexturePages[i];
    if (page.m_RefCount == 0 || StrICmp(page.m_Name, name) != 0) continue;
    if (palette) {
      // With a palette given, only a page holding a byte-for-byte equal copy matches; without one,
      // only a page that has no copy. One name can thus stand for several pages that differ in
      // palette.
      if (!page.m_HasPaletteCopy || std::memcmp(page.m_PaletteCopy, palette, sizeof page.m_PaletteCopy) != 0) continue;
    } else if (page.m_HasPaletteCopy) {
      continue;
    }
    // A normal-map request needs a page with that flag, and the bump flag is then not looked at. A
    // bump request needs a bump page. A request with neither flag takes a page whatever its flags
    // are.
    if (flags & TEXPAGE_NORMAL) {
      if (!(page.m_Flags & TEXPAGE_NORMAL)) continue;
    } else if ((flags & TEXPAGE_BUMP) && !(page.m_Flags & TEXPAGE_BUMP)) {
      continue;
    }
    return i;
  }
  return 0;
}

// Rounds a mirror side to a power of two: up when past the midpoint 3 x 2^n
// of the octave it lies in, else down; 2 or less stays.
float RoundMirrorSide(float value) {
  // For 600 the loop stops at p = 256, the first with 2p < 600; 600 is not above 3p = 768, so the
  // result is 512. For 800 it stops at the same p, but 800 is above 768 and gives 1024. An exact
  // 512 stops at p = 128 and stays 512.
  for (int n = 15; n >= 0; --n) {
    const float p = static_cast<float>(1 << n);
    if (2.0f * p < value) return value > 3.0f * p ? 4.0f * p : 2.0f * p;
  }
  return value;
}

// Reads a side from the SpecialFx settings, 256 by default, and keeps it between 1 and the
// device's limit. A limit of 0 counts as no limit.
int MirrorSide(const char* key, DWORD deviceMax) {
  int side = MainInt("SpecialFx", key, DEFAULT_MIRROR_SIDE);
  if (side <= 0) side = 1;
  if (deviceMax > 0 && static_cast<DWORD>(side) > deviceMax) side = static_cast<int>(deviceMax);
  return side;
}

// Frees every page that has a count; with warn, reports those still held.
void FreeUsedPages(int warn) {
  // Page 0 is included, though never reported. FreeTexturePage empties a slot however many
  // references are left, so a page pointer kept by a caller refers to an empty slot afterwards.
  for (int i = 0; i < g_NumTexturePages; ++i) {
    STexPage& page = g_TexturePages[i];
    if (page.m_RefCount == 0) continue;
    --page.m_RefCount;
    if (warn && page.m_RefCount >= 0 && i != 0)
      std::printf("Warning: texture page %d still used %d time(s) at shut-down (%s)\n", i, page.m_RefCount,
                  page.m_Name);
    FreeTexturePage(&page);
  }
}

}  // namespace

// A page is known by its index here, and the array is not resized, so pointers to its elements
// hold until DeleteTexturePages. Element 0 is the white fallback.
STexPage* g_TexturePages = nullptr;
int g_NumTexturePages = 0;
// The index of a slot is also the palette number used with the device in SetPaletteEntries.
SPaletteSlot* g_Palettes = nullptr;
int g_NumPalettes = 0;
// Points into g_TexturePages and owns nothing; FreeTexturePage clears it when that slot is
// emptied.
STexPage* g_MirrorPage = nullptr;
// This pointer and the mirror page's bitmap each hold a reference to the texture, so
// ReleaseMirrorTarget releases both.
IDirect3DTexture8* g_MirrorTexture = nullptr;
IDirect3DSurface8* g_MirrorSurface = nullptr;
IDirect3DSurface8* g_MirrorDepth = nullptr;
// Chosen by SelectTextureFormats and read by TextureFormatFor, so the selection has to run before
// textures are loaded.
PixelFormatInfo g_Pal8Format, g_RgbXFormat, g_RgbAFormat;
// P8 serves as the mark for "no bump format found yet"; it is not among the preferred ones.
D3DFORMAT g_BumpFormat = D3DFMT_P8;

STexPage::STexPage() = default;

STexPage::~STexPage() { m_Bitmap.Free(); }

bool CreateTexturePages() {
  // A second call leaves the existing tables and their pages alone and returns false.
  if (g_TexturePages) return false;
  g_TexturePages = new STexPage[MAX_TEXTURE_PAGES];
  g_NumTexturePages = MAX_TEXTURE_PAGES;
  // The trailing parentheses value-initialise the slots, so that m_Used is not left indeterminate
  // for the free-slot search in AllocTexturePage.
  g_Palettes = new SPaletteSlot[MAX_PALETTES]();
  g_NumPalettes = MAX_PALETTES;
  return true;
}

void LoadWhitePage() {
  if (!g_TexturePages) return;
  STexPage& white = g_TexturePages[0];
  white.m_Bitmap.Load(g_Display, k_WhiteTextureFile, D3DFMT_UNKNOWN, BITMAP_ONE_LEVEL, 0, nullptr, nullptr);
  Strncpy(white.m_Name, WHITE_PAGE, TEXTURE_NAME_SIZE);
  // This one reference is the base count that ReleaseTexturePage refuses to drop; each fallback
  // handed out by LoadTexture comes on top of it.
  white.m_RefCount = 1;
  // The scale is 256 divided by the size in texels: 1 for a 256-wide image, 4 for a 64-wide one.
  // An image without a size would divide by zero, so the scales are then left as they were.
  if (white.m_Bitmap.m_Width > 0.0f && white.m_Bitmap.m_Height > 0.0f) {
    white.m_ScaleU = 256.0f / white.m_Bitmap.m_Width;
    white.m_ScaleV = 256.0f / white.m_Bitmap.m_Height;
  }
}

void DeleteTexturePages(int warn) {
  // The mirror goes first, while its page is still in the table. The pages must then be freed
  // before the palette table is deleted, because FreeTexturePage marks their palette slots unused.
  ReleaseMirrorTarget(1);
  if (g_TexturePages) FreeUsedPages(warn);
  delete[] g_TexturePages;
  g_TexturePages = nullptr;
  g_NumTexturePages = 0;
  delete[] g_Palettes;
  g_Palettes = nullptr;
  g_NumPalettes = 0;
}

void FreeUsedTexturePages() {
  // The tables stay allocated, but page 0 is emptied too, so LoadWhitePage has to follow before
  // textures are used again.
  if (g_TexturePages) FreeUsedPages(0);
}

void FreeTexturePage(STexPage* page) {
  if (!page) return;
  page->m_RefCount = 0;
  // Only the page that took the palette slot gives it back. A page that shares slot 0 must not, or
  // the slot would be handed out again while its real owner still draws with it.
  if (page->m_PaletteSlot >= 0 && !page->m_SharesPalette && g_Palettes && page->m_PaletteSlot < g_NumPalettes)
    g_Palettes[page->m_PaletteSlot].m_Used = 0;
  // From here on IsFree reports the slot as available.
  page->m_Name[0] = '\0';
  page->m_Bitmap.Free();
  page->m_ScaleU = page->m_ScaleV = 1.0f;
  page->m_PaletteSlot = -1;
  page->m_SharesPalette = 0;
  page->m_HasPaletteCopy = 0;
  page->m_Flags = 0;
  // Otherwise the pointer would go on naming this slot after another texture has moved in.
  if (page == g_MirrorPage) g_MirrorPage = nullptr;
}

void ReleaseTexturePage(STexPage* page) {
  if (!page || page->m_RefCount <= 0) return;
  // If two failed loads raise page 0 from 1 to 3, two releases bring it back to 1, and further
  // ones are ignored.
  if (page == g_TexturePages && page->m_RefCount == 1) return;  // the fallback stays loaded
  if (--page->m_RefCount == 0) FreeTexturePage(page);
}

// Makes a page from a bitmap and returns its slot with a count of 1, or 0 on failure. Once a slot
// is settled the bitmap's contents are used up: its texture is moved into the page, or its pixels
// are copied into a new texture and given back. If no slot is available the bitmap is left
// untouched.
int AllocTexturePage(int slot, CKelBitmapX8* bitmap, const char* name, int mipLevels) {
  if (!g_TexturePages || !bitmap) return 0;
  if (slot == -1) {
    // A slot of -1 asks for the first free one. The search skips page 0, which is kept for the
    // fallback.
    for (int i = 1; i < g_NumTexturePages && slot < 0; ++i)
      if (IsFree(g_TexturePages[i])) slot = i;
    if (slot < 0) {
      std::printf("Warning: can't create texture surface; all texture slots used (NbTex = %d) !\n", g_NumTexturePages);
      return 0;
    }
  } else if (slot < 0 || slot >= g_NumTexturePages || !IsFree(g_TexturePages[slot])) {
    std::printf("Warning: can't load TPage to slot %d; it isn't available !\n", slot);
    return 0;
  }
  STexPage& page = g_TexturePages[slot];

  short paletteSlot = -1;
  int shared = 0;
  // A palette slot is needed only when textures stay palettised; without the flag,
  // TextureFormatFor sends palettised images to the RGB format.
  if (bitmap->m_Palette && (g_EngineFlags & ENGINE_PAL8_TEXTURES) && g_Palettes) {
    for (int i = 0; i < g_NumPalettes && paletteSlot < 0; ++i)
      if (g_Palettes[i].m_Used == 0) paletteSlot = static_cast<short>(i);
    if (paletteSlot >= 0) {
      g_Palettes[paletteSlot].m_Used = 1;
      if (g_Display && g_Display->m_Device)
        g_Display->m_Device->SetPaletteEntries(static_cast<UINT>(paletteSlot),
                                               reinterpret_cast<const PALETTEENTRY*>(bitmap->m_Palette));
    } else {
      paletteSlot = 0;  // every palette is taken: the page shares the first
      shared = 1;
    }
  }

  if (mipLevels == -1) mipLevels = g_MipLevels;
  // Counts the levels below the full-size one, which is why CreateFromMemory is asked for
  // mipLevels + 1.
  page.m_MipLevels = mipLevels;
  page.m_Flags = 0;
  page.m_PaletteSlot = paletteSlot;
  page.m_SharesPalette = shared;
  // An unnamed page gets a name from its slot, such as Tex007 for slot 7, since an empty name
  // would mark the slot as free.
  if (name && name[0]) Strncpy(page.m_Name, name, TEXTURE_NAME_SIZE);
  else std::snprintf(page.m_Name, sizeof page.m_Name, "Tex%03d", slot);
  page.m_ScaleU = bitmap->m_Width > 0.0f ? 256.0f / bitmap->m_Width : 1.0f;
  page.m_ScaleV = bitmap->m_Height > 0.0f ? 256.0f / bitmap->m_Height : 1.0f;

  // A bitmap that already has a device texture is moved as it is, with no conversion; the mirror
  // target comes in this way.
  if (bitmap->m_Texture) {
    TakeBitmap(&page.m_Bitmap, bitmap);
    page.m_RefCount = 1;
    return slot;
  }

  const int width = static_cast<int>(bitmap->m_Width), height = static_cast<int>(bitmap->m_Height);
  BitmapPalette* palette = bitmap->m_Palette;
  bitmap->m_Palette = nullptr;  // CreateFromMemory keeps or frees it
  const HRESULT hr = page.m_Bitmap.CreateFromMemory(g_Display, bitmap->m_Pixels, mipLevels + 1, width, height, palette,
                                                    bitmap->m_Format, TextureFormatFor(bitmap->m_Format), nullptr);
  if (SUCCEEDED(hr))
    KelPrint("\tNumTex: %d; NumPal: %d; Dx: %d; Dy; %d; Name: %s\n", slot, paletteSlot, width, height, page.m_Name);
  // Pixels of a locked bitmap belong to the lock and go back through Unlock; otherwise they are a
  // heap array to be deleted. This is done whether or not the texture could be made.
  if (bitmap->m_LockedLevel >= 0) {
    bitmap->Unlock();
  } else {
    delete[] bitmap->m_Pixels;
    bitmap->m_Pixels = nullptr;
  }
  if (FAILED(hr)) {
    // The slot goes back; page 0, the caller's fallback, keeps its count.
    FreeTexturePage(&page);
    return 0;
  }
  page.m_RefCount = 1;
  return slot;
}

// Returns the page's index without adding a reference; LoadTexture does that. Page names are
// stored without extension, so the extension is cut from the key too, and Rock.Tga finds the page
// named Rock.
int FindTexture(const char* name, DWORD flags, const BitmapPalette* palette) {
  if (!g_TexturePages || !name) return 0;
  char key[TEXTURE_NAME_SIZE];
  Strncpy(key, name, TEXTURE_NAME_SIZE, 0);
  *GetExtension(key) = '\0';
  if (const int found = SearchPages(key, flags, palette)) return found;

  if (StrICmp(key, WATER_NORMAL_PAGE) == 0 || StrICmp(key, WATER_BUMP_PAGE) == 0) {
    if (!(g_SpecialFxFlags & FX_WATER_EFFECT)) return 0;
    // WaterFxInit is expected to make the pages, and the second search then finds the one asked
    // for. If it fails, the flag is cleared, so later requests stop at the test above instead of
    // trying again.
    if (FAILED(WaterFxInit())) {
      DeleteWaterFx();
      g_SpecialFxFlags &= ~FX_WATER_EFFECT;
      return 0;
    }
    return SearchPages(key, flags, palette);
  }
  if (StrICmp(key, MIRROR_PAGE) == 0) {
    // A successful call puts the mirror page in the table, where the search below finds it by
    // name.
    if (CreateMirrorTarget() < 0) {
      g_SpecialFxFlags &= ~FX_MIRRORS;
      return 0;
    }
    return SearchPages(key, flags, palette);
  }
  return 0;
}

// Reads only the image's header data, and returns the format the texture should be made in. The
// path is edited in place: on success it names the file that was found, which the caller then
// loads, so its buffer needs room for an extension.
D3DFORMAT LoadTextureFile(CKelBitmapX8* bitmap, char* path) {
  const int numExtensions = static_cast<int>(sizeof TEXTURE_EXTENSIONS / sizeof TEXTURE_EXTENSIONS[0]);
  // A path with an extension is tried as it stands first.
  int next = *GetExtension(path) ? -1 : 0;
  for (; next < numExtensions; ++next) {
    if (next >= 0) ReplaceExtension(path, TEXTURE_EXTENSIONS[next]);
    const D3DFORMAT format = bitmap->GetImageInfo(g_Display, path, 0);
    if (format == D3DFMT_UNKNOWN) continue;
    // A JPEG that is too small doesn't end the search; the bitmap is emptied and the next
    // extension gets its turn.
    if (bitmap->m_FileKind == D3DXIFF_JPG && (bitmap->m_Width < MIN_JPEG_SIDE || bitmap->m_Height < MIN_JPEG_SIDE)) {
      std::printf("Warning: .Jpg file '%s' is too small; it's %dx%d; at least, it should be 8x8\n", path,
                  static_cast<int>(bitmap->m_Width), static_cast<int>(bitmap->m_Height));
      bitmap->Free();
      continue;
    }
    return TextureFormatFor(format);
  }
  return D3DFMT_UNKNOWN;
}

STexPage* LoadTexture(const STextureLimits* limits, const char* name, DWORD flags, int mipLevels) {
  char path[TEXTURE_PATH_SIZE];
  Strncpy(path, name, TEXTURE_PATH_SIZE);
  // Slashes are unified before the lookup, so that a/b and a\b lead to the same page.
  for (char* p = path; *p; ++p)
    if (*p == '/') *p = '\\';
  if (mipLevels == -1) mipLevels = g_MipLevels;

  STexPage* white = g_TexturePages ? &g_TexturePages[0] : nullptr;
  // A page already loaded is shared as it is. A different number of mipmaps only prints a warning;
  // the texture is not loaded again.
  if (const int found = FindTexture(path, flags, nullptr)) {
    STexPage& page = g_TexturePages[found];
    ++page.m_RefCount;
    if (page.m_MipLevels != mipLevels)
      std::printf("Warning: Texture '%s' loaded with %d mipmap(s) is now wanted with %d mipmap(s)\n", page.m_Name,
                  page.m_MipLevels, mipLevels);
    return &page;
  }

  // Room for the textures folder, the mask's suffix and any extension.
  char file[TEXTURES_PATH_SIZE + TEXTURE_PATH_SIZE + 16];
  std::snprintf(file, sizeof file, "%s%s", g_TexturesPath, path);
  CKelBitmapX8 image;
  const D3DFORMAT format = LoadTextureFile(&image, file);
  if (format == D3DFMT_UNKNOWN) {
    std::printf("Warning: can't find file '%s', with all kind of known extensions\n", path);
    // The fallback gains a reference just as a real page would, so the caller's release stays
    // balanced.
    if (white) ++white->m_RefCount;
    return white;
  }

  SIZE minimum{};
  if (limits) minimum = {limits->m_Width, limits->m_Height};
  const SIZE* given = limits ? &minimum : nullptr;
  // Converted textures get a fixed format and a single level, and no mask file is looked for.
  if (flags & TEXPAGE_CONVERT) {
    const D3DFORMAT bump = (flags & TEXPAGE_BUMP) ? g_BumpFormat : D3DFMT_X8R8G8B8;
    image.Load(g_Display, file, bump, BITMAP_ONE_LEVEL, 1, nullptr, nullptr);
  } else {
    // Rock.Tga's mask is Rock_mask.Tga; without an extension the list is tried.
    char maskFile[sizeof file];
    std::snprintf(maskFile, sizeof maskFile, "%s", file);
    // Taken from the name the caller gave, not from file, to which LoadTextureFile may already
    // have added the extension it found.
    const char* nameExtension = GetExtension(path);
    *GetExtension(maskFile) = '\0';
    const size_t used = std::strlen(maskFile);
    std::snprintf(maskFile + used, sizeof maskFile - used, "%s%s", MASK_SUFFIX, nameExtension);
    CKelBitmapX8 mask;
    if (LoadTextureFile(&mask, maskFile) != D3DFMT_UNKNOWN) {
      // Both images are loaded as 32-bit surfaces that can be locked, so that the loop below can
      // address their bytes directly.
      image.Load(g_Display, file, D3DFMT_A8R8G8B8, BITMAP_SURFACE, 1, nullptr, given);
      mask.Load(g_Display, maskFile, D3DFMT_X8R8G8B8, BITMAP_SURFACE, 1, nullptr, given);
      if (image.m_Surface && SUCCEEDED(image.Lock(0)) && mask.m_Surface && SUCCEEDED(mask.Lock(0))) {
        if (image.m_Width != mask.m_Width || image.m_Height != mask.m_Height)
          std::printf("Warning: sizes of texture and mask don't match (%gx%g vs %gx%g)\n", image.m_Width,
                      image.m_Height, mask.m_Width, mask.m_Height);
        // Only the area common to both is copied, so neither image is read or written past its
        // end. Outside it the image keeps its own alpha.
        const int rows = static_cast<int>(image.m_Height < mask.m_Height ? image.m_Height : mask.m_Height);
        const int columns = static_cast<int>(image.m_Width < mask.m_Width ? image.m_Width : mask.m_Width);
        for (int y = 0; y < rows; ++y) {
          // Rows are found through the pitch, since a locked surface may have padding after its
          // width.
          BYTE* to = image.m_Pixels + static_cast<size_t>(y) * static_cast<size_t>(image.m_Pitch);
          const BYTE* from = mask.m_Pixels + static_cast<size_t>(y) * static_cast<size_t>(mask.m_Pitch);
          // Both are 32-bit, blue first: the mask's green byte is the image's alpha byte.
          for (int x = 0; x < columns; ++x) to[4 * x + 3] = from[4 * x + 1];
        }
        // Only the mask is unlocked. The image stays locked because AllocTexturePage still reads
        // its pixels, and unlocks it afterwards.
        mask.Unlock();
      }
    } else {
      image.Load(g_Display, file, format, mipLevels + 1, 1, nullptr, given);
    }
  }

  // A failed load leaves neither texture nor pixels, and control drops to the fallback at the end.
  if ((image.m_Texture || image.m_Pixels) && g_TexturePages && g_Palettes) {
    const char* formatName;
    if (image.m_Format == g_RgbAFormat.m_Format) formatName = "RgbA";
    else if (image.m_Format == g_RgbXFormat.m_Format) formatName = "Rgb";
    else if (image.m_Format == g_Pal8Format.m_Format) formatName = "Pal8";
    else {
      PixelFormatInfo info;
      GetFormatInfo(image.m_Format, &info);
      formatName = info.m_Name;
    }
    KelPrint("\tBitmap(%d*%d*%d)->Tex: %s (Format: %s)\n", static_cast<int>(image.m_Width),
             static_cast<int>(image.m_Height), image.m_BytesPerPixel * 8, file, formatName);
    char pageName[TEXTURE_NAME_SIZE];
    Strncpy(pageName, path, TEXTURE_NAME_SIZE);
    *GetExtension(pageName) = '\0';
    if (const int slot = AllocTexturePage(-1, &image, pageName, mipLevels)) {
      STexPage& page = g_TexturePages[slot];
      page.m_HasPaletteCopy = 0;
      // These two flags are kept because SearchPages compares them on later requests.
      // AllocTexturePage has set the flags to 0, so nothing from an earlier page in this slot
      // remains.
      page.m_Flags |= flags & (TEXPAGE_BUMP | TEXPAGE_NORMAL);
      return &page;
    }
  }
  if (white) ++white->m_RefCount;
  return white;
}

void PrintFormatInfo(const PixelFormatInfo* info, const char* label) {
  const DWORD f = info->m_Flags;
  KelPrint("%s: %9s %02d bits %s%s%s%s%s\n", label, info->m_Name ? info->m_Name : "", info->m_BytesPerPixel * 8,
           (f & PIXFMT_ALPHA) ? "ALPHA " : "", (f & PIXFMT_RGB) ? "RGB " : "",
           (f & PIXFMT_COMPRESSED) ? "Compressed " : "", (f & PIXFMT_PALETTIZED) ? "PAL " : "",
           (f & PIXFMT_BUMP) ? "Bump " : "");
}

int SelectTextureFormats() {
  // Earlier choices are cleared first, so a repeated call starts afresh. Below, an UNKNOWN format
  // means that none has been chosen.
  GetFormatInfo(D3DFMT_UNKNOWN, &g_Pal8Format);
  GetFormatInfo(D3DFMT_UNKNOWN, &g_RgbXFormat);
  GetFormatInfo(D3DFMT_UNKNOWN, &g_RgbAFormat);
  g_BumpFormat = D3DFMT_P8;
  if (!g_Display || !g_Display->m_D3D) return 0;
  int result = 0;
  for (D3DFORMAT candidate : TEXTURE_CANDIDATES) {
    if (FAILED(g_Display->m_D3D->CheckDeviceFormat(static_cast<UINT>(g_Display->m_Adapter), g_Display->m_DeviceType,
                                                   g_Display->m_AdapterFormat, 0, D3DRTYPE_TEXTURE, candidate)))
      continue;
    // The list is walked from the best format down and stops at the candidate or at the one
    // already held, whichever ranks higher. With A8R8G8B8 held, X8R8G8B8 replaces it; a later
    // A1R5G5B5 changes nothing.
    for (D3DFORMAT preferred : BUMP_PREFERENCE) {
      if (preferred == candidate || preferred == g_BumpFormat) {
        g_BumpFormat = preferred;
        break;
      }
    }
    PixelFormatInfo info;
    GetFormatInfo(candidate, &info);
    PrintFormatInfo(&info, "\tTexture");
    const bool none = g_RgbXFormat.m_Format == D3DFMT_UNKNOWN;
    if (!(info.m_Flags & PIXFMT_ALPHA)) {
      // Above 8 colour bits a format must be RGB, at 8 or fewer it must be palettised; the rest
      // are of no use as opaque textures.
      const bool usable =
          info.m_ColorBits > 8 ? (info.m_Flags & PIXFMT_RGB) != 0 : (info.m_Flags & PIXFMT_PALETTIZED) != 0;
      if (!usable) continue;
      if (info.m_BytesPerPixel * 8 == 8 && (info.m_Flags & PIXFMT_PALETTIZED)) {
        g_Pal8Format = info;
        result |= TEXFMT_PAL8;
      } else if (info.m_ColorBits == 15) {
        result |= TEXFMT_TRUE_COLOUR | TEXFMT_15BIT;
        if (none) g_RgbXFormat = info;
      } else if (info.m_ColorBits == 16) {
        result |= TEXFMT_TRUE_COLOUR | TEXFMT_16BIT;
        // With g_Textures32 at 0 a 16-bit format replaces even a 24-bit one tried earlier. With 1
        // it replaces only a format that is no deeper, so 24 bits stay.
        if (info.m_ColorBits >= g_RgbXFormat.m_ColorBits || g_Textures32 == 0) g_RgbXFormat = info;
      } else if (info.m_ColorBits == 24) {
        result |= TEXFMT_TRUE_COLOUR | TEXFMT_24BIT;
        if (none || (g_RgbXFormat.m_ColorBits <= 16 && g_Textures32 == 1)) g_RgbXFormat = info;
      }
    } else if (info.m_Flags & PIXFMT_RGB) {
      const bool noAlpha = g_RgbAFormat.m_Format == D3DFMT_UNKNOWN;
      bool take = false;
      // Suppose A8R8G8B8, A1R5G5B5 and A4R4G4B4 are all supported. With g_Textures32 at 0, each
      // later one replaces the one before and A4R4G4B4 remains; with 1, A8R8G8B8 stays because
      // neither has more alpha bits. A two-byte format with 7 or more alpha bits is taken only
      // when there is nothing else.
      if (info.m_BytesPerPixel == 4) take = g_Textures32 == 1 || noAlpha;
      else if (info.m_BytesPerPixel == 2)
        take = (g_Textures32 == 0 || info.m_AlphaBits > g_RgbAFormat.m_AlphaBits) && (info.m_AlphaBits < 7 || noAlpha);
      if (take) {
        g_RgbAFormat = info;
        result |= TEXFMT_ALPHA;
      }
    }
  }
  if (g_BumpFormat == D3DFMT_P8) g_BumpFormat = static_cast<D3DFORMAT>(g_RgbXFormat.m_Format);
  PrintFormatInfo(&g_Pal8Format, "\t==> Pal8 Tex");
  PrintFormatInfo(&g_RgbXFormat, "\t==> RgbX Tex");
  PrintFormatInfo(&g_RgbAFormat, "\t==> RgbA Tex");
  return result;
}

HRESULT CreateMirrorTarget() {
  if (!g_Display || !g_Display->m_Device) return D3DERR_INVALIDCALL;
  IDirect3DDevice8* device = g_Display->m_Device;
  // Saved before anything changes, because the new target is bound for a moment further down and
  // both outcomes restore the screen's.
  g_Display->SaveRenderTarget();
  const float scale = g_Display->m_Width / MIRROR_BASE_WIDTH;
  const DWORD maxWidth = g_Display->m_Caps.MaxTextureWidth, maxHeight = g_Display->m_Caps.MaxTextureHeight;
  // On a 1024-wide screen the scale is 1.6, so the default 256 becomes 409.6, which lies above 384
  // and is rounded to 512.
  const float w = RoundMirrorSide(static_cast<float>(MirrorSide("MirrorWidth", maxWidth)) * scale);
  const float h = RoundMirrorSide(static_cast<float>(MirrorSide("MirrorHeight", maxHeight)) * scale);
  const UINT width = w >= 1.0f ? static_cast<UINT>(w) : 1, height = h >= 1.0f ? static_cast<UINT>(h) : 1;
  const D3DFORMAT format = g_Display->m_Params.BackBufferFormat;

  // What was made before the failure goes again; the screen's target is back.
  const auto failed = [](const char* what, HRESULT hr) {
    std::printf("Error: Can't %s (%s)\n", what, D3dErrorName(hr));
    g_Display->RestoreRenderTarget();
    ReleaseMirrorTarget(0);
    return hr;
  };
  // The old surfaces are released but the page is kept, so pointers to it stay valid when the
  // target is made anew.
  ReleaseMirrorTarget(0);
  HRESULT hr =
      device->CreateTexture(width, height, 1, D3DUSAGE_RENDERTARGET, format, D3DPOOL_DEFAULT, &g_MirrorTexture);
  if (FAILED(hr)) {
    // Cleared because the failure path calls ReleaseMirrorTarget, which must not release a pointer
    // that was never obtained.
    g_MirrorTexture = nullptr;
    return failed("create Mirror RenderTarget", hr);
  }
  hr = g_MirrorTexture->GetSurfaceLevel(0, &g_MirrorSurface);
  if (FAILED(hr)) {
    g_MirrorSurface = nullptr;
    return failed("get Level 0 of Mirror RenderTarget", hr);
  }
  hr = device->CreateDepthStencilSurface(width, height, g_Display->m_Params.AutoDepthStencilFormat, D3DMULTISAMPLE_NONE,
                                         &g_MirrorDepth);
  if (FAILED(hr)) {
    g_MirrorDepth = nullptr;
    return failed("create Mirror DepthBuffer", hr);
  }
  // Bound once as a trial, to learn now whether the device accepts this pair of surfaces, and
  // undone right after.
  hr = device->SetRenderTarget(g_MirrorSurface, g_MirrorDepth);
  if (FAILED(hr)) return failed("set Mirror RenderTarget", hr);
  g_Display->RestoreRenderTarget();

  // The page holds a reference of its own, so freeing it is always balanced.
  g_MirrorTexture->AddRef();
  // An existing page keeps its slot, name and count, and only its texture and the description of
  // it are replaced.
  if (g_MirrorPage) {
    CKelBitmapX8& bitmap = g_MirrorPage->m_Bitmap;
    RELEASE(bitmap.m_Texture);
    bitmap.m_Texture = g_MirrorTexture;
    bitmap.m_Width = static_cast<float>(width);
    bitmap.m_Height = static_cast<float>(height);
    bitmap.m_Format = format;
    return D3D_OK;
  }
  CKelBitmapX8 bitmap;
  bitmap.m_Texture = g_MirrorTexture;
  bitmap.m_Width = static_cast<float>(width);
  bitmap.m_Height = static_cast<float>(height);
  bitmap.m_ExtentU = bitmap.m_ExtentV = 1.0f;
  bitmap.m_Format = format;
  PixelFormatInfo info;
  GetFormatInfo(format, &info);
  // A format with no positive byte size is recorded as 0, as the field is unsigned.
  bitmap.m_BytesPerPixel = static_cast<WORD>(info.m_BytesPerPixel > 0 ? info.m_BytesPerPixel : 0);
  const int slot = AllocTexturePage(-1, &bitmap, MIRROR_PAGE, -1);
  if (slot) g_MirrorPage = &g_TexturePages[slot];
  return D3D_OK;
}

// Releases the target's surfaces and the page's own texture reference. With dropPage 0 the page
// stays in its slot without a texture, ready for CreateMirrorTarget to fill again; otherwise the
// mirror's hold on it is given up as well.
void ReleaseMirrorTarget(int dropPage) {
  RELEASE(g_MirrorDepth);
  RELEASE(g_MirrorSurface);
  RELEASE(g_MirrorTexture);
  if (!g_MirrorPage) return;
  RELEASE(g_MirrorPage->m_Bitmap.m_Texture);
  if (dropPage) {
    STexPage* page = g_MirrorPage;
    // Drops a single reference, so the slot is emptied only when nobody else holds the page.
    ReleaseTexturePage(page);
    g_MirrorPage = nullptr;
  }
}

STexPage* ResetTexturePages() {
  // The mirror and water effects have pages in the table and give them up before the sweep over
  // what is left. The sweep empties page 0 as well, so the white image is loaded last.
  ReleaseMirrorTarget(1);
  DeleteWaterFx();
  FreeUsedTexturePages();
  ReleaseVertexShaders();
  LoadWhitePage();
  return g_TexturePages ? &g_TexturePages[0] : nullptr;
}
