// Golden images of the rasterizer on tiny targets, drawn without a device.
// Each target row is followed by canary bytes, and the last row by a canary
// row, which no draw may touch.
#include "SoftDraw.h"
#include "SoftFusedSpan.h"
#include "SoftStageFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

// The byte that fills all padding round the pixels. CanariesIntact compares against it, so the
// fills in Target and the check have to go on using the same value.
constexpr std::uint8_t CANARY = 0xCD;
// Padding at the end of each row, in bytes and not pixels: room for two 32-bit pixels or four
// 16-bit ones. An overrun of a row's right end therefore lands in memory the vector owns and shows
// up in the check.
constexpr int CANARY_BYTES = 8;

// Fixture that owns the memory of a colour and an optional depth target and hands both to
// SoftDrawPrimitives with the states in m_Rs and m_Stages. A test calls Target, changes states,
// draws, then reads pixels back through Pixel, Stored or DepthAt, or the whole target as text
// through Picture or Coverage. The order matters: Target puts all states back to the defaults, so
// a state set before it is lost.
class CSoftDrawTest : public ::testing::Test {
 protected:
  // Tests that do not call Target themselves draw on this one: 8 by 8 pixels, cleared to 0, with
  // no depth buffer.
  void SetUp() override { Target(8, 8, D3DFMT_X8R8G8B8); }

  // Builds fresh targets and resets the viewport and all states. With depthFormat left at
  // D3DFMT_UNKNOWN, m_Depth stays a default SRasterTarget and m_DepthMemory stays empty, which
  // CanariesIntact takes as nothing to check. Calling it again discards the earlier image, so a
  // test that compares two images copies the first.
  void Target(int width, int height, D3DFORMAT format, D3DFORMAT depthFormat = D3DFMT_UNKNOWN) {
    const int bpp = RasterBytesPerPixel(format);
    m_Color.m_Width = width;
    m_Color.m_Height = height;
    m_Color.m_Format = format;
    // The pitch is in bytes and is wider than the pixels: 8 pixels of 4 bytes give 32 + 8 = 40,
    // and 5 pixels of 16 bits give 10 + 8 = 18. Code that took the pitch to be width times pixel
    // size would write into the padding.
    m_Color.m_Pitch = width * bpp + CANARY_BYTES;
    // One row more than the height, filled with canaries throughout, catches writes below the last
    // row.
    m_ColorMemory.assign(static_cast<std::size_t>(m_Color.m_Pitch) * (height + 1), CANARY);
    // Taken after the assign, which may move the vector's storage. Anything that resizes the
    // vector later would leave this pointer dangling.
    m_Color.m_Bits = m_ColorMemory.data();
    // Clears just the pixels, so the padding and the extra row keep their canaries.
    RasterFillRect(m_Color, 0, 0, width, height, 0);
    // Drops the pointer into the old depth memory before that memory is cleared, so a target
    // without depth does not carry over the last one's.
    m_Depth = SRasterTarget();
    m_DepthMemory.clear();
    if (depthFormat != D3DFMT_UNKNOWN) {
      m_Depth.m_Width = width;
      m_Depth.m_Height = height;
      m_Depth.m_Format = depthFormat;
      m_Depth.m_Pitch = width * RasterBytesPerPixel(depthFormat) + CANARY_BYTES;
      m_DepthMemory.assign(static_cast<std::size_t>(m_Depth.m_Pitch) * (height + 1), CANARY);
      m_Depth.m_Bits = m_DepthMemory.data();
      // Depth starts at 1.0, the far end, and stencil at 0. Under the default LESSEQUAL a fresh
      // target therefore accepts any depth from 0 to 1. The two flags choose which part is filled:
      // other tests pass false for one of them to set depth or stencil alone.
      RasterFillDepth(m_Depth, 0, 0, width, height, true, 1.0f, true, 0);
    }
    // Left, top, right and bottom, with the right and bottom excluded; the scissor test below
    // shows this, where {2, 1, 5, 3} lets through columns 2 to 4 and rows 1 and 2.
    m_Viewport = {0, 0, width, height};
    DefaultStates();
  }

