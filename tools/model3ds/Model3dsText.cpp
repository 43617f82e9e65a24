// The text form of a model: one statement a line, words split by blanks,
// '#' to the line's end a comment. A statement belongs to the last material,
// object or light opened.
#include "Model3dsWriter.h"

#include <cmath>
#include <cstdlib>
#include <sstream>

// A const array has internal linkage by default; the extern declaration in the included header is
// what lets main link to this one. Parse3dsText doesn't read the text, so a statement added there
// has to be described here by hand.
const char k_Model3dsTextHelp[] =
    "Text form ('#' starts a comment; each statement belongs to the last block opened):\n"
    "  material NAME            a material; then:\n"
    "    texture FILE           texture map file      mask FILE     opacity map file\n"
    "    maskfirst              the opacity map written before the texture map\n"
    "    transparency PERCENT   selfillum PERCENT     floatpercent  (0x0031 floats, not u16)\n"
    "    twosided\n"
    "  object NAME              a triangle object; then:\n"
    "    point X Y Z            uv U V (one per point, v as the file stores it)\n"
    "    face A B C [FLAGS]     group MATERIAL FACE...   smoothing S...\n"
    "    axes XX XY XZ YX YY YZ ZX ZY ZZ OX OY OZ       local axes and origin\n"
    "    box X Y Z W D H        an axis-aligned box: 24 points, 12 faces, mapped per side\n"
    "    cylinder X Y Z R H N   an open cylinder of N sides around Z, mapped around\n"
    "  light X Y Z              an omni light; then: colour R G B, spot TX TY TZ HOT FALL,\n"
    "    range START END, multiplier M\n"
    "  chunk ID BYTE...         an extra chunk (hex id and bytes): in the open object, else\n"
    "                           in the editor section\n"
    "  node ID NAME PARENT      a keyframer node (PARENT -1 for none); pivot X Y Z after it\n"
    "  keyframer                write the keyframer even without nodes\n"
    "  nosegment                leave out the keyframer's segment chunk\n";

