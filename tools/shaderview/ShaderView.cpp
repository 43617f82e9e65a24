/*
 * Draws one quad with a named shader, pass by pass, and reads the options that describe that
 * picture. OverlayMatrices builds a camera in which a 640 x 480 overlay space fills the viewport,
 * and DrawShaderQuad hands its matrices to the device. On the tnl and vs paths one vertex buffer
 * of untransformed corners serves all passes. On the xyzrhw path ScreenQuad does the transform on
 * the CPU and the buffer is rebuilt for each pass, after ApplyShaderPass, because the texture
 * matrices it reads belong to the pass.
 */
#include "ShaderView.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Dispx8.h"
#include "Mot3dInit.h"
#include "Shader.h"
#include "ShaderGenerators.h"
#include "ShaderPasses.h"
#include "ToolOptions.h"

namespace {

// The overlay camera: inverse focal 1, near 25, far 9999999, depth 25.25.
constexpr float OVERLAY_NEAR = 25.0f;
constexpr float OVERLAY_FAR = 9999999.0f;
// Just beyond the near plane: at a depth below 25 the quad would be clipped away.
constexpr float OVERLAY_DEPTH = 25.25f;
constexpr float OVERLAY_ASPECT = 1.333333f;
constexpr int QUAD_VERTICES = 4;
// Tied to D3DFVF_TEX4 in SCREEN_FVF: the number of coordinate sets in the vertex and in the format
// must change together.
constexpr int UNITS = 4;

// Untransformed: position, normal, one coordinate set (the engine's standard layout).
struct SModelVertex {
  float m_Position[3];
  float m_Normal[3];
  float m_Uv[2];
};
static_assert(sizeof(SModelVertex) == 32, "the standard vertex");
// Direct3D fixes the order of the parts as position, normal, coordinates, so the members of
// SModelVertex must keep that order.
constexpr DWORD MODEL_FVF = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;

// Pretransformed: the software pipeline's output, one coordinate set a unit.
struct SScreenVertex {
  float m_Position[4];  // x, y, z, rhw
  DWORD m_Diffuse;
  float m_Uv[UNITS][2];
};
// Describes 52 bytes: 16 of position, 4 of colour and 4 sets of 8. The stride given to
// SetStreamSource is the struct's size, so the two must agree.
constexpr DWORD SCREEN_FVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX4;

// For row vectors, as Direct3D has them: a is applied first, then b, hence view before projection
// in DrawShaderQuad.
D3DMATRIX Multiply(const D3DMATRIX& a, const D3DMATRIX& b) {
  D3DMATRIX r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      float sum = 0.0f;
      for (int k = 0; k < 4; ++k) sum += a.m[i][k] * b.m[k][j];
      r.m[i][j] = sum;
    }
  return r;
}

D3DMATRIX Identity() {
  D3DMATRIX m;
  std::memset(&m, 0, sizeof(m));
  m._11 = m._22 = m._33 = m._44 = 1.0f;
  return m;
}

// The quad's corners in strip order with their texture coordinates.
void QuadCorners(const float rect[4], float corners[QUAD_VERTICES][4]) {
  // Top left, top right, bottom left, bottom right: the first triangle runs clockwise on the
  // screen. A rectangle with left and right swapped turns the winding round, which matters for the
  // shader's cull mode.
  const float c[QUAD_VERTICES][4] = {{rect[0], rect[1], 0.0f, 0.0f},
                                     {rect[2], rect[1], 1.0f, 0.0f},
                                     {rect[0], rect[3], 0.0f, 1.0f},
                                     {rect[2], rect[3], 1.0f, 1.0f}};
  std::memcpy(corners, c, sizeof(c));
}

IDirect3DVertexBuffer8* MakeBuffer(UINT bytes, DWORD fvf, const void* data) {
  IDirect3DVertexBuffer8* buffer = nullptr;
  // The caller owns the buffer returned and must release it; null means that creating or locking
  // failed, with nothing left to release.
  if (FAILED(g_Display->m_Device->CreateVertexBuffer(bytes, D3DUSAGE_WRITEONLY, fvf, D3DPOOL_MANAGED, &buffer)))
    return nullptr;
  BYTE* write = nullptr;
  if (FAILED(buffer->Lock(0, bytes, &write, 0))) {
    buffer->Release();
    return nullptr;
  }
  std::memcpy(write, data, bytes);
  buffer->Unlock();
  return buffer;
}

