// Body of Mesh.h: the record's defaults, its constructors and its lifetime.
#include "Mesh.h"

float g_DefaultMipDistances[MAX_MIP_MESHES] = {-1.0f};
