// What the readers' tests and benchmark see beyond the readers themselves.
#pragma once

// The readers' vector paths (SSE2 run scanning, SSSE3 byte shuffles where the
// processor has them) can be switched off, so a test can hold them against
// the plain paths on the same files. On by default.
void SetImageReadersVectors(bool on);
