// Any bytes through the shader script parser the way the library loads a
// script: comments stripped, then shader after shader into the next slots
// until the text or the table ends, with the tables reset each run. The first
// two bytes pick the device's abilities, the mirror and water switches and how
// full the tables already are, so the limits and the fallbacks are reached.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "Dispx8.h"
#include "KelMath.h"
#include "KelString.h"
#include "KelToken.h"
#include "Mot3dInit.h"
#include "Shader.h"
#include "ShaderScript.h"
#include "ShaderValidation.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = std::freopen("/dev/null", "w", stdout) != nullptr;
  static CDispX8* display = [] {
    InitAngleTables();
    return new CDispX8(0);
  }();
  (void)quiet;
  if (size < 2) return 0;
  g_Display = display;
  const uint8_t device = data[0], fill = data[1];
  display->m_Caps.TextureOpCaps = (device & 1) ? 0x3FFFFFF : 0x0FF;
  display->m_Caps.TextureAddressCaps = (device & 2) ? 0x3F : 0x05;
  display->m_Caps.MaxSimultaneousTextures = 1 + ((device >> 2) & 3);
  g_EngineFlags = (device & 0x10) ? ENGINE_HW_VERTEX_SHADERS : 0;
  g_DeviceLimits = (device & 0x20) ? LIMIT_TOO_WEAK_CARD : 0;
  // Mirrors and water, without the water effect (its pixel shader needs a device).
  g_SpecialFxFlags = (device >> 6) & (FX_MIRRORS | FX_MIRROR_TEXTURE);
  if (fill & 0x80) g_SpecialFxFlags |= FX_WATER | ((fill & 0x40) ? FX_WATER_BUMP : 0);

  ClearShaderTables();
  // Tables already close to full, as late scripts find them.
  const int room = fill & 0x0F;
  if (fill & 0x10) g_NumShaders = MAX_SHADERS - room;
  if (fill & 0x20) {
    g_NumShaderStages = MAX_SHADER_STAGES - room;
    g_NumTcMods = MAX_TCMODS - room;
    g_NumDeforms = MAX_DEFORMS - room;
    g_NumAnimFrames = MAX_ANIM_FRAMES - room;
  }

  std::vector<char> text(data + 2, data + size);
  text.push_back(0);
  text.push_back(0);
  StripBlockComments(text.data(), static_cast<int>(text.size()) - 1);
  const char* pos = text.data();
  while (*pos && g_NumShaders < MAX_SHADERS) {
    SShader* shader = &g_Shaders[g_NumShaders];
    const char* next = ParseShader(shader, pos);
    if (shader->m_Name[0]) g_NumShaders += StrNICmp(shader->m_Name, "#Bak.", 5) == 0 ? 2 : 1;
    if (!next || next <= pos) break;
    pos = next;
  }
  g_Display = nullptr;
  return 0;
}
