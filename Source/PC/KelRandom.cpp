/*
 * Draws repeatable pseudo-random floats: Seed or FromBytes sets three registers, each Next steps
 * them all and combines them, and equal register states give equal sequences.
 */
#include "KelRandom.h"

#include <byteorder.h>

CTaus88 g_SystemRandom;
CTaus88 g_GameRandom;

namespace {

// One step of a register: q, the mask of its k bits, s and k - s.
inline DWORD Step(DWORD w, int q, DWORD mask, int s, int k_MinusS) {
  const DWORD b = ((w << q) ^ w) >> k_MinusS;
  return ((w & mask) << s) ^ b;
}

}  // namespace

// The mask in Step drops a register's lowest bits, so one that held nothing else would become 0
// and stay there. Raising the words prevents that: a = 0 runs through 1, 3, 7 and so on, and ends
// at 1048575.
void CTaus88::Seed(DWORD a, DWORD b, DWORD c) {
  while (a <= (1u << 19)) a = 2 * a + 1;
  while (b <= (1u << 25)) b = 2 * b + 1;
  while (c <= (1u << 11)) c = 2 * c + 1;
  m_S1 = a;
  m_S2 = b;
  m_S3 = c;
}

float CTaus88::Next() {
  ++m_Count;
  m_S1 = Step(m_S1, 13, 0xFFFFFFFEu, 12, 19);
  m_S2 = Step(m_S2, 2, 0xFFFFFFF8u, 4, 25);
  m_S3 = Step(m_S3, 3, 0xFFFFFFF0u, 17, 11);
  const DWORD u = m_S1 ^ m_S2 ^ m_S3;
  return static_cast<float>(u * (1.0 / 4294967296.0));
}

void CTaus88::SaveState() {
  m_Saved1 = m_S1;
  m_Saved2 = m_S2;
  m_Saved3 = m_S3;
}

void CTaus88::RestoreState() {
  m_S1 = m_Saved1;
  m_S2 = m_Saved2;
  m_S3 = m_Saved3;
}

void CTaus88::ToBytes(BYTE out[STATE_BYTES]) const {
  const DWORD words[7] = {m_S1, m_S2, m_S3, m_Saved1, m_Saved2, m_Saved3, static_cast<DWORD>(m_Count)};
  for (int i = 0; i < 7; ++i) WriteLe32(out + 4 * i, words[i]);
}

void CTaus88::FromBytes(const BYTE in[STATE_BYTES]) {
  m_S1 = ReadLe32(in);
  m_S2 = ReadLe32(in + 4);
  m_S3 = ReadLe32(in + 8);
  m_Saved1 = ReadLe32(in + 12);
  m_Saved2 = ReadLe32(in + 16);
  m_Saved3 = ReadLe32(in + 20);
  m_Count = static_cast<INT>(ReadLe32(in + 24));
}
