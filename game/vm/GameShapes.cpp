// Shapes, points, head sprites and texts of the machine's video.
// Positions come in 320 x 200 units. Native pages (exactly 320 x 200) fill
// polygons in 16.16 fixed point (64-bit, so large zooms cannot overflow);
// other sizes fill in single precision. Everything is clipped to the page.
#include "GameVideo.h"

#include <byteorder.h>

#include "GameVM.h"
#include "GameVMHost.h"

#include <cstring>
#include <initializer_list>

namespace {

// Zoom 64 is life size: 10 at zoom 96 gives 960 >> 6 = 15. The values passed in are single bytes,
// so the product fits an int with any 16-bit zoom.
inline int Scale(int v, WORD zoom) { return (v * static_cast<int>(zoom)) >> 6; }

// Truncation toward zero of a float that may lie far outside int's range.
inline int Trunc(float f) {
  // Converting a float outside int's range is undefined in C++. The limit of one thousand million
  // also leaves room for the small sums that callers make with the result.
  if (f > 1.0e9f) return 1000000000;
  if (f < -1.0e9f) return -1000000000;
  return static_cast<int>(f);
}

// A box of width 0 and height 1 with four points stands for a single dot, which the fill methods
// draw without walking edges.
inline bool IsPointShape(const BYTE* data) { return data[1] == 0 && data[2] == 1 && data[3] == 4; }

}  // namespace

// A polygon's point count and the top left of its box at (x, y) and zoom, in
// 320 x 200 units; false when the machine refuses it or it misses the page.
bool CGameVideo::PolygonOnPage(const BYTE* data, int x, int y, WORD zoom, int* points, int* left, int* top) {
  const int n = data[3];
  // The fill pairs points from both ends of the list, so it needs an even count, and at least two
  // on each side.
  if (n < 4 || (n & 1)) {
    m_Machine->Fault(CGameVM::FAULT_POINT_COUNT, "polygon with an odd number of points or fewer than 4; refused");
    return false;
  }
  // x and y are the centre of the box: a width of 40 at zoom 64 and x = 100 puts the left edge at
  // 80. The test uses 320 x 200 units on every page size.
  const int halfW = Scale(data[1], zoom) / 2, halfH = Scale(data[2], zoom) / 2;
  if (x - halfW > 319 || x + halfW < 0 || y - halfH > 199 || y + halfH < 0) return false;
  *points = n;
  *left = x - halfW;
  *top = y - halfH;
  return true;
}

// Tells how far a shape may be read before its polygon block ends. A pointer outside both blocks
// gives 0, which DrawShapeAt refuses as too short for a header.
int CGameVideo::ShapeBytesLeft(const BYTE* data) const {
  for (const BYTE* base : {static_cast<const BYTE*>(m_PartPolygons), static_cast<const BYTE*>(m_SharedPolygons)}) {
    if (data >= base && data < base + POLYGON_DATA_SIZE) return static_cast<int>(base + POLYGON_DATA_SIZE - data);
  }
  return 0;
}

// Both ends are included and must already be clipped and in order, since nothing is checked here.
// offset is where the row starts in its page, which locates the same row in page 0.
void CGameVideo::FillSpan(BYTE* row, int offset, int from, int to, int colour) {
  BYTE* p = row + from;
  int count = to - from + 1;
  m_FilledBytes += static_cast<unsigned>(count);
  if (colour != COLOUR_HIGHLIGHT && colour != COLOUR_FROM_PAGE0) {
    memset(p, colour, static_cast<size_t>(count));
  } else if (colour == COLOUR_HIGHLIGHT) {
    // Highlighting keeps the pixel and sets its top bit: 0x05 becomes 0x85, and a second pass
    // changes nothing.
    for (int i = 0; i < count; ++i) p[i] |= 0x80;
  } else if (colour == COLOUR_FROM_PAGE0) {
    // When page 0 is itself the target, the source and the destination are the same bytes; there
    // is nothing to change, and memcpy may not be given overlapping ranges.
    if (row != m_Page[0] + offset) memcpy(p, m_Page[0] + offset + from, static_cast<size_t>(count));
  }
}

void CGameVideo::DrawShape(const BYTE* data, int x, int y, WORD zoom, int colour) {
  // The budget is set once per top-level shape and shared by the whole tree below it, so groups
  // that refer back to themselves come to an end.
  m_ShapeBudget = MAX_GROUP_SHAPES;
  DrawShapeAt(data, x, y, zoom, colour, 0);
}

