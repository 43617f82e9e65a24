// The settings program's build of the tokenizer: the same tests, its own expectations.
#include <gtest/gtest.h>

#include "KelToken.h"

#include "TokenizerTests.inc"
