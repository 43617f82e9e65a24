// The layout half of the item runtime: an item's size from its text or image
// and its position after alignment, and the move that keeps an item on the
// variables or ini entries its position follows.
#pragma once

struct SMenuItemGraphics;
class CParam;

// Prints an item's text format with its two parameters, each conversion with
// the type it asks for ("%g" a number, "%s" a text; missing parameters give 0
// or ""); returns the characters written, cut to size - 1.
int FormatScriptText(char* buffer, int size, const char* format, CParam* first, CParam* second);

// Size and aligned position of the text or image, measured with the display's
// current font.
void LayoutItemGraphics(SMenuItemGraphics* graphics);
// Moves the item by the change of its position values since the last call
// (since the script was read, the first time).
void FollowPositionValues(SMenuItemGraphics* graphics);
