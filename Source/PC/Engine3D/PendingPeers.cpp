// Temporary bodies of the texture pages', device buffers' and cameras' calls
// that the display set-up makes before their own files have them. Each goes
// as soon as its file defines it (a duplicate definition then shows which).
#include "DeviceBuffers.h"
#include "Mot3dInit.h"
#include "TexturePages.h"

STexPage* g_TexturePages = nullptr;
STexPage* g_MirrorPage = nullptr;

int SelectTextureFormats() { return TEXFMT_TRUE_COLOUR | TEXFMT_ALPHA; }
void ReleaseMirrorTarget(int) {}
HRESULT CreateMirrorTarget() { return 0; }
void LoadWhitePage() {}
void FreeTexturePage(STexPage* page) { page->m_RefCount = 0; }
