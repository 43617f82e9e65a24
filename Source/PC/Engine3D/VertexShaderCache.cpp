// Body of VertexShaderCache.h.
//
// An entry is free while its handle is 0. Released entries leave holes, so a
// key is looked for among every entry up to the highest one used, never only
// up to the first hole (that would make a second shader of a key already
// cached). Every reference to a specular entry (lighting kind 1) holds one
// reference to its parent, the same key with kind 0, which drawing binds
// when the dynamic light reaches the object; releasing gives both back.
//
// The text goes to the display only as an argument of "%s": a fragment is
// data, and a '%' in it must never be read as a format.
#include "VertexShaderCache.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <d3d8.h>

#include "Dispx8.h"
#include "KelFile.h"
#include "KelPak.h"
#include "KelPrint.h"
#include "Mot3dInit.h"
#include "Shader.h"

DWORD g_ReferenceVertexShader = 0;
SVertexShaderEntry g_VertexShaders[MAX_VERTEX_SHADERS];
int g_MaxVertexShaderUsed = 0;

static_assert(VERTEX_SHADER_TEXT_SIZE == CDispX8::TEXT_BUFFER_SIZE + 1, "a cut text must reach the display's limit");

namespace {

// The templates 2 to 7, each filled with the unit and its rows' registers.
const char* const k_UnitTemplates[8] = {
    nullptr,
    nullptr,
    "dp4\toT%d.x, v2, c%d\ndp4\toT%d.y, v2, c%d\n",
    "dp4\toT%d.x, v0, c%d\ndp4\toT%d.y, v0, c%d\n",
    "dp4\toT%d.x, v1, c%d\ndp4\toT%d.y, v1, c%d\n",
    "dp3\tr3.w, r3, v1\nmul\tr0, r3.w, v1\nmad\tr0, r0, c[0].w, -r3\nsge\tr0.w, r0.w, r0.w\n"
    "dp4\toT%d.x, r0, c%d\ndp4\toT%d.y, r0, c%d\n",
    "dp4\toT%d.x, v0, c%d\ndp4\toT%d.y, v0, c%d\ndp4\toT%d.w, v0, c%d\n",
    "dp4\toT%d.x, v1, c%d\ndp4\toT%d.y, v1, c%d\ndp4\toT%d.w, v1, c%d\n",
};
const char k_CopyTemplate[] = "mov\toT%d.xy, v2\n";
// The normalised vector towards the eye, in r3, before the first reflection.
const char k_EyeVector[] = "add\tr3, c[14], -v0\ndp3\tr3.w, r3, r3\nrsq\tr2.w, r3.w\nmul\tr3.xyz, r3, r2.w\n";
const char k_PointSize[] = "dp4 r0.w, v0, c6\nrcp r0.w, r0.w\nmul oPts.x, r0.w, c3.x\n";
const char k_FragmentFile[] = "DxShaders\\VertexBas0%d.i";

// Whether the full cache was reported since the cache was last cleared.
bool g_FullCacheWarned = false;

// Appends to a text of at most size - 1 characters; what does not fit is cut.
struct STextWriter {
  char* m_Text;
  int m_Size;
  int m_Length;

  void Append(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    if (m_Length >= m_Size - 1) return;
    va_list args;
    va_start(args, format);
    const int written = std::vsnprintf(m_Text + m_Length, static_cast<size_t>(m_Size - m_Length), format, args);
    va_end(args);
    if (written < 0) return;
    m_Length = written >= m_Size - m_Length ? m_Size - 1 : m_Length + written;
  }
};

IDirect3DDevice8* Device() { return g_Display ? g_Display->m_Device : nullptr; }

// Deletes a vertex shader; the display's cache forgets it when it was the
// current one, so a later shader given the same handle is not skipped.
void DeleteVertexShader(DWORD handle) {
  if (!handle) return;
  if (IDirect3DDevice8* device = Device()) device->DeleteVertexShader(handle);
  if (g_Display && g_Display->m_VertexShader == handle) g_Display->m_VertexShader = 0;
}

void ClearCache() {
  for (SVertexShaderEntry& entry : g_VertexShaders) {
    DeleteVertexShader(entry.m_Handle);
    entry = SVertexShaderEntry{};
  }
  g_MaxVertexShaderUsed = 0;
  g_FullCacheWarned = false;
}

void AddReference(SVertexShaderEntry* entry) {
  ++entry->m_RefCount;
  if (entry->m_Parent) ++entry->m_Parent->m_RefCount;
}

}  // namespace

int LightingKind(DWORD key) { return static_cast<int>((key & VSKEY_LIGHTING_MASK) >> VSKEY_LIGHTING_SHIFT); }

