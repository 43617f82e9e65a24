// The 2D batch: quads, glyphs and framed rectangles in the 640 x 480 overlay
// space that share one shader, colour and font state, written into VertexPrint
// (or, on the software path, into the kind's built-in mesh) and drawn in one
// call when the state changes, the batch is full, or the 2D pass ends.
#pragma once

#include <windows.h>
#include <d3d8.h>

#include "ImageX8.h"

class CKelFontEx;
class CDispX8;
struct SShader;

// The batch kinds.
enum { BATCH_QUADS = 0, BATCH_ROUNDED_RECTS = 1 };
constexpr int MAX_BATCH_QUADS = 120;

// VertexPrint's vertex.
struct SQuadVertex {
  float x, y, z;
  float nx, ny, nz;
  float u, v;
};

struct SSpriteBatch {
  int m_Count;
  CKelFontEx* m_Font;
  SShader* m_Shader;
  int m_Kind;
  CKelFont m_Metrics;  // the batch font's metrics when the state was set
  int m_Centred;
  float m_Centre[2];
  SQuadVertex* m_Write;  // while VertexPrint is locked
};
extern SSpriteBatch g_SpriteBatch;

// With hardware transform and lighting, VertexPrint locked with discard for
// the batch unless it already is; false when it cannot be. True on the software path.
bool LockSpriteBatch();
void SetSpriteBatchState(int kind, CKelFontEx* font, SShader* shader, float timeBase, D3DCOLOR colour);
// uv: four (u, v) pairs in corner order (top-left, top-right, bottom-left,
// bottom-right), null for the default; corners: four (x, y, z). 0 when VertexPrint cannot be locked.
int AddQuad2D(const float (*uv)[2], const float (*corners)[3], SShader* shader, float timeBase, D3DCOLOR colour);
int AddRoundedRect2D(SShader* shader, float timeBase, D3DCOLOR colour, float borderScale, float x0, float y0,
                     float x1, float y1);
// Drawn at once through "DefaultQuad"; DrawMesh's result.
int DrawScreenRect(SShader* shader, float timeBase, D3DCOLOR colour, float x0, float y0, float x1, float y1);
// The display's flush hook: draws and empties the batch.
void FlushSpriteBatch(CDispX8* display);
// Internal steps of the text callback: one glyph quad, one software-path vertex.
void AddBatchGlyphQuad(const float* rect, const GlyphInfo& glyph);
void AddBatchVertex(float x, float y, float u, float v);
