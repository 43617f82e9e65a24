/*
 * Draws lists, strips and fans of triangles, lines and points into a colour target in software,
 * with optional depth. SoftDrawPrimitives builds one CDrawer for the call: its constructor reads
 * the states, prepares the stages and gives each interpolated value an index, and Draw then walks
 * the primitives. Load turns a vertex into an array laid out by those indices, and the shape
 * methods fit planes to the arrays and find the covered pixels. Row pieces go through Rows, which
 * chooses a plain fill, the fused span code or Run; Run interpolates, shades and hands the pixels
 * to SoftWritePixels. The index layout is shared by all these steps, so a new value must be added
 * to the constructor, Load and Run together.
 */
#include "SoftDraw.h"

#include "SoftFusedSpan.h"
#include "SoftPipelineCaps.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Every value a primitive carries (depth, rhw, colours, the stages'
// coordinates) is interpolated over the screen by a plane a + b x + c y.
// With rhw varying over a primitive, the values other than depth and rhw are
// interpolated as value * rhw and divided per pixel by the interpolated rhw,
// which is perspective-correct; with rhw constant the planes carry the values
// themselves, so an affine primitive is exact.
namespace {

// Run fills one set of arrays and passes it first to the shader as a span and then to the pixel
// writer as a run, so both limits must be the same number.
static_assert(SOFT_SPAN_PIXELS == SOFT_PIXEL_RUN_MAX, "a stage span is one pixel run");

constexpr int RUN = SOFT_SPAN_PIXELS;
constexpr int A_Z = 0, A_RHW = 1;
// Room for depth and rhw, four diffuse and four specular channels, and u, v and a divisor for each
// stage.
constexpr int MAX_ATTRS = 2 + 4 + 4 + 3 * SOFT_STAGE_COUNT;
// Texture coordinates are held inside +-2^24, where a float has no fraction
// left, so the samplers always get a finite address.
constexpr float TEX_LIMIT = 16777216.0f;
// Floor for rhw before it is divided by: 1 / 1e-30 is 1e30, which a float still holds, while the
// reciprocal of zero would be infinite.
constexpr float MIN_RHW = 1e-30f;
constexpr int PREFETCH_ROWS = 4;

// Read when a drawer is built, to decide on the fused code, and again in Run, to choose between
// the two span shaders.
bool g_FastPaths = true;

// Float render states are stored as the float's bit pattern in a DWORD; the copy reads them back
// without converting the integer's value or breaking aliasing rules.
float StateFloat(DWORD bits) {
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

// A NaN fails the first comparison and so comes out as -TEX_LIMIT, which keeps the result finite
// for any input.
inline float HoldTex(float v) { return v > -TEX_LIMIT ? (v < TEX_LIMIT ? v : TEX_LIMIT) : -TEX_LIMIT; }

// Rounds to nearest and clamps: 127.4 gives 127 and 254.6 gives 255. Negative values and NaN fail
// the first test and give 0, so the cast never sees a value outside the byte's range.
inline std::uint32_t ToByte(float v) { return v > 0.0f ? (v < 255.0f ? static_cast<std::uint32_t>(v + 0.5f) : 255u) : 0u; }

// The channels come in blue, green, red, alpha order, lowest byte first, which is the order Load
// splits a colour into.
inline D3DCOLOR PackChannels(float b, float g, float r, float a) {
  return (ToByte(a) << 24) | (ToByte(r) << 16) | (ToByte(g) << 8) | ToByte(b);
}

// The limits themselves count as inside, just as a distance of zero does in the clipping of
// Triangle.
bool InGuardBand(double x, double y) {
  return x >= -SOFT_GUARD_BAND && x <= SOFT_GUARD_BAND && y >= -SOFT_GUARD_BAND && y <= SOFT_GUARD_BAND;
}

// A vertex as the setup code uses it. Positions are doubles, and m_A holds the values by the
// constructor's indices, not multiplied by rhw. Entries from m_Count on are left unset, so loops
// and comparisons must stop there.
struct SSetupVertex {
  double m_X, m_Y;
  float m_A[MAX_ATTRS];
};

struct SPlane {
  float m_C, m_Dx, m_Dy;  // value at (ox, oy) and its steps per pixel
};

// One primitive ready for its pixels.
struct SPrimitive {
  SPlane m_Plane[MAX_ATTRS];
  // A whole pixel close to the primitive. Planes are evaluated from here, so the offsets
  // multiplied by the slopes stay small and lose little float precision.
  int m_Ox = 0, m_Oy = 0;
  // Set before SetPlanes: it decides whether the planes hold value * rhw or the value itself, and
  // Run divides by the same flag.
  bool m_Perspective = false;
  // The stages' colour when it is one for the whole primitive (colours
  // constant and no texture coordinates read).
  bool m_ConstShade = false;
  D3DCOLOR m_Shade = 0;
  // Diffuse and specular when the same at every vertex: no interpolation.
  bool m_ConstColor[2] = {};
  D3DCOLOR m_Color[2] = {};
};

// The state of one draw call. The render states and stages are kept as pointers, so they must
// outlive the drawer, and Draw may be called only when Ready returns true.
class CDrawer {
 public:
  CDrawer(const SSoftDrawTarget& target, const DWORD* rs, SSoftStageSetup* stages);
  ~CDrawer() {
    if (m_Prepared) SoftReleaseStages(m_Stages);
  }
  bool Ready() const { return m_Ready; }
  void Draw(D3DPRIMITIVETYPE type, const SSoftVertex* vertices, std::uint32_t vertexCount,
            const std::uint32_t* indices, std::uint32_t indexCount, std::uint32_t count);

 private:
  bool Load(const SSoftVertex& v, SSetupVertex* s) const;
  void Flatten(SSetupVertex* v, int n, const SSetupVertex& flat) const;
  void Triangle(const SSoftVertex* v0, const SSoftVertex* v1, const SSoftVertex* v2, const SSoftVertex* flat);
  bool Rectangle(const SSoftVertex* const t[6]);
  bool Culled(const SSetupVertex& a, const SSetupVertex& b, const SSetupVertex& c) const;
  void Prefetch(int row, int x1, int x2) const;
  void SolidTriangle(SSetupVertex v[3], bool constShade, D3DCOLOR shade);
  void Line(const SSetupVertex& a, const SSetupVertex& b, bool lastPixel, bool constShade, D3DCOLOR shade);
  void Point(const SSetupVertex& v, float size, bool constShade, D3DCOLOR shade);
  float PointSize(const SSoftVertex& v) const;
  bool ConstantShade(const SSetupVertex* v, int n, D3DCOLOR* shade);
  void ConstantColours(SPrimitive* p, const SSetupVertex* v, int n) const;
  SSetupVertex Lerp(const SSetupVertex& a, const SSetupVertex& b, double t) const;
  // Depth and rhw, at indices 0 and 1, are linear over the screen and are interpolated as they
  // are; the values after them need the rhw scaling.
  bool IsPerspective(int attr) const { return attr >= 2; }
  void SetPlanes(SPrimitive* p, const SSetupVertex* v, const double x[3], const double y[3]);
  void Rows(const SPrimitive& p, int y, int x1, int x2);
  void Run(const SPrimitive& p, int y, int x, int n);
  bool FusedRun(const SPrimitive& p, int y, int x, int n, const D3DCOLOR* diffuse, int rows = 1);
  // True when a span of any length can go to the fused code in one call. A varying diffuse colour
  // rules this out, because its per-pixel array in Run holds just RUN entries.
  bool FusedWhole(const SPrimitive& p) const {
    return m_UseFused && !p.m_Perspective && m_CoordQ[0] < 0 && !p.m_ConstShade && (m_DiffuseAt < 0 || p.m_ConstColor[0]);
  }
  float Coord(const SPrimitive& p, int stage, int comp, int px, int py) const;

  SSoftDrawTarget m_Target;
  const DWORD* m_Rs;
  SSoftStageSetup* m_Stages;
  SSoftPixelState m_Pixel;
  bool m_Ready = false;
  bool m_Prepared = false;
  bool m_UseDepth = false;
  bool m_Flat = false;
  bool m_Sprite = false;
  DWORD m_FillMode = D3DFILL_SOLID, m_Cull = D3DCULL_NONE;
  // The drawable area, with the right and bottom edges excluded.
  SSoftRect m_Clip;
  // How many entries of m_A are in use for this draw, counting depth and rhw.
  int m_Count = 2;
  // Index of the first of four channels in m_A, or -1 when the draw does not carry that colour.
  int m_DiffuseAt = -1, m_SpecularAt = -1;
  // Index of a stage's u, followed by v and the divisor, or -1 when the stage reads no
  // coordinates. Each stage needs its own -1 written here: an entry left out would be 0, which
  // passes for a valid index.
  int m_CoordAt[SOFT_STAGE_COUNT] = {-1, -1, -1, -1};
  int m_CoordSet[SOFT_STAGE_COUNT] = {};
  int m_CoordQ[SOFT_STAGE_COUNT] = {-1, -1, -1, -1};  // the projected stage's divisor component
  bool m_AnyCoords = false;
  bool m_UseFused = false;
  // Filled by SoftFusedPrepare and meaningful only while m_UseFused is true.
  SSoftFusedDraw m_Fused;
  // A line's pixels, in a buffer kept from draw to draw (one a thread, as
  // the drawers are), so a draw of lines allocates only when a line is
  // longer than every line before it.
  std::vector<SSoftLinePixel>& m_LinePixels = t_LinePixels;
  SSoftSpan m_Span;
  static thread_local std::vector<SSoftLinePixel> t_LinePixels;
};

thread_local std::vector<SSoftLinePixel> CDrawer::t_LinePixels;

CDrawer::CDrawer(const SSoftDrawTarget& target, const DWORD* rs, SSoftStageSetup* stages)
    : m_Target(target), m_Rs(rs), m_Stages(stages) {
  const SRasterTarget& c = target.m_Color;
  // A target without depth bits is treated as having no depth format, so the pixel state is read
  // accordingly and m_UseDepth comes out false.
  const D3DFORMAT depthFormat = target.m_Depth.m_Bits ? target.m_Depth.m_Format : D3DFMT_UNKNOWN;
  SoftReadPixelState(rs, depthFormat, c.m_Format, &m_Pixel);
  m_UseDepth = depthFormat != D3DFMT_UNKNOWN && (m_Pixel.m_DepthTest || m_Pixel.m_DepthWrite || m_Pixel.m_Stencil);
  // The viewport is cut down to what the surfaces hold. A viewport reaching x = 800 on a target
  // 640 wide ends at 640, and a depth buffer 512 wide that is in use brings that down to 512.
  m_Clip.m_X1 = std::max(target.m_Viewport.m_X1, 0);
  m_Clip.m_Y1 = std::max(target.m_Viewport.m_Y1, 0);
  m_Clip.m_X2 = std::min(target.m_Viewport.m_X2, c.m_Width);
  m_Clip.m_Y2 = std::min(target.m_Viewport.m_Y2, c.m_Height);
  if (m_UseDepth) {
    m_Clip.m_X2 = std::min(m_Clip.m_X2, target.m_Depth.m_Width);
    m_Clip.m_Y2 = std::min(m_Clip.m_Y2, target.m_Depth.m_Height);
  }
  const bool formatOk = RasterIsTargetFormat(c.m_Format) && c.m_Bits;
  m_Flat = rs[D3DRS_SHADEMODE] == D3DSHADE_FLAT;
  m_Sprite = rs[D3DRS_POINTSPRITEENABLE] != FALSE;
  m_FillMode = rs[D3DRS_FILLMODE];
  m_Cull = rs[D3DRS_CULLMODE];
  // Preparing checks every state the stages read; what they ignore (an
  // argument of an operation that takes fewer) cannot stop the draw.
  m_Prepared = true;  // released even when preparing fails
  // SoftPrepareStages stands first so that it runs whatever the other tests give, which matches
  // the release in the destructor. Any failure here leaves m_Ready false and the draw is dropped.
  if (!SoftPrepareStages(stages) || !formatOk || m_Clip.m_X1 >= m_Clip.m_X2 || m_Clip.m_Y1 >= m_Clip.m_Y2) return;
  // Indices are handed out in order after depth and rhw. With diffuse and one stage's coordinates,
  // diffuse takes 2 to 5, the coordinates take 6 to 8 and m_Count becomes 9.
  int at = 2;
  if (stages->m_NeedDiffuse) m_DiffuseAt = at, at += 4;
  // Specular is also carried when just the pixel writer adds it and no stage reads it.
  if (stages->m_NeedSpecular || m_Pixel.m_SpecularAdd) m_SpecularAt = at, at += 4;
  for (int s = 0; s < SOFT_STAGE_COUNT; ++s) {
    if (!stages->m_NeedCoords[s]) continue;
    m_AnyCoords = true;
    m_CoordAt[s] = at;
    at += 3;
    // The coordinate set is the low 16 bits of the state; the high bits are masked off.
    m_CoordSet[s] = static_cast<int>(stages->m_State[s][D3DTSS_TEXCOORDINDEX] & 0xFFFFu);
    const DWORD flags = stages->m_State[s][D3DTSS_TEXTURETRANSFORMFLAGS];
    const int count = static_cast<int>(flags & 0xFFu);
    // A projected stage divides by its last counted component: a count of 3 gives component 2, a
    // count of 4 gives component 3. Other counts leave -1, meaning no division.
    if ((flags & D3DTTFF_PROJECTED) && count >= 2 && count <= 4) m_CoordQ[s] = count - 1;
  }
  m_Count = at;
  m_UseFused = g_FastPaths && SoftFusedPrepare(*stages, m_Pixel, c.m_Format, &m_Fused);
  m_Ready = true;
}

// Fills a setup vertex by the constructor's layout. It returns false for a position that is not
// finite or an rhw that is not positive, and the callers then skip the primitive, so later steps
// can rely on finite positions and a positive rhw.
bool CDrawer::Load(const SSoftVertex& v, SSetupVertex* s) const {
  if (!std::isfinite(v.m_X) || !std::isfinite(v.m_Y) || !std::isfinite(v.m_Z) || !std::isfinite(v.m_Rhw) ||
      !(v.m_Rhw > 0.0f))
    return false;
  s->m_X = v.m_X;
  s->m_Y = v.m_Y;
  s->m_A[A_Z] = v.m_Z;
  s->m_A[A_RHW] = std::max(v.m_Rhw, MIN_RHW);
  // Colours are split into floats from the low byte up: 0x80FF4020 gives 32, 64, 255 and 128.
  for (int i = 0; i < 4; ++i) {
    if (m_DiffuseAt >= 0) s->m_A[m_DiffuseAt + i] = static_cast<float>((v.m_Diffuse >> (8 * i)) & 0xFFu);
    if (m_SpecularAt >= 0) s->m_A[m_SpecularAt + i] = static_cast<float>((v.m_Specular >> (8 * i)) & 0xFFu);
  }
  for (int st = 0; st < SOFT_STAGE_COUNT; ++st) {
    const int at = m_CoordAt[st];
    if (at < 0) continue;
    const int set = m_CoordSet[st];
    // A set index beyond the vertex's sets reads no memory: the coordinates become 0, 0 with a
    // divisor of 1.
    const float* t = set < SOFT_MAX_TEX_SETS ? v.m_Tex[set] : nullptr;
    s->m_A[at] = t ? HoldTex(t[0]) : 0.0f;
    s->m_A[at + 1] = t ? HoldTex(t[1]) : 0.0f;
    // The third slot is filled even without projection, so each stage takes the same three entries
    // and none is left unset.
    s->m_A[at + 2] = t && m_CoordQ[st] >= 0 ? HoldTex(t[m_CoordQ[st]]) : 1.0f;
  }
  return true;
}

// Flat shading: every vertex takes the colours of the primitive's first.
void CDrawer::Flatten(SSetupVertex* v, int n, const SSetupVertex& flat) const {
  // Only the colours are replaced; depth and coordinates keep varying. The source may be v[0]
  // itself, as for lines, where the first vertex is copied onto itself.
  for (int k = 0; k < n; ++k)
    for (int i = 0; i < 4; ++i) {
      if (m_DiffuseAt >= 0) v[k].m_A[m_DiffuseAt + i] = flat.m_A[m_DiffuseAt + i];
      if (m_SpecularAt >= 0) v[k].m_A[m_SpecularAt + i] = flat.m_A[m_SpecularAt + i];
    }
}

// The stages' colour for the whole primitive, when it is one: no texture
// coordinates are read and the colours are the same at every vertex.
bool CDrawer::ConstantShade(const SSetupVertex* v, int n, D3DCOLOR* shade) {
  if (m_AnyCoords) return false;
  for (int k = 1; k < n; ++k)
    for (int i = 0; i < 4; ++i) {
      if (m_DiffuseAt >= 0 && v[k].m_A[m_DiffuseAt + i] != v[0].m_A[m_DiffuseAt + i]) return false;
      if (m_SpecularAt >= 0 && v[k].m_A[m_SpecularAt + i] != v[0].m_A[m_SpecularAt + i]) return false;
    }
  // White and zero stand in for colours the draw does not carry.
  D3DCOLOR diffuse = 0xFFFFFFFFu, specular = 0;
  const float* d = m_DiffuseAt >= 0 ? v[0].m_A + m_DiffuseAt : nullptr;
  const float* s = m_SpecularAt >= 0 ? v[0].m_A + m_SpecularAt : nullptr;
  if (d) diffuse = PackChannels(d[0], d[1], d[2], d[3]);
  if (s) specular = PackChannels(s[0], s[1], s[2], s[3]);
  SSoftSpan span;
  span.m_Count = 1;
  // The stages get a pointer just for the colours they read. Specular may be carried for the pixel
  // writer alone, and then its pointer here stays null.
  span.m_Diffuse = m_Stages->m_NeedDiffuse ? &diffuse : nullptr;
  span.m_Specular = m_Stages->m_NeedSpecular ? &specular : nullptr;
  SoftShadeSpan(*m_Stages, span, shade);
  return true;
}

// Finds the colours that need no interpolation. The packed colour is taken from the first vertex
// in either case, but it may be used for the whole primitive only when m_ConstColor is set.
void CDrawer::ConstantColours(SPrimitive* p, const SSetupVertex* v, int n) const {
  const int at[2] = {m_DiffuseAt, m_SpecularAt};
  for (int c = 0; c < 2; ++c) {
    if (at[c] < 0) continue;
    const float* a = v[0].m_A + at[c];
    bool same = true;
    for (int k = 1; k < n && same; ++k) same = std::memcmp(a, v[k].m_A + at[c], 4 * sizeof(float)) == 0;
    p->m_ConstColor[c] = same;
    p->m_Color[c] = PackChannels(a[0], a[1], a[2], a[3]);
  }
}

// The vertex at fraction t of the edge as seen on screen. Values are mixed as value * rhw and
// divided by the mixed rhw, so a clipped edge keeps its perspective. With values 0 and 90, rhw 1
// and 0.5 and t = 0.5, the result is 22.5 / 0.75 = 30, not 45.
SSetupVertex CDrawer::Lerp(const SSetupVertex& a, const SSetupVertex& b, double t) const {
  SSetupVertex r;
  r.m_X = a.m_X + (b.m_X - a.m_X) * t;
  r.m_Y = a.m_Y + (b.m_Y - a.m_Y) * t;
  const double ra = a.m_A[A_RHW], rb = b.m_A[A_RHW];
  const double rhw = ra + (rb - ra) * t;
  r.m_A[A_Z] = static_cast<float>(a.m_A[A_Z] + (static_cast<double>(b.m_A[A_Z]) - a.m_A[A_Z]) * t);
  r.m_A[A_RHW] = static_cast<float>(std::max(rhw, static_cast<double>(MIN_RHW)));
  for (int i = 2; i < m_Count; ++i)
    r.m_A[i] = static_cast<float>((a.m_A[i] * ra + (b.m_A[i] * rb - a.m_A[i] * ra) * t) / rhw);
  return r;
}

// A positive size in the vertex wins over the render state. The minimum is applied before the
// maximum, so the maximum wins if the two cross, and SOFT_MAX_POINT_SIZE is the last bound
// whatever the states hold.
float CDrawer::PointSize(const SSoftVertex& v) const {
  float size = v.m_PointSize > 0.0f ? v.m_PointSize : StateFloat(m_Rs[D3DRS_POINTSIZE]);
  const float lo = StateFloat(m_Rs[D3DRS_POINTSIZE_MIN]), hi = StateFloat(m_Rs[D3DRS_POINTSIZE_MAX]);
  if (size < lo) size = lo;
  if (size > hi) size = hi;
  if (!(size <= SOFT_MAX_POINT_SIZE)) size = SOFT_MAX_POINT_SIZE;  // also NaN
  return size;
}

void CDrawer::Draw(D3DPRIMITIVETYPE type, const SSoftVertex* vertices, std::uint32_t vertexCount,
                   const std::uint32_t* indices, std::uint32_t indexCount, std::uint32_t count) {
  const std::uint64_t need = SoftPrimitiveVertexCount(type, count);
  // A call that asks for more vertices or indices than it was given draws nothing at all, not even
  // the primitives that would fit.
  if (need == 0 || need > (indices ? indexCount : vertexCount)) return;
  // An index past the vertex array gives null, and the callers skip just the primitive that uses
  // it.
  auto at = [&](std::uint64_t i) -> const SSoftVertex* {
    const std::uint64_t k = indices ? indices[i] : i;
    return k < vertexCount ? &vertices[k] : nullptr;
  };
  for (std::uint32_t i = 0; i < count; ++i) {
    switch (type) {
      case D3DPT_TRIANGLELIST: {
        // Two neighbouring triangles are first tried as one rectangle. If that fails, just the
        // first is drawn, and the second gets its own chance to pair with the one after it.
        if (i + 1 < count) {
          const SSoftVertex* const pair[6] = {at(3ull * i),     at(3ull * i + 1), at(3ull * i + 2),
                                              at(3ull * i + 3), at(3ull * i + 4), at(3ull * i + 5)};
          if (Rectangle(pair)) {
            // Steps over the second triangle, which the rectangle has already drawn.
            ++i;
            break;
          }
        }
        Triangle(at(3ull * i), at(3ull * i + 1), at(3ull * i + 2), at(3ull * i));
        break;
      }
      case D3DPT_TRIANGLESTRIP:
        // A pair starts on an even triangle. For strip vertices 0 1 2 3 it is 0 1 2 and 2 1 3, the
        // second already turned to the winding of the first.
        if (!(i & 1) && i + 1 < count) {
          const SSoftVertex* const pair[6] = {at(i), at(i + 1ull), at(i + 2ull), at(i + 2ull), at(i + 1ull), at(i + 3ull)};
          if (Rectangle(pair)) {
            ++i;
            break;
          }
        }
        // Every second triangle of a strip is turned back to the strip's winding.
        if (i & 1) Triangle(at(i + 1ull), at(i), at(i + 2ull), at(i));
        else Triangle(at(i), at(i + 1ull), at(i + 2ull), at(i));
        break;
      // The flat colour comes from vertex i + 1, since the centre vertex is shared by the whole
      // fan and would give every triangle the same colour.
      case D3DPT_TRIANGLEFAN: Triangle(at(0), at(i + 1ull), at(i + 2ull), at(i + 1ull)); break;
      case D3DPT_LINELIST:
      case D3DPT_LINESTRIP: {
        // A list takes two new vertices for each line; a strip starts each line at the end of the
        // previous one.
        const std::uint64_t first = type == D3DPT_LINELIST ? 2ull * i : i;
        const SSoftVertex* a = at(first);
        const SSoftVertex* b = at(first + 1);
        SSetupVertex s[2];
        if (!a || !b || !Load(*a, &s[0]) || !Load(*b, &s[1])) break;
        if (m_Flat) Flatten(s, 2, s[0]);
        D3DCOLOR shade = 0;
        const bool constShade = ConstantShade(s, 2, &shade);
        Line(s[0], s[1], m_Rs[D3DRS_LASTPIXEL] != FALSE, constShade, shade);
        break;
      }
      case D3DPT_POINTLIST: {
        const SSoftVertex* a = at(i);
        SSetupVertex s;
        if (!a || !Load(*a, &s)) break;
        D3DCOLOR shade = 0;
        // A sprite replaces the coordinates with its own across the square, so it is not treated
        // as one shade.
        const bool constShade = !m_Sprite && ConstantShade(&s, 1, &shade);
        Point(s, PointSize(*a), constShade, shade);
        break;
      }
      default: return;
    }
  }
}

bool CDrawer::Culled(const SSetupVertex& a, const SSetupVertex& b, const SSetupVertex& c) const {
  // Screen winding with y down: a positive cross product turns clockwise.
  const double area = (b.m_X - a.m_X) * (c.m_Y - a.m_Y) - (c.m_X - a.m_X) * (b.m_Y - a.m_Y);
  // The corners (0,0), (10,0), (0,10) give an area of 100, clockwise on screen, and are dropped
  // under D3DCULL_CW. A zero area passes in every mode.
  return (m_Cull == D3DCULL_CW && area > 0.0) || (m_Cull == D3DCULL_CCW && area < 0.0);
}

// Two triangles that halve an axis-aligned rectangle along one diagonal, with
// values that are one plane over it (the 2D code's quads), are drawn as the
// rectangle: the same pixels, in runs twice as long.
bool CDrawer::Rectangle(const SSoftVertex* const t[6]) {
  // Under flat shading the two halves may have different colours, which one set of planes cannot
  // hold.
  if (m_FillMode != D3DFILL_SOLID || m_Flat) return false;
  SSetupVertex v[6];
  std::int32_t sx[6], sy[6];
  for (int k = 0; k < 6; ++k) {
    // False at any test means nothing has been drawn yet and the caller falls back to separate
    // triangles.
    if (!t[k] || !Load(*t[k], &v[k]) || !InGuardBand(v[k].m_X, v[k].m_Y)) return false;
    // One rhw for all six vertices makes the rectangle affine, so m_Perspective can stay false
    // below.
    if (v[k].m_A[A_RHW] != v[0].m_A[A_RHW]) return false;
    // Corners are compared as snapped integers, so the tests that follow are exact and agree with
    // the coverage.
    sx[k] = SoftSnap(v[k].m_X);
    sy[k] = SoftSnap(v[k].m_Y);
  }
  const std::int32_t x1 = std::min({sx[0], sx[1], sx[2]}), x2 = std::max({sx[0], sx[1], sx[2]});
  const std::int32_t y1 = std::min({sy[0], sy[1], sy[2]}), y2 = std::max({sy[0], sy[1], sy[2]});
  if (x1 == x2 || y1 == y2) return false;
  // Each vertex on a corner; corner bit 1 = right, bit 2 = bottom.
  int corner[6], seen[2] = {0, 0};
  for (int k = 0; k < 6; ++k) {
    if ((sx[k] != x1 && sx[k] != x2) || (sy[k] != y1 && sy[k] != y2)) return false;
    corner[k] = (sx[k] == x2 ? 1 : 0) | (sy[k] == y2 ? 2 : 0);
    // Each triangle collects a bit for every corner it touches. Corners 0, 1, 2 give mask 7 with
    // corner 3 missing, and corners 1, 3, 2 give mask 14 with corner 0 missing; 3 ^ 0 is 3, so the
    // missing corners are opposite. A triangle that uses a corner twice has no single missing one
    // and yields -1.
    seen[k / 3] |= 1 << corner[k];
  }
  // Three corners each, and the two missing ones opposite: one diagonal shared.
  auto missing = [](int mask) {
    for (int c = 0; c < 4; ++c)
      if (mask == (0xF & ~(1 << c))) return c;
    return -1;
  };
  const int p = missing(seen[0]), q = missing(seen[1]);
  if (p < 0 || q < 0 || (p ^ q) != 3) return false;
  // If either half is culled the pair is refused, and Triangle then decides for each half by
  // itself.
  if (Culled(v[0], v[1], v[2]) || Culled(v[3], v[4], v[5])) return false;
  // One vertex a corner, the same values where the triangles meet, and
  // values on one plane: c00 + c11 = c10 + c01.
  const SSetupVertex* at[4] = {};
  for (int k = 0; k < 6; ++k) {
    const SSetupVertex*& slot = at[corner[k]];
    // The comparison stops at m_Count because the entries after it are unset.
    if (slot && std::memcmp(slot->m_A, v[k].m_A, sizeof(float) * m_Count) != 0) return false;
    slot = &v[k];
  }
  // The sums must be exactly equal. For corner values 0, 1, 0, 1 both are 1; a mere rounding
  // difference refuses the pair, which costs speed but not correctness.
  for (int i = 0; i < m_Count; ++i)
    if (at[0]->m_A[i] + at[3]->m_A[i] != at[1]->m_A[i] + at[2]->m_A[i]) return false;
  SSoftRect r;
  // True although no pixel is covered: the pair is dealt with, and the caller must not draw its
  // triangles.
  if (!SoftCoverRectangle(x1, y1, x2, y2, m_Clip, &r)) return true;
  SPrimitive prim;
  const SSetupVertex corners[4] = {*at[0], *at[1], *at[2], *at[3]};
  prim.m_ConstShade = ConstantShade(corners, 4, &prim.m_Shade);
  ConstantColours(&prim, corners, 4);
  // Top left, top right and bottom left fix the planes. The determinant is the width times the
  // height, which is not zero because empty rectangles were refused above.
  const SSetupVertex plane[3] = {*at[0], *at[1], *at[2]};
  // Snapped units back to pixels: 24 becomes 1.5. The divisor has to agree with SOFT_SUBPIXEL,
  // which the other shapes use for this.
  const double px[3] = {x1 / 16.0, x2 / 16.0, x1 / 16.0}, py[3] = {y1 / 16.0, y1 / 16.0, y2 / 16.0};
  SetPlanes(&prim, plane, px, py);
  // The fused span code takes the whole rectangle at once.
  if (FusedWhole(prim) && FusedRun(prim, r.m_Y1, r.m_X1, r.m_X2 - r.m_X1, nullptr, r.m_Y2 - r.m_Y1)) return true;
  for (int row = r.m_Y1; row < r.m_Y2; ++row) {
    if (row + PREFETCH_ROWS < r.m_Y2) Prefetch(row + PREFETCH_ROWS, r.m_X1, r.m_X2);
    Rows(prim, row, r.m_X1, r.m_X2);
  }
  return true;
}

// Small primitives far apart in a large target wait on memory row by row:
// the start of a row a few below is asked for ahead.
void CDrawer::Prefetch(int row, int x1, int x2) const {
#if defined(__SSE2__)
  const SRasterTarget& t = m_Target.m_Color;
  const int bpp = RasterBytesPerPixel(t.m_Format);
  const char* ahead = reinterpret_cast<const char*>(t.m_Bits) + static_cast<std::ptrdiff_t>(row) * t.m_Pitch;
  // One hint for each 64 bytes, over at most the first 64 pixels: at 4 bytes a pixel that is a
  // step of 16 and up to four hints.
  for (int x = x1; x < std::min(x2, x1 + 64); x += 64 / bpp) _mm_prefetch(ahead + x * bpp, _MM_HINT_T0);
#else
  (void)row, (void)x1, (void)x2;
#endif
}

// Culls, flattens and shades the triangle once, then draws it as points, edges or a filled area.
// Filled triangles that leave the guard band are clipped first.
void CDrawer::Triangle(const SSoftVertex* a, const SSoftVertex* b, const SSoftVertex* c, const SSoftVertex* flat) {
  SSetupVertex v[3];
  if (!a || !b || !c || !flat || !Load(*a, &v[0]) || !Load(*b, &v[1]) || !Load(*c, &v[2])) return;
  const double area = (v[1].m_X - v[0].m_X) * (v[2].m_Y - v[0].m_Y) - (v[2].m_X - v[0].m_X) * (v[1].m_Y - v[0].m_Y);
  if (Culled(v[0], v[1], v[2])) return;
  // Done before the constant shade test, so that a flat triangle with different vertex colours
  // still counts as one colour.
  if (m_Flat) {
    SSetupVertex f;
    if (!Load(*flat, &f)) return;
    Flatten(v, 3, f);
  }
  D3DCOLOR shade = 0;
  const bool constShade = ConstantShade(v, 3, &shade);
  if (m_FillMode == D3DFILL_POINT) {
    for (int k = 0; k < 3; ++k) Point(v[k], PointSize(k == 0 ? *a : k == 1 ? *b : *c), constShade && !m_Sprite, shade);
    return;
  }
  if (m_FillMode == D3DFILL_WIREFRAME) {
    // Each edge leaves out its last pixel, so every corner is drawn once.
    for (int k = 0; k < 3; ++k) Line(v[k], v[(k + 1) % 3], false, constShade, shade);
    return;
  }
  // Tested after the point and wireframe modes, so a triangle without area still shows its corners
  // or edges in those modes.
  if (area == 0.0) return;
  if (InGuardBand(v[0].m_X, v[0].m_Y) && InGuardBand(v[1].m_X, v[1].m_Y) && InGuardBand(v[2].m_X, v[2].m_Y)) {
    SolidTriangle(v, constShade, shade);
    return;
  }
  // Clipped in floating point to the guard band, then drawn as a fan.
  constexpr int MAX_POLY = 3 + 4;
  // Each plane reads one buffer and writes the other; cur names the one holding the latest
  // polygon.
  SSetupVertex poly[2][MAX_POLY + 1];
  int n = 3;
  for (int k = 0; k < 3; ++k) poly[0][k] = v[k];
  int cur = 0;
  for (int plane = 0; plane < 4 && n > 0; ++plane) {
    auto dist = [&](const SSetupVertex& p) {
      switch (plane) {
        case 0: return p.m_X + SOFT_GUARD_BAND;
        case 1: return SOFT_GUARD_BAND - p.m_X;
        case 2: return p.m_Y + SOFT_GUARD_BAND;
        default: return SOFT_GUARD_BAND - p.m_Y;
      }
    };
    const SSetupVertex* in = poly[cur];
    SSetupVertex* out = poly[cur ^ 1];
    int m = 0;
    for (int k = 0; k < n; ++k) {
      const SSetupVertex& p = in[k];
      const SSetupVertex& q = in[(k + 1) % n];
      const double dp = dist(p), dq = dist(q);
      // An inside corner is kept, and an edge that changes sides adds its crossing point after it.
      // With distances 30 and -10 the crossing is at 30 / 40 = 0.75. The signs differ there, so
      // the divisor cannot be zero.
      if (dp >= 0.0) out[m++] = p;
      if ((dp >= 0.0) != (dq >= 0.0) && m < MAX_POLY) out[m++] = Lerp(p, q, dp / (dp - dq));
    }
    n = m;
    cur ^= 1;
  }
  // A polygon clipped to fewer than three corners draws nothing.
  for (int k = 1; k + 1 < n; ++k) {
    SSetupVertex t[3] = {poly[cur][0], poly[cur][k], poly[cur][k + 1]};
    SolidTriangle(t, constShade, shade);
  }
}

// Fits one plane to each value through three points. The positions are passed apart from the
// vertices because they must be the snapped ones the coverage uses. They must not lie on one line,
// as det is twice their area and is divided by.
void CDrawer::SetPlanes(SPrimitive* p, const SSetupVertex* v, const double x[3], const double y[3]) {
  const double det = (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
  p->m_Ox = static_cast<int>(std::floor(x[0]));
  p->m_Oy = static_cast<int>(std::floor(y[0]));
  // Moves the value from the first corner to the whole-pixel origin. With x[0] = 10.25, a value of
  // 100 there and slopes of 4 across and 0 down, the origin is 10, rx is -0.25 and m_C becomes 99.
  const double rx = p->m_Ox - x[0], ry = p->m_Oy - y[0];
  for (int i = 0; i < m_Count; ++i) {
    const bool scaled = p->m_Perspective && IsPerspective(i);
    double f[3];
    for (int k = 0; k < 3; ++k) f[k] = scaled ? static_cast<double>(v[k].m_A[i]) * v[k].m_A[A_RHW] : v[k].m_A[i];
    const double dx = ((f[1] - f[0]) * (y[2] - y[0]) - (f[2] - f[0]) * (y[1] - y[0])) / det;
    const double dy = ((f[2] - f[0]) * (x[1] - x[0]) - (f[1] - f[0]) * (x[2] - x[0])) / det;
    p->m_Plane[i] = {static_cast<float>(f[0] + dx * rx + dy * ry), static_cast<float>(dx), static_cast<float>(dy)};
  }
}

// Fills a triangle whose corners are inside the guard band. The planes are built from the snapped
// corners, so the values belong to the same shape as the covered pixels.
void CDrawer::SolidTriangle(SSetupVertex v[3], bool constShade, D3DCOLOR shade) {
  std::int32_t sx[3], sy[3];
  double x[3], y[3];
  for (int k = 0; k < 3; ++k) {
    sx[k] = SoftSnap(v[k].m_X);
    sy[k] = SoftSnap(v[k].m_Y);
    x[k] = static_cast<double>(sx[k]) / SOFT_SUBPIXEL;
    y[k] = static_cast<double>(sy[k]) / SOFT_SUBPIXEL;
  }
  CSoftTriangleCover cover;
  // SetPlanes divides by the snapped triangle's area, so it runs only once Setup has accepted
  // these corners.
  if (!cover.Setup(sx, sy, m_Clip)) return;
  SPrimitive p;
  // Exactly equal rhw at all corners takes the affine path, which needs no division per pixel.
  p.m_Perspective = !(v[0].m_A[A_RHW] == v[1].m_A[A_RHW] && v[0].m_A[A_RHW] == v[2].m_A[A_RHW]);
  p.m_ConstShade = constShade;
  p.m_Shade = shade;
  ConstantColours(&p, v, 3);
  SetPlanes(&p, v, x, y);
  for (int row = cover.FirstRow(); row < cover.EndRow(); ++row) {
    int x1, x2;
    if (!cover.Row(row, &x1, &x2)) continue;
    // The span of the present row serves as a guess for where the later row starts.
    if (row + PREFETCH_ROWS < cover.EndRow()) Prefetch(row + PREFETCH_ROWS, x1, x2);
    Rows(p, row, x1, x2);
  }
}

// Draws one row from x1 up to but not including x2, trying the cheapest way first.
void CDrawer::Rows(const SPrimitive& p, int y, int x1, int x2) {
  // One shade is not enough for a plain fill: m_Plain must hold as well, otherwise the pixels go
  // through Run to SoftWritePixels.
  if (p.m_ConstShade && m_Pixel.m_Plain) {
    RasterFillRect(m_Target.m_Color, x1, y, x2, y + 1, RasterPackColor(m_Target.m_Color.m_Format, p.m_Shade));
    return;
  }
  // A row of one diffuse colour goes to the fused span code whole.
  if (FusedWhole(p) && FusedRun(p, y, x1, x2 - x1, nullptr)) return;
  // Cuts the row into pieces that fit the arrays of Run; the last piece takes what remains.
  for (int x = x1; x < x2; x += RUN) Run(p, y, x, std::min(RUN, x2 - x));
}

void CDrawer::Line(const SSetupVertex& a0, const SSetupVertex& b0, bool lastPixel, bool constShade, D3DCOLOR shade) {
  // Clipped to the guard band in floating point first.
  double t0 = 0.0, t1 = 1.0;
  const double dx = b0.m_X - a0.m_X, dy = b0.m_Y - a0.m_Y;
  // Each pair reads as first * t <= second, one for each side of the band. A line starting 10 left
  // of the band with dx = 40 gives -40 and -10, so it enters at t = 0.25.
  const double pq[4][2] = {{-dx, a0.m_X + SOFT_GUARD_BAND},
                           {dx, SOFT_GUARD_BAND - a0.m_X},
                           {-dy, a0.m_Y + SOFT_GUARD_BAND},
                           {dy, SOFT_GUARD_BAND - a0.m_Y}};
  for (const auto& e : pq) {
    // The line runs parallel to this side, so it is either wholly outside it or not limited by it.
    if (e[0] == 0.0) {
      if (e[1] < 0.0) return;
      continue;
    }
    const double t = e[1] / e[0];
    // A negative first term means the line is entering through this side, which raises the start;
    // a positive one means it is leaving, which lowers the end.
    if (e[0] < 0.0) t0 = std::max(t0, t);
    else t1 = std::min(t1, t);
  }
  if (t0 > t1) return;
  const bool clippedEnd = t1 < 1.0;
  const SSetupVertex a = t0 > 0.0 ? Lerp(a0, b0, t0) : a0;
  const SSetupVertex b = clippedEnd ? Lerp(a0, b0, t1) : b0;
  const std::int32_t sx[2] = {SoftSnap(a.m_X), SoftSnap(b.m_X)}, sy[2] = {SoftSnap(a.m_Y), SoftSnap(b.m_Y)};
  bool xMajor = true;
  // A clipped far end is not the line's own end, so the last pixel is asked for only when that end
  // was kept.
  SoftCoverLine(sx, sy, lastPixel && !clippedEnd, m_Clip, &m_LinePixels, &xMajor);
  if (m_LinePixels.empty()) return;
  SPrimitive p;
  p.m_Perspective = a.m_A[A_RHW] != b.m_A[A_RHW];
  p.m_ConstShade = constShade;
  p.m_Shade = shade;
  const SSetupVertex ends[2] = {a, b};
  ConstantColours(&p, ends, 2);
  // Values change along the major axis only.
  const double u0 = static_cast<double>(xMajor ? sx[0] : sy[0]) / SOFT_SUBPIXEL;
  const double du = static_cast<double>(xMajor ? sx[1] - sx[0] : sy[1] - sy[0]) / SOFT_SUBPIXEL;
  const int origin = static_cast<int>(std::floor(u0));
  // The other axis gets origin 0 and a slope of 0, so its position has no influence on the values.
  p.m_Ox = xMajor ? origin : 0;
  p.m_Oy = xMajor ? 0 : origin;
  for (int i = 0; i < m_Count; ++i) {
    const bool scaled = p.m_Perspective && IsPerspective(i);
    const double fa = scaled ? static_cast<double>(a.m_A[i]) * a.m_A[A_RHW] : a.m_A[i];
    const double fb = scaled ? static_cast<double>(b.m_A[i]) * b.m_A[A_RHW] : b.m_A[i];
    // When both ends snap to the same place there is no length to divide by, and the line keeps
    // the values of its first end.
    const double step = du != 0.0 ? (fb - fa) / du : 0.0;
    const float c = static_cast<float>(fa + step * (origin - u0));
    p.m_Plane[i] = xMajor ? SPlane{c, static_cast<float>(step), 0.0f} : SPlane{c, 0.0f, static_cast<float>(step)};
  }
  // Neighbouring pixels of one row go as one run.
  std::size_t k = 0;
  // Each pass takes one run from the front of the list, so every pixel is drawn once. A line that
  // changes row at each pixel gives runs of one.
  while (k < m_LinePixels.size()) {
    const SSoftLinePixel first = m_LinePixels[k];
    int n = 1;
    while (k + n < m_LinePixels.size() && n < RUN && m_LinePixels[k + n].m_Y == first.m_Y &&
           m_LinePixels[k + n].m_X == first.m_X + n)
      ++n;
    int start = first.m_X;
    // A line walked leftwards gives its runs right to left.
    if (n == 1 && k + 1 < m_LinePixels.size() && m_LinePixels[k + 1].m_Y == first.m_Y &&
        m_LinePixels[k + 1].m_X == first.m_X - 1) {
      while (k + n < m_LinePixels.size() && n < RUN && m_LinePixels[k + n].m_Y == first.m_Y &&
             m_LinePixels[k + n].m_X == first.m_X - n)
        ++n;
      // Pixels 9, 8, 7 make a run of 3 that starts at 7, because Rows needs its left end.
      start = first.m_X - n + 1;
    }
    Rows(p, first.m_Y, start, start + n);
    k += n;
  }
}

// Draws a square with the same values all over, or with coordinates across it for a sprite. A
// point whose centre is outside the guard band is dropped whole, even where its square would reach
// inside.
void CDrawer::Point(const SSetupVertex& v, float size, bool constShade, D3DCOLOR shade) {
  if (!InGuardBand(v.m_X, v.m_Y)) return;
  SSoftRect square;
  const std::int32_t sx = SoftSnap(v.m_X), sy = SoftSnap(v.m_Y);
  if (!SoftCoverPoint(sx, sy, size, m_Clip, &square)) return;
  SPrimitive p;
  p.m_ConstShade = constShade;
  p.m_Shade = shade;
  p.m_Ox = square.m_X1;
  p.m_Oy = square.m_Y1;
  ConstantColours(&p, &v, 1);
  // With no slopes and m_Perspective left false, the planes give the vertex's values unchanged at
  // each pixel.
  for (int i = 0; i < m_Count; ++i) p.m_Plane[i] = {v.m_A[i], 0.0f, 0.0f};
  if (m_Sprite) {
    // Sprite coordinates run 0..1 across the square, sampled at pixel centres.
    const double left = static_cast<double>(sx) / SOFT_SUBPIXEL - size * 0.5;
    const double top = static_cast<double>(sy) / SOFT_SUBPIXEL - size * 0.5;
    const float step = 1.0f / size;
    for (int s = 0; s < SOFT_STAGE_COUNT; ++s) {
      const int at = m_CoordAt[s];
      if (at < 0) continue;
      // With the centre at 10 and a size of 4, left is 8; in a square starting at pixel 8, u runs
      // 0, 0.25, 0.5, 0.75. Clipping moves the start but not left, so a cut sprite keeps its
      // scale.
      p.m_Plane[at] = {static_cast<float>((p.m_Ox - left) / size), step, 0.0f};
      p.m_Plane[at + 1] = {static_cast<float>((p.m_Oy - top) / size), 0.0f, step};
      // The divisor is 1, so a projected stage leaves the sprite's coordinates as they are.
      p.m_Plane[at + 2] = {1.0f, 0.0f, 0.0f};
    }
  }
  for (int y = square.m_Y1; y < square.m_Y2; ++y) Rows(p, y, square.m_X1, square.m_X2);
}

// One coordinate at one pixel, for the stages that have perspective or a projected divisor. The
// value and the divisor are each freed from rhw before one is divided by the other; a zero divisor
// gives 0.
float CDrawer::Coord(const SPrimitive& p, int stage, int comp, int px, int py) const {
  const int at = m_CoordAt[stage];
  auto eval = [&](int i) {
    const SPlane& pl = p.m_Plane[i];
    return pl.m_C + pl.m_Dx * static_cast<float>(px - p.m_Ox) + pl.m_Dy * static_cast<float>(py - p.m_Oy);
  };
  float value = eval(at + comp);
  if (p.m_Perspective) value /= std::max(eval(A_RHW), MIN_RHW);
  if (m_CoordQ[stage] >= 0) {
    float q = eval(at + 2);
    if (p.m_Perspective) q /= std::max(eval(A_RHW), MIN_RHW);
    value = q != 0.0f ? value / q : 0.0f;
  }
  return HoldTex(value);
}

// Draws n neighbouring pixels of one row, with n no larger than RUN. The arrays live on this stack
// frame, so the pointers put into m_Span are good just for the shading call below.
void CDrawer::Run(const SPrimitive& p, int y, int x, int n) {
  float w[RUN], z[RUN], fog[RUN];
  float u[SOFT_STAGE_COUNT][RUN], v[SOFT_STAGE_COUNT][RUN];
  D3DCOLOR diffuse[RUN], specular[RUN], color[RUN];
  const float fx = static_cast<float>(x - p.m_Ox), fy = static_cast<float>(y - p.m_Oy);
  auto base = [&](int i) { return p.m_Plane[i].m_C + p.m_Plane[i].m_Dx * fx + p.m_Plane[i].m_Dy * fy; };
  // Fog is computed from w as well, so an affine primitive with fog needs it too. It has to be
  // filled before the colours, which multiply by it.
  const bool needW = p.m_Perspective || m_Pixel.m_Fog;
  if (needW) {
    const float b = base(A_RHW), d = p.m_Plane[A_RHW].m_Dx;
    // The floor also covers pixels where the plane of rhw falls to zero or below.
    for (int i = 0; i < n; ++i) w[i] = 1.0f / std::max(b + d * static_cast<float>(i), MIN_RHW);
  }
  if (m_UseDepth) {
    const float b = base(A_Z), d = p.m_Plane[A_Z].m_Dx;
    for (int i = 0; i < n; ++i) z[i] = b + d * static_cast<float>(i);
  }
  if (m_Pixel.m_Fog)
    for (int i = 0; i < n; ++i) fog[i] = SoftFogFactor(m_Pixel, w[i]);
  // Writes one packed colour for each pixel; at is the first channel's index, and which is 0 for
  // diffuse and 1 for specular.
  auto colours = [&](int at, int which, D3DCOLOR* out) {
    if (p.m_ConstColor[which]) {
      for (int i = 0; i < n; ++i) out[i] = p.m_Color[which];
      return;
    }
#if defined(__SSE2__)
    // The four channels of a pixel in one register, rounded and packed.
    const __m128 b = _mm_setr_ps(base(at), base(at + 1), base(at + 2), base(at + 3));
    const __m128 d = _mm_setr_ps(p.m_Plane[at].m_Dx, p.m_Plane[at + 1].m_Dx, p.m_Plane[at + 2].m_Dx,
                                 p.m_Plane[at + 3].m_Dx);
    const __m128 zero = _mm_setzero_ps(), top = _mm_set1_ps(255.0f), half = _mm_set1_ps(0.5f);
    for (int i = 0; i < n; ++i) {
      // Computed from the start of the run at each pixel rather than by adding up steps, so
      // rounding errors do not build up.
      __m128 c = _mm_add_ps(b, _mm_mul_ps(d, _mm_set1_ps(static_cast<float>(i))));
      if (p.m_Perspective) c = _mm_mul_ps(c, _mm_set1_ps(w[i]));
      // The same rule as ToByte: clamp, add a half, then cut off the fraction. With zero as the
      // second operand, the maximum turns a NaN into 0.
      c = _mm_add_ps(_mm_min_ps(_mm_max_ps(c, zero), top), half);
      __m128i q = _mm_cvttps_epi32(c);
      // Two narrowing steps, from 32 to 16 to 8 bits, leave blue in the low byte and alpha in the
      // high one.
      q = _mm_packs_epi32(q, q);
      out[i] = static_cast<D3DCOLOR>(_mm_cvtsi128_si32(_mm_packus_epi16(q, q)));
    }
#else
    float ch[4][RUN];
    for (int c = 0; c < 4; ++c) {
      const float b = base(at + c), d = p.m_Plane[at + c].m_Dx;
      for (int i = 0; i < n; ++i) ch[c][i] = b + d * static_cast<float>(i);
      if (p.m_Perspective)
        for (int i = 0; i < n; ++i) ch[c][i] *= w[i];
    }
    for (int i = 0; i < n; ++i) out[i] = PackChannels(ch[0][i], ch[1][i], ch[2][i], ch[3][i]);
#endif
  };
  // The common one-stage affine spans in one pass, when the level read allows it.
  if (m_UseFused && !p.m_Perspective && m_CoordQ[0] < 0 && !p.m_ConstShade) {
    // A diffuse colour that varies is worked out here and passed as an array. If the fused code
    // declines, the run goes through the general steps below.
    const bool varying = m_DiffuseAt >= 0 && !p.m_ConstColor[0];
    if (varying) colours(m_DiffuseAt, 0, diffuse);
    if (FusedRun(p, y, x, n, varying ? diffuse : nullptr)) return;
  }
  // Needed even when the shade is constant, because the pixel writer takes specular separately.
  if (m_SpecularAt >= 0) colours(m_SpecularAt, 1, specular);
  if (p.m_ConstShade) {
    for (int i = 0; i < n; ++i) color[i] = p.m_Shade;
  } else {
    if (m_DiffuseAt >= 0) colours(m_DiffuseAt, 0, diffuse);
    // One span record for the draw, its pointers set once: only the count
    // and derivatives change here.
    SSoftSpan& span = m_Span;
    span.m_Count = n;
    span.m_Diffuse = m_DiffuseAt >= 0 ? diffuse : nullptr;
    span.m_Specular = m_Stages->m_NeedSpecular ? specular : nullptr;
    for (int s = 0; s < SOFT_STAGE_COUNT; ++s) {
      const int at = m_CoordAt[s];
      if (at < 0) continue;
      // Without any division a coordinate is linear along the row and can be stepped directly; the
      // other cases go through Coord for each pixel.
      if (!p.m_Perspective && m_CoordQ[s] < 0) {
        const float bu = base(at), du = p.m_Plane[at].m_Dx, bv = base(at + 1), dv = p.m_Plane[at + 1].m_Dx;
        int i = 0;
#if defined(__SSE2__)
        const __m128 lo = _mm_set1_ps(-TEX_LIMIT), hi = _mm_set1_ps(TEX_LIMIT);
        const __m128 vbu = _mm_set1_ps(bu), vdu = _mm_set1_ps(du), vbv = _mm_set1_ps(bv), vdv = _mm_set1_ps(dv);
        __m128 index = _mm_setr_ps(0.0f, 1.0f, 2.0f, 3.0f);
        for (; i + 4 <= n; i += 4) {
          // max first: a NaN becomes the lower limit, as HoldTex makes it.
          const __m128 uu = _mm_add_ps(vbu, _mm_mul_ps(vdu, index)), vv = _mm_add_ps(vbv, _mm_mul_ps(vdv, index));
          _mm_storeu_ps(u[s] + i, _mm_min_ps(_mm_max_ps(uu, lo), hi));
          _mm_storeu_ps(v[s] + i, _mm_min_ps(_mm_max_ps(vv, lo), hi));
          index = _mm_add_ps(index, _mm_set1_ps(4.0f));
        }
#endif
        // Takes the pixels left over from the groups of four: for n = 7, the last three. Without
        // SSE2 it does them all.
        for (; i < n; ++i) {
          u[s][i] = HoldTex(bu + du * static_cast<float>(i));
          v[s][i] = HoldTex(bv + dv * static_cast<float>(i));
        }
      } else {
        for (int i = 0; i < n; ++i) {
          u[s][i] = Coord(p, s, 0, x + i, y);
          v[s][i] = Coord(p, s, 1, x + i, y);
        }
      }
      span.m_U[s] = u[s];
      span.m_V[s] = v[s];
      if (!p.m_Perspective && m_CoordQ[s] < 0) {
        // Affine: the planes' own steps.
        span.m_DuDx[s] = p.m_Plane[at].m_Dx;
        span.m_DvDx[s] = p.m_Plane[at + 1].m_Dx;
        span.m_DuDy[s] = p.m_Plane[at].m_Dy;
        span.m_DvDy[s] = p.m_Plane[at + 1].m_Dy;
        continue;
      }
      // Derivatives at the run's centre, one pixel across and down.
      const int cx = x + n / 2;
      // One set of derivatives serves the whole run; where perspective bends the coordinates, the
      // centre stands for all its pixels.
      const float cu = Coord(p, s, 0, cx, y), cv = Coord(p, s, 1, cx, y);
      span.m_DuDx[s] = Coord(p, s, 0, cx + 1, y) - cu;
      span.m_DvDx[s] = Coord(p, s, 1, cx + 1, y) - cv;
      span.m_DuDy[s] = Coord(p, s, 0, cx, y + 1) - cu;
      span.m_DvDy[s] = Coord(p, s, 1, cx, y + 1) - cv;
    }
    if (g_FastPaths)
      SoftShadeSpan(*m_Stages, span, color);
    else
      SoftShadeSpanGeneral(*m_Stages, span, color);
  }
  // A null pointer in the record means the draw does not use that value.
  SSoftPixelRun out;
  out.m_X = x;
  out.m_Y = y;
  out.m_Count = n;
  out.m_Color = color;
  out.m_Specular = m_SpecularAt >= 0 ? specular : nullptr;
  out.m_Fog = m_Pixel.m_Fog ? fog : nullptr;
  out.m_Depth = m_UseDepth ? z : nullptr;
  SoftWritePixels(m_Pixel, m_Target.m_Color, m_UseDepth ? &m_Target.m_Depth : nullptr, out);
}

// Describes a span, or a block of several rows, to the fused code and returns its answer. The
// callers take false as nothing drawn and continue on their slower path, so it must not follow a
// partly drawn span. A null diffuse means one colour for all pixels, so it may be passed only when
// the colour is constant or not carried.
bool CDrawer::FusedRun(const SPrimitive& p, int y, int x, int n, const D3DCOLOR* diffuse, int rows) {
  SSoftFusedSpan span;
  span.m_Count = n;
  span.m_Rows = rows;
  span.m_Pitch = m_Target.m_Color.m_Pitch;
  span.m_X = x - p.m_Ox;
  span.m_Y = static_cast<float>(y - p.m_Oy);
  span.m_Diffuse = diffuse;
  if (m_DiffuseAt >= 0 && !diffuse) span.m_DiffuseColour = p.m_Color[0];
  const int at = m_CoordAt[0];
  if (at >= 0) {
    // The coordinates go over as whole planes, with the position relative to the same origin, so
    // the fused code can step them along rows and down.
    span.m_U = {p.m_Plane[at].m_C, p.m_Plane[at].m_Dx, p.m_Plane[at].m_Dy};
    span.m_V = {p.m_Plane[at + 1].m_C, p.m_Plane[at + 1].m_Dx, p.m_Plane[at + 1].m_Dy};
  }
  const SRasterTarget& t = m_Target.m_Color;
  // Pixels are addressed as 32-bit units, and the row offset is computed in pointer width so that
  // a tall target does not overflow an int.
  std::uint32_t* row = reinterpret_cast<std::uint32_t*>(t.m_Bits + static_cast<std::ptrdiff_t>(y) * t.m_Pitch);
  return SoftFusedRun(m_Fused, span, row + x);
}

}  // namespace

void SoftDrawUseFastPaths(bool on) { g_FastPaths = on; }

// The vertices a draw reads: five triangles take 15 as a list but 7 as a strip or fan. The result
// is 64 bits wide because three times a large 32-bit count would wrap and pass the size check in
// Draw. Zero means an empty draw or an unknown type.
std::uint64_t SoftPrimitiveVertexCount(D3DPRIMITIVETYPE type, std::uint32_t count) {
  if (count == 0) return 0;
  switch (type) {
    case D3DPT_POINTLIST: return count;
    case D3DPT_LINELIST: return 2ull * count;
    case D3DPT_LINESTRIP: return count + 1ull;
    case D3DPT_TRIANGLELIST: return 3ull * count;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN: return count + 2ull;
    default: return 0;
  }
}

void SoftDrawPrimitives(const SSoftDrawTarget& target, const DWORD* renderStates, SSoftStageSetup* stages,
                        D3DPRIMITIVETYPE type, const SSoftVertex* vertices, std::uint32_t vertexCount,
                        const std::uint32_t* indices, std::uint32_t indexCount, std::uint32_t primitiveCount) {
  // The drawer lives for this one call, and its destructor releases the stages on every way out. A
  // setup that fails is silent: nothing is drawn and nothing is reported.
  CDrawer drawer(target, renderStates, stages);
  if (drawer.Ready()) drawer.Draw(type, vertices, vertexCount, indices, indexCount, primitiveCount);
}