// What the software pipeline makes of the quad: the overlay transform and the
// viewport, and per unit the coordinates the pass's texture matrix gives.
void ScreenQuad(const float rect[4], const D3DMATRIX& viewProjection, SScreenVertex out[QUAD_VERTICES]) {
  float corners[QUAD_VERTICES][4];
  QuadCorners(rect, corners);
  // Read from the display, not the device, so DrawShaderQuad must have stored its viewport there
  // first.
  const D3DVIEWPORT8& vp = g_Display->m_Viewport;
  for (int i = 0; i < QUAD_VERTICES; ++i) {
    const float in[4] = {corners[i][0], corners[i][1], 0.0f, 1.0f};
    float clip[4];
    for (int j = 0; j < 4; ++j) {
      clip[j] = 0.0f;
      for (int k = 0; k < 4; ++k) clip[j] += in[k] * viewProjection.m[k][j];
    }
    // With the overlay matrices clip w is the view depth, 25.25 at every corner, so rhw is about
    // 0.0396 and the division never meets zero.
    const float rhw = 1.0f / clip[3];
    SScreenVertex& v = out[i];
    // Left edge 192 at width 640: clip x is -10.1, times rhw gives -0.4, and (-0.4 + 1) * 0.5 *
    // 640 is 192 again. Y is turned over because clip space points up and the screen down.
    v.m_Position[0] = vp.X + (clip[0] * rhw + 1.0f) * 0.5f * vp.Width;
    v.m_Position[1] = vp.Y + (1.0f - clip[1] * rhw) * 0.5f * vp.Height;
    // The device doesn't apply the viewport to pretransformed vertices, so its depth range has to
    // be worked in here.
    v.m_Position[2] = vp.MinZ + clip[2] * rhw * (vp.MaxZ - vp.MinZ);
    v.m_Position[3] = rhw;
    v.m_Diffuse = 0xFFFFFFFF;
    // All four sets are filled whatever the pass uses, since the format declares them all.
    for (int u = 0; u < UNITS; ++u) {
      const float s = corners[i][2], t = corners[i][3];
      if (g_TexGenMask & (1u << u)) {
        const STexMatrix& m = g_TextureMatrices[u];
        // The coordinates count as (s, t, 0, 1): column 2 drops out and column 3 is the shift.
        v.m_Uv[u][0] = m.m_Rows[0][0] * s + m.m_Rows[0][1] * t + m.m_Rows[0][3];
        v.m_Uv[u][1] = m.m_Rows[1][0] * s + m.m_Rows[1][1] * t + m.m_Rows[1][3];
      } else {
        v.m_Uv[u][0] = s;
        v.m_Uv[u][1] = t;
      }
    }
  }
}

}  // namespace

void PrintViewUsage(FILE* out) {
  std::fprintf(
      out,
      "usage: shaderview --data DIR --shader NAME [--time S] [--colour ARGB] [--path xyzrhw|tnl|vs]\n"
      "                  [--size W H] [--bits 16|32] [--no-cache] [--rect LEFT TOP RIGHT BOTTOM] --out FILE.bmp\n"
      "Starts the engine headless on the game folder DIR, gets the shader NAME for 2D and draws one\n"
      "quad with it, pass by pass, and saves the picture as FILE.bmp.\n"
      "  --time S       the shader time in seconds (default 0)\n"
      "  --colour ARGB  the entity colour, hexadecimal (default FFFFFFFF)\n"
      "  --path P       xyzrhw: pretransformed vertices; tnl: fixed-function transform (default);\n"
      "                 vs: generated vertex shaders\n"
      "  --size W H     the picture's size (default 640 480); the 640 x 480 overlay space fills it\n"
      "  --bits B       the back buffer's bits (default 32; 16 runs full screen, in the display mode\n"
      "                 nearest the size)\n"
      "  --no-cache     the display's state cache off: every state reaches the device\n"
      "  --rect L T R B the quad in the 640 x 480 overlay space (default 192 112 448 368)\n"
      "Exit code 0 when the picture is written, 1 on bad arguments, 2 when the engine or the draw fails.\n");
}

