// The 2D batch. Items of one state are written as they come: with hardware
// transform and lighting into VertexPrint, locked with discard from the first
// item to the flush; on the software path into the kind's built-in mesh,
// whose point count is the fill counter. A flush draws the kind's mesh with
// the shader and colour the batch was opened with.
#include "SpriteBatch.h"

#include <cmath>

#include "DeviceBuffers.h"
#include "Dispx8.h"
#include "KelFontEx.h"
#include "Mesh.h"
#include "MeshDraw.h"
#include "Mot3dInit.h"
#include "ShaderGenerators.h"
#include "ShaderPasses.h"
#include "TexturePages.h"

SSpriteBatch g_SpriteBatch = {};

namespace {

// VertexPrint's vertices; a rounded rectangle's 16 always fit (it is drawn alone).
constexpr int VERTEX_PRINT_VERTICES = static_cast<int>(VERTEX_PRINT_BYTES / sizeof(SQuadVertex));
constexpr int QUAD_VERTICES = 4;
constexpr int ROUNDED_RECT_GRID = 4;
constexpr int ROUNDED_RECT_VERTICES = ROUNDED_RECT_GRID * ROUNDED_RECT_GRID;
static_assert(VERTEX_PRINT_VERTICES == MAX_BATCH_QUADS * QUAD_VERTICES, "VertexPrint holds one full batch");
static_assert(sizeof(SQuadVertex) == MESH_VERTEX_SIZE, "VertexPrint's vertex layout");
// The shadow's colour: black, its alpha scaled from the text's by 176 / 255.
constexpr DWORD SHADOW_ALPHA = 0xB0;
const float k_Identity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

// The largest squared distance of a queued vertex from the draw position: the
// batch mesh's radius at the flush, so that the software pipeline sorts and
// culls its faces within a true sphere (its sized mesh starts with radius 0).
float s_Reach = 0.0f;

bool HardwarePath() { return (g_EngineFlags & ENGINE_HW_TNL) != 0; }

// The two fonts that only hold the state of plain quads and rounded
// rectangles; made on first use, kept until the program ends.
CKelFontEx* StateFont(int kind) {
  static CKelFontEx* fonts[2] = {};
  CKelFontEx*& font = fonts[kind == BATCH_ROUNDED_RECTS ? 1 : 0];
  if (!font) font = new CKelFontEx(nullptr, 0xFF000000);
  return font;
}

bool Differs(float a, float b) { return !(a == b); }  // NaN differs from everything

bool StateDiffers(int kind, const CKelFontEx* font, const SShader* shader, float timeBase, D3DCOLOR colour) {
  const SSpriteBatch& b = g_SpriteBatch;
  const CKelFont& copy = b.m_Metrics;
  return font != b.m_Font || Differs(timeBase, font->m_TimeBase) || shader != b.m_Shader ||
         colour != copy.m_TextColor || kind != b.m_Kind || Differs(font->m_Shadow, copy.m_Shadow) ||
         font->m_BackgroundKind != copy.m_BackgroundKind || font->m_Background != copy.m_Background ||
         Differs(font->m_CellHeight * font->m_Shadow, copy.m_CellHeight * copy.m_Shadow);
}

bool Centred(const SShader* shader) { return shader && (shader->m_Flags & SHADER_DEFORM_CHANGES_SIZE); }

bool HasNoLoadStage(const SShader* shader) {
  if (!shader || !shader->m_Stages) return false;
  for (int i = 0; i < shader->m_NumStages; ++i)
    if (shader->m_Stages[i].m_Flags & STAGE_NO_LOAD) return true;
  return false;
}

STexPage* FirstPage(const SShader* shader) {
  return shader && shader->m_NumStages > 0 && shader->m_Stages ? shader->m_Stages[0].m_Page : nullptr;
}

// A shader made from a directory template draws as its template with its own
// page lent to the template's first stage; null when the shader is no such one.
SShader* LendToTemplate(SShader* shader) {
  if (!shader || !(shader->m_Flags & SHADER_FROM_TEMPLATE)) return nullptr;
  SShader* templ = shader->m_Indirection;
  if (!templ || templ == shader || templ->m_NumStages <= 0 || !templ->m_Stages) return nullptr;
  // Queued items of the template itself must not take the lent page.
  if (g_SpriteBatch.m_Count > 0 && g_SpriteBatch.m_Shader == templ) FlushSpriteBatch(g_Display);
  templ->m_Stages[0].m_Page = FirstPage(shader);
  return templ;
}

void EndLoan(SShader* templ) {
  if (templ) templ->m_Stages[0].m_Page = nullptr;
}

// The batch mesh's capacity in vertices.
int MeshCapacity(int kind) { return kind == BATCH_ROUNDED_RECTS ? ROUNDED_RECT_VERTICES : VERTEX_PRINT_VERTICES; }

// Counts one more item; the first of a batch starts the reach and the software fill counter.
void BeginItem() {
  SSpriteBatch& b = g_SpriteBatch;
  if (b.m_Count <= 0) {
    s_Reach = 0.0f;
    CMesh* mesh = g_BatchKinds[b.m_Kind == BATCH_ROUNDED_RECTS ? 1 : 0].m_Mesh;
    if (mesh && !HardwarePath()) mesh->m_NumPoints = 0;
  }
  ++b.m_Count;
}

// One vertex of either path; nothing past the buffer's or the mesh's end.
void PutVertex(float x, float y, float u, float v) {
  const float reach = x * x + y * y;
  if (reach > s_Reach) s_Reach = reach;
  if (!HardwarePath()) {
    AddBatchVertex(x, y, u, v);
    return;
  }
  SQuadVertex* const end = reinterpret_cast<SQuadVertex*>(g_VertexPrintWrite) + VERTEX_PRINT_VERTICES;
  SSpriteBatch& b = g_SpriteBatch;
  if (!g_VertexPrintWrite || !b.m_Write || b.m_Write >= end) return;
  *b.m_Write++ = SQuadVertex{x, y, 0.0f, 0.0f, 0.0f, -1.0f, u, v};
}

// After an item: a centred shader draws it at once about its centre.
void FlushCentred() {
  SSpriteBatch& b = g_SpriteBatch;
  if (!b.m_Centred) return;
  FlushSpriteBatch(g_Display);
  b.m_Centred = 0;
}

}  // namespace