  // The device's defaults, with culling off and the stage passing the
  // vertex colour and alpha on.
  void DefaultStates() {
    // States not named below are 0, which leaves blending, alpha test, stencil, fog and specular
    // off, and the fog start at 0.0.
    std::memset(m_Rs, 0, sizeof(m_Rs));
    // On even when the target has no depth buffer. Most tests here draw that way and expect their
    // pixels, so a draw without a depth buffer has to go through with this state set.
    m_Rs[D3DRS_ZENABLE] = D3DZB_TRUE;
    m_Rs[D3DRS_FILLMODE] = D3DFILL_SOLID;
    m_Rs[D3DRS_SHADEMODE] = D3DSHADE_GOURAUD;
    m_Rs[D3DRS_ZWRITEENABLE] = TRUE;
    m_Rs[D3DRS_LASTPIXEL] = TRUE;
    m_Rs[D3DRS_SRCBLEND] = D3DBLEND_ONE;
    m_Rs[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
    m_Rs[D3DRS_CULLMODE] = D3DCULL_NONE;
    m_Rs[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
    m_Rs[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
    // Render states are DWORDs, so float states travel as the bits of the float. Assigning the
    // plain number 1 would give a tiny denormal and not 1.0.
    m_Rs[D3DRS_FOGEND] = FloatBits(1.0f);
    m_Rs[D3DRS_FOGDENSITY] = FloatBits(1.0f);
    m_Rs[D3DRS_STENCILFAIL] = m_Rs[D3DRS_STENCILZFAIL] = m_Rs[D3DRS_STENCILPASS] = D3DSTENCILOP_KEEP;
    m_Rs[D3DRS_STENCILFUNC] = D3DCMP_ALWAYS;
    m_Rs[D3DRS_STENCILMASK] = m_Rs[D3DRS_STENCILWRITEMASK] = 0xFFFFFFFF;
    m_Rs[D3DRS_POINTSIZE] = FloatBits(1.0f);
    m_Rs[D3DRS_POINTSIZE_MAX] = FloatBits(64.0f);
    m_Rs[D3DRS_COLORWRITEENABLE] = 0xF;
    m_Rs[D3DRS_BLENDOP] = D3DBLENDOP_ADD;
    // A new setup also drops the texture and the texture factor of an earlier draw;
    // SetDefaultStageStates then fills in the stage states, and the three lines after it change
    // stage 0.
    m_Stages = SSoftStageSetup();
    SetDefaultStageStates(&m_Stages);
    m_Stages.m_State[0][D3DTSS_COLOROP] = D3DTOP_SELECTARG1;
    m_Stages.m_State[0][D3DTSS_COLORARG1] = D3DTA_DIFFUSE;
    m_Stages.m_State[0][D3DTSS_ALPHAARG1] = D3DTA_DIFFUSE;
  }

  // A vertex already in screen space. With rhw 1 at all corners, interpolation is plain linear,
  // and z 0 is the near end, so it passes the default depth test. Specular and texture coordinates
  // keep what SSoftVertex gives them.
  static SSoftVertex V(float x, float y, D3DCOLOR color = 0xFFFFFFFF, float z = 0.0f, float rhw = 1.0f) {
    SSoftVertex v;
    v.m_X = x;
    v.m_Y = y;
    v.m_Z = z;
    v.m_Rhw = rhw;
    v.m_Diffuse = color;
    return v;
  }
  // Two triangles of a list covering the rectangle.
  static std::vector<SSoftVertex> Quad(float x1, float y1, float x2, float y2, D3DCOLOR color = 0xFFFFFFFF,
                                       float z = 0.0f) {
    // Top left, top right, bottom left, then top right, bottom right, bottom left. Both triangles
    // turn clockwise on screen and share the diagonal from top right to bottom left, so the pixels
    // on it are a test of the fill rule too.
    return {V(x1, y1, color, z), V(x2, y1, color, z), V(x1, y2, color, z),
            V(x2, y1, color, z), V(x2, y2, color, z), V(x1, y2, color, z)};
  }

  // Passes one draw on to the rasterizer. `count` is in primitives, not vertices, and is not
  // checked against the vectors here, so a test can ask for more than they hold. Without indices
  // the rasterizer gets a null pointer and a length of 0.
  void Draw(D3DPRIMITIVETYPE type, const std::vector<SSoftVertex>& v, std::uint32_t count,
            const std::vector<std::uint32_t>* indices = nullptr) {
    SSoftDrawTarget target;
    target.m_Color = m_Color;
    target.m_Depth = m_Depth;
    target.m_Viewport = m_Viewport;
    SoftDrawPrimitives(target, m_Rs, &m_Stages, type, v.data(), static_cast<std::uint32_t>(v.size()),
                       indices ? indices->data() : nullptr, indices ? static_cast<std::uint32_t>(indices->size()) : 0,
                       count);
  }
  // Three vertices to a triangle; one or two left over at the end are dropped by the division.
  void DrawList(const std::vector<SSoftVertex>& v) {
    Draw(D3DPT_TRIANGLELIST, v, static_cast<std::uint32_t>(v.size() / 3));
  }

  // Draws `v` on each of `sets` and then on the general path, `prepare(pass)`
  // setting up the target and states of each pass alike: every pass must
  // write what the first did.
  template <typename TPrepare>
  void ExpectEverySetDrawsAsTheGeneralPath(const std::vector<SSoftVertex>& v, const std::vector<ESoftSimd>& sets,
                                           TPrepare prepare) {
    // The whole colour memory of pass 0, padding included, which later passes are compared with.
    std::vector<std::uint8_t> expected;
    // One pass more than there are sets. With SSE2 and AVX2 in the list, passes 0 and 1 run the
    // fast paths on each and pass 2 runs the general path.
    for (int pass = 0; pass <= static_cast<int>(sets.size()); ++pass) {
      const bool general = pass == static_cast<int>(sets.size());
      prepare(pass);
      // An ASSERT inside `prepare` leaves just that lambda, so the failure has to be asked for
      // here. Without this the draw would go on with a half-prepared target.
      if (HasFatalFailure()) return;
      SoftDrawUseFastPaths(!general);
      if (!general) SoftSetSimd(sets[pass]);
      DrawList(v);
      // Switched back before the comparison, because a failing ASSERT_EQ returns at once and would
      // otherwise leave the fast paths off for the tests that follow.
      SoftDrawUseFastPaths(true);
      if (pass == 0) expected = m_ColorMemory;
      else ASSERT_EQ(m_ColorMemory, expected) << (general ? "general" : "instruction set " + std::to_string(pass));
    }
    // Leaves the last listed set in use, so the list must not be empty. The callers add AVX2 last,
    // when the processor has it.
    SoftSetSimd(sets.back());
  }
  // The same for a draw through `stages`, plain or source-alpha blended, over
  // a background of varied colour and alpha. `fuses` also asks that the fused
  // span code takes the draw, lest the sets be compared on the general code
  // alone.
  void ExpectBlendDrawsAlike(const SSoftStageSetup& stages, const std::vector<SSoftVertex>& v, int width, int height,
                             D3DFORMAT format, bool blend, const std::vector<ESoftSimd>& sets, bool fuses) {
    // The lambda runs once a pass, so each pass starts from the same background and states. Target
    // comes first in it because it resets the states set after it.
    ExpectEverySetDrawsAsTheGeneralPath(v, sets, [&](int pass) {
      Target(width, height, format);
      m_Rs[D3DRS_ZENABLE] = D3DZB_FALSE;
      m_Rs[D3DRS_ALPHABLENDENABLE] = blend;
      m_Rs[D3DRS_SRCBLEND] = D3DBLEND_SRCALPHA;
      m_Rs[D3DRS_DESTBLEND] = D3DBLEND_INVSRCALPHA;
      m_Stages = stages;
      // One pixel at a time, each with its own value: pixel (1, 1) gets 0x05030107 + 0x13000000 =
      // 0x18030107. The product is unsigned and wraps for larger x. Varied values make a blend
      // that reads the wrong target pixel show up.
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
          RasterFillRect(m_Color, x, y, x + 1, y + 1, static_cast<std::uint32_t>(x * 0x05030107u + y * 0x13000000u));
      // Asking once is enough, as the stages, states and format are the same in each pass.
      if (fuses && pass == 0) {
        ASSERT_TRUE(SoftPrepareStages(&m_Stages));
        SSoftPixelState pixel;
        SoftReadPixelState(m_Rs, D3DFMT_UNKNOWN, format, &pixel);
        SSoftFusedDraw fused;
        EXPECT_TRUE(SoftFusedPrepare(m_Stages, pixel, format, &fused));
        // The preparation above was for the question alone. The draw is given the setup
        // unprepared, as in the other tests that go through Draw.
        SoftReleaseStages(&m_Stages);
      }
    });
  }

  // The pixel as A8R8G8B8 whatever the target's format. Formats without alpha read back as alpha
  // 255, which is why untouched pixels of an X8R8G8B8 target compare as 0xFF000000.
  D3DCOLOR Pixel(int x, int y) const { return RasterUnpackColor(m_Color.m_Format, RasterReadPixel(m_Color, x, y)); }
  // The bits as they lie in the target, for tests of the packing itself.
  std::uint32_t Stored(int x, int y) const { return RasterReadPixel(m_Color, x, y); }
  // Also raw: on D16 the 16-bit depth, on D24S8 the depth in the upper 24 bits and the stencil in
  // the low byte.
  std::uint32_t DepthAt(int x, int y) const { return RasterReadPixel(m_Depth, x, y); }

  // The target as rows of characters: '.' for black, '#' for any other colour.
  std::string Picture() const {
    // Alpha is masked off, so a pixel that was drawn black looks the same as one not drawn. Tests
    // that use this draw in bright colours.
    std::string s;
    for (int y = 0; y < m_Color.m_Height; ++y) {
      for (int x = 0; x < m_Color.m_Width; ++x) s += (Pixel(x, y) & 0xFFFFFF) ? '#' : '.';
      s += '\n';
    }
    return s;
  }
  // The red channel of each pixel as a digit: how often additive drawing of
  // red 1 covered it.
  std::string Coverage() const {
    // Gives one digit a pixel up to a count of 9; larger counts would run on into the characters
    // after '9'.
    std::string s;
    for (int y = 0; y < m_Color.m_Height; ++y) {
      for (int x = 0; x < m_Color.m_Width; ++x) s += static_cast<char>('0' + ((Pixel(x, y) >> 16) & 0xFF));
      s += '\n';
    }
    return s;
  }
  static std::string Rows(std::initializer_list<const char*> rows) {
    std::string s;
    for (const char* r : rows) s += std::string(r) + "\n";
    return s;
  }

  // Checks the bytes outside the pixels. In rows 0 to height - 1 the scan starts after the last
  // pixel; in the extra row it starts at byte 0. For an 8 by 8 target of 32 bits that is bytes 32
  // to 39 of each row and all 40 of the ninth.
  bool CanariesIntact(const std::vector<std::uint8_t>& memory, const SRasterTarget& t) const {
    if (memory.empty()) return true;
    const int rowBytes = t.m_Width * RasterBytesPerPixel(t.m_Format);
    for (int y = 0; y <= t.m_Height; ++y)
      for (int i = y < t.m_Height ? rowBytes : 0; i < t.m_Pitch; ++i)
        if (memory[static_cast<std::size_t>(y) * t.m_Pitch + i] != CANARY) return false;
    return true;
  }
  void ExpectCanaries() const {
    EXPECT_TRUE(CanariesIntact(m_ColorMemory, m_Color));
    EXPECT_TRUE(CanariesIntact(m_DepthMemory, m_Depth));
  }
  // Pixels 0, 1, 2 of row 0 drawn as the case says.
  template <typename T>
  void ExpectDrawn(const T& c) const {
    // Needs a target at least three pixels wide on which undrawn pixels are opaque black, and a
    // case type with m_Below, m_Equal and m_Above.
    EXPECT_EQ(Pixel(0, 0) != 0xFF000000u, c.m_Below);
    EXPECT_EQ(Pixel(1, 0) != 0xFF000000u, c.m_Equal);
    EXPECT_EQ(Pixel(2, 0) != 0xFF000000u, c.m_Above);
  }
  // Source plus destination, with the default ADD operation, so each time a pixel is covered its
  // colour grows by the source. Call it after Target, which turns blending off again.
  void Additive() {
    m_Rs[D3DRS_ALPHABLENDENABLE] = TRUE;
    m_Rs[D3DRS_SRCBLEND] = D3DBLEND_ONE;
    m_Rs[D3DRS_DESTBLEND] = D3DBLEND_ONE;
  }

  // Their m_Bits point into the two vectors below, so these descriptions are good until the next
  // Target call.
  SRasterTarget m_Color, m_Depth;
  std::vector<std::uint8_t> m_ColorMemory, m_DepthMemory;
  SSoftRect m_Viewport;
  // Indexed by D3DRS_ value, as the rasterizer reads it.
  DWORD m_Rs[256];
  SSoftStageSetup m_Stages;
};

// Red 1 of 255: drawn additively, a pixel's red channel is the number of times it was covered.
constexpr D3DCOLOR ONE_RED = 0xFF010000;

// Counts coverage by additive drawing. A 0 inside a shape would be a gap along a shared edge, and
// a 2 a pixel drawn by both neighbours, which would show as a seam in blended pictures. The case
// drawn twice proves that the count does reach 2.
TEST_F(CSoftDrawTest, SharedEdgesAreCoveredOnce) {
  struct SCase {
    const char* m_Name;
    std::vector<SSoftVertex> m_Vertices;
    std::string m_Coverage;
  };
  // Pixel centres lie at whole coordinates. In the half drawn twice, the slanted edge is x + y =
  // 6: row 1 covers columns 1 to 4 and leaves out 5, which lies on the edge, and row 4 covers
  // column 1 alone.
  const SCase cases[] = {
      {"square split down its diagonal",
       {V(1, 1, ONE_RED), V(5, 1, ONE_RED), V(5, 5, ONE_RED), V(1, 1, ONE_RED), V(5, 5, ONE_RED), V(1, 5, ONE_RED)},
       Rows({"00000000", "01111000", "01111000", "01111000", "01111000", "00000000", "00000000", "00000000"})},
      {"four triangles around a centre",
       {V(4, 4, ONE_RED), V(0, 0, ONE_RED), V(8, 0, ONE_RED), V(4, 4, ONE_RED), V(8, 0, ONE_RED), V(8, 8, ONE_RED),
        V(4, 4, ONE_RED), V(8, 8, ONE_RED), V(0, 8, ONE_RED), V(4, 4, ONE_RED), V(0, 8, ONE_RED), V(0, 0, ONE_RED)},
       Rows({"11111111", "11111111", "11111111", "11111111", "11111111", "11111111", "11111111", "11111111"})},
      {"one half drawn twice",
       {V(1, 1, ONE_RED), V(5, 1, ONE_RED), V(1, 5, ONE_RED), V(1, 1, ONE_RED), V(5, 1, ONE_RED), V(1, 5, ONE_RED)},
       Rows({"00000000", "02222000", "02220000", "02200000", "02000000", "00000000", "00000000", "00000000"})},
      {"off-grid corners",
       {V(0.5f, 0.5f, ONE_RED), V(6.5f, 1.5f, ONE_RED), V(2.5f, 6.5f, ONE_RED), V(6.5f, 1.5f, ONE_RED),
        V(7.5f, 7.5f, ONE_RED), V(2.5f, 6.5f, ONE_RED)},
       Rows({"00000000", "01110000", "01111110", "00111110", "00111110", "00111111", "00011111", "00000111"})},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.m_Name);
    Target(8, 8, D3DFMT_X8R8G8B8);
    Additive();
    DrawList(c.m_Vertices);
    EXPECT_EQ(Coverage(), c.m_Coverage);
    ExpectCanaries();
  }
}

TEST_F(CSoftDrawTest, RectanglesDrawAsTheirTwoTriangles) {
  // Red along x, green along y: one plane, so a pair of triangles halving the
  // rectangle goes as one rectangle; drawn one triangle at a time it must
  // give the same pixels, depth included.
  const SSoftVertex c00 = V(1.5f, 1, 0xFF000000, 0.25f), c10 = V(7, 1, 0xFF500000, 0.5f);
  // Each value at c11 is c10 + c01 - c00: depth 0.5 + 0.75 - 0.25 = 1.0, red 0x50, green 0x28.
  // That keeps all four corners on one plane, so the choice of diagonal cannot change a pixel.
  // Moving one corner's value alone would break the comparison.
  const SSoftVertex c01 = V(1.5f, 6.5f, 0xFF002800, 0.75f), c11 = V(7, 6.5f, 0xFF502800, 1.0f);
  struct SCase {
    const char* m_Name;
    D3DPRIMITIVETYPE m_Type;
    std::vector<SSoftVertex> m_Vertices;
  } cases[] = {
      {"list", D3DPT_TRIANGLELIST, {c00, c10, c01, c10, c11, c01}},
      {"list, other diagonal", D3DPT_TRIANGLELIST, {c00, c10, c11, c00, c11, c01}},
      {"strip", D3DPT_TRIANGLESTRIP, {c00, c10, c01, c11}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.m_Name);
    Target(8, 8, D3DFMT_X8R8G8B8, D3DFMT_D16);
    m_Rs[D3DRS_ZFUNC] = D3DCMP_ALWAYS;
    Draw(c.m_Type, c.m_Vertices, 2);
    // Copies, because the next Target call refills the same two vectors.
    const std::vector<std::uint8_t> together = m_ColorMemory, depth = m_DepthMemory;
    Target(8, 8, D3DFMT_X8R8G8B8, D3DFMT_D16);
    m_Rs[D3DRS_ZFUNC] = D3DCMP_ALWAYS;
    // The strip's triangles written out as lists. Its second one, of vertices 1, 2 and 3, is given
    // as c10, c11, c01, the same corners turning clockwise.
    if (c.m_Type == D3DPT_TRIANGLESTRIP) {
      Draw(D3DPT_TRIANGLELIST, {c00, c10, c01}, 1);
      Draw(D3DPT_TRIANGLELIST, {c10, c11, c01}, 1);
    } else {
      for (int t = 0; t < 2; ++t)
        Draw(D3DPT_TRIANGLELIST, {c.m_Vertices.begin() + 3 * t, c.m_Vertices.begin() + 3 * t + 3}, 1);
    }
    EXPECT_EQ(m_ColorMemory, together);
    EXPECT_EQ(m_DepthMemory, depth);
    // Red 80 (x - 1.5) / 5.5 and green 40 (y - 1) / 5.5, to nearest.
    EXPECT_EQ(Pixel(2, 1), 0xFF070000u);
    // Red 80 * 4.5 / 5.5 = 65.45, so 65 (0x41), and green 40 * 5 / 5.5 = 36.36, so 36 (0x24).
    // Column 6 is the last one covered, since the right edge at 7 is left out, while the bottom
    // edge at 6.5 still takes in row 6.
    EXPECT_EQ(Pixel(6, 6), 0xFF412400u);
  }
}

TEST_F(CSoftDrawTest, QuadCoversItsLeftAndTopEdgesOnly) {
  Target(64, 64, D3DFMT_X8R8G8B8);
  DrawList(Quad(20, 20, 40, 40, 0xFFFFFFFF));
  // Two pixels further than the quad on each side, so an edge that is one pixel off is caught
  // outside as well as inside.
  for (int y = 18; y < 42; ++y)
    for (int x = 18; x < 42; ++x) {
      const bool inside = x >= 20 && x < 40 && y >= 20 && y < 40;
      ASSERT_EQ(Pixel(x, y), inside ? 0xFFFFFFFFu : 0xFF000000u) << x << "," << y;
    }
}

TEST_F(CSoftDrawTest, PositionsSnapToSixteenthsOfAPixel) {
  // 2.03 lies within 1/32 of 2 and snaps to it; 2.04 snaps to 2 + 1/16.
  struct SCase {
    float m_Left;
    bool m_CoversColumn2;
  } cases[] = {{2.0f, true}, {2.0f + 1e-4f, true}, {2.03f, true}, {2.04f, false}, {1.97f, true}};
  // In sixteenths, 2.03 is 32.48 and rounds to 32, which is 2.0. 2.04 is 32.64 and rounds to 33,
  // which is 2.0625 and past the centre of column 2. 1.97 is 31.52 and rounds up to 32. Column 3
  // is inside the quad in all cases and shows that it was drawn at all.
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.m_Left);
    Target(8, 8, D3DFMT_X8R8G8B8);
    DrawList(Quad(c.m_Left, 0, 6, 8));
    EXPECT_EQ(Pixel(2, 3) == 0xFFFFFFFFu, c.m_CoversColumn2);
    EXPECT_EQ(Pixel(3, 3), 0xFFFFFFFFu);
  }
}