namespace {

// Says which list's last element the following statements change. It is None until the first block
// opens, and a statement that fails to open a block leaves the earlier one current.
enum class Block { None, Material, Object, Light, Node };

// Reads exactly count words as numbers. Each word must be used up whole by strtod, so "1.5x"
// fails, as does a line that ends early. Numbers read before the failure stay in out, so callers
// must drop the statement when this returns false.
bool Numbers(std::istringstream& in, int count, double* out) {
  for (int i = 0; i < count; ++i) {
    std::string word;
    if (!(in >> word)) return false;
    char* end = nullptr;
    out[i] = std::strtod(word.c_str(), &end);
    if (end == word.c_str() || *end) return false;
  }
  return true;
}

// Consumes a word while testing, so it belongs at the end of a statement's checks, once the wanted
// words have been read.
bool NoMore(std::istringstream& in) {
  std::string word;
  return !(in >> word);
}

// Takes v as X Y Z W D H. Corners aren't shared between sides, because each side needs its own 0
// to 1 mapping at the same position: 6 sides of 4 points make the 24 points, and 2 triangles a
// side make the 12 faces.
void AddBox(S3dsObjectDesc* o, const double* v) {
  const float x0 = float(v[0]), y0 = float(v[1]), z0 = float(v[2]);
  // The far corner is summed in double and narrowed once, so that it is rounded a single time.
  const float x1 = float(v[0] + v[3]), y1 = float(v[1] + v[4]), z1 = float(v[2] + v[5]);
  // Each side: four corners counter-clockwise seen from outside.
  const float sides[6][4][3] = {
      {{x0, y0, z0}, {x0, y1, z0}, {x1, y1, z0}, {x1, y0, z0}},  // bottom
      {{x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}},  // top
      {{x0, y0, z0}, {x1, y0, z0}, {x1, y0, z1}, {x0, y0, z1}},  // front
      {{x1, y1, z0}, {x0, y1, z0}, {x0, y1, z1}, {x1, y1, z1}},  // back
      {{x0, y1, z0}, {x0, y0, z0}, {x0, y0, z1}, {x0, y1, z1}},  // left
      {{x1, y0, z0}, {x1, y1, z0}, {x1, y1, z1}, {x1, y0, z1}},  // right
  };
  const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (const auto& side : sides) {
    // Indices count from the points already in the object, so a box can follow other shapes. In an
    // empty object the second side has base 4 and gives the faces 4 5 6 and 4 6 7. Base must be
    // read before the side's points are pushed.
    const auto base = static_cast<std::uint16_t>(o->m_Points.size());
    for (int k = 0; k < 4; ++k) {
      o->m_Points.push_back({side[k][0], side[k][1], side[k][2]});
      o->m_Mapping.push_back({uv[k][0], uv[k][1]});
    }
    o->m_Faces.push_back({base, std::uint16_t(base + 1), std::uint16_t(base + 2), 7});
    o->m_Faces.push_back({base, std::uint16_t(base + 2), std::uint16_t(base + 3), 7});
  }
}

// Takes v as X Y Z R H N, with N already checked by the caller: it divides by the number of sides,
// so zero must not get here. It adds 2 * (N + 1) points and 2 * N faces; N = 8 gives 18 points and
// 16 faces.
void AddCylinder(S3dsObjectDesc* o, const double* v) {
  const int sides = static_cast<int>(v[5]);
  const auto base = static_cast<std::uint16_t>(o->m_Points.size());
  // Runs to sides inclusive: the last pair of points lies where the first does but carries u = 1
  // instead of 0. Without that pair the last side would map backwards from its u to 0.
  for (int i = 0; i <= sides; ++i) {
    const double a = 2.0 * M_PI * i / sides;
    const float x = float(v[0] + v[3] * std::cos(a)), y = float(v[1] + v[3] * std::sin(a));
    const float u = float(i) / float(sides);
    o->m_Points.push_back({x, y, float(v[2])});
    o->m_Mapping.push_back({u, 0});
    o->m_Points.push_back({x, y, float(v[2] + v[4])});
    o->m_Mapping.push_back({u, 1});
  }
  for (int i = 0; i < sides; ++i) {
    // Points come in pairs, bottom then top, so b is this column's bottom, b + 1 its top, and b +
    // 2 and b + 3 the next column's. With base 0, side 1 has b = 2 and the faces 2 4 5 and 2 5 3.
    const auto b = std::uint16_t(base + 2 * i);
    o->m_Faces.push_back({b, std::uint16_t(b + 2), std::uint16_t(b + 3), 7});
    o->m_Faces.push_back({b, std::uint16_t(b + 3), std::uint16_t(b + 1), 7});
  }
}

// Reads to the end of the line, so no NoMore check is needed after it. "0A" and "a" both give 10,
// while "100" is 256 and fails. No words at all is valid and leaves an empty payload.
bool ParseHexBytes(std::istringstream& in, Bytes3ds* out) {
  std::string word;
  while (in >> word) {
    char* end = nullptr;
    const unsigned long value = std::strtoul(word.c_str(), &end, 16);
    if (end == word.c_str() || *end || value > 0xFF) return false;
    out->push_back(static_cast<std::uint8_t>(value));
  }
  return true;
}

}  // namespace