bool LockSpriteBatch() {
  if (!HardwarePath() || g_VertexPrintWrite) return true;
  SSpriteBatch& b = g_SpriteBatch;
  // What was queued into a buffer the device buffers released since is gone.
  b.m_Count = 0;
  b.m_Write = nullptr;
  BYTE* data = nullptr;
  if (!g_VertexPrint || FAILED(g_VertexPrint->Lock(0, 0, &data, D3DLOCK_DISCARD)) || !data) return false;
  g_VertexPrintWrite = data;
  b.m_Write = reinterpret_cast<SQuadVertex*>(data);
  return true;
}

void SetSpriteBatchState(int kind, CKelFontEx* font, SShader* shader, float timeBase, D3DCOLOR colour) {
  SSpriteBatch& b = g_SpriteBatch;
  if (b.m_Count != 0 && StateDiffers(kind, font, shader, timeBase, colour)) FlushSpriteBatch(g_Display);
  font->m_TextColor = colour;
  font->m_TimeBase = timeBase;
  font->m_Shader = shader;
  b.m_Font = font;
  b.m_Shader = shader;
  b.m_Kind = kind;
  b.m_Metrics = *font;
}

int AddQuad2D(const float (*uv)[2], const float (*corners)[3], SShader* shader, float timeBase, D3DCOLOR colour) {
  static const float k_DefaultUv[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  if (!uv) uv = k_DefaultUv;
  SShader* const lent = LendToTemplate(shader);
  if (lent) shader = lent;
  SetSpriteBatchState(BATCH_QUADS, StateFont(BATCH_QUADS), shader, timeBase, colour);
  SSpriteBatch& b = g_SpriteBatch;
  if (b.m_Count >= MAX_BATCH_QUADS) FlushSpriteBatch(g_Display);
  if (!LockSpriteBatch()) {
    EndLoan(lent);
    return 0;
  }
  float cx = 0.0f, cy = 0.0f;
  if (Centred(shader)) {
    for (int i = 0; i < QUAD_VERTICES; ++i) {
      cx += corners[i][0] * 0.25f;
      cy += corners[i][1] * 0.25f;
    }
    b.m_Centred = 1;
    b.m_Centre[0] = cx;
    b.m_Centre[1] = cy;
  }
  BeginItem();
  for (int i = 0; i < QUAD_VERTICES; ++i) PutVertex(corners[i][0] - cx, corners[i][1] - cy, uv[i][0], uv[i][1]);
  if (b.m_Centred) {
    FlushCentred();
  } else if (lent) {
    FlushSpriteBatch(g_Display);
  } else if (HasNoLoadStage(shader)) {
    // The caller may change the page code supplies before its next quad.
    FlushSpriteBatch(g_Display);
  }
  EndLoan(lent);
  return 1;
}

int AddRoundedRect2D(SShader* shader, float timeBase, D3DCOLOR colour, float borderScale, float x0, float y0,
                     float x1, float y1) {
  SetSpriteBatchState(BATCH_ROUNDED_RECTS, StateFont(BATCH_ROUNDED_RECTS), shader, timeBase, colour);
  const float round = shader ? shader->m_RoundSize[0] : 0.0f;
  const STexPage* page = FirstPage(shader);
  float fu = 0.0f, fv = 0.0f;
  if (page && page->m_Bitmap.m_Width > 0.0f && page->m_Bitmap.m_Height > 0.0f) {
    fu = round / page->m_Bitmap.m_Width;
    fv = round / page->m_Bitmap.m_Height;
  }
  float bw, bh;
  if (borderScale >= 0.0f) {
    bw = round * borderScale;
    bh = round / (fu > 0.001f ? fu : 0.001f) * fv * borderScale;
  } else {
    bw = bh = round * (shader ? shader->m_RoundSize[1] : 0.0f);
  }
  const float xs[ROUNDED_RECT_GRID] = {x0, x0 + bw, x1 - bw, x1};
  const float ys[ROUNDED_RECT_GRID] = {y0, y0 + bh, y1 - bh, y1};
  const float us[ROUNDED_RECT_GRID] = {0.0f, fu, 1.0f - fu, 1.0f};
  const float vs[ROUNDED_RECT_GRID] = {0.0f, fv, 1.0f - fv, 1.0f};

  SSpriteBatch& b = g_SpriteBatch;
  if (b.m_Count > 0) FlushSpriteBatch(g_Display);  // a rounded rectangle is drawn alone
  if (!LockSpriteBatch()) return 0;
  float cx = 0.0f, cy = 0.0f;
  if (Centred(shader)) {
    cx = (x0 + x1) * 0.5f;
    cy = (y0 + y1) * 0.5f;
    b.m_Centred = 1;
    b.m_Centre[0] = cx;
    b.m_Centre[1] = cy;
  }
  BeginItem();
  for (int row = 0; row < ROUNDED_RECT_GRID; ++row)
    for (int column = 0; column < ROUNDED_RECT_GRID; ++column)
      PutVertex(xs[column] - cx, ys[row] - cy, us[column], vs[row]);
  FlushCentred();
  return 1;
}

int DrawScreenRect(SShader* shader, float timeBase, D3DCOLOR colour, float x0, float y0, float x1, float y1) {
  if (!g_DefaultQuadMesh) return 0;
  SShader* const lent = LendToTemplate(shader);
  if (lent) shader = lent;
  g_EntityColour = colour;
  g_ShaderTime = static_cast<float>(g_EngineClock - timeBase);
  // "DefaultQuad" spans -1..1 with y up: scaled to the rectangle, y turned down.
  const float rotation[3][3] = {{(x1 - x0) * 0.5f, 0, 0}, {0, (y0 - y1) * 0.5f, 0}, {0, 0, 1}};
  const float position[3] = {(x0 + x1) * 0.5f, (y0 + y1) * 0.5f, 0.0f};
  const int result = DrawMesh(g_DefaultQuadMesh, shader, rotation, k_Identity, position, 1.0f);
  EndLoan(lent);
  return result;
}

void AddBatchGlyphQuad(const float* rect, const GlyphInfo& glyph) {
  BeginItem();
  PutVertex(rect[0], rect[1], glyph.m_U0, glyph.m_V0);
  PutVertex(rect[2], rect[1], glyph.m_U1, glyph.m_V0);
  PutVertex(rect[0], rect[3], glyph.m_U0, glyph.m_V1);
  PutVertex(rect[2], rect[3], glyph.m_U1, glyph.m_V1);
}

void AddBatchVertex(float x, float y, float u, float v) {
  const int kind = g_SpriteBatch.m_Kind == BATCH_ROUNDED_RECTS ? 1 : 0;
  CMesh* mesh = g_BatchKinds[kind].m_Mesh;
  if (!mesh || mesh->m_NumPoints >= static_cast<DWORD>(MeshCapacity(kind))) return;
  const DWORD n = mesh->m_NumPoints++;
  mesh->m_Points[n][0] = x;
  mesh->m_Points[n][1] = y;
  mesh->m_Points[n][2] = 0.0f;
  mesh->m_TexCoords[n][0] = u;
  mesh->m_TexCoords[n][1] = v;
}

void FlushSpriteBatch(CDispX8*) {
  SSpriteBatch& b = g_SpriteBatch;
  const bool hardware = HardwarePath();
  if (hardware) {
    if (!g_VertexPrintWrite) {
      b.m_Count = 0;  // nothing locked: nothing of it reached a buffer
      return;
    }
    if (g_VertexPrint) g_VertexPrint->Unlock();
    g_VertexPrintWrite = nullptr;
    b.m_Write = nullptr;
  }
  if (b.m_Count <= 0) return;
  const int kind = b.m_Kind == BATCH_ROUNDED_RECTS ? 1 : 0;
  const SBatchKind& row = g_BatchKinds[kind];
  CMesh* mesh = row.m_Mesh;
  CKelFontEx* font = b.m_Font;
  if (!mesh || !font) {
    b.m_Count = 0;
    return;
  }

  // The batch draws with the state it was opened with.
  const CKelFont ownMetrics = *font;
  SShader* const ownShader = font->m_Shader;
  static_cast<CKelFont&>(*font) = b.m_Metrics;
  font->m_Shader = b.m_Shader;

  g_ShaderTime = static_cast<float>(g_EngineClock - font->m_TimeBase);
  mesh->m_Radius = s_Reach > 1.0f ? std::sqrt(s_Reach) : 1.0f;
  const DWORD vertices = static_cast<DWORD>(b.m_Count * row.m_PointsPerElement);
  mesh->m_NumFaces = static_cast<DWORD>(b.m_Count * row.m_FacesPerElement);
  mesh->m_NumVertices = vertices;
  if (!hardware) {
    // What was written; the normals follow the points, all facing the viewer.
    mesh->m_NumPoints = vertices <= static_cast<DWORD>(MeshCapacity(kind)) ? vertices : MeshCapacity(kind);
    mesh->m_NumVertices = mesh->m_NumPoints;
    for (DWORD i = 0; i < mesh->m_NumPoints; ++i) {
      float* normal = mesh->Normal(i);
      normal[0] = normal[1] = 0.0f;
      normal[2] = -1.0f;
    }
  }

  float position[3] = {0.0f, 0.0f, 0.0f};
  if (b.m_Centred) {
    position[0] = b.m_Centre[0];
    position[1] = b.m_Centre[1];
  }
  const CKelFont& state = b.m_Metrics;
  if (state.m_Shadow != 0.0f) {
    const DWORD textAlpha = state.m_TextColor >> 24;
    const DWORD alpha = static_cast<DWORD>(std::lround(static_cast<double>(textAlpha) * SHADOW_ALPHA / 255.0));
    g_EntityColour = alpha << 24;
    const float shift = state.m_CellHeight * state.m_Shadow;
    const float shadowAt[3] = {position[0] + shift, position[1] + shift, position[2]};
    const int singleStage = g_SingleTextureStage;
    g_SingleTextureStage = 1;
    DrawMesh(mesh, b.m_Shader, k_Identity, k_Identity, shadowAt, 1.0f);
    g_SingleTextureStage = singleStage;
  }
  g_EntityColour = state.m_TextColor;
  DrawMesh(mesh, b.m_Shader, k_Identity, k_Identity, position, 1.0f);

  b.m_Count = 0;
  s_Reach = 0.0f;
  if (!hardware) mesh->m_NumPoints = 0;
  static_cast<CKelFont&>(*font) = ownMetrics;
  font->m_Shader = ownShader;
}