// Values are stored as they are read, so after false the options may hold some of them.
bool ParseViewOptions(int argc, const char* const* argv, SViewOptions* options, bool* help, std::string* error) {
  *help = false;
  CToolOptions args(argc, argv, error);
  while (args.Next()) {
    const std::string& arg = args.Arg();
    const char* v = nullptr;
    if (args.IsHelp()) {
      *help = true;
      // Skips the check for needed options at the end, so --help needs nothing beside it.
      return true;
    } else if (arg == "--no-cache") {
      options->m_Cache = false;
    } else if (arg == "--data" || arg == "--shader" || arg == "--out") {
      if (!(v = args.Value())) return false;
      (arg == "--data" ? options->m_Data : arg == "--shader" ? options->m_Shader : options->m_Out) = v;
    } else if (arg == "--time") {
      if (!args.Float("time", &options->m_Time)) return false;
    } else if (arg == "--colour") {
      if (!(v = args.Value())) return false;
      // Hexadecimal digits alone, as the scripts write colours (a leading "0x" accepted).
      const char* digits = (v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) ? v + 2 : v;
      const std::size_t length = std::strlen(digits);
      const unsigned long colour = std::strtoul(digits, nullptr, 16);
      // strtoul alone would also take a sign, leading blanks or trailing text, so the digits are
      // checked separately. Eight digits are the most that fit 32 bits: "0x80FF0000" passes, "0x"
      // alone and "-1" are refused.
      if (length == 0 || length > 8 || std::strspn(digits, "0123456789abcdefABCDEF") != length)
        return args.Fail("bad colour '" + std::string(v) + "' (hexadecimal ARGB)");
      options->m_Colour = static_cast<DWORD>(colour);
    } else if (arg == "--path") {
      // In the order of EViewPath.
      if (!args.Choice("path", {"xyzrhw", "tnl", "vs"}, &options->m_Path)) return false;
    } else if (arg == "--bits") {
      if (!(v = args.Value())) return false;
      const std::string bits = v;
      // Compared as text, so "016" or "32x" is refused and atoi sees one of two known values.
      if (bits != "16" && bits != "32") return args.Fail("bad bits '" + bits + "' (16 or 32)");
      options->m_Bits = std::atoi(v);
    } else if (arg == "--size") {
      if (!args.Size(&options->m_Width, &options->m_Height)) return false;
    } else if (arg == "--rect") {
      for (float& edge : options->m_Rect)
        if (!args.Float("rectangle value", &edge)) return false;
    } else {
      return args.Unknown();
    }
  }
  if (options->m_Data.empty() || options->m_Shader.empty() || options->m_Out.empty())
    return args.Fail("--data, --shader and --out are needed");
  return true;
}

void OverlayMatrices(float width, float height, D3DMATRIX* view, D3DMATRIX* projection) {
  // Left-handed perspective, vertical field of view 2 atan(inverse focal) / aspect.
  const float fov = 2.0f * std::atan(1.0f) / OVERLAY_ASPECT;
  // The angle is divided by the aspect, not its tangent: 90 / 1.333333 is 67.5 degrees, so yScale
  // is 1 / tan(33.75), about 1.497, and xScale about 1.122.
  const float yScale = 1.0f / std::tan(fov * 0.5f);
  const float xScale = yScale / OVERLAY_ASPECT;
  std::memset(projection, 0, sizeof(*projection));
  projection->_11 = xScale;
  projection->_22 = yScale;
  // With _43 this maps the near plane to depth 0 and the far plane to 1; _34 copies the view depth
  // into w.
  projection->_33 = OVERLAY_FAR / (OVERLAY_FAR - OVERLAY_NEAR);
  projection->_34 = 1.0f;
  projection->_43 = -OVERLAY_NEAR * OVERLAY_FAR / (OVERLAY_FAR - OVERLAY_NEAR);
  // The 2D factors of the transform path: one overlay unit is one pixel of
  // a 640 x 480 screen, whatever the back buffer's size.
  (void)width;
  (void)height;
  // Cancels the projection at the quad's depth, so 320 units from the centre reach the edge of
  // clip space. Changing OVERLAY_DEPTH alone therefore leaves the size on the screen as it is.
  const float sx = OVERLAY_DEPTH / (projection->_11 * 320.0f);
  const float sy = OVERLAY_DEPTH / (projection->_22 * 240.0f);
  std::memset(view, 0, sizeof(*view));
  view->_11 = sx;
  // Overlay y grows downwards and view y upwards; the shifts below bring (320, 240) to the centre.
  view->_22 = -sy;
  view->_33 = 1.0f;
  view->_41 = -320.0f * sx;
  view->_42 = 240.0f * sy;
  view->_43 = OVERLAY_DEPTH;
  view->_44 = 1.0f;
}