void CGameVideo::DrawShapeAt(const BYTE* data, int x, int y, WORD zoom, int colour, int depth) {
  if (m_ShapeBudget <= 0) {
    m_Machine->Fault(CGameVM::FAULT_GROUP_SIZE, "shape groups too large; refused");
    return;
  }
  --m_ShapeBudget;
  if (!SpendWork(SHAPE_WORK)) return;
  int left = ShapeBytesLeft(data);
  // The four header bytes must be readable before any of them is looked at.
  if (left < 4) {
    m_Machine->Fault(CGameVM::FAULT_SHAPE_DATA, "shape read past the polygon data; refused");
    return;
  }
  if (data[0] >= 0xC0) {
    // A polygon has two bytes per point after its header: 8 points need 20 bytes. Checking here
    // lets the fill methods read the points without further tests.
    if (left < 4 + 2 * data[3]) {
      m_Machine->Fault(CGameVM::FAULT_SHAPE_DATA, "shape read past the polygon data; refused");
      return;
    }
    if (m_Native) {
      FillPolygonNative(data, x, y, zoom, colour);
    } else {
      FillPolygonScaled(data, x, y, zoom, colour);
    }
    return;
  }
  // Below 0xC0 only a low six-bit value of 2 is a group; other shapes are ignored without a fault.
  if ((data[0] & 0x3F) != 2) return;
  if (depth >= MAX_GROUP_DEPTH) {
    m_Machine->Fault(CGameVM::FAULT_GROUP_DEPTH, "shape groups nested too deep; refused");
    return;
  }
  // The group's own origin is taken off once, and each child's position is then added to the
  // result.
  x -= Scale(data[1], zoom);
  y -= Scale(data[2], zoom);
  // The stored number is one less than the count, so 0 means one child.
  int children = data[3] + 1;
  const BYTE* child = data + 4;
  const BYTE* end = data + left;
  for (int i = 0; i < children; ++i) {
    // Entries vary in length, so the end is tested for each one, and again below for the two extra
    // bytes of an entry with a colour.
    if (child + 4 > end) {
      m_Machine->Fault(CGameVM::FAULT_SHAPE_DATA, "shape read past the polygon data; refused");
      return;
    }
    int offset = ReadBe16(child);
    int cx = x + Scale(child[2], zoom);
    int cy = y + Scale(child[3], zoom);
    // A child without a colour of its own gets COLOUR_OWN; the colour passed to the group is not
    // handed down.
    int childColour = COLOUR_OWN;
    child += 4;
    // Bit 15 is a flag and not part of the offset: it says that a colour byte and a tag byte
    // follow.
    if (offset & 0x8000) {
      if (child + 2 > end) {
        m_Machine->Fault(CGameVM::FAULT_SHAPE_DATA, "shape read past the polygon data; refused");
        return;
      }
      int colourByte = child[0];
      int tag = child[1];
      child += 2;
      childColour = colourByte & 0x7F;
      if (!m_Native && (colourByte & 0x80)) {
        // Enhanced screens show a head sprite in place of the tagged shape.
        if (tag == 0x4F || tag == 0x4A) {
          DrawHead(cx, cy, tag == 0x4F);
          // The sprite stands for the rest of the group as well, so the remaining children are not
          // drawn.
          return;
        }
        if (tag == 0x50 || tag == 0x4D) continue;
      }
    }
    // Offsets count two-byte words: 0x0123 leads to byte 0x246. The called method checks that the
    // address lies inside the polygon data.
    DrawShapeAt(m_PolygonBase + 2 * (offset & 0x7FFF), cx, cy, zoom, childColour, depth + 1);
  }
}

