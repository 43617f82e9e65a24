/*
 * Holds the part of the host that does not depend on the program around it: it creates, runs and
 * deletes the machine, keeps the last frame handed over and the input actions, and copies data
 * files into fixed buffers. The machine calls back into the host from its own constructor on, so a
 * derived class has to be ready before StartMachine.
 */
#include "GameVMHost.h"

#include "GameVM.h"

#include <cstdio>
#include <cstring>

namespace {

// The game's text ids; an id's code is its position. 403 stands twice, and
// its second place is never found.
const int k_TextIds[CGameVMHost::NUM_GAME_TEXTS] = {
    1,   2,   3,   4,   5,   6,   7,   8,   10,  11,  12,  13,  14,  15,  16,  17,  18,  19,  20,  21,  22,  23,  24,
    25,  26,  27,  28,  33,  34,  35,  36,  37,  38,  39,  40,  41,  42,  43,  44,  49,  50,  51,  52,  53,  54,  55,
    56,  57,  60,  61,  62,  63,  64,  65,  66,  67,  68,  69,  70,  71,  72,  75,  76,  300, 301, 302, 303, 304, 305,
    306, 307, 308, 309, 310, 311, 312, 313, 316, 317, 318, 319, 320, 321, 322, 323, 324, 600, 601, 602, 603, 604, 605,
    606, 607, 608, 609, 611, 612, 613, 385, 386, 387, 388, 389, 390, 391, 392, 400, 401, 402, 403, 404, 403, 500, 501,
    502, 503, 504, 505, 506, 900, 901, 902, 903, 350, 380, 381, 351, 378, 379, 352, 356, 355, 375, 373, 353, 374, 354,
    377, 357, 376, 358, 359, 360, 364, 365, 366, 367, 368, 361, 370, 383, 371, 382, 372, 362, 363};

}  // namespace

CGameVMHost::CGameVMHost(int width, int height)
    : m_Machine(nullptr), m_Width(width), m_Height(height), m_FramePixels(nullptr), m_FramePalette(nullptr) {
  ResetInputActions();
}

CGameVMHost::~CGameVMHost() = default;

// m_Machine is still null while the constructor runs, so answers given during it cannot go through
// this pointer.
void CGameVMHost::StartMachine(int startPart) { m_Machine = new CGameVM(this, startPart); }

void CGameVMHost::StopMachine() {
  delete m_Machine;
  m_Machine = nullptr;
}

void CGameVMHost::RunFrame() { m_Machine->RunFrame(); }

// Stores the pointers without copying; the pages and the palette belong to the machine's video.
void CGameVMHost::SetFrame(BYTE* pixels, DWORD* palette) {
  m_FramePixels = pixels;
  m_FramePalette = palette;
}

int CGameVMHost::LoadDataFileInto(const char* name, void* destination, int size, int warn) {
  BYTE* buffer = nullptr;
  int length = LoadDataFile(name, &buffer, warn);
  if (length > size) {
    printf("Warning: file '%s' is larger than its %d bytes; cut\n", name, size);
    length = size;
  }
  // A short or missing file leaves the rest of destination as it was. The buffer is released with
  // delete[], so LoadDataFile has to allocate it with new[].
  if (length > 0) memcpy(destination, buffer, static_cast<size_t>(length));
  delete[] buffer;
  return length;
}

void CGameVMHost::ResetInputActions() { memset(m_InputAction, 0, sizeof(m_InputAction)); }

int CGameVMHost::GetInputAction(int k) const { return k >= 0 && k < NUM_INPUT_ACTIONS ? m_InputAction[k] : 0; }

// Gives the first match: id 10 stands after 1 to 8 and gets code 8.
int CGameVMHost::TextCode(int id) {
  for (int i = 0; i < NUM_GAME_TEXTS; ++i) {
    if (k_TextIds[i] == id) return i;
  }
  return -1;
}
