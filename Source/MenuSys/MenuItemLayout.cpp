// Interim body: the items owner replaces this file.
#include "MenuItemLayout.h"

void LayoutItemGraphics(SMenuItemGraphics*) {}
void FollowPositionValues(SMenuItemGraphics*) {}
