// texgen as the build and a new user meet it: each bundled picture's file,
// byte for byte where the format allows, decoded where it compresses, the
// same bytes on every run; its list, help and refusals.
#include <gtest/gtest.h>

#include <jpeglib.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "ChildProcess.h"
#include "TestDir.h"

namespace {

const std::string k_TexGen = std::string(ORVALE_BINARY_DIR) + "/tools/texgen";

struct SDecoded {
  bool m_Read = false;
  int m_Width = 0;
  int m_Height = 0;
  int m_Components = 0;
  bool m_Progressive = false;
  std::vector<std::uint8_t> m_Rgb;

  // The pixel at (x, y) as 0xRRGGBB.
  std::uint32_t At(int x, int y) const {
    const std::size_t i = (static_cast<std::size_t>(y) * m_Width + x) * 3;
    return static_cast<std::uint32_t>(m_Rgb[i]) << 16 | m_Rgb[i + 1] << 8 | m_Rgb[i + 2];
  }
};

// The file through libjpeg, as the game's loader reads it.
SDecoded DecodeJpeg(const std::string& bytes) {
  SDecoded out;
  if (bytes.size() < 4 || bytes.compare(0, 2, "\xFF\xD8") != 0) return out;
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr jerr;
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&cinfo, TRUE);
  out.m_Progressive = cinfo.progressive_mode != 0;
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  out.m_Width = static_cast<int>(cinfo.output_width);
  out.m_Height = static_cast<int>(cinfo.output_height);
  out.m_Components = cinfo.output_components;
  out.m_Rgb.resize(static_cast<std::size_t>(out.m_Width) * out.m_Height * 3);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = out.m_Rgb.data() + static_cast<std::size_t>(cinfo.output_scanline) * out.m_Width * 3;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  out.m_Read = true;
  return out;
}

// Within a few steps of each channel: a JPEG's flat areas decode to about their colour.
bool Near(std::uint32_t got, std::uint32_t want, int slack = 6) {
  for (int shift = 0; shift < 24; shift += 8) {
    const int d = static_cast<int>((got >> shift) & 0xFF) - static_cast<int>((want >> shift) & 0xFF);
    if (d > slack || d < -slack) return false;
  }
  return true;
}

// The 8 x 8 white texture: the 18-byte header (true colour, 32 bits, 8 alpha
// bits, top row first) and 64 texels of 0xFFFFFFFF.
std::string WhiteTga() {
  std::string header("\x00\x00\x02\x00\x00\x00\x00\x00\x00\x00\x00\x00\x08\x00\x08\x00\x20\x28", 18);
  return header + std::string(256, '\xFF');
}

class TexGen : public CTestDir {
 protected:
  int Run(const std::string& arguments, std::string* output = nullptr) {
    return RunCommand(k_TexGen + " " + arguments + " 2>&1", output);
  }
};

TEST_F(TexGen, WritesTheWhiteTextureByteForByte) {
  ASSERT_EQ(Run("'Scripts\\White.Tga' White.Tga"), 0);
  EXPECT_EQ(ReadFile("White.Tga"), WhiteTga());
  // Names are paths either way round and in any case; no font is needed.
  ASSERT_EQ(Run("scripts/white.tga other.TGA --fonts /nowhere"), 0);
  EXPECT_EQ(ReadFile("other.TGA"), WhiteTga());
  // Another size keeps the header's layout: 3 x 2 is 18 + 24 bytes.
  ASSERT_EQ(Run("'Scripts\\White.Tga' small.tga --size 3 2"), 0);
  const std::string small = ReadFile("small.tga");
  ASSERT_EQ(small.size(), 18u + 24u);
  EXPECT_EQ(small.substr(12, 4), std::string("\x03\x00\x02\x00", 4));
  EXPECT_EQ(small.substr(18), std::string(24, '\xFF'));
}

