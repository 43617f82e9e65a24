#include "Pictures.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <vector>

#include "FontPen.h"

namespace {

// The title scene's screen, whose coordinates its drawing is written in.
constexpr double SCENE_WIDTH = 320;
constexpr double SCENE_HEIGHT = 200;

// The title's full picture (palette 5 of data/game/title_palettes.txt), by colour number.
constexpr unsigned k_TitlePalette[16] = {0x000, 0x005, 0x027, 0x337, 0x424, 0x434, 0x343, 0xEED,
                                         0x213, 0x34A, 0x5C3, 0xD33, 0xFCA, 0xFC2, 0x888, 0xFFF};

std::uint32_t TitleColour(int number) { return ArgbFromRgb12(k_TitlePalette[number]); }

bool OpenFont(CFontPen* pen, const std::string& folder, const char* file, std::string* error) {
  const std::string path = folder.empty() ? file : folder + "/" + file;
  if (pen->Open(path)) return true;
  *error = "can't read the font '" + path + "'";
  return false;
}

// The scene as the title part draws it (data/game/title.asm, "scenery", and
// the shapes of title_shapes.txt at their zooms), stretched from 320 x 200 to
// the canvas; round things keep their shape at the smaller of the two scales.
class CTitleScene {
 public:
  explicit CTitleScene(CCanvas* canvas)
      : m_Canvas(canvas), m_ScaleX(canvas->Width() / SCENE_WIDTH), m_ScaleY(canvas->Height() / SCENE_HEIGHT) {}

  double X(double x) const { return x * m_ScaleX; }
  double Y(double y) const { return y * m_ScaleY; }
  double Round() const { return std::min(m_ScaleX, m_ScaleY); }

  void Band(double top, double bottom, int colour) {
    m_Canvas->FillRect(0, Y(top), X(SCENE_WIDTH), Y(bottom), TitleColour(colour));
  }
  void Triangle(double apexX, double apexY, double right, double left, double base, int colour) {
    m_Canvas->FillPolygon({{X(apexX), Y(apexY)}, {X(right), Y(base)}, {X(left), Y(base)}}, TitleColour(colour));
  }
  void Disc(double x, double y, double radius, int colour) {
    m_Canvas->FillEllipse(X(x), Y(y), radius * Round(), radius * Round(), TitleColour(colour));
  }

  void Draw() {
    m_Canvas->FillRect(0, 0, m_Canvas->Width(), m_Canvas->Height(), TitleColour(1));  // fill 0xFF, 1
    Band(80, 120, 2);                                                                 // SKYBAND 160 x 20 at zoom 2
    Band(115, 135, 3);                                                                // HAZE
    Disc(262, 30, 6, 7);                                                              // MOON, 12 across
    struct SStar {
      double m_X, m_Y;
      int m_Colour;
    } stars[] = {{20, 14, 15},  {84, 40, 15},  {130, 12, 14}, {196, 26, 15},
                 {230, 60, 14}, {300, 52, 15}, {50, 70, 14},  {36, 104, 15}};
    for (const SStar& star : stars) Disc(star.m_X + 0.5, star.m_Y + 0.5, 0.6, star.m_Colour);
    Triangle(70, 100, 190, -50, 180, 4);   // HILLBIG 120 x 40 at zoom 2 about (70, 140)
    Triangle(240, 122, 330, 150, 178, 5);  // HILLSMALL 90 x 28 about (240, 150)
    Band(164, SCENE_HEIGHT, 6);            // GROUND 160 x 24 about (160, 188)
  }