void CGameVideo::FillPolygonNative(const BYTE* data, int x, int y, WORD zoom, int colour) {
  // Bit 7 in the colour asks for the polygon's own, which is the low six bits of its first byte.
  if (colour & 0x80) colour = data[0] & 0x3F;
  const int width = m_Width, height = m_Height;
  if (IsPointShape(data)) {
    if (x < 0 || x > 319 || y < 0 || y > 199 || x >= width || y >= height) return;
    BYTE* p = m_DrawPage + static_cast<size_t>(y) * width + x;
    *p = colour == COLOUR_HIGHLIGHT    ? 1
         : colour == COLOUR_FROM_PAGE0 ? m_Page[0][static_cast<size_t>(y) * width + x]
                                       : static_cast<BYTE>(colour);
    return;
  }
  int n = 0, left = 0, top = 0;
  if (!PolygonOnPage(data, x, y, zoom, &n, &left, &top)) return;
  const BYTE* pts = data + 4;
  int row = top;
  // a runs forward from the first point and b back from the last. With 6 points the two steps pair
  // the edges 0-1 with 5-4, then 1-2 with 4-3.
  int a = 0, b = n - 1;
  for (int step = 0; step < (n - 2) / 2; ++step, ++a, --b) {
    // The height of a step comes from the b side alone; the a edge is drawn over the same number
    // of rows.
    int dy = Scale(pts[2 * (b - 1) + 1], zoom) - Scale(pts[2 * b + 1], zoom);
    if (dy < 0) {
      // Points that climb draw nothing on this step; the edges restart next.
      m_Machine->Fault(CGameVM::FAULT_SLOPE, "polygon edge outside the slope table; refused");
      continue;
    }
    // The row count indexes m_Inverse, so a taller step cannot be drawn.
    if (dy >= INVERSE_SIZE) {
      m_Machine->Fault(CGameVM::FAULT_SLOPE, "polygon edge outside the slope table; refused");
      return;
    }
    // Both edges start afresh from their points on every step, so no rounding error is carried
    // down the shape. The added fractions are half a pixel and just under half.
    long long edgeA = static_cast<long long>(left + Scale(pts[2 * a], zoom)) * 0x10000 + 0x8000;
    long long edgeB = static_cast<long long>(left + Scale(pts[2 * b], zoom)) * 0x10000 + 0x7FFF;
    long long inv = m_Inverse[dy];
    long long slopeA = static_cast<long long>(Scale(pts[2 * (a + 1)], zoom) - Scale(pts[2 * a], zoom)) * inv * 4;
    long long slopeB = static_cast<long long>(Scale(pts[2 * (b - 1)], zoom) - Scale(pts[2 * b], zoom)) * inv * 4;
    // An edge that moves more than one pixel per row starts a further 0x9000, about 0.56 of a
    // pixel, along its direction.
    if (slopeA > 0x10000) edgeA += 0x9000;
    if (slopeA < -0x10000) edgeA -= 0x9000;
    if (slopeB > 0x10000) edgeB += 0x9000;
    if (slopeB < -0x10000) edgeB -= 0x9000;
    int r = 0;
    if (row < 0) {
      // Rows above the page: the edges move on over them at once, exactly.
      r = dy < -row ? dy : -row;
      edgeA += slopeA * r;
      edgeB += slopeB * r;
      row += r;
    }
    for (; r < dy; ++r) {
      if (row < height) {
        long long xa = edgeA >> 16, xb = edgeB >> 16;
        // The two edges may cross or come in either order, so the ends are sorted before they are
        // clipped.
        long long lo = xa < xb ? xa : xb, hi = xa < xb ? xb : xa;
        if (lo < 0) lo = 0;
        if (hi > 319) hi = 319;
        if (hi > width - 1) hi = width - 1;
        // A row costs work even when its span is clipped away, which bounds the time spent on
        // shapes beside the page.
        if (!SpendWork(ROW_WORK + (lo <= hi ? hi - lo + 1 : 0))) return;
        size_t offset = static_cast<size_t>(row) * width;
        if (lo <= hi)
          FillSpan(m_DrawPage + offset, static_cast<int>(offset), static_cast<int>(lo), static_cast<int>(hi), colour);
      }
      edgeA += slopeA;
      edgeB += slopeB;
      ++row;
      if (row > 199) return;
    }
  }
}

