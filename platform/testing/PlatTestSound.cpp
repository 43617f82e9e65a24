// The sound layer's hooks.
#include <dsoundtesthooks.h>

#include "PlatAudio.h"

// The comparison with FALSE turns the int-sized BOOL into a bool, so any nonzero value switches
// manual mixing on.
void DSoundSetManualMixing(BOOL manual) { PlatAudioSetManualMixing(manual != FALSE); }

void DSoundMixForTest(float* out, int frames) { PlatAudioMix(out, frames); }

DWORD DSoundOutputRate() { return PLAT_AUDIO_RATE; }

void DSoundSetCapsForTest(const DSCAPS* caps) { PlatAudioOverrideCaps(caps); }

void DSoundLoseBuffersForTest() { PlatAudioLoseBuffers(); }