// The engine shaders' textures: white or cursor-coloured shapes whose edge is
// in the alpha, on transparent black, so that a shader tints and blends them.
TEST_F(TexGen, DrawsTheDiscAndTheCursorsWithTheirAlpha) {
  struct SCase {
    const char* m_Name;
    int m_Size;
    int m_X;  // a pixel of the shape, and its ARGB
    int m_Y;
    std::uint32_t m_Inside;
    int m_OutX;  // a pixel the shape leaves transparent
    int m_OutY;
  } cases[] = {
      {"Menu\\Art\\Disc.Tga", 64, 32, 32, 0xFFFFFFFF, 1, 1},
      {"Menu\\Art\\Disc.Tga", 64, 2, 32, 0xFFFFFFFF, 62, 62},
      // The arrow's tip in the middle, its body down and to the right.
      {"Menu\\Art\\Cursor.Tga", 32, 19, 23, 0xFFF4F0E6, 8, 8},
      {"Menu\\Art\\CursorLeft.Tga", 32, 22, 16, 0xFFF4F0E6, 28, 4},
      {"Menu\\Art\\CursorRight.Tga", 32, 10, 16, 0xFFF4F0E6, 4, 4},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.m_Name);
    ASSERT_EQ(Run(std::string("'") + c.m_Name + "' out.tga"), 0);
    const std::string tga = ReadFile("out.tga");
    ASSERT_EQ(tga.size(), 18u + static_cast<size_t>(c.m_Size * c.m_Size) * 4u);
    auto argb = [&](int x, int y) {
      const size_t i = 18 + (static_cast<size_t>(y) * c.m_Size + x) * 4;
      return static_cast<std::uint32_t>(static_cast<unsigned char>(tga[i + 3])) << 24 |
             static_cast<std::uint32_t>(static_cast<unsigned char>(tga[i + 2])) << 16 |
             static_cast<std::uint32_t>(static_cast<unsigned char>(tga[i + 1])) << 8 |
             static_cast<unsigned char>(tga[i]);
    };
    EXPECT_EQ(argb(c.m_X, c.m_Y), c.m_Inside) << std::hex << argb(c.m_X, c.m_Y);
    EXPECT_EQ(argb(c.m_OutX, c.m_OutY), 0u) << std::hex << argb(c.m_OutX, c.m_OutY);
    std::remove("out.tga");
  }
}

TEST_F(TexGen, DrawsTheLoadingScreenArtAsBaselineJpegs) {
  struct SCase {
    const char* m_Name;
    int m_Width;
    int m_Height;
    int m_X;  // a pixel of a flat area, and its colour
    int m_Y;
    std::uint32_t m_Colour;
  } cases[] = {
      // The title's night sky (palette colour 1, 0x005) at the top left;
      // its ground (0x343) along the bottom.
      {"Menu\\Art\\Intro.jpg", 1024, 768, 4, 4, 0x000055},
      {"Menu\\Art\\Intro.jpg", 1024, 768, 512, 760, 0x334433},
      // The logo's dark ground in a corner, its ring above the pebbles.
      {"Menu\\Art\\PublisherLogo.jpg", 256, 170, 3, 3, 0x10141C},
      {"Menu\\Art\\PublisherLogo.jpg", 256, 170, 128, 20, 0x2A8C82},
  };
  for (const SCase& c : cases) {
    const std::string quoted = std::string("'") + c.m_Name + "'";
    ASSERT_EQ(Run(quoted + " first.jpg"), 0) << c.m_Name;
    ASSERT_EQ(Run(quoted + " second.jpg"), 0) << c.m_Name;
    const std::string first = ReadFile("first.jpg");
    EXPECT_EQ(first, ReadFile("second.jpg")) << c.m_Name << ": two runs differ";
    const SDecoded image = DecodeJpeg(first);
    ASSERT_TRUE(image.m_Read) << c.m_Name;
    EXPECT_EQ(image.m_Width, c.m_Width) << c.m_Name;
    EXPECT_EQ(image.m_Height, c.m_Height) << c.m_Name;
    EXPECT_EQ(image.m_Components, 3) << c.m_Name;
    EXPECT_FALSE(image.m_Progressive) << c.m_Name;
    EXPECT_TRUE(Near(image.At(c.m_X, c.m_Y), c.m_Colour))
        << c.m_Name << std::hex << ": 0x" << image.At(c.m_X, c.m_Y) << " at " << std::dec << c.m_X << ", " << c.m_Y;
  }
}

TEST_F(TexGen, TheTitleCarriesTheNameInGoldWhereTheSceneDropsIt) {
  ASSERT_EQ(Run("'Menu\\Art\\Intro.jpg' Intro.jpg"), 0);
  const SDecoded image = DecodeJpeg(ReadFile("Intro.jpg"));
  ASSERT_TRUE(image.m_Read);
  // The name's letters are 32 of the scene's 200 lines high about line 56:
  // rows 154 to 276 of 768. Gold (the title's 0xFC2) is there and nowhere else.
  int goldInside = 0, goldOutside = 0;
  for (int y = 0; y < image.m_Height; ++y) {
    for (int x = 0; x < image.m_Width; ++x) {
      const std::uint32_t c = image.At(x, y);
      const bool gold = (c >> 16) > 0xE0 && ((c >> 8) & 0xFF) > 0xA0 && (c & 0xFF) < 0x60;
      if (!gold) continue;
      if (y >= 150 && y <= 280) ++goldInside;
      else ++goldOutside;
    }
  }
  // Six bold capitals cover well over a tenth of their band.
  EXPECT_GT(goldInside, 1024 * 126 / 10);
  EXPECT_EQ(goldOutside, 0);
}

