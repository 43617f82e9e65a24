// The shader script language: a script holds any number of shaders, each a
// name, global commands and stage blocks. Parsing only fills the shader and
// stage records and the shared pools; no texture is loaded and nothing
// reaches the device. Every fault is a "Warning: " line and the parse goes on.
#pragma once

#include <windows.h>

struct SShader;
struct SShaderStage;

// The switches of one shader's parse, all off at its start.
struct SShaderParseOptions {
  int m_NoPicMip, m_NoMipMap, m_LimitedMipMap;
  int m_GlobalDeform, m_GlobalTcMod;
  int m_NoSpecular;
};

// Fills the slot given (and for Mirror and Water shaders the slot after it);
// the position after the shader. No name before the end: the name stays empty.
const char* ParseShader(SShader* shader, const char* text);
// Fills and counts the next free stage; the position of its closing line (or the end).
const char* ParseShaderStage(SShader* shader, const char* text, SShaderStage* stage, SShaderParseOptions* options);
// Turns a stage's blend into a texture-stage operation where the device allows
// it (groupPosition: the earlier stages of its geometry group).
void MergeStageIntoPass(int groupPosition, SShaderStage* stage, SShader* shader);
