// Pictures the whole-program tests compare: a screenshot the game saved, a
// dump of its X window, and the picture its page must make in a window, all
// as rows of 0xRRGGBB pixels from the top left.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SPicture {
  int m_Width = 0;
  int m_Height = 0;
  std::vector<std::uint32_t> m_Pixels;

  bool Empty() const { return m_Pixels.empty(); }
  std::uint32_t At(int x, int y) const { return m_Pixels[static_cast<size_t>(y) * m_Width + x]; }
  bool operator==(const SPicture& o) const {
    return m_Width == o.m_Width && m_Height == o.m_Height && m_Pixels == o.m_Pixels;
  }
};

// A 24-bit bottom-up BMP (the screenshots); empty when it is not one.
SPicture PictureFromBmp(const std::string& bmp);
// An X window dump (xwd) of 24 or 32 bits a pixel; empty when it is not one.
SPicture PictureFromXwd(const std::string& xwd);
// The w x h part at (x, y); empty when it does not lie inside.
SPicture Crop(const SPicture& picture, int x, int y, int w, int h);
// `page` scaled by a whole factor and centred in a black w x h picture.
SPicture ScaledAndCentred(const SPicture& page, int factor, int w, int h);
// "" when both are the same; else what differs (sizes, or the count of
// differing pixels with the first of them).
std::string PictureDifference(const SPicture& shown, const SPicture& expected);
// A 24-bit BMP of the picture, for a look at what a test saw.
std::string PictureAsBmp(const SPicture& picture);