 private:
  CCanvas* m_Canvas;
  double m_ScaleX;
  double m_ScaleY;
};

// The loading screen's picture: the title scene, its name where the title
// drops it (32 units high about line 56, gold) over a shadow of the
// darkest violet, and the line below it (text 1, white).
bool DrawIntro(CCanvas* canvas, const std::string& fontFolder, std::string* error) {
  CTitleScene scene(canvas);
  scene.Draw();
  CFontPen pen;
  if (!OpenFont(&pen, fontFolder, "DejaVuSerif-Bold.ttf", error)) return false;
  pen.SetCapHeight(scene.Y(32));
  const int baseline = static_cast<int>(std::lround(scene.Y(72)));
  const int shadow = std::max(1, static_cast<int>(std::lround(scene.Round())));
  pen.DrawCentred(canvas, "ORVALE", scene.X(160) + shadow, baseline + shadow, TitleColour(8));
  pen.DrawCentred(canvas, "ORVALE", scene.X(160), baseline, TitleColour(13));
  if (!OpenFont(&pen, fontFolder, "DejaVuSans-Bold.ttf", error)) return false;
  pen.SetCapHeight(scene.Y(6));
  pen.DrawCentred(canvas, "A SMALL ADVENTURE", scene.X(160), static_cast<int>(std::lround(scene.Y(91))),
                  TitleColour(15));
  return true;
}

// A made-up publisher's mark: three pebbles stacked in a ring, the name below.
bool DrawPublisherLogo(CCanvas* canvas, const std::string& fontFolder, std::string* error) {
  const double sx = canvas->Width() / 256.0, sy = canvas->Height() / 170.0, s = std::min(sx, sy);
  canvas->FillRect(0, 0, canvas->Width(), canvas->Height(), 0xFF10141C);
  const double cx = 128 * sx, cy = 64 * sy;
  canvas->FillEllipse(cx, cy, 48 * s, 48 * s, 0xFF2A8C82);  // the ring
  canvas->FillEllipse(cx, cy, 40 * s, 40 * s, 0xFF10141C);
  canvas->FillEllipse(cx, cy + 20 * s, 26 * s, 11 * s, 0xFF6E7F8C);  // the pebbles, largest at the bottom
  canvas->FillEllipse(cx - 2 * s, cy - 1 * s, 19 * s, 9 * s, 0xFF9AA8B0);
  canvas->FillEllipse(cx + 1 * s, cy - 18 * s, 12 * s, 7 * s, 0xFFE0B04A);
  CFontPen pen;
  if (!OpenFont(&pen, fontFolder, "DejaVuSans-Bold.ttf", error)) return false;
  pen.SetCapHeight(18 * s);
  pen.DrawCentred(canvas, "PEBBLEWICK", cx, static_cast<int>(std::lround(150 * sy)), 0xFFE8E4D8);
  return true;
}

// The texture of page 0: pure white, opaque, so that an untextured draw
// shows its vertex colours as they are.
bool DrawWhite(CCanvas* canvas, const std::string&, std::string*) {
  canvas->FillRect(0, 0, canvas->Width(), canvas->Height(), 0xFFFFFFFF);
  return true;
}

// The disc behind round text backgrounds: white, opaque inside, its edge
// anti-aliased in the alpha, so that it takes the colour it is drawn with.
bool DrawDisc(CCanvas* canvas, const std::string&, std::string*) {
  const double cx = canvas->Width() / 2.0, cy = canvas->Height() / 2.0;
  canvas->FillEllipse(cx, cy, cx - 0.5, cy - 0.5, 0xFFFFFFFF);
  return true;
}

// The menu cursors: a white shape in a dark outline, on a transparent
// ground. The menus draw a cursor's picture centred on the mouse, so the
// arrow's tip is the picture's middle; the two value arrows point left and
// right from it.
constexpr std::uint32_t CURSOR_FILL = 0xFFF4F0E6;
constexpr std::uint32_t CURSOR_EDGE = 0xFF181420;

// The shape (points in 32nds of the picture's sides) in the fill colour over
// itself grown by edge about its middle in the outline colour.
void FillOutlined(CCanvas* canvas, const std::vector<SPoint>& points, double edge) {
  const double sx = canvas->Width() / 32.0, sy = canvas->Height() / 32.0;
  SPoint middle{0, 0};
  for (const SPoint& p : points) {
    middle.m_X += p.m_X / points.size();
    middle.m_Y += p.m_Y / points.size();
  }
  std::vector<SPoint> outer, inner;
  for (const SPoint& p : points) {
    const double dx = p.m_X - middle.m_X, dy = p.m_Y - middle.m_Y;
    const double length = std::max(std::hypot(dx, dy), 1e-9);
    outer.push_back({(p.m_X + dx / length * edge) * sx, (p.m_Y + dy / length * edge) * sy});
    inner.push_back({p.m_X * sx, p.m_Y * sy});
  }
  canvas->FillPolygon(outer, CURSOR_EDGE);
  canvas->FillPolygon(inner, CURSOR_FILL);
}

bool DrawCursor(CCanvas* canvas, const std::string&, std::string*) {
  FillOutlined(canvas, {{16, 16}, {16, 30}, {19.5, 26.5}, {22.5, 31}, {25, 29.5}, {22, 25}, {27, 25}}, 1.4);
  return true;
}

bool DrawCursorLeft(CCanvas* canvas, const std::string&, std::string*) {
  FillOutlined(canvas, {{4, 16}, {18, 6}, {18, 12}, {28, 12}, {28, 20}, {18, 20}, {18, 26}}, 1.4);
  return true;
}

bool DrawCursorRight(CCanvas* canvas, const std::string&, std::string*) {
  FillOutlined(canvas, {{28, 16}, {14, 26}, {14, 20}, {4, 20}, {4, 12}, {14, 12}, {14, 6}}, 1.4);
  return true;
}

// The bundled lantern's textures (Meshes\Skin01\, the default skin): flat
// shapes in a few colours each, so that a packed page shows where each went.

// Dark iron bars on rust, in whole pixels only: a palettised picture.
bool DrawFrame(CCanvas* canvas, const std::string&, std::string*) {
  const int w = canvas->Width(), h = canvas->Height();
  canvas->FillRect(0, 0, w, h, 0xFF7A3B1E);
  for (int x = 0; x < w; x += std::max(1, w / 4)) canvas->FillRect(x, 0, x + std::max(1, w / 16), h, 0xFF2B2622);
  canvas->FillRect(0, 0, w, std::max(1, h / 8), 0xFF2B2622);
  canvas->FillRect(0, h - std::max(1, h / 8), w, h, 0xFF2B2622);
  return true;
}

// Brushed brass: a vertical shade with a light band, true colour.
bool DrawMetal(CCanvas* canvas, const std::string&, std::string*) {
  const int h = canvas->Height();
  canvas->FillVerticalGradient(0, h / 2, 0xFF6E5A2A, 0xFFE2C56A);
  canvas->FillVerticalGradient(h / 2, h, 0xFFE2C56A, 0xFF5A4820);
  return true;
}

// Pale glass with a white streak.
bool DrawGlass(CCanvas* canvas, const std::string&, std::string*) {
  const double w = canvas->Width(), h = canvas->Height();
  canvas->FillRect(0, 0, w, h, 0xFF9CC8D8);
  canvas->FillPolygon({{w * 0.2, 0}, {w * 0.35, 0}, {w * 0.15, h}, {0, h}}, 0xFFF0F8FF);
  return true;
}

// The glow around the flame: an orange disc fading to black.
bool DrawHalo(CCanvas* canvas, const std::string&, std::string*) {
  const double w = canvas->Width(), h = canvas->Height();
  canvas->FillRect(0, 0, w, h, 0xFF000000);
  canvas->FillEllipse(w / 2, h / 2, w * 0.45, h * 0.45, 0xFF803000);
  canvas->FillEllipse(w / 2, h / 2, w * 0.3, h * 0.3, 0xFFE07020);
  return true;
}

// The flame in three frames: its tip leans left, stands, leans right.
bool DrawFlameLeaning(CCanvas* canvas, double lean) {
  const double w = canvas->Width(), h = canvas->Height();
  canvas->FillRect(0, 0, w, h, 0xFF400800);
  canvas->FillPolygon({{w * (0.5 + lean), h * 0.05}, {w * 0.85, h * 0.7}, {w * 0.5, h * 0.95}, {w * 0.15, h * 0.7}},
                      0xFFF08010);
  canvas->FillPolygon(
      {{w * (0.5 + lean / 2), h * 0.35}, {w * 0.68, h * 0.75}, {w * 0.5, h * 0.9}, {w * 0.32, h * 0.75}}, 0xFFFFF0A0);
  return true;
}
bool DrawFlame(CCanvas* canvas, const std::string&, std::string*) { return DrawFlameLeaning(canvas, 0.0); }
bool DrawFlame1(CCanvas* canvas, const std::string&, std::string*) { return DrawFlameLeaning(canvas, -0.12); }
bool DrawFlame2(CCanvas* canvas, const std::string&, std::string*) { return DrawFlameLeaning(canvas, 0.12); }

// A green leaf on its stalk, seen from either side.
bool DrawLeaf(CCanvas* canvas, const std::string&, std::string*) {
  const double w = canvas->Width(), h = canvas->Height();
  canvas->FillRect(0, 0, w, h, 0xFF1C3018);
  canvas->FillEllipse(w / 2, h / 2, w * 0.3, h * 0.45, 0xFF4E9A3A);
  canvas->FillRect(w * 0.48, h * 0.1, w * 0.52, h * 0.95, 0xFF2E5A22);
  return true;
}

// Red and white bands, repeated along the stand's ribbon.
bool DrawStrip(CCanvas* canvas, const std::string&, std::string*) {
  const int w = canvas->Width(), h = canvas->Height();
  canvas->FillRect(0, 0, w, h, 0xFFF2EEE4);
  for (int x = 0; x < w; x += std::max(2, w / 4)) canvas->FillRect(x, 0, x + std::max(1, w / 8), h, 0xFFB02020);
  return true;
}

// The menus' backdrop: the title scene without its name, darkened towards
// the middle where the items stand, so light text reads on it.
bool DrawMenuBack(CCanvas* canvas, const std::string&, std::string*) {
  CTitleScene scene(canvas);
  scene.Draw();
  const double w = canvas->Width(), h = canvas->Height();
  canvas->FillRect(0, 0, w, h, 0x60000010);
  canvas->FillRect(w * 0.12, h * 0.1, w * 0.88, h * 0.92, 0x70080814);
  return true;
}

// The panel the menu over the game lays on it: a dark, half-see-through
// field in a thin light frame.
bool DrawMenuPanel(CCanvas* canvas, const std::string&, std::string*) {
  const double w = canvas->Width(), h = canvas->Height(), edge = std::max(1.0, w / 64.0);
  canvas->FillRect(0, 0, w, h, 0xC0D8D0B8);
  canvas->FillRect(edge, edge, w - edge, h - edge, 0xC8101420);
  return true;
}

// The two faces of a check button: a framed box, ticked when the value is set.
void DrawCheckBox(CCanvas* canvas, bool ticked) {
  const double s = canvas->Width() / 32.0;
  canvas->FillRect(2 * s, 2 * s, 30 * s, 30 * s, CURSOR_EDGE);
  canvas->FillRect(4 * s, 4 * s, 28 * s, 28 * s, 0xFF39404E);
  if (ticked)
    canvas->FillPolygon(
        {{7 * s, 16 * s}, {11 * s, 12 * s}, {14 * s, 16 * s}, {22 * s, 6 * s}, {26 * s, 10 * s}, {14 * s, 25 * s}},
        0xFFFFD36A);
}

bool DrawCheckOn(CCanvas* canvas, const std::string&, std::string*) {
  DrawCheckBox(canvas, true);
  return true;
}

bool DrawCheckOff(CCanvas* canvas, const std::string&, std::string*) {
  DrawCheckBox(canvas, false);
  return true;
}

// A slider's bar (a rounded groove) and its knob (a disc in a dark ring).
bool DrawSlideBar(CCanvas* canvas, const std::string&, std::string*) {
  const double w = canvas->Width(), h = canvas->Height(), r = h * 0.3;
  const double top = h / 2 - r, bottom = h / 2 + r;
  canvas->FillRect(r, top, w - r, bottom, 0xFF39404E);
  canvas->FillEllipse(r, h / 2, r, r, 0xFF39404E);
  canvas->FillEllipse(w - r, h / 2, r, r, 0xFF39404E);
  canvas->FillRect(r, h / 2 - r / 3, w - r, h / 2 + r / 3, 0xFF8A94A6);
  return true;
}

bool DrawSlideKnob(CCanvas* canvas, const std::string&, std::string*) {
  const double c = canvas->Width() / 2.0;
  canvas->FillEllipse(c, c, c - 0.5, c - 0.5, CURSOR_EDGE);
  canvas->FillEllipse(c, c, c * 0.75, c * 0.75, 0xFFFFD36A);
  return true;
}

// The water effect's start: flat water (every channel at rest at 0x7F) with
// one smooth raised disc of height (red, green and blue) in the middle; the
// velocity (alpha) at rest everywhere.
bool DrawWaterStart(CCanvas* canvas, const std::string&, std::string*) {
  const double cx = canvas->Width() / 2.0, cy = canvas->Height() / 2.0;
  const double radius = std::min(canvas->Width(), canvas->Height()) / 8.0;
  for (int y = 0; y < canvas->Height(); ++y)
    for (int x = 0; x < canvas->Width(); ++x) {
      const double r = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
      const double lift = r < radius ? 0.5 + 0.5 * std::cos(M_PI * r / radius) : 0.0;
      const std::uint32_t h = 0x7F + static_cast<std::uint32_t>(std::lround(64.0 * lift));
      canvas->Set(x, y, 0x7F000000u | h << 16 | h << 8 | h);
    }
  return true;
}

// A droplet's shape: white, its strength in the alpha, full in the middle
// and fading to nothing at the edge.
bool DrawDroplet(CCanvas* canvas, const std::string&, std::string*) {
  const double cx = canvas->Width() / 2.0, cy = canvas->Height() / 2.0;
  for (int y = 0; y < canvas->Height(); ++y)
    for (int x = 0; x < canvas->Width(); ++x) {
      const double r = std::hypot((x + 0.5 - cx) / cx, (y + 0.5 - cy) / cy);
      const double a = r < 1.0 ? 0.5 + 0.5 * std::cos(M_PI * r) : 0.0;
      canvas->Set(x, y, static_cast<std::uint32_t>(std::lround(255.0 * a)) << 24 | 0xFFFFFFu);
    }
  return true;
}

const std::array<SPicture, 24> k_Pictures = {{
    {"Menu\\Art\\Intro.jpg", 1024, 768, "the loading screen: the title scene with the game's name", DrawIntro},
    {"Menu\\Art\\PublisherLogo.jpg", 256, 170, "the publisher's logo on the loading screen", DrawPublisherLogo},
    {"Scripts\\White.Tga", 8, 8, "the engine's white texture (every texel 0xFFFFFFFF)", DrawWhite},
    {"Menu\\Art\\Disc.Tga", 64, 64, "the disc of round text backgrounds (white, its edge in the alpha)", DrawDisc},
    {"Menu\\Art\\Cursor.Tga", 32, 32, "the menu cursor, its tip in the middle", DrawCursor},
    {"Menu\\Art\\CursorLeft.Tga", 32, 32, "the menu cursor over a value that goes down", DrawCursorLeft},
    {"Menu\\Art\\CursorRight.Tga", 32, 32, "the menu cursor over a value that goes up", DrawCursorRight},
    {"Menu\\Art\\MenuBack.jpg", 1024, 768, "the menus' backdrop: the title scene, darkened", DrawMenuBack},
    {"Menu\\Art\\MenuPanel.Tga", 128, 128, "the panel of the menu over the game", DrawMenuPanel},
    {"Menu\\Art\\CheckOn.Tga", 32, 32, "a check button that is set", DrawCheckOn},
    {"Menu\\Art\\CheckOff.Tga", 32, 32, "a check button that is not set", DrawCheckOff},
    {"Menu\\Art\\SlideBar.Tga", 256, 32, "a slider's bar", DrawSlideBar},
    {"Menu\\Art\\SlideKnob.Tga", 32, 32, "a slider's knob", DrawSlideKnob},
    {"Meshes\\Skin01\\Frame.bmp", 64, 64, "the lantern's iron frame (palettised)", DrawFrame},
    {"Meshes\\Skin01\\Metal.tga", 64, 64, "the lantern's brass", DrawMetal},
    {"Meshes\\Skin01\\Glass.tga", 32, 32, "the lantern's glass", DrawGlass},
    {"Meshes\\Skin01\\Halo.tga", 32, 32, "the glow around the lantern's flame", DrawHalo},
    {"Meshes\\Skin01\\Flame.tga", 32, 32, "the lantern's flame", DrawFlame},
    {"Meshes\\Skin01\\Flame.001", 32, 32, "the flame's first animation frame", DrawFlame1},
    {"Meshes\\Skin01\\Flame.002", 32, 32, "the flame's second animation frame", DrawFlame2},
    {"Meshes\\Skin01\\Leaf.tga", 32, 32, "the leaf on the lantern's stand (two-sided)", DrawLeaf},
    {"Meshes\\Skin01\\Strip.tga", 32, 16, "the stand's ribbon, repeated along it", DrawStrip},
    {"SpecialFx\\Water.Tga", 256, 256, "the water effect's start: flat water with a raised disc", DrawWaterStart},
    {"SpecialFx\\Droplet.Tga", 32, 32, "a droplet's shape for the water effect (in the alpha)", DrawDroplet},
}};

std::string FoldName(const std::string& name) {
  std::string folded;
  for (char c : name) folded += c == '/' ? '\\' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return folded;
}

}  // namespace

int PictureCount() { return static_cast<int>(k_Pictures.size()); }

const SPicture& PictureAt(int index) { return k_Pictures.at(static_cast<std::size_t>(index)); }

const SPicture* FindPicture(const std::string& name) {
  const std::string wanted = FoldName(name);
  for (const SPicture& picture : k_Pictures)
    if (FoldName(picture.m_Name) == wanted) return &picture;
  return nullptr;
}
