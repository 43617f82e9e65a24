// What the display's own files share and nothing else sees.
#pragma once

#include "Dispx8.h"

#define RELEASE(object) ReleaseDispObject(object, SOURCE_NAME, __LINE__)
