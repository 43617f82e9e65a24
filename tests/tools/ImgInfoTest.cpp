// imginfo as a new user meets it: one file of each kind the loaders read,
// its report and the BMP it writes, a damaged file named, and no screen.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "ChildProcess.h"
#include "GifWriter.h"
#include "ImageFiles.h"
#include "PcxRawFiles.h"
#include "TestDir.h"

namespace {

class ImgInfo : public CTestDir {
 protected:
  // Runs the tool without a display; its exit code, with what it printed.
  int Run(const std::string& arguments, std::string* output) {
    const std::string command = "env -u DISPLAY -u SDL_VIDEODRIVER " + std::string(ORVALE_BINARY_DIR) +
                                "/tools/imginfo " + arguments + " 2>&1";
    return RunCommand(command, output);
  }
  // The blue, green and red bytes of the bottom-left pixel of a 24-bit BMP.
  std::string FirstStoredPixel(const std::string& path) const {
    const std::string bmp = ReadFile(path);
    return bmp.size() >= 57 ? bmp.substr(54, 3) : "<none>";
  }
};

TEST_F(ImgInfo, ReadsEachKindAndWritesLevel0) {
  // Every file is 2 x 1 (JPEG 8 x 8): its first pixel pure red, where the
  // format can say so exactly.
  ImageFiles::STgaSpec tga;
  tga.m_Width = 2;
  tga.m_Argb = {0xFFFF0000, 0xFF0000FF};
  ImageFiles::SPngSpec png;
  png.m_Width = 2;
  png.m_Samples = {255, 0, 0, 0, 0, 255};
  ImageFiles::SJpegSpec jpeg;
  jpeg.m_Argb.assign(64, 0xFFFF0000);
  ImageFiles::SBmpSpec bmp;
  bmp.m_Width = 2;
  bmp.m_Argb = {0xFF0000, 0x0000FF};
  GifWriter::SGifSpec gif;
  gif.m_Width = 2;
  gif.m_RootBits = 2;
  gif.m_Palette = {0xFF0000, 0x0000FF, 0, 0};
  gif.m_Indices = {0, 1};
  const std::string red("\x00\x00\xFF", 3);
  struct SCase {
    const char* m_Name;
    std::string m_File;
    const char* m_Info;
    const char* m_Load;
  } cases[] = {
      {"a.tga", ImageFiles::MakeTga(tga), "info: R8G8B8, 2 x 1, TGA\n", "load: X8R8G8B8, 2 x 1, 2 levels, no palette\n"},
      {"a.png", ImageFiles::MakePng(png), "info: X8R8G8B8, 2 x 1, PNG\n", "load: X8R8G8B8, 2 x 1, 2 levels, no palette\n"},
      {"a.jpg", ImageFiles::MakeJpeg(jpeg), "info: X8R8G8B8, 8 x 8, JPEG\n", "load: X8R8G8B8, 8 x 8, 4 levels"},
      {"a.bmp", ImageFiles::MakeBmp(bmp), "info: R8G8B8, 2 x 1, BMP\n", "load: X8R8G8B8, 2 x 1, 2 levels"},
      {"a.gif", GifWriter::MakeGif(gif), "info: P8, 0 x 0, GIF (own reader)\n", "load: P8, 2 x 1, 2 levels, palette of 4"},
      {"a.pcx", PcxRawFiles::MakeSimplePcx(2, 1, 3, std::string("\xFF\x00\x00\x00\x00\xFF", 6)),
       "info: R8G8B8, 2 x 1, PCX (own reader)\n", "load: X8R8G8B8, 2 x 1, 2 levels, no palette\n"},
      {"a.raw", PcxRawFiles::MakeRaw(2, 1, 0, std::string("\xFF\x00\x00\x00\x00\xFF", 6)),
       "info: R8G8B8, 2 x 1, RAW mhwanh (own reader)\n", "load: X8R8G8B8, 2 x 1, 2 levels, no palette\n"},
  };
  for (const SCase& c : cases) {
    WriteFile(c.m_Name, c.m_File);
    std::string output;
    const std::string out = std::string(c.m_Name) + ".bmp";
    EXPECT_EQ(Run(std::string(c.m_Name) + " " + out, &output), 0) << c.m_Name << "\n" << output;
    EXPECT_NE(output.find(std::string("file: ") + c.m_Name + "\n"), std::string::npos) << output;
    EXPECT_NE(output.find(c.m_Info), std::string::npos) << output;
    EXPECT_NE(output.find(c.m_Load), std::string::npos) << output;
    EXPECT_NE(output.find("saved: " + out + "\n"), std::string::npos) << output;
    EXPECT_EQ(output.find("Error"), std::string::npos) << output;
    // The BMP's bottom row is the image's last: for the 1-row files, the red pixel.
    if (std::string(c.m_Name) != "a.jpg") {
      EXPECT_EQ(FirstStoredPixel(out), red) << c.m_Name;
    }
  }
}

TEST_F(ImgInfo, NamesWhatItCannotRead) {
  WriteFile("bad.pcx", PcxRawFiles::MakeSimplePcx(4, 4, 1, std::string(6, '\x01')));
  WriteFile("notes.txt", "not a picture");
  struct SCase {
    const char* m_Arguments;
    int m_Code;
    const char* m_Says;
  } cases[] = {
      {"bad.pcx", 2, "Error - PcxReader: bad.pcx is damaged\n"},
      {"notes.txt", 2, "info: not an image the loaders read (not recognised)\n"},
      {"missing.png", 2, "Warning: missing.png File not found !\n"},
      {"", 1, "usage: imginfo FILE [OUT.bmp]\n"},
      {"--help", 0, "usage: imginfo FILE [OUT.bmp]\n"},
  };
  for (const SCase& c : cases) {
    std::string output;
    EXPECT_EQ(Run(c.m_Arguments, &output), c.m_Code) << c.m_Arguments;
    EXPECT_NE(output.find(c.m_Says), std::string::npos) << c.m_Arguments << "\n" << output;
  }
  std::string output;
  EXPECT_EQ(Run("bad.pcx out.bmp", &output), 2);
  EXPECT_FALSE(Exists("out.bmp"));
}

}  // namespace
