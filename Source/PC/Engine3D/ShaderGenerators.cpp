// Body of ShaderGenerators.h.
#include "ShaderGenerators.h"

float g_ShaderTime = 0.0f;
DWORD g_EntityColour = 0xFFFFFFFF;
int g_ColourSource = SOURCE_NONE;
int g_AlphaSource = SOURCE_NONE;
DWORD g_ConstantColour = 0xFF000000;
STexMatrix g_TextureMatrices[4] = {};
SDeformTransform g_DeformTransform = {};
float g_CameraRotation[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
