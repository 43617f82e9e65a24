// Body of ShaderScript.h.
#include "ShaderScript.h"

#include "Shader.h"
