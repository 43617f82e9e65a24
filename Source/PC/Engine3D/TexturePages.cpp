// Body of TexturePages.h.
#include "TexturePages.h"

#include "Mot3dInit.h"

STexPage* ResetTexturePages() { return nullptr; }