TEST_F(CSoftDrawTest, LinesLeaveEachDiamondOnce) {
  struct SCase {
    const char* m_Name;
    float m_X0, m_Y0, m_X1, m_Y1;
    bool m_LastPixel;
    std::string m_Picture;
  };
  // A line lights a pixel when it leaves the diamond round its centre, so the pixel it ends in
  // stays dark unless LASTPIXEL is on. The shallow line follows y = x / 3: columns 0 and 1 round
  // to row 0, columns 2 to 4 to row 1, column 5 to row 2, and column 6 is the end left out.
  const SCase cases[] = {
      {"horizontal", 1, 1, 6, 1, false, Rows({"........", ".#####..", "........", "........"})},
      {"horizontal, last pixel", 1, 1, 6, 1, true, Rows({"........", ".######.", "........", "........"})},
      {"leftwards", 6, 1, 1, 1, false, Rows({"........", "..#####.", "........", "........"})},
      {"vertical", 2, 0, 2, 3, false, Rows({"..#.....", "..#.....", "..#.....", "........"})},
      {"diagonal, last pixel", 0, 0, 3, 3, true, Rows({"#.......", ".#......", "..#.....", "...#...."})},
      {"shallow", 0, 0, 6, 2, false, Rows({"##......", "..###...", ".....#..", "........"})},
      {"from a pixel's edge", 0.5f, 2, 4.5f, 2, false, Rows({"........", "........", ".####...", "........"})},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.m_Name);
    Target(8, 4, D3DFMT_X8R8G8B8);
    m_Rs[D3DRS_LASTPIXEL] = c.m_LastPixel;
    Draw(D3DPT_LINELIST, {V(c.m_X0, c.m_Y0), V(c.m_X1, c.m_Y1)}, 1);
    EXPECT_EQ(Picture(), c.m_Picture);
  }
}

TEST_F(CSoftDrawTest, LineStripsShareTheirJoints) {
  Target(8, 4, D3DFMT_X8R8G8B8);
  Additive();
  m_Rs[D3DRS_LASTPIXEL] = FALSE;
  // The joint (5, 1) is the end of the first segment, which leaves it out, and the start of the
  // second, which draws it. A 2 there would mean that both drew it, a 0 that neither did. The far
  // end (5, 3) stays dark.
  Draw(D3DPT_LINESTRIP, {V(1, 1, ONE_RED), V(5, 1, ONE_RED), V(5, 3, ONE_RED)}, 2);
  EXPECT_EQ(Coverage(), Rows({"00000000", "01111100", "00000100", "00000000"}));
}

TEST_F(CSoftDrawTest, PointsAreSquaresOfTheirSize) {
  struct SCase {
    const char* m_Name;
    float m_X, m_Y, m_Size, m_Min, m_Max;
    std::string m_Picture;
  };
  // A point covers the square of its size round its position, with left and top edges in and right
  // and bottom out. Size 2 at (2, 2) spans 1 to 3 and takes columns 1 and 2; size 3 at 4.5 spans 3
  // to 6 and takes columns 3 to 5. The size is clamped to the minimum and maximum first, so 10
  // with maximum 2 draws like size 2.
  const SCase cases[] = {
      {"size 1", 2, 1, 1, 0, 64, Rows({"........", "..#.....", "........", "........", "........"})},
      {"size 2 at a centre", 2, 2, 2, 0, 64, Rows({"........", ".##.....", ".##.....", "........", "........"})},
      {"size 3 between centres", 4.5f, 2.5f, 3, 0, 64,
       Rows({"........", "...###..", "...###..", "...###..", "........"})},
      {"clamped to the maximum", 2, 2, 10, 0, 2, Rows({"........", ".##.....", ".##.....", "........", "........"})},
      {"raised to the minimum", 2, 2, 0.5f, 2, 64, Rows({"........", ".##.....", ".##.....", "........", "........"})},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.m_Name);
    Target(8, 5, D3DFMT_X8R8G8B8);
    m_Rs[D3DRS_POINTSIZE] = FloatBits(c.m_Size);
    m_Rs[D3DRS_POINTSIZE_MIN] = FloatBits(c.m_Min);
    m_Rs[D3DRS_POINTSIZE_MAX] = FloatBits(c.m_Max);
    Draw(D3DPT_POINTLIST, {V(c.m_X, c.m_Y)}, 1);
    EXPECT_EQ(Picture(), c.m_Picture);
  }
}

TEST_F(CSoftDrawTest, GouraudShadingIsExactWithoutPerspectiveAndCorrectWithIt) {
  // Red 0 at x = 0 and 160 (affine) or 240 (perspective) at x = 8.
  struct SCase {
    const char* m_Name;
    float m_RightRhw;
    D3DCOLOR m_Right;
    int m_Red[8];
  } cases[] = {
      {"affine", 1.0f, 0xFFA00000, {0, 20, 40, 60, 80, 100, 120, 140}},
      // r = 240 t / (3 - 2 t) with the right side three times as far.
      {"perspective", 1.0f / 3.0f, 0xFFF00000, {0, 11, 24, 40, 60, 86, 120, 168}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.m_Name);
    Target(8, 2, D3DFMT_X8R8G8B8);
    // The right-hand corners carry the case's rhw. With 1/3, half way across at x = 4 gives 240 *
    // 0.5 / (3 - 1) = 60, where linear shading would give 120.
    DrawList({V(0, 0, 0xFF000000), V(8, 0, c.m_Right, 0, c.m_RightRhw), V(0, 2, 0xFF000000),
              V(8, 0, c.m_Right, 0, c.m_RightRhw), V(8, 2, c.m_Right, 0, c.m_RightRhw), V(0, 2, 0xFF000000)});
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 8; ++x) EXPECT_EQ((Pixel(x, y) >> 16) & 0xFF, static_cast<DWORD>(c.m_Red[x])) << x;
  }
}

TEST_F(CSoftDrawTest, FlatShadingTakesEachTrianglesFirstVertex) {
  struct SCase {
    D3DPRIMITIVETYPE m_Type;
    D3DCOLOR m_First, m_Second;  // the colours of the two triangles
    int m_SecondX, m_SecondY;    // a pixel of the second triangle
  } cases[] = {
      {D3DPT_TRIANGLESTRIP, 0xFF100000, 0xFF200000, 6, 6},  // vertices 0 and 1
      {D3DPT_TRIANGLEFAN, 0xFF200000, 0xFF300000, 1, 6},    // vertices 1 and 2
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.m_Type);
    Target(8, 8, D3DFMT_X8R8G8B8);
    m_Rs[D3DRS_SHADEMODE] = D3DSHADE_FLAT;
    std::vector<SSoftVertex> v;
    // Both shapes fill the same square, but a strip goes zigzag and a fan goes round, so the last
    // two corners change places. The colours stay in vertex order, which lets the expected colour
    // name the vertex it came from.
    if (c.m_Type == D3DPT_TRIANGLESTRIP)
      v = {V(0, 0, 0xFF100000), V(8, 0, 0xFF200000), V(0, 8, 0xFF300000), V(8, 8, 0xFF400000)};
    else v = {V(0, 0, 0xFF100000), V(8, 0, 0xFF200000), V(8, 8, 0xFF300000), V(0, 8, 0xFF400000)};
    Draw(c.m_Type, v, 2);
    EXPECT_EQ(Pixel(6, 1), c.m_First);  // in the first triangle of both
    EXPECT_EQ(Pixel(c.m_SecondX, c.m_SecondY), c.m_Second);
  }
}

