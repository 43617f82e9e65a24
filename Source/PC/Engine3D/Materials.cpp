// The material library of one model. A material record holds, once its
// texture is loaded, the locked image surface with its pixels and palette;
// destroying the record gives them back and unlinks it from its library.
#include "Materials.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "Dispx8.h"
#include "KelFile.h"
#include "KelPak.h"
#include "KelPrint.h"
#include "Object.h"

// Turns the material chunks of a 3DS stream into a linked list of records and later gives the
// marked ones their images. ReadMaterial fills a new record by walking its chunks, appends it to
// the library in g_MatLib and adds one record for each animation frame file it finds.
// LoadMaterialTextures then loads a bitmap for a record, moves the locked image into it with
// TakeTexInfos and measures the part in use. Between the two steps the caller must set m_Used and
// the UV bounds, because records without them are passed over.
CMatLib* g_MatLib = nullptr;

namespace {

// The lines the release warnings give, as the engine has always named them.
inline constexpr char k_ReleaseSource[] = "Object";
constexpr int k_SurfaceReleaseLine = 1689;
constexpr int k_TextureReleaseLine = 1690;
// A mapping span past this many images is no different to the packer (it
// cuts any span past one image), and keeps the sizes in range.
constexpr long long k_MaxMappingRepeat = 16;

// Cut to the field, as every name of a material is.
void CopyName(char* to, const char* from) {
  // Reading stops after 31 characters, so the closing NUL fits the 32-byte field even when the
  // source is longer.
  const size_t length = strnlen(from, MAT_NAME_SIZE - 1);
  std::memcpy(to, from, length);
  to[length] = 0;
}

// The settings a frame shares with its base material.
void CopySettings(const CMatTex& from, CMatTex* to) {
  // Image, list links, use marks and frame count are left out: a frame starts unloaded and
  // unmarked, and the list position comes from Append.
  std::memcpy(to->m_Name, from.m_Name, MAT_NAME_SIZE);
  std::memcpy(to->m_TextureFile, from.m_TextureFile, MAT_NAME_SIZE);
  std::memcpy(to->m_MaskFile, from.m_MaskFile, MAT_NAME_SIZE);
  to->m_UMin = from.m_UMin;
  to->m_VMin = from.m_VMin;
  to->m_UMax = from.m_UMax;
  to->m_VMax = from.m_VMax;
  to->m_OpacityMap = from.m_OpacityMap;
  to->m_TwoSided = from.m_TwoSided;
  to->m_Transparency = from.m_Transparency;
  to->m_SelfIllumination = from.m_SelfIllumination;
}

// A percentage sub-chunk: u16 from 0x0030, a float rounded from 0x0031; one
// that does not fit leaves old.
WORD ReadPercent(S3dsStream* s, const S3dsChunk& chunk, WORD old) {
  WORD id = 0, value = 0;
  DWORD size = 0;
  // The 8 bytes are the sub-chunk's 2-byte id, its 4-byte size and the smallest value, a u16. A
  // float needs 4 bytes after the header, so it is checked again below.
  if (!Fits3dsChunk(s, chunk, 8)) return old;
  ReadU16(s, chunk.m_End, &id);
  ReadU32(s, chunk.m_End, &size);
  if (id == CHUNK_PERCENT_F) {
    if (!Fits3dsChunk(s, chunk, 4)) return old;
    float f = 0.0f;
    ReadFloat(s, chunk.m_End, &f);
    // NaN and infinity become 0, and the result is held within a WORD before the cast, which would
    // be undefined outside it. For example 49.6 gives 50 and -3.0 gives 0.
    const double rounded = std::isfinite(f) ? std::round(static_cast<double>(f)) : 0.0;
    return static_cast<WORD>(rounded < 0.0 ? 0.0 : rounded > 65535.0 ? 65535.0 : rounded);
  }
  ReadU16(s, chunk.m_End, &value);
  return value;
}

// The material walker; mapParent is the map chunk around a file name (0 none).
bool ReadMaterialChunk(S3dsStream* s, long long parentEnd, int depth, WORD mapParent, CMatTex* m) {
  // Calls itself for nested chunks and returns false only when no further chunk can be begun,
  // which ends the caller's loop. The chunk's own end is passed down as the limit for its
  // children.
  S3dsChunk chunk;
  if (!Begin3dsChunk(s, parentEnd, &chunk)) return false;
  bool descend = false;
  WORD map = mapParent;
  if (depth >= MAX_CHUNK_DEPTH) {
    Skip3dsChunkTooDeep(chunk);
  } else {
    switch (chunk.m_Id) {
      case CHUNK_MATERIAL: descend = true; break;
      case CHUNK_MAT_NAME: Read3dsName(s, chunk, m->m_Name, MAT_NAME_SIZE); break;
      case CHUNK_MAT_TRANSPARENCY: m->m_Transparency = ReadPercent(s, chunk, m->m_Transparency); break;
      case CHUNK_MAT_SELF_ILLUM: m->m_SelfIllumination = ReadPercent(s, chunk, m->m_SelfIllumination); break;
      case CHUNK_MAT_TWO_SIDED: m->m_TwoSided = 1; break;
      case CHUNK_MAT_TEXTURE_MAP:
        descend = true;
        map = CHUNK_MAT_TEXTURE_MAP;
        break;
      case CHUNK_MAT_OPACITY_MAP:
        // The flag is set on entering the map, so it holds even when the map has no file name
        // inside.
        m->m_OpacityMap = 1;
        descend = true;
        map = CHUNK_MAT_OPACITY_MAP;
        break;
      case CHUNK_MAT_MAP_FILE: {
        // Inside a map the name is that map's, whatever their order; elsewhere
        // the opacity flag tells.
        const bool mask = mapParent ? mapParent == CHUNK_MAT_OPACITY_MAP : m->m_OpacityMap != 0;
        char* name = mask ? m->m_MaskFile : m->m_TextureFile;
        Read3dsName(s, chunk, name, MAT_NAME_SIZE);
        if (!mapParent)
          KelPrint("Warning: ReadMaterial -> file name '%s' of '%s' outside a map: taken as its %s\n", name, m->m_Name,
                   mask ? "mask" : "texture");
        break;
      }
      default: break;
    }
  }
  if (descend)
    while (s->m_Position < chunk.m_End && ReadMaterialChunk(s, chunk.m_End, depth + 1, map, m)) {}
  // The position is forced to the chunk's end whatever was read, so unknown, partly read or too
  // deep chunks are stepped over and the next sibling starts at the right place.
  s->m_Position = chunk.m_End;
  return true;
}

// The image of a 16-bit surface as 24-bit (B, G, R) texels.
BYTE* WidenTo24Bits(const BYTE* pixels, int pitch, int width, int height, D3DFORMAT format) {
  // The caller owns the returned array and must free it with delete[]. Its rows are tightly
  // packed, with no padding from the source pitch carried over.
  BYTE* out = new BYTE[static_cast<size_t>(width) * static_cast<size_t>(height) * 3];
  BYTE* o = out;
  for (int y = 0; y < height; ++y) {
    const BYTE* row = pixels + static_cast<size_t>(y) * static_cast<size_t>(pitch);
    for (int x = 0; x < width; ++x, o += 3) {
      // The two bytes are joined low byte first, so the channel shifts below work on the whole
      // 16-bit texel.
      const unsigned v = static_cast<unsigned>(row[2 * x] | row[2 * x + 1] << 8);
      unsigned r, g, b;
      if (format == D3DFMT_R5G6B5) {
        // Each channel is stretched to the full 0 to 255 range: 31 of 31 gives 255, and 16 gives
        // 16 * 255 / 31 = 131.
        r = (v >> 11 & 31) * 255 / 31;
        g = (v >> 5 & 63) * 255 / 63;
        b = (v & 31) * 255 / 31;
      } else if (format == D3DFMT_A4R4G4B4 || format == D3DFMT_X4R4G4B4) {
        // Multiplying by 17 maps 4 bits exactly onto 8: 15 gives 255 and 8 gives 136. The top four
        // bits are dropped.
        r = (v >> 8 & 15) * 17;
        g = (v >> 4 & 15) * 17;
        b = (v & 15) * 17;
      } else {
        // Every other format is read as 5-5-5, and its top bit is ignored.
        r = (v >> 10 & 31) * 255 / 31;
        g = (v >> 5 & 31) * 255 / 31;
        b = (v & 31) * 255 / 31;
      }
      o[0] = static_cast<BYTE>(b);
      o[1] = static_cast<BYTE>(g);
      o[2] = static_cast<BYTE>(r);
    }
  }
  return out;
}

// Copies the image without the gap between rows, into an array the caller must delete[]. With a
// width of 5, 3-byte texels and a pitch of 16, each row keeps 15 bytes and loses 1 of padding.
BYTE* PackRows(const BYTE* pixels, int pitch, int width, int height, int pixelSize) {
  const size_t row = static_cast<size_t>(width) * static_cast<size_t>(pixelSize);
  BYTE* out = new BYTE[row * static_cast<size_t>(height)];
  for (int y = 0; y < height; ++y)
    std::memcpy(out + row * static_cast<size_t>(y), pixels + static_cast<size_t>(y) * static_cast<size_t>(pitch), row);
  return out;
}

// Fractions are cut off. The negated test also sends NaN to 0, and the upper limit keeps the
// conversion to int in range.
int Dimension(float size) {
  if (!(size > 0.0f)) return 0;
  return size >= 65536.0f ? 65536 : static_cast<int>(size);
}

// Cuts toward zero. The limit of 1e15 lets the result fit a long long and leaves room to subtract
// two such results without overflow.
long long TruncatedProduct(int size, float bound, double extra) {
  const double v = std::trunc(static_cast<double>(size) * static_cast<double>(bound) + extra);
  const double limit = 1e15;
  return static_cast<long long>(v < -limit ? -limit : v > limit ? limit : v);
}

// Counts the texels between two bounds; the 0.95 makes a partly covered last texel count. For size
// 64, bounds 0 to 0.51 give 32.64 + 0.95, cut to 33 instead of 32. Reversed bounds give 0, and
// bounds 0 to 20 would give 1280 but are held to 16 * 64 = 1024.
int MappingSize(int size, float low, float high) {
  long long span = TruncatedProduct(size, high, 0.95) - TruncatedProduct(size, low, 0.0);
  const long long most = k_MaxMappingRepeat * size;
  if (span < 0) span = 0;
  if (span > most) span = most;
  return static_cast<int>(span);
}

}  // namespace