void CGameVideo::FillPolygonScaled(const BYTE* data, int x, int y, WORD zoom, int colour) {
  if (colour & 0x80) colour = data[0] & 0x3F;
  if (IsPointShape(data)) {
    if (x < 0 || x > 319 || y < 0 || y > 199) return;
    DrawPoint(x, y, colour);
    return;
  }
  int n = 0, left = 0, top = 0;
  if (!PolygonOnPage(data, x, y, zoom, &n, &left, &top)) return;
  const BYTE* pts = data + 4;
  const float scaleX = m_ScaleX, scaleY = m_ScaleY;
  const int width = m_Width, height = m_Height;
  // The left edge is cut to a whole pixel first, so all the points of the shape are placed from
  // the same pixel column.
  int leftPix = Trunc(static_cast<float>(left) * scaleX);
  // Pixels per shape unit: zoom 32 on a page twice as wide gives 32 * 2 / 64 = 1.
  float kx = static_cast<float>(zoom) * scaleX / 64.0f;
  float ky = static_cast<float>(zoom) * scaleY / 64.0f;
  // Widens the span on the a side so that one unit covers its full width in pixels: a scale of 2
  // adds 1.999. Pages that are not enlarged get nothing.
  float extra = scaleX > 1.0f ? scaleX - 1.0f + 0.999f : 0.0f;
  float xB = static_cast<float>(Trunc(static_cast<float>(pts[2 * (n - 1)]) * kx + static_cast<float>(leftPix)));
  float xA = static_cast<float>(Trunc(static_cast<float>(pts[0]) * kx + static_cast<float>(leftPix)));
  int row = Trunc(static_cast<float>(top) * scaleY);
  float carry = 0.0f;
  int steps = (n - 2) / 2;
  int a = 0, b = n - 1;
  for (int step = 0; step < steps; ++step, ++a, --b) {
    float h = static_cast<float>(pts[2 * (b - 1) + 1] - pts[2 * b + 1]) * ky;
    // The last step is rounded up, so a partly covered bottom row is still filled.
    if (step == steps - 1) h += 0.999f;
    h += carry;
    int rows = Trunc(h);
    // The unused fraction of a row moves on to the next step. Two heights of 1.5 give 1 row and
    // then 2, not 1 and 1, so the shape keeps its full height.
    carry = h - static_cast<float>(rows);
    float stepA = static_cast<float>(pts[2 * (a + 1)] - pts[2 * a]) * kx;
    float stepB = static_cast<float>(pts[2 * (b - 1)] - pts[2 * b]) * kx;
    if (rows != 0) {
      stepA /= static_cast<float>(rows);
      stepB /= static_cast<float>(rows);
    }
    // A flat step takes no rows but still moves both edges the whole way across, because the next
    // step starts from these sums and not from the points.
    if (rows == 0) {
      xA += stepA;
      xB += stepB;
      continue;
    }
    if (rows < 0) continue;
    int r = 0;
    if (row < -height) {
      // Far above the page (huge zooms): the edges jump over all but the
      // last page height of rows, which are walked row by row like those of
      // every shape that starts nearer, so that their sums stay the same.
      r = rows < -height - row ? rows : -height - row;
      xA += stepA * static_cast<float>(r);
      xB += stepB * static_cast<float>(r);
      row += r;
    }
    for (; r < rows; ++r) {
      // A box whose top lies on the last 320 x 200 row can start below a
      // page whose height was cut to keep the aspect.
      if (row >= height) return;
      if (row >= 0) {
        // Both edges are rounded to the nearest pixel, and the a edge also gets the widening. They
        // are sorted next because either may be on the left.
        int p = Trunc(xB + 0.5f), q = Trunc(xA + 0.5f + extra);
        int lo = p < q ? p : q, hi = p < q ? q : p;
        if (lo < 0) lo = 0;
        if (hi > width - 1) hi = width - 1;
        if (!SpendWork(ROW_WORK + (lo <= hi ? hi - lo + 1 : 0))) return;
        size_t offset = static_cast<size_t>(row) * width;
        if (lo <= hi) FillSpan(m_DrawPage + offset, static_cast<int>(offset), lo, hi, colour);
      } else if (!SpendWork(ROW_WORK)) {
        return;
      }
      xA += stepA;
      xB += stepB;
      ++row;
      if (row >= height) return;
    }
  }
}

