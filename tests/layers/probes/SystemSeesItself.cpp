// Compiles with the include paths of the system layer: the probes below fail
// for the header they name, not for their setting.
#include "KelSystem.h"