// The surface must be unlocked before it is released, since the record holds it locked.
CMatTex::~CMatTex() {
  if (m_Surface) {
    const HRESULT hr = m_Surface->UnlockRect();
    if (FAILED(hr)) std::printf("Warning: CMatTex, can't Unlock Surface (%s)\n", D3dErrorName(hr));
    // Release returns a reference count; read as an HRESULT, it counts as an error only when
    // negative.
    const auto surfaceResult = static_cast<HRESULT>(m_Surface->Release());
    if (surfaceResult < 0)
      std::printf("Warning: bad release (%s, on file %s, line %d)\n", D3dErrorName(surfaceResult), k_ReleaseSource,
                  k_SurfaceReleaseLine);
    m_Surface = nullptr;
  }
  if (m_Texture) {
    const auto textureResult = static_cast<HRESULT>(m_Texture->Release());
    if (textureResult < 0)
      std::printf("Warning: bad release (%s, on file %s, line %d)\n", D3dErrorName(textureResult), k_ReleaseSource,
                  k_TextureReleaseLine);
    m_Texture = nullptr;
  }
  // This pointer is never freed itself: it points either into the locked surface or into
  // m_OwnedPixels, which is deleted next.
  m_Pixels = nullptr;
  delete[] m_OwnedPixels;
  delete[] m_Palette;
  // A record that was never appended has no library and skips this. Otherwise the list head moves
  // on if it was this record, and the neighbours are joined.
  if (m_Library) {
    if (m_Library->m_FirstMaterial == this) m_Library->m_FirstMaterial = m_Next;
    if (m_Previous) m_Previous->m_Next = m_Next;
    if (m_Next) m_Next->m_Previous = m_Previous;
  }
}

