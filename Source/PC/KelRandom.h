// The program's random generator: the combined Tausworthe generator taus88
// (three 32-bit shift registers combined by exclusive or, period about 2^88).
// Its whole state is plain data of 28 bytes in a fixed order, which the network
// start message carries as it is, so both peers draw the same sequence.
#pragma once

#include <windows.h>

class CTaus88 {
 public:
  // Words a, b and c are raised until each exceeds the lower bound its
  // register needs (a > 2^19, b > 2^25, c > 2^11) by a = 2a + 1; the saved
  // words and the count stay.
  void Seed(DWORD a, DWORD b, DWORD c);
  // The next value in [0, 1]: u / 2^32 rounded to a float, which is 1.0 for
  // the top 128 values of u.
  float Next();
  void SaveState();
  void RestoreState();

  // The 28 bytes of the state in their order, little-endian.
  static const int STATE_BYTES = 28;
  void ToBytes(BYTE out[STATE_BYTES]) const;
  void FromBytes(const BYTE in[STATE_BYTES]);

  DWORD m_S1 = 0x1745d12d;
  DWORD m_S2 = 0x249248ed;
  DWORD m_S3 = 0x333332f9;
  DWORD m_Saved1 = 0;
  DWORD m_Saved2 = 0;
  DWORD m_Saved3 = 0;
  INT m_Count = 0;
};

static_assert(sizeof(CTaus88) == CTaus88::STATE_BYTES, "the network start message carries the state raw");

// The system layer's generator (sound and music picks), seeded by the system start.
extern CTaus88 g_SystemRandom;
// The game framework's generator, seeded at its start-up, saved and restored
// around pauses and menus and sent to peers.
extern CTaus88 g_GameRandom;