TEST_F(CSoftDrawTest, CullingFollowsScreenWinding) {
  struct SCase {
    DWORD m_Cull;
    bool m_ClockwiseDrawn, m_CounterDrawn;
  } cases[] = {{D3DCULL_NONE, true, true}, {D3DCULL_CW, false, true}, {D3DCULL_CCW, true, false}};
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.m_Cull);
    Target(8, 8, D3DFMT_X8R8G8B8);
    m_Rs[D3DRS_CULLMODE] = c.m_Cull;
    // On screen (y down) right then down-left turns clockwise.
    DrawList({V(0, 0), V(4, 0), V(0, 4)});
    // Goes up and then down-left, the opposite turn to the triangle before it, in the far corner
    // so that the two cannot overlap.
    DrawList({V(8, 8), V(8, 4), V(4, 8)});
    EXPECT_EQ(Pixel(1, 1) != 0xFF000000u, c.m_ClockwiseDrawn);
    EXPECT_EQ(Pixel(7, 7) != 0xFF000000u, c.m_CounterDrawn);
    // A strip's second triangle keeps the strip's winding.
    Target(8, 8, D3DFMT_X8R8G8B8);
    m_Rs[D3DRS_CULLMODE] = c.m_Cull;
    // Taken in plain order, vertices 1, 2 and 3 turn counter-clockwise, so the rasterizer has to
    // reverse the test for odd triangles of a strip. Without that, one half of each strip would
    // vanish under culling.
    Draw(D3DPT_TRIANGLESTRIP, {V(0, 0), V(8, 0), V(0, 8), V(8, 8)}, 2);
    EXPECT_EQ(Pixel(1, 1) != 0xFF000000u, c.m_ClockwiseDrawn);
    EXPECT_EQ(Pixel(6, 6) != 0xFF000000u, c.m_ClockwiseDrawn);
  }
}

// One triangle in each mode. The outline includes the corners (5, 1) and (1, 5), which the solid
// fill leaves out by its right and bottom edge rule, so wireframe lights pixels that solid does
// not.
TEST_F(CSoftDrawTest, FillModesDrawCornersEdgesOrArea) {
  struct SCase {
    DWORD m_Mode;
    std::string m_Picture;
  } cases[] = {
      {D3DFILL_POINT, Rows({"........", ".#...#..", "........", "........", "........", ".#......"})},
      {D3DFILL_WIREFRAME, Rows({"........", ".#####..", ".#..#...", ".#.#....", ".##.....", ".#......"})},
      {D3DFILL_SOLID, Rows({"........", ".####...", ".###....", ".##.....", ".#......", "........"})},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.m_Mode);
    Target(8, 6, D3DFMT_X8R8G8B8);
    m_Rs[D3DRS_FILLMODE] = c.m_Mode;
    DrawList({V(1, 1), V(5, 1), V(1, 5)});
    EXPECT_EQ(Picture(), c.m_Picture);
  }
}

TEST_F(CSoftDrawTest, BlendFactorsAndOperations) {
  // Source (a 128, r 200, g 100, b 50) over destination (r 40, g 80, b 120);
  // each channel is (s * fs + d * fd) / 255 to nearest.
  const D3DCOLOR source = 0x80C86432, dest = 0x40285078;
  // Source alpha over: red (200 * 128 + 40 * 127) / 255 = 120.3, so 0x78. BOTHSRCALPHA sets both
  // factors, whatever the destination factor says. BOTHINVSRCALPHA swaps them, and at alpha 128
  // its red of 119.7 rounds to the same 0x78. MIN and MAX ignore the factors, which is why ZERO
  // and ZERO still give a colour. With destination alpha 64, the saturated factor is min(128, 255
  // - 64) = 128.
  struct SCase {
    D3DFORMAT m_Format;
    DWORD m_Src, m_Dest, m_Op;
    D3DCOLOR m_Expected;
  } cases[] = {
      {D3DFMT_X8R8G8B8, D3DBLEND_ONE, D3DBLEND_ZERO, D3DBLENDOP_ADD, 0xFFC86432},
      {D3DFMT_X8R8G8B8, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD, 0xFF785A55},
      {D3DFMT_X8R8G8B8, D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_ADD, 0xFFF0B4AA},
      {D3DFMT_X8R8G8B8, D3DBLEND_ZERO, D3DBLEND_SRCCOLOR, D3DBLENDOP_ADD, 0xFF1F1F18},
      {D3DFMT_X8R8G8B8, D3DBLEND_DESTCOLOR, D3DBLEND_ZERO, D3DBLENDOP_ADD, 0xFF1F1F18},
      {D3DFMT_X8R8G8B8, D3DBLEND_INVSRCCOLOR, D3DBLEND_ZERO, D3DBLENDOP_ADD, 0xFF2B3D28},
      {D3DFMT_X8R8G8B8, D3DBLEND_INVDESTCOLOR, D3DBLEND_ZERO, D3DBLENDOP_ADD, 0xFFA9451A},
      {D3DFMT_X8R8G8B8, D3DBLEND_INVDESTALPHA, D3DBLEND_ONE, D3DBLENDOP_ADD, 0xFF285078},  // no alpha: reads 255
      {D3DFMT_X8R8G8B8, D3DBLEND_SRCALPHASAT, D3DBLEND_ONE, D3DBLENDOP_ADD, 0xFF285078},
      {D3DFMT_X8R8G8B8, D3DBLEND_BOTHSRCALPHA, D3DBLEND_ZERO, D3DBLENDOP_ADD, 0xFF785A55},
      {D3DFMT_X8R8G8B8, D3DBLEND_BOTHINVSRCALPHA, D3DBLEND_ZERO, D3DBLENDOP_ADD, 0xFF785A55},
      {D3DFMT_X8R8G8B8, D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_SUBTRACT, 0xFFA01400},
      {D3DFMT_X8R8G8B8, D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_REVSUBTRACT, 0xFF000046},
      {D3DFMT_X8R8G8B8, D3DBLEND_ZERO, D3DBLEND_ZERO, D3DBLENDOP_MIN, 0xFF285032},
      {D3DFMT_X8R8G8B8, D3DBLEND_ZERO, D3DBLEND_ZERO, D3DBLENDOP_MAX, 0xFFC86478},
      // With destination alpha 64.
      {D3DFMT_A8R8G8B8, D3DBLEND_DESTALPHA, D3DBLEND_ZERO, D3DBLENDOP_ADD, 0x2032190D},
      {D3DFMT_A8R8G8B8, D3DBLEND_SRCALPHASAT, D3DBLEND_ONE, D3DBLENDOP_ADD, 0xC08C8291},
      {D3DFMT_A8R8G8B8, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD, 0x60785A55},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.m_Format << " " << c.m_Src << " " << c.m_Dest << " " << c.m_Op);
    // Seven pixels wide: four go through the vector path, three one by one.
    Target(7, 1, c.m_Format);
    // Replaces the cleared pixels with the destination colour in the target's own packing and
    // leaves the canaries alone.
    RasterFillRect(m_Color, 0, 0, 7, 1, RasterPackColor(c.m_Format, dest));
    m_Rs[D3DRS_ALPHABLENDENABLE] = TRUE;
    m_Rs[D3DRS_SRCBLEND] = c.m_Src;
    m_Rs[D3DRS_DESTBLEND] = c.m_Dest;
    m_Rs[D3DRS_BLENDOP] = c.m_Op;
    DrawList(Quad(0, 0, 7, 1, source));
    for (int x = 0; x < 7; ++x) EXPECT_EQ(Pixel(x, 0), c.m_Expected) << x;
    ExpectCanaries();
  }
}

// Each compare function on values below, equal to and above the reference.
struct SCompareCase {
  // The three flags are for the incoming value against the one it is compared with: LESS passes
  // when the incoming alpha or depth is the smaller. The alpha and depth tests share the table.
  DWORD m_Func;
  bool m_Below, m_Equal, m_Above;
};
const SCompareCase COMPARE_CASES[] = {
    {D3DCMP_NEVER, false, false, false},      {D3DCMP_LESS, true, false, false},
    {D3DCMP_EQUAL, false, true, false},       {D3DCMP_LESSEQUAL, true, true, false},
    {D3DCMP_GREATER, false, false, true},     {D3DCMP_NOTEQUAL, true, false, true},
    {D3DCMP_GREATEREQUAL, false, true, true}, {D3DCMP_ALWAYS, true, true, true},
};

TEST_F(CSoftDrawTest, AlphaTestComparesWithTheReference) {
  for (const SCompareCase& c : COMPARE_CASES) {
    SCOPED_TRACE(c.m_Func);
    Target(3, 1, D3DFMT_X8R8G8B8);
    m_Rs[D3DRS_ALPHATESTENABLE] = TRUE;
    m_Rs[D3DRS_ALPHAREF] = 0x180;  // only the low byte counts
    m_Rs[D3DRS_ALPHAFUNC] = c.m_Func;
    // Alpha one below, at and one above 0x80, each on its own pixel in the order ExpectDrawn reads
    // them. If the whole 0x180 were compared, all three would count as below.
    DrawList(Quad(0, 0, 1, 1, 0x7FFFFFFF));
    DrawList(Quad(1, 0, 2, 1, 0x80FFFFFF));
    DrawList(Quad(2, 0, 3, 1, 0x81FFFFFF));
    ExpectDrawn(c);
  }
}

TEST_F(CSoftDrawTest, DepthFunctionsAgainstBothFormats) {
  for (D3DFORMAT depth : {D3DFMT_D16, D3DFMT_D24S8}) {
    for (const SCompareCase& c : COMPARE_CASES) {
      SCOPED_TRACE(testing::Message() << depth << " " << c.m_Func);
      Target(3, 1, D3DFMT_X8R8G8B8, depth);
      // Sets depth to 0.5 and leaves the stencil alone. The second quad's 0.5 has to convert to
      // the very number this fill stored, or EQUAL would fail, on 16 bits and on 24.
      RasterFillDepth(m_Depth, 0, 0, 3, 1, true, 0.5f, false, 0);
      m_Rs[D3DRS_ZFUNC] = c.m_Func;
      m_Rs[D3DRS_ZWRITEENABLE] = FALSE;
      DrawList(Quad(0, 0, 1, 1, 0xFFFFFFFF, 0.25f));
      DrawList(Quad(1, 0, 2, 1, 0xFFFFFFFF, 0.5f));
      DrawList(Quad(2, 0, 3, 1, 0xFFFFFFFF, 0.75f));
      ExpectDrawn(c);
      ExpectCanaries();
    }
  }
}

