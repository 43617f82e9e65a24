// Compiles with the include paths of the framework: it sees the menu manager.
#include "MenuSys.h"