void CMatTex::TakeTexInfos(CKelBitmapX8* bitmap, CMatTex* material) {
  bitmap->Lock(0);
  if (!bitmap->m_Pixels) {
    KelPrint("Error: CMatTex::TakeTexInfos -> pas d'image Bmp disponible...\n");
    return;
  }
  // The image stays with the bitmap here, since nothing has been moved yet.
  if (material->m_Surface) return;
  const int width = Dimension(bitmap->m_Width), height = Dimension(bitmap->m_Height);
  const int size = bitmap->m_BytesPerPixel;
  if (size != 1 && size != 2 && size != 3 && size != 4) {
    std::printf("Warning: CMatTex::TakeTexInfos -> %d bytes a pixel in '%s'; not textured\n", size,
                material->m_TextureFile);
    return;
  }
  // Without a usable pitch the rows are taken to be tightly packed.
  const int pitch = bitmap->m_Pitch > 0 ? bitmap->m_Pitch : width * size;
  if (size == 2) {
    // The copy replaces only the pixels the record reads; the surface is still taken over below
    // and stays locked until the record dies.
    material->m_OwnedPixels = WidenTo24Bits(bitmap->m_Pixels, pitch, width, height, bitmap->m_Format);
    material->m_PixelSize = 3;
  } else {
    // Rows that are not width x pixel size apart are packed into a copy.
    if (pitch != width * size) material->m_OwnedPixels = PackRows(bitmap->m_Pixels, pitch, width, height, size);
    material->m_PixelSize = size;
  }
  material->m_Pixels = material->m_OwnedPixels ? material->m_OwnedPixels : bitmap->m_Pixels;
  material->m_Surface = bitmap->m_Surface;
  material->m_Texture = bitmap->m_Texture;
  material->m_Palette = bitmap->m_Palette;
  material->m_PaletteCount = bitmap->m_PaletteCount;
  material->m_BitmapWidth = width;
  material->m_BitmapHeight = height;
  // From here the record alone holds these pointers, and its destructor does the unlocking and
  // releasing. Leaving them in the bitmap would give them two owners.
  bitmap->m_Surface = nullptr;
  bitmap->m_Texture = nullptr;
  bitmap->m_Pixels = nullptr;
  bitmap->m_Palette = nullptr;
  bitmap->m_LockedLevel = -1;
}