// Adds to model and errors without clearing either. A bad statement is reported and skipped and
// parsing goes on, so one run lists the errors of many lines; after a false result the model may
// be partly filled and shouldn't be written.
bool Parse3dsText(const std::string& text, const std::string& file, S3dsModelDesc* model, std::string* errors) {
  std::istringstream lines(text);
  std::string line;
  int lineNumber = 0;
  Block block = Block::None;
  bool ok = true;
  // Captures by reference, so it reports the current line number and clears the result. It doesn't
  // leave the loop body: each caller that has more work after it must continue.
  auto fail = [&](const std::string& what) {
    *errors += file + ":" + std::to_string(lineNumber) + ": " + what + "\n";
    ok = false;
  };
  while (std::getline(lines, line)) {
    ++lineNumber;
    // The comment is cut before the words are split, so a name can't contain '#', nor a blank.
    const std::size_t hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    // Extraction with >> skips a carriage return as white space, so sources with CRLF line ends
    // parse although the file is read in binary.
    std::istringstream in(line);
    std::string word;
    if (!(in >> word)) continue;
    // Twelve is what the longest statement, axes, needs.
    double v[12];
    // Looked up anew for each line, since adding a block can reallocate its list and move the
    // elements. The block is set only after an element is added, so back() has one to return. At
    // most one of these three pointers is set, and none inside a node.
    S3dsMaterialDesc* mat = block == Block::Material ? &model->m_Materials.back() : nullptr;
    S3dsObjectDesc* obj = block == Block::Object ? &model->m_Objects.back() : nullptr;
    S3dsLightDesc* light = block == Block::Light ? &model->m_Lights.back() : nullptr;
    std::string name;
    if (word == "material" || word == "object") {
      if (!(in >> name) || !NoMore(in)) {
        fail(word + " needs one NAME");
        continue;
      }
      if (word == "material") {
        model->m_Materials.emplace_back();
        model->m_Materials.back().m_Name = name;
        block = Block::Material;
      } else {
        model->m_Objects.emplace_back();
        model->m_Objects.back().m_Name = name;
        block = Block::Object;
      }
    } else if (word == "light") {
      if (!Numbers(in, 3, v) || !NoMore(in)) {
        fail("light needs X Y Z");
        continue;
      }
      model->m_Lights.emplace_back();
      for (int i = 0; i < 3; ++i) model->m_Lights.back().m_Position[i] = float(v[i]);
      block = Block::Light;
    } else if (word == "node") {
      // The name stands between the two numbers, so they are read by separate calls into v[0] and
      // v[1].
      if (!Numbers(in, 1, v) || !(in >> name) || !Numbers(in, 1, v + 1) || !NoMore(in)) {
        fail("node needs ID NAME PARENT");
        continue;
      }
      S3dsNodeDesc node;
      node.m_Id = int(v[0]);
      node.m_Name = name;
      node.m_Parent = int(v[1]);
      model->m_Nodes.push_back(node);
      block = Block::Node;
    } else if (word == "keyframer" && NoMore(in)) {
      // Changes the model, not the block, so statements after it still belong to the block that
      // was open. With extra words the condition fails and the line ends up as an unknown
      // statement.
      model->m_Keyframer = true;
    } else if (word == "nosegment" && NoMore(in)) {
      model->m_Segment = false;
    } else if (word == "chunk") {
      S3dsExtraChunk extra;
      std::string id;
      char* end = nullptr;
      // The comma expression runs strtoul only to set end, then tests *end, which is non-zero when
      // something in the ID isn't hexadecimal.
      if (!(in >> id) || (std::strtoul(id.c_str(), &end, 16), *end) || !ParseHexBytes(in, &extra.m_Payload)) {
        fail("chunk needs a hex ID and hex bytes");
        continue;
      }
      extra.m_Id = static_cast<std::uint16_t>(std::strtoul(id.c_str(), nullptr, 16));
      (obj ? obj->m_ObjectExtra : model->m_EditorExtra).push_back(extra);
    } else if (mat && (word == "texture" || word == "mask")) {
      if (!(in >> name) || !NoMore(in)) {
        fail(word + " needs one FILE");
        continue;
      }
      (word == "texture" ? mat->m_Texture : mat->m_Mask) = name;
    } else if (mat && word == "maskfirst" && NoMore(in)) {
      mat->m_MaskFirst = true;
    } else if (mat && word == "floatpercent" && NoMore(in)) {
      mat->m_FloatPercent = true;
    } else if (mat && word == "twosided" && NoMore(in)) {
      mat->m_TwoSided = true;
    } else if (mat && (word == "transparency" || word == "selfillum")) {
      // The limits are tested on the number as typed, then int drops the fraction, so 33.7 is
      // stored as 33. Zero differs from leaving the statement out: the default of -1 writes no
      // chunk.
      if (!Numbers(in, 1, v) || !NoMore(in) || v[0] < 0 || v[0] > 100) {
        fail(word + " needs a PERCENT from 0 to 100");
        continue;
      }
      (word == "transparency" ? mat->m_Transparency : mat->m_SelfIllum) = int(v[0]);
    } else if (obj && word == "point") {
      if (!Numbers(in, 3, v) || !NoMore(in)) {
        fail("point needs X Y Z");
        continue;
      }
      obj->m_Points.push_back({float(v[0]), float(v[1]), float(v[2])});
    } else if (obj && word == "uv") {
      if (!Numbers(in, 2, v) || !NoMore(in)) {
        fail("uv needs U V");
        continue;
      }
      obj->m_Mapping.push_back({float(v[0]), float(v[1])});
    } else if (obj && word == "face") {
      // The flags default to the three edges visible.
      v[3] = 7;
      if (!Numbers(in, 3, v)) {
        fail("face needs A B C [FLAGS]");
        continue;
      }
      std::string flags;
      // Replaces the default of 7 only when a fourth word is there.
      if (in >> flags) v[3] = std::strtod(flags.c_str(), nullptr);
      bool inRange = true;
      // Tested while the values are still doubles, because converting an out-of-range double to a
      // 16-bit integer is undefined. It covers the flags in v[3] as well as the corners.
      for (int i = 0; i < 4; ++i) inRange = inRange && v[i] >= 0 && v[i] <= 65535;
      if (!inRange || !NoMore(in)) {
        fail("face corners and flags are 0 to 65535");
        continue;
      }
      obj->m_Faces.push_back({std::uint16_t(v[0]), std::uint16_t(v[1]), std::uint16_t(v[2]), std::uint16_t(v[3])});
    } else if (obj && word == "group") {
      S3dsMaterialGroup group;
      if (!(in >> group.m_Material)) {
        fail("group needs MATERIAL FACE...");
        continue;
      }
      std::string f;
      bool good = true;
      while (in >> f) {
        char* end = nullptr;
        const long value = std::strtol(f.c_str(), &end, 10);
        // Words from >> are never empty, so *end alone also catches a word without digits. The
        // narrowed value is pushed even when bad, which does no harm as the whole group is then
        // dropped.
        good = good && !*end && value >= 0 && value <= 65535;
        group.m_Faces.push_back(static_cast<std::uint16_t>(value));
      }
      if (!good) {
        fail("group faces are 0 to 65535");
        continue;
      }
      obj->m_Groups.push_back(group);
    } else if (obj && word == "smoothing") {
      // Base 0 lets each value be decimal, hexadecimal with 0x, or octal with a leading 0, so
      // "010" is 8. Further smoothing lines append to the same list.
      std::string f;
      while (in >> f) obj->m_Smoothing.push_back(static_cast<std::uint32_t>(std::strtoul(f.c_str(), nullptr, 0)));
    } else if (obj && word == "axes") {
      if (!Numbers(in, 12, v) || !NoMore(in)) {
        fail("axes needs 12 numbers");
        continue;
      }
      obj->m_HasAxes = true;
      // The twelve numbers fill the rows in order, the X, Y and Z axes and then the origin: i = 7
      // goes to row 2, column 1, which is ZY.
      for (int i = 0; i < 12; ++i) obj->m_Axes[i / 3][i % 3] = float(v[i]);
    } else if (obj && word == "box") {
      if (!Numbers(in, 6, v) || !NoMore(in)) {
        fail("box needs X Y Z W D H");
        continue;
      }
      AddBox(obj, v);
    } else if (obj && word == "cylinder") {
      // N is bounded before AddCylinder casts it to int and divides by it. The upper limit of 1000
      // adds 2002 points.
      if (!Numbers(in, 6, v) || !NoMore(in) || v[5] < 3 || v[5] > 1000) {
        fail("cylinder needs X Y Z R H N (N from 3 to 1000)");
        continue;
      }
      AddCylinder(obj, v);
    } else if (light && word == "colour") {
      if (!Numbers(in, 3, v) || !NoMore(in)) {
        fail("colour needs R G B");
        continue;
      }
      for (int i = 0; i < 3; ++i) light->m_Colour[i] = float(v[i]);
    } else if (light && word == "spot") {
      if (!Numbers(in, 5, v) || !NoMore(in)) {
        fail("spot needs TX TY TZ HOT FALL");
        continue;
      }
      light->m_Spot = true;
      for (int i = 0; i < 3; ++i) light->m_Target[i] = float(v[i]);
      light->m_HotSpot = float(v[3]);
      light->m_FallOff = float(v[4]);
    } else if (light && word == "range") {
      if (!Numbers(in, 2, v) || !NoMore(in)) {
        fail("range needs START END");
        continue;
      }
      light->m_HasRange = true;
      light->m_RangeStart = float(v[0]);
      light->m_RangeEnd = float(v[1]);
    } else if (light && word == "multiplier") {
      if (!Numbers(in, 1, v) || !NoMore(in)) {
        fail("multiplier needs M");
        continue;
      }
      light->m_HasMultiplier = true;
      light->m_Multiplier = float(v[0]);
    } else if (block == Block::Node && word == "pivot") {
      if (!Numbers(in, 3, v) || !NoMore(in)) {
        fail("pivot needs X Y Z");
        continue;
      }
      // Nodes have no pointer among those set at the top of the loop, so the last one is fetched
      // here.
      S3dsNodeDesc& node = model->m_Nodes.back();
      node.m_HasPivot = true;
      for (int i = 0; i < 3; ++i) node.m_Pivot[i] = float(v[i]);
    } else {
      fail("unknown statement '" + word + "' here");
    }
  }
  // Counts and corner indices are 16 bits wide in the file. The test waits until the end because
  // points and faces can come from many statements: 2730 boxes make 65520 points and fit, one more
  // makes 65544 and fails. No single line is to blame, so the message names the object.
  for (const auto& o : model->m_Objects) {
    if (o.m_Points.size() > 65535 || o.m_Faces.size() > 65535)
      *errors += file + ": object " + o.m_Name + " has more than 65535 points or faces\n", ok = false;
  }
  return ok;
}
