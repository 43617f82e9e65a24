// Must not compile: the system layer cannot see the menus' headers.
#include "MenuSys.h"
