// Must not compile: the system layer cannot see the 3D engine's headers.
#include "Mot3dInit.h"
