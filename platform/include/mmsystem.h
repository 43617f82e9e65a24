// The multimedia services: time, and the RIFF file I/O that reads WAVE sounds.
#pragma once

#include <windows.h>

#include <mmiowave.h>