TEST_F(TexGen, SizeAndQualityChangeThePicture) {
  ASSERT_EQ(Run("'Menu\\Art\\Intro.jpg' small.jpg --size 320 200"), 0);
  const SDecoded small = DecodeJpeg(ReadFile("small.jpg"));
  ASSERT_TRUE(small.m_Read);
  EXPECT_EQ(small.m_Width, 320);
  EXPECT_EQ(small.m_Height, 200);
  ASSERT_EQ(Run("'Menu\\Art\\Intro.jpg' low.jpg --quality 20"), 0);
  ASSERT_EQ(Run("'Menu\\Art\\Intro.jpg' high.jpg --quality 98"), 0);
  EXPECT_LT(ReadFile("low.jpg").size() * 2, ReadFile("high.jpg").size());
  // The picture may go to TGA too, with its alpha: the scene is opaque.
  ASSERT_EQ(Run("'Menu\\Art\\PublisherLogo.jpg' logo.tga"), 0);
  const std::string tga = ReadFile("logo.tga");
  ASSERT_EQ(tga.size(), 18u + 256u * 170u * 4u);
  EXPECT_EQ(tga.substr(0, 3), std::string("\x00\x00\x02", 3));
  EXPECT_EQ(static_cast<unsigned char>(tga[21]), 0xFF);
  EXPECT_EQ(static_cast<unsigned char>(tga[tga.size() - 1]), 0xFF);
}

TEST_F(TexGen, ListsItsPicturesAndExplainsItself) {
  std::string output;
  ASSERT_EQ(Run("--list", &output), 0);
  for (const char* line :
       {"Menu\\Art\\Intro.jpg             1024 x 768 ", "Menu\\Art\\PublisherLogo.jpg      256 x 170 ",
        "Scripts\\White.Tga                 8 x 8   ", "Menu\\Art\\Disc.Tga                64 x 64   ",
        "Menu\\Art\\Cursor.Tga              32 x 32   ", "Menu\\Art\\CursorLeft.Tga          32 x 32   ",
        "Menu\\Art\\CursorRight.Tga         32 x 32   "}) {
    EXPECT_NE(output.find(line), std::string::npos) << line << "\n" << output;
  }
  ASSERT_EQ(Run("--help", &output), 0);
  EXPECT_EQ(output.find("usage: texgen NAME OUT.tga|OUT.jpg"), 0u) << output;
}

TEST_F(TexGen, RefusesBadArgumentsAndWritesNothing) {
  struct SCase {
    const char* m_Arguments;
    int m_Exit;
    const char* m_Message;
  } cases[] = {
      {"", 2, "usage: texgen"},
      {"'Scripts\\White.Tga'", 2, "usage: texgen"},
      {"Menu/Art/Title.jpg out.jpg", 2, "texgen: no picture named 'Menu/Art/Title.jpg'"},
      {"'Scripts\\White.Tga' out.png", 2, "texgen: 'out.png' is neither .tga nor .jpg"},
      {"'Scripts\\White.Tga' out.tga --size 0 8", 2, "texgen: bad option '--size'"},
      {"'Scripts\\White.Tga' out.tga --size 8 8193", 2, "texgen: bad option '--size'"},
      {"'Scripts\\White.Tga' out.tga --size 8", 2, "texgen: bad option '--size'"},
      {"'Menu\\Art\\Intro.jpg' out.jpg --quality 0", 2, "texgen: bad option '--quality'"},
      {"'Menu\\Art\\Intro.jpg' out.jpg --quality 101", 2, "texgen: bad option '--quality'"},
      {"'Menu\\Art\\Intro.jpg' out.jpg --quality high", 2, "texgen: bad option '--quality'"},
      {"'Menu\\Art\\Intro.jpg' out.jpg --colour red", 2, "texgen: bad option '--colour'"},
      {"'Menu\\Art\\Intro.jpg' out.jpg --fonts /nowhere", 1,
       "texgen: can't read the font '/nowhere/DejaVuSerif-Bold.ttf'\n"},
      {"'Scripts\\White.Tga' missing/out.tga", 1, "texgen: can't write 'missing/out.tga'\n"},
  };
  for (const SCase& c : cases) {
    std::string output;
    EXPECT_EQ(Run(c.m_Arguments, &output), c.m_Exit) << c.m_Arguments;
    EXPECT_EQ(output.find(c.m_Message), 0u) << c.m_Arguments << "\n" << output;
    EXPECT_FALSE(Exists("out.jpg") || Exists("out.tga") || Exists("out.png")) << c.m_Arguments;
  }
}

TEST_F(TexGen, AFullDiskLeavesNoPartPicture) {
  MakeReachable(m_WorkDir);
  SChildLimits limits;
  limits.m_MaxFileBytes = 4096;
  const std::string command = k_TexGen + " 'Menu\\Art\\Intro.jpg' " + m_WorkDir + "/Intro.jpg 2>/dev/null";
  const int status = RunInChild(limits, [&]() {
    const int result = std::system(command.c_str());
    return WIFEXITED(result) ? WEXITSTATUS(result) : 99;
  });
  EXPECT_EQ(status, 1);
  EXPECT_FALSE(Exists("Intro.jpg"));
}

}  // namespace