TEST_F(CSoftDrawTest, DepthWritesClampPretransformedZ) {
  struct SCase {
    float m_Z;
    std::uint32_t m_D16, m_D24;
  } cases[] = {{0.25f, 16384, 0x400000}, {-1.0f, 0, 0}, {2.0f, 65535, 0xFFFFFF}};
  // A depth of 0.25 gives 0.25 * 65535 = 16383.75, stored as 16384, and on 24 bits 4194303.75,
  // stored as 0x400000. Values outside 0 to 1 go to the nearest end and do not wrap.
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.m_Z);
    Target(2, 1, D3DFMT_X8R8G8B8, D3DFMT_D16);
    m_Rs[D3DRS_ZFUNC] = D3DCMP_ALWAYS;
    DrawList(Quad(0, 0, 2, 1, 0xFFFFFFFF, c.m_Z));
    EXPECT_EQ(DepthAt(1, 0), c.m_D16);
    Target(2, 1, D3DFMT_X8R8G8B8, D3DFMT_D24S8);
    // Fills the stencil alone, with a pattern that a depth write over the full 32 bits would
    // destroy.
    RasterFillDepth(m_Depth, 0, 0, 2, 1, false, 0, true, 0x5A);
    m_Rs[D3DRS_ZFUNC] = D3DCMP_ALWAYS;
    DrawList(Quad(0, 0, 2, 1, 0xFFFFFFFF, c.m_Z));
    EXPECT_EQ(DepthAt(1, 0), (c.m_D24 << 8) | 0x5A);  // the stencil byte stays
  }
  // ZENABLE off neither tests nor writes.
  Target(2, 1, D3DFMT_X8R8G8B8, D3DFMT_D16);
  m_Rs[D3DRS_ZENABLE] = D3DZB_FALSE;
  // NEVER would reject the quad if the test still ran, so a drawn pixel shows that it did not. The
  // stored 65535 is the 1.0 from Target and shows that nothing was written.
  m_Rs[D3DRS_ZFUNC] = D3DCMP_NEVER;
  DrawList(Quad(0, 0, 2, 1, 0xFFFFFFFF, 0.25f));
  EXPECT_EQ(Pixel(0, 0), 0xFFFFFFFFu);
  EXPECT_EQ(DepthAt(0, 0), 65535u);
}

TEST_F(CSoftDrawTest, StencilOperationsOnFailZFailAndPass) {
  // Stencil starts at 0xF5 under depth 0.5; the reference is 9.
  struct SCase {
    const char* m_Name;
    DWORD m_Func, m_Op;
    float m_Z;  // 0.25 passes the depth test, 0.75 fails it
    std::uint32_t m_Start, m_WriteMask;
    std::uint32_t m_Stencil;
    bool m_Drawn;
  } cases[] = {
      {"fail keep", D3DCMP_NEVER, D3DSTENCILOP_KEEP, 0.25f, 0xF5, 0xFF, 0xF5, false},
      {"fail zero", D3DCMP_NEVER, D3DSTENCILOP_ZERO, 0.25f, 0xF5, 0xFF, 0x00, false},
      {"zfail replace", D3DCMP_ALWAYS, D3DSTENCILOP_REPLACE, 0.75f, 0xF5, 0xFF, 0x09, false},
      {"pass incrsat", D3DCMP_ALWAYS, D3DSTENCILOP_INCRSAT, 0.25f, 0xF5, 0xFF, 0xF6, true},
      {"pass incrsat at 255", D3DCMP_ALWAYS, D3DSTENCILOP_INCRSAT, 0.25f, 0xFF, 0xFF, 0xFF, true},
      {"pass decrsat at 0", D3DCMP_ALWAYS, D3DSTENCILOP_DECRSAT, 0.25f, 0x00, 0xFF, 0x00, true},
      {"pass decrsat", D3DCMP_ALWAYS, D3DSTENCILOP_DECRSAT, 0.25f, 0xF5, 0xFF, 0xF4, true},
      {"pass invert", D3DCMP_ALWAYS, D3DSTENCILOP_INVERT, 0.25f, 0xF5, 0xFF, 0x0A, true},
      {"pass incr wraps", D3DCMP_ALWAYS, D3DSTENCILOP_INCR, 0.25f, 0xFF, 0xFF, 0x00, true},
      {"pass decr wraps", D3DCMP_ALWAYS, D3DSTENCILOP_DECR, 0.25f, 0x00, 0xFF, 0xFF, true},
      {"replace through a write mask", D3DCMP_ALWAYS, D3DSTENCILOP_REPLACE, 0.25f, 0xF5, 0x0F, 0xF9, true},
      {"equal passes on 9", D3DCMP_EQUAL, D3DSTENCILOP_ZERO, 0.25f, 0x09, 0xFF, 0x00, true},
      {"equal fails on 0xF5", D3DCMP_EQUAL, D3DSTENCILOP_KEEP, 0.25f, 0xF5, 0xFF, 0xF5, false},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.m_Name);
    Target(2, 1, D3DFMT_X8R8G8B8, D3DFMT_D24S8);
    RasterFillDepth(m_Depth, 0, 0, 2, 1, true, 0.5f, true, c.m_Start);
    m_Rs[D3DRS_STENCILENABLE] = TRUE;
    m_Rs[D3DRS_STENCILFUNC] = c.m_Func;
    m_Rs[D3DRS_STENCILREF] = 9;
    m_Rs[D3DRS_STENCILWRITEMASK] = c.m_WriteMask;
    // All three outcomes get the same operation; the compare function and the depth of the case
    // decide which of them is reached. The pixel is drawn only when both the stencil and the depth
    // test pass. Replacing through mask 0x0F keeps the upper half of 0xF5 and takes the lower half
    // of 9, giving 0xF9.
    m_Rs[D3DRS_STENCILFAIL] = m_Rs[D3DRS_STENCILZFAIL] = m_Rs[D3DRS_STENCILPASS] = c.m_Op;
    m_Rs[D3DRS_ZWRITEENABLE] = FALSE;
    DrawList(Quad(0, 0, 2, 1, 0xFFFFFFFF, c.m_Z));
    EXPECT_EQ(DepthAt(1, 0) & 0xFF, c.m_Stencil);
    EXPECT_EQ(Pixel(1, 0) == 0xFFFFFFFFu, c.m_Drawn);
  }
  // The mask applies to both sides of the compare: 0x19 and 0xF9 agree in their low four bits.
  Target(1, 1, D3DFMT_X8R8G8B8, D3DFMT_D24S8);
  RasterFillDepth(m_Depth, 0, 0, 1, 1, true, 0.5f, true, 0x19);
  m_Rs[D3DRS_STENCILENABLE] = TRUE;
  m_Rs[D3DRS_STENCILFUNC] = D3DCMP_EQUAL;
  m_Rs[D3DRS_STENCILREF] = 0xF9;
  m_Rs[D3DRS_STENCILMASK] = 0x0F;
  DrawList(Quad(0, 0, 1, 1, 0xFFFFFFFF, 0.25f));
  EXPECT_EQ(Pixel(0, 0), 0xFFFFFFFFu);
}

TEST_F(CSoftDrawTest, FogOnTheEyeDepth) {
  // Colour 200 at eye depth 1/rhw = 2 towards black fog.
  struct SCase {
    const char* m_Name;
    DWORD m_Enable, m_Mode;
    float m_Start, m_End, m_Density;
    DWORD m_Red;
  } cases[] = {
      {"linear 0..4: half", TRUE, D3DFOG_LINEAR, 0, 4, 1, 100},  // factor 128/255
      {"exp, density 0.5", TRUE, D3DFOG_EXP, 0, 1, 0.5f, 74},    // e^-1, factor 94/255
      {"exp2, density 0.5", TRUE, D3DFOG_EXP2, 0, 1, 0.5f, 74},  // e^-1 too
      {"exp2, density 1", TRUE, D3DFOG_EXP2, 0, 1, 1.0f, 4},     // e^-4, factor 5/255
      {"linear, end before start", TRUE, D3DFOG_LINEAR, 4, 1, 1, 200},
      {"linear, end at start", TRUE, D3DFOG_LINEAR, 4, 4, 1, 200},
      {"exp, density 0", TRUE, D3DFOG_EXP, 0, 1, 0, 200},
      {"table mode none", TRUE, D3DFOG_NONE, 0, 4, 1, 200},
      {"fog off", FALSE, D3DFOG_LINEAR, 0, 4, 1, 200},
  };
  // Linear fog at depth 2 over 0 to 4 gives a factor of (4 - 2) / 4, as 128/255, and 200 * 128 /
  // 255 = 100. EXP2 squares depth times density: 2 * 1 squared is 4, and e^-4 is 0.018, so 5/255
  // and red 4. Degenerate ranges, density 0 and mode none leave the colour at 200.
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.m_Name);
    Target(2, 1, D3DFMT_X8R8G8B8);
    m_Rs[D3DRS_FOGENABLE] = c.m_Enable;
    m_Rs[D3DRS_FOGTABLEMODE] = c.m_Mode;
    m_Rs[D3DRS_FOGSTART] = FloatBits(c.m_Start);
    m_Rs[D3DRS_FOGEND] = FloatBits(c.m_End);
    m_Rs[D3DRS_FOGDENSITY] = FloatBits(c.m_Density);
    m_Rs[D3DRS_FOGCOLOR] = 0xFF000000;
    std::vector<SSoftVertex> q = Quad(0, 0, 2, 1, 0xFFC80000);
    // The same rhw at all corners puts the whole quad at eye depth 2. Its z stays 0, so a
    // rasterizer that took fog from z would fail here.
    for (SSoftVertex& v : q) v.m_Rhw = 0.5f;
    DrawList(q);
    EXPECT_EQ((Pixel(0, 0) >> 16) & 0xFF, c.m_Red);
  }
}

TEST_F(CSoftDrawTest, SpecularIsAddedWhenEnabled) {
  for (BOOL enable : {FALSE, TRUE}) {
    Target(2, 1, D3DFMT_X8R8G8B8);
    m_Rs[D3DRS_SPECULARENABLE] = enable;
    std::vector<SSoftVertex> q = Quad(0, 0, 2, 1, 0xFF646464);
    for (SSoftVertex& v : q) v.m_Specular = 0xFFC80A00;
    DrawList(q);
    // Added channel by channel and clamped: red 100 + 200 stops at 255, green 100 + 10 = 110
    // (0x6E), blue 100 + 0. Alpha keeps the diffuse value.
    EXPECT_EQ(Pixel(0, 0), enable ? 0xFFFF6E64u : 0xFF646464u);
  }
}

// States the stages never read do not stop a draw: the untextured stage's
// second argument and its sampler states hold values no stage knows.
TEST_F(CSoftDrawTest, StatesTheStagesIgnoreDoNotStopTheDraw) {
  Target(2, 1, D3DFMT_X8R8G8B8);
  // Points into m_Stages itself, so writes through it take effect on the next draw.
  DWORD* stage = m_Stages.m_State[0];
  stage[D3DTSS_COLORARG2] = stage[D3DTSS_ALPHAARG2] = 0x0F;
  stage[D3DTSS_COLORARG0] = 0x0E;
  stage[D3DTSS_ADDRESSU] = stage[D3DTSS_MAGFILTER] = 99;
  DrawList(Quad(0, 0, 2, 1, 0xFF646464));
  EXPECT_EQ(Pixel(1, 0), 0xFF646464u);
  // An operation that reads the bad argument is still refused.
  Target(2, 1, D3DFMT_X8R8G8B8);
  // The second Target put the stage back to its defaults, so the bad argument has to be set again
  // together with the operation that reads it.
  stage[D3DTSS_COLOROP] = D3DTOP_MODULATE;
  stage[D3DTSS_COLORARG1] = D3DTA_DIFFUSE;
  stage[D3DTSS_COLORARG2] = 0x0F;
  DrawList(Quad(0, 0, 2, 1, 0xFF646464));
  EXPECT_EQ(Pixel(1, 0), 0xFF000000u);
  ExpectCanaries();
}

