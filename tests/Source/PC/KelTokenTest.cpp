#include <gtest/gtest.h>

#include "KelToken.h"

#include "TokenizerTests.inc"
