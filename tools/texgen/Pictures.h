// The pictures texgen draws, one drawing a name: the name is the file's path
// from the game folder, as the game asks for it. A drawing takes any size and
// lays its picture out in proportion to it; text comes from the font files
// of a folder, so that the build names the fonts it found.
#pragma once

#include <string>

#include "Canvas.h"

struct SPicture {
  const char* m_Name;
  int m_Width;  // the size the game ships
  int m_Height;
  const char* m_What;
  // Draws into the canvas (already of the size asked for, transparent
  // black); false with *error set when a font cannot be read.
  bool (*m_Draw)(CCanvas* canvas, const std::string& fontFolder, std::string* error);
};

// The table, in the order --list shows it.
int PictureCount();
const SPicture& PictureAt(int index);
// The picture of that name, '/' and '\' alike and without regard to case; null when none.
const SPicture* FindPicture(const std::string& name);