void CGameVideo::DrawPoint(int x, int y, int colour) {
  const int width = m_Width, height = m_Height;
  // The block size is the scale rounded up: 2.5 gives 3 pixels, while exactly 2 stays 2, so
  // neighbouring points leave no gap.
  int blockW = Trunc(m_ScaleX + 0.999f), blockH = Trunc(m_ScaleY + 0.999f);
  // The row is cut to a whole number before it is multiplied by the width; otherwise its fraction
  // would shift the point sideways. At twice 320 x 200, point (5, 10) gives 20 * 640 + 10 = 12810.
  float at = static_cast<float>(Trunc(static_cast<float>(y) * m_ScaleY) * width) + static_cast<float>(x) * m_ScaleX;
  long long offset = Trunc(at);
  // This must come before the colour is chosen, since that may read page 0 at the same offset.
  if (offset < 0 || offset >= static_cast<long long>(width) * height) return;
  int px = static_cast<int>(offset % width), py = static_cast<int>(offset / width);
  if (!SpendWork(PIXEL_WORK * blockW * blockH)) return;
  BYTE value = colour == COLOUR_HIGHLIGHT    ? 1
               : colour == COLOUR_FROM_PAGE0 ? m_Page[0][offset]
                                             : static_cast<BYTE>(colour);
  // The block is cut at the right and bottom edges, so it neither runs into the next row nor
  // leaves the page.
  for (int r = py; r < py + blockH && r < height; ++r) {
    BYTE* line = m_DrawPage + static_cast<size_t>(r) * width;
    for (int c = px; c < px + blockW && c < width; ++c) line[c] = value;
  }
}

void CGameVideo::DrawHead(int x, int y, int rightHalf) {
  const SBitmap& heads = m_Heads;
  if (!heads.m_Pixels) return;
  int halfW = heads.m_Width / 2, halfH = heads.m_Height / 2;
  // The sheet holds four heads: the tag picks the left or right half, and part 16002 uses the
  // lower one.
  int sourceX0 = rightHalf ? halfW : 0;
  int sourceY0 = m_Machine->m_CurrentPart == 16002 ? halfH : 0;
  // Only half the width and three quarters of the height of a quarter sheet are shown.
  float sourceW = static_cast<float>(halfW) * 0.5f;
  int sourceRows = Trunc(static_cast<float>(halfH) * 0.75f);
  // The sprite's corner lies 3 units left of the child's position and 6 above it.
  int left = Trunc(static_cast<float>(x) * m_ScaleX - 3.0f * m_ScaleX);
  int top = Trunc(static_cast<float>(y) * m_ScaleY - 6.0f * m_ScaleY);
  // Four source pixels make one unit. A sheet 128 wide has halves of 64, of which 32 are shown: 8
  // units, or 16 pixels at a scale of 2.
  int outW = Trunc(static_cast<float>(Trunc(sourceW / 4.0f)) * m_ScaleX + 0.5f);
  int outH = Trunc(static_cast<float>(sourceRows / 4) * m_ScaleY + 0.5f);
  if (left >= m_Width || left + outW < 0 || outH == 0 || outW <= 0) return;
  if (!SpendWork(SHAPE_WORK + PIXEL_WORK * outW * outH)) return;
  // The small addition makes the source run out no later than the last output column, despite
  // float rounding.
  float step = sourceW / static_cast<float>(outW) + 0.0001f;
  // Columns past the right edge are removed by shortening the source instead.
  if (left + outW > m_Width) sourceW -= static_cast<float>(left + outW - m_Width) * step;
  for (int r = 0; r < outH; ++r) {
    int pageRow = top + r;
    if (pageRow < 0) continue;
    if (pageRow >= m_Height) break;
    int sourceRow = (r * sourceRows) / outH;
    const BYTE* src = heads.m_Pixels + static_cast<size_t>(sourceY0 + sourceRow) * heads.m_Width + sourceX0;
    BYTE* dst = m_DrawPage + static_cast<size_t>(pageRow) * m_Width;
    float sx = 0.0f;
    int col = left;
    if (left < 0) {
      // The columns cut off on the left are skipped in the source too, so the visible part keeps
      // its place.
      sx = static_cast<float>(-left) * step;
      col = 0;
    }
    for (; sx < sourceW && col < m_Width; sx += step, ++col) {
      int s = Trunc(sx);
      if (s >= halfW) break;
      // Pixel 0 is transparent and leaves the page as it is.
      if (src[s]) dst[col] = src[s];
    }
  }
}

void CGameVideo::DrawGameString(int id, int column, int line, int colour) {
  const char* text = m_Machine->m_Owner->GetGameText(id);
  if (!text) return;
  int col = column;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    // Past the frame's bound the rest of the text is refused at once.
    if (!SpendWork(0)) return;
    if (*p == '\n') {
      // Lines are 8 units apart, and a new one goes back to the starting column.
      line += 8;
      col = column;
      continue;
    }
    if (m_Native) {
      DrawCharNative(*p, col, line, colour);
    } else {
      DrawCharScaled(*p, col, line, colour);
    }
    ++col;
  }
}