// Only the first instance becomes current. A further one is reached just through a pointer to it,
// as ReadMaterial works on g_MatLib.
CMatLib::CMatLib() {
  if (!g_MatLib) g_MatLib = this;
  else std::printf("Warning: CMatLib -> création d'une instance supplémentaire\n");
}

// The loop ends because each record's destructor moves m_FirstMaterial to the next one, which
// relies on the m_Library that Append set.
CMatLib::~CMatLib() {
  while (m_FirstMaterial) delete m_FirstMaterial;
  if (g_MatLib == this) g_MatLib = nullptr;
  for (TPage*& page : m_Pages) {
    if (page) DeleteTexturePage(page);
    page = nullptr;
  }
  m_NumPages = 0;
}

// Walks to the tail, so the list keeps the order of adding. The old links are overwritten, so the
// record must not be in a list already.
void CMatLib::Append(CMatTex* material) {
  material->m_Library = this;
  material->m_Next = nullptr;
  if (!m_FirstMaterial) {
    material->m_Previous = nullptr;
    m_FirstMaterial = material;
    return;
  }
  CMatTex* last = m_FirstMaterial;
  while (last->m_Next) last = last->m_Next;
  last->m_Next = material;
  material->m_Previous = last;
}

CMatTex* ReadMaterial(S3dsStream* stream, long long end, int depth) {
  CMatLib* library = g_MatLib;
  CMatTex* fresh = new CMatTex;
  // The chunk is read even without a library, so the stream still moves past it.
  ReadMaterialChunk(stream, end, depth, 0, fresh);
  if (!library) {
    delete fresh;
    return nullptr;
  }
  // The search comes before Append, or the new record could find itself. The rejected record has
  // no library, so deleting it leaves the list alone. Two unnamed materials also count as the same
  // one.
  if (CMatTex* existing = FindMaterial(library, fresh->m_Name)) {
    KelPrint("\tInfo: le matériau '%s' existe déjà\n", fresh->m_Name);
    delete fresh;
    return existing;
  }
  library->Append(fresh);
  int frames = 0;
  if (fresh->m_TextureFile[0]) {
    char path[MAT_FOLDER_SIZE + MAT_NAME_SIZE + 8];
    char suffix[8];
    // Frames are numbered from .001, and the first gap ends the search: with .001, .002 and .004
    // present, two frames are added. The path is rebuilt from the base name each time.
    for (int k = 1; k <= MAX_MATERIAL_FRAMES; ++k) {
      std::snprintf(suffix, sizeof suffix, ".%03d", k);
      std::snprintf(path, sizeof path, "%s%s", library->m_TextureFolder, fresh->m_TextureFile);
      ReplaceExtension(path, suffix);
      CKelFile* file = OpenFile(path, 4);
      if (!file) break;
      // Opening only proves that the file exists; its image is loaded later, if the frame gets
      // marked.
      file->Close();
      CMatTex* frame = new CMatTex;
      CopySettings(*fresh, frame);
      // The folder is stripped because LoadMaterialTextures puts it in front again.
      CopyName(frame->m_TextureFile, GetFileNamePart(path));
      char name[MAT_NAME_SIZE + 8];
      std::snprintf(name, sizeof name, "%s", fresh->m_Name);
      ReplaceExtension(name, suffix);
      CopyName(frame->m_Name, name);
      // Frames go in straight after their base material, so m_NumFrames tells how many following
      // records belong to it.
      library->Append(frame);
      ++library->m_NumMaterials;
      ++frames;
    }
  }
  fresh->m_NumFrames = frames;
  if (frames) KelPrint("\t%s => NbAnim: %d\n", fresh->m_Name, frames);
  ++library->m_NumMaterials;
  return fresh;
}

