// The entries of the display's state stack (the cache itself is part of
// CDispX8, Dispx8.h).
#pragma once

#include <windows.h>

// One entry of the state stack: a render state (0..255) with its previous
// value, an anchor (STATE_KEY_ANCHOR, the value its number), or a
// texture-stage state (STATE_KEY_STAGE + state x 256 + stage, negative).
struct StateStackEntry {
  int m_Key;
  DWORD m_Value;
};
const int STATE_KEY_ANCHOR = 256;
const unsigned STATE_KEY_STAGE = 0x80000000u;

// One call a state block recorded, as the cache keeps it: applying the block
// replays these into the cache in recording order, so the last call wins as
// it does on the device.
struct SStateBlockEntry {
  enum EKind : WORD { RENDER_STATE, STAGE_STATE, TEXTURE, STREAM, INDICES, VERTEX_SHADER, PIXEL_SHADER, LIGHT_ENABLE };
  WORD m_Kind;
  WORD m_Index;  // the state, stage x NUM_STAGE_STATES + state, stage, stream or light
  DWORD m_Value;
  void* m_Object;  // the texture, vertex buffer or index buffer
};
// A recorded block: its device handle and its entries in the display's pool.
struct SStateBlockRecord {
  DWORD m_Handle;
  int m_First;
  int m_Count;
};