TEST_F(CSoftDrawTest, WritesEachTargetFormatAsClearPacksIt) {
  struct SCase {
    D3DFORMAT m_Format;
    DWORD m_WriteMask;
    std::uint32_t m_Stored;
  } cases[] = {
      {D3DFMT_X8R8G8B8, 0xF, 0x00FF8040},
      {D3DFMT_A8R8G8B8, 0xF, 0x80FF8040},
      {D3DFMT_R5G6B5, 0xF, (31u << 11) | (32u << 5) | 8u},
      {D3DFMT_X1R5G5B5, 0xF, (31u << 10) | (16u << 5) | 8u},
      {D3DFMT_A8R8G8B8, D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_ALPHA, 0x80FF0000},
      {D3DFMT_R5G6B5, D3DCOLORWRITEENABLE_GREEN, 32u << 5},
  };
  // The draw rounds to the nearest step of each channel: green 128 is 128 * 63 / 255 = 31.6, so 32
  // of six bits, and on five bits 15.6, so 16. Channels left out of the write mask keep the 0 they
  // were cleared to.
  for (const SCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.m_Format << " " << c.m_WriteMask);
    Target(5, 1, c.m_Format);
    m_Rs[D3DRS_COLORWRITEENABLE] = c.m_WriteMask;
    DrawList(Quad(0, 0, 5, 1, 0x80FF8040));
    for (int x = 0; x < 5; ++x) EXPECT_EQ(Stored(x, 0), c.m_Stored);
    ExpectCanaries();
  }
}

TEST_F(CSoftDrawTest, ViewportScissorsEveryPrimitive) {
  // Each of the three shapes below reaches past this rectangle: the quad on all sides, the line
  // from column 0 to 8 along row 1, and the point from 0 to 8 both ways. One unclipped shape would
  // be enough to spoil the picture.
  m_Viewport = {2, 1, 5, 3};
  DrawList(Quad(-4, -4, 12, 12));
  Draw(D3DPT_LINELIST, {V(0, 1.0f), V(8, 1.0f)}, 1);
  m_Rs[D3DRS_POINTSIZE] = FloatBits(8.0f);
  Draw(D3DPT_POINTLIST, {V(4, 4)}, 1);
  EXPECT_EQ(Picture(),
            Rows({"........", "..###...", "..###...", "........", "........", "........", "........", "........"}));
}

TEST_F(CSoftDrawTest, WildCoordinatesNeverLeaveTheTarget) {
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  struct SCase {
    const char* m_Name;
    SSoftVertex m_Wild;
    bool m_Dropped;  // the primitive draws nothing at all
  } cases[] = {
      {"far right", V(1e9f, 4), false},
      {"far left", V(-1e9f, 4), false},
      {"far down", V(4, 1e9f), false},
      {"far up", V(-1e9f, -1e9f), false},
      {"NaN", V(nan, 4), true},
      {"infinite", V(inf, 4), true},
      {"rhw 0", V(4, 4, 0xFFFFFFFF, 0, 0), true},
      {"NaN depth", V(4, 4, 0xFFFFFFFF, nan), true},
  };
  for (D3DFORMAT format : {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5}) {
    for (const SCase& c : cases) {
      SCOPED_TRACE(testing::Message() << format << " " << c.m_Name);
      Target(8, 8, format, D3DFMT_D24S8);
      // Stencil, depth and fog are all on, so wild values pass through each of these per-pixel
      // steps and the depth target's canaries are tested too.
      m_Rs[D3DRS_STENCILENABLE] = TRUE;
      m_Rs[D3DRS_STENCILPASS] = D3DSTENCILOP_INCR;
      m_Rs[D3DRS_ZFUNC] = D3DCMP_ALWAYS;
      m_Rs[D3DRS_FOGENABLE] = TRUE;
      m_Rs[D3DRS_FOGTABLEMODE] = D3DFOG_LINEAR;
      // The vertices with rhw 1 lie at eye depth 1. With the default end of 1.0 the fog there
      // would be complete and black, and Picture could not tell drawn from dropped; an end of 10
      // leaves nine tenths of the white.
      m_Rs[D3DRS_FOGEND] = FloatBits(10.0f);
      DrawList({V(0, 0), V(7, 1), c.m_Wild});
      Draw(D3DPT_LINELIST, {V(3, 3), c.m_Wild}, 1);
      m_Rs[D3DRS_POINTSIZE] = FloatBits(64.0f);
      Draw(D3DPT_POINTLIST, {c.m_Wild}, 1);
      ExpectCanaries();
      // Dropped cases have to leave the target black after all three primitives. The others are
      // clipped and still draw, and pixel (3, 3) is where the line starts, so it must be lit.
      if (c.m_Dropped)
        EXPECT_EQ(Picture(), std::string(Rows({"........", "........", "........", "........", "........", "........",
                                               "........", "........"})));
      else EXPECT_NE(Pixel(3, 3) & 0xFFFFFF, 0u);
    }
  }
}

TEST_F(CSoftDrawTest, IndexedDrawsAndShortInputs) {
  std::vector<SSoftVertex> v = {V(0, 0), V(4, 0), V(0, 4), V(4, 4)};
  // The lower right half of the square, skipping vertex 0. Drawing the vertices in plain order
  // would light (0, 0) instead.
  std::vector<std::uint32_t> indices = {1, 3, 2};
  Draw(D3DPT_TRIANGLELIST, v, 1, &indices);
  EXPECT_EQ(Pixel(3, 3), 0xFFFFFFFFu);
  EXPECT_EQ(Pixel(0, 0), 0xFF000000u);
  // Indices past the vertices, or fewer indices than the count needs, draw nothing.
  Target(8, 8, D3DFMT_X8R8G8B8);
  // Index 9 lies past the four vertices. The next two draws ask for two triangles from three
  // indices and for a strip of three triangles, which needs five vertices, from four. The second
  // one holds one complete triangle, yet the draw as a whole is refused.
  std::vector<std::uint32_t> wild = {0, 1, 9};
  Draw(D3DPT_TRIANGLELIST, v, 1, &wild);
  Draw(D3DPT_TRIANGLELIST, v, 2, &indices);
  Draw(D3DPT_TRIANGLESTRIP, v, 3);
  EXPECT_EQ(Picture(),
            Rows({"........", "........", "........", "........", "........", "........", "........", "........"}));
}

// Random textured draws, mostly of the one-stage affine forms the fused span
// code serves (quads of any size, triangles, a few in perspective), drawn
// with the fast paths on each instruction set the processor has and again
// through the general code: the same bytes everywhere, canaries included.
TEST_F(CSoftDrawTest, FastPathsEqualTheGeneralPath) {
  // A fixed seed, and mt19937 gives the same numbers on any standard library, so a failing round
  // can be run again. Adding or moving a call to rng changes all the rounds after it.
  std::mt19937 rng(1916);
  // Gives 0 to n - 1, so n must be positive. Used as a condition, pick(5) is true four times in
  // five, which is how the rarer choices below are weighted.
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  // Gives -range to +range in steps of range / 10000.
  auto coord = [&](float range) { return (static_cast<float>(rng() % 20001) / 10000.0f - 1.0f) * range; };
  const D3DFORMAT textureFormats[] = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_P8, D3DFMT_R5G6B5};
  const D3DFORMAT targetFormats[] = {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_R5G6B5};
  const int sides[] = {1, 4, 16, 64, 256, 5, 13};
  const DWORD ops[] = {D3DTOP_MODULATE, D3DTOP_SELECTARG1, D3DTOP_SELECTARG2, D3DTOP_ADD};
  const DWORD args[] = {D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTA_CURRENT, D3DTA_TFACTOR};
  std::vector<ESoftSimd> sets = {SOFT_SIMD_SSE2};
  if (SoftSimdAvailable(SOFT_SIMD_AVX2)) sets.push_back(SOFT_SIMD_AVX2);
  for (int round = 0; round < 400; ++round) {
    SCOPED_TRACE(round);
    const D3DFORMAT format = textureFormats[pick(5) ? pick(2) : pick(4)];
    const int w = sides[pick(7)], h = sides[pick(7)];
    // Counts up to the full mip chain: a 4 by 1 texture ends at 3 levels (4, 2, 1). Half the
    // rounds then use one level, the others any number from 1 to the full chain.
    int levels = 1;
    while ((w >> levels) > 0 || (h >> levels) > 0) ++levels;
    levels = pick(2) ? 1 : 1 + pick(levels);
    CTestTexture texture(format, w, h, levels);
    // The shorter side of an oblong texture reaches 0 before the longer one does, so each side is
    // held at 1 or more.
    for (int l = 0; l < levels; ++l)
      for (int y = 0; y < std::max(h >> l, 1); ++y)
        for (int x = 0; x < std::max(w >> l, 1); ++x) texture.Set(l, x, y, rng());
    PALETTEENTRY palette[256];
    for (PALETTEENTRY& e : palette)
      e = {static_cast<BYTE>(rng()), static_cast<BYTE>(rng()), static_cast<BYTE>(rng()), static_cast<BYTE>(rng())};
    texture.SetPalette(palette);

    const D3DFORMAT target = targetFormats[pick(6) ? pick(2) : 2];
    const int width = 1 + pick(150), height = 1 + pick(12);
    DWORD rs[256];
    SSoftStageSetup stages;
    // Called here for its side effect on m_Rs: the defaults are copied to `rs` and altered there.
    // The copy is needed because each pass calls Target again, which would wipe changes made in
    // m_Rs itself.
    Target(width, height, target);
    std::memcpy(rs, m_Rs, sizeof rs);
    rs[D3DRS_ZENABLE] = D3DZB_FALSE;
    rs[D3DRS_ALPHABLENDENABLE] = pick(3) != 0;
    rs[D3DRS_SRCBLEND] = pick(6) ? D3DBLEND_SRCALPHA : D3DBLEND_ONE;
    rs[D3DRS_DESTBLEND] = pick(6) ? D3DBLEND_INVSRCALPHA : D3DBLEND_SRCCOLOR;
    rs[D3DRS_FOGENABLE] = pick(10) == 0;
    rs[D3DRS_FOGTABLEMODE] = D3DFOG_LINEAR;
    rs[D3DRS_SPECULARENABLE] = pick(10) == 0;
    rs[D3DRS_COLORWRITEENABLE] = pick(10) ? 0xF : 0x5;
    SetDefaultStageStates(&stages);
    DWORD* t = stages.m_State[0];
    t[D3DTSS_COLOROP] = ops[pick(8) ? pick(3) : 3];
    t[D3DTSS_ALPHAOP] = pick(4) ? ops[pick(3)] : static_cast<DWORD>(D3DTOP_DISABLE);
    for (D3DTEXTURESTAGESTATETYPE a : {D3DTSS_COLORARG1, D3DTSS_COLORARG2, D3DTSS_ALPHAARG1, D3DTSS_ALPHAARG2})
      t[a] = args[pick(4)];
    stages.m_TextureFactor = pick(3) ? rng() : 0xFFFFFFFFu;
    // Three times in four this is wrap or clamp (1 or 3), the common modes; otherwise one of the
    // five modes from 1 to 5.
    t[D3DTSS_ADDRESSU] = pick(4) ? D3DTADDRESS_WRAP + 2 * pick(2) : 1 + pick(5);
    t[D3DTSS_ADDRESSV] = pick(4) ? D3DTADDRESS_WRAP + 2 * pick(2) : 1 + pick(5);
    t[D3DTSS_MAGFILTER] = pick(2) ? D3DTEXF_LINEAR : D3DTEXF_POINT;
    t[D3DTSS_MINFILTER] = pick(2) ? D3DTEXF_LINEAR : D3DTEXF_POINT;
    t[D3DTSS_MIPFILTER] = pick(3);
    if (pick(8)) stages.m_Texture[0] = texture.Get();

    std::vector<SSoftVertex> v;
    const float range = pick(4) ? 1.5f : 40.0f;
    const bool constDiffuse = pick(2) != 0;
    const D3DCOLOR diffuse = pick(3) ? 0xFFFFFFFFu : rng();
    for (int k = pick(3) + 1; k > 0; --k) {
      // Corners can lie a fifth of the target's size beyond its edges or further left and up than
      // that, so clipping on all sides takes part. The far corner is a whole number of pixels
      // away, 0 included, which gives empty quads as well.
      const float x1 = coord(1.2f * width), y1 = coord(1.2f * height);
      const float x2 = x1 + pick(3 * width + 2), y2 = y1 + pick(3 * height + 2);
      const float u1 = coord(range), v1 = coord(range), u2 = u1 + coord(range), v2 = pick(3) ? v1 : v1 + coord(range);
      const float rhw = pick(6) ? 1.0f : 0.5f;
      // One colour for the whole draw or a new one at each corner, so that both constant and
      // interpolated diffuse are drawn.
      auto vertex = [&](float x, float y, float u, float tv, float r) {
        SSoftVertex q = V(x, y, constDiffuse ? diffuse : rng(), 0.0f, r);
        q.m_Tex[0][0] = u;
        q.m_Tex[0][1] = tv;
        return q;
      };
      if (pick(4)) {
        // An axis-aligned quad, one plane of values over it.
        const SSoftVertex a = vertex(x1, y1, u1, v1, rhw), b = vertex(x2, y1, u2, v1, rhw);
        const SSoftVertex c = vertex(x1, y2, u1, v2, rhw), d = vertex(x2, y2, u2, v2, rhw);
        v.insert(v.end(), {a, b, c, b, d, c});
      } else {
        // Loose triangles. One vertex in four gets an rhw of its own, from 0.25 to 3.25, which
        // makes the triangle a perspective one; the quads above have a single rhw and stay linear.
        for (int i = 0; i < 3; ++i)
          v.push_back(vertex(coord(1.5f * width), coord(1.5f * height), coord(range), coord(range),
                             pick(4) ? rhw : 0.25f + pick(4)));
      }
    }
    // Stops at the first round that differs, with its number in the trace, where going on would
    // repeat the failure many times over.
    ASSERT_NO_FATAL_FAILURE(ExpectEverySetDrawsAsTheGeneralPath(v, sets, [&](int) {
      Target(width, height, target);
      std::memcpy(m_Rs, rs, sizeof rs);
      m_Stages = stages;
      // A background of varied colour and alpha for the blend to read.
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
          RasterFillRect(m_Color, x, y, x + 1, y + 1, static_cast<std::uint32_t>(x * 0x01030507u + y * 0x11000000u));
    }));
  }
}

