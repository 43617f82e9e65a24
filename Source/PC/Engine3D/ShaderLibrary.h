// The shader library: the one place shaders are loaded, found and handed out.
// The start-up makes "Default", parses the water-mirror shaders and every
// script the main ini names; GetShader serves a name from a script, a folder
// template or a texture of that name, and "Default" when none, so it never fails.
#pragma once

#include <windows.h>

#include "Shader.h"
#include "ShaderPasses.h"
#include "VertexShaderCache.h"

inline constexpr char k_WaterMirrorShaderFile[] = "SpecialFx\\WaterMirror.Shader";

// The shader start-up: 0 or the negative result of validation.
int InitShaders();
// Parses every shader of one script into the slots from first; the slots filled.
int LoadShaderFile(int first, const char* name, int maximum);
// The last shader of that name (extension aside, '/' as '\'), its indirection
// when it has one; null when none.
SShader* FindShader(const char* name);
// The shader whose name and a '\' begin the request; null when none.
SShader* FindShaderTemplate(const char* name);
// A shader with one more reference for the usage (SHADER_USED_IN_2D,
// SHADER_DYNAMIC, SHADER_LOW_VARIANT_OK); never null: a full shader or stage
// table, or a name with no definition, template or (withTexture) texture,
// gets "Default" as it is.
SShader* GetShader(const char* name, DWORD usage, int withTexture);
// Builds the drawable Mirror or Water shader in the slot after its "#Bak."
// parse, named by either slot of the pair (the parser names the drawable one,
// a display change the parse); the shader's indirection, or null (also for a
// shader that is no such pair).
SShader* BuildMirrorWaterShader(SShader* shader);
void LoadWaterBumpPixelShader(SShaderStage* stage);
// Source and destination exchanged (SrcColor and DestColor, ...); any other value: Zero.
DWORD SwapBlendFactor(DWORD factor);
// The "#WaterFxBump" divisor the first binding applied (0: none).
extern float g_WaterBumpDivisor;
