// Until the 2D batch is built: the display's own text flush, and nothing is
// batched. Its owner replaces this file whole.
#include "SpriteBatch.h"

#include "Dispx8.h"
#include "KelFontEx.h"

SSpriteBatch g_SpriteBatch = {};

void SetSpriteBatchState(int, CKelFontEx*, SShader*, float, D3DCOLOR) {}
int AddQuad2D(const float (*)[2], const float (*)[3], SShader*, float, D3DCOLOR) { return 0; }
int AddRoundedRect2D(SShader*, float, D3DCOLOR, float, float, float, float, float) { return 0; }
int DrawScreenRect(SShader*, float, D3DCOLOR, float, float, float, float) { return 0; }
void AddBatchGlyphQuad(const float*, const GlyphInfo&) {}
void AddBatchVertex(float, float, float, float) {}

void FlushSpriteBatch(CDispX8* display) {
  const CDispX8::FlushHook hook = display->m_FlushHook;
  display->m_FlushHook = nullptr;
  display->FlushText();
  display->m_FlushHook = hook;
}
