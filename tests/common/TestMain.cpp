// The main of every test program: the tests run without a display or a sound
// card unless a test asks for one, and the layer knows it runs under test (its
// message boxes never block).
#include <gtest/gtest.h>
#include <sanitizerleaks.h>

#include <cstdlib>

extern "C" const char* __lsan_default_suppressions() { return PLAT_SYSTEM_LEAK_SUPPRESSIONS; }

int main(int argc, char** argv) {
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  setenv("ORVALE_TEST", "1", 1);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
