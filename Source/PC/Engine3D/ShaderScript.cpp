// Body of ShaderScript.h. Until the language is built: a shader's name and
// its stage blocks with their Map textures; every other command is skipped.
#include "ShaderScript.h"

#include <string>

#include "KelString.h"
#include "KelToken.h"
#include "Shader.h"

namespace {

constexpr int TOKEN_SIZE = 256;

const char* FirstToken(const char* pos, char* token) {
  token[0] = '\0';
  ReadToken(pos, token, TOKEN_SIZE);
  return NextLine(pos);
}

}  // namespace

const char* ParseShaderStage(SShader* shader, const char* text, SShaderStage* stage, SShaderParseOptions*) {
  char token[TOKEN_SIZE];
  for (const char* pos = text; *pos;) {
    const char* line = SkipBlanks(pos);
    if (*line == '}') {
      if (!shader->m_Stages) shader->m_Stages = stage;
      ++shader->m_NumStages;
      ++g_NumShaderStages;
      if (g_NumShaderStages < MAX_SHADER_STAGES) InitShaderStage(&g_ShaderStages[g_NumShaderStages]);
      return line;
    }
    pos = FirstToken(line, token);
    if (StrICmp(token, "Map") == 0) {
      const char* after = ReadToken(line, token, TOKEN_SIZE);
      ReadToken(after, token, TOKEN_SIZE);
      Strncpy(stage->m_TextureName, token, SHADER_NAME_SIZE);
    }
  }
  return text + std::char_traits<char>::length(text);
}

const char* ParseShader(SShader* shader, const char* text) {
  InitShader(shader);
  char token[TOKEN_SIZE];
  const char* pos = text;
  while (*pos && !shader->m_Name[0]) {
    pos = FirstToken(pos, token);
    Strncpy(shader->m_Name, token, SHADER_NAME_SIZE);
  }
  if (!shader->m_Name[0]) return pos;
  shader->m_State = SHADER_PARSED;
  const char* brace = FindOpenBrace(pos);
  if (!brace) return pos + std::char_traits<char>::length(pos);
  pos = NextLine(brace);
  while (*pos) {
    const char* line = SkipBlanks(pos);
    if (*line == '}') return NextLine(line);
    if (*line == '{' && g_NumShaderStages < MAX_SHADER_STAGES) {
      SShaderParseOptions options{};
      pos = ParseShaderStage(shader, NextLine(line), &g_ShaderStages[g_NumShaderStages], &options);
      if (*pos) pos = NextLine(pos);
      continue;
    }
    pos = NextLine(line);
  }
  return pos;
}

void MergeStageIntoPass(int, SShaderStage*, SShader*) {}