void CGameVideo::DrawCharNative(int character, int column, int line, int colour) {
  const SBitmap& font = m_FontOriginal;
  // Tested first because the cell height below divides by the row count.
  if (m_FontRows <= 0) {
    m_Machine->Fault(CGameVM::FAULT_FONT_ROWS, "font rows of 0; text refused");
    return;
  }
  int cellW = font.m_Width / 32, cellH = font.m_Height / m_FontRows;
  if (!font.m_Pixels || cellW == 0 || cellH == 0) return;
  // The font starts at the space and has 32 glyphs per row: 'A' is 65 - 32 = 33, so row 1, column
  // 1. Codes below 32 wrap round to high numbers, which the row test then judges.
  int glyph = (character - 32) & 0xFF;
  int cellRow = glyph / 32, cellCol = glyph % 32;
  if (cellRow >= m_FontRows) {
    m_Machine->Fault(CGameVM::FAULT_GLYPH, "character beyond the font's rows; refused");
    return;
  }
  if (!SpendWork(SHAPE_WORK + PIXEL_WORK * cellW * cellH)) return;
  // Columns count from 1, so column 1 starts at the page's left edge.
  int px = column * 8 - 8, py = line;
  for (int r = 0; r < cellH; ++r) {
    int pageRow = py + r;
    if (pageRow < 0) continue;
    if (pageRow >= m_Height) break;
    const BYTE* src = font.m_Pixels + static_cast<size_t>(cellRow * cellH + r) * font.m_Width + cellCol * cellW;
    BYTE* dst = m_DrawPage + static_cast<size_t>(pageRow) * m_Width;
    for (int c = 0; c < cellW; ++c) {
      int pageCol = px + c;
      // Clipping is done for each pixel, so a character half off the page still shows its other
      // half.
      if (pageCol < 0 || pageCol >= m_Width) continue;
      if (src[c]) dst[pageCol] = static_cast<BYTE>(colour);
    }
  }
}

void CGameVideo::DrawCharScaled(int character, int column, int line, int colour) {
  const SBitmap& font = m_Font;
  // This font is a full 16 x 16 grid indexed by the code itself: 'A', 65, is row 4, column 1. No
  // row test is needed, as a byte cannot leave the grid.
  int cellW = font.m_Width / 16, cellH = font.m_Height / 16;
  if (!font.m_Pixels || cellW == 0 || cellH == 0) return;
  int code = character & 0xFF;
  int cellRow = code / 16, cellCol = code % 16;
  int px = Trunc(static_cast<float>(column * 8 - 8) * m_ScaleX);
  int py = Trunc(static_cast<float>(line) * m_ScaleY);
  // A character fills 8 x 8 units whatever the font's cell size: at a scale of 2.5 it is 20 pixels
  // high.
  int outH = Trunc(8.0f * m_ScaleY + 0.5f);
  int outW = Trunc(8.0f * m_ScaleX + 0.5f);
  if (outW <= 0 || outH <= 0) return;
  if (!SpendWork(SHAPE_WORK + PIXEL_WORK * outW * outH)) return;
  // A cell 32 wide shown in 20 pixels advances 1.6001 each time, so 20 columns pass the cell's end
  // and no extra column appears.
  float step = static_cast<float>(cellW) / static_cast<float>(outW) + 0.0001f;
  for (int r = 0; r < outH; ++r) {
    int pageRow = py + r;
    if (pageRow < 0) continue;
    if (pageRow >= m_Height) break;
    // Row 10 of 20 reads row 16 of a 32-row cell; the division keeps the result below cellH.
    int glyphRow = (r * cellH) / outH;
    const BYTE* src = font.m_Pixels + static_cast<size_t>(cellRow * cellH + glyphRow) * font.m_Width + cellCol * cellW;
    BYTE* dst = m_DrawPage + static_cast<size_t>(pageRow) * m_Width;
    int pageCol = px;
    for (float sx = 0.0f; sx < static_cast<float>(cellW); sx += step, ++pageCol) {
      if (pageCol < 0) continue;
      if (pageCol >= m_Width) break;
      if (src[Trunc(sx)]) dst[pageCol] = static_cast<BYTE>(colour);
    }
  }
}