// Searches from the head, so the earliest added record wins.
CMatTex* FindMaterial(CMatLib* library, const char* name) {
  if (!library) return nullptr;
  for (CMatTex* m = library->m_FirstMaterial; m; m = m->m_Next)
    if (!strcasecmp(m->m_Name, name)) return m;
  return nullptr;
}

// Needs the bitmap size, so it must run after the image is taken. A size of 0 or untouched bounds
// (1 down to 0) give 0.
void ComputeMappingSize(CMatTex* m) {
  m->m_MappingWidth = MappingSize(m->m_BitmapWidth, m->m_UMin, m->m_UMax);
  m->m_MappingHeight = MappingSize(m->m_BitmapHeight, m->m_VMin, m->m_VMax);
}

void LoadMaterialTextures(CMatLib* library) {
  if (!library) return;
  char path[MAT_FOLDER_SIZE + MAT_NAME_SIZE];
  for (CMatTex* m = library->m_FirstMaterial; m; m = m->m_Next) {
    // Records that already hold a surface are skipped, so a second call loads only what is still
    // lacking.
    if (!m->m_Used || m->m_Surface || !m->m_TextureFile[0]) continue;
    // A material no face took has no bounds: it stays without image.
    if (m->m_UMax < m->m_UMin || m->m_VMax < m->m_VMin) continue;
    std::snprintf(path, sizeof path, "%s%s", library->m_TextureFolder, m->m_TextureFile);
    // A new bitmap for each record; what TakeTexInfos does not take stays with it and ends with
    // this round.
    CKelBitmapX8 bitmap;
    bitmap.Load(g_Display, path, D3DFMT_UNKNOWN, BITMAP_SURFACE);
    KelPrint("\tFile '%s' loaded; Dx: %d; Dy: %d\n", m->m_TextureFile, Dimension(bitmap.m_Width),
             Dimension(bitmap.m_Height));
    if (!bitmap.m_Surface) {
      KelPrint("Warning: impossible de charger '%s'\n", path);
      // The record stays without a surface, so a later call tries the file again.
      continue;
    }
    CMatTex::TakeTexInfos(&bitmap, m);
    if (m->m_MaskFile[0]) {
      std::snprintf(path, sizeof path, "%s%s", library->m_TextureFolder, m->m_MaskFile);
      KelPrint("\tLoad mask File %s\n", m->m_MaskFile);
      CKelBitmapX8 mask;
      mask.Load(g_Display, path, D3DFMT_UNKNOWN, BITMAP_SURFACE);
      if (!mask.m_Surface) KelPrint("\tInfo: impossible de charger le masque '%s'\n", path);
      // Loaded and reported; its pixels are not combined with the texture.
      CMatTex::TakeTexInfos(&mask, m);
    }
    ComputeMappingSize(m);
  }
}
