// Test hooks of the sound layer: mixing by hand, the reported capabilities
// and buffer loss.
#pragma once

#include <dsound.h>

// Manual mixing: no audio device opens; DSoundMixForTest pulls the output.
void DSoundSetManualMixing(BOOL manual);
// Mixes `frames` stereo float frames at DSoundOutputRate into `out`.
void DSoundMixForTest(float* out, int frames);
DWORD DSoundOutputRate();
// Replaces the capabilities that GetCaps reports (null: the device's own).
void DSoundSetCapsForTest(const DSCAPS* caps);
// Loses every sound buffer, as another program taking the device would: their
// samples are gone, Play and Lock give DSERR_BUFFERLOST until Restore.
void DSoundLoseBuffersForTest();