// The operation and two arguments for colour and for alpha, in the order the case tables list
// them.
struct SFactorDraw {
  DWORD m_ColourOp, m_Colour1, m_Colour2;
  DWORD m_AlphaOp, m_Alpha1, m_Alpha2;
};

// The default stages with `c`'s operations on stage 0; that stage's states,
// for the draw's own filter and addressing.
DWORD* SetFactorDrawStage(const SFactorDraw& c, SSoftStageSetup* stages) {
  // Resets the stage states first, so filters and addressing have to be set through the returned
  // pointer afterwards. The pointer leads into the caller's `stages` and is good as long as that
  // is.
  SetDefaultStageStates(stages);
  DWORD* t = stages->m_State[0];
  t[D3DTSS_COLOROP] = c.m_ColourOp;
  t[D3DTSS_COLORARG1] = c.m_Colour1;
  t[D3DTSS_COLORARG2] = c.m_Colour2;
  t[D3DTSS_ALPHAOP] = c.m_AlphaOp;
  t[D3DTSS_ALPHAARG1] = c.m_Alpha1;
  t[D3DTSS_ALPHAARG2] = c.m_Alpha2;
  return t;
}

// The engine's 2D stages with the texture factor (its constant colours) on
// the fused span code: a magnified quad of each, plain or source-alpha
// blended, point or bilinear, from textures 8 and 64 texels wide, drawn on
// each instruction set as the general path draws it.
TEST_F(CSoftDrawTest, TextureFactorStagesFuseAsTheGeneralPathDraws) {
  const DWORD T = D3DTA_TEXTURE, D = D3DTA_DIFFUSE, F = D3DTA_TFACTOR;
  const DWORD MOD = D3DTOP_MODULATE, SEL1 = D3DTOP_SELECTARG1, SEL2 = D3DTOP_SELECTARG2;
  const SFactorDraw cases[] = {
      {MOD, T, F, MOD, T, F},  {MOD, F, T, SEL1, T, F}, {SEL1, F, T, SEL1, T, F},
      {SEL2, T, F, MOD, F, T}, {MOD, F, D, SEL1, D, F}, {SEL1, D, F, SEL2, D, F},
  };
  std::mt19937 rng(1611);
  std::vector<ESoftSimd> sets = {SOFT_SIMD_SSE2};
  if (SoftSimdAvailable(SOFT_SIMD_AVX2)) sets.push_back(SOFT_SIMD_AVX2);
  for (const SFactorDraw& c : cases)
    for (int side : {8, 64})
      for (DWORD filter : {D3DTEXF_POINT, D3DTEXF_LINEAR})
        for (bool blend : {false, true})
          for (D3DFORMAT format : {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8})
            for (D3DCOLOR factorAlpha : {0x00000000u, 0xFF000000u, 0x80000000u}) {
              SCOPED_TRACE(testing::Message()
                           << "colour " << c.m_ColourOp << " " << c.m_Colour1 << " " << c.m_Colour2 << " alpha "
                           << c.m_AlphaOp << " " << c.m_Alpha1 << " " << c.m_Alpha2 << " side " << side << " filter "
                           << filter << " blend " << blend << " format " << format << " factor alpha " << factorAlpha);
              CTestTexture texture(D3DFMT_A8R8G8B8, side, side);
              // The factor's alpha bits are set in the texels too: opaque factors go with opaque
              // texels, half ones with alpha of 128 or more, and a factor alpha of 0 leaves the
              // texels' alpha random.
              for (int y = 0; y < side; ++y)
                for (int x = 0; x < side; ++x) texture.Set(0, x, y, rng() | (factorAlpha ? factorAlpha : 0));
              SSoftStageSetup stages;
              DWORD* t = SetFactorDrawStage(c, &stages);
              // Both filters are the same because the draw can be either kind: across the 40
              // pixels, 1.35 textures are 0.27 texels a pixel at side 8 but 2.16 at side 64.
              t[D3DTSS_MAGFILTER] = t[D3DTSS_MINFILTER] = filter;
              stages.m_Texture[0] = texture.Get();
              // Clear and opaque factors: the blend of such pixels is the target or the source.
              stages.m_TextureFactor = (rng() & 0x00FFFFFFu) | factorAlpha;
              const D3DCOLOR diffuse = rng();
              std::vector<SSoftVertex> v = Quad(0.0f, 0.0f, 40.0f, 6.0f, diffuse);
              // The corners run from -0.1 to 1.25 across, past both ends of the texture, so the
              // addressing is used at each end of a row.
              for (SSoftVertex& q : v) {
                q.m_Tex[0][0] = q.m_X > 0.0f ? 1.25f : -0.1f;
                q.m_Tex[0][1] = q.m_Y > 0.0f ? 0.8f : 0.05f;
              }
              ASSERT_NO_FATAL_FAILURE(ExpectBlendDrawsAlike(stages, v, 40, 6, format, blend, sets, true));
            }
}

// Magnified pictures and glyphs, the 2D code's commonest draws: runs that
// read inside the texture rows (where the fused code skips addressing) and
// glyph textures mostly clear (where it skips the filter for texels all of
// alpha 0), beside runs touching the edges, walking leftwards and wrapping,
// each instruction set as the general path draws them.
TEST_F(CSoftDrawTest, MagnifiedGlyphsFuseAsTheGeneralPathDraws) {
  const DWORD T = D3DTA_TEXTURE, D = D3DTA_DIFFUSE, MOD = D3DTOP_MODULATE, SEL1 = D3DTOP_SELECTARG1;
  const SFactorDraw forms[] = {{SEL1, T, D, SEL1, T, D}, {MOD, T, D, MOD, T, D}, {MOD, T, D, SEL1, D, T}};
  // In order: inside the rows, exactly edge to edge, leftwards, almost standing still, and out
  // over both sides.
  struct SSpan {
    float m_U1, m_U2;
  } spans[] = {{0.02f, 0.97f}, {0.0f, 1.0f}, {0.9f, 0.1f}, {0.3f, 0.31f}, {-0.5f, 1.5f}};
  std::mt19937 rng(3301);
  std::vector<ESoftSimd> sets = {SOFT_SIMD_SSE2};
  if (SoftSimdAvailable(SOFT_SIMD_AVX2)) sets.push_back(SOFT_SIMD_AVX2);
  for (const SFactorDraw& c : forms)
    for (int side : {8, 64, 256})
      for (D3DFORMAT format : {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8})
        for (DWORD address : {D3DTADDRESS_WRAP, D3DTADDRESS_CLAMP})
          for (bool blend : {false, true})
            for (const SSpan& sp : spans) {
              SCOPED_TRACE(testing::Message() << "alpha op " << c.m_AlphaOp << " side " << side << " format " << format
                                              << " address " << address << " blend " << blend << " u " << sp.m_U1);
              // Mostly clear texels of any colour, a few strokes of alpha.
              CTestTexture texture(format, side, side);
              // One texel in eleven along a row gets a random alpha; the others have alpha 0 but a
              // random colour, so a filter step that is skipped wrongly would let that colour
              // through.
              for (int y = 0; y < side; ++y)
                for (int x = 0; x < side; ++x)
                  texture.Set(0, x, y, (x + 2 * y) % 11 == 0 ? rng() : rng() & 0x00FFFFFFu);
              SSoftStageSetup stages;
              DWORD* t = SetFactorDrawStage(c, &stages);
              t[D3DTSS_ADDRESSU] = t[D3DTSS_ADDRESSV] = address;
              t[D3DTSS_MAGFILTER] = t[D3DTSS_MINFILTER] = D3DTEXF_LINEAR;
              stages.m_Texture[0] = texture.Get();
              const int width = 150, height = 5;
              // Starts at column 1 and ends at 140 of 150, so there are untouched pixels on both
              // sides. The diffuse alpha is at least 128, which keeps the strokes visible under
              // the blend.
              std::vector<SSoftVertex> v = Quad(1.0f, 0.0f, 140.0f, 5.0f, rng() | 0x80000000u);
              for (SSoftVertex& q : v) {
                q.m_Tex[0][0] = q.m_X > 1.0f ? sp.m_U2 : sp.m_U1;
                q.m_Tex[0][1] = q.m_Y > 0.0f ? 0.6f : 0.1f;
              }
              ASSERT_NO_FATAL_FAILURE(
                  ExpectBlendDrawsAlike(stages, v, width, height, D3DFMT_A8R8G8B8, blend, sets, false));
            }
}