int BuildVertexShaderText(DWORD key, char* text, int size) {
  if (size <= 0) return -1;
  text[0] = '\0';
  char name[32];
  std::snprintf(name, sizeof name, k_FragmentFile, LightingKind(key));
  CKelFile* file = OpenFile(name);
  if (!file) {
    std::printf("Warning: can't find shader file '%s'\n", name);
    return -1;
  }
  // A fragment longer than the whole text cannot make a shader: reading
  // only what fits keeps the text cut, and the display refuses it.
  const __int64 length = file->GetLength();
  const int wanted = length < 0 ? 0 : length > size - 1 ? size - 1 : static_cast<int>(length);
  const int read = wanted > 0 ? file->Read(text, wanted) : 0;
  file->Close();
  STextWriter writer{text, size, read > 0 ? read : 0};
  text[writer.m_Length] = '\0';
  // A NUL in the fragment ends its text there, as it would for the assembler.
  writer.m_Length = static_cast<int>(std::strlen(text));
  writer.Append("\n");
  bool eyeVector = false;
  for (int unit = 0; unit < MAX_VERTEX_SHADER_UNITS; ++unit) {
    const int t = static_cast<int>((key >> (3 * unit)) & VSKEY_TEMPLATE_MASK);
    const int row0 = VSREG_TEXTURE_ROWS + 4 * unit;
    if (t == VSTEMPLATE_NONE) continue;
    if (t == VSTEMPLATE_COPY) {
      writer.Append(k_CopyTemplate, unit);
      continue;
    }
    if (t == VSTEMPLATE_REFLECTION && !eyeVector) {
      writer.Append("%s", k_EyeVector);
      eyeVector = true;
    }
    if (t >= VSTEMPLATE_PROJECTED_POSITION)
      writer.Append(k_UnitTemplates[t], unit, row0, unit, row0 + 1, unit, row0 + 2);
    else
      writer.Append(k_UnitTemplates[t], unit, row0, unit, row0 + 1);
  }
  if (key & VSKEY_POINT_SIZE) writer.Append("%s", k_PointSize);
  return writer.m_Length;
}

SVertexShaderEntry* GetVertexShader(DWORD key) {
  if (g_EngineFlags & ENGINE_NO_VERTEX_SHADERS) return nullptr;
  if (!Device()) return nullptr;
  int index = -1;
  for (int i = 0; i <= g_MaxVertexShaderUsed && i < MAX_VERTEX_SHADERS; ++i) {
    SVertexShaderEntry& entry = g_VertexShaders[i];
    if (!entry.m_Handle) {
      if (index < 0) index = i;
    } else if (entry.m_Key == key) {
      AddReference(&entry);
      return &entry;
    }
  }
  if (index < 0 && g_MaxVertexShaderUsed + 1 < MAX_VERTEX_SHADERS) index = g_MaxVertexShaderUsed + 1;
  if (index < 0) {
    if (!g_FullCacheWarned)
      std::printf("Warning: too much vertex shaders created on the fly !!! (Max = %d)\n", MAX_VERTEX_SHADERS);
    g_FullCacheWarned = true;
    AddReference(&g_VertexShaders[0]);
    return &g_VertexShaders[0];
  }

  SVertexShaderEntry& entry = g_VertexShaders[index];
  char text[VERTEX_SHADER_TEXT_SIZE];
  if (BuildVertexShaderText(key, text, sizeof text) < 0) return nullptr;
  const int kind = LightingKind(key);
  const DWORD* declaration =
      kind == VSLIGHT_PER_PIXEL || kind == VSLIGHT_WATER ? k_TangentVertexDeclaration : k_StandardVertexDeclaration;
  DWORD handle = 0;
  if (FAILED(g_Display->CreateShaderFromText(declaration, 0, &handle, "%s", text)) || !handle) return nullptr;
  entry.m_Key = key;
  entry.m_Handle = handle;
  entry.m_RefCount = 1;
  entry.m_Parent = nullptr;
  if (index > g_MaxVertexShaderUsed) g_MaxVertexShaderUsed = index;
  if (kind == VSLIGHT_SPECULAR) {
    SVertexShaderEntry* parent = GetVertexShader(key & ~VSKEY_LIGHTING_MASK);
    if (parent == &entry) {
      // The full cache's entry 0 is this one: no parent rather than itself.
      --entry.m_RefCount;
      parent = nullptr;
    }
    entry.m_Parent = parent;
  }
  return &entry;
}

void ReleaseVertexShaderEntry(SVertexShaderEntry* entry) {
  if (!entry || entry->m_RefCount <= 0) return;
  if (entry->m_Parent) ReleaseVertexShaderEntry(entry->m_Parent);
  if (--entry->m_RefCount > 0) return;
  DeleteVertexShader(entry->m_Handle);
  entry->m_Key = 0;
  entry->m_Handle = 0;
  entry->m_Parent = nullptr;
}

int CreateReferenceVertexShader() {
  ClearCache();
  DeleteVertexShader(g_ReferenceVertexShader);
  g_ReferenceVertexShader = 0;
  if (!Device()) return 0;
  const HRESULT hr = g_Display->CreateShaderFromFile(k_ReferenceVertexShaderFile, &g_ReferenceVertexShader, 0,
                                                     k_StandardVertexDeclaration);
  if (FAILED(hr)) {
    g_ReferenceVertexShader = 0;
    std::printf("Error: can't create the reference vertex shader '%s' (%s)\n", k_ReferenceVertexShaderFile,
                D3dErrorName(hr));
    return hr < 0 ? hr : -1;
  }
  return 0;
}

void ReleaseVertexShaders() {
  DeleteVertexShader(g_ReferenceVertexShader);
  g_ReferenceVertexShader = 0;
  KelPrint("\tNbVertexShader created on the fly : %d\n", g_MaxVertexShaderUsed);
  ClearCache();
  IDirect3DDevice8* device = Device();
  for (SShaderStage& stage : g_ShaderStages) {
    stage.m_VertexShader = nullptr;
    if (stage.m_PixelShader) {
      if (device) device->DeletePixelShader(stage.m_PixelShader);
      if (g_Display && g_Display->m_PixelShader == stage.m_PixelShader) g_Display->m_PixelShader = 0;
      stage.m_PixelShader = 0;
    }
  }
}