// Opens and closes its own scene, so the caller must not be inside one. It neither clears nor
// presents the back buffer. False means a missing display, device or shader, or a failed buffer or
// draw.
bool DrawShaderQuad(SShader* shader, int path, const float rect[4]) {
  CDispX8* d = g_Display;
  if (!d || !d->m_Device || !shader) return false;
  D3DMATRIX view, projection;
  OverlayMatrices(d->m_Width, d->m_Height, &view, &projection);
  const D3DMATRIX world = Identity();
  const D3DMATRIX viewProjection = Multiply(view, projection);

  // The upper depth limit of 0.5 halves the depths: the quad's 0.25 / 25.25, about 0.0099, becomes
  // about 0.005.
  D3DVIEWPORT8 viewport = {0, 0, static_cast<DWORD>(d->m_Width), static_cast<DWORD>(d->m_Height), 0.0f, 0.5f};
  d->m_Device->SetViewport(&viewport);
  // ScreenQuad takes the viewport from here.
  d->m_Viewport = viewport;
  d->m_Device->SetTransform(D3DTS_WORLD, &world);
  d->m_Device->SetTransform(D3DTS_VIEW, &view);
  d->m_Device->SetTransform(D3DTS_PROJECTION, &projection);
  // c4-c7: the whole transform, transposed, as the generated shaders read it.
  D3DMATRIX transposed;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) transposed.m[i][j] = viewProjection.m[j][i];
  // Transposed, each register holds one column, so one four-part dot product with the position
  // gives one clip coordinate. The world matrix is the identity and can be left out of the
  // product.
  d->m_Device->SetVertexShaderConstant(4, &transposed, 4);

  float corners[QUAD_VERTICES][4];
  QuadCorners(rect, corners);
  SModelVertex model[QUAD_VERTICES];
  for (int i = 0; i < QUAD_VERTICES; ++i)
    model[i] = SModelVertex{{corners[i][0], corners[i][1], 0.0f}, {0.0f, 0.0f, -1.0f}, {corners[i][2], corners[i][3]}};
  IDirect3DVertexBuffer8* modelBuffer = path == VIEW_XYZRHW ? nullptr : MakeBuffer(sizeof(model), MODEL_FVF, model);
  // Returns before BeginScene, with nothing yet to release.
  if (path != VIEW_XYZRHW && !modelBuffer) return false;
  IDirect3DVertexBuffer8* screenBuffer = nullptr;

  // The overlay pass draws without depth test, with the shader's cull mode.
  d->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
  d->SetRenderState(D3DRS_CULLMODE, static_cast<DWORD>(shader->m_CullMode));
  d->SetVertexShader(path == VIEW_XYZRHW ? SCREEN_FVF : MODEL_FVF);
  bool drawn = true;
  d->m_Device->BeginScene();
  int first = 0;
  do {
    BeginShaderPass(shader, first);
    // Gives the stage where the next pass starts, or 0 after the last one, so the loop runs at
    // least once and ends on 0.
    const int next = ApplyShaderPass(shader, first, 1);
    if (path == VIEW_XYZRHW) {
      // The pass may transform coordinates: the vertices follow each pass.
      SScreenVertex screen[QUAD_VERTICES];
      // Has to follow ApplyShaderPass, or the coordinates would use the texture matrices of the
      // pass before.
      ScreenQuad(rect, viewProjection, screen);
      if (screenBuffer) screenBuffer->Release();
      screenBuffer = MakeBuffer(sizeof(screen), SCREEN_FVF, screen);
      if (!screenBuffer) {
        drawn = false;
        // Leaves the loop rather than the function, so that EndScene and the releases below still
        // run.
        break;
      }
      // Set again in each pass, so that the draw reads the screen layout whatever vertex shader
      // the pass chose.
      d->SetVertexShader(SCREEN_FVF);
      d->SetStreamSource(0, screenBuffer, sizeof(SScreenVertex));
    } else {
      // The pass binds the engine's own buffer: the quad's takes its place.
      d->SetStreamSource(0, modelBuffer, sizeof(SModelVertex));
    }
    if (FAILED(d->m_Device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2))) drawn = false;
    first = next;
  } while (first != 0 && drawn);
  d->m_Device->EndScene();
  // Unbinds the stream before the buffers are released, so that it doesn't go on naming one of
  // them.
  d->SetStreamSource(0, nullptr, 0);
  if (screenBuffer) screenBuffer->Release();
  if (modelBuffer) modelBuffer->Release();
  return drawn;
}