// The fused span code alone against the general stage code and pixel
// steps, on rows of random planes: coordinates far out (where the clamps
// act) and NaN among them, several rows at once, per-pixel and constant
// diffuse colours, on each instruction set the processor has.
TEST(SoftFusedSpanTest, RowsEqualTheGeneralPath) {
  std::mt19937 rng(2116);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  auto real = [&](float range) { return (static_cast<float>(rng() % 20001) / 10000.0f - 1.0f) * range; };
  const int sides[] = {8, 16, 64, 256, 5};
  const DWORD ops[] = {D3DTOP_MODULATE, D3DTOP_SELECTARG1, D3DTOP_SELECTARG2};
  const DWORD args[] = {D3DTA_TEXTURE, D3DTA_DIFFUSE};
  constexpr float HOLD = 16777216.0f;  // the rasterizer's hold on texture coordinates
  // A NaN fails the first comparison and becomes -HOLD, so it has a definite place in the texture
  // on the general path. Writing the test the other way round would let it through.
  auto hold = [&](float v) { return v > -HOLD ? (v < HOLD ? v : HOLD) : -HOLD; };
  std::vector<ESoftSimd> sets = {SOFT_SIMD_SSE2};
  if (SoftSimdAvailable(SOFT_SIMD_AVX2)) sets.push_back(SOFT_SIMD_AVX2);
  // Counts the rounds the fused code took, checked at the end.
  int fused = 0;
  for (int round = 0; round < 1500; ++round) {
    SCOPED_TRACE(round);
    const int w = sides[pick(5)], h = sides[pick(5)];
    CTestTexture texture(pick(2) ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8, w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) texture.Set(0, x, y, rng());
    SSoftStageSetup stages;
    SetDefaultStageStates(&stages);
    DWORD* t = stages.m_State[0];
    t[D3DTSS_COLOROP] = ops[pick(3)];
    t[D3DTSS_ALPHAOP] = ops[pick(3)];
    for (D3DTEXTURESTAGESTATETYPE a : {D3DTSS_COLORARG1, D3DTSS_COLORARG2, D3DTSS_ALPHAARG1, D3DTSS_ALPHAARG2})
      t[a] = args[pick(2)];
    // A product of two different colours: the one-stage forms the span code serves.
    if (t[D3DTSS_COLORARG1] == t[D3DTSS_COLORARG2] && t[D3DTSS_COLOROP] == D3DTOP_MODULATE)
      t[D3DTSS_COLORARG2] = t[D3DTSS_COLORARG1] ^ D3DTA_TEXTURE ^ D3DTA_DIFFUSE;
    // The exclusive or turns the texture argument into diffuse and diffuse into texture, so two
    // equal arguments become one of each.
    if (t[D3DTSS_ALPHAARG1] == t[D3DTSS_ALPHAARG2] && t[D3DTSS_ALPHAOP] == D3DTOP_MODULATE)
      t[D3DTSS_ALPHAARG2] = t[D3DTSS_ALPHAARG1] ^ D3DTA_TEXTURE ^ D3DTA_DIFFUSE;
    // Wrap goes with power-of-two sides: 64 & 63 is 0, while 5 & 4 is not, so side 5 is clamped.
    t[D3DTSS_ADDRESSU] = (w & (w - 1)) == 0 && pick(2) ? D3DTADDRESS_WRAP : D3DTADDRESS_CLAMP;
    t[D3DTSS_ADDRESSV] = (h & (h - 1)) == 0 && pick(2) ? D3DTADDRESS_WRAP : D3DTADDRESS_CLAMP;
    t[D3DTSS_MAGFILTER] = t[D3DTSS_MINFILTER] = pick(2) ? D3DTEXF_LINEAR : D3DTEXF_POINT;
    if (pick(10)) stages.m_Texture[0] = texture.Get();
    // Prepared by hand, as this test calls the stage and span code directly and not through
    // SoftDrawPrimitives. The release at the end of the round is its counterpart.
    ASSERT_TRUE(SoftPrepareStages(&stages));

    DWORD rs[256] = {};
    rs[D3DRS_COLORWRITEENABLE] = 0xF;
    rs[D3DRS_ALPHABLENDENABLE] = pick(2);
    rs[D3DRS_SRCBLEND] = D3DBLEND_SRCALPHA;
    rs[D3DRS_DESTBLEND] = D3DBLEND_INVSRCALPHA;
    rs[D3DRS_BLENDOP] = D3DBLENDOP_ADD;
    const D3DFORMAT format = pick(2) ? D3DFMT_X8R8G8B8 : D3DFMT_A8R8G8B8;
    SSoftPixelState pixel;
    SoftReadPixelState(rs, D3DFMT_UNKNOWN, format, &pixel);
    SSoftFusedDraw draw;
    ASSERT_TRUE(SoftFusedPrepare(stages, pixel, format, &draw));

    SSoftFusedSpan span;
    // Per-pixel colours come from one array of SOFT_SPAN_PIXELS entries, so such a span is held to
    // one row of at most that many pixels. With a constant colour there can be three rows and 150
    // pixels.
    const bool perPixel = pick(3) == 0;
    span.m_Rows = perPixel ? 1 : 1 + pick(3);
    span.m_Count = 1 + pick(perPixel ? SOFT_SPAN_PIXELS : 150);
    span.m_X = pick(200) - 100;
    span.m_Y = static_cast<float>(pick(200) - 100);
    // One round in four reaches out to 30 million, beyond HOLD, so that the clamps act.
    const float far = pick(4) ? 4.0f : 3e7f;
    span.m_U = {real(far), real(pick(3) ? 0.05f : 2.0f), pick(2) ? 0.0f : real(0.05f)};
    span.m_V = {real(far), pick(2) ? 0.0f : real(0.05f), real(0.05f)};
    if (pick(30) == 0) span.m_U.m_C = std::numeric_limits<float>::quiet_NaN();
    std::vector<D3DCOLOR> diffuse(SOFT_SPAN_PIXELS);
    for (D3DCOLOR& d : diffuse) d = rng();
    span.m_Diffuse = perPixel ? diffuse.data() : nullptr;
    span.m_DiffuseColour = pick(2) ? 0xFFFFFFFFu : rng();
    // Three pixels more than a row needs. They hold random background that is compared with the
    // rest, so a vector write past the end of a row is found.
    const int pitch = (span.m_Count + 3) * 4;
    span.m_Pitch = pitch;
    std::vector<std::uint32_t> background(static_cast<std::size_t>(pitch / 4) * span.m_Rows);
    for (std::uint32_t& b : background) b = rng();

    // The general path: runs of SOFT_SPAN_PIXELS as the rasterizer makes them.
    std::vector<std::uint32_t> expected = background;
    SRasterTarget target;
    target.m_Bits = reinterpret_cast<std::uint8_t*>(expected.data());
    target.m_Pitch = pitch;
    target.m_Format = format;
    target.m_Width = span.m_Count;
    target.m_Height = span.m_Rows;
    bool served = true;
    for (int k = 0; k < span.m_Rows; ++k)
      for (int at = 0; at < span.m_Count; at += SOFT_SPAN_PIXELS) {
        const int n = std::min(SOFT_SPAN_PIXELS, span.m_Count - at);
        // The start of each run is worked out anew from the plane and the pixels are stepped from
        // there. Float sums round by the order they are made in, so a tidier formula here could
        // pick other texels and fail the comparison.
        const float fx = static_cast<float>(span.m_X + at), fy = span.m_Y + static_cast<float>(k);
        const float bu = span.m_U.m_C + span.m_U.m_Dx * fx + span.m_U.m_Dy * fy;
        const float bv = span.m_V.m_C + span.m_V.m_Dx * fx + span.m_V.m_Dy * fy;
        float u[SOFT_SPAN_PIXELS], v[SOFT_SPAN_PIXELS];
        D3DCOLOR colours[SOFT_SPAN_PIXELS], flat[SOFT_SPAN_PIXELS];
        for (int i = 0; i < n; ++i) {
          u[i] = hold(bu + span.m_U.m_Dx * static_cast<float>(i));
          v[i] = hold(bv + span.m_V.m_Dx * static_cast<float>(i));
          flat[i] = span.m_DiffuseColour;
        }
        SSoftSpan s;
        s.m_Count = n;
        s.m_Diffuse = perPixel ? diffuse.data() + at : flat;
        s.m_U[0] = u;
        s.m_V[0] = v;
        s.m_DuDx[0] = span.m_U.m_Dx;
        s.m_DvDx[0] = span.m_V.m_Dx;
        s.m_DuDy[0] = span.m_U.m_Dy;
        s.m_DvDy[0] = span.m_V.m_Dy;
        SoftShadeSpanGeneral(stages, s, colours);
        SSoftPixelRun run;
        // Counted from the start of the buffer: span.m_X and span.m_Y enter the texture
        // coordinates and do not move the pixels.
        run.m_X = at;
        run.m_Y = k;
        run.m_Count = n;
        run.m_Color = colours;
        SoftWritePixels(pixel, target, nullptr, run);
      }
    for (ESoftSimd set : sets) {
      SoftSetSimd(set);
      std::vector<std::uint32_t> drawn = background;
      // Returns false when it declines a span. It then must not have written anything, and each
      // instruction set must decline the same ones, so the first set's answer is kept for the
      // others.
      const bool ran = SoftFusedRun(draw, span, drawn.data());
      if (set == sets.front()) served = ran;
      ASSERT_EQ(ran, served);
      if (ran) ASSERT_EQ(drawn, expected) << "instruction set " << set;
      else ASSERT_EQ(drawn, background);
    }
    fused += served;
    SoftSetSimd(sets.back());
    SoftReleaseStages(&stages);
  }
  // Out of 1500 rounds. Declined spans pass the checks above untouched, so without this floor the
  // test could succeed with the fused code hardly run.
  EXPECT_GT(fused, 1200);
}

}  // namespace
